#pragma once

// The little that the sweep needs from the platform's file system: a listing of one folder and
// the deletion of its files. Each platform implements it in a file of its own (posix/, windows/).

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "system/failure.hpp"
#include "system/name.hpp"

namespace dirsweep {

class Directory;

// Opens `path`, or the working directory when it is null; null, with why in `failure`, when it
// cannot be opened, no longer exists (ENOENT) or is a system folder. POSIX enters `path`;
// Windows lists a verbatim path (\\?\...) exactly as given, and enters any other.
[[nodiscard]] Directory* open_directory(const NameChar* path, Failure& failure) noexcept;

// The next entry's name, valid until the next call; null when the listing ends or fails.
[[nodiscard]] const NameChar* read_name(Directory& directory) noexcept;

// Why the listing broke off before its end, or no failure. A directory removed while it was
// listed counts as broken off (ENOENT): its listing may have ended early.
[[nodiscard]] Failure listing_failure(const Directory& directory) noexcept;

// The number that tells one file from another on its file system (an inode number), as the
// listing gives it for the entry just read; no_identity where there is none.
using FileIdentity = std::uint64_t;
inline constexpr FileIdentity no_identity = 0;
[[nodiscard]] FileIdentity listed_identity(const Directory& directory) noexcept;

// Why a subfolder of a tree's sweep was not entered, where nothing failed: a link (on Windows a
// reparse point that names another place: a symbolic link, a junction, a mount point), the top
// of another mount (Windows: another volume), no longer a folder since its parent listed it, or
// a folder of the tree entered already (a bind mount of the tree inside itself).
enum class Unentered : unsigned char { none, link, other_mount, replaced, seen };

// Why a tree's sweep passed a subfolder over: as Unentered, or as a trash's folder or a sweep's
// folder in a holding folder, whose files are what an undo puts back.
enum class PassedOver : unsigned char { link, other_mount, replaced, seen, trash, holding };

// Opens the subfolder `name` of `parent`, which the parent's listing gave as a directory with
// the identity `listed`, relative to the parent's open folder (never by a path from elsewhere),
// and holds it as open_directory holds a folder. Null where it is not entered: why in
// `unentered`, or where it cannot be opened, in `failure`. The working directory stays where it
// is: every call on the folder is relative to it.
[[nodiscard]] Directory* open_subdirectory(Directory& parent, const NameChar* name,
                                           FileIdentity listed, Unentered& unentered,
                                           Failure& failure) noexcept;

// Whether the link `name` leads to a folder, which a tree's sweep passes over and says so (POSIX;
// on Windows a link to a folder lists as a folder, and open_subdirectory tells it).
[[nodiscard]] bool leads_to_folder(Directory& directory, const NameChar* name) noexcept;

// Lets the process hold as many folders open as the system allows, one for each level of a deep
// tree (POSIX: the descriptor limit raised to its hard limit).
void allow_many_open_folders() noexcept;

// What tells one folder from every other on the machine, so that a tree's sweep enters each once.
struct FolderIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FolderIdentity&) const = default;
    [[nodiscard]] bool operator<(const FolderIdentity& other) const noexcept
    {
        return volume != other.volume ? volume < other.volume : index < other.index;
    }
};
[[nodiscard]] FolderIdentity folder_identity(const Directory& directory) noexcept;

// Whether the folder is the top directory of its mount (Windows: the root of its volume), where a
// trash's own folders are.
[[nodiscard]] bool is_top_of_mount(const Directory& directory) noexcept;

// Whether the numbers the listing gave can be held against the entries' status, once the whole
// listing is read: the listing's number for "." is the folder's own. Some file systems give
// none that can (high-level FUSE without use_ino lists every entry as 0xffffffff).
[[nodiscard]] bool listed_identities_hold(const Directory& directory) noexcept;

