#pragma once

// Whether a folder or file may hold this user's records (a trash, a holding folder, a sweep's
// folder and record in it, a plan): what is written there decides what a later run moves or
// deletes, so it must be this user's, and writable by no one else. Judged on the opened
// descriptor's status, never by a path that could lead elsewhere meanwhile; on a drive whose
// mount decides every file's owner and mode, the mount's owner and mode are judged alike.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace dirsweep {

enum class Trust : unsigned char {
    trusted,
    not_own,  // another user's
    open,     // others may write in it
};

// Whether `group` is this user's own private group: his primary group, named as he is, with no
// other member. Write access for it is his alone.
inline bool own_private_group(gid_t group) noexcept
{
    std::array<char, 16384> user_buffer{};
    std::array<char, 16384> group_buffer{};
    passwd user{};
    passwd* user_found = nullptr;
    struct group entry {};
    struct group* group_found = nullptr;
    if (getpwuid_r(geteuid(), &user, user_buffer.data(), user_buffer.size(), &user_found) != 0 ||
        user_found == nullptr || user.pw_gid != group ||
        getgrgid_r(group, &entry, group_buffer.data(), group_buffer.size(), &group_found) != 0 ||
        group_found == nullptr || std::strcmp(entry.gr_name, user.pw_name) != 0) {
        return false;
    }
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (std::strcmp(*member, user.pw_name) != 0) {
            return false;
        }
    }
    return true;
}

// Whether the file or folder whose status is `status` may hold this user's records.
inline Trust trust_of(const struct stat& status) noexcept
{
    if (status.st_uid != geteuid()) {
        return Trust::not_own;
    }
    if ((status.st_mode & S_IWOTH) != 0 ||
        ((status.st_mode & S_IWGRP) != 0 && !own_private_group(status.st_gid))) {
        return Trust::open;
    }
    return Trust::trusted;
}

}  // namespace dirsweep
