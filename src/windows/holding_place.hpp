#pragma once

// A holding folder on Windows, as the moves (windows/holding.cpp) and the restore
// (windows/holding_folder.cpp) open it, and where a swept folder is as a record says it.

#include <windows.h>

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "system/failure.hpp"
#include "windows/directory_record.hpp"

namespace dirsweep {

// A holding folder, held open without sharing its deletion, so that it stays where its final
// path says; the path ends in a separator.
struct HeldFolder {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD volume = 0;
    wchar_t path[longest_path] = {};
    std::size_t length = 0;
};

// Opens the folder at `path` into `held`: a folder, not a link or a mount point. False, with why
// in `failure`.
[[nodiscard]] bool open_held_folder(const wchar_t* path, HeldFolder& held,
                                    Failure& failure) noexcept;

// The swept folder's path from the root of its volume, '/' between folders, as UTF-8 into
// `from_top` (its length into `length`), and the volume's identity into `identity`. False,
// with why in `failure`.
[[nodiscard]] bool folder_place(const Directory& directory, std::span<char> from_top,
                                std::size_t& length, std::array<char, 64>& identity,
                                Failure& failure) noexcept;

// `name` (UTF-8, as a record holds it) after `base` (its first `length` units) in `path`;
// false when it does not fit or is not of that form.
[[nodiscard]] bool join_name(std::span<wchar_t> path, const wchar_t* base, std::size_t length,
                             std::string_view name) noexcept;

}  // namespace dirsweep