// Why an entry may not be deleted, as far as can be known without trying: from the listing's
// own record for the name just read, from the entry's status for a name met out of the
// listing's order (a sorted sweep), so that what changed since the listing is judged as it is.
// Given the identity the listing gave it, an entry that is another file by now is refused.
// Where `size` is given, the same record or status call puts there the entry's size in bytes
// (0 for what is not a file). Where `now` is given, the caller read the entry's status just
// before, and it is judged by that, without another status call.
enum class Refusal {
    none,
    directory,
    read_only,
    no_status,    // its status cannot be read, so it cannot be told safe to delete
    replaced,     // another file has taken its name since the listing
    unsafe_name,  // a path cannot name it exactly (Windows: a separator, U+FFFD, ...)
    link,         // Windows' trash only: a link, whose target the shell would move
};
struct EntryStatus;
[[nodiscard]] Refusal refusal(Directory& directory, const NameChar* name,
                              FileIdentity identity = no_identity, std::uint64_t* size = nullptr,
                              const EntryStatus* now = nullptr) noexcept;

// What an entry is, as far as its listing record or its status tells.
enum class EntryKind { file, directory, link, other };
[[nodiscard]] EntryKind entry_kind(Directory& directory, const NameChar* name) noexcept;

// What the listing's own record says the entry just read is, without a status call; false
// where the record does not say (some file systems leave it to the status).
[[nodiscard]] bool listed_kind(const Directory& directory, EntryKind& kind) noexcept;

// An entry's kind and, for a file or a link, its own size in bytes (a link's, not its
// target's), with what a deletion checks, from one status call: what a choice among a group's
// members weighs. `read` is false when the status cannot be read.
struct EntryStatus {
    bool read = false;
    EntryKind kind = EntryKind::file;
    std::uint64_t size = 0;
    FileIdentity identity = no_identity;  // where the status gives one (not on Windows)
    std::int64_t modified = 0;            // when its contents last changed, in the platform's units
    std::int64_t changed = 0;  // when the entry itself last changed, where the status gives it
    bool read_only = false;
};
[[nodiscard]] EntryStatus entry_status(Directory& directory, const NameChar* name) noexcept;

// A status's `modified`, in seconds since 1970 (UTC), for showing.
[[nodiscard]] std::int64_t modified_seconds(std::int64_t modified) noexcept;

// Why an entry whose status `entry_status` read a moment ago may not be deleted, judged from that
// status as `refusal` judges it from its own.
[[nodiscard]] inline Refusal refusal_from(const EntryStatus& status, FileIdentity identity) noexcept
{
    if (!status.read) {
        return Refusal::no_status;
    }
    if (identity != no_identity && status.identity != no_identity && status.identity != identity) {
        return Refusal::replaced;
    }
    if (status.kind == EntryKind::directory) {
        return Refusal::directory;
    }
    return status.read_only ? Refusal::read_only : Refusal::none;
}

// The identity of the file that the entry `name` leads to, following the whole chain of links,
// where that is a file of the folder's own file system (volume); no_identity where it leads to
// nothing, to a folder or elsewhere. A kept link's target is never removed: it is what the link
// is kept for.
[[nodiscard]] FileIdentity link_target(Directory& directory, const NameChar* name) noexcept;

// The identity of the entry `name` itself (a link's own, not its target's), as its status gives
// it; on Windows, whose statuses give none, its file index. no_identity where it cannot be read.
// Into `changed`, where given, its change time as the same reading gives it (0 where the volume
// keeps none): on Windows only an entry opened tells it.
[[nodiscard]] FileIdentity own_identity(Directory& directory, const NameChar* name,
                                        std::int64_t* changed = nullptr) noexcept;

// Whether a kept entry of the kind `kind` may stand for a file that another entry of the folder
// is too, which must then stay with it: a link may, for its target. On Windows a file may as
// well: a hard link shares its file, and under Wine a POSIX link lists as the very file it leads
// to. Where a platform cannot tell a link, it weighs nothing else.
[[nodiscard]] bool may_stand_for_another(EntryKind kind) noexcept;

// The entry of this folder that the link `name` points to directly, where its text names one by
// its bare name (or "./name"), into `linked`; false for any other text, and on Windows. What a
// chain of links passes through is spared with its end.
[[nodiscard]] bool linked_name(Directory& directory, const NameChar* name,
                               std::span<NameChar> linked) noexcept;

