#pragma once

// A platform that a test makes up: a folder's listing in a given order, entries of every kind and
// state, a listing that breaks off, a trash that is missing or takes only some files, output that
// cannot be written. It stands in for directory.hpp, trash.hpp and output.hpp (fake_platform.cpp
// is linked in place of src/posix/ or src/windows/), logs each deletion and move, and captures
// what the programs write. The programs run in-process on it, so a case costs no process, no root
// and no file system.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "directory.hpp"
#include "failure.hpp"
#include "name.hpp"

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
    std::string target{};                 // a link's: the name in the folder it leads to, if any
};

inline constexpr std::size_t never = std::numeric_limits<std::size_t>::max();

struct Folder {
    std::vector<Entry> entries;            // in the order the listing yields them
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
    bool close_fails = false;
    int output_error = 0;  // the errno with which standard output fails; 0: it is written
    bool output_on_screen = false;
    bool errors_on_screen = false;
    // SIGTERM, noted once this many entries have been removed; never: no request to stop.
    std::size_t stop_after = never;
};

// What a program did to the folder and wrote.
struct Log {
    int status = 0;
    std::vector<std::string> opened;  // each directory it opened, as given ("" for none)
    std::vector<std::string> deleted;
    std::vector<std::string> trashed;
    std::string output;
    std::string errors;
    int status_calls = 0;  // of refusal and entry_status, each standing for one call
};

enum class Which { dirsweep, sorted, preview };

// Runs the program on `folder` with the `arguments` after its name.
[[nodiscard]] Log run(Which program, const Folder& folder,
                      const std::vector<std::string>& arguments = {});

// Runs `body` on `folder`, with its result as the status: for a part of a program.
[[nodiscard]] Log run_part(const Folder& folder, const std::function<int()>& body);

// Names as the platform holds them: UTF-16 on Windows, bytes elsewhere.
[[nodiscard]] std::basic_string<NameChar> platform_name(std::string_view utf8);
[[nodiscard]] std::string utf8_name(const NameChar* name);

}  // namespace dirsweep::fake
