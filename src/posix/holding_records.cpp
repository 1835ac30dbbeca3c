// The records of a holding folder (holding_records.hpp) on POSIX systems: each sweep's record
// beside its folder, read whole, and matched with the folder by the top's identity and the
// folder's path from it. A record that loses some of its lines is written anew, whole, then
// renamed over the old one; one that loses all goes, with its emptied folder.

#include "holding_records.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "holding_record.hpp"
#include "posix/holding_place.hpp"
#include "posix/rename.hpp"

namespace dirsweep {

namespace {

// One sweep's folder and record in the holding folder.
struct HeldSweep {
    std::string name;  // of its folder; its record's is this and ".record"
    std::string header;
    std::vector<std::string> lines;  // each file's path from the top, encoded still
    // Runs parallel to the lines. A dropped line is marked, not erased, so that the indices kept
    // in HoldingRecords stay right.
    std::vector<bool> dropped;
    // Counts the lines offered as entries and not dropped yet; lines for files in subfolders are
    // kept above but not counted.
    std::size_t remaining = 0;
    bool changed = false;
    // Stays -1 where the sweep's folder could not be opened; closed by close_holding_records.
    int folder = -1;
};

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string decoded(std::string_view encoded)
{
    // Decoding never lengthens the text, so the encoded size is room enough: "a%20b" takes 5 bytes
    // and gives 3. Text that cannot be decoded gives an empty string, which read_records does not
    // offer as an entry.
    std::string bytes(encoded.size(), '\0');
    const std::size_t length = percent_decoded(encoded, bytes);
    if (length == std::string_view::npos) {
        return {};
    }
    bytes.resize(length);
    return bytes;
}

// The whole text of `name` in `folder`, and when it was last written; false with errno set.
bool read_whole(int folder, const char* name, std::string& text, std::int64_t& written)
{
    const int file = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        // Kept across close, which may change errno, as the caller reads the cause from there.
        const int error = file < 0 ? errno : EINVAL;
        if (file >= 0) {
            close(file);
        }
        errno = error;
        return false;
    }
    written = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
              status.st_mtim.tv_nsec;
    text.clear();
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t got = read(file, buffer.data(), buffer.size());
        if (got < 0) {
            const int error = errno;
            close(file);
            errno = error;
            return false;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer.data(), std::size_t(got));
    }
    close(file);
    return true;
}

// One write may take only part of the text, so each turn goes on from the first byte not yet
// written. A write of nothing sets no errno and could repeat for ever, so it ends the loop as EIO.
bool write_whole(int file, std::string_view text) noexcept
{
    while (!text.empty()) {
        const ssize_t written = write(file, text.data(), text.size());
        if (written <= 0) {
            errno = written == 0 ? EIO : errno;
            return false;
        }
        text.remove_prefix(std::size_t(written));
    }
    return true;
}

}  // namespace

// The state of one restore. match_holding_records sets the path and identity that read_records
// compares each header with; read_records fills the sweeps and the line index; holds_file,
// put_back_file and drop_record find their sweep through that index. Dropped lines are only marked
// in memory, and close_holding_records writes the changed records. The index holds positions, not
// pointers, because the vector of sweeps may move as it grows.
struct HoldingRecords {
    int holding = -1;
    std::string path;  // as given
    Path from_top{};
    std::array<char, 64> identity{};
    std::vector<HeldSweep> sweeps;
    // Each entry's sweep and line, by its path in the holding folder.
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> lines;
};

HoldingRecords* open_holding_records(const char* path, Failure& failure) noexcept
{
    const int holding = open(path, folder_flags);
    if (holding < 0) {
        failure = errno == ELOOP || errno == ENOTDIR ? Failure{Cause::holding_not_a_folder, 0}
                                                     : Failure::of_system(errno);
        return nullptr;
    }
    auto* records = new (std::nothrow) HoldingRecords;
    if (records == nullptr) {
        close(holding);
        failure = Failure::of_system(ENOMEM);
        return nullptr;
    }
    records->holding = holding;
    // Copying the path may run out of memory, which must not leave a noexcept function. By now the
    // object owns the descriptor, so closing the records frees both.
    try {
        records->path = path;
    } catch (const std::bad_alloc&) {
        (void)close_holding_records(records);
        failure = Failure::of_system(ENOMEM);
        return nullptr;
    }
    return records;
}

// Has to come before read_records: until then the path and identity are empty and say nothing
// about the swept folder.
bool match_holding_records(HoldingRecords& records, const Directory& directory,
                           Failure& failure) noexcept
{
    PathText concerned;
    return place_from_top(directory, records.from_top, records.identity, concerned, failure);
}

// The holding folder is the one place to look in, so the index that trash_path and read_records
// take is ignored.
std::size_t trash_count(const HoldingRecords& /*records*/) noexcept
{
    return 1;
}

