// The POSIX half of find_trash in trash.hpp, and the place that posix/trash.cpp moves files to:
// the home trash when it is on the folder's device, else the trash at the top of the folder's
// own file system, in a shared .Trash where it may be used, or in .Trash-UID.

#include "posix/trash_place.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "posix/trash_format.hpp"
#include "trash.hpp"

namespace dirsweep {

namespace {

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

// The home trash: $XDG_DATA_HOME/Trash, or ~/.local/share/Trash; false when neither is set
// to an absolute path.
bool home_trash(Path& path) noexcept
{
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') {
        return compose(path, {data_home, "/Trash"});
    }
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] == '/' && compose(path, {home, "/.local/share/Trash"});
}

// The device of `path`, or of the nearest folder above it that exists: where it would be made.
bool device_of(const Path& path, dev_t& device) noexcept
{
    Path probe = path;
    for (;;) {
        struct stat status {};
        if (stat(probe.data(), &status) == 0) {
            device = status.st_dev;
            return true;
        }
        char* const slash = std::strrchr(probe.data(), '/');
        if (errno != ENOENT || slash == nullptr || (slash == probe.data() && slash[1] == 0)) {
            return false;
        }
        // The folder above: "/a/b" becomes "/a", and "/a" becomes "/".
        slash[slash == probe.data() ? 1 : 0] = 0;
    }
}

// Whether `path` is a trash folder of this user's, which a link or another user's folder in its
// place is not; a failure says why not.
bool is_own_folder(const char* path, bool& exists, Failure& failure) noexcept
{
    struct stat status {};
    if (lstat(path, &status) != 0) {
        exists = false;
        failure = Failure::of_system(errno);
        return errno == ENOENT;
    }
    exists = true;
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid()) {
        failure = {Cause::not_own_folder, 0};
        return false;
    }
    return true;
}

// The folder's absolute path, read when the trash needs it, and checked against the folder's
// own identity: the folder is the working directory (open_directory enters it).
bool folder_path(const Directory& directory, Path& path, struct stat& folder) noexcept
{
    struct stat named {};
    if (fstat(directory.descriptor, &folder) != 0 || getcwd(path.data(), path.size()) == nullptr ||
        stat(path.data(), &named) != 0) {
        return false;
    }
    if (named.st_dev != folder.st_dev || named.st_ino != folder.st_ino) {
        errno = ENOENT;  // moved since it was opened
        return false;
    }
    return true;
}

}  // namespace

bool find_place(const Directory& directory, Place& place, Failure& failure,
                PathText& concerned) noexcept
{
    const auto fail = [&](std::string_view path, Failure why) {
        concerned.assign(path);
        failure = why;
        return false;
    };
    struct stat folder {};
    if (!folder_path(directory, place.folder, folder)) {
        return fail(".", Failure::of_system(errno));
    }
    dev_t home_device = 0;
    if (home_trash(place.trash) && device_of(place.trash, home_device) &&
        home_device == folder.st_dev) {
        place.top_length = 0;
        struct stat status {};
        place.exists = stat(place.trash.data(), &status) == 0;
        return true;
    }
    place.top_length =
        trash_format::top_directory_length(place.folder.data(), [&](const char* parent) {
            struct stat status {};
            return stat(parent, &status) == 0 && status.st_dev == folder.st_dev;
        });
    const std::string_view top(place.folder.data(), place.top_length);
    const std::string_view separator = place.top_length == 1 ? "" : "/";
    std::array<char, 16> uid_digits{};
    const char* const uid_end =
        std::to_chars(uid_digits.data(), uid_digits.data() + uid_digits.size(), geteuid()).ptr;
    const std::string_view uid(uid_digits.data(), std::size_t(uid_end - uid_digits.data()));
    // An own folder in a shared .Trash, which must be a real folder with the sticky bit.
    Path shared{};
    struct stat status {};
    Failure ignored;
    if (compose(shared, {top, separator, ".Trash"}) && lstat(shared.data(), &status) == 0 &&
        S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0 &&
        compose(place.trash, {shared.data(), "/", uid}) &&
        is_own_folder(place.trash.data(), place.exists, ignored) &&
        (place.exists || access(shared.data(), W_OK | X_OK) == 0)) {
        return true;
    }
    Path top_path{};
    if (!compose(top_path, {top}) || !compose(place.trash, {top, separator, ".Trash-", uid})) {
        return fail(place.folder.data(), Failure::of_system(ENAMETOOLONG));
    }
    if (Failure why; !is_own_folder(place.trash.data(), place.exists, why)) {
        return fail(place.trash.data(), why);
    }
    if (!place.exists && access(top_path.data(), W_OK | X_OK) != 0) {
        return fail(place.trash.data(), Failure::of_system(errno));
    }
    return true;
}

Refusal trash_refusal(Directory& directory, const char* name, FileIdentity identity,
                      std::uint64_t* size) noexcept
{
    return refusal(directory, name, identity, size);
}

bool find_trash(const Directory& directory, TrashPlace& place, Failure& failure) noexcept
{
    Place found;
    if (!find_place(directory, found, failure, place.path)) {
        return false;
    }
    place.path.assign(found.trash.data());
    place.exists = found.exists;
    return true;
}

}  // namespace dirsweep
