#pragma once

// The little that dirsweep-restore needs from the platform's trashes: the records of what was
// trashed from one folder, a file put back, a record dropped. POSIX implements it over the
// freedesktop.org trash (posix/trash_records.cpp); what is decided from the records is portable
// (restore.cpp, restore_plan.hpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "restore/restore_plan.hpp"
#include "system/directory.hpp"
#include "system/failure.hpp"

namespace dirsweep {

struct FolderTrashes;

// The trashes that may hold files trashed from `directory`, each opened and judged as for a
// move, none made; null, with why in `failure`, when the folder's own path cannot be read.
[[nodiscard]] FolderTrashes* open_folder_trashes(const Directory& directory,
                                                 Failure& failure) noexcept;

// From here on read_records also takes the files trashed from every folder below the folder,
// each named by its path from the folder ('/' between folders), for a tree's restore (-r).
void match_folders_below(FolderTrashes& trashes) noexcept;

// How many there are (those that exist, usable or not), and the path of one, for messages.
[[nodiscard]] std::size_t place_count(const FolderTrashes& trashes) noexcept;
[[nodiscard]] std::string_view place_path(const FolderTrashes& trashes, std::size_t index) noexcept;

// Adds to `entries` a record of each file that trash `index` holds from the folder, and of each
// record there that cannot be read or is not whole, as it may be one; the others are counted in
// `others`. Why the trash cannot be used or listed, or no failure.
[[nodiscard]] Failure read_records(FolderTrashes& trashes, std::size_t index,
                                   std::vector<TrashedEntry>& entries, OtherFolders& others);

// Whether the trash holds the entry's file; whether the folder has an entry of its name.
[[nodiscard]] bool holds_file(const FolderTrashes& trashes, const TrashedEntry& entry) noexcept;
[[nodiscard]] bool name_taken(const Directory& directory, const TrashedEntry& entry) noexcept;

// Moves the entry's file back into the folder under its name by one rename that replaces
// nothing: EEXIST where the name is taken, ENOENT where the file is not in the trash.
[[nodiscard]] Failure put_back_file(const FolderTrashes& trashes, const Directory& directory,
                                    const TrashedEntry& entry) noexcept;

// Takes the lock on the entry's record, without waiting, and holds it until the record is
// dropped or another is claimed: a sweep holds it from the record's first byte until its file
// has moved. False while a sweep holds it; true where the file system has no locks.
[[nodiscard]] bool claim_record(FolderTrashes& trashes, const TrashedEntry& entry) noexcept;

// Removes the entry's record, once its file is back or where it names no file.
[[nodiscard]] Failure drop_record(FolderTrashes& trashes, const TrashedEntry& entry) noexcept;

// The paths of the entry's file and of its record in the trash, for messages.
[[nodiscard]] std::string file_path(const FolderTrashes& trashes, const TrashedEntry& entry);
[[nodiscard]] std::string record_path(const FolderTrashes& trashes, const TrashedEntry& entry);

// Now, in the units of TrashedEntry::recorded, as file systems time what is written: their
// clock, which may lag the precise one.
[[nodiscard]] std::int64_t time_of_records_now() noexcept;

void close_folder_trashes(FolderTrashes* trashes) noexcept;

}  // namespace dirsweep
