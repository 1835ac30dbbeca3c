// The Windows half of directory.hpp: a folder's listing through the C runtime's find functions,
// status calls by the entry's full path in the verbatim form, and deletions through a handle
// opened by that path. Needs Windows Vista or later (file information by handle).
// Only the file system lives here; what the programs write goes through windows/output.cpp.

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <initializer_list>
#include <new>
#include <string_view>

#include "system/directory.hpp"
#include "system/dot_entries.hpp"
#include "windows/directory_record.hpp"
#include "windows/find.hpp"

namespace dirsweep {

// The errno for what GetLastError says of a path that failed.
int path_error() noexcept
{
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        default:
            return EINVAL;
    }
}

namespace {

bool is_verbatim(const wchar_t* path) noexcept
{
    return std::wcsncmp(path, L"\\\\?\\", 4) == 0;
}

// Puts the full path of the working directory, or of `given` where that is verbatim already,
// into `path` in the verbatim form, with a separator at its end, and gives its length; 0, with
// errno set, when it cannot be had or is too long to hold a name as well.
std::size_t verbatim_folder(const wchar_t* given, wchar_t (&path)[longest_path]) noexcept
{
    // Read into the buffer past the room the longest prefix takes, then put the prefix before
    // it in place.
    constexpr std::wstring_view unc = L"\\\\?\\UNC";  // takes the place of "\\server"'s first '\'
    constexpr std::wstring_view verbatim = L"\\\\?\\";
    constexpr std::size_t room = unc.size();
    wchar_t* const full = path + room;
    std::size_t length = 0;
    if (given != nullptr) {
        length = std::wcslen(given);
        if (length >= longest_path - room) {
            errno = ENAMETOOLONG;
            return 0;
        }
        std::wmemcpy(full, given, length + 1);
    } else {
        const DWORD read =
            GetFullPathNameW(L".", static_cast<DWORD>(longest_path - room), full, nullptr);
        if (read == 0 || read >= longest_path - room) {
            errno = read == 0 ? path_error() : ENAMETOOLONG;
            return 0;
        }
        length = read;
    }
    wchar_t* start = full;
    if (is_verbatim(full) || std::wcsncmp(full, L"\\\\.\\", 4) == 0) {
        // Verbatim already.
    } else if (std::wcsncmp(full, L"\\\\", 2) == 0) {
        // "\\server\share\..." becomes "\\?\UNC\server\share\...".
        start = full + 1 - unc.size();
        length += unc.size() - 1;
        std::wmemcpy(start, unc.data(), unc.size());
    } else {
        start = full - verbatim.size();
        length += verbatim.size();
        std::wmemcpy(start, verbatim.data(), verbatim.size());
    }
    std::wmemmove(path, start, length);
    path[length] = L'\0';
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        errno = ENOENT;
        return 0;
    }
    if (path[length - 1] != L'\\') {
        path[length++] = L'\\';
    }
    if (length + max_name_length + 1 > longest_path) {
        errno = ENAMETOOLONG;
        return 0;
    }
    path[length] = L'\0';
    return length;
}