std::string_view trash_path(const HoldingRecords& records, std::size_t /*index*/) noexcept
{
    return records.path;
}

Failure read_records(HoldingRecords& records, std::size_t /*index*/,
                     std::vector<TrashedEntry>& entries, OtherFolders& others)
{
    // closedir closes the descriptor it lists, so it gets a duplicate; the original is still
    // needed to open records and sweeps.
    const int listed = dup(records.holding);
    DIR* const listing = listed < 0 ? nullptr : fdopendir(listed);
    if (listing == nullptr) {
        const int error = errno;
        if (listed >= 0) {
            close(listed);
        }
        return Failure::of_system(error);
    }
    const std::string_view folder(records.from_top.data());
    const std::string_view identity(records.identity.data());
    std::string text;
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (!name.ends_with(holding_record::record_suffix) ||
            name.size() == holding_record::record_suffix.size()) {
            continue;
        }
        std::int64_t written = 0;
        holding_record::Header header;
        std::vector<std::string> paths;
        const bool read = read_whole(records.holding, entry->d_name, text, written);
        const int error = read ? 0 : errno;
        // The paths are gathered apart first, so a record that proves malformed halfway, or has no
        // valid date, adds none of its files to the entries.
        const bool whole =
            read && holding_record::read_record(text, header, [&](std::string_view path) {
                paths.emplace_back(path);
            }) && starts_with_date(header.date);
        if (!whole) {
            // The record itself is reported, by its full path. An error of 0 means that it could
            // be read but its text was not a valid record.
            entries.push_back({.name = records.path + "/" + std::string(name),
                               .trashed = {},
                               .fate = RestoreFate::unreadable,
                               .error = error});
            continue;
        }
        const std::string date(header.date.substr(0, date_length));
        const std::string from = decoded(header.folder);
        // Both must agree: the same path on another file system has another top, and another
        // folder on this one has another path.
        if (header.top != identity || from != folder) {
            others.records += paths.size();
            TrashDate this_date{};
            std::copy_n(date.begin(), date_length, this_date.begin());
            // Only a record that lists files can be the newest. Its folder is named from the top
            // with a slash in front, so "photos/old" becomes "/photos/old".
            if (!paths.empty() && dated_before(others.newest, this_date)) {
                others.newest = this_date;
                others.newest_folder = "/" + from;
            }
            continue;
        }
        HeldSweep sweep;
        sweep.name = name.substr(0, name.size() - holding_record::record_suffix.size());
        // Rebuilt from the parsed fields, with the folder still encoded, so that
        // close_holding_records can write the record anew without reading the old one.
        sweep.header = std::string(holding_record::first_line) + "\nTop=" +
                       std::string(header.top) + "\nDate=" + std::string(header.date) +
                       "\nFolder=" + std::string(header.folder) + "\n";
        sweep.folder = openat(records.holding, sweep.name.c_str(), folder_flags);
        const std::size_t index = records.sweeps.size();
        // With the folder "a/b" the prefix is "a/b/", so "a/b/f" gives "f", "a/b/c/f" gives "c/f",
        // and "a/bc/f" does not match. For the top itself the prefix is empty and paths are taken
        // whole.
        const std::string prefix = folder.empty() ? "" : std::string(folder) + "/";
        for (const std::string& line : paths) {
            const std::string path = decoded(line);
            const std::string_view in_folder = std::string_view(path).substr(
                path.starts_with(prefix) ? prefix.size() : path.size());
            // Kept before the checks below, so that a line not offered for restore still survives
            // when the record is rewritten.
            sweep.lines.push_back(line);
            sweep.dropped.push_back(false);
            if (in_folder.empty() || in_folder.find('/') != std::string_view::npos ||
                in_folder == "." || in_folder == ".." || !path.starts_with(prefix)) {
                continue;  // not a name directly in the folder: left as it is
            }
            TrashedEntry held{.name = std::string(in_folder),
                              .trashed = sweep.name + "/" + std::string(in_folder),
                              .recorded = written};
            std::copy_n(date.begin(), date_length, held.date.begin());
            // The key is the path within the holding folder, such as "sweep/f". The sweep's index
            // is the place it takes when pushed after this loop.
            records.lines[held.trashed] = {index, sweep.lines.size() - 1};
            entries.push_back(std::move(held));
            ++sweep.remaining;
        }
        records.sweeps.push_back(std::move(sweep));
    }
    const int error = errno;
    closedir(listing);
    return error != 0 ? Failure::of_system(error) : Failure{};
}

