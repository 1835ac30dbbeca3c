#pragma once

// Where the files of a POSIX folder go in the freedesktop.org trash: shared by the moves
// (posix/trash.cpp) and the preview, which only says where they would go.

#include <array>
#include <climits>
#include <cstddef>

#include "failure.hpp"
#include "posix/directory_record.hpp"

namespace dirsweep {

using Path = std::array<char, PATH_MAX>;

// The trash's place, as found for a folder: its path, and what Path= starts with.
struct Place {
    Path trash{};
    Path folder{};
    // The length of the top directory's path at the start of `folder`: Path= is relative to it.
    // Zero for the home trash, whose Path= is absolute.
    std::size_t top_length = 0;
    bool exists = false;  // false: it is made at the first move
};

// The home trash when it is on the folder's device, else the folder's own one at the top of
// its file system, into `place`; false, with why in `failure` and the path it concerns in
// `concerned`.
[[nodiscard]] bool find_place(const Directory& directory, Place& place, Failure& failure,
                              PathText& concerned) noexcept;

}  // namespace dirsweep
