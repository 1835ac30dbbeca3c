#pragma once

// The pure pieces of a holding folder (dirsweep-sorted --move-to=DIR): the name of each sweep's
// folder in it, and the sweep's record beside that folder, which says where each file came from
// so that dirsweep-restore --from=DIR can put it back. No system call is made here.
//
// A record is text, one field a line:
//
//     [Dirsweep Holding]
//     Top=<the identity of the top directory of the file system>
//     Date=YYYY-MM-DDThh:mm:ss            (when the sweep began, local time)
//     Folder=<the swept folder, from the top>
//     Path=<a file, from the top>         (one line a file, written before it moves)
//
// Paths are relative to the top of the file system, so that a record still matches after the
// drive is mounted elsewhere, and percent-encoded, so that every name survives. The file
// Folder/NAME is held at SWEEP/NAME, SWEEP being the record's name without ".record".

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <span>
#include <string_view>

#include "removal/percent_encoding.hpp"

namespace dirsweep::holding_record {

inline constexpr std::string_view record_suffix = ".record";

inline constexpr std::string_view first_line = "[Dirsweep Holding]";

// "YYYY-MM-DDTHH-MM-SS" for `when`, with "-2", "-3" ... after it from the second `attempt` on:
// a name that every file system takes. Its length in `out`, or 0 when it does not fit.
inline std::size_t sweep_name(const std::tm& when, unsigned attempt, std::span<char> out) noexcept
{
    std::size_t length = std::strftime(out.data(), out.size(), "%Y-%m-%dT%H-%M-%S", &when);
    if (length != 0 && attempt > 0) {
        const int more =
            std::snprintf(out.data() + length, out.size() - length, "-%u", attempt + 1);
        length =
            more > 0 && std::size_t(more) < out.size() - length ? length + std::size_t(more) : 0;
    }
    return length;
}

// A sweep's folder and record, in names as `sweep_name` gives them, the record's with
// `record_suffix`: the longest that `sweep_name` makes fit.
struct SweepNames {
    std::array<char, 64> folder{};
    std::array<char, 80> record{};
    std::size_t folder_length = 0;
};

// Makes a sweep's folder and its record with the first free names of the second `when`:
// `make(names)` makes both, or fails with errno set, EEXIST where a name was taken, which the
// next names are tried for. True once made; false with errno set.
template <typename Make>
bool make_sweep_named(const std::tm& when, Make make) noexcept
{
    constexpr unsigned tries = 1000;
    for (unsigned attempt = 0; attempt < tries; ++attempt) {
        SweepNames names;
        names.folder_length = sweep_name(when, attempt, names.folder);
        if (names.folder_length == 0 ||
            names.folder_length + record_suffix.size() >= names.record.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::copy_n(names.folder.data(), names.folder_length, names.record.data());
        record_suffix.copy(names.record.data() + names.folder_length, record_suffix.size());
        if (make(names)) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// The record's first lines: its kind, the top's identity, the date and the swept folder's path
// from the top (empty for the top itself, raw bytes). Their length in `out`, or 0 when they do
// not fit.
inline std::size_t header_text(std::string_view top_identity, const std::tm& when,
                               std::string_view folder, std::span<char> out) noexcept
{
    char* at = out.data();
    const char* const end = out.data() + out.size();
    const auto put = [&](std::string_view text) {
        if (at == nullptr || std::size_t(end - at) < text.size()) {
            at = nullptr;
            return;
        }
        at = std::copy(text.begin(), text.end(), at);
    };
    std::array<char, 32> date{};
    const std::size_t date_size =
        std::strftime(date.data(), date.size(), "%Y-%m-%dT%H:%M:%S", &when);
    put(first_line);
    put("\nTop=");
    put(top_identity);
    put("\nDate=");
    put({date.data(), date_size});
    put("\nFolder=");
    if (at != nullptr) {
        at = append_encoded(folder, at, end);
    }
    put("\n");
    return at == nullptr || date_size == 0 ? 0 : std::size_t(at - out.data());
}

// A file's line: "Path=", the swept folder's path from the top and the file's name, encoded.
// Its length in `out`, or 0 when it does not fit.
inline std::size_t path_line(std::string_view folder, std::string_view name,
                             std::span<char> out) noexcept
{
    constexpr std::string_view key = "Path=";
    if (out.size() < key.size() + 2) {
        return 0;
    }
    char* at = std::copy(key.begin(), key.end(), out.data());
    const char* const end = out.data() + out.size() - 1;
    at = append_encoded(folder, at, end);
    if (at != nullptr && !folder.empty()) {
        at = append_encoded("/", at, end);
    }
    if (at != nullptr) {
        at = append_encoded(name, at, end);
    }
    if (at == nullptr) {
        return 0;
    }
    *at++ = '\n';
    return std::size_t(at - out.data());
}

// What a record says of itself, its fields as written (encoded still).
struct Header {
    std::string_view top;
    std::string_view date;
    std::string_view folder;
    bool folder_given = false;
};

// Reads a record's `text`: its header into `header`, and `each(path)` for each Path= line, the
// path encoded still. A last line without its line end is passed over, as one cut short by a
// sweep that stopped while writing it. False when the text is not a record.
template <typename Each>
bool read_record(std::string_view text, Header& header, Each each)
{
    header = {};
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            break;
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (first) {
            if (line != first_line) {
                return false;
            }
            first = false;
        } else if (line.starts_with("Path=")) {
            each(line.substr(5));
        } else if (line.starts_with("Top=")) {
            header.top = line.substr(4);
        } else if (line.starts_with("Date=")) {
            header.date = line.substr(5);
        } else if (line.starts_with("Folder=")) {
            header.folder = line.substr(7);
            header.folder_given = true;
        }
    }
    return !first && !header.top.empty() && header.folder_given;
}

}  // namespace dirsweep::holding_record
