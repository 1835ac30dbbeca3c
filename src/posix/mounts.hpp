#pragma once

// A POSIX folder's absolute path and its place among the mounts: its mount, read from the mount
// table, and the top directory of its file system.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "posix/directory_record.hpp"
#include "system/directory.hpp"

namespace dirsweep {

// A path as the kernel takes it.
using Path = std::array<char, PATH_MAX>;

// The folder's mount: its ID where the kernel gives it, and its mount point.
struct Mount {
    std::uint64_t id = 0;
    bool id_known = false;
    Path point{};
    std::size_t length = 0;  // of `point`; 0 when the mount table did not tell
};

// Calls `each(line)` for each line of the mount table, read line by line into a fixed buffer (a
// line longer than it is passed over).
template <typename Each>
void for_each_mount_line(Each each) noexcept
{
    const int table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (table < 0) {
        return;
    }
    std::array<char, 16384> buffer{};
    std::size_t held = 0;
    bool skipping = false;  // the rest of a line longer than the buffer
    for (;;) {
        const ssize_t got = read(table, buffer.data() + held, buffer.size() - held);
        if (got <= 0) {
            break;
        }
        held += std::size_t(got);
        const std::string_view text(buffer.data(), held);
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string_view::npos;
             end = text.find('\n', start)) {
            if (!skipping) {
                each(text.substr(start, end - start));
            }
            skipping = false;
            start = end + 1;
        }
        if (start == 0 && held == buffer.size()) {
            skipping = true;
            start = held;
        }
        std::memmove(buffer.data(), buffer.data() + start, held - start);
        held -= start;
    }
    close(table);
}

// `parts` one after another into `path`; false when they do not fit.
[[nodiscard]] bool compose(Path& path, std::initializer_list<std::string_view> parts) noexcept;

// Cuts `path` to the nearest folder at or above it that exists, whose status goes to `status`:
// where what is missing would be made.
[[nodiscard]] bool nearest_existing(Path& path, struct stat& status) noexcept;

// The mount point of the mount with `mount.id`, or where the ID is not known the longest mount
// point that holds `folder`.
void find_mount_point(std::string_view folder, Mount& mount) noexcept;

// Whether a trash at `path` (missing parts and all) is on the folder's mount and device, so
// that its files can be renamed into it.
[[nodiscard]] bool on_the_folders_mount(const Path& path, const struct stat& folder,
                                        const Mount& mount) noexcept;

// The folder's absolute path, read when the trash needs it, and checked against the folder's
// own identity.
[[nodiscard]] bool folder_path(const Directory& directory, Path& path,
                               struct stat& folder) noexcept;

// The length of the top directory's path at the start of the folder's: where its own trash is.
[[nodiscard]] std::size_t top_length_of(const Path& path, const struct stat& folder,
                                        const Mount& mount) noexcept;

}  // namespace dirsweep
