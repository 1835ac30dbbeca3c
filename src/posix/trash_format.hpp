#pragma once

// The pure pieces of the freedesktop.org trash: how a trashed file is named, what its info file
// says, and where the top directory of a folder's file system is, from the mount table. No system
// call is made here, so each can be tested on its own.

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <span>
#include <string_view>

#include "removal/percent_encoding.hpp"
#include "system/failure.hpp"

namespace dirsweep::trash_format {

using dirsweep::append_encoded;
using dirsweep::percent_decoded;

// Whether a trash folder at a top directory may be used, from whether it is this user's and its
// permission bits: as it was found, and as they read back after 0700 was set on it (or, where
// nothing may be changed, as setting it would leave them). A file system whose mount decides
// every folder's owner and mode (FAT, exFAT and NTFS through their usual drivers) leaves them as
// found: there, a folder that others may read and enter but not write is the best the drive
// allows. Where the mode did change, it could have been kept, and a folder left open is refused
// as on any other file system: what others may have put in it is not this user's to trust.
inline Cause top_trash_cause(bool own, unsigned found, unsigned after) noexcept
{
    constexpr unsigned others = 077U;
    constexpr unsigned others_write = 022U;
    if (!own) {
        return Cause::not_own_folder;
    }
    if ((found & others) == 0) {
        return Cause::none;
    }
    const bool mode_kept = (after & 0777U) != (found & 0777U);
    return mode_kept || (found & others_write) != 0 ? Cause::open_to_others : Cause::none;
}

// A name in files/ and its info file's name in info/ each fit in NAME_MAX bytes.
inline constexpr std::string_view info_suffix = ".trashinfo";
inline constexpr std::size_t longest_trashed_name = NAME_MAX - info_suffix.size();

// The info file's text: Path= the encoded `prefix` (the folder, encoded already, ended by '/'
// unless empty) and `name`, and the deletion date `when` in local time. Its length in `text`, or
// 0 when it does not fit.
inline std::size_t info_text(std::string_view prefix, std::string_view name, const std::tm& when,
                             std::span<char> text) noexcept
{
    constexpr std::string_view head = "[Trash Info]\nPath=";
    if (head.size() + prefix.size() >= text.size()) {
        return 0;
    }
    char* out = text.data();
    const char* const end = text.data() + text.size();
    out = std::copy(head.begin(), head.end(), out);
    out = std::copy(prefix.begin(), prefix.end(), out);
    out = append_encoded(name, out, end);
    if (out == nullptr) {
        return 0;
    }
    const std::size_t date =
        std::strftime(out, std::size_t(end - out), "\nDeletionDate=%Y-%m-%dT%H:%M:%S\n", &when);
    return date == 0 ? 0 : std::size_t(out + date - text.data());
}

// What a restore reads of an info file: Path= as written (encoded still), and the text of
// DeletionDate= (empty where it is missing).
struct InfoFields {
    std::string_view path;
    std::string_view date;
};

// The fields of an info file's `text`; false when it does not start with the "[Trash Info]"
// group or gives no Path= in it. Keys of other groups are not read; a line may end in CR LF.
inline bool parse_info(std::string_view text, InfoFields& fields) noexcept
{
    fields = {};
    bool in_group = false;
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        if (line.starts_with('[')) {
            in_group = line == "[Trash Info]" && first;
            if (!in_group && first) {
                return false;
            }
            first = false;
            continue;
        }
        if (first) {
            return false;
        }
        if (!in_group) {
            continue;
        }
        if (line.starts_with("Path=") && fields.path.empty()) {
            fields.path = line.substr(5);
        } else if (line.starts_with("DeletionDate=") && fields.date.empty()) {
            fields.date = line.substr(13);
        }
    }
    return !fields.path.empty();
}

// The name in files/ for `name`: the name itself when `mark` is 0 and it fits; else the name
// with "~" and `mark`'s eight hex digits before its extension, cut short to fit, never inside a
// UTF-8 character.
inline void candidate_name(std::string_view name, std::uint32_t mark,
                           std::span<char, NAME_MAX + 1> out) noexcept
{
    if (mark == 0 && name.size() <= longest_trashed_name) {
        std::copy(name.begin(), name.end(), out.data());
        out[name.size()] = 0;
        return;
    }
    constexpr std::string_view hex = "0123456789abcdef";
    std::array<char, 9> marked{'~'};
    for (std::size_t digit = 0; digit < 8; ++digit) {
        marked[1 + digit] = hex[(mark >> (4 * (7 - digit))) & 0xFU];
    }
    constexpr std::size_t longest_extension = 16;
    const std::size_t dot = name.rfind('.');
    const std::size_t stem_end =
        dot != std::string_view::npos && dot > 0 && name.size() - dot <= longest_extension
            ? dot
            : name.size();
    const std::string_view extension = name.substr(stem_end);
    std::size_t stem = std::min(stem_end, longest_trashed_name - marked.size() - extension.size());
    while (stem > 0 && stem < stem_end &&
           (static_cast<unsigned char>(name[stem]) & 0xC0U) == 0x80U) {
        --stem;
    }
    char* at = out.data();
    at = std::copy_n(name.data(), stem, at);
    at = std::copy(marked.begin(), marked.end(), at);
    at = std::copy(extension.begin(), extension.end(), at);
    *at = 0;
}

