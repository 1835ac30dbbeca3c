#pragma once

// What an open folder holds on Windows, for the files that work on it: the listing
// (windows/directory.cpp) and the Recycle Bin (windows/trash.cpp, windows/trash_place.cpp).

#include <io.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "directory.hpp"

namespace dirsweep {

// The longest path the wide file functions take, terminator included.
inline constexpr std::size_t longest_path = 32768;

class Directory {
public:
    enum class State { unstarted, listing, ended };

    // The directory's full path in the form the Win32 path layer passes through unchanged
    // ("\\?\C:\folder\", "\\?\UNC\server\share\folder\"), then a name: "*" for the search, or the
    // entry to delete. So a name with a trailing dot or space, or one such as "NUL", names exactly
    // the entry listed, and folder and name may be longer than MAX_PATH.
    wchar_t path[longest_path] = {};
    std::size_t folder_length = 0;  // up to and including the last separator
    State state = State::unstarted;
    int error = 0;
    intptr_t search = -1;
    _wfinddata64_t found = {};
    // What a handle says of its file's name: the path from the volume's root, in bytes.
    struct NameInformation {
        FILE_NAME_INFO head;
        // cppcheck-suppress unusedStructMember ; the room the name's further units take
        wchar_t rest[longest_path];
    } name_information = {};

    const wchar_t* with_name(const wchar_t* name) noexcept
    {
        const std::size_t length = std::wcslen(name);
        std::wmemcpy(path + folder_length, name, length + 1);
        return path;
    }
};

}  // namespace dirsweep
