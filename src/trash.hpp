#pragma once

// Moving a folder's files into the trash instead of deleting them: the desktop's trash on POSIX
// systems (the freedesktop.org layout that file managers and trash-restore read), the Recycle Bin
// on Windows. Each platform implements it in a file of its own (posix/, windows/).

#include "directory.hpp"
#include "name.hpp"
#include "shown_name.hpp"

namespace dirsweep {

class Trash;

// Finds the trash that the files of `directory` go to, and makes its folders where they are
// missing. Every file of one folder is on one device, so this is decided once, before the first
// move. Null when the folder has no trash its files may go to: `reason` then says why.
[[nodiscard]] Trash* open_trash(Directory& directory, LineBuffer& reason) noexcept;

// What became of an entry given to the trash.
enum class Trashed {
    moved,          // it is in the trash
    stayed,         // refused, or it could not be moved: it is where it was
    gone_for_good,  // Windows only: it is gone, and the Recycle Bin did not receive it
};

// Why an entry may not go to the trash: as refusal(), and on Windows also a name that the
// Recycle Bin's plain paths cannot name exactly (unsafe_name). `size` as for refusal().
[[nodiscard]] Refusal trash_refusal(Directory& directory, const NameChar* name,
                                    FileIdentity identity = no_identity,
                                    std::uint64_t* size = nullptr) noexcept;

// Moves the entry into the trash unless trash_refusal refuses it.
[[nodiscard]] Trashed trash_entry(Trash& trash, Directory& directory, const NameChar* name,
                                  FileIdentity identity = no_identity) noexcept;

// Frees the trash; 0 on success.
int close_trash(Trash* trash) noexcept;

// For a preview, which changes nothing: where the files of `directory` would go, into `place`;
// false when they could go nowhere, with why in `place`.
[[nodiscard]] bool find_trash(Directory& directory, LineBuffer& place) noexcept;

}  // namespace dirsweep