// One line of /proc/self/mountinfo ("36 35 98:0 /root /mount/point rw ... - ext4 /dev/sda1 rw"):
// its mount ID, and its mount point with the kernel's octal escapes ("\040" for a space) undone,
// into `point` as a string. False for a line of another form, or a point that does not fit.
inline bool parse_mount_line(std::string_view line, std::uint64_t& id,
                             std::span<char> point) noexcept
{
    std::array<std::string_view, 5> fields{};
    for (std::string_view& field : fields) {
        const std::size_t end = std::min(line.find(' '), line.size());
        field = line.substr(0, end);
        if (field.empty()) {
            return false;
        }
        line.remove_prefix(std::min(end + 1, line.size()));
    }
    id = 0;
    for (const char digit : fields[0]) {
        if (digit < '0' || digit > '9') {
            return false;
        }
        id = id * 10 + std::uint64_t(digit - '0');
    }
    const std::string_view escaped = fields[4];
    std::size_t length = 0;
    const auto octal = [](char digit) { return digit >= '0' && digit <= '7'; };
    for (std::size_t at = 0; at < escaped.size(); ++at) {
        char c = escaped[at];
        if (c == '\\' && at + 3 < escaped.size() && octal(escaped[at + 1]) &&
            octal(escaped[at + 2]) && octal(escaped[at + 3])) {
            c = static_cast<char>(((escaped[at + 1] - '0') << 6U) |
                                  ((escaped[at + 2] - '0') << 3U) | (escaped[at + 3] - '0'));
            at += 3;
        }
        if (length + 1 >= point.size()) {
            return false;
        }
        point[length++] = c;
    }
    point[length] = 0;
    return escaped.starts_with('/');
}

// The device of a line of /proc/self/mountinfo, its third field ("98:0"), as its major and minor
// numbers; false for a line of another form.
inline bool parse_mount_device(std::string_view line, unsigned& major, unsigned& minor) noexcept
{
    for (int skipped = 0; skipped < 2; ++skipped) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            return false;
        }
        line.remove_prefix(space + 1);
    }
    const std::string_view device = line.substr(0, line.find(' '));
    const std::size_t colon = device.find(':');
    const auto number = [](std::string_view digits, unsigned& value) {
        value = 0;
        for (const char digit : digits) {
            if (digit < '0' || digit > '9' || value > 0xFFFFFU) {
                return false;
            }
            value = value * 10 + unsigned(digit - '0');
        }
        return !digits.empty();
    };
    return colon != std::string_view::npos && number(device.substr(0, colon), major) &&
           number(device.substr(colon + 1), minor);
}

// Whether `point`, a mount point, is `folder` or a folder above it (both absolute, without a
// trailing '/').
inline bool mount_point_holds(std::string_view point, std::string_view folder) noexcept
{
    return point == "/" || (folder.starts_with(point) &&
                            (folder.size() == point.size() || folder[point.size()] == '/'));
}

// The length of the top directory's path at the start of `folder` (an absolute path without a
// trailing '/'): the highest folder above it, and not above its mount point, whose first
// `mount_length` bytes are, that `same_device(parent)` says is on the folder's device. Below the
// mount point the device changes only at a subvolume (btrfs), whose files cannot be renamed out
// of it. `same_device` is given each parent's path, longest first.
template <typename SameDevice>
std::size_t top_directory_length(std::string_view folder, std::size_t mount_length,
                                 SameDevice same_device)
{
    std::array<char, PATH_MAX> parent{};
    if (folder.size() >= parent.size()) {
        return folder.size();
    }
    std::copy(folder.begin(), folder.end(), parent.data());
    std::size_t top = folder.size();
    while (top > 1 && top > mount_length) {
        std::size_t end = top;
        while (end > 0 && folder[end - 1] != '/') {
            --end;
        }
        const std::size_t parent_length = end > 1 ? end - 1 : 1;
        parent[parent_length] = 0;
        if (!same_device(static_cast<const char*>(parent.data()))) {
            break;
        }
        top = parent_length;
    }
    return top;
}

}  // namespace dirsweep::trash_format
