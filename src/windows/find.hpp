#pragma once

// The C runtime's find functions, which list a folder, behind a seam of their own: the programs
// link src/windows/find.cpp, and the tests' Windows build links a file that injects the faults
// Wine cannot produce (tests/windows_find_faults.cpp).

#include <io.h>
#include <windows.h>

#include <cstdint>

namespace dirsweep {

// As _wfindfirst64 and _wfindnext64 (the record whose size is 64 bits wide): -1 (with errno set)
// when nothing is found or the search fails.
[[nodiscard]] intptr_t find_first(const wchar_t* pattern, _wfinddata64_t* found) noexcept;
[[nodiscard]] int find_next(intptr_t search, _wfinddata64_t* found) noexcept;
// As _findclose: 0, or -1 with errno set.
int find_close(intptr_t search) noexcept;

// Whether what `path` names is still there: only "not found" says it is gone. Asked of a folder
// whose search found no more names (a search of a folder removed since it was opened ends as a
// finished one does), and of a file the Recycle Bin was given.
[[nodiscard]] bool still_there(const wchar_t* path) noexcept;

}  // namespace dirsweep
