// The Windows half of directory.hpp: the working directory's listing through the C runtime's
// find functions, and status calls and deletions by the entry's full path in the verbatim form.
// Only the file system lives here; what the programs write goes through windows/output.cpp.

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <new>
#include <string_view>

#include "directory.hpp"
#include "dot_entries.hpp"

namespace dirsweep {

namespace {

// The longest path the wide file functions take, terminator included.
constexpr std::size_t longest_path = 32768;

}  // namespace

class Directory {
public:
    enum class State { unstarted, listing, ended };

    // The directory's full path in the form the Win32 path layer passes through unchanged
    // ("\\?\C:\folder\", "\\?\UNC\server\share\folder\"), then a name: "*" for the search, or the
    // entry to delete. So a name with a trailing dot or space, or one such as "NUL", names exactly
    // the entry listed, and folder and name may be longer than MAX_PATH.
    wchar_t path[longest_path] = {};
    std::size_t folder_length = 0;  // up to and including the last separator
    State state = State::unstarted;
    int error = 0;
    intptr_t search = -1;
    _wfinddata_t found = {};

    const wchar_t* with_name(const wchar_t* name) noexcept
    {
        const std::size_t length = std::wcslen(name);
        std::wmemcpy(path + folder_length, name, length + 1);
        return path;
    }
};

namespace {

// Puts the working directory's full path into `path` in the verbatim form, with a separator at
// its end, and gives its length; 0 when it cannot be had or is too long to hold a name as well.
std::size_t verbatim_working_directory(wchar_t (&path)[longest_path]) noexcept
{
    // Read into the buffer past the room the longest prefix takes, then put the prefix before
    // it in place.
    constexpr std::wstring_view unc = L"\\\\?\\UNC";  // takes the place of "\\server"'s first '\'
    constexpr std::wstring_view verbatim = L"\\\\?\\";
    constexpr std::size_t room = unc.size();
    wchar_t* const full = path + room;
    const DWORD read =
        GetFullPathNameW(L".", static_cast<DWORD>(longest_path - room), full, nullptr);
    if (read == 0 || read >= longest_path - room) {
        return 0;
    }
    std::size_t length = read;
    wchar_t* start = full;
    if (std::wcsncmp(full, L"\\\\?\\", 4) == 0 || std::wcsncmp(full, L"\\\\.\\", 4) == 0) {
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

}  // namespace

Directory* open_working_directory() noexcept
{
    auto* directory = new (std::nothrow) Directory;
    if (directory == nullptr) {
        return nullptr;
    }
    directory->folder_length = verbatim_working_directory(directory->path);
    if (directory->folder_length == 0) {
        delete directory;
        return nullptr;
    }
    return directory;
}

namespace {

// The search reports the end of the names as ENOENT; any other error broke the listing off.
void end_listing(Directory& directory) noexcept
{
    directory.error = errno == ENOENT ? 0 : errno;
    directory.state = Directory::State::ended;
}

}  // namespace

const wchar_t* read_name(Directory& directory) noexcept
{
    switch (directory.state) {
        case Directory::State::unstarted:
            directory.search = _wfindfirst(directory.with_name(L"*"), &directory.found);
            if (directory.search == -1) {
                end_listing(directory);
                return nullptr;
            }
            directory.state = Directory::State::listing;
            return directory.found.name;
        case Directory::State::listing:
            if (_wfindnext(directory.search, &directory.found) == 0) {
                return directory.found.name;
            }
            end_listing(directory);
            // The search ends here, so that closing after a walk has nothing left to fail.
            _findclose(directory.search);
            return nullptr;
        case Directory::State::ended:
            break;
    }
    return nullptr;
}

int listing_error(const Directory& directory) noexcept
{
    return directory.error;
}

namespace {

// The entry's attributes: from the find record for the name just read, else from its status, for
// a name met out of the listing's order; INVALID_FILE_ATTRIBUTES when they cannot be read.
DWORD attributes(Directory& directory, const wchar_t* name) noexcept
{
    if (directory.state == Directory::State::listing && name == directory.found.name) {
        return directory.found.attrib;
    }
    // The verbatim form takes "." and ".." for names, which no entry has.
    return is_dot_entry(name) ? FILE_ATTRIBUTE_DIRECTORY
                              : GetFileAttributesW(directory.with_name(name));
}

}  // namespace

// The find record holds no file index.
FileIdentity listed_identity(const Directory& /*directory*/) noexcept
{
    return no_identity;
}

bool listed_identities_hold(const Directory& /*directory*/) noexcept
{
    return false;
}

Refusal refusal(Directory& directory, const wchar_t* name, FileIdentity /*identity*/) noexcept
{
    const DWORD found = attributes(directory, name);
    if (found == INVALID_FILE_ATTRIBUTES) {
        return Refusal::no_status;
    }
    if ((found & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Refusal::directory;
    }
    return (found & FILE_ATTRIBUTE_READONLY) != 0 ? Refusal::read_only : Refusal::none;
}

EntryKind entry_kind(Directory& directory, const wchar_t* name) noexcept
{
    const DWORD found = attributes(directory, name);
    if (found == INVALID_FILE_ATTRIBUTES) {
        return EntryKind::file;
    }
    if ((found & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EntryKind::directory;
    }
    return (found & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::link : EntryKind::file;
}

bool delete_entry(Directory& directory, const wchar_t* name, FileIdentity /*identity*/) noexcept
{
    // _wremove refuses directories and read-only files too, and files held open elsewhere.
    return refusal(directory, name) == Refusal::none && _wremove(directory.with_name(name)) == 0;
}

int close_directory(Directory* directory) noexcept
{
    int result = 0;
    if (directory->state == Directory::State::listing) {
        result = _findclose(directory->search);
    }
    delete directory;
    return result;
}

bool change_directory(const wchar_t* path) noexcept
{
    return _wchdir(path) == 0;
}

}  // namespace dirsweep
