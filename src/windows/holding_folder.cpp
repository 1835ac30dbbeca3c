// The Windows half of holding_folder.hpp: the holding folder held open by its handle, and each
// name in it reached by its verbatim path below the folder's final path. A file goes back by a
// move that replaces nothing; a record written anew replaces the old one once it is flushed.

#include "restore/holding_folder.hpp"

#include <windows.h>

#include <vector>

#include <string>

#include <algorithm>

#include <array>
#include <cerrno>
#include <new>

#include "removal/holding_record.hpp"
#include "text/utf8.hpp"
#include "windows/directory_record.hpp"
#include "windows/holding_place.hpp"

namespace dirsweep {

// Reads, writes and clears out a holding folder through one open handle, which keeps the folder in
// place while paths are built from its final path. open_holding_folder comes first and
// close_holding_folder last. In between, the calls put the path they need into the two shared
// buffers and use it at once, so a HoldingFolder serves one call at a time and no path outlasts
// its call. Records are listed, read and rewritten by name, held files are looked up or moved
// back, and remove_sweep ends a sweep by removing its folders and then its record.
class HoldingFolder {
public:
    HeldFolder held;
    wchar_t path[longest_path] = {};   // a name's path, made for one call
    wchar_t other[longest_path] = {};  // a second one, for a move
};

namespace {

// The path of `name`, or of `sweep`\`name`, in the holding folder, into `path`; false when it
// does not fit.
bool held_path(const HoldingFolder& folder, std::span<wchar_t> path, const std::string& name,
               const std::string& sweep = {})
{
    // With sweep "a/b" and name "x.txt" this becomes "a\b\x.txt" below the holding folder; without
    // a sweep it is the name alone, as for a record.
    std::string relative = sweep.empty() ? name : sweep + "\\" + name;
    // A path in a tree's sweep has '/' between folders, which a verbatim path takes for a name's.
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return join_name(path, folder.held.path, folder.held.length, relative);
}

}  // namespace

// The caller owns what is returned and gives it to close_holding_folder; on null, `failure` says
// why.
HoldingFolder* open_holding_folder(const wchar_t* path, Failure& failure) noexcept
{
    auto* folder = made_or_failed<HoldingFolder>(failure);
    if (folder == nullptr) {
        return nullptr;
    }
    if (!open_held_folder(path, folder->held, failure)) {
        delete folder;
        return nullptr;
    }
    return folder;
}

// put_back_name moves without MOVEFILE_COPY_ALLOWED, and such a move fails between volumes, so
// this tells beforehand whether a file can go back to `directory` at all.
bool on_the_folders_system(const HoldingFolder& folder, const Directory& directory) noexcept
{
    return folder.held.volume == directory.volume;
}

// Both results are assigned only after folder_place succeeds, so on false they keep what they
// held. The buffer starts at the longest size and is cut to the length written, and the identity
// ends at its first NUL.
bool folder_from_top(const Directory& directory, std::string& from_top, std::string& identity,
                     Failure& failure)
{
    std::string text(longest_path_utf8_size, '\0');
    std::size_t length = 0;
    std::array<char, 64> volume{};
    if (!folder_place(directory, text, length, volume, failure)) {
        return false;
    }
    text.resize(length);
    from_top = std::move(text);
    identity = volume.data();
    return true;
}

// Names are added to what `names` already holds, in the order the system lists them, and on a
// failure midway those found so far stay in it.
bool record_names(HoldingFolder& folder, std::vector<std::string>& names, Failure& failure)
{
    if (!join_name(folder.path, folder.held.path, folder.held.length, "*")) {
        failure = Failure::of_system(ENAMETOOLONG);
        return false;
    }
    WIN32_FIND_DATAW found = {};
    HANDLE search =
        FindFirstFileExW(folder.path, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        failure = Failure::of_system(path_error());
        return false;
    }
    do {
        // A UTF-16 unit takes at most three bytes in UTF-8, so four for each unit leave room to
        // spare.
        std::array<char, 4 * (max_name_length + 1)> name{};
        const std::size_t length = utf8_of_units(std::wstring_view(found.cFileName), name);
        const std::string_view text(name.data(), length);
        // A folder is no record, whatever its name, and neither is a file named by the suffix
        // alone.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            text.ends_with(holding_record::record_suffix) &&
            text.size() > holding_record::record_suffix.size()) {
            names.emplace_back(text);
        }
    } while (FindNextFileW(search, &found) != 0);
    // Read before FindClose, which may change the last error. Only ERROR_NO_MORE_FILES means that
    // the list is whole.
    const DWORD ended = GetLastError();
    FindClose(search);
    if (ended != ERROR_NO_MORE_FILES) {
        failure = Failure::of_system(EIO);
        return false;
    }
    return true;
}

