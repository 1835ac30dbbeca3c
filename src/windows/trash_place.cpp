// Where the files of a Windows folder would go in the Recycle Bin, and which names the shell's
// plain paths cannot hand it exactly. Only KERNEL32.dll is needed here: the preview links this
// file alone, and dirsweep-sorted links it with windows/trash.cpp.

#include "windows/trash_place.hpp"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string_view>

#include "dot_entries.hpp"
#include "trash.hpp"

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
    const std::wstring_view folder = plain_folder(directory);
    if (folder.size() < 3 || folder[1] != L':' || folder[2] != L'\\' ||
        std::iswalpha(folder[0]) == 0) {
        failure = {Cause::no_drive_letter, 0};
        return false;
    }
    root = {folder[0], L':', L'\\', L'\0'};
    switch (GetDriveTypeW(root.data())) {
        case DRIVE_FIXED:
            return true;
        case DRIVE_REMOTE:
            failure = {Cause::network_drive, 0};
            return false;
        case DRIVE_REMOVABLE:
            failure = {Cause::removable_drive, 0};
            return false;
        default:
            failure = {Cause::other_drive, 0};
            return false;
    }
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

Refusal trash_refusal(Directory& directory, const wchar_t* name, FileIdentity identity,
                      std::uint64_t* size) noexcept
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
    return Refusal::none;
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
