// Where the trash of a POSIX folder is: the home trash when it is on the folder's mount and
// device, else the top directory of the folder's own file system (its mount point, from the
// mount table), whose trash it is.

#include "posix/trash_location.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "posix/trash_format.hpp"

namespace dirsweep {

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

// Where the folder's trash is: the home trash, or the top directory whose trash it is.
bool find_place(const Directory& directory, Place& place, Failure& failure,
                PathText& concerned) noexcept
{
    struct stat folder {};
    if (!folder_path(directory, place.folder, folder)) {
        concerned.assign(".");
        failure = Failure::of_system(errno);
        return false;
    }
    Mount mount;
    mount.id_known = mount_id(directory.descriptor, "", mount.id);
    find_mount_point(place.folder.data(), mount);
    if (home_trash(place.trash) && on_the_folders_mount(place.trash, folder, mount)) {
        place.top_length = 0;
        return true;
    }
    place.top_length = top_length_of(place.folder, folder, mount);
    place.subvolume = mount.length != 0 && place.top_length > mount.length;
    return true;
}

}  // namespace dirsweep
