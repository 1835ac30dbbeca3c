#pragma once

// What an open folder holds on POSIX systems, for the files that work on it: the listing
// (posix/directory.cpp) and the trash (posix/trash.cpp, posix/trash_place.cpp).

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>

#include "system/directory.hpp"

namespace dirsweep {

class Directory {
public:
    DIR* stream = nullptr;
    int descriptor = -1;  // the stream's, for the status calls, deletions and moves relative to it
    const dirent* entry = nullptr;
    int error = 0;
    ino_t folder_identity = 0;
    dev_t folder_device = 0;
    std::uint64_t mount = 0;  // the folder's mount ID, where the kernel gives one
    bool mount_known = false;
    bool dot_listed_as_itself = false;
    // Whether the file system removes faster in inode order: read once a mount, and handed on
    // from a folder to the folders below it that a tree's walk enters (they are on its mount).
    enum class Order : unsigned char {
        unknown,
        by_name,
        by_identity
    } removal_order = Order::unknown;
};

// The ID of the mount that the file open as `file`, or `path` relative to it, is on; false
// where the kernel does not say (before Linux 5.8).
[[nodiscard]] bool mount_id(int file, const char* path, std::uint64_t& id) noexcept;

}  // namespace dirsweep
