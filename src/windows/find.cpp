// The find functions of src/windows/find.hpp, as the C runtime has them.

#include "windows/find.hpp"

namespace dirsweep {

intptr_t find_first(const wchar_t* pattern, _wfinddata64_t* found) noexcept
{
    return _wfindfirst64(pattern, found);
}

int find_next(intptr_t search, _wfinddata64_t* found) noexcept
{
    return _wfindnext64(search, found);
}

int find_close(intptr_t search) noexcept
{
    return _findclose(search);
}

bool still_there(const wchar_t* path) noexcept
{
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace dirsweep
