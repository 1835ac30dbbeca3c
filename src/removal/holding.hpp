#pragma once

// Moving a folder's files into a holding folder of the user's choosing instead of deleting them
// (dirsweep-sorted --move-to=DIR), where no trash may be used: every drive, network and removable
// ones included. Each sweep gets a folder of its own in DIR and a record beside it, laid out as
// holding_record.hpp says; files are only ever renamed, never copied. Each platform implements
// it in a file of its own.

#include <cstdint>

#include "system/directory.hpp"
#include "system/failure.hpp"
#include "system/name.hpp"

namespace dirsweep {

class Holding;

// Opens the folder at `path` that is to hold a sweep's files, before the swept folder is
// opened, so that a relative path is the caller's. Null, with why in `failure`.
[[nodiscard]] Holding* open_holding(const NameChar* path, Failure& failure) noexcept;

// Checks that it may hold the files of `directory`: a folder on the same file system, outside
// the swept folder's tree, and on POSIX the user's and writable by no one else. Unless
// `look_only`, makes this sweep's folder and its record in it. `place` holds the path of the
// sweep's folder, or where it fails the path it concerns. False, with why in `failure`.
[[nodiscard]] bool prepare_holding(Holding& holding, const Directory& directory, bool look_only,
                                   PathText& place, Failure& failure) noexcept;

// From here on, the files moved are those of `directory`, the folder at `path` below the one
// prepared ('/' between folders; on Windows '\\'), or with a null `path` that folder again, for
// a tree's sweep: each is held at that path in this sweep's folder, which is made at its first
// move, and its line in the record gives its own path from the top. False, with why in
// `failure`, where the holding folder may not hold that folder's files.
[[nodiscard]] bool hold_files_of(Holding& holding, const Directory& directory, const NameChar* path,
                                 Failure& failure) noexcept;

// Moves the entry into this sweep's folder unless refusal() refuses it, judged as it is just
// before it goes; its line in the record is written whole first. `size` and `now` as for
// delete_entry.
[[nodiscard]] Removal hold_entry(Holding& holding, Directory& directory, const NameChar* name,
                                 FileIdentity identity = no_identity, std::uint64_t* size = nullptr,
                                 const EntryStatus* now = nullptr) noexcept;

// Whether the subfolder `name` of `parent` is a sweep's folder in a holding folder, told by the
// record beside it: a tree's sweep never enters one, whose files are what an undo puts back.
[[nodiscard]] bool is_held_sweep(Directory& parent, const NameChar* name) noexcept;

// Makes the record durable; where nothing was moved, removes this sweep's folder and record.
// Why the record could not be written, or no failure.
[[nodiscard]] Failure close_holding(Holding* holding) noexcept;

}  // namespace dirsweep