bool read_record_file(HoldingFolder& folder, const std::string& name, std::string& text,
                      std::int64_t& written, int& error)
{
    if (!held_path(folder, folder.path, name)) {
        error = ENAMETOOLONG;
        return false;
    }
    // A sweep still running holds its record open for writing, which this open does not share.
    HANDLE file = CreateFileW(folder.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = GetLastError() == ERROR_SHARING_VIOLATION ? EWOULDBLOCK : path_error();
        return false;
    }
    FILETIME last_write = {};
    if (GetFileTime(file, nullptr, nullptr, &last_write) != 0) {
        const std::uint64_t ticks =
            (std::uint64_t{last_write.dwHighDateTime} << 32U) | last_write.dwLowDateTime;
        written = static_cast<std::int64_t>(ticks) * 100;
    }
    // The text is replaced, not added to; when a later read fails it holds the part read until
    // then.
    text.clear();
    std::array<char, 65536> buffer{};
    for (;;) {
        DWORD got = 0;
        if (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) == 0) {
            error = path_error();
            CloseHandle(file);
            return false;
        }
        // A read that succeeds with no bytes is the end of the file.
        if (got == 0) {
            break;
        }
        text.append(buffer.data(), got);
    }
    CloseHandle(file);
    error = 0;
    return true;
}

// A folder counts as well as a file. A path that does not fit, or attributes that cannot be read
// for whatever reason, count as not held.
bool holds_name(HoldingFolder& folder, const std::string& sweep, const std::string& held)
{
    return held_path(folder, folder.path, held, sweep) &&
           GetFileAttributesW(folder.path) != INVALID_FILE_ATTRIBUTES;
}

Failure put_back_name(HoldingFolder& folder, const std::string& sweep, const std::string& held,
                      const std::string& name, const Directory& directory)
{
    if (!held_path(folder, folder.path, held, sweep) ||
        !join_name(folder.other, directory.path, directory.folder_length, name)) {
        return Failure::of_system(ENAMETOOLONG);
    }
    // Asked first so that a file missing from the holding folder is told as ENOENT, apart from
    // what may be wrong at the place it goes back to.
    if (GetFileAttributesW(folder.path) == INVALID_FILE_ATTRIBUTES) {
        return Failure::of_system(ENOENT);
    }
    // Without MOVEFILE_REPLACE_EXISTING, a move onto a name that is taken fails.
    return MoveFileExW(folder.path, folder.other, 0) != 0 ? Failure{}
                                                          : Failure::of_system(path_error());
}

namespace {

// Removes the folder at `path` where it holds nothing but empty folders, those first; false
// where it stays.
bool remove_empty(const std::wstring& path)
{
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        std::vector<std::wstring> folders;
        do {
            const std::wstring_view name(found.cFileName);
            // A link or mount point is not entered, so nothing outside the tree is touched; it
            // stays, and so do the folders above it.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && name != L"." &&
                name != L"..") {
                folders.emplace_back(name);
            }
        } while (FindNextFileW(search, &found) != 0);
        // The names are gathered and the search closed before anything is removed, as an open
        // handle on a folder can keep it from going away.
        FindClose(search);
        for (const std::wstring& below : folders) {
            std::wstring inside = path;
            (void)remove_empty(inside.append(L"\\").append(below));
        }
    }
    // The system refuses to remove a folder that holds anything, so no file is ever deleted here.
    // It also makes the results from below needless: with "a\b" empty and a file in "a\c", "b"
    // goes while "c" and "a" stay.
    return RemoveDirectoryW(path.c_str()) != 0;
}

}  // namespace

// The record goes last, and only once the folder is gone, so a sweep that still holds files keeps
// its record. False leaves `failure` as it was; true with `failure` set means that the folder went
// but its record did not.
bool remove_sweep(HoldingFolder& folder, const std::string& sweep, const std::string& record,
                  Failure& failure)
{
    if (!held_path(folder, folder.path, sweep) || !remove_empty(folder.path)) {
        return false;
    }
    if (!held_path(folder, folder.path, record) || DeleteFileW(folder.path) == 0) {
        failure = Failure::of_system(path_error());
    }
    return true;
}

Failure write_record_file(HoldingFolder& folder, const std::string& name, std::string_view text)
{
    if (!held_path(folder, folder.path, name + ".new") || !held_path(folder, folder.other, name)) {
        return Failure::of_system(ENAMETOOLONG);
    }
    // CREATE_ALWAYS empties a ".new" file left by an earlier try, and no sharing keeps others from
    // opening it half written.
    HANDLE file = CreateFileW(folder.path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Failure::of_system(path_error());
    }
    bool done = true;
    while (done && !text.empty()) {
        DWORD written = 0;
        done =
            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
            written != 0;
        // A short write goes on with the rest: 4 bytes written of 10 leave 6. After a failure the
        // text is dropped whole, which ends the loop.
        text.remove_prefix(done ? written : text.size());
    }
    done = done && FlushFileBuffers(file) != 0;
    // Closed before the move, which would be refused while this handle, sharing nothing, is open.
    CloseHandle(file);
    if (done && MoveFileExW(folder.path, folder.other,
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return {};
    }
    // Taken before the delete below, which may change the last error.
    const int error = done ? path_error() : EIO;
    (void)DeleteFileW(folder.path);
    return Failure::of_system(error);
}

// Null is accepted and does nothing.
void close_holding_folder(HoldingFolder* folder) noexcept
{
    if (folder != nullptr) {
        CloseHandle(folder->held.handle);
        delete folder;
    }
}

}  // namespace dirsweep
