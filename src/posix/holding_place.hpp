#pragma once

// Where a swept folder is, as a holding folder's record says it: its path from the top of its file
// system and that top's identity, which a remount elsewhere keeps. Shared by the moves
// (posix/holding.cpp) and the restore (posix/holding_records.cpp).

#include <array>

#include "posix/directory_record.hpp"
#include "posix/trash_place.hpp"
#include "system/failure.hpp"

namespace dirsweep {

// Opens the holding folder at `path`: a folder, never a link in its place. -1, with why in
// `failure`.
[[nodiscard]] int open_holding_folder_descriptor(const char* path, Failure& failure) noexcept;

// The folder's path from the top of its file system (empty for the top itself) into
// `from_top`, and the top's identity as text into `identity`. False, with why in `failure` and
// the path it concerns in `concerned`.
[[nodiscard]] bool place_from_top(const Directory& directory, Path& from_top,
                                  std::array<char, 64>& identity, PathText& concerned,
                                  Failure& failure) noexcept;

}  // namespace dirsweep