// The file index of the folder at `path`; false when it cannot be read.
bool folder_index(const wchar_t* path, FileIndex& index) noexcept
{
    HANDLE folder = CreateFileW(path, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool read = index_of(folder, index);
    CloseHandle(folder);
    return read;
}

// Whether the folder with the file index `folder` is the Windows directory or a system
// directory, told by that index, so that another name for it (an 8.3 name, a substituted drive,
// a junction) is known too: system_folder, or no failure for any other folder.
Failure system_folder_check(const FileIndex& folder) noexcept
{
    // Each in its plain form and its verbatim one, and the native system directory by its
    // alias Sysnative: a 32-bit program's plain path to the system directory is redirected to
    // SysWOW64, and a path by another drive letter reaches the native one.
    using Locate = UINT(WINAPI*)(LPWSTR, UINT);
    struct System {
        Locate locate;
        std::wstring_view below;
    };
    for (const System place :
         {System{GetSystemWindowsDirectoryW, L""},
          System{GetSystemWindowsDirectoryW, L"\\Sysnative"}, System{GetSystemDirectoryW, L""},
          System{GetSystemWow64DirectoryW, L""}}) {
        constexpr std::wstring_view verbatim = L"\\\\?\\";
        wchar_t system[MAX_PATH + 32] = {};
        verbatim.copy(system, verbatim.size());
        const UINT length = place.locate(system + verbatim.size(), MAX_PATH + 1);
        if (length == 0 || length > MAX_PATH) {
            continue;
        }
        place.below.copy(system + verbatim.size() + length, place.below.size());
        for (const wchar_t* form : {static_cast<const wchar_t*>(system + verbatim.size()),
                                    static_cast<const wchar_t*>(system)}) {
            FileIndex index;
            if (folder_index(form, index) && index == folder) {
                return {Cause::system_folder, 0};
            }
        }
    }
    return {};
}

// Opens the folder that `directory.path` names, for the whole sweep, and puts its final path
// there in place of the given one where the final path names that very folder (Wine drops a
// trailing dot from the final path it reports); checks it is no system folder.
Failure hold_folder(Directory& directory) noexcept
{
    // Opened without sharing its deletion, so that it is neither removed nor renamed while held.
    directory.folder = CreateFileW(directory.path, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FileIndex held;
    if (directory.folder == INVALID_HANDLE_VALUE || !index_of(directory.folder, held)) {
        return {Cause::identity_unread, 0};
    }
    if (const Failure failure = system_folder_check(held); failure.failed()) {
        return failure;
    }
    directory.volume = held.volume;
    directory.index = held;
    wchar_t* const final_path = directory.final_path;
    const DWORD length =
        GetFinalPathNameByHandleW(directory.folder, final_path, longest_path - max_name_length - 2,
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    FileIndex named;
    if (length == 0 || length >= longest_path - max_name_length - 2 ||
        !folder_index(final_path, named) || named != held) {
        return {};
    }
    std::wmemcpy(directory.path, final_path, length + 1);
    directory.folder_length = length;
    if (directory.path[length - 1] != L'\\') {
        directory.path[directory.folder_length++] = L'\\';
        directory.path[directory.folder_length] = L'\0';
    }
    return {};
}

}  // namespace

Directory* open_directory(const wchar_t* path, Failure& failure) noexcept
{
    // A verbatim path is listed as it is; a plain one is entered, by Windows' own rules (a
    // trailing dot or space dropped, "." and ".." resolved).
    const bool as_given = path != nullptr && is_verbatim(path);
    if (path != nullptr && !as_given && _wchdir(path) != 0) {
        failure = Failure::of_system(errno);
        return nullptr;
    }
    auto* directory = new (std::nothrow) Directory;
    if (directory == nullptr) {
        failure = Failure::of_system(ENOMEM);
        return nullptr;
    }
    directory->folder_length = verbatim_folder(as_given ? path : nullptr, directory->path);
    if (directory->folder_length == 0) {
        failure = Failure::of_system(errno);
        delete directory;
        return nullptr;
    }
    // "\\?\C:\..."
    if (directory->path[5] == L':' && directory->path[6] == L'\\') {
        directory->given_drive = directory->path[4];
    }
    if (failure = hold_folder(*directory); failure.failed()) {
        (void)close_directory(directory);
        return nullptr;
    }
    return directory;
}

namespace {

// The search reports the end of the names as ENOENT, and so it does for a folder that is gone
// (removed since it was opened); any other error broke the listing off.
void end_listing(Directory& directory) noexcept
{
    directory.error = errno;
    if (directory.error == ENOENT && still_there(directory.with_name(L""))) {
        directory.error = 0;
    }
    directory.state = Directory::State::ended;
}

}  // namespace

const wchar_t* read_name(Directory& directory) noexcept
{
    switch (directory.state) {
        case Directory::State::unstarted:
            directory.search = find_first(directory.with_name(L"*"), &directory.found);
            if (directory.search == -1) {
                end_listing(directory);
                return nullptr;
            }
            directory.state = Directory::State::listing;
            return directory.found.name;
        case Directory::State::listing:
            if (find_next(directory.search, &directory.found) == 0) {
                return directory.found.name;
            }
            end_listing(directory);
            // The search ends here, so that closing after a walk has nothing left to fail.
            find_close(directory.search);
            return nullptr;
        case Directory::State::ended:
            break;
    }
    return nullptr;
}

Failure listing_failure(const Directory& directory) noexcept
{
    return directory.error != 0 ? Failure::of_system(directory.error) : Failure{};
}

namespace {

// Whether a path can name the listed entry `name` exactly. Names that Linux wrote reach a
// Windows program unchanged through Wine and other layers: a separator in one would name a file
// in another folder, a ':' a stream of another file, and '*' or '?' a pattern. A listing that
// could not read a name puts U+FFFD for each byte it lost, so such a name may stand for several
// files.
bool can_be_named(const wchar_t* name) noexcept
{
    for (; *name != 0; ++name) {
        const wchar_t unit = *name;
        if (unit < 0x20 || unit == 0xFFFD || std::wcschr(L"\\/:*?\"<>|", unit) != nullptr) {
            return false;
        }
    }
    return true;
}

struct Status {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;  // when they cannot be read
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // the last write, in FILETIME's units, or the find record's seconds
};

// What an entry's attributes say it is: a link's are its own, its target's are not followed.
EntryKind kind_of_attributes(DWORD attributes) noexcept
{
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EntryKind::directory;
    }
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::link : EntryKind::file;
}

// The entry's attributes and size: from the find record for the name just read, else from its
// status, for a name met out of the listing's order.
Status status_of(Directory& directory, const wchar_t* name) noexcept
{
    if (directory.state == Directory::State::listing && name == directory.found.name) {
        return {directory.found.attrib, static_cast<std::uint64_t>(directory.found.size),
                static_cast<std::int64_t>(directory.found.time_write)};
    }
    if (!can_be_named(name)) {
        return {};
    }
    // The verbatim form takes "." and ".." for names, which no entry has.
    if (is_dot_entry(name)) {
        return {FILE_ATTRIBUTE_DIRECTORY, 0};
    }
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (GetFileAttributesExW(directory.with_name(name), GetFileExInfoStandard, &data) == 0) {
        return {};
    }
    return {data.dwFileAttributes,
            (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32U) | data.nFileSizeLow,
            static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32U) |
                data.ftLastWriteTime.dwLowDateTime)};
}

}  // namespace

