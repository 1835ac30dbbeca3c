#pragma once

// Moving a folder's files into the trash instead of deleting them: the desktop's trash on POSIX
// systems (the freedesktop.org layout that file managers and trash-restore read), the Recycle Bin
// on Windows. Each platform implements it in a file of its own (posix/, windows/).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "system/directory.hpp"
#include "system/failure.hpp"
#include "system/name.hpp"

namespace dirsweep {

class Trash;

// On a drive whose mount decides every folder's owner and mode, which its trash was refused on:
// its top directory, and the mount options it would need for the trash to be usable.
struct MountAdvice {
    PathText top;  // empty: no advice to give
    unsigned user = 0;
    bool owner = false;   // uid= this user
    bool closed = false;  // a mask that leaves others no writing
};

// Where the files of a folder go: a trash folder's path, or the root of the drive whose Recycle
// Bin takes them.
struct TrashPlace {
    PathText path;  // where a failure concerns a path, that path
    bool recycle_bin = false;
    bool exists = true;      // false: it is made at the first move
    bool subvolume = false;  // the trash of a btrfs subvolume, which desktop trash views miss
    MountAdvice advice;
};

// Finds the trash that the files of `directory` go to, and makes its folders where they are
// missing. Every file of one folder is on one device, so this is decided once, before the first
// move. Each move is dated `swept_at`, when the sweep began: every folder of a tree's sweep gives
// the same, so that an undo tells the sweep's files from others by their date alone. Null when
// the folder has no trash its files may go to: `failure` says why, and `trash_place` holds the
// path it concerns. `last` is the trash the run opened for the folder before, or null: on POSIX,
// where it is this folder's trash too (a folder on the same device and mount, below the same
// top), it is taken over for this folder without the trash being sought again; else it is
// closed.
[[nodiscard]] Trash* open_trash(const Directory& directory, std::time_t swept_at, TrashPlace& place,
                                Failure& failure, Trash* last = nullptr) noexcept;

// Why an entry may not go to the trash: as refusal(), and on Windows also a name that the
// Recycle Bin's plain paths cannot name exactly (unsafe_name). `size` and `now` as for refusal().
[[nodiscard]] Refusal trash_refusal(Directory& directory, const NameChar* name,
                                    FileIdentity identity = no_identity,
                                    std::uint64_t* size = nullptr,
                                    const EntryStatus* now = nullptr) noexcept;

// Moves the entry into the trash unless trash_refusal refuses it, judged as it is just before
// it goes; `size` as for delete_entry. On POSIX, what arrived in the trash is checked to be the
// file judged: anything else that took the name in between goes back, and is refused. `now` as
// for delete_entry.
[[nodiscard]] Removal trash_entry(Trash& trash, Directory& directory, const NameChar* name,
                                  FileIdentity identity = no_identity,
                                  std::uint64_t* size = nullptr,
                                  const EntryStatus* now = nullptr) noexcept;

// The info file that the last move with a Removal::record_error left in the trash.
[[nodiscard]] const PathText& left_record(const Trash& trash) noexcept;

void close_trash(Trash* trash) noexcept;

// Whether the folder is one of this user's trashes, one of their files/ or info/, or inside one,
// by identity, however it is reached (through a bind mount of files/, say): sweeping it would
// break the trash's records, by a deletion as by a move. Always false on Windows.
[[nodiscard]] bool in_a_trash(const Directory& directory) noexcept;

// Whether the subfolder `name` of `parent` is a home trash, whoever's it is: a folder "Trash"
// holding a files/ and an info/ folder, and in info/ nothing but .trashinfo files (as
// .local/share/Trash is laid out). A tree's sweep never enters one, as it never enters the
// trashes at a mount's top: another user's trashed files are his undo. Always false on Windows.
[[nodiscard]] bool is_home_trash(Directory& parent, const NameChar* name) noexcept;

// This user's trash folders that a folder below `top` could be, by identity, as in_a_trash
// weighs them. A tree's sweep enters folders only from above, so it meets a trash's own folder
// before anything in it: it passes over each folder found here, where in_a_trash would walk up
// from every folder. None on Windows, whose Recycle Bin folders are told by their names.
struct TrashIdentities {
    std::array<FolderIdentity, 96> held{};
    std::size_t count = 0;

    [[nodiscard]] bool holds(FolderIdentity folder) const noexcept
    {
        return std::find(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(count), folder) !=
               held.begin() + static_cast<std::ptrdiff_t>(count);
    }
};
[[nodiscard]] TrashIdentities trash_identities(const Directory& top) noexcept;

// For a preview, which changes nothing: where the files of `directory` would go, into `place`;
// false when they could go nowhere, as open_trash says.
[[nodiscard]] bool find_trash(const Directory& directory, TrashPlace& place,
                              Failure& failure) noexcept;

}  // namespace dirsweep
