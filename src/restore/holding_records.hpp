#pragma once

// What dirsweep-restore --from=DIR needs of a holding folder: the records of the files moved
// there from one folder, a file put back, a record's line dropped. The same calls as
// trash_records.hpp makes of the trashes, so that the restore decides alike from either; a
// sweep's folder that a restore empties goes, with its record.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "restore/restore_plan.hpp"
#include "system/directory.hpp"
#include "system/failure.hpp"
#include "system/name.hpp"

namespace dirsweep {

struct HoldingRecords;

// Opens the holding folder at `path` before the folder is opened, so that a relative path is
// the caller's; null, with why in `failure`.
[[nodiscard]] HoldingRecords* open_holding_records(const NameChar* path, Failure& failure) noexcept;

// Reads where `directory` is, which its records are matched with; false, with why in `failure`.
[[nodiscard]] bool match_holding_records(HoldingRecords& records, const Directory& directory,
                                         Failure& failure) noexcept;

// From here on read_records also takes the files moved from every folder below the folder, each
// named by its path from the folder ('/' between folders), for a tree's restore (-r).
void match_holding_below(HoldingRecords& records) noexcept;

// One place: the holding folder, named by its path as given.
[[nodiscard]] std::size_t place_count(const HoldingRecords& records) noexcept;
[[nodiscard]] std::string_view place_path(const HoldingRecords& records,
                                          std::size_t index) noexcept;

// Adds to `entries` a record of each file that the holding folder holds from the folder, and of
// each record there that cannot be read, as it may be one; the others are counted in `others`.
[[nodiscard]] Failure read_records(HoldingRecords& records, std::size_t index,
                                   std::vector<TrashedEntry>& entries, OtherFolders& others);

[[nodiscard]] bool holds_file(const HoldingRecords& records, const TrashedEntry& entry) noexcept;

// Moves the entry's file back by one rename that replaces nothing: EEXIST where the name is
// taken, ENOENT where the file is not held.
[[nodiscard]] Failure put_back_file(const HoldingRecords& records, const Directory& directory,
                                    const TrashedEntry& entry) noexcept;

// Drops the entry's line; a sweep's folder left empty goes with its record.
[[nodiscard]] Failure drop_record(HoldingRecords& records, const TrashedEntry& entry) noexcept;

// Always true: a sweep's record that the sweep still running holds locked is not read
// (RestoreFate::in_use), and one found unlocked is written by no one again.
[[nodiscard]] bool claim_record(HoldingRecords& records, const TrashedEntry& entry) noexcept;

[[nodiscard]] std::string file_path(const HoldingRecords& records, const TrashedEntry& entry);
[[nodiscard]] std::string record_path(const HoldingRecords& records, const TrashedEntry& entry);

// Writes each record that lost lines without losing all of them anew, and closes the folder;
// why a record could not be written, or no failure.
[[nodiscard]] Failure close_holding_records(HoldingRecords* records) noexcept;

}  // namespace dirsweep
