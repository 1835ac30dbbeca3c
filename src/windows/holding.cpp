// The Windows half of holding.hpp: a holding folder on the swept folder's own volume. Each
// sweep makes a folder of its own there and its record beside it; each file is opened by its
// listed name, judged on that handle, its line written whole, and then that very handle is
// renamed into the sweep's folder without replacing anything, so that only the listed file
// moves. A move that fails takes its line back. Works on every drive, network and removable ones
// included; one flush makes the record durable at the end.

#include "removal/holding.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <new>
#include <string_view>

#include "removal/guarded_move.hpp"
#include "removal/holding_record.hpp"
#include "text/utf8.hpp"
#include "windows/directory_record.hpp"
#include "windows/holding_place.hpp"

namespace dirsweep {

// Moves listed files into a folder kept for one sweep and logs where they came from. One Holding
// carries the state from open_holding to close_holding: prepare_holding must succeed in making the
// sweep's folder and record before hold_entry can move anything, and hold_files_of redirects later
// moves to a folder below the prepared one. Each path buffer has a fixed front part with a stored
// length, and names are written over what follows it, so the lengths and the buffers must change
// together. close_holding flushes the record, or removes folder and record when nothing was moved.
class Holding {
public:
    HeldFolder held;
    // Stays invalid after a look-only prepare or a failed one, which is how close_holding knows
    // there is no sweep folder or record to deal with.
    HANDLE record = INVALID_HANDLE_VALUE;
    // The sweep's folder's path, with a separator at its end, then a file's name.
    wchar_t sweep[longest_path] = {};
    // End of the folder part of `sweep`. hold_entry writes a file's name from here on and leaves
    // the length alone, so the next name overwrites the last.
    std::size_t sweep_length = 0;
    // The sweep's folder's own path's length; beyond it, for a folder below the one prepared,
    // its path in the sweep's folder, whose folders are made at its first move.
    std::size_t sweep_root_length = 0;
    // False once hold_files_of has pointed `sweep` at a folder that may not exist yet; hold_entry
    // then makes it before its first move there.
    bool destination_made = true;
    // The prepared folder's path from the volume's root, kept apart because hold_files_of rebuilds
    // folder_from_top from it.
    std::array<char, longest_path_utf8_size> prepared_from_top{};
    std::size_t prepared_length = 0;
    wchar_t record_path[longest_path] = {};
    // Where the files now being held come from, from the volume's root with '/' between folders;
    // it goes into each file's line.
    std::array<char, longest_path_utf8_size> folder_from_top{};
    std::size_t from_top_length = 0;
    std::array<char, 3 * longest_path_utf8_size> line{};  // a file's line in the record
    // Set by the first successful rename and never cleared; close_holding keeps the folder and
    // record only if it is set.
    bool moved = false;
    // The rename's information, zero where it is not set: not replacing, no root folder.
    struct RenameInformation {
        FILE_RENAME_INFO head;
        // cppcheck-suppress unusedStructMember ; the room the target's further units take
        wchar_t rest[longest_path];
    } rename = {};
    // What has been written to the record, which is the sweep's alone: where its file pointer is.
    LONGLONG record_size = 0;
};

namespace {

bool write_whole(HANDLE file, std::string_view text) noexcept
{
    while (!text.empty()) {
        DWORD written = 0;
        if (WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) == 0) {
            return false;
        }
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

// Both paths end their folder part with a separator, so "C:\data2\" does not count as inside
// "C:\data\". Equal paths do count. The comparison ignores case, by ordinal rules and not by
// locale.
bool starts_with_folder(const wchar_t* path, std::size_t length, const wchar_t* folder,
                        std::size_t folder_length) noexcept
{
    return length >= folder_length &&
           CompareStringOrdinal(path, static_cast<int>(folder_length), folder,
                                static_cast<int>(folder_length), TRUE) == CSTR_EQUAL;
}

// Makes this sweep's folder and record in the holding folder, the first free name of the
// second the sweep began at, and writes the record's header; false with errno set.
bool make_sweep(Holding& holding, const std::tm& when, std::string_view header) noexcept
{
    return holding_record::make_sweep_named(when, [&](const holding_record::SweepNames& names) {
        if (!join_name(holding.sweep, holding.held.path, holding.held.length,
                       {names.folder.data(), names.folder_length}) ||
            !join_name(holding.record_path, holding.held.path, holding.held.length,
                       names.record.data())) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (CreateDirectoryW(holding.sweep, nullptr) == 0) {
            errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : path_error();
            return false;
        }
        // Open for writing, shared for reading alone: a restore meanwhile leaves it alone.
        holding.record = CreateFileW(holding.record_path, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (holding.record != INVALID_HANDLE_VALUE && write_whole(holding.record, header)) {
            holding.record_size = static_cast<LONGLONG>(header.size());
            holding.sweep_length = std::wcslen(holding.sweep);
            holding.sweep[holding.sweep_length++] = L'\\';
            return true;
        }
        const int error = holding.record == INVALID_HANDLE_VALUE ? path_error() : EIO;
        if (holding.record != INVALID_HANDLE_VALUE) {
            CloseHandle(holding.record);
            holding.record = INVALID_HANDLE_VALUE;
            (void)DeleteFileW(holding.record_path);
        }
        (void)RemoveDirectoryW(holding.sweep);
        errno = error;
        return false;
    });
}

}  // namespace

Holding* open_holding(const wchar_t* path, Failure& failure) noexcept
{
    auto* holding = made_or_failed<Holding>(failure);
    if (holding == nullptr) {
        return nullptr;
    }
    if (!open_held_folder(path, holding->held, failure)) {
        delete holding;
        return nullptr;
    }
    return holding;
}

bool prepare_holding(Holding& holding, const Directory& directory, bool look_only,
                     PathText& /*place*/, Failure& failure) noexcept
{
    // A rename cannot carry a file to another volume, so both folders must be on the same one.
    if (holding.held.volume != directory.volume) {
        failure = {Cause::holding_elsewhere, 0};
        return false;
    }
    // A holding folder within the swept folder, or the swept folder itself, would put held files
    // back among those being swept.
    if (starts_with_folder(holding.held.path, holding.held.length, directory.path,
                           directory.folder_length)) {
        failure = {Cause::holding_inside, 0};
        return false;
    }
    std::array<char, 64> identity{};
    if (!folder_place(directory, holding.folder_from_top, holding.from_top_length, identity,
                      failure)) {
        return false;
    }
    // Everything that can be refused without writing has been checked by now, and nothing has been
    // made on the disk.
    if (look_only) {
        return true;
    }
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    when.tm_year = now.wYear - 1900;
    when.tm_mon = now.wMonth - 1;
    when.tm_mday = now.wDay;
    when.tm_hour = now.wHour;
    when.tm_min = now.wMinute;
    when.tm_sec = now.wSecond;
    std::array<char, 4 * longest_path> header{};
    const std::size_t header_length = holding_record::header_text(
        identity.data(), when, {holding.folder_from_top.data(), holding.from_top_length}, header);
    if (header_length == 0 || !make_sweep(holding, when, {header.data(), header_length})) {
        failure = Failure::of_system(header_length == 0 ? ENAMETOOLONG : errno);
        return false;
    }
    holding.sweep_root_length = holding.sweep_length;
    // Saved as the base for hold_files_of, which may be called many times and starts from these
    // values each time.
    holding.prepared_from_top = holding.folder_from_top;
    holding.prepared_length = holding.from_top_length;
    return true;
}

bool hold_files_of(Holding& holding, const Directory& /*directory*/, const wchar_t* path,
                   Failure& failure) noexcept
{
    const std::wstring_view below = path == nullptr ? std::wstring_view() : path;
    std::array<char, longest_path_utf8_size> utf8{};
    const std::size_t utf8_length = utf8_of_units(below, utf8);
    const bool joined = holding.prepared_length != 0 && utf8_length != 0;
    if (holding.sweep_root_length + below.size() + 1 + max_name_length + 1 > longest_path ||
        (!below.empty() && utf8_length == 0) ||
        holding.prepared_length + 1 + utf8_length > holding.folder_from_top.size()) {
        failure = Failure::of_system(ENAMETOOLONG);
        return false;
    }
    std::wmemcpy(holding.sweep + holding.sweep_root_length, below.data(), below.size());
    holding.sweep_length = holding.sweep_root_length + below.size();
    if (!below.empty()) {
        holding.sweep[holding.sweep_length++] = L'\\';
    }
    holding.sweep[holding.sweep_length] = L'\0';
    holding.destination_made = below.empty();
    // The record's paths have '/' between folders.
    std::replace(utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(utf8_length), '\\', '/');
    char* at = std::copy_n(holding.prepared_from_top.data(), holding.prepared_length,
                           holding.folder_from_top.data());
    if (joined) {
        *at++ = '/';
    }
    at = std::copy_n(utf8.data(), utf8_length, at);
    holding.from_top_length = static_cast<std::size_t>(at - holding.folder_from_top.data());
    return true;
}

namespace {

// Makes the folders of the path beyond the sweep's folder's own where they are missing; false
// with errno set.
bool make_destination(Holding& holding) noexcept
{
    // Cuts the path at each separator in turn, so parents come before children: for "a\b\" it
    // makes "a", then "a\b". The separator is put back before any return.
    for (std::size_t at = holding.sweep_root_length; at < holding.sweep_length; ++at) {
        if (holding.sweep[at] != L'\\') {
            continue;
        }
        holding.sweep[at] = L'\0';
        // A folder that exists already is as good as made, since an earlier call may have made it
        // or a parent shared with it.
        const bool made =
            CreateDirectoryW(holding.sweep, nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
        const int error = made ? 0 : path_error();
        holding.sweep[at] = L'\\';
        if (!made) {
            errno = error;
            return false;
        }
    }
    holding.destination_made = true;
    return true;
}

}  // namespace

namespace {

// The steps of a move into the holding folder (guarded_move.hpp): the entry opened by its listed
// name and judged on that handle, its line appended whole to the sweep's record, and that very
// handle renamed into the sweep's folder without replacing anything, so that only the listed
// file moves and nothing else can arrive; a line taken back is cut off the record again.
class HoldingMove {
public:
    struct Judged {
        Removal removal;
        HANDLE file = INVALID_HANDLE_VALUE;
        LONGLONG before = 0;   // the record's size before the line
        DWORD name_bytes = 0;  // of the rename's target
    };

    explicit HoldingMove(Holding& holding) noexcept : holding_(holding) {}

    static Judged judge(Directory& directory, const wchar_t* name, FileIdentity /*identity*/,
                        std::uint64_t* size, const EntryStatus* /*now*/) noexcept
    {
        Judged judged;
        judged.file = open_for_removal(directory, name, judged.removal);
        if (judged.file != INVALID_HANDLE_VALUE && size != nullptr) {
            *size = size_of(judged.file);
        }
        return judged;
    }

    bool write_record(Judged& judged, const wchar_t* name, int /*attempt*/) noexcept
    {
        const std::wstring_view listed(name);
        std::array<char, 4 * (max_name_length + 1)> utf8{};
        std::array<char, 3 * longest_path_utf8_size>& line = holding_.line;
        const std::size_t utf8_length = utf8_of_units(listed, utf8);
        const std::size_t line_length =
            utf8_length == 0 ? 0
                             : holding_record::path_line(
                                   {holding_.folder_from_top.data(), holding_.from_top_length},
                                   {utf8.data(), utf8_length}, line);
        const std::size_t target_length = holding_.sweep_length + listed.size();
        if (line_length == 0 || target_length >= longest_path) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (!holding_.destination_made && !make_destination(holding_)) {
            return false;
        }
        std::wmemcpy(holding_.sweep + holding_.sweep_length, name, listed.size() + 1);
        judged.name_bytes = static_cast<DWORD>(target_length);
        judged.name_bytes *= sizeof(wchar_t);
        holding_.rename.head.FileNameLength = judged.name_bytes;
        std::wmemcpy(holding_.rename.head.FileName, holding_.sweep, target_length + 1);
        judged.before = holding_.record_size;
        holding_.record_size += static_cast<LONGLONG>(line_length);
        if (write_whole(holding_.record, {line.data(), line_length})) {
            return true;
        }
        const int error = GetLastError() != ERROR_SUCCESS ? path_error() : EIO;
        (void)undo_record(judged);
        errno = error;
        return false;
    }

    bool move(Judged& judged, const wchar_t* /*name*/) const noexcept
    {
        if (SetFileInformationByHandle(judged.file, FileRenameInfo, &holding_.rename,
                                       sizeof(FILE_RENAME_INFO) + judged.name_bytes) == 0) {
            errno = path_error();
            return false;
        }
        holding_.moved = true;
        return true;
    }

    // The handle judged is the handle renamed.
    static bool arrived_as_judged(const Judged& /*judged*/, const wchar_t* /*name*/) noexcept
    {
        return true;
    }

    static bool put_back(Judged& /*judged*/, const wchar_t* /*name*/) noexcept { return false; }

    // Where its line cannot be cut off, a restore says its file is missing, which fails nothing.
    bool undo_record(Judged& judged) const noexcept
    {
        LARGE_INTEGER end = {};
        end.QuadPart = judged.before;
        if (SetFilePointerEx(holding_.record, end, nullptr, FILE_BEGIN) != 0 &&
            SetEndOfFile(holding_.record) != 0) {
            holding_.record_size = judged.before;
        } else if (GetFileSizeEx(holding_.record, &end) != 0) {
            holding_.record_size = end.QuadPart;
            (void)SetFilePointerEx(holding_.record, end, nullptr, FILE_BEGIN);
        }
        return true;
    }

    static void release(Judged& judged) noexcept
    {
        if (judged.file != INVALID_HANDLE_VALUE) {
            CloseHandle(judged.file);
            judged.file = INVALID_HANDLE_VALUE;
        }
    }

private:
    Holding& holding_;
};

}  // namespace

Removal hold_entry(Holding& holding, Directory& directory, const wchar_t* name,
                   FileIdentity identity, std::uint64_t* size, const EntryStatus* now) noexcept
{
    HoldingMove place(holding);
    return move_with_record(place, directory, name, identity, size, now);
}

// Tells a sweep's folder by the record beside it: for "S" it reads the start of "S.record". The
// name part of `parent.path` is overwritten on the way. Whatever keeps the record from being
// opened or read gives false.
bool is_held_sweep(Directory& parent, const wchar_t* name) noexcept
{
    constexpr std::wstring_view suffix = L".record";
    const std::wstring_view folder(name);
    std::array<wchar_t, max_name_length + 1> record{};
    if (folder.size() + suffix.size() >= record.size()) {
        return false;  // no name beside it can hold its record
    }
    suffix.copy(record.data() + folder.copy(record.data(), folder.size()), suffix.size());
    // Sharing writing lets this open succeed while a running sweep still has its record open for
    // writing. A link under that name is opened itself and not followed.
    HANDLE file = CreateFileW(parent.with_name(record.data()), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::array<char, holding_record::first_line.size()> start{};
    DWORD got = 0;
    const bool read = ReadFile(file, start.data(), DWORD(start.size()), &got, nullptr) != 0;
    CloseHandle(file);
    // A file shorter than the first line gives fewer bytes and is no record.
    return read && got == start.size() &&
           std::string_view(start.data(), start.size()) == holding_record::first_line;
}

// Frees `holding`, which must not be used afterwards. The one failure reported is that of the
// flush, and the clean-up goes on after it.
Failure close_holding(Holding* holding) noexcept
{
    Failure failure;
    if (holding->record != INVALID_HANDLE_VALUE) {
        if (holding->moved && FlushFileBuffers(holding->record) == 0) {
            failure = Failure::of_system(EIO);
        }
        // Closed before the deletion below, which the open handle would block.
        CloseHandle(holding->record);
        if (!holding->moved) {
            // Nothing moved: the holding folder is left as it was.
            (void)DeleteFileW(holding->record_path);
            // Cut back to the sweep's own folder, as hold_files_of or hold_entry may have written
            // more behind it.
            holding->sweep[holding->sweep_root_length] = L'\0';
            (void)RemoveDirectoryW(holding->sweep);
        }
    }
    if (holding->held.handle != INVALID_HANDLE_VALUE) {
        CloseHandle(holding->held.handle);
    }
    delete holding;
    return failure;
}

// windows/holding_place.hpp

bool open_held_folder(const wchar_t* path, HeldFolder& held, Failure& failure) noexcept
{
    // Deletion is not shared, so the folder can't be renamed or removed while held. Backup
    // semantics are needed to open a folder at all, and a link is opened itself so that the
    // attribute check can refuse it.
    held.handle = CreateFileW(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (held.handle == INVALID_HANDLE_VALUE) {
        failure = Failure::of_system(path_error());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    if (GetFileInformationByHandle(held.handle, &information) == 0) {
        failure = Failure::of_system(path_error());
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
               (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        failure = {Cause::holding_not_a_folder, 0};
    } else {
        held.volume = information.dwVolumeSerialNumber;
        // The limit leaves room behind the path for the sweep's folder name and a file's name. A
        // path that doesn't fit returns the size it needs, which the check below catches along
        // with 0.
        const DWORD length =
            GetFinalPathNameByHandleW(held.handle, held.path, longest_path - max_name_length - 80,
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0 || length >= longest_path - max_name_length - 80) {
            failure = Failure::of_system(ENAMETOOLONG);
        } else {
            held.length = length;
            if (held.path[length - 1] != L'\\') {
                held.path[held.length++] = L'\\';
                held.path[held.length] = L'\0';
            }
            return true;
        }
    }
    CloseHandle(held.handle);
    held.handle = INVALID_HANDLE_VALUE;
    return false;
}

bool folder_place(const Directory& directory, std::span<char> from_top, std::size_t& length,
                  std::array<char, 64>& identity, Failure& failure) noexcept
{
    // The folder's final path alone, without the name that may follow it.
    wchar_t folder[longest_path] = {};
    wchar_t root[longest_path] = {};
    std::wmemcpy(folder, directory.path, directory.folder_length);
    if (GetVolumePathNameW(folder, root, longest_path) == 0) {
        failure = Failure::of_system(path_error());
        return false;
    }
    const std::size_t start = std::min(std::wcslen(root), directory.folder_length);
    std::size_t end = directory.folder_length;
    if (end > start && folder[end - 1] == L'\\') {
        --end;
    }
    for (std::size_t at = start; at < end; ++at) {
        if (folder[at] == L'\\') {
            folder[at] = L'/';
        }
    }
    length =
        end == start ? 0 : utf8_of_units(std::wstring_view(folder + start, end - start), from_top);
    const int written = std::snprintf(identity.data(), identity.size(), "%08lx",
                                      static_cast<unsigned long>(directory.volume));
    if ((end != start && length == 0) || written <= 0) {
        failure = Failure::of_system(ENAMETOOLONG);
        return false;
    }
    return true;
}

bool join_name(std::span<wchar_t> path, const wchar_t* base, std::size_t length,
               std::string_view name) noexcept
{
    if (length >= path.size()) {
        return false;
    }
    std::wmemcpy(path.data(), base, length);
    return units_of_utf8(name, path.subspan(length)) != std::string_view::npos;
}

}  // namespace dirsweep
