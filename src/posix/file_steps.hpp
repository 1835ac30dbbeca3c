#pragma once

// Small steps on open files and folders that the trash and the holding folder share: a write
// that writes all it is given, and the folders above one, as ".." leads up from it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace dirsweep {

// Writes all of `text` to `file`; false, with errno set, when a write fails or writes nothing.
inline bool write_whole(int file, std::string_view text) noexcept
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

// Whether `found(status)` holds for the folder open as `folder`, whose status is `start`, or
// for any folder above it, each looked at by the descriptor ".." opens, never listed; the walk
// ends at the root, or at a folder above that cannot be looked at.
template <typename Found>
bool any_folder_up(int folder, const struct stat& start, Found found) noexcept
{
    struct stat at = start;
    int current = -1;
    bool met = false;
    for (;;) {
        if (found(at)) {
            met = true;
            break;
        }
        const int parent =
            openat(current < 0 ? folder : current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (current >= 0) {
            close(current);
        }
        current = parent;
        struct stat above {};
        if (parent < 0 || fstat(parent, &above) != 0 ||
            (above.st_dev == at.st_dev && above.st_ino == at.st_ino)) {
            break;
        }
        at = above;
    }
    if (current >= 0) {
        close(current);
    }
    return met;
}

}  // namespace dirsweep
