// The POSIX half of trash.hpp: the freedesktop.org trash. A file goes to the home trash when it
// is on that trash's mount, else to the trash at the top of its own; it is only ever renamed,
// so nothing is copied, and a file that cannot be renamed stays where it is.
// Each move first reserves its info file (O_EXCL), writes it whole, and only then renames the
// file without replacing anything; a move that fails takes its info file back, or says where it
// was left. Where the trash is, and its folders, are settled in posix/trash_place.cpp.

#include "trash.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <span>
#include <string_view>

#include "posix/file_steps.hpp"
#include "posix/rename.hpp"
#include "posix/trash_format.hpp"
#include "posix/trash_place.hpp"

namespace dirsweep {

class Trash {
public:
    TrashFolders folders;
    int folder = -1;  // the swept folder's descriptor, which its names are moved relative to
    Path trash_path{};
    PathText left_record;  // the info file a failed move could not take back
    // Path= before the name: the folder's path, encoded, ended by '/' (empty for the top
    // directory itself).
    std::array<char, 3 * PATH_MAX + 2> path_prefix{};
    std::size_t prefix_length = 0;
    std::uint64_t state = 0;  // for the other names that a taken one is given
    // When the sweep began, in local time: every info file of one sweep gives it, so that the
    // sweep's files can be told from others by their DeletionDate alone.
    struct tm swept_at {};

    // A mark for another name, met again only by chance, not by a search through .2, .3, ...
    std::uint32_t next_mark() noexcept
    {
        // xorshift64
        state ^= state << 13U;
        state ^= state >> 7U;
        state ^= state << 17U;
        return static_cast<std::uint32_t>(state & 0xFFFFFFFFU) | 1U;
    }
};

Trash* open_trash(const Directory& directory, std::time_t swept_at, TrashPlace& trash_place,
                  Failure& failure) noexcept
{
    Place place;
    TrashFolders folders;
    const bool settled =
        settle_trash(directory, TrashChange::folders, place, folders, failure, trash_place.path);
    trash_place.advice = place.advice;
    if (!settled) {
        return nullptr;
    }
    auto* opened = new (std::nothrow) Trash;
    if (opened == nullptr) {
        close_folders(folders);
        trash_place.path.assign(place.trash.data());
        failure = Failure::of_system(ENOMEM);
        return nullptr;
    }
    opened->folder = directory.descriptor;
    opened->folders = folders;
    opened->trash_path = place.trash;
    // The folder's path from the top directory (without the '/' after it), or its whole path.
    std::string_view folder(place.folder.data());
    folder.remove_prefix(std::min(folder.size(), place.top_length));
    if (place.top_length != 0 && folder.starts_with('/')) {
        folder.remove_prefix(1);
    }
    char* out =
        trash_format::append_encoded(folder, opened->path_prefix.data(),
                                     opened->path_prefix.data() + opened->path_prefix.size() - 1);
    if (out != nullptr && !folder.empty() && !folder.ends_with('/')) {
        *out++ = '/';
    }
    opened->prefix_length = out == nullptr ? 0 : std::size_t(out - opened->path_prefix.data());
    // Each folder's own marks: every folder of a tree's sweep has one date, and the same names.
    opened->state =
        (static_cast<std::uint64_t>(swept_at) ^ (static_cast<std::uint64_t>(getpid()) << 32U) ^
         (static_cast<std::uint64_t>(directory.folder_identity) * 0x9E3779B97F4A7C15U)) |
        1U;
    if (localtime_r(&swept_at, &opened->swept_at) == nullptr) {
        trash_place.path.assign(place.trash.data());
        failure = Failure::of_system(errno);
        close_trash(opened);
        return nullptr;
    }
    return opened;
}

namespace {

// Whether `trashed` in files/ is the entry whose status was `judged` just before it moved.
bool arrived_as_judged(const Trash& trash, const char* trashed, const EntryStatus& judged) noexcept
{
    struct stat status {};
    return fstatat(trash.folders.files, trashed, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           status.st_ino == judged.identity;
}

}  // namespace

Removal trash_entry(Trash& trash, Directory& directory, const char* name, FileIdentity identity,
                    std::uint64_t* size, const EntryStatus* now) noexcept
{
    // Read here rather than through trash_refusal, so that what arrives in the trash can be held
    // against it.
    const EntryStatus judged = now != nullptr ? *now : entry_status(directory, name);
    if (size != nullptr && judged.read) {
        *size = judged.kind == EntryKind::file ? judged.size : 0;
    }
    if (const Refusal refused = refusal_from(judged, identity); refused != Refusal::none) {
        return {.refusal = refused};
    }
    std::array<char, 3 * (PATH_MAX + NAME_MAX) + 64> text{};
    const std::size_t text_length = trash_format::info_text(
        {trash.path_prefix.data(), trash.prefix_length}, name, trash.swept_at, text);
    if (text_length == 0) {
        return {.error = ENAMETOOLONG};
    }
    // A few tries at a free name; each taken one is met only by chance.
    constexpr int tries = 8;
    for (int attempt = 0; attempt < tries; ++attempt) {
        std::array<char, NAME_MAX + 1> trashed{};
        trash_format::candidate_name(name, attempt == 0 ? 0 : trash.next_mark(), trashed);
        std::array<char, NAME_MAX + 1> info_name{};
        const std::size_t length = std::strlen(trashed.data());
        std::copy_n(trashed.data(), length, info_name.data());
        trash_format::info_suffix.copy(info_name.data() + length, trash_format::info_suffix.size());
        const int info = openat(trash.folders.info, info_name.data(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (info < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return {.error = errno};
        }
        // Locked from its first byte until its file has moved, so that a restore meanwhile
        // never takes it for the record of a move that never happened; where the file system
        // has no locks, the move goes on all the same.
        (void)flock(info, LOCK_EX);
        const bool written = write_whole(info, std::string_view(text.data(), text_length));
        const bool moved = written && move_out_without_replacing(
                                          trash.folder, name, trash.folders.files, trashed.data());
        const int move_error = errno;
        if (moved && arrived_as_judged(trash, trashed.data(), judged)) {
            (void)close(info);
            return {.outcome = Outcome::removed};
        }
        // Another entry took the name between the status and the rename: it goes back, and its
        // record with it; where it cannot, it stays in the trash, as its record says.
        if (moved &&
            !rename_without_replacing(trash.folders.files, trashed.data(), trash.folder, name)) {
            (void)close(info);
            return {.outcome = Outcome::removed};
        }
        const int error = moved ? 0 : move_error;
        const bool unlinked = unlinkat(trash.folders.info, info_name.data(), 0) == 0;
        const int record_error = errno;
        (void)close(info);
        if (!unlinked) {
            // The record of a file that stayed, which the user is told of.
            trash.left_record.assign_joined({trash.trash_path.data(), "/info/", info_name.data()});
            return {.error = error, .record_error = record_error};
        }
        if (moved) {
            return {.refusal = Refusal::replaced};
        }
        if (error != EEXIST) {
            return {.error = error};
        }
    }
    return {.error = EEXIST};
}

const PathText& left_record(const Trash& trash) noexcept
{
    return trash.left_record;
}

void close_trash(Trash* trash) noexcept
{
    close_folders(trash->folders);
    delete trash;
}

}  // namespace dirsweep
