#pragma once

// The little that the sweep needs from the platform: a listing of the working directory, the
// deletion of one of its files, and the one failure message. Each platform implements it in a
// file of its own.

#include <climits>
#include <cstddef>

namespace dirsweep {

#ifdef _WIN32
// Windows hands out names as the UTF-16 the file system holds; the narrow forms are lossy
// conversions that can name another file.
using NameChar = wchar_t;
// A find record holds MAX_PATH characters, terminator included.
inline constexpr std::size_t max_name_length = 259;
#else
using NameChar = char;
inline constexpr std::size_t max_name_length = NAME_MAX;
#endif

class Directory;

// Null when the working directory cannot be opened, or no longer exists.
[[nodiscard]] Directory* open_working_directory() noexcept;

// The next entry's name, valid until the next call; null when the listing ends or fails.
[[nodiscard]] const NameChar* read_name(Directory& directory) noexcept;

// Whether the listing broke off: a read failed before the listing's end.
[[nodiscard]] bool listing_failed(const Directory& directory) noexcept;

// Deletes the entry just read, if it is a file that may be deleted: never a directory, nor a
// read-only file. True when the entry is gone.
[[nodiscard]] bool delete_entry(Directory& directory, const NameChar* name) noexcept;

void report_failed_deletion(const NameChar* name) noexcept;

// Ends the listing and frees the directory; 0 on success.
int close_directory(Directory* directory) noexcept;

}  // namespace dirsweep