// The beginning of the file `name` (a link followed), as much as `into` holds, for the names a
// cue sheet or a playlist lists: how many bytes were read, 0 where it is no plain file or cannot
// be read whole that far. A FIFO or a device is not waited on.
[[nodiscard]] std::size_t read_file_start(Directory& directory, const NameChar* name,
                                          std::span<char> into) noexcept;

// What the reference of plain dirsweep (and of its preview), which streams, stands for: the file
// that no later name repeating it may take with it. Read once a later name is held against it,
// at one status call, and nothing is held for the references before.
class ReferenceFile {
public:
    // The reference is now `name`, just listed.
    void set(Directory& directory, const NameChar* name) noexcept
    {
        read_ = false;
        may_stand_ = may_stand_for_another(entry_kind(directory, name));
        if (may_stand_) {
            const std::basic_string_view<NameChar> whole(name);
            name_[whole.copy(name_.data(), max_name_length)] = 0;
        }
    }

    // Whether the entry `name` is the file the reference stands for.
    [[nodiscard]] bool is_met_in(Directory& directory, const NameChar* name) noexcept
    {
        if (!may_stand_) {
            return false;
        }
        if (!read_) {
            target_ = link_target(directory, name_.data());
            read_ = true;
        }
        return target_ != no_identity && own_identity(directory, name) == target_;
    }

private:
    std::array<NameChar, max_name_length + 1> name_{};
    bool may_stand_ = false;
    bool read_ = false;
    FileIdentity target_ = no_identity;
};

// Whether the entry whose status is `now` is still the one whose status was `chosen`: the same
// file by its identity where the status gives one, else by its kind, size and time.
[[nodiscard]] inline bool still_as_chosen(const EntryStatus& chosen,
                                          const EntryStatus& now) noexcept
{
    if (!chosen.read || !now.read || chosen.kind != now.kind) {
        return false;
    }
    if (chosen.identity != no_identity && now.identity != no_identity) {
        return chosen.identity == now.identity;
    }
    return chosen.size == now.size && chosen.modified == now.modified;
}

// What became of an entry handed to deletion or to the trash.
enum class Outcome {
    removed,        // deleted, or in the trash
    stayed,         // refused, or the call failed: it is where it was
    gone_for_good,  // Windows' trash only: it is gone, and the shell said it failed
    unconfirmed,    // Windows' trash only: it is gone, and the Recycle Bin's count did not rise
};
struct Removal {
    Outcome outcome = Outcome::stayed;
    Refusal refusal = Refusal::none;  // why it stayed, where it was refused before any call
    int error = 0;                    // the errno of the call that failed, where one did
    // A move into the trash that failed and could not take its info file back: why not.
    int record_error = 0;

    [[nodiscard]] bool removed() const noexcept { return outcome == Outcome::removed; }
};

// Deletes the entry unless it is refused, judged as it is just before it goes (Windows judges
// the file it opens to delete). Where `size` is given, the size of what was removed goes there,
// from the status that judged it (on Windows a query more, so only when asked). Where `now` is
// given, the entry's status that the caller read just before judges it in place of a status
// call of its own (POSIX; Windows judges the file it opens all the same).
[[nodiscard]] Removal delete_entry(Directory& directory, const NameChar* name,
                                   FileIdentity identity = no_identity,
                                   std::uint64_t* size = nullptr,
                                   const EntryStatus* now = nullptr) noexcept;

// Whether the folder's file system removes files faster in the order of their file numbers
// than in any other: ext4 and XFS, whose inodes and their bitmap blocks lie in number order, so
// that each removal dirties the blocks the one before it did. False elsewhere: tmpfs, network
// and FUSE file systems and Windows, where the order brings nothing, and btrfs, where it was
// measured no faster. Asked of the file system once a mount: the folders a tree's walk enters
// below a folder share its answer.
[[nodiscard]] bool removes_faster_by_identity(Directory& directory) noexcept;

// Starts the listing again from its first entry, for a second walk of the folder.
void restart_listing(Directory& directory) noexcept;

// Ends the listing and frees the directory; a failure where the end of the listing failed.
[[nodiscard]] Failure close_directory(Directory* directory) noexcept;

}  // namespace dirsweep