namespace {

// The entry's sweep and its name in the sweep's folder; null where it names none.
const HeldSweep* sweep_of(const HoldingRecords& records, const TrashedEntry& entry)
{
    // An unreadable record's entry has an empty path here and so finds no sweep, as each key holds
    // a slash. The pointer lasts only until another read_records adds sweeps.
    const auto found = records.lines.find(entry.trashed);
    return found == records.lines.end() ? nullptr : &records.sweeps[found->second.first];
}

}  // namespace

bool holds_file(const HoldingRecords& records, const TrashedEntry& entry) noexcept
{
    const HeldSweep* sweep = sweep_of(records, entry);
    struct stat status {};
    // Looks at the name itself, so a held link counts even when its target is missing.
    return sweep != nullptr && sweep->folder >= 0 &&
           fstatat(sweep->folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

Failure put_back_file(const HoldingRecords& records, const Directory& directory,
                      const TrashedEntry& entry) noexcept
{
    const HeldSweep* sweep = sweep_of(records, entry);
    if (sweep == nullptr || sweep->folder < 0) {
        return Failure::of_system(ENOENT);
    }
    // Fails when the folder already has an entry of that name, leaving the held file where it is.
    // The record keeps its line until drop_record is called for the entry.
    return rename_without_replacing(sweep->folder, entry.name.c_str(), directory.descriptor,
                                    entry.name.c_str())
               ? Failure{}
               : Failure::of_system(errno);
}

Failure drop_record(HoldingRecords& records, const TrashedEntry& entry) noexcept
{
    const auto found = records.lines.find(entry.trashed);
    if (found == records.lines.end()) {
        return Failure::of_system(ENOENT);
    }
    HeldSweep& sweep = records.sweeps[found->second.first];
    // Dropping a line twice succeeds without counting down again, which would make the sweep seem
    // emptied too early.
    if (sweep.dropped[found->second.second]) {
        return {};
    }
    sweep.dropped[found->second.second] = true;
    sweep.changed = true;
    // The count alone is not enough, since it leaves out files in subfolders. With lines for f, g
    // and sub/h, dropping f and g brings it to 0, but sub/h is not dropped, so the record stays
    // and is rewritten with that line.
    if (--sweep.remaining == 0 &&
        std::all_of(sweep.dropped.begin(), sweep.dropped.end(), [](bool gone) { return gone; })) {
        // Emptied: the folder goes, and then its record; a folder that holds anything else
        // stays, and its record is written anew without the lines.
        if (unlinkat(records.holding, sweep.name.c_str(), AT_REMOVEDIR) == 0) {
            const std::string record = sweep.name + std::string(holding_record::record_suffix);
            if (unlinkat(records.holding, record.c_str(), 0) != 0) {
                return Failure::of_system(errno);
            }
            // Otherwise close_holding_records would write the removed record again.
            sweep.changed = false;
        }
    }
    return {};
}

std::string file_path(const HoldingRecords& records, const TrashedEntry& entry)
{
    return records.path + "/" + entry.trashed;
}

std::string record_path(const HoldingRecords& records, const TrashedEntry& entry)
{
    const HeldSweep* sweep = sweep_of(records, entry);
    return records.path + "/" + (sweep != nullptr ? sweep->name : entry.trashed) +
           std::string(holding_record::record_suffix);
}

Failure close_holding_records(HoldingRecords* records) noexcept
{
    if (records == nullptr) {
        return {};
    }
    Failure failure;
    for (HeldSweep& sweep : records->sweeps) {
        // After the first failure no further record is rewritten, and those keep their old text,
        // but the loop goes on to close every sweep's descriptor.
        if (sweep.changed && !failure.failed()) {
            try {
                std::string text = sweep.header;
                for (std::size_t at = 0; at < sweep.lines.size(); ++at) {
                    if (!sweep.dropped[at]) {
                        text.append("Path=").append(sweep.lines[at]).append("\n");
                    }
                }
                const std::string record = sweep.name + std::string(holding_record::record_suffix);
                const std::string anew = record + ".new";
                const int file = openat(records->holding, anew.c_str(),
                                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
                // The text reaches the disk under the other name before the rename, so the old
                // record stays whole until a complete one replaces it.
                const bool done = file >= 0 && write_whole(file, text) && fsync(file) == 0;
                const int error = errno;
                if (file >= 0) {
                    close(file);
                }
                if (!done ||
                    renameat(records->holding, anew.c_str(), records->holding, record.c_str()) != 0) {
                    // When the writing succeeded, it was the rename that failed, and errno is its
                    // own; otherwise the value saved before close gives the cause.
                    failure = Failure::of_system(done ? errno : error);
                    (void)unlinkat(records->holding, anew.c_str(), 0);
                }
            } catch (const std::bad_alloc&) {
                failure = Failure::of_system(ENOMEM);
            }
        }
        if (sweep.folder >= 0) {
            close(sweep.folder);
        }
    }
    close(records->holding);
    delete records;
    return failure;
}

}  // namespace dirsweep
