#include "platform.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

namespace dirsweep {

class Directory {
public:
    DIR* stream = nullptr;
    const dirent* entry = nullptr;
    bool failed = false;
};

Directory* open_working_directory() noexcept
{
    DIR* stream = opendir(".");
    if (stream == nullptr) {
        return nullptr;
    }
    // A removed directory still opens, and lists nothing; it counts as gone.
    struct stat status {};
    if (fstat(dirfd(stream), &status) != 0 || status.st_nlink == 0) {
        closedir(stream);
        return nullptr;
    }
    // cppcheck-suppress unreadVariable ; it is returned below
    auto* directory = new (std::nothrow) Directory{stream};
    if (directory == nullptr) {
        closedir(stream);
    }
    return directory;
}

const char* read_name(Directory& directory) noexcept
{
    // readdir tells a failed read from the listing's end only through errno.
    errno = 0;
    directory.entry = readdir(directory.stream);
    if (directory.entry == nullptr) {
        directory.failed = errno != 0;
        return nullptr;
    }
    return directory.entry->d_name;
}

bool listing_failed(const Directory& directory) noexcept
{
    return directory.failed;
}

bool delete_entry(Directory& directory, const char* name) noexcept
{
    // The listing often says which entries are directories, and saves the status call for them.
    if (directory.entry->d_type == DT_DIR) {
        return false;
    }
    const int descriptor = dirfd(directory.stream);
    struct stat status {};
    if (fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    constexpr mode_t any_write = S_IWUSR | S_IWGRP | S_IWOTH;
    if (S_ISDIR(status.st_mode) || (status.st_mode & any_write) == 0) {
        return false;
    }
    // Without AT_REMOVEDIR, unlinkat refuses a directory too, even one that took this name
    // after the status call.
    return unlinkat(descriptor, name, 0) == 0;
}

void report_failed_deletion(const char* name) noexcept
{
    // A message that cannot be written changes nothing about the sweep.
    (void)std::fprintf(stderr, "nelze smazat: %s\n", name);
}

int close_directory(Directory* directory) noexcept
{
    const int result = closedir(directory->stream);
    delete directory;
    return result;
}

}  // namespace dirsweep
