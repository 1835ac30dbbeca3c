// The records of a holding folder (holding_records.hpp): each sweep's record beside its folder,
// read whole and matched with the folder by the top's identity and the folder's path from it. A
// record that loses some of its lines is written anew, whole; one that loses all goes, with its
// emptied folder. The files themselves are the platform's (holding_folder.hpp).

#include "restore/holding_records.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "removal/holding_record.hpp"
#include "removal/record_names.hpp"
#include "restore/holding_folder.hpp"
#include "system/output.hpp"

namespace dirsweep {

namespace {

// One sweep's folder and record in the holding folder.
struct HeldSweep {
    std::string name;  // of its folder; its record's is this and ".record"
    std::string header;
    std::vector<std::string> lines;  // each file's path from the top, encoded still
    std::vector<bool> dropped;
    std::size_t remaining = 0;
    bool changed = false;
};

std::string decoded(std::string_view encoded)
{
    std::string bytes(encoded.size(), '\0');
    const std::size_t length = percent_decoded(encoded, bytes);
    if (length == std::string_view::npos) {
        return {};
    }
    bytes.resize(length);
    return bytes;
}

}  // namespace

struct HoldingRecords {
    HoldingFolder* folder = nullptr;
    std::string path;  // as given
    std::string from_top;
    std::string identity;
    bool below = false;  // the folders below the folder are matched too
    // Whether it is on the folder's file system: where it is not (a copy on another drive), none
    // of its records is of the folder's files, whatever they say.
    bool on_the_folders_system = false;
    std::vector<HeldSweep> sweeps;
    // Each entry's sweep and line, by its path in the holding folder.
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> lines;
};

namespace {

// `path` in the holding folder ('/' between its folders) as the platform shows a path: the
// holding folder's path as given, then the platform's separator between folders.
std::string shown_path(const HoldingRecords& records, std::string_view path)
{
    std::string shown = records.path;
    shown += shown_separator;
    shown += path;
    std::replace(shown.begin() + static_cast<std::ptrdiff_t>(records.path.size()), shown.end(), '/',
                 shown_separator);
    return shown;
}

}  // namespace

HoldingRecords* open_holding_records(const NameChar* path, Failure& failure) noexcept
{
    HoldingFolder* const folder = open_holding_folder(path, failure);
    if (folder == nullptr) {
        return nullptr;
    }
    auto* records = new (std::nothrow) HoldingRecords;
    if (records == nullptr) {
        close_holding_folder(folder);
        failure = Failure::of_system(ENOMEM);
        return nullptr;
    }
    records->folder = folder;
    try {
        std::array<char, longest_path_utf8_size> shown{};
        records->path = name_as_utf8(path, shown);
    } catch (const std::bad_alloc&) {
        (void)close_holding_records(records);
        failure = Failure::of_system(ENOMEM);
        return nullptr;
    }
    return records;
}

bool match_holding_records(HoldingRecords& records, const Directory& directory,
                           Failure& failure) noexcept
{
    records.on_the_folders_system = on_the_folders_system(*records.folder, directory);
    try {
        return folder_from_top(directory, records.from_top, records.identity, failure);
    } catch (const std::bad_alloc&) {
        failure = Failure::of_system(ENOMEM);
        return false;
    }
}

void match_holding_below(HoldingRecords& records) noexcept
{
    records.below = true;
}

std::size_t place_count(const HoldingRecords& /*records*/) noexcept
{
    return 1;
}

std::string_view place_path(const HoldingRecords& records, std::size_t /*index*/) noexcept
{
    return records.path;
}

Failure read_records(HoldingRecords& records, std::size_t /*index*/,
                     std::vector<TrashedEntry>& entries, OtherFolders& others)
{
    std::vector<std::string> names;
    if (Failure failure; !record_names(*records.folder, names, failure)) {
        return failure;
    }
    const std::string_view folder(records.from_top);
    const std::string_view identity(records.identity);
    std::string text;
    for (const std::string& name : names) {
        std::int64_t written = 0;
        holding_record::Header header;
        std::vector<std::string> paths;
        int error = 0;
        const bool read = read_record_file(*records.folder, name, text, written, error);
        // The first line that names no sound path; 0 where none.
        std::size_t unsound_line = 0;
        const auto check = [&](std::string_view encoded, bool may_be_empty) {
            if (unsound_line == 0 && !(may_be_empty && encoded.empty()) &&
                !sound_path(decoded(encoded))) {
                unsound_line =
                    std::size_t(std::count(std::as_const(text).data(), encoded.data(), '\n')) + 1;
            }
        };
        const bool whole = read &&
                           holding_record::read_record(text, header,
                                                       [&](std::string_view path) {
                                                           check(path, false);
                                                           paths.emplace_back(path);
                                                       }) &&
                           starts_with_date(header.date);
        const std::string_view stem =
            std::string_view(name).substr(0, name.size() - holding_record::record_suffix.size());
        if (whole) {
            check(header.folder, true);
        }
        if (!whole || unsound_line != 0 || !sound_name(stem)) {
            // Nothing of a record that names a place outside its folder is acted on.
            const std::string line = unsound_line == 0 ? "" : ":" + std::to_string(unsound_line);
            const bool in_use = !read && error == EWOULDBLOCK;
            entries.push_back({.name = shown_path(records, name) + line,
                               .trashed = {},
                               .fate = in_use ? RestoreFate::in_use : RestoreFate::unreadable,
                               .error = in_use ? 0 : error});
            continue;
        }
        const std::string date(header.date.substr(0, date_length));
        const std::string from = decoded(header.folder);
        const std::string prefix = folder.empty() ? "" : std::string(folder) + "/";
        if (header.top != identity || !records.on_the_folders_system ||
            (from != folder && !(records.below && from.starts_with(prefix)))) {
            others.records += paths.size();
            TrashDate this_date{};
            std::copy_n(date.begin(), date_length, this_date.begin());
            if (!paths.empty() && dated_before(others.newest, this_date)) {
                others.newest = this_date;
                others.newest_folder = "/" + from;
            }
            continue;
        }
        HeldSweep stored;
        stored.name = stem;
        stored.header = std::string(holding_record::first_line) +
                        "\nTop=" + std::string(header.top) + "\nDate=" + std::string(header.date) +
                        "\nFolder=" + std::string(header.folder) + "\n";
        const std::size_t index = records.sweeps.size();
        // Where a file is held in the sweep's folder: at its path from the folder swept.
        const std::string swept = from.empty() ? "" : from + "/";
        for (const std::string& line : paths) {
            const std::string path = decoded(line);
            stored.lines.push_back(line);
            stored.dropped.push_back(false);
            if (!path.starts_with(prefix) || !path.starts_with(swept)) {
                continue;  // not a file of the folder: left as it is
            }
            const std::string_view in_folder = std::string_view(path).substr(prefix.size());
            if (!records.below && in_folder.find('/') != std::string_view::npos) {
                continue;  // not a name in the folder (without -r): left as it is
            }
            TrashedEntry held{.name = std::string(in_folder),
                              .trashed = stored.name + "/" + path.substr(swept.size()),
                              .recorded = written};
            std::copy_n(date.begin(), date_length, held.date.begin());
            records.lines[held.trashed] = {index, stored.lines.size() - 1};
            entries.push_back(std::move(held));
            ++stored.remaining;
        }
        records.sweeps.push_back(std::move(stored));
    }
    return {};
}

namespace {

// The entry's sweep; null where it names none.
const HeldSweep* sweep_of(const HoldingRecords& records, const TrashedEntry& entry)
{
    const auto found = records.lines.find(entry.trashed);
    return found == records.lines.end() ? nullptr : &records.sweeps[found->second.first];
}

// Where the entry's file is in its sweep's folder: a name, or a path in it.
std::string held_in(const HeldSweep& stored, const TrashedEntry& entry)
{
    return entry.trashed.substr(stored.name.size() + 1);
}

}  // namespace

bool holds_file(const HoldingRecords& records, const TrashedEntry& entry) noexcept
{
    const HeldSweep* stored = sweep_of(records, entry);
    try {
        return stored != nullptr &&
               holds_name(*records.folder, stored->name, held_in(*stored, entry));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

Failure put_back_file(const HoldingRecords& records, const Directory& directory,
                      const TrashedEntry& entry) noexcept
{
    const HeldSweep* stored = sweep_of(records, entry);
    if (stored == nullptr) {
        return Failure::of_system(ENOENT);
    }
    try {
        return put_back_name(*records.folder, stored->name, held_in(*stored, entry), entry.name,
                             directory);
    } catch (const std::bad_alloc&) {
        return Failure::of_system(ENOMEM);
    }
}

bool claim_record(HoldingRecords& /*records*/, const TrashedEntry& /*entry*/) noexcept
{
    return true;
}

Failure drop_record(HoldingRecords& records, const TrashedEntry& entry) noexcept
{
    const auto found = records.lines.find(entry.trashed);
    if (found == records.lines.end()) {
        return Failure::of_system(ENOENT);
    }
    HeldSweep& stored = records.sweeps[found->second.first];
    if (stored.dropped[found->second.second]) {
        return {};
    }
    stored.dropped[found->second.second] = true;
    stored.changed = true;
    if (--stored.remaining == 0 &&
        std::all_of(stored.dropped.begin(), stored.dropped.end(), [](bool gone) { return gone; })) {
        // Emptied: the folder goes, and then its record; a folder that holds anything else
        // stays, and its record is written anew without the lines.
        try {
            Failure failure;
            const std::string record = stored.name + std::string(holding_record::record_suffix);
            if (remove_sweep(*records.folder, stored.name, record, failure)) {
                stored.changed = false;
            }
            return failure;
        } catch (const std::bad_alloc&) {
            return Failure::of_system(ENOMEM);
        }
    }
    return {};
}

std::string file_path(const HoldingRecords& records, const TrashedEntry& entry)
{
    return shown_path(records, entry.trashed);
}

std::string record_path(const HoldingRecords& records, const TrashedEntry& entry)
{
    const HeldSweep* stored = sweep_of(records, entry);
    return shown_path(records, (stored != nullptr ? stored->name : entry.trashed) +
                                   std::string(holding_record::record_suffix));
}

Failure close_holding_records(HoldingRecords* records) noexcept
{
    if (records == nullptr) {
        return {};
    }
    Failure failure;
    for (HeldSweep& stored : records->sweeps) {
        if (stored.changed && !failure.failed()) {
            try {
                std::string text = stored.header;
                for (std::size_t at = 0; at < stored.lines.size(); ++at) {
                    if (!stored.dropped[at]) {
                        text.append("Path=").append(stored.lines[at]).append("\n");
                    }
                }
                failure = write_record_file(
                    *records->folder, stored.name + std::string(holding_record::record_suffix),
                    text);
            } catch (const std::bad_alloc&) {
                failure = Failure::of_system(ENOMEM);
            }
        }
    }
    close_holding_folder(records->folder);
    delete records;
    return failure;
}

}  // namespace dirsweep
