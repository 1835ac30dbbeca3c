#pragma once

// A name as the platform's listing hands it out, and the longest one it can hand out.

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

// Room for any name as UTF-8, terminator included: a UTF-16 unit takes at most 3 bytes (a pair
// of them 4), and a POSIX name is bytes already.
inline constexpr std::size_t max_name_utf8_size = 3 * (max_name_length + 1);

// The same for a path: Windows' wide paths hold up to 32,767 units; POSIX paths are bytes, shown
// as they are.
#ifdef _WIN32
inline constexpr std::size_t longest_path_utf8_size = 3 * 32768;
#else
inline constexpr std::size_t longest_path_utf8_size = PATH_MAX;
#endif

// Whether `c` separates folders in a path, so that no name can hold it: '/', and on Windows
// '\\' too.
inline constexpr bool is_path_separator(NameChar c) noexcept
{
    return c == '/' || (sizeof(NameChar) > 1 && c == '\\');
}

// The separator the platform's own paths put between folders, as messages show them.
inline constexpr char shown_separator = sizeof(NameChar) > 1 ? '\\' : '/';

}  // namespace dirsweep
