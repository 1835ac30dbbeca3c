// Where the files of a Windows folder would go in the Recycle Bin, and which names the shell's
// plain paths cannot hand it exactly. Only KERNEL32.dll is needed here: the preview links this
// file alone, and dirsweep-sorted links it with windows/trash.cpp.

#include "windows/trash_place.hpp"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string_view>

#include "removal/trash.hpp"
#include "system/dot_entries.hpp"

namespace dirsweep {

namespace {

constexpr std::wstring_view verbatim = L"\\\\?\\";

// The folder's path without its verbatim prefix: the plain form of a lettered drive's path.
std::wstring_view plain_folder(const Directory& directory) noexcept
{
    return {directory.path + verbatim.size(), directory.folder_length - verbatim.size()};
}

// Whether `name` is, before its first dot and trailing spaces, a device's name (CON, NUL,
// COM1, ...), which a plain path takes for the device.
bool is_device_name(std::wstring_view name) noexcept
{
    std::wstring_view base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') {
        base.remove_suffix(1);
    }
    // Whether `part` is `device`, in any case.
    const auto is = [](std::wstring_view part, std::wstring_view device) {
        if (part.size() != device.size()) {
            return false;
        }
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (std::towupper(part[i]) != device[i]) {
                return false;
            }
        }
        return true;
    };
    for (const std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (is(base, device)) {
            return true;
        }
    }
    // COM0 to COM9 and LPT0 to LPT9, also with a superscript digit, which newer Windows reads.
    return base.size() == 4 && (is(base.substr(0, 3), L"COM") || is(base.substr(0, 3), L"LPT")) &&
           std::wcschr(L"0123456789\u00b9\u00b2\u00b3", base[3]) != nullptr;
}

}  // namespace

bool recycle_bin_root(const Directory& directory, std::array<wchar_t, 4>& root,
                      Failure& failure) noexcept
{
    if (directory.given_drive == 0) {
        failure = {Cause::no_drive_letter, 0};
        return false;
    }
    // The kind of the drive as given: a mapped network drive's final path is a share's.
    const std::array<wchar_t, 4> given = {directory.given_drive, L':', L'\\', L'\0'};
    if (failure = drive_without_bin(GetDriveTypeW(given.data())); failure.failed()) {
        return false;
    }
    const std::wstring_view folder = plain_folder(directory);
    if (folder.size() < 3 || folder[1] != L':' || folder[2] != L'\\' ||
        std::iswalpha(folder[0]) == 0) {
        failure = {Cause::no_drive_letter, 0};
        return false;
    }
    // A plain path drops a trailing dot or space from every part, and takes a device's name
    // for the device: the folder's must name it exactly, or every file of it would be another's.
    for (std::wstring_view rest = folder.substr(3); !rest.empty();) {
        const std::size_t end = std::min(rest.find(L'\\'), rest.size());
        const std::wstring_view part = rest.substr(0, end);
        if (part.empty() || part.back() == L'.' || part.back() == L' ' || is_device_name(part)) {
            failure = {Cause::inexact_folder, 0};
            return false;
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    root = {folder[0], L':', L'\\', L'\0'};
    return true;
}

void set_recycle_bin_place(const std::array<wchar_t, 4>& root, TrashPlace& place) noexcept
{
    const std::array<char, 3> shown = {static_cast<char>(root[0]), ':', '\\'};
    place.path.assign({shown.data(), shown.size()});
    place.recycle_bin = true;
}

bool plain_path(const Directory& directory, const wchar_t* name, std::span<wchar_t> path) noexcept
{
    const std::wstring_view folder = plain_folder(directory);
    const std::wstring_view own(name);
    // Plain paths end at MAX_PATH; the list of one ends with a second NUL.
    if (folder.size() + own.size() + 1 > MAX_PATH || folder.size() + own.size() + 2 > path.size()) {
        return false;
    }
    folder.copy(path.data(), folder.size());
    own.copy(path.data() + folder.size(), own.size());
    path[folder.size() + own.size()] = L'\0';
    path[folder.size() + own.size() + 1] = L'\0';
    return true;
}

namespace {

// Why the listed file may not be handed to the shell, which would move a link's target: a link
// by its reparse point, or (under Wine, whose file links list as plain files) by a final path
// that is not the listed one; its file index into `index`.
Refusal listed_file(Directory& directory, const wchar_t* name, FileIndex& index) noexcept
{
    HANDLE file = CreateFileW(directory.with_name(name), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Refusal::no_status;
    }
    Refusal reason = Refusal::none;
    FILE_BASIC_INFO basic = {};
    const DWORD length = GetFinalPathNameByHandleW(file, directory.final_path, longest_path,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) == 0 ||
        length == 0 || length >= longest_path || !index_of(file, index)) {
        reason = Refusal::no_status;
    } else if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
               std::wcscmp(directory.final_path, directory.path) != 0) {
        reason = Refusal::link;
    }
    CloseHandle(file);
    return reason;
}

}  // namespace

Refusal refusal_for_shell(Directory& directory, const wchar_t* name, FileIdentity identity,
                          std::uint64_t* size, FileIndex& index) noexcept
{
    const Refusal reason = refusal(directory, name, identity, size);
    if (reason != Refusal::none) {
        return reason;
    }
    // A plain path drops a trailing dot or space (and would name another file), takes a
    // device's name for the device, and ends at MAX_PATH.
    const std::wstring_view own(name);
    std::array<wchar_t, MAX_PATH + 1> unused{};
    if (own.empty() || is_dot_entry(name) || own.back() == L'.' || own.back() == L' ' ||
        is_device_name(own) || !plain_path(directory, name, unused)) {
        return Refusal::unsafe_name;
    }
    return listed_file(directory, name, index);
}

// The Recycle Bin's own folders are the shell's, and swept as any other.
TrashIdentities trash_identities(const Directory& /*top*/) noexcept
{
    return {};
}

bool is_home_trash(Directory& /*parent*/, const wchar_t* /*name*/) noexcept
{
    return false;
}

bool in_a_trash(const Directory& /*directory*/) noexcept
{
    return false;
}

// The shell's look at a link is its own: `now` serves only where a status is all it takes.
Refusal trash_refusal(Directory& directory, const wchar_t* name, FileIdentity identity,
                      std::uint64_t* size, const EntryStatus* /*now*/) noexcept
{
    FileIndex unused;
    return refusal_for_shell(directory, name, identity, size, unused);
}

bool find_trash(const Directory& directory, TrashPlace& place, Failure& failure) noexcept
{
    std::array<wchar_t, 4> root{};
    if (!recycle_bin_root(directory, root, failure)) {
        return false;
    }
    set_recycle_bin_place(root, place);
    return true;
}

}  // namespace dirsweep
