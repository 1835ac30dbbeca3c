#pragma once

// What a run of dirsweep-sorted shares, its sweep's or its plan's apply: the options, the state
// that the run's folders share, and where each folder's files go and each file's removal, with
// all that a removal says.

#include <algorithm>
#include <new>
#include <vector>

#include "choice/choice_options.hpp"
#include "programs/command_line.hpp"
#include "programs/exit_status.hpp"
#include "removal/holding_option.hpp"
#include "removal/remover.hpp"
#include "removal/run_frame.hpp"
#include "removal/trash.hpp"
#include "rule/sorted_listing.hpp"
#include "system/directory.hpp"
#include "text/messages.hpp"
#include "text/record_log.hpp"
#include "text/tally.hpp"

namespace dirsweep::sorted {

inline constexpr Program program = {
    "dirsweep-sorted",
    "Sweeps DIRECTORY (the working directory when none is given) as dirsweep does,\n"
    "but meets its names in the order NTFS lists them, whatever the file system:\n"
    "after each name kept, every later name that repeats it up to its last ']' is\n"
    "deleted. The whole listing is read and sorted first; if it cannot be read\n"
    "whole, nothing is deleted. --prefer and --largest keep another member of each\n"
    "such group instead of its first, and --protect and --only keep names out of\n"
    "reach. Directories and read-only files are never deleted; each deletion that\n"
    "fails is reported as \"nelze smazat: NAME\" (Czech for \"cannot delete\").\n"
    "Look first with: dirsweep-preview --sorted [DIRECTORY]\n",
    "Exit status: 0 when the whole listing was read, however many deletions failed;\n"
    "1 when the folder cannot be entered or read whole, is a trash's, has no trash\n"
    "(--trash), DIR may not hold its files or their record cannot be kept\n"
    "(--move-to), the log cannot be written (--verbose), or the question asked on a\n"
    "terminal was not answered y; 2 for a bad option or a second directory; 128 +\n"
    "the signal when stopped by one, after the file it is at.\n",
};

struct Options : CommonOptions, ChoiceOptions, HoldingOption {
    OptionValues apply;
    bool for_scripts = false;
    bool interactive = false;
    bool quiet = false;
    bool recursive = false;
    bool trash = false;
    bool verbose = false;
    bool yes = false;

