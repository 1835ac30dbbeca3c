#pragma once

// What an open folder holds on POSIX systems, for the files that work on it: the listing
// (posix/directory.cpp) and the trash (posix/trash.cpp, posix/trash_place.cpp).

#include <dirent.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "system/directory.hpp"

namespace dirsweep {

class Directory {
public:
    int descriptor = -1;              // the folder's, for its listing and the calls relative to it
    const dirent64* entry = nullptr;  // the name read last, in `listing`
    std::size_t listed = 0;           // bytes of `listing` that the last read filled
    std::size_t next = 0;             // where the name after `entry` starts in it
    bool read_from = false;           // whether the listing was read, so is not at its start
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
    // The listing, read straight into the folder's own record: a directory stream would cost a
    // status call and two fcntl for each folder, and hide a removed folder as the listing's end.
    alignas(dirent64) std::array<char, 32768> listing{};
};

// The ID of the mount that the file open as `file`, or `path` relative to it, is on; false
// where the kernel does not say (before Linux 5.8).
[[nodiscard]] bool mount_id(int file, const char* path, std::uint64_t& id) noexcept;

}  // namespace dirsweep
