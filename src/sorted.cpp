// dirsweep-sorted [-0] [CHOICE OPTIONS] [-t] [-v] [DIRECTORY]: dirsweep's sweep, in the order NTFS
// lists names, on any file system, deleting or moving into the trash. It reads the whole listing
// first, sorts it, and only then deletes, a whole group at a time, keeping the member the options
// choose.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "choice_options.hpp"
#include "command_line.hpp"
#include "directory.hpp"
#include "dot_entries.hpp"
#include "exit_status.hpp"
#include "failure_message.hpp"
#include "folder_reach.hpp"
#include "holding.hpp"
#include "holding_option.hpp"
#include "link_targets.hpp"
#include "output.hpp"
#include "plan_file.hpp"
#include "plan_format.hpp"
#include "plan_writer.hpp"
#include "programs.hpp"
#include "progress.hpp"
#include "record_log.hpp"
#include "remover.hpp"
#include "sorted_listing.hpp"
#include "sorted_plan.hpp"
#include "survivor.hpp"
#include "tally.hpp"
#include "trash.hpp"
#include "tree_walk.hpp"
#include "version.hpp"

namespace dirsweep {
namespace {

constexpr Program program = {
    "dirsweep-sorted",
    "Sweeps DIRECTORY (the working directory when none is given) as dirsweep does,\n"
    "but meets its names in the order NTFS lists them, whatever the file system:\n"
    "after each name kept, every later name that repeats it up to its last ']' is\n"
    "deleted. The whole listing is read and sorted first; if it cannot be read\n"
    "whole, nothing is deleted. --prefer and --largest keep another member of each\n"
    "such group instead of its first, and --protect and --only keep names out of\n"
    "reach. Directories and read-only files are never deleted; each deletion that\n"
    "fails is reported as \"nelze smazat: NAME\".\n"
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

constexpr auto options_table = joined<Option<Options>>(
    std::array<Option<Options>, 1>{{
        {'0', "null", &Options::for_scripts,
         "the log as records for scripts (implies --verbose):\nthe verb, a tab and the name as it "
         "is, ended by a\nNUL byte"},
    }},
    choice_option_rows<Options>,
    std::array<Option<Options>, 9>{{
        {.name = "apply",
         .help = "remove what the plan FILE that\ndirsweep-preview --plan=FILE wrote "
                 "marks delete, in\nthe folder it names: each only while it, and the\n"
                 "member its group keeps, are still as the plan saw\nthem and in one group",
         .values = &Options::apply,
         .value_name = "FILE"},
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

// What the sweep of a folder, or of a tree, shares between its folders.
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

struct SweepRun {
    const Options& options;
    const NameOrder& order;
    Holding* holding = nullptr;  // with --move-to
    // The holding folder is prepared for the top folder (whose records name each folder below
    // it) before any file of it or below it moves.
    bool holding_prepared = false;
    RecordLog& log;
    Tally* tally = nullptr;  // null where nothing is summed up
    MatchedPatterns& patterns;
    ExitStatus& status;
    Progress& progress;
    SaidReasons said{};                     // the reasons of failed removals said so far, each once
    const CountedFiles* counted = nullptr;  // where a question over a tree counted what may go
    bool top_swept = false;                 // the top folder's listing was read and its sweep begun
    std::time_t swept_at = std::time(nullptr);  // what each move into the trash is dated
};

// Whether a move failed for want of room where it goes: no space left, or no quota.
constexpr bool takes_no_more(int error) noexcept
{
#ifdef EDQUOT
    if (error == EDQUOT) {
        return true;
    }
#endif
    return error == ENOSPC;
}

// Removes `name` of `directory`, shown as `shown`, by `remover`, judged as it is just before it
// goes (by `now`, where given: remover.hpp); logs it and sums it up. False when the sweep is to
// stop: at a file that is gone and that the Recycle Bin may not have (a Windows shell that deleted
// it for good, or a count that did not rise).
bool remove_entry(SweepRun& run, Directory& directory, const Remover& remover, const NameChar* name,
                  FileIdentity identity, const NameChar* shown, const EntryStatus* now = nullptr)
{
    Tally* const tally = run.tally;
    Progress& progress = run.progress;
    // Weighed only for the summary and the progress, since on Windows that costs a query per
    // file.
    const bool weighed = tally != nullptr || progress.shown();
    std::uint64_t size = 0;
    const Removal removal =
        remover.remove(directory, name, identity, weighed ? &size : nullptr, now);
    if (removal.outcome != Outcome::stayed) {
        progress.removed(size);
    } else {
        progress.clear();
    }
    // What is gone from the folder counts as removed, though the sweep stops after it.
    if (tally != nullptr && removal.outcome == Outcome::stayed) {
        ++tally->refused;
    } else if (tally != nullptr) {
        ++tally->removed;
        tally->bytes_removed += size;
    }
    if (removal.removed()) {
        run.log.record(removed_word(remover.kind()), shown);
    } else if (removal.record_error != 0) {
        progress.clear();
        say_record_left(program.name, left_record(*remover.trash()), removal.record_error);
        report_failed_deletion(shown);
    } else if (removal.outcome == Outcome::gone_for_good ||
               removal.outcome == Outcome::unconfirmed) {
        progress.clear();
        (removal.outcome == Outcome::gone_for_good ? say_gone_for_good : say_unconfirmed)(
            program.name, shown);
        return false;
    } else if (removal.error != 0) {
        // A trash or holding folder that can take no more ends the moves, as a holding folder
        // that cannot take a sweep's folder does: each move after would fail the same way.
        const bool full = remover.kind() != RemovalKind::deletion && takes_no_more(removal.error);
        progress.clear();
        if (full || run.said.first(removal.error)) {
            say_removal_failed(program.name, shown, remover.kind(), removal.error, full);
        }
        report_failed_deletion(shown);
        if (full) {
            run.status.fail();
            return false;
        }
    } else {
        report_failed_deletion(shown);
    }
    return true;
}

// The sweep of the listed names, decided a group at a time: every member but the one kept and
// those out of reach is removed. Where the file system removes faster so, the names go once all
// are decided, in the order of the file numbers the listing gave; else each group's as it is
// decided. Each is judged afresh just before it goes, and goes only while its group's kept
// member is still the file chosen. False when the sweep was stopped: at a file that is gone and
// that the Recycle Bin may not have (a Windows shell that deleted it for good, or a count that
// did not rise), or when asked to stop.
bool sweep_names(SweepRun& run, Directory& directory, const NameList& list,
                 const LinkTargets& targets, const Remover& remover, TreePath& path)
{
    const SurvivorRules rules = run.options.rules();
    const NameOrder& order = run.order;
    bool stopped = false;
    // Whether `kept` is still the file chosen: by the status read when it was chosen, else by
    // the number the listing gave it.
    const auto still_kept = [&](const NameChar* kept, const EntryStatus& chosen) {
        const EntryStatus now = entry_status(directory, kept);
        return chosen.read ? still_as_chosen(chosen, now)
                           : now.read && now.identity == list.identity_of(kept);
    };
    const auto remove = [&](const NameChar* name, const NameChar* kept, const EntryStatus& chosen) {
        // Asked to stop: the removals end here, and what was done is logged and summed up.
        if (stop_requested() != 0) {
            stopped = true;
            return;
        }
        if (run.counted != nullptr && !run.counted->holds(directory, list, name)) {
            run.progress.clear();
            say_not_counted(program.name, path.of(name));
            return;
        }
        if (!still_kept(kept, chosen)) {
            run.progress.clear();
            say_kept_changed(program.name, path.of(name), kept);
            return;
        }
        stopped =
            !remove_entry(run, directory, remover, name, list.identity_of(name), path.of(name));
    };
    // The names to remove in file number order, each with its group's kept name, which the
    // listing's number then tells; where memory is short for it, the sweep goes in name order.
    struct Later {
        const NameChar* name;
        const NameChar* kept;
    };
    std::vector<Later> by_identity;
    if (list.identities_hold() && removes_faster_by_identity(directory)) {
        try {
            by_identity.reserve(list.names().size());
        } catch (const std::bad_alloc&) {
            by_identity.clear();
        }
    }
    const bool later = by_identity.capacity() != 0;
    // Where the listing gives no number to tell the kept file by, its status does: the one the
    // choice read, else one read before the group's first removal.
    EntryStatus chosen;
    bool pending = false;
    plan_sorted_sweep(
        directory, list, rules, order,
        [&](const NameChar* name) { return targets.holds(directory, list, name); },
        PlanVisit{[](std::span<const NameChar* const> members) { return members.size() > 1; },
                  [&](const PlannedGroup& group) {
                      chosen = group.choice.status;
                      pending = !chosen.read && !list.identities_hold();
                      return true;
                  },
                  [&](const PlannedGroup& group, std::size_t member, Fate fate) {
                      if (fate != Fate::remove) {
                          return true;
                      }
                      if (later) {
                          by_identity.push_back({group.members[member], group.kept()});
                          return true;
                      }
                      if (pending) {
                          chosen = entry_status(directory, group.kept());
                          pending = false;
                      }
                      remove(group.members[member], group.kept(), chosen);
                      return !stopped;
                  },
                  [](const PlannedGroup& /*group*/) {}});
    // In place, so that the order costs no more than its pointers; names of one file (hard
    // links) go in name order.
    std::sort(by_identity.begin(), by_identity.end(), [&](const Later& a, const Later& b) {
        const FileIdentity first = list.identity_of(a.name);
        const FileIdentity second = list.identity_of(b.name);
        return first != second ? first < second : sorts_before(order, a.name, b.name);
    });
    for (const Later& entry : by_identity) {
        if (stopped) {
            break;
        }
        remove(entry.name, entry.kept, EntryStatus{});
    }
    return !stopped;
}

// How long a question waits for its answer: a console of a scheduled task that nobody sees
// gets none.
constexpr int answer_within_seconds = 60;

// How the sweep removes files.
RemovalKind run_removal_kind(const Options& options) noexcept
{
    return options.trash                         ? RemovalKind::trash
           : options.holding_folder() != nullptr ? RemovalKind::holding
                                                 : RemovalKind::deletion;
}

// Whether the sweep asks before it deletes for good: on a terminal, a sweep that deletes (moves
// nothing) and was not told --yes.
bool asks(const Options& options) noexcept
{
    return !options.yes && !options.trash && options.holding_folder() == nullptr && can_ask();
}

// Whether the sweep may delete for good `files` files of `bytes` bytes: asked once, what they
// are said first. False after saying that nothing was.
bool answered_yes(const Options& options, std::uint64_t files, std::uint64_t bytes)
{
    if (files == 0) {
        return true;
    }
    ask_to_delete_for_good(program.name, options.directory, files, bytes);
    const Answer answer = answer_within(answer_within_seconds);
    if (answer != Answer::yes) {
        say_nothing_deleted(program.name, answer == Answer::no);
    }
    return answer == Answer::yes;
}

// The files and bytes the sweep of a folder would delete now, added to `files` and `bytes` and
// each file to `counted`; with -r its subfolders into `found`. A folder that cannot be read
// counts nothing. False where memory is short.
bool count_removals(const Options& options, const NameOrder& order, Directory& directory,
                    TreePath& path, Subfolders& found, std::uint64_t& files, std::uint64_t& bytes,
                    CountedFiles& counted)
{
    NameList list;
    LinkTargets targets;
    if (read_sorted_listing(directory, list, &order).failed() ||
        !targets.find(directory, list, options.rules(), order)) {
        return true;
    }
    bool held = true;
    for_each_removal_now(directory, list, options.rules(), order, targets,
                         [&](const NameChar* name, std::uint64_t size) {
                             ++files;
                             bytes += size;
                             held = held && counted.count(directory, list, name);
                         });
    if (options.recursive) {
        (void)note_subfolders(directory, list, path, found,
                              [](const NameChar* /*path*/, PassedOver /*why*/) {});
    }
    return held;
}

// Where the files of the folder go, settled before the first of them moves: `remover`, with the
// trash it opens in `trash`. `below` is the folder's path from the top, null for the top, and
// `shown` how messages name it. False after saying why its files have nowhere to go.
bool prepare_removal(SweepRun& run, const Directory& directory, const NameChar* below,
                     const NameChar* shown, Remover& remover, Trash*& trash)
{
    const Options& options = run.options;
    if (options.trash) {
        TrashPlace place;
        Failure why;
        trash = open_trash(directory, run.swept_at, place, why);
        if (trash == nullptr) {
            run.progress.clear();
            say_no_trash(program.name, shown, place, why);
            run.status.fail();
            return false;
        }
        remover = Remover::to_trash(trash);
    } else if (run.holding != nullptr && (below != nullptr || run.holding_prepared)) {
        if (Failure why; !hold_files_of(*run.holding, directory, below, why)) {
            run.progress.clear();
            say_failure(program.name, shown, why);
            run.status.fail();
            return false;
        }
        remover = Remover::to_holding(run.holding);
    } else if (run.holding != nullptr) {
        PathText place;
        if (Failure why; !prepare_holding(*run.holding, directory, false, place, why)) {
            run.progress.clear();
            say_no_holding(program.name, options.holding_folder(), place, why);
            run.status.fail();
            return false;
        }
        run.holding_prepared = true;
        remover = Remover::to_holding(run.holding);
    }
    return true;
}

// Sweeps one folder of the run: reads its whole listing, then removes what its groups do not
// keep; with -r notes its subfolders in `found`. A folder that cannot be read whole, or whose
// files have nowhere to go, is said and left as it is. False when the sweep is to stop.
bool sweep_folder(SweepRun& run, Directory& directory, TreePath& path, Subfolders& found)
{
    const Options& options = run.options;
    const bool top = path.length() == 0;
    const auto folder = [&] { return top ? options.directory : path.folder(); };
    NameList list;
    LinkTargets targets;
    Failure failure = top && in_a_trash(directory) ? Failure{Cause::inside_trash, 0} : Failure{};
    if (!failure.failed()) {
        failure = read_sorted_listing(directory, list, &run.order);
    }
    if (!failure.failed() && !targets.find(directory, list, options.rules(), run.order)) {
        failure = Failure::of_system(ENOMEM);
    }
    if (failure.failed()) {
        run.progress.clear();
        say_failure(program.name, folder(), failure);
        run.status.fail();
        return !top;
    }
    // The folders below are walked once this one is done with, swept or not.
    const auto walk_on = [&] {
        if (options.recursive && !note_subfolders(directory, list, path, found,
                                                  [&](const NameChar* shown, PassedOver why) {
                                                      run.log.record(passed_over_word(why), shown);
                                                  })) {
            run.progress.clear();
            say_failure(program.name, folder(), Failure::of_system(ENOMEM));
            run.status.fail();
        }
        return true;
    };
    // Where the files go is settled before the first of them moves; a folder below whose files
    // have nowhere to go is left as it is.
    Remover remover;
    Trash* trash = nullptr;
    if (!prepare_removal(run, directory, top ? nullptr : path.folder(), folder(), remover, trash)) {
        return !top && walk_on();
    }
    if (top && !options.recursive && asks(options)) {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
        for_each_removal_now(directory, list, options.rules(), run.order, targets,
                             [&](const NameChar* /*name*/, std::uint64_t size) {
                                 ++files;
                                 bytes += size;
                             });
        if (!answered_yes(options, files, bytes)) {
            run.status.fail();
            return false;
        }
    }
    run.top_swept = run.top_swept || top;
    const Tally before = run.tally != nullptr ? *run.tally : Tally{};
    run.progress.folder(list.names().size());
    const bool going = sweep_names(run, directory, list, targets, remover, path);
    if (trash != nullptr) {
        close_trash(trash);
    }
    if (run.tally != nullptr) {
        const auto names = list.names();
        const auto dots = std::count_if(names.begin(), names.end(),
                                        [](const NameChar* name) { return is_dot_entry(name); });
        run.tally->kept += names.size() - std::size_t(dots) -
                           (run.tally->removed - before.removed) -
                           (run.tally->refused - before.refused);
        run.tally->folders += options.recursive ? 1 : 0;
    }
    run.patterns.note(options.rules(), run.order, list.names());
    if (!going) {
        run.status.fail();
        return false;
    }
    return walk_on();
}

// Whether the run ends with its summary: on a terminal a sweep says what it did; a script or a
// scheduled task sees what it asks.
bool sums_up(const Options& options) noexcept
{
    return options.verbose || options.for_scripts || (!options.quiet && standard_error_is_screen());
}

// The sweep of the folder in NTFS order, and with -r of every folder below it; the exit status.
int sweep_sorted(const Options& options)
{
    // A message that cannot be written must not end the sweep, nor a request to stop before
    // what was done is logged.
    ignore_closed_pipes();
    defer_stop_requests();
    ExitStatus status;
    Failure failure;
    Holding* holding = nullptr;
    if (!open_given_holding(program.name, options, holding)) {
        status.fail();
        return status.code();
    }
    if (options.recursive) {
        allow_many_open_folders();
    }
    Directory* directory = open_directory(options.directory, failure);
    if (directory == nullptr) {
        say_failure(program.name, options.directory, failure);
        if (holding != nullptr) {
            (void)close_holding(holding);
        }
        status.fail();
        return status.code();
    }
    const HeldNameOrder order;
    if (order.get() == nullptr) {
        failure = Failure::of_system(ENOMEM);
    }
    RecordLog log(options.verbose, options.for_scripts);
    Tally tally;
    const bool summed = sums_up(options);
    MatchedPatterns patterns(options.rules());
    // A log of the files on the same terminal shows the walk going already.
    Progress progress(program.name,
                      options.recursive && !((options.verbose || options.for_scripts) &&
                                             standard_output_is_screen()),
                      run_removal_kind(options));
    SweepRun run{.options = options,
                 .order = *order.get(),
                 .holding = holding,
                 .log = log,
                 .tally = summed ? &tally : nullptr,
                 .patterns = patterns,
                 .status = status,
                 .progress = progress};
    const auto said_failed = [&](const NameChar* path, const Failure& why) {
        progress.clear();
        say_failure(program.name, path, why);
        status.fail();
    };
    const auto passed_over = [&](const NameChar* path, PassedOver why) {
        log.record(passed_over_word(why), path);
    };
    bool asked = true;
    CountedFiles counted;
    if (!failure.failed() && options.recursive && asks(options)) {
        // What a tree's sweep would delete is counted over the whole tree first, and only what
        // was counted may go: the answer is to that.
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
        bool held = true;
        Failure ignored;
        (void)walk_tree(*directory, true,
                        TreeVisit{[&](Directory& folder, TreePath& path, Subfolders& found) {
                                      held = count_removals(options, *order.get(), folder, path,
                                                            found, files, bytes, counted);
                                      return held;
                                  },
                                  [](const NameChar* /*path*/, PassedOver /*why*/) {},
                                  [](const NameChar* /*path*/, const Failure& /*why*/) {}},
                        ignored);
        restart_listing(*directory);
        counted.close();
        run.counted = &counted;
        if (!held) {
            failure = Failure::of_system(ENOMEM);
        } else if (asked = answered_yes(options, files, bytes); !asked) {
            status.fail();
        }
    }
    if (!failure.failed() && asked &&
        !walk_tree(*directory, options.recursive,
                   TreeVisit{[&](Directory& folder, TreePath& path, Subfolders& found) {
                                 return sweep_folder(run, folder, path, found);
                             },
                             passed_over, said_failed},
                   failure)) {
        status.fail();
    }
    progress.clear();
    const int log_error = log.finish();
    if (run.top_swept && summed) {
        say_sweep_summary(program.name, tally, run_removal_kind(options));
    }
    if (run.top_swept) {
        patterns.say_unmatched(program.name, options.rules());
    }
    if (holding != nullptr) {
        if (const Failure unsure = close_holding(holding); unsure.failed()) {
            say_holding_record_unsure(program.name, options.holding_folder(), unsure);
            status.fail();
        }
    }
    if (const Failure closed = close_directory(directory); !failure.failed()) {
        failure = closed;
    }
    if (failure.failed()) {
        say_failure(program.name, options.directory, failure);
        status.fail();
    } else if (log_error != 0) {
        say_output_failure(program.name, log_error);
        status.fail();
    }
    return status.code();
}

// A removal of the plan, once the links that stay have been checked and its group found as
// the plan saw it in the listing: the record, and its group's survivor, looked at once more just
// before the removal.
struct PlannedRemoval {
    const plan::Record* record;
    const plan::Record* survivor;
};

// The identities of the files a plan removes, sorted: a file with another name among them has
// its change time changed by that name's removal.
class RemovedIdentities {
public:
    explicit RemovedIdentities(const plan::Plan& plan)
    {
        for (const plan::Record& record : plan.records) {
            if (record.role == plan::Role::removes && record.identity != no_identity) {
                identities_.push_back(record.identity);
            }
        }
        std::ranges::sort(identities_);
    }

    // Whether removals of the plan other than `record` itself take a name of its file.
    [[nodiscard]] bool shares_names(const plan::Record& record) const noexcept
    {
        const auto [first, last] =
            std::equal_range(identities_.begin(), identities_.end(), record.identity);
        const std::ptrdiff_t own = record.role == plan::Role::removes ? 1 : 0;
        return record.identity != no_identity && last - first > own;
    }

private:
    std::vector<FileIdentity> identities_;
};

// Whether the entry at `name` is still what the plan saw as `record`, by its status now (into
// `now`) and its own identity (on Windows, whose statuses give none, its file index and change
// time).
bool is_as_planned(Directory& directory, const plan::Record& record, const NameChar* name,
                   const RemovedIdentities& removed, EntryStatus& now)
{
    now = entry_status(directory, name);
    FileIdentity identity = now.identity;
    if (identity == no_identity && now.read) {
        identity = own_identity(directory, name, &now.changed);
    }
    return plan::as_planned(record, now, identity, removed.shares_names(record));
}

// A folder's listing now, sorted as the sweep sorts it, and the group of it each name is in.
class GroupedListing {
public:
    static constexpr std::size_t absent = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t nearby = 8;  // names looked at one by one before a search

    // Reads and groups the listing of `directory`; why that failed, where it did.
    Failure read(Directory& directory, const NameOrder& order)
    {
        order_ = &order;
        restart_listing(directory);
        if (const Failure failure = read_sorted_listing(directory, list_, &order);
            failure.failed()) {
            return failure;
        }
        const std::span<const NameChar* const> listed = list_.names();
        try {
            groups_.resize(listed.size());
        } catch (const std::bad_alloc&) {
            return Failure::of_system(ENOMEM);
        }
        std::uint32_t group = 0;
        for_each_group(
            listed, [&](std::span<const NameChar* const> members, const NameChar* /*previous*/) {
                const auto first = std::size_t(members.data() - listed.data());
                std::fill_n(groups_.begin() + std::ptrdiff_t(first), members.size(), group++);
            });
        return {};
    }

    [[nodiscard]] std::span<const NameChar* const> names() const noexcept { return list_.names(); }

    // Where `name` is in the listing, exactly as listed, or `absent`: looked for first at `near`
    // and just after it, where a plan's names come in the listing's order.
    [[nodiscard]] std::size_t find(const NameChar* name, std::size_t near = 0) const noexcept
    {
        const std::span<const NameChar* const> listed = list_.names();
        const auto exactly = [&](const NameChar* each) {
            return std::basic_string_view<NameChar>(each) == name;
        };
        for (std::size_t at = near; at < listed.size() && at < near + nearby; ++at) {
            if (exactly(listed[at])) {
                return at;
            }
        }
        const auto [first, last] = std::equal_range(
            listed.begin(), listed.end(), name,
            [&](const NameChar* a, const NameChar* b) { return sorts_before(*order_, a, b); });
        const auto found = std::find_if(first, last, exactly);
        return found == last ? absent : std::size_t(found - listed.begin());
    }

    // The group of the name at `position` (not `absent`).
    [[nodiscard]] std::size_t group_of(std::size_t position) const noexcept
    {
        return groups_[position];
    }

private:
    const NameOrder* order_ = nullptr;
    NameList list_;
    std::vector<std::uint32_t> groups_;  // a folder holds far fewer than 2^32 names
};

// Into `targets`, what each link of the folder listed in `listing` that none of its `records`
// removes keeps (link_targets.hpp).
void find_kept_by_links(Directory& directory, const GroupedListing& listing,
                        std::span<const plan::Record* const> records,
                        std::vector<FileIdentity>& targets)
{
    // The names removed, sorted once the folder is found to hold a link.
    std::vector<std::string_view> removed;
    std::string bytes;
    for (const NameChar* name : listing.names()) {
        EntryKind kind = EntryKind::file;
        if (!NameList::kind_of(name, kind)) {
            kind = entry_kind(directory, name);
        }
        if (kind != EntryKind::link) {
            continue;
        }
        if (removed.empty()) {
            for (const plan::Record* record : records) {
                if (record->role == plan::Role::removes) {
                    removed.push_back(record->name());
                }
            }
            std::ranges::sort(removed);
        }
        plan_bytes(name, bytes);
        if (!std::ranges::binary_search(removed, std::string_view(bytes))) {
            for_each_kept_by(directory, name, [&](FileIdentity kept) {
                if (kept != no_identity) {
                    targets.push_back(kept);
                }
            });
        }
    }
}

// Applies the records of one folder of the plan, `records` (sorted by group), in `directory`,
// at `folder` from the plan's folder, which messages name `top_shown`. A removal goes only where
// its group's survivor is as the plan saw it and both are in one group of the folder's listing
// now. False when the sweep is to stop.
bool apply_folder(SweepRun& run, Directory& directory, std::string_view folder,
                  const NameChar* top_shown, std::span<const plan::Record* const> records,
                  const RemovedIdentities& removed)
{
    std::basic_string<NameChar> shown_folder;
    std::basic_string<NameChar> name;
    std::basic_string<NameChar> shown;
    const bool top = folder.empty();
    if (!top) {
        (void)from_plan_bytes(folder, shown_folder);
    }
    const NameChar* const shown_name = top ? top_shown : shown_folder.c_str();
    const auto removes = [](const plan::Record* record) {
        return record->role == plan::Role::removes;
    };
    // Each group in turn, a group being one run of `records`.
    const auto for_each_planned_group = [&](auto visit) {
        for (std::size_t first = 0; first < records.size();) {
            std::size_t last = first;
            while (last < records.size() && records[last]->group == records[first]->group) {
                ++last;
            }
            visit(records.subspan(first, last - first));
            first = last;
        }
    };
    if (std::ranges::none_of(records, removes)) {
        if (run.tally != nullptr) {
            run.tally->kept += records.size();
            ++run.tally->folders;
        }
        return true;
    }
    // The groups now, and what the links that stay in this folder keep, whichever group the
    // file is in and whether or not the plan saw the link: each link that no record removes.
    GroupedListing listing;
    if (const Failure failure = listing.read(directory, run.order); failure.failed()) {
        say_failure(program.name, shown_name, failure);
        run.status.fail();
        return true;
    }
    std::vector<FileIdentity> targets;
    find_kept_by_links(directory, listing, records, targets);
    Remover remover;
    Trash* trash = nullptr;
    if (!prepare_removal(run, directory, top ? nullptr : shown_folder.c_str(), shown_name, remover,
                         trash)) {
        return true;
    }
    const auto stays = [&](const plan::Record& record, PlanStay why) {
        (void)from_plan_bytes(record.path, shown);
        run.progress.clear();
        say_plan_stay(program.name, shown.c_str(), why);
        run.log.record(plan_stay_word(why), shown.c_str());
        if (run.tally != nullptr) {
            ++run.tally->refused;
        }
        run.status.fail();
    };
    const auto named = [&](const plan::Record& record) {
        (void)from_plan_bytes(record.name(), name);
        return name.c_str();
    };
    // Where a file may stand for another (Windows, whose names may share one), what each member
    // of a group that removes some and stays keeps.
    if (may_stand_for_another(EntryKind::file)) {
        for_each_planned_group([&](std::span<const plan::Record* const> group) {
            if (std::ranges::none_of(group, removes)) {
                return;
            }
            for (const plan::Record* record : group) {
                EntryStatus status;
                if (record->role == plan::Role::stays &&
                    is_as_planned(directory, *record, named(*record), removed, status) &&
                    may_stand_for_another(status.kind)) {
                    targets.push_back(link_target(directory, name.c_str()));
                }
            }
        });
    }
    std::ranges::sort(targets);
    std::vector<PlannedRemoval> removals;
    std::size_t near = 0;  // where the last group's survivor was found
    for_each_planned_group([&](std::span<const plan::Record* const> group) {
        const plan::Record* const survivor = plan::survivor_of(group);
        const std::size_t survivor_at =
            survivor != nullptr ? listing.find(named(*survivor), near) : GroupedListing::absent;
        near = survivor_at != GroupedListing::absent ? survivor_at + 1 : near;
        for (const plan::Record* record : group) {
            if (!removes(record)) {
                if (run.tally != nullptr) {
                    ++run.tally->kept;
                }
                continue;
            }
            if (record->identity != no_identity &&
                std::ranges::binary_search(targets, record->identity)) {
                stays(*record, PlanStay::link_target);
                continue;
            }
            if (survivor == nullptr || record->path == survivor->path) {
                stays(*record, PlanStay::regrouped);
                continue;
            }
            if (survivor_at == GroupedListing::absent) {
                stays(*record, PlanStay::survivor_gone);
                continue;
            }
            // A group's members are listed about its survivor.
            constexpr std::size_t before = GroupedListing::nearby / 2;
            const std::size_t at =
                listing.find(named(*record), survivor_at > before ? survivor_at - before : 0);
            if (at == GroupedListing::absent) {
                stays(*record, PlanStay::missing);
            } else if (listing.group_of(at) != listing.group_of(survivor_at)) {
                stays(*record, PlanStay::regrouped);
            } else {
                removals.push_back({record, survivor});
            }
        }
    });
    if (removes_faster_by_identity(directory)) {
        std::ranges::stable_sort(
            removals, {}, [](const PlannedRemoval& removal) { return removal.record->identity; });
    }
    bool going = true;
    for (const PlannedRemoval& removal : removals) {
        if (stop_requested() != 0) {
            going = false;
            break;
        }
        EntryStatus now;
        if (!is_as_planned(directory, *removal.survivor, named(*removal.survivor), removed, now)) {
            stays(*removal.record, PlanStay::survivor_gone);
            continue;
        }
        if (!is_as_planned(directory, *removal.record, named(*removal.record), removed, now)) {
            stays(*removal.record, now.read ? PlanStay::changed : PlanStay::missing);
            continue;
        }
        (void)from_plan_bytes(removal.record->path, shown);
        // Judged by the status that found it as planned, without a status call more.
        if (!remove_entry(run, directory, remover, name.c_str(), removal.record->identity,
                          shown.c_str(), &now)) {
            going = false;
            break;
        }
    }
    if (trash != nullptr) {
        close_trash(trash);
    }
    if (run.tally != nullptr) {
        ++run.tally->folders;
    }
    return going;
}

// Carries out the plan given with --apply: read and checked whole first, then each folder's
// records in the folder the plan names, reopened and checked by identity; the exit status.
int apply_plan(const Options& options)
{
    ignore_closed_pipes();
    defer_stop_requests();
    ExitStatus status;
    std::string text;
    plan::Plan plan;
    if (const Failure failure = read_plan_file(options.plan_file(), text); failure.failed()) {
        say_failure(program.name, options.plan_file(), failure);
        return exit_usage;
    }
    if (const plan::ReadFault fault = plan::read_plan(std::move(text), sizeof(NameChar) > 1, plan);
        fault.fault != plan::Fault::none) {
        say_plan_fault(program.name, options.plan_file(), fault);
        return exit_usage;
    }
    if (plan.version == 1) {
        say_plan_checks_less(program.name, options.plan_file());
    }
    Holding* holding = nullptr;
    if (!open_given_holding(program.name, options, holding)) {
        status.fail();
        return status.code();
    }
    std::basic_string<NameChar> folder;
    Failure failure;
    Directory* directory = from_plan_bytes(plan.folder, folder, false)
                               ? open_directory(folder.c_str(), failure)
                               : (failure = Failure::of_system(ENOENT), nullptr);
    if (directory != nullptr) {
        std::string path;
        std::string identity;
        failure = plan_folder(*directory, path, identity);
        if (!failure.failed() && identity != plan.identity) {
            failure = {Cause::plan_elsewhere, 0};
        } else if (!failure.failed() && in_a_trash(*directory)) {
            failure = {Cause::inside_trash, 0};
        }
    }
    if (failure.failed()) {
        say_failure(program.name, folder.c_str(), failure);
        if (directory != nullptr) {
            (void)close_directory(directory);
        }
        if (holding != nullptr) {
            (void)close_holding(holding);
        }
        return failure.cause == Cause::plan_elsewhere ? exit_usage : exit_failure;
    }
    // Each folder's records together, a group's one after another, in the plan's order.
    std::vector<const plan::Record*> records;
    records.reserve(plan.records.size());
    for (const plan::Record& record : plan.records) {
        records.push_back(&record);
    }
    const auto before = [](const plan::Record* a, const plan::Record* b) {
        return a->folder() != b->folder() ? a->folder() < b->folder() : a->group < b->group;
    };
    if (!std::ranges::is_sorted(records, before)) {
        std::ranges::stable_sort(records, before);
    }
    const HeldNameOrder order;
    if (order.get() == nullptr) {
        say_failure(program.name, folder.c_str(), Failure::of_system(ENOMEM));
        (void)close_directory(directory);
        if (holding != nullptr) {
            (void)close_holding(holding);
        }
        return exit_failure;
    }
    const RemovedIdentities removed(plan);
    RecordLog log(options.verbose, options.for_scripts);
    Tally tally;
    const bool summed = sums_up(options);
    MatchedPatterns patterns(options.rules());
    Progress progress(program.name, false, run_removal_kind(options));
    SweepRun run{.options = options,
                 .order = *order.get(),
                 .holding = holding,
                 .log = log,
                 .tally = summed ? &tally : nullptr,
                 .patterns = patterns,
                 .status = status,
                 .progress = progress};
    // A plan cut down to a folder below its own (grep for one subfolder) holds no record of the
    // plan's folder; the holding folder's record names the plan's folder all the same.
    if (holding != nullptr) {
        PathText place;
        if (Failure why; !prepare_holding(*holding, *directory, false, place, why)) {
            say_no_holding(program.name, options.holding_folder(), place, why);
            status.fail();
            records.clear();
        } else {
            run.holding_prepared = true;
        }
    }
    {
        FolderReach reach(*directory);
        for (std::size_t first = 0; first < records.size();) {
            std::size_t last = first;
            while (last < records.size() && records[last]->folder() == records[first]->folder()) {
                ++last;
            }
            const std::string_view below = records[first]->folder();
            const auto these =
                std::span<const plan::Record* const>(records).subspan(first, last - first);
            first = last;
            Failure why;
            Directory* const here = reach.reach(below, why);
            if (here == nullptr) {
                std::basic_string<NameChar> shown;
                (void)from_plan_bytes(below, shown);
                say_failure(program.name, shown.c_str(), why);
                status.fail();
                continue;
            }
            if (!apply_folder(run, *here, below, folder.c_str(), these, removed)) {
                status.fail();
                break;
            }
        }
    }
    const int log_error = log.finish();
    // A plan of one folder is summed up as a sweep of one is, without its count of folders.
    if (std::ranges::none_of(plan.records,
                             [](const plan::Record& record) { return !record.folder().empty(); })) {
        tally.folders = 0;
    }
    if (summed) {
        say_sweep_summary(program.name, tally, run_removal_kind(options));
    }
    if (holding != nullptr) {
        if (const Failure unsure = close_holding(holding); unsure.failed()) {
            say_holding_record_unsure(program.name, options.holding_folder(), unsure);
            status.fail();
        }
    }
    if (const Failure closed = close_directory(directory); closed.failed()) {
        say_failure(program.name, folder.c_str(), closed);
        status.fail();
    } else if (log_error != 0) {
        say_output_failure(program.name, log_error);
        status.fail();
    }
    return status.code();
}

// Whether --apply is given once at most, and alone of what decides: no directory, no choice
// option, no -r (the plan names its folder and says what was decided). False after the usage
// error, said.
bool apply_is_sound(const Options& options) noexcept
{
    if (options.plan_file() == nullptr) {
        return true;
    }
    static constexpr NameChar apply_name[] = {'-', '-', 'a', 'p', 'p', 'l', 'y', 0};
    if (options.apply.all().size() > 1) {
        detail::say_usage_error<Options>(program, options_table, UsageError::too_many_values,
                                         apply_name);
        return false;
    }
    if (options.directory != nullptr) {
        detail::say_usage_error<Options>(program, options_table, UsageError::apply_and_directory,
                                         nullptr);
        return false;
    }
    static constexpr NameChar prefer[] = {'-', '-', 'p', 'r', 'e', 'f', 'e', 'r', 0};
    static constexpr NameChar largest[] = {'-', '-', 'l', 'a', 'r', 'g', 'e', 's', 't', 0};
    static constexpr NameChar protect[] = {'-', '-', 'p', 'r', 'o', 't', 'e', 'c', 't', 0};
    static constexpr NameChar only[] = {'-', '-', 'o', 'n', 'l', 'y', 0};
    static constexpr NameChar recursive[] = {'-', 'r', 0};
    const NameChar* const deciding = !options.prefer.all().empty()    ? prefer
                                     : options.largest                ? largest
                                     : !options.protect.all().empty() ? protect
                                     : !options.only.all().empty()    ? only
                                     : options.recursive              ? recursive
                                                                      : nullptr;
    if (deciding != nullptr) {
        detail::say_usage_error<Options>(program, options_table, UsageError::apply_and_choice,
                                         deciding);
        return false;
    }
    return true;
}

}  // namespace

int run_dirsweep_sorted(int count, NameChar** arguments)
{
    Options options;
    if (!parse_command_line<Options>(program, options_table, count, arguments, options)) {
        return exit_usage;
    }
    if (!choice_values_are_sound<Options>(program, options_table, options) ||
        !holding_option_is_sound<Options>(program, options_table, options)) {
        return exit_usage;
    }
    if (!apply_is_sound(options)) {
        return exit_usage;
    }
    int status = 0;
    if (!ready_to_work<Options>(program, options_table, options, version, licence, status)) {
        return status;
    }
    return options.plan_file() != nullptr ? apply_plan(options) : sweep_sorted(options);
}

}  // namespace dirsweep
