// dirsweep-sorted [-0] [CHOICE OPTIONS] [-t] [-v] [DIRECTORY]: dirsweep's sweep, in the order NTFS
// lists names, on any file system, deleting or moving into the trash. It reads the whole listing
// first, sorts it, and only then deletes, a whole group at a time, keeping the member the options
// choose.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "choice_options.hpp"
#include "command_line.hpp"
#include "directory.hpp"
#include "dot_entries.hpp"
#include "exit_status.hpp"
#include "failure_message.hpp"
#include "holding.hpp"
#include "holding_option.hpp"
#include "link_targets.hpp"
#include "output.hpp"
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
    bool for_scripts = false;
    bool quiet = false;
    bool recursive = false;
    bool trash = false;
    bool verbose = false;
    bool yes = false;
};

constexpr auto options_table = joined<Option<Options>>(
    std::array<Option<Options>, 1>{{
        {'0', "null", &Options::for_scripts,
         "the log as records for scripts (implies --verbose):\nthe verb, a tab and the name as it "
         "is, ended by a\nNUL byte"},
    }},
    choice_option_rows<Options>,
    std::array<Option<Options>, 8>{{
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
struct SweepRun {
    const Options& options;
    const NameOrder& order;
    Holding* holding = nullptr;  // with --move-to
    RecordLog& log;
    Tally* tally = nullptr;  // null where nothing is summed up
    MatchedPatterns& patterns;
    ExitStatus& status;
    Progress& progress;
    bool top_swept = false;  // the top folder's listing was read and its sweep begun
    std::time_t swept_at = std::time(nullptr);  // what each move into the trash is dated
};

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
    RecordLog& log = run.log;
    Tally* const tally = run.tally;
    Progress& progress = run.progress;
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
        if (!still_kept(kept, chosen)) {
            progress.clear();
            say_kept_changed(program.name, path.of(name), kept);
            return;
        }
        const FileIdentity identity = list.identity_of(name);
        // Weighed only for the summary and the progress, since on Windows that costs a query
        // per file.
        const bool weighed = tally != nullptr || progress.shown();
        std::uint64_t size = 0;
        const Removal removal =
            remover.remove(directory, name, identity, weighed ? &size : nullptr);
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
            log.record(removed_word(remover.kind()), path.of(name));
        } else if (removal.record_error != 0) {
            progress.clear();
            say_record_left(program.name, left_record(*remover.trash()), removal.record_error);
            report_failed_deletion(path.of(name));
        } else if (removal.outcome == Outcome::gone_for_good ||
                   removal.outcome == Outcome::unconfirmed) {
            progress.clear();
            (removal.outcome == Outcome::gone_for_good ? say_gone_for_good : say_unconfirmed)(
                program.name, path.of(name));
            stopped = true;
        } else {
            report_failed_deletion(path.of(name));
        }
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

// The files and bytes the sweep of a folder would delete now, added to `files` and `bytes`;
// with -r its subfolders into `found`. A folder that cannot be read counts nothing.
void count_removals(const Options& options, const NameOrder& order, Directory& directory,
                    TreePath& path, Subfolders& found, std::uint64_t& files, std::uint64_t& bytes)
{
    NameList list;
    LinkTargets targets;
    if (read_sorted_listing(directory, list, &order).failed() ||
        !targets.find(directory, list, options.rules(), order)) {
        return;
    }
    for_each_removal_now(directory, list, options.rules(), order, targets,
                         [&](const NameChar* /*name*/, std::uint64_t size) {
                             ++files;
                             bytes += size;
                         });
    if (options.recursive) {
        (void)note_subfolders(directory, list, path, found,
                              [](const NameChar* /*path*/, PassedOver /*why*/) {});
    }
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
    if (options.trash) {
        TrashPlace place;
        Failure why;
        trash = open_trash(directory, run.swept_at, place, why);
        if (trash == nullptr) {
            run.progress.clear();
            say_no_trash(program.name, folder(), place, why);
            run.status.fail();
            return !top && walk_on();
        }
        remover = Remover::to_trash(trash);
    } else if (run.holding != nullptr && !top) {
        if (Failure why; !hold_files_of(*run.holding, directory, path.folder(), why)) {
            run.progress.clear();
            say_failure(program.name, folder(), why);
            run.status.fail();
            return walk_on();
        }
        remover = Remover::to_holding(run.holding);
    } else if (run.holding != nullptr) {
        PathText place;
        if (Failure why; !prepare_holding(*run.holding, directory, false, place, why)) {
            run.progress.clear();
            say_no_holding(program.name, options.holding_folder(), place, why);
            run.status.fail();
            return !top;
        }
        remover = Remover::to_holding(run.holding);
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
    // On a terminal a sweep says what it did; a script or a scheduled task sees what it asks.
    const bool summed =
        options.verbose || options.for_scripts || (!options.quiet && standard_error_is_screen());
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
    if (!failure.failed() && options.recursive && asks(options)) {
        // What a tree's sweep would delete is counted over the whole tree first.
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
        Failure ignored;
        (void)walk_tree(*directory, true,
                        TreeVisit{[&](Directory& folder, TreePath& path, Subfolders& found) {
                                      count_removals(options, *order.get(), folder, path, found,
                                                     files, bytes);
                                      return true;
                                  },
                                  [](const NameChar* /*path*/, PassedOver /*why*/) {},
                                  [](const NameChar* /*path*/, const Failure& /*why*/) {}},
                        ignored);
        restart_listing(*directory);
        asked = answered_yes(options, files, bytes);
        if (!asked) {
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
    int status = 0;
    return ready_to_work<Options>(program, options_table, options, version, licence, status)
               ? sweep_sorted(options)
               : status;
}

}  // namespace dirsweep
