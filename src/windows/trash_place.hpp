#pragma once

// Where a folder's files go in the Recycle Bin, told from the drive alone: shared by the move
// (windows/trash.cpp, which needs SHELL32.dll) and the preview (which imports only KERNEL32.dll).

#include <array>
#include <cstdint>
#include <span>

#include "removal/trash.hpp"
#include "system/failure.hpp"
#include "windows/directory_record.hpp"

namespace dirsweep {

// The root of the folder's drive ("C:\"), into `root`, when that drive has a Recycle Bin (a
// fixed drive with a letter, as the folder was given) and the shell's plain paths name the
// folder exactly. False, with why in `failure`, for a network, removable or other drive, a
// folder not on a lettered drive, or one whose plain path names another.
[[nodiscard]] bool recycle_bin_root(const Directory& directory, std::array<wchar_t, 4>& root,
                                    Failure& failure) noexcept;

// Why the files on a drive of `type` (as GetDriveTypeW gives it) have no Recycle Bin: no failure
// for a fixed drive, the one kind that has one.
inline Failure drive_without_bin(UINT type) noexcept
{
    switch (type) {
        case DRIVE_FIXED:
            return {};
        case DRIVE_REMOTE:
            return {Cause::network_drive, 0};
        case DRIVE_REMOVABLE:
            return {Cause::removable_drive, 0};
        default:
            return {Cause::other_drive, 0};
    }
}

// The root as the place of a Recycle Bin.
void set_recycle_bin_place(const std::array<wchar_t, 4>& root, TrashPlace& place) noexcept;

// Why the listed entry may not be handed to the shell, as trash_refusal says, with the file
// index of the file it names into `index`, for telling afterwards whether that file is gone.
[[nodiscard]] Refusal refusal_for_shell(Directory& directory, const wchar_t* name,
                                        FileIdentity identity, std::uint64_t* size,
                                        FileIndex& index) noexcept;

// The entry's full path in the plain form the shell takes ("C:\folder\name"), ended by two NULs
// as a list of one; false when it does not fit.
[[nodiscard]] bool plain_path(const Directory& directory, const wchar_t* name,
                              std::span<wchar_t> path) noexcept;

}  // namespace dirsweep
