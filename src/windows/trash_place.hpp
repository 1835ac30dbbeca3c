#pragma once

// Where a folder's files go in the Recycle Bin, told from the drive alone: shared by the move
// (windows/trash.cpp, which needs SHELL32.dll) and the preview (which imports only KERNEL32.dll).

#include <array>
#include <span>

#include "failure.hpp"
#include "trash.hpp"
#include "windows/directory_record.hpp"

namespace dirsweep {

// The root of the folder's drive ("C:\"), into `root`, when that drive has a Recycle Bin: a
// fixed drive with a letter. False, with why in `failure`, for a network, removable or other
// drive, or a folder not on a lettered drive.
[[nodiscard]] bool recycle_bin_root(const Directory& directory, std::array<wchar_t, 4>& root,
                                    Failure& failure) noexcept;

// The root as the place of a Recycle Bin.
void set_recycle_bin_place(const std::array<wchar_t, 4>& root, TrashPlace& place) noexcept;

// The entry's full path in the plain form the shell takes ("C:\folder\name"), ended by two NULs
// as a list of one; false when it does not fit.
[[nodiscard]] bool plain_path(const Directory& directory, const wchar_t* name,
                              std::span<wchar_t> path) noexcept;

}  // namespace dirsweep
