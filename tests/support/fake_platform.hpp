#pragma once

// A platform that a test makes up: a folder's listing in a given order, entries of every kind and
// state, a listing that breaks off, a trash that is missing or takes only some files, trashes
// that hold files trashed from the folder, output that cannot be written. It stands in for
// directory.hpp, trash.hpp, trash_records.hpp and output.hpp (fake_platform.cpp is linked in
// place of src/posix/ or src/windows/), logs each deletion, move and restore, and captures what
// the programs write. The programs run in-process on it, so a case costs no process, no root
// and no file system.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/directory.hpp"
#include "system/failure.hpp"
#include "system/name.hpp"
#include "system/output.hpp"

namespace dirsweep::fake {

// One entry of the folder, as the test describes it; names are UTF-8.
struct Entry {
    std::string name;
    EntryKind kind = EntryKind::file;
    std::uint64_t size = 0;
    bool read_only = false;
    bool no_status = false;     // its status cannot be read
    bool undeletable = false;   // refused only when tried: a folder not writable, a file held open
    bool replaced = false;      // another file has taken its name since the listing
    bool unsafe_name = false;   // no path names it exactly (Windows)
    bool untrashable = false;   // the trash does not take it
    bool record_stays = false;  // untrashable, and its info file cannot be taken back either
    bool gone_for_good =
        false;  // Windows: the shell deletes it, and the Recycle Bin has not got it
    FileIdentity identity = no_identity;  // its file number; none: its place in the listing
    std::int64_t modified = 0;            // when its contents last changed
    std::int64_t changed = 0;             // when it last changed at all (its change time)
    std::string target{};                 // a link's: the name in the folder it leads to, if any
    bool leads_to_folder = false;         // a link's: it leads to a folder
    std::string contents{};               // a file's first bytes, where a test reads them
};

inline constexpr std::size_t never = std::numeric_limits<std::size_t>::max();

// A record in one of the trashes that dirsweep-restore reads, of a file trashed from the folder.
struct Trashed {
    std::string name;           // in the folder
    std::string date{};         // of the deletion, "YYYY-MM-DDThh:mm:ss"
    std::int64_t recorded = 0;  // when the record was written, as time_of_records_now
    std::size_t trash = 0;      // which of the folder's trashes holds it
    std::string trashed{};      // its name in the trash; none: its name, then a number
    bool unreadable = false;    // the record cannot be read or is not whole
    int read_error = 0;         // for an unreadable one, what its reading met, if anything
    bool file_missing = false;  // the trash does not hold its file
    bool stuck = false;         // the rename that puts it back fails
    bool record_stays = false;  // its record cannot be removed
};

// One of the trashes, as dirsweep-restore finds it.
struct RecordedTrash {
    std::string path;
    Failure failure{};                // why it cannot be used or listed
    std::uint64_t other_records = 0;  // of files from other folders
    std::string newest_other_folder{};
};

struct Folder {
    std::vector<Entry> entries;  // in the order the listing yields them
    // For a tree's sweep: the folders below, each the folder of the directory entry named as
    // its `name`, how opening it from here goes (entered, or a link, another mount, no longer a
    // folder), whether it is a sweep's folder beside a holding record, and its identity (two
    // folders with one are one folder, met twice); this folder is the top of a mount or not.
    std::vector<Folder> below{};
    std::string name{};
    Unentered opens_as = Unentered::none;
    bool held_sweep = false;
    std::uint64_t identity = 0;  // none: its place in the walk
    bool mount_top = false;
    Failure open_failure{};                // why the folder cannot be opened; none: it opens
    std::size_t breaks_off_after = never;  // names listed before the listing fails
    int break_error = EIO;
    bool identities_hold = true;      // the listing's file numbers can be held against the status
    bool kinds_unlisted = false;      // the listing does not say what each entry is
    bool faster_by_identity = false;  // a file system that removes faster in file number order
    // The trash: its place, or where it has none, why, and the path that concerns.
    Failure trash_failure{};
    std::string trash_path = "/home/user/.local/share/Trash";
    bool trash_is_recycle_bin = false;
    bool trash_exists = true;
    bool in_a_trash = false;  // the folder is a trash's, or inside one
    // A holding folder (--move-to): why it cannot be opened or may not hold the files, the path
    // that concerns or of the sweep's folder made, and whether its record cannot be made durable.
    Failure holding_open_failure{};
    Failure holding_failure{};
    std::string holding_place = "/media/disk/held/2026-12-22T10-00-00";
    bool holding_record_fails = false;
    bool close_fails = false;
    int output_error = 0;  // the errno with which standard output fails; 0: it is written
    bool output_on_screen = false;
    bool errors_on_screen = false;
    bool input_on_screen = false;  // with errors_on_screen: a question can be asked
    // The lines typed in answer, each without its end, and after the last: what came then.
    std::vector<std::string> answers{};
    LineRead after_answers = LineRead::timed_out;
    // SIGTERM, noted once this many entries have been removed; never: no request to stop.
    std::size_t stop_after = never;
    // What dirsweep-restore finds: the folder's trashes and their records of its files; or why
    // the folder's own path cannot be read.
    std::vector<RecordedTrash> trashes = {{.path = "/home/user/.local/share/Trash"}};
    std::vector<Trashed> records{};
    Failure trashes_failure{};
    std::int64_t records_now = 1'000;  // time_of_records_now
    // A plan file: its text where there is one; the folder's identity as a plan names it. It is
    // read a few bytes at a time, so that its lines reach across blocks. A piped plan is read
    // once; a plan that changes is read as `plan_read_again` from its start again.
    bool plan_exists = false;
    std::string plan{};
    bool plan_piped = false;
    std::optional<std::string> plan_read_again{};
    std::string plan_identity = "fake 1";
};

// What a program did to the folder and wrote.
struct Log {
    int status = 0;
    std::vector<std::string> opened;  // each directory it opened, as given ("" for none)
    std::vector<std::string> deleted;
    std::vector<std::string> trashed;
    std::vector<std::string> moved;     // into a holding folder
    std::vector<std::string> holdings;  // each holding folder opened, as given
    bool holding_made = false;          // a sweep's folder and record were made
    std::vector<std::string> restored;  // each name a file came back to
    std::vector<std::string> dropped;   // each trash record removed, by its name in the trash
    std::string output;
    std::string errors;
    std::string plan;      // the plan written, whole
    int status_calls = 0;  // of refusal and entry_status, each standing for one call
    int asked_within = 0;  // the seconds a question waited for its answer; 0: none was asked
    int answers_read = 0;  // the lines of `answers` read
    int typed_ahead_discarded = 0;  // the times what was typed before a question was thrown away
};

enum class Which { dirsweep, sorted, preview, restore };

// Runs the program on `folder` with the `arguments` after its name.
[[nodiscard]] Log run(Which program, const Folder& folder,
                      const std::vector<std::string>& arguments = {});

// Runs `body` on `folder`, with its result as the status: for a part of a program.
[[nodiscard]] Log run_part(const Folder& folder, const std::function<int()>& body);

// Names as the platform holds them: UTF-16 on Windows, bytes elsewhere.
[[nodiscard]] std::basic_string<NameChar> platform_name(std::string_view utf8);
[[nodiscard]] std::string utf8_name(const NameChar* name);

}  // namespace dirsweep::fake
