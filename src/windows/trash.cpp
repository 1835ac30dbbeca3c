// The Windows half of trash.hpp: the Recycle Bin, through the shell (SHELL32.dll, which only
// dirsweep-sorted imports). The shell deletes for good what it cannot recycle when it may not
// ask, and says nothing of it, so a file counts as moved only when it is gone and its drive's
// Recycle Bin holds one item more than before; a Recycle Bin that cannot be counted takes
// nothing.

#include <windows.h>
// After windows.h, whose declarations it needs.
#include <shellapi.h>

#include <array>
#include <cerrno>
#include <new>

#include "trash.hpp"
#include "windows/directory_record.hpp"
#include "windows/find.hpp"
#include "windows/trash_place.hpp"

namespace dirsweep {

class Trash {
public:
    PathText left_record;  // always empty
    std::array<wchar_t, 4> root{};
    std::array<wchar_t, MAX_PATH + 1> path{};  // the plain path of the file to move, a list of one
    // The bin's items as last counted, after the previous move, so that each move costs one
    // count; -1 when that count failed.
    long long items = -1;
};

namespace {

// The number of items in the Recycle Bin of the drive at `root`; false when it cannot be read.
bool items_in_bin(const std::array<wchar_t, 4>& root, long long& items) noexcept
{
    SHQUERYRBINFO information = {};
    information.cbSize = sizeof information;
    if (SHQueryRecycleBinW(root.data(), &information) != S_OK) {
        return false;
    }
    items = information.i64NumItems;
    return true;
}

}  // namespace

Trash* open_trash(const Directory& directory, TrashPlace& trash_place, Failure& failure) noexcept
{
    std::array<wchar_t, 4> root{};
    if (!recycle_bin_root(directory, root, failure)) {
        return nullptr;
    }
    set_recycle_bin_place(root, trash_place);
    long long items = -1;
    if (!items_in_bin(root, items)) {
        failure = {Cause::bin_unreadable, 0};
        return nullptr;
    }
    auto* trash = new (std::nothrow) Trash;
    if (trash == nullptr) {
        failure = Failure::of_system(ENOMEM);
        return nullptr;
    }
    trash->root = root;
    trash->items = items;
    return trash;
}

Removal trash_entry(Trash& trash, Directory& directory, const wchar_t* name,
                    FileIdentity identity) noexcept
{
    if (const Refusal refused = trash_refusal(directory, name, identity);
        refused != Refusal::none) {
        return {.refusal = refused};
    }
    if (!plain_path(directory, name, trash.path)) {
        return {.refusal = Refusal::unsafe_name};
    }
    if (trash.items < 0 && !items_in_bin(trash.root, trash.items)) {
        return {.error = EIO};
    }
    const long long before = trash.items;
    // FOF_NOCONFIRMATION alone lets the shell delete for good, unasked, a file it cannot
    // recycle; with FOF_WANTNUKEWARNING it asks first (Windows shows a dialog, and Wine, having
    // none to show, gives the file up).
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = trash.path.data();
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT |
                       FOF_WANTNUKEWARNING | FOF_NORECURSION | FOF_FILESONLY;
    const int result = SHFileOperationW(&operation);
    // Only "not found" says the file is gone: attributes that cannot be read for another reason
    // leave it where it may still be.
    const bool stayed = still_there(directory.with_name(name));
    long long after = -1;
    const bool counted = items_in_bin(trash.root, after);
    trash.items = after;
    if (stayed) {
        return {.error = result != 0 ? EIO : EEXIST};
    }
    // Gone: moved only if the Recycle Bin says so.
    return {.outcome =
                result == 0 && operation.fAnyOperationsAborted == FALSE && counted && after > before
                    ? Outcome::removed
                    : Outcome::gone_for_good};
}

// A move here never writes a record of its own: the Recycle Bin keeps them.
const PathText& left_record(const Trash& trash) noexcept
{
    return trash.left_record;
}

void close_trash(Trash* trash) noexcept
{
    delete trash;
}

}  // namespace dirsweep