namespace {

// Whether the folder held open is where its path says, by its final path: a link that a layer
// below shows as a plain folder (Wine shows a POSIX symbolic link so) has the final path of what
// it leads to.
bool reached_by_its_own_name(Directory& directory) noexcept
{
    const DWORD length =
        GetFinalPathNameByHandleW(directory.folder, directory.final_path, longest_path,
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= longest_path) {
        return false;
    }
    std::wstring_view reached(directory.final_path, length);
    std::wstring_view named(directory.path, directory.folder_length);
    while (reached.ends_with(L'\\')) {
        reached.remove_suffix(1);
    }
    while (named.ends_with(L'\\')) {
        named.remove_suffix(1);
    }
    return reached == named;
}

}  // namespace

Directory* open_subdirectory(Directory& parent, const wchar_t* name, FileIdentity /*listed*/,
                             Unentered& unentered, Failure& failure) noexcept
{
    unentered = Unentered::none;
    const std::size_t length = std::wcslen(name);
    if (!can_be_named(name) || is_dot_entry(name)) {
        failure = Failure::of_system(ENOENT);
        return nullptr;
    }
    if (parent.folder_length + length + 1 + max_name_length + 1 > longest_path) {
        failure = Failure::of_system(ENAMETOOLONG);
        return nullptr;
    }
    auto* directory = new (std::nothrow) Directory;
    if (directory == nullptr) {
        failure = Failure::of_system(ENOMEM);
        return nullptr;
    }
    std::wmemcpy(directory->path, parent.path, parent.folder_length);
    std::wmemcpy(directory->path + parent.folder_length, name, length);
    directory->folder_length = parent.folder_length + length;
    directory->path[directory->folder_length++] = L'\\';
    directory->path[directory->folder_length] = L'\0';
    directory->given_drive = parent.given_drive;
    // The entry itself, never what a reparse point leads to; held without sharing its deletion,
    // as the top folder is.
    directory->folder =
        CreateFileW(directory->path, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    FileIndex held;
    if (directory->folder == INVALID_HANDLE_VALUE) {
        failure = Failure::of_system(path_error());
    } else if (GetFileInformationByHandleEx(directory->folder, FileAttributeTagInfo, &tag,
                                            sizeof tag) == 0 ||
               !index_of(directory->folder, held)) {
        failure = {Cause::identity_unread, 0};
    } else if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        unentered = Unentered::replaced;
    } else if (const bool names_another =
                   (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                   IsReparseTagNameSurrogate(tag.ReparseTag);
               !names_another && held.volume != parent.volume) {
        unentered = Unentered::other_mount;
    } else if (names_another || !reached_by_its_own_name(*directory)) {
        // A symbolic link, a junction or a mount point; or a link shown as a plain folder.
        unentered = Unentered::link;
    }
    if (failure.failed() || unentered != Unentered::none) {
        (void)close_directory(directory);
        return nullptr;
    }
    directory->volume = held.volume;
    directory->index = held;
    return directory;
}

bool leads_to_folder(Directory& /*directory*/, const wchar_t* /*name*/) noexcept
{
    return false;
}

void allow_many_open_folders() noexcept {}

FolderIdentity folder_identity(const Directory& directory) noexcept
{
    return {
        .volume = directory.index.volume,
        .index = (static_cast<std::uint64_t>(directory.index.high) << 32U) | directory.index.low};
}

bool is_top_of_mount(const Directory& directory) noexcept
{
    // Told by identity, as the root's path may be in another form than the folder's.
    wchar_t root[MAX_PATH + 1] = {};
    FileIndex index;
    return GetVolumePathNameW(directory.path, root, MAX_PATH + 1) != 0 &&
           folder_index(root, index) && index == directory.index;
}

// The find record holds no file index.
FileIdentity listed_identity(const Directory& /*directory*/) noexcept
{
    return no_identity;
}

bool listed_kind(const Directory& directory, EntryKind& kind) noexcept
{
    if (directory.state != Directory::State::listing) {
        return false;
    }
    kind = kind_of_attributes(static_cast<DWORD>(directory.found.attrib));
    return true;
}

bool listed_identities_hold(const Directory& /*directory*/) noexcept
{
    return false;
}

namespace {

// The file index of what the entry `name` names, where that is a file of the folder's volume: of
// what it leads to, or with `own` of the entry itself (a link's own); no_identity elsewhere.
FileIdentity file_index(Directory& directory, const wchar_t* name, bool own,
                        std::int64_t* changed = nullptr) noexcept
{
    if (!can_be_named(name) || is_dot_entry(name)) {
        return no_identity;
    }
    // Without backup semantics a folder does not open, and has no identity here.
    HANDLE file = CreateFileW(directory.with_name(name), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, own ? FILE_FLAG_OPEN_REPARSE_POINT : 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return no_identity;
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    FILE_BASIC_INFO basic = {};
    const bool read = GetFileInformationByHandle(file, &information) != 0 &&
                      (changed == nullptr || GetFileInformationByHandleEx(
                                                 file, FileBasicInfo, &basic, sizeof basic) != 0);
    CloseHandle(file);
    if (!read || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        information.dwVolumeSerialNumber != directory.volume) {
        return no_identity;
    }
    if (changed != nullptr) {
        *changed = basic.ChangeTime.QuadPart;
    }
    return (static_cast<FileIdentity>(information.nFileIndexHigh) << 32U) |
           information.nFileIndexLow;
}

}  // namespace

std::int64_t modified_seconds(std::int64_t modified) noexcept
{
    // FILETIME counts tenths of a microsecond from 1601.
    constexpr std::int64_t from_1601 = 11'644'473'600;
    return modified / 10'000'000 - from_1601;
}

FileIdentity link_target(Directory& directory, const wchar_t* name) noexcept
{
    return file_index(directory, name, false);
}

FileIdentity own_identity(Directory& directory, const wchar_t* name, std::int64_t* changed) noexcept
{
    return file_index(directory, name, true, changed);
}

bool may_stand_for_another(EntryKind kind) noexcept
{
    return kind == EntryKind::link || kind == EntryKind::file;
}

bool linked_name(Directory& /*directory*/, const wchar_t* /*name*/,
                 std::span<wchar_t> /*linked*/) noexcept
{
    return false;
}

std::size_t read_file_start(Directory& directory, const wchar_t* name,
                            std::span<char> into) noexcept
{
    if (!can_be_named(name) || is_dot_entry(name)) {
        return 0;
    }
    // A folder does not open without backup semantics; a device or a pipe is not a disk file.
    HANDLE file = CreateFileW(directory.with_name(name), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    std::size_t length = 0;
    bool whole = GetFileType(file) == FILE_TYPE_DISK;
    while (whole && length < into.size()) {
        DWORD got = 0;
        whole =
            ReadFile(file, into.data() + length, DWORD(into.size() - length), &got, nullptr) != 0;
        if (whole && got == 0) {
            break;
        }
        length += got;
    }
    CloseHandle(file);
    return whole ? length : 0;
}

namespace {

// What a status call or a find record says of an entry, as the portable judgement reads it.
EntryStatus status_of_attributes(DWORD attributes, std::uint64_t size,
                                 std::int64_t modified) noexcept
{
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return {};
    }
    const EntryKind kind = kind_of_attributes(attributes);
    return {
        .read = true,
        .kind = kind,
        .size = kind == EntryKind::directory ? 0 : size,
        .modified = modified,
        .read_only = kind != EntryKind::directory && (attributes & FILE_ATTRIBUTE_READONLY) != 0};
}

}  // namespace

// The find records and statuses hold no file index to tell a replaced file by: the deletion
// judges the file it opens.
Refusal refusal(Directory& directory, const wchar_t* name, FileIdentity /*identity*/,
                std::uint64_t* size, const EntryStatus* now) noexcept
{
    if (!can_be_named(name)) {
        return Refusal::unsafe_name;
    }
    const EntryStatus status = now != nullptr ? *now : entry_status(directory, name);
    if (size != nullptr) {
        *size = status.size;
    }
    return refusal_from(status, no_identity);
}

EntryKind entry_kind(Directory& directory, const wchar_t* name) noexcept
{
    const DWORD found = status_of(directory, name).attributes;
    return found == INVALID_FILE_ATTRIBUTES ? EntryKind::file : kind_of_attributes(found);
}

EntryStatus entry_status(Directory& directory, const wchar_t* name) noexcept
{
    const Status status = status_of(directory, name);
    return status_of_attributes(status.attributes, status.size, status.modified);
}

namespace {

// Why the open `file` may not be deleted as the listed entry `name`, or Refusal::none: it must
// not be a directory, nor read-only, and be by its own name exactly `name` (a path layer that
// finds no exact match may open a name that differs in case).
Refusal handle_refusal(Directory& directory, HANDLE file, const wchar_t* name) noexcept
{
    FILE_BASIC_INFO basic = {};
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) == 0) {
        return Refusal::no_status;
    }
    if (const Refusal judged =
            refusal_from(status_of_attributes(basic.FileAttributes, 0, 0), no_identity);
        judged != Refusal::none) {
        return judged;
    }
    const FILE_NAME_INFO* opened = &directory.name_information.head;
    if (GetFileInformationByHandleEx(file, FileNameInfo, &directory.name_information,
                                     sizeof directory.name_information) == 0) {
        return Refusal::no_status;
    }
    const std::wstring_view path(opened->FileName, opened->FileNameLength / sizeof(wchar_t));
    const std::size_t separator = path.find_last_of(L'\\');
    const std::wstring_view own =
        separator == std::wstring_view::npos ? path : path.substr(separator + 1);
    // Wine reports a name without its trailing dots and spaces, though it opened the name with
    // them; Windows reports the name as it is.
    std::wstring_view listed(name);
    if (own == listed) {
        return Refusal::none;
    }
    const std::size_t kept = listed.find_last_not_of(L". ");
    return kept != std::wstring_view::npos && kept + 1 < listed.size() &&
                   own == listed.substr(0, kept + 1)
               ? Refusal::none
               : Refusal::unsafe_name;
}

}  // namespace

