// The records of a folder's files in the freedesktop.org trashes (trash_records.hpp): the info
// files of the home trash and of this user's trashes at the top of the folder's file system,
// each a file's name in files/, its Path= and its deletion date.

#include "restore/trash_records.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "posix/directory_record.hpp"
#include "posix/rename.hpp"
#include "posix/trash_format.hpp"
#include "posix/trash_place.hpp"
#include "removal/record_names.hpp"

namespace dirsweep {
namespace {

constexpr std::string_view info_suffix = trash_format::info_suffix;

// The path of `name` in the trash's `part` ("files" or "info").
std::string path_in_trash(const HeldTrash& trash, std::string_view part, std::string_view name)
{
    std::string path(trash.path.data());
    path.append("/").append(part).append("/").append(name);
    return path;
}

// Whether a Path= names an entry in the folder (or with `below` in a folder below it): compared
// as written, and where that differs, as the path its folder has without links, the last one
// found kept for the next.
class FolderMatch {
public:
    explicit FolderMatch(const FolderTrashes& trashes)
        : folder_(trashes.folder.data()), below_(trashes.below)
    {
    }

    // The entry's name in the folder, or its path from it, when `path` (decoded, absolute)
    // names one there; else empty.
    std::string_view name_in_folder(std::string_view path)
    {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string_view::npos) {
            return {};
        }
        const std::string_view name = path.substr(slash + 1);
        const std::string_view parent = path.substr(0, slash == 0 ? 1 : slash);
        if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) {
            return {};
        }
        if (parent == folder_) {
            return name;
        }
        if (const std::size_t inside = inside_length(parent); inside != 0) {
            return path.substr(inside);
        }
        if (parent != last_parent_) {
            last_parent_.assign(parent);
            std::array<char, PATH_MAX> canonical{};
            const bool found = realpath(last_parent_.c_str(), canonical.data()) != nullptr;
            const std::string_view resolved(canonical.data());
            const std::size_t inside = found ? inside_length(resolved) : 0;
            last_matched_ = found && (resolved == folder_ || inside != 0);
            last_prefix_.assign(inside != 0 ? resolved.substr(inside) : std::string_view());
            if (inside != 0) {
                last_prefix_.push_back('/');
            }
        }
        if (!last_matched_) {
            return {};
        }
        last_name_.assign(last_prefix_).append(name);
        return last_name_;
    }

private:
    // Where `parent` is a folder below the folder and they are matched, the length of the
    // folder's path and the '/' after it; else 0.
    [[nodiscard]] std::size_t inside_length(std::string_view parent) const noexcept
    {
        const std::size_t length = folder_ == "/" ? 1 : folder_.size() + 1;
        return below_ && parent.size() > length && parent.starts_with(folder_) &&
                       parent[length - 1] == '/'
                   ? length
                   : 0;
    }

    std::string_view folder_;
    bool below_;
    std::string last_parent_;
    bool last_matched_ = false;
    std::string last_prefix_;
    std::string last_name_;
};

