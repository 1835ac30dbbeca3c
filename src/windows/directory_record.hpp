#pragma once

// What an open folder holds on Windows, for the files that work on it: the listing
// (windows/directory.cpp) and the Recycle Bin (windows/trash.cpp, windows/trash_place.cpp).

#include <io.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "system/directory.hpp"

namespace dirsweep {

// The longest path the wide file functions take, terminator included.
inline constexpr std::size_t longest_path = 32768;

// What tells one file from another: its volume's serial number and its index there.
struct FileIndex {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileIndex&) const = default;
};

// The file index of what `file` is open on; false when it cannot be read.
inline bool index_of(HANDLE file, FileIndex& index) noexcept
{
    BY_HANDLE_FILE_INFORMATION information = {};
    if (GetFileInformationByHandle(file, &information) == 0) {
        return false;
    }
    index = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
             information.nFileIndexLow};
    return true;
}

// The errno for what GetLastError says of a path that failed.
[[nodiscard]] int path_error() noexcept;

// The size of what `file` is open on; 0 when it cannot be read.
inline std::uint64_t size_of(HANDLE file) noexcept
{
    LARGE_INTEGER bytes = {};
    return GetFileSizeEx(file, &bytes) != 0 ? static_cast<std::uint64_t>(bytes.QuadPart) : 0;
}

class Directory {
public:
    enum class State { unstarted, listing, ended };

    // The directory's final path (through no link, as its open handle names it) in the form the
    // Win32 path layer passes through unchanged ("\\?\C:\folder\", "\\?\UNC\server\share\folder\"),
    // then a name: "*" for the search, or the entry to delete. So a name with a trailing dot or
    // space, or one such as "NUL", names exactly the entry listed, and folder and name may be
    // longer than MAX_PATH.
    wchar_t path[longest_path] = {};
    std::size_t folder_length = 0;  // up to and including the last separator
    // The folder, held open for the whole sweep without sharing its deletion, so that it stays
    // where its final path says.
    HANDLE folder = INVALID_HANDLE_VALUE;
    DWORD volume = 0;  // the serial number of the folder's volume
    FileIndex index;   // the folder's own
    // The drive letter of the path as given, which decides the drive's kind: a share's final
    // path may be on a fixed drive. 0 when it was not given by a drive letter.
    wchar_t given_drive = 0;
    wchar_t final_path[longest_path] = {};  // room for a final path read from a handle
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

// Opens the listed entry `name` for its removal (DELETE access, the entry itself and never its
// target) and judges it on that handle as delete_entry does: not a directory, not read-only, and
// by its own name exactly `name`. INVALID_HANDLE_VALUE, with why in `removal`, where it may not
// be removed or cannot be opened.
[[nodiscard]] HANDLE open_for_removal(Directory& directory, const wchar_t* name,
                                      Removal& removal) noexcept;

}  // namespace dirsweep
