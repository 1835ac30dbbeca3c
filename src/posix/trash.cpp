// The POSIX half of trash.hpp: the freedesktop.org trash. A file goes to the home trash when it
// is on that trash's mount, else to the trash at the top of its own; it is only ever renamed,
// so nothing is copied, and a file that cannot be renamed stays where it is.
// Each move first reserves its info file (O_EXCL), writes it whole, and only then renames the
// file without replacing anything; a move that fails takes its info file back, or says where it
// was left. Where the trash is, and its folders, are settled in posix/trash_place.cpp.

#include "removal/trash.hpp"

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

#include "posix/directory_record.hpp"
#include "posix/file_steps.hpp"
#include "posix/mounts.hpp"
#include "posix/rename.hpp"
#include "posix/trash_format.hpp"
#include "posix/trash_place.hpp"
#include "removal/guarded_move.hpp"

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
    std::time_t swept = 0;  // the same, as given
    pid_t process = 0;      // this one, which the marks for other names start from too
    // Where it was found for: the folder's device and mount, and the top directory's path (empty
    // for the home trash), which another folder of the run shares where its trash is this one.
    dev_t device = 0;
    std::uint64_t mount = 0;
    bool mount_known = false;
    Path top{};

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

namespace {

// Points `trash` at the folder `directory`, whose absolute path is `folder` and whose path from
// the top directory starts at `top_length` in it: the Path= that its files' info files begin
// with, and the marks of its other names.
void aim(Trash& trash, const Directory& directory, std::string_view folder,
         std::size_t top_length) noexcept
{
    trash.folder = directory.descriptor;
    trash.left_record.assign("");
    // The folder's path from the top directory (without the '/' after it), or its whole path.
    folder.remove_prefix(std::min(folder.size(), top_length));
    if (top_length != 0 && folder.starts_with('/')) {
        folder.remove_prefix(1);
    }
    char* out = trash_format::append_encoded(
        folder, trash.path_prefix.data(), trash.path_prefix.data() + trash.path_prefix.size() - 1);
    if (out != nullptr && !folder.empty() && !folder.ends_with('/')) {
        *out++ = '/';
    }
    trash.prefix_length = out == nullptr ? 0 : std::size_t(out - trash.path_prefix.data());
    // Each folder's own marks: every folder of a tree's sweep has one date, and the same names.
    trash.state = (static_cast<std::uint64_t>(trash.swept) ^
                   (static_cast<std::uint64_t>(trash.process) << 32U) ^
                   (static_cast<std::uint64_t>(directory.folder_identity) * 0x9E3779B97F4A7C15U)) |
                  1U;
}

// Whether `last`, the trash of a folder before, is the trash of `directory` too, whose absolute
// path it reads into `folder`: a folder on the same device and mount, below the same top
// directory (or with the home trash, the home trash's device and mount).
bool serves(const Trash& last, const Directory& directory, Path& folder) noexcept
{
    if (last.device != directory.folder_device || last.mount_known != directory.mount_known ||
        (last.mount_known && last.mount != directory.mount)) {
        return false;
    }
    struct stat status {};
    if (!folder_path(directory, folder, status)) {
        return false;
    }
    const std::string_view top(last.top.data());
    const std::string_view path(folder.data());
    return top.empty() || (path.starts_with(top) &&
                           (path.size() == top.size() || top == "/" || path[top.size()] == '/'));
}

}  // namespace

Trash* open_trash(const Directory& directory, std::time_t swept_at, TrashPlace& trash_place,
                  Failure& failure, Trash* last) noexcept
{
    if (last != nullptr) {
        Path folder{};
        if (serves(*last, directory, folder)) {
            const std::size_t top_length = std::strlen(last->top.data());
            aim(*last, directory, folder.data(), top_length);
            trash_place.path.assign(last->trash_path.data());
            return last;
        }
        close_trash(last);
    }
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
    opened->folders = folders;
    opened->trash_path = place.trash;
    opened->device = directory.folder_device;
    opened->mount = directory.mount;
    opened->mount_known = directory.mount_known;
    std::copy_n(place.folder.data(), std::min(place.top_length, opened->top.size() - 1),
                opened->top.data());
    opened->swept = swept_at;
    opened->process = getpid();
    if (localtime_r(&swept_at, &opened->swept_at) == nullptr) {
        trash_place.path.assign(place.trash.data());
        failure = Failure::of_system(errno);
        close_trash(opened);
        return nullptr;
    }
    aim(*opened, directory, place.folder.data(), place.top_length);
    return opened;
}

