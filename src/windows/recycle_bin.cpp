// The Recycle Bin of src/windows/recycle_bin.hpp, as the shell has it (SHELL32.dll).

#include "windows/recycle_bin.hpp"

namespace dirsweep {

bool recycle_bin_items(const wchar_t* root, long long& items) noexcept
{
    SHQUERYRBINFO information = {};
    information.cbSize = sizeof information;
    if (SHQueryRecycleBinW(root, &information) != S_OK) {
        return false;
    }
    items = information.i64NumItems;
    return true;
}

bool recycle(const wchar_t* plain_path) noexcept
{
    SHFILEOPSTRUCTW operation = recycle_operation(plain_path);
    return SHFileOperationW(&operation) == 0 && operation.fAnyOperationsAborted == FALSE;
}

}  // namespace dirsweep