    // The plan to apply, or null.
    [[nodiscard]] const NameChar* plan_file() const noexcept
    {
        return apply.all().empty() ? nullptr : apply.all().front();
    }
};

inline constexpr auto options_table = joined<Option<Options>>(
    std::array<Option<Options>, 1>{{
        {'0', "null", &Options::for_scripts,
         "the log as records for scripts (implies --verbose):\nthe verb, a tab and the name as it "
         "is, ended by a\nNUL byte"},
    }},
    choice_option_rows<Options>,
    std::array<Option<Options>, 10>{{
        {'i', "interactive", &Options::interactive,
         "ask on the terminal, group by group, which member\nstays (? at a question lists the "
         "answers), then\nremove as the answers say: as --apply of a plan\nwith those answers"},
        {.name = "apply",
         .help = "remove what the plan FILE that\ndirsweep-preview --plan=FILE wrote "
                 "marks delete, in\nthe folder it names: each only while it, and the\n"
                 "member its group keeps, are still as the plan saw\nthem and in one group",
         .values = &Options::apply,
         .value_name = "FILE",
         .once = true},
        move_to_option<Options>,
        {'q', "quiet", &Options::quiet,
         "no summary line at the end, which a sweep writes\non a terminal even without "
         "--verbose"},
        {'r', "recursive", &Options::recursive,
         "sweep every folder below DIRECTORY too, each on its\nown: a group never spans two "
         "folders; links, other\nmounts, trashes and holding folders are not entered"},
        {'t', "trash", &Options::trash,
         "move the files into the trash (the Recycle Bin on\nWindows) instead of deleting them; "
         "a folder whose\nfiles have no trash moves nothing"},
        {'v', "verbose", &Options::verbose,
         "write \"deleted NAME\" or \"trashed NAME\" on standard\noutput for each file removed"},
        {'y', "yes", &Options::yes,
         "delete without asking first, which a sweep that\ndeletes for good does on a terminal"},
        help_option<Options>,
        version_option<Options>,
    }});

// What does not go together: the trash and a holding folder; a plan, which decided, and an
// option that decides.
inline constexpr std::array<Clash, 8> clashes = {{
    trash_or_holding,
    {"apply", "prefer", UsageError::apply_and_choice, Clash::Named::long_form},
    {"apply", "largest", UsageError::apply_and_choice, Clash::Named::long_form},
    {"apply", "protect", UsageError::apply_and_choice, Clash::Named::long_form},
    {"apply", "only", UsageError::apply_and_choice, Clash::Named::long_form},
    {"apply", "sets", UsageError::apply_and_choice, Clash::Named::long_form},
    {"apply", "recursive", UsageError::apply_and_choice, Clash::Named::by_letter},
    {"apply", "interactive", UsageError::review_and_apply},
}};

// The files a question counted, by identity: only these may go once it is answered.
class CountedFiles {
public:
    // Counts the file `name` of the listing `list` of `directory`; false where memory is short.
    [[nodiscard]] bool count(Directory& directory, const NameList& list, const NameChar* name)
    {
        try {
            identities_.push_back(identity_of(directory, list, name));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // Once every file is counted.
    void close() { std::ranges::sort(identities_); }
    // Whether the file `name` of the listing `list` is one counted.
    [[nodiscard]] bool holds(Directory& directory, const NameList& list,
                             const NameChar* name) const noexcept
    {
        const FileIdentity identity = identity_of(directory, list, name);
        return identity != no_identity && std::ranges::binary_search(identities_, identity);
    }

private:
    // The listing's number where it holds, else the entry's own (on Windows, an open each).
    static FileIdentity identity_of(Directory& directory, const NameList& list,
                                    const NameChar* name) noexcept
    {
        return list.identities_hold() ? list.identity_of(name) : own_identity(directory, name);
    }

    std::vector<FileIdentity> identities_;
};

// What the sweep of a folder, or of a tree, shares between its folders.
struct SweepRun {
    const Options& options;
    RunFrame& frame;  // what a run opens, and each folder's remover
    RecordLog& log;
    Tally* tally = nullptr;                 // null where nothing is summed up
    SaidReasons said{};                     // the reasons of failed removals said so far, each once
    const CountedFiles* counted = nullptr;  // where a question over a tree counted what may go
    bool top_swept = false;                 // the top folder's listing was read and its sweep begun
};

// One run of dirsweep-sorted, its sweep's or its apply's: the run's frame, with its log and
// tally, and the run's end.
class SortedFrame {
public:
    // `shows_progress`: whether a line on a terminal may say how far the run is.
    SortedFrame(const Options& options, bool shows_progress) noexcept;

    // Opens the holding folder given, then the folder at `folder`, which messages name so; false
    // after saying why, the exit status failed.
    [[nodiscard]] bool open(const NameChar* folder);

    // Once open.
    [[nodiscard]] Directory& directory() noexcept { return frame_.directory(); }
    [[nodiscard]] SweepRun& run() noexcept { return run_; }
    [[nodiscard]] ExitStatus& status() noexcept { return frame_.status(); }

    // Ends the run once its folders are done, `failure` what ended its walk: the log finished,
    // the summary said where `summary`, the patterns that matched nothing where `unmatched`, the
    // holding folder's record made sure and the folder closed. The exit status.
    [[nodiscard]] int finish(bool summary, bool unmatched, Failure failure);

private:
    const Options& options_;
    RunFrame frame_;
    RecordLog log_;
    Tally tally_;
    SweepRun run_;
    const NameChar* shown_ = nullptr;
};

// Whether the sweep asks before it deletes for good: on a terminal, a sweep that deletes (moves
// nothing) and was not told --yes.
[[nodiscard]] bool asks(const Options& options) noexcept;

// Whether the sweep may delete for good `files` files of `bytes` bytes: asked once, what they
// are said first. False after saying that nothing was.
[[nodiscard]] bool answered_yes(const Options& options, std::uint64_t files, std::uint64_t bytes);

// With -i: the view asked about, and the plan its answers make applied; the exit status.
[[nodiscard]] int apply_answers(const Options& options);

// Whether the run ends with its summary: on a terminal a run says what it did; a script or a
// scheduled task sees what it asks.
[[nodiscard]] bool sums_up(const Options& options) noexcept;

// Removes `name` of `directory`, shown as `shown`, by `remover`, judged as it is just before it
// goes (by `now`, where given: remover.hpp); logs it and sums it up. False when the run is to
// stop: at a file that is gone and that the Recycle Bin may not have (a Windows shell that deleted
// it for good, or a count that did not rise).
bool remove_entry(SweepRun& run, Directory& directory, const Remover& remover, const NameChar* name,
                  FileIdentity identity, const NameChar* shown, const EntryStatus* now = nullptr);

// Carries out the plan given with --apply (apply.cpp); the exit status.
int apply_plan(const Options& options);

// Whether --apply is given without a directory: the plan names its folder. False after the
// usage error, said.
bool apply_is_sound(const Options& options) noexcept;

}  // namespace dirsweep::sorted
