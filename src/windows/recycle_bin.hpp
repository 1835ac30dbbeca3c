#pragma once

// The shell's Recycle Bin behind a seam of its own: dirsweep-sorted links
// src/windows/recycle_bin.cpp, and the tests' build with faults links a Recycle Bin that drops
// its oldest items as a full one does (tests/windows_recycle_bin_faults.cpp), which Wine's never
// does.

#include <windows.h>
// After windows.h, whose declarations it needs.
#include <shellapi.h>

namespace dirsweep {

// The number of items in the Recycle Bin of the drive at `root` ("C:\"); false when it cannot
// be read.
[[nodiscard]] bool recycle_bin_items(const wchar_t* root, long long& items) noexcept;

// Hands the file at `plain_path`, a list of one (ended by two NULs), to the Recycle Bin; true
// when the shell says it did so and aborted nothing.
[[nodiscard]] bool recycle(const wchar_t* plain_path) noexcept;

// The shell's operation that recycles the file at `plain_path`. FOF_NOCONFIRMATION alone lets
// the shell delete for good, unasked, a file it cannot recycle; with FOF_WANTNUKEWARNING it asks
// first (Windows shows a dialog, and Wine, having none to show, gives the file up).
inline SHFILEOPSTRUCTW recycle_operation(const wchar_t* plain_path) noexcept
{
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = plain_path;
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT |
                       FOF_WANTNUKEWARNING | FOF_NORECURSION | FOF_FILESONLY;
    return operation;
}

}  // namespace dirsweep
