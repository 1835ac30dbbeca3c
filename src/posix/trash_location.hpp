#pragma once

// Where the trash of a POSIX folder is: the home trash, and the mount and top directory of the
// folder's own file system, from the mount table.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "posix/mounts.hpp"
#include "posix/trash_place.hpp"
#include "system/failure.hpp"

namespace dirsweep {

// The home trash: $XDG_DATA_HOME/Trash, or ~/.local/share/Trash; false when neither is set
// to an absolute path.
[[nodiscard]] bool home_trash(Path& path) noexcept;

// Where the folder's trash is: the home trash, or the top directory whose trash it is.
[[nodiscard]] bool find_place(const Directory& directory, Place& place, Failure& failure,
                              PathText& concerned) noexcept;

}  // namespace dirsweep
