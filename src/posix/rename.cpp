// The rename that replaces nothing, which the moves into the trash and out of it make; where
// the file system has none, the nearest to it that it allows.

#include "posix/rename.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2

namespace dirsweep {

namespace {

// Whether `name` in `folder` is still the reservation whose status was `made`: the same entry,
// and for a file still empty (a folder can be taken back and renamed onto only while empty).
bool still_reserved(int folder, const char* name, const struct stat& made) noexcept
{
    struct stat now {};
    return fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == made.st_dev &&
           now.st_ino == made.st_ino && (S_ISDIR(now.st_mode) || now.st_size == 0);
}

// Renames onto the reservation `to_name` whose status is `made`, or takes it back while it is
// still the one made; EEXIST for a reservation that is not.
bool rename_onto(int from, const char* name, int to, const char* to_name,
                 const struct stat& made) noexcept
{
    if (!still_reserved(to, to_name, made)) {
        errno = EEXIST;
        return false;
    }
    if (renameat(from, name, to, to_name) == 0) {
        return true;
    }
    const int error = errno;
    if (still_reserved(to, to_name, made)) {
        (void)unlinkat(to, to_name, S_ISDIR(made.st_mode) ? AT_REMOVEDIR : 0);
    }
    errno = error == ENOTEMPTY ? EEXIST : error;
    return false;
}

}  // namespace

namespace {

// Reserves `to_name` in `to` with an entry of the kind whose status is `source` (an empty folder
// for a folder, an empty file for anything else), reading what was made into `made`.
bool reserve(int to, const char* to_name, const struct stat& source, struct stat& made) noexcept
{
    if (S_ISDIR(source.st_mode)) {
        return mkdirat(to, to_name, 0700) == 0 &&
               fstatat(to, to_name, &made, AT_SYMLINK_NOFOLLOW) == 0;
    }
    const int reservation =
        openat(to, to_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (reservation < 0) {
        return false;
    }
    const bool read = fstat(reservation, &made) == 0;
    (void)close(reservation);
    if (!read) {
        (void)unlinkat(to, to_name, 0);
        errno = EIO;
    }
    return read;
}

// Whether renameat2 said only that it cannot refuse to replace here.
bool no_refusing_rename() noexcept
{
    return errno == EINVAL || errno == ENOSYS;
}

}  // namespace

bool move_out_without_replacing(int from, const char* name, int to, const char* to_name) noexcept
{
    if (renameat2(from, name, to, to_name, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (!no_refusing_rename()) {
        return false;
    }
    struct stat source {};
    struct stat made {};
    if (fstatat(from, name, &source, AT_SYMLINK_NOFOLLOW) != 0 ||
        !reserve(to, to_name, source, made)) {
        return false;
    }
    return rename_onto(from, name, to, to_name, made);
}

bool rename_without_replacing(int from, const char* name, int to, const char* to_name) noexcept
{
    if (renameat2(from, name, to, to_name, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (!no_refusing_rename()) {
        return false;
    }
    struct stat source {};
    if (fstatat(from, name, &source, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!S_ISDIR(source.st_mode)) {
        if (linkat(from, name, to, to_name, 0) == 0) {
            if (unlinkat(from, name, 0) == 0) {
                return true;
            }
            const int error = errno;
            (void)unlinkat(to, to_name, 0);
            errno = error;
            return false;
        }
        // Links the file system has not got (exFAT through FUSE refuses them with EPERM).
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) {
            return false;
        }
    }
    struct stat made {};
    if (!reserve(to, to_name, source, made)) {
        return false;
    }
    return rename_onto(from, name, to, to_name, made);
}

}  // namespace dirsweep