HANDLE open_for_removal(Directory& directory, const wchar_t* name, Removal& removal) noexcept
{
    // The verbatim form takes "." and ".." for names, which no entry has.
    if (!can_be_named(name)) {
        removal = {.refusal = Refusal::unsafe_name};
        return INVALID_HANDLE_VALUE;
    }
    if (is_dot_entry(name)) {
        removal = {.refusal = Refusal::directory};
        return INVALID_HANDLE_VALUE;
    }
    // Removed through a handle, and judged there (handle_refusal) rather than by a status call
    // first, so that what is checked is what is removed: a link itself, not its target; a file
    // another program holds open without sharing its deletion is refused here.
    HANDLE file = CreateFileW(directory.with_name(name), DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A folder is not opened so: it is refused as a folder, which is no failure of a call.
        const bool denied = GetLastError() == ERROR_ACCESS_DENIED;
        const int error = path_error();
        const DWORD attributes =
            denied ? GetFileAttributesW(directory.with_name(name)) : INVALID_FILE_ATTRIBUTES;
        removal =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                ? Removal{.refusal = Refusal::directory}
                : Removal{.error = error};
        return INVALID_HANDLE_VALUE;
    }
    if (removal.refusal = handle_refusal(directory, file, name); removal.refusal != Refusal::none) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// The file is judged on the handle it is deleted through; one another program shares its
// deletion with goes when that program closes it.
Removal delete_entry(Directory& directory, const wchar_t* name, FileIdentity /*identity*/,
                     std::uint64_t* size, const EntryStatus* /*now*/) noexcept
{
    Removal removal;
    HANDLE file = open_for_removal(directory, name, removal);
    if (file == INVALID_HANDLE_VALUE) {
        return removal;
    }
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) ==
        0) {
        removal.error = path_error();
    } else {
        removal.outcome = Outcome::removed;
        // The handle stays valid until it is closed, and the file with it.
        if (size != nullptr) {
            *size = size_of(file);
        }
    }
    CloseHandle(file);
    return removal;
}

// The find records hold no file numbers.
bool removes_faster_by_identity(Directory& /*directory*/) noexcept
{
    return false;
}

void restart_listing(Directory& directory) noexcept
{
    if (directory.state == Directory::State::listing) {
        (void)find_close(directory.search);
    }
    directory.state = Directory::State::unstarted;
    directory.error = 0;
}

Failure close_directory(Directory* directory) noexcept
{
    Failure failure;
    if (directory->state == Directory::State::listing && find_close(directory->search) != 0) {
        failure = Failure::of_system(errno);
    }
    if (directory->folder != INVALID_HANDLE_VALUE) {
        CloseHandle(directory->folder);
    }
    delete directory;
    return failure;
}

}  // namespace dirsweep
