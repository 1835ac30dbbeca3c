#pragma once

// Where the files of a POSIX folder go in the freedesktop.org trash, and its folders opened and
// judged: shared by the moves (posix/trash.cpp) and the preview, which makes nothing and only
// says where they would go, after the same checks.

#include <array>
#include <climits>
#include <cstddef>

#include "posix/directory_record.hpp"
#include "posix/mounts.hpp"
#include "removal/trash.hpp"
#include "system/failure.hpp"

namespace dirsweep {

// The trash's place, as found for a folder: its path, and what Path= starts with.
struct Place {
    Path trash{};
    Path folder{};
    // The length of the top directory's path at the start of `folder`: Path= is relative to it.
    // Zero for the home trash, whose Path= is absolute.
    std::size_t top_length = 0;
    bool exists = false;     // false: it is made at the first move
    bool subvolume = false;  // at the top of a btrfs subvolume that is not mounted on its own
    bool made = false;       // the trash's own folder was made by this opening
    MountAdvice advice;      // where the trash at the top was refused on a drive that needs one
};

// What opening a trash may change: nothing (a preview); the modes of its folders, set to 0700 to
// learn whether the file system keeps a mode at all (a restore); or also the folders that are
// missing, made (a sweep). A folder found open whose mode could have been kept is left as found.
enum class TrashChange : unsigned char { nothing, modes, folders };

// The trash's files/ and info/, open; -1 where the preview found them missing.
struct TrashFolders {
    int files = -1;
    int info = -1;
};

// The home trash when it is on the folder's mount and device, else the folder's own one at the
// top of its file system, into `place`, with its folders opened into `folders` and each judged
// on its descriptor: a folder, this user's, and at a top directory for this user alone, or as
// near to it as the drive allows. The folders that are missing are made where `change` says so;
// else a missing one is reported by place.exists. False, with why in `failure` and the path it
// concerns in `concerned`; what this opening made is removed again.
[[nodiscard]] bool settle_trash(const Directory& directory, TrashChange change, Place& place,
                                TrashFolders& folders, Failure& failure,
                                PathText& concerned) noexcept;

void close_folders(TrashFolders& folders) noexcept;

// The trashes that may hold files trashed from a folder, for dirsweep-restore: the home trash
// when it is on the folder's mount and device, and this user's trashes at the top directory
// (.Trash/UID, .Trash-UID), each opened and judged as for a move; none is made.
struct HeldTrash {
    Path path{};
    // The top directory's path, which a relative Path= is relative to, and its length; 0 for
    // the home trash.
    Path top{};
    std::size_t top_length = 0;
    TrashFolders folders;
    Failure failure;  // why this trash is there but cannot be used
};

struct FolderTrashes {
    Path folder{};        // the folder's absolute path, without symbolic links
    int descriptor = -1;  // the folder's, which the restore holds open
    // The home trash and the two at the top, and those at the top of each btrfs subvolume
    // below the folder that a tree's sweep would have used.
    std::array<HeldTrash, 32> held{};
    std::size_t count = 0;  // of `held`: those that exist, usable or not
    bool below = false;     // the folders below it are matched too
    int claimed = -1;       // the record whose lock the restore holds, if any
};

// Finds them for `directory`; false, with why in `failure`, when the folder's own path cannot
// be read.
[[nodiscard]] bool find_folder_trashes(const Directory& directory, FolderTrashes& trashes,
                                       Failure& failure) noexcept;

// Adds the trashes at the top of each btrfs subvolume below the folder, where a tree's sweep
// put the files of the folders in it (as it chose a trash for each folder); nothing on other
// file systems, whose folders below are on the folder's own device or another mount.
void find_subvolume_trashes(FolderTrashes& trashes) noexcept;

}  // namespace dirsweep
