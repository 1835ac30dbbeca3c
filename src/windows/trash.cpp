// The Windows half of trash.hpp: the Recycle Bin, through the shell (SHELL32.dll, which only
// dirsweep-sorted imports, behind windows/recycle_bin.hpp). The shell deletes for good what it
// cannot recycle when it may not ask, and says nothing of it, so a file counts as moved only when
// the shell says so, the listed file is gone, and its drive's Recycle Bin holds more items than
// before; a Recycle Bin that cannot be counted takes nothing.

#include <windows.h>

#include <array>
#include <cerrno>
#include <new>

#include "removal/trash.hpp"
#include "windows/directory_record.hpp"
#include "windows/recycle_bin.hpp"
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

// The Recycle Bin's count is read anew for each folder, to tell each move's arrival by.
Trash* open_trash(const Directory& directory, std::time_t /*swept_at*/, TrashPlace& trash_place,
                  Failure& failure, Trash* last) noexcept
{
    if (last != nullptr) {
        close_trash(last);
    }
    std::array<wchar_t, 4> root{};
    if (!recycle_bin_root(directory, root, failure)) {
        return nullptr;
    }
    set_recycle_bin_place(root, trash_place);
    long long items = -1;
    if (!recycle_bin_items(root.data(), items)) {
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

namespace {

// Whether the file with `index` is still at `path`: only its not being found, or another file
// found in its place (a lookup that ignores case finds one whose name differs only in case),
// says that it is gone.
bool still_at(const wchar_t* path, const FileIndex& index) noexcept
{
    HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    FileIndex found;
    const bool read = index_of(file, found);
    CloseHandle(file);
    return !read || found == index;
}

}  // namespace

// The shell is handed the file that refusal_for_shell opened and judged.
Removal trash_entry(Trash& trash, Directory& directory, const wchar_t* name, FileIdentity identity,
                    std::uint64_t* size, const EntryStatus* /*now*/) noexcept
{
    FileIndex index;
    if (const Refusal refused = refusal_for_shell(directory, name, identity, size, index);
        refused != Refusal::none) {
        return {.refusal = refused};
    }
    if (!plain_path(directory, name, trash.path)) {
        return {.refusal = Refusal::unsafe_name};
    }
    if (trash.items < 0 && !recycle_bin_items(trash.root.data(), trash.items)) {
        return {.error = EIO};
    }
    const long long before = trash.items;
    const bool recycled = recycle(trash.path.data());
    const bool stayed = still_at(directory.with_name(name), index);
    long long after = -1;
    const bool counted = recycle_bin_items(trash.root.data(), after);
    trash.items = after;
    // Still there: where the shell said it moved it, no call said why not.
    if (stayed) {
        return {.error = recycled ? 0 : EIO};
    }
    // Gone: deleted for good where the shell says it failed, and moved only where the Recycle
    // Bin's count rose; a full one drops its oldest items as it takes a file.
    if (!recycled) {
        return {.outcome = Outcome::gone_for_good};
    }
    return {.outcome = counted && after > before ? Outcome::removed : Outcome::unconfirmed};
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