// Reads the info files of trash `index` as read_records does; false when info/ cannot be listed,
// with errno set.
bool read_info_files(const FolderTrashes& trashes, std::uint8_t index, FolderMatch& match,
                     std::vector<TrashedEntry>& entries, OtherFolders& others)
{
    const HeldTrash& trash = trashes.held[index];
    const int listing = dup(trash.folders.info);
    DIR* stream = listing < 0 ? nullptr : fdopendir(listing);
    if (stream == nullptr) {
        if (listing >= 0) {
            close(listing);
        }
        return false;
    }
    // Room for an info file whose Path= is the longest that an encoded path may be.
    std::array<char, 3 * PATH_MAX + 256> text{};
    std::array<char, PATH_MAX> path{};
    const std::string_view top(trash.top.data(), trash.top_length);
    for (;;) {
        errno = 0;  // readdir's end leaves it as it is; its failure sets it
        const dirent* entry = readdir(stream);
        if (entry == nullptr) {
            break;
        }
        const std::string_view info_name(entry->d_name);
        if (!info_name.ends_with(info_suffix) || info_name.size() == info_suffix.size()) {
            continue;
        }
        const std::string_view stem = info_name.substr(0, info_name.size() - info_suffix.size());
        const auto unreadable = [&](int error) {
            entries.push_back({.name = path_in_trash(trash, "info", info_name),
                               .trashed = std::string(stem),
                               .trash = index,
                               .fate = RestoreFate::unreadable,
                               .error = error});
        };
        // files/. and files/.. are no trashed files, but files/ and the trash itself.
        if (!sound_name(stem)) {
            unreadable(0);
            continue;
        }
        // Not blocking on a FIFO in the info file's place, which then reads as empty.
        const int info = openat(trash.folders.info, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (info < 0) {
            unreadable(errno);
            continue;
        }
        // A short read of a regular file is its end; a whole buffer is a record too long to be
        // one, and a part of one is not whole: either way it stays.
        const ssize_t got = read(info, text.data(), text.size());
        const int read_error = errno;
        struct stat written {};
        const std::int64_t recorded =
            fstat(info, &written) == 0
                ? static_cast<std::int64_t>(written.st_mtim.tv_sec) * 1'000'000'000 +
                      written.st_mtim.tv_nsec
                : 0;
        close(info);
        trash_format::InfoFields fields;
        if (got < 0 || std::size_t(got) == text.size() ||
            !trash_format::parse_info({text.data(), std::size_t(got)}, fields)) {
            unreadable(got < 0 ? read_error : 0);
            continue;
        }
        // A relative Path= is relative to the top directory whose trash this is.
        std::size_t length = 0;
        if (!fields.path.starts_with('/')) {
            if (trash.top_length == 0) {
                continue;  // not a path a home trash may hold: not one of the folder's
            }
            top.copy(path.data(), top.size());
            length = top.size();
            if (top != "/") {
                path[length++] = '/';
            }
        }
        const std::size_t decoded = trash_format::percent_decoded(
            fields.path, std::span<char>(path.data() + length, path.size() - length - 1));
        if (decoded == std::string_view::npos) {
            unreadable(0);
            continue;
        }
        const std::string_view whole(path.data(), length + decoded);
        const std::string_view name = match.name_in_folder(whole);
        const bool dated = starts_with_date(fields.date);
        if (name.empty()) {
            ++others.records;
            TrashDate date{};
            if (dated) {
                std::copy_n(fields.date.data(), date.size(), date.data());
            }
            if (others.records == 1 || dated_before(others.newest, date)) {
                others.newest = date;
                others.newest_folder.assign(
                    whole.substr(0, std::max<std::size_t>(1, whole.rfind('/'))));
            }
            continue;
        }
        // A path with a part that names no entry ("..") would lead out of the folder.
        if (!dated || !sound_path(name)) {
            unreadable(0);
            continue;
        }
        TrashedEntry found{.name = std::string(name),
                           .trashed = std::string(stem),
                           .recorded = recorded,
                           .trash = index};
        std::copy_n(fields.date.data(), found.date.size(), found.date.data());
        entries.push_back(std::move(found));
    }
    const int error = errno;
    closedir(stream);
    errno = error;
    return error == 0;
}

bool present(int folder, const std::string& name) noexcept
{
    struct stat status {};
    return folder >= 0 && fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string record_name(const TrashedEntry& entry)
{
    return entry.trashed + std::string(info_suffix);
}

}  // namespace

FolderTrashes* open_folder_trashes(const Directory& directory, Failure& failure) noexcept
{
    auto* trashes = new (std::nothrow) FolderTrashes;
    if (trashes == nullptr) {
        failure = Failure::of_system(ENOMEM);
        return nullptr;
    }
    if (!find_folder_trashes(directory, *trashes, failure)) {
        delete trashes;
        return nullptr;
    }
    return trashes;
}

void match_folders_below(FolderTrashes& trashes) noexcept
{
    trashes.below = true;
    find_subvolume_trashes(trashes);
}

std::size_t place_count(const FolderTrashes& trashes) noexcept
{
    return trashes.count;
}

std::string_view place_path(const FolderTrashes& trashes, std::size_t index) noexcept
{
    return trashes.held[index].path.data();
}

Failure read_records(FolderTrashes& trashes, std::size_t index, std::vector<TrashedEntry>& entries,
                     OtherFolders& others)
{
    const HeldTrash& trash = trashes.held[index];
    if (trash.failure.failed()) {
        return trash.failure;
    }
    FolderMatch match(trashes);
    return read_info_files(trashes, static_cast<std::uint8_t>(index), match, entries, others)
               ? Failure{}
               : Failure::of_system(errno);
}

bool holds_file(const FolderTrashes& trashes, const TrashedEntry& entry) noexcept
{
    return present(trashes.held[entry.trash].folders.files, entry.trashed);
}

bool name_taken(const Directory& directory, const TrashedEntry& entry) noexcept
{
    return present(directory.descriptor, entry.name);
}

Failure put_back_file(const FolderTrashes& trashes, const Directory& directory,
                      const TrashedEntry& entry) noexcept
{
    const int files = trashes.held[entry.trash].folders.files;
    if (files < 0) {
        return Failure::of_system(ENOENT);
    }
    return rename_without_replacing(files, entry.trashed.c_str(), directory.descriptor,
                                    entry.name.c_str())
               ? Failure{}
               : Failure::of_system(errno);
}

namespace {

void release_claim(FolderTrashes& trashes) noexcept
{
    if (trashes.claimed >= 0) {
        close(trashes.claimed);
        trashes.claimed = -1;
    }
}

}  // namespace

bool claim_record(FolderTrashes& trashes, const TrashedEntry& entry) noexcept
{
    release_claim(trashes);
    try {
        trashes.claimed = openat(trashes.held[entry.trash].folders.info, record_name(entry).c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return trashes.claimed < 0 || flock(trashes.claimed, LOCK_EX | LOCK_NB) == 0 ||
           errno != EWOULDBLOCK;
}

Failure drop_record(FolderTrashes& trashes, const TrashedEntry& entry) noexcept
{
    Failure failure;
    try {
        if (unlinkat(trashes.held[entry.trash].folders.info, record_name(entry).c_str(), 0) != 0) {
            failure = Failure::of_system(errno);
        }
    } catch (const std::bad_alloc&) {
        failure = Failure::of_system(ENOMEM);
    }
    release_claim(trashes);
    return failure;
}

std::string file_path(const FolderTrashes& trashes, const TrashedEntry& entry)
{
    return path_in_trash(trashes.held[entry.trash], "files", entry.trashed);
}

std::string record_path(const FolderTrashes& trashes, const TrashedEntry& entry)
{
    return path_in_trash(trashes.held[entry.trash], "info", record_name(entry));
}

std::int64_t time_of_records_now() noexcept
{
    struct timespec now {};
    (void)clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void close_folder_trashes(FolderTrashes* trashes) noexcept
{
    if (trashes == nullptr) {
        return;
    }
    for (std::size_t index = 0; index < trashes->count; ++index) {
        close_folders(trashes->held[index].folders);
    }
    release_claim(*trashes);
    delete trashes;
}

}  // namespace dirsweep
