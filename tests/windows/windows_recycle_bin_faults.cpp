// The Recycle Bin of src/windows/recycle_bin.hpp with the fault a test asks for, for the test
// build of dirsweep-sorted (dirsweep-sorted-faults.exe): with DIRSWEEP_BIN_FAULT=full in the
// environment, the bin is full and drops its oldest item for each one it takes, so that its
// count never rises. Without it, it is the shell's.

#include <cstdlib>
#include <string_view>

#include "windows/recycle_bin.hpp"

namespace dirsweep {
namespace {

long long taken = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

bool full() noexcept
{
    const char* fault = std::getenv("DIRSWEEP_BIN_FAULT");
    return fault != nullptr && std::string_view(fault) == "full";
}

}  // namespace

bool recycle_bin_items(const wchar_t* root, long long& items) noexcept
{
    SHQUERYRBINFO information = {};
    information.cbSize = sizeof information;
    if (SHQueryRecycleBinW(root, &information) != S_OK) {
        return false;
    }
    items = information.i64NumItems - (full() ? taken : 0);
    return true;
}

bool recycle(const wchar_t* plain_path) noexcept
{
    SHFILEOPSTRUCTW operation = recycle_operation(plain_path);
    const bool recycled =
        SHFileOperationW(&operation) == 0 && operation.fAnyOperationsAborted == FALSE;
    taken += recycled ? 1 : 0;
    return recycled;
}

}  // namespace dirsweep
