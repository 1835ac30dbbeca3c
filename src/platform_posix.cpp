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
    int descriptor = -1;  // the stream's, for the status calls and deletions relative to it
    const dirent* entry = nullptr;
    int error = 0;
};

Directory* open_working_directory() noexcept
{
    DIR* stream = opendir(".");
    if (stream == nullptr) {
        return nullptr;
    }
    // A removed directory still opens, and lists nothing; it counts as gone.
    struct stat status {};
    const int descriptor = dirfd(stream);
    if (fstat(descriptor, &status) != 0 || status.st_nlink == 0) {
        closedir(stream);
        return nullptr;
    }
    // cppcheck-suppress unreadVariable ; it is returned below
    auto* directory = new (std::nothrow) Directory{stream, descriptor};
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
        directory.error = errno;
        return nullptr;
    }
    return directory.entry->d_name;
}

int listing_error(const Directory& directory) noexcept
{
    return directory.error;
}

Refusal refusal(Directory& directory, const char* name) noexcept
{
    // The listing often says which entries are directories, and saves the status call for them.
    if (directory.entry->d_type == DT_DIR) {
        return Refusal::directory;
    }
    struct stat status {};
    if (fstatat(directory.descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return Refusal::no_status;
    }
    if (S_ISDIR(status.st_mode)) {
        return Refusal::directory;
    }
    constexpr mode_t any_write = S_IWUSR | S_IWGRP | S_IWOTH;
    return (status.st_mode & any_write) == 0 ? Refusal::read_only : Refusal::none;
}

bool delete_entry(Directory& directory, const char* name) noexcept
{
    // Without AT_REMOVEDIR, unlinkat refuses a directory too, even one that took this name
    // after the status call.
    return refusal(directory, name) == Refusal::none &&
           unlinkat(directory.descriptor, name, 0) == 0;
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

bool change_directory(const char* path) noexcept
{
    return chdir(path) == 0;
}

std::string_view name_as_utf8(const char* name, std::span<char> /*buffer*/) noexcept
{
    return name;
}

bool write_output(std::string_view text) noexcept
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace dirsweep