namespace {

// The steps of a move into the trash (guarded_move.hpp): the entry judged by its status, its
// info file reserved (O_EXCL) and written whole, and the entry renamed into files/ under the
// same name. The info file is locked from its first byte until its file has moved, so that a
// restore meanwhile never takes it for the record of a move that never happened; where the file
// system has no locks, the move goes on all the same.
class TrashMove {
public:
    static constexpr int attempts = 8;

    struct Judged {
        Removal removal;
        EntryStatus status;
        std::array<char, 3 * (PATH_MAX + NAME_MAX) + 64> text{};
        std::size_t text_length = 0;
        std::array<char, NAME_MAX + 1> trashed{};
        std::array<char, NAME_MAX + 1> info_name{};
        int info = -1;
    };

    explicit TrashMove(Trash& trash) noexcept : trash_(trash) {}

    Judged judge(Directory& directory, const char* name, FileIdentity identity, std::uint64_t* size,
                 const EntryStatus* now) const noexcept
    {
        Judged judged;
        // Read here rather than through trash_refusal, so that what arrives in the trash can be
        // held against it.
        judged.removal.refusal =
            judged_by_status(directory, name, identity, size, now, judged.status);
        if (judged.removal.refusal == Refusal::none) {
            judged.text_length =
                trash_format::info_text({trash_.path_prefix.data(), trash_.prefix_length}, name,
                                        trash_.swept_at, judged.text);
            judged.removal.error = judged.text_length == 0 ? ENAMETOOLONG : 0;
        }
        return judged;
    }

    bool write_record(Judged& judged, const char* name, int attempt) noexcept
    {
        release(judged);  // an earlier attempt's record, taken back
        trash_format::candidate_name(name, attempt == 0 ? 0 : trash_.next_mark(), judged.trashed);
        const std::size_t length = std::strlen(judged.trashed.data());
        judged.info_name = {};
        std::copy_n(judged.trashed.data(), length, judged.info_name.data());
        trash_format::info_suffix.copy(judged.info_name.data() + length,
                                       trash_format::info_suffix.size());
        judged.info = openat(trash_.folders.info, judged.info_name.data(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (judged.info < 0) {
            return false;
        }
        (void)flock(judged.info, LOCK_EX);
        if (write_whole(judged.info, std::string_view(judged.text.data(), judged.text_length))) {
            return true;
        }
        const int error = errno;
        (void)unlinkat(trash_.folders.info, judged.info_name.data(), 0);
        errno = error;
        return false;
    }

    bool move(Judged& judged, const char* name) const noexcept
    {
        return move_out_without_replacing(trash_.folder, name, trash_.folders.files,
                                          judged.trashed.data());
    }

    bool arrived_as_judged(const Judged& judged, const char* /*name*/) const noexcept
    {
        struct stat status {};
        return fstatat(trash_.folders.files, judged.trashed.data(), &status, AT_SYMLINK_NOFOLLOW) ==
                   0 &&
               status.st_ino == judged.status.identity;
    }

    bool put_back(Judged& judged, const char* name) const noexcept
    {
        return rename_without_replacing(trash_.folders.files, judged.trashed.data(), trash_.folder,
                                        name);
    }

    bool undo_record(Judged& judged) noexcept
    {
        if (unlinkat(trash_.folders.info, judged.info_name.data(), 0) == 0) {
            return true;
        }
        // The record of a file that stayed, which the user is told of.
        const int error = errno;
        trash_.left_record.assign_joined(
            {trash_.trash_path.data(), "/info/", judged.info_name.data()});
        errno = error;
        return false;
    }

    static void release(Judged& judged) noexcept
    {
        if (judged.info >= 0) {
            (void)close(judged.info);
            judged.info = -1;
        }
    }

private:
    Trash& trash_;
};

}  // namespace

Removal trash_entry(Trash& trash, Directory& directory, const char* name, FileIdentity identity,
                    std::uint64_t* size, const EntryStatus* now) noexcept
{
    TrashMove place(trash);
    return move_with_record(place, directory, name, identity, size, now);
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
