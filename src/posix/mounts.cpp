// A POSIX folder's absolute path and its place among the mounts, from the mount table: what the
// trash, the holding folder and the plan file each need to place a folder.

#include "posix/mounts.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "posix/trash_format.hpp"

namespace dirsweep {

// `parts` one after another into `path`; false when they do not fit.
bool compose(Path& path, std::initializer_list<std::string_view> parts) noexcept
{
    std::size_t length = 0;
    for (const std::string_view part : parts) {
        if (part.size() >= path.size() - length) {
            return false;
        }
        part.copy(path.data() + length, part.size());
        length += part.size();
    }
    path[length] = 0;
    return true;
}

// Cuts `path` to the nearest folder at or above it that exists, whose status goes to `status`:
// where what is missing would be made.
bool nearest_existing(Path& path, struct stat& status) noexcept
{
    for (;;) {
        if (stat(path.data(), &status) == 0) {
            return true;
        }
        char* const slash = std::strrchr(path.data(), '/');
        if (errno != ENOENT || slash == nullptr || (slash == path.data() && slash[1] == 0)) {
            return false;
        }
        // The folder above: "/a/b" becomes "/a", and "/a" becomes "/".
        slash[slash == path.data() ? 1 : 0] = 0;
    }
}

// The ID of the mount that the file open as `file`, or `path` relative to it, is on; false
// where the kernel does not say (before Linux 5.8).
// The mount point of the mount with `mount.id`, or where the ID is not known the longest mount
// point that holds `folder`.
void find_mount_point(std::string_view folder, Mount& mount) noexcept
{
    for_each_mount_line([&](std::string_view line) {
        std::uint64_t id = 0;
        Path point{};
        if (trash_format::parse_mount_line(line, id, point)) {
            const std::string_view candidate(point.data());
            if (mount.id_known ? id == mount.id
                               : trash_format::mount_point_holds(candidate, folder) &&
                                     candidate.size() >= mount.length) {
                mount.point = point;
                mount.length = candidate.size();
            }
        }
    });
    if (!trash_format::mount_point_holds({mount.point.data(), mount.length}, folder)) {
        mount.length = 0;  // not a path of this folder's: the devices alone decide
    }
}

// Whether a trash at `path` (missing parts and all) is on the folder's mount and device, so
// that its files can be renamed into it.
bool on_the_folders_mount(const Path& path, const struct stat& folder, const Mount& mount) noexcept
{
    Path existing = path;
    struct stat status {};
    if (!nearest_existing(existing, status) || status.st_dev != folder.st_dev) {
        return false;
    }
    if (mount.id_known) {
        std::uint64_t id = 0;
        return mount_id(AT_FDCWD, existing.data(), id) && id == mount.id;
    }
    Mount its{};
    find_mount_point(existing.data(), its);
    return std::string_view(its.point.data(), its.length) ==
           std::string_view(mount.point.data(), mount.length);
}

namespace {

// The path the kernel gives the open folder `descriptor`: from /proc where it is mounted, or else
// as the working directory's, entered for the call and left again.
bool descriptor_path(int descriptor, Path& path) noexcept
{
    Path link{};
    if (std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", descriptor) > 0) {
        const ssize_t length = readlink(link.data(), path.data(), path.size() - 1);
        if (length > 0 && path[0] == '/' && std::size_t(length) < path.size() - 1) {
            path[std::size_t(length)] = 0;
            return true;
        }
    }
    const int working = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (working < 0) {
        return false;
    }
    const bool found = fchdir(descriptor) == 0 && getcwd(path.data(), path.size()) != nullptr;
    const int error = errno;
    // Held open, the working directory is entered again even where it was removed meanwhile.
    const int returned = fchdir(working);
    static_cast<void>(returned);
    close(working);
    errno = error;
    return found;
}

}  // namespace

// The folder's absolute path, read when the trash needs it, and checked against the folder's
// own identity: a path read from /proc names a removed folder " (deleted)", which the check
// refuses as it refuses a folder moved since it was opened.
bool folder_path(const Directory& directory, Path& path, struct stat& folder) noexcept
{
    struct stat named {};
    if (fstat(directory.descriptor, &folder) != 0 || !descriptor_path(directory.descriptor, path) ||
        stat(path.data(), &named) != 0) {
        return false;
    }
    if (named.st_dev != folder.st_dev || named.st_ino != folder.st_ino) {
        errno = ENOENT;  // moved since it was opened
        return false;
    }
    return true;
}

// The length of the top directory's path at the start of the folder's: where its own trash is.
std::size_t top_length_of(const Path& path, const struct stat& folder, const Mount& mount) noexcept
{
    return trash_format::top_directory_length(path.data(), mount.length, [&](const char* parent) {
        struct stat status {};
        return stat(parent, &status) == 0 && status.st_dev == folder.st_dev;
    });
}

}  // namespace dirsweep
