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

#include "choice/choice_options.hpp"
#include "choice/link_targets.hpp"
#include "choice/sorted_plan.hpp"
#include "choice/survivor.hpp"
#include "plan/plan_file.hpp"
#include "plan/plan_format.hpp"
#include "plan/plan_writer.hpp"
#include "programs/command_line.hpp"
#include "programs/exit_status.hpp"
#include "programs/programs.hpp"
#include "removal/holding.hpp"
#include "removal/holding_option.hpp"
#include "removal/remover.hpp"
#include "removal/trash.hpp"
#include "restore/folder_reach.hpp"
#include "rule/sorted_listing.hpp"
#include "system/directory.hpp"
#include "system/dot_entries.hpp"
#include "system/output.hpp"
#include "text/failure_message.hpp"
#include "text/record_log.hpp"
#include "text/tally.hpp"
#include "tree/progress.hpp"
#include "tree/tree_walk.hpp"
#include "version.hpp"

#include "programs/sorted_run.hpp"

namespace dirsweep::sorted {
namespace {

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
    const NameOrder& order = run.frame.order();
    bool stopped = false;
    // Whether `kept` is still the file chosen: by the status read when it was chosen, else by
    // the number the listing gave it. Where that status was read just now (`fresh`: no removal
    // since), it is the look just before the removal.
    const auto still_kept = [&](const NameChar* kept, const EntryStatus& chosen, bool fresh) {
        const EntryStatus now = fresh ? chosen : entry_status(directory, kept);
        return chosen.read ? still_as_chosen(chosen, now)
                           : now.read && now.identity == list.identity_of(kept);
    };
    const auto remove = [&](const NameChar* name, const NameChar* kept, const EntryStatus& chosen,
                            bool fresh) {
        // Asked to stop: the removals end here, and what was done is logged and summed up.
        if (stop_requested() != 0) {
            stopped = true;
            return;
        }
        if (run.counted != nullptr && !run.counted->holds(directory, list, name)) {
            run.frame.progress().clear();
            say_not_counted(program.name, path.of(name));
            return;
        }
        if (!still_kept(kept, chosen, fresh)) {
            run.frame.progress().clear();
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
    // In name order the choice reads it just before the group's first removal, which then
    // reads it no more; each removal after that reads it anew.
    EntryStatus chosen;
    bool pending = false;
    bool fresh = false;
    plan_sorted_sweep(
        directory, list, rules, order,
        [&](const NameChar* name) { return targets.holds(directory, list, name); },
        PlanVisit{[](std::span<const NameChar* const> members) { return members.size() > 1; },
                  [&](const PlannedGroup& group) {
                      chosen = group.choice.status;
                      pending = !chosen.read && !list.identities_hold();
                      fresh = chosen.read;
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
                          fresh = true;
                      }
                      remove(group.members[member], group.kept(), chosen, fresh);
                      fresh = false;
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
        remove(entry.name, entry.kept, EntryStatus{}, false);
    }
    return !stopped;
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
    Failure failure = read_sorted_listing(directory, list, &run.frame.order());
    if (!failure.failed() && !targets.find(directory, list, options.rules(), run.frame.order())) {
        failure = Failure::of_system(ENOMEM);
    }
    if (failure.failed()) {
        run.frame.progress().clear();
        say_failure(program.name, folder(), failure);
        run.frame.status().fail();
        return !top;
    }
    // The folders below are walked once this one is done with, swept or not.
    const auto walk_on = [&] {
        if (options.recursive && !note_subfolders(directory, list, path, found,
                                                  [&](const NameChar* shown, PassedOver why) {
                                                      run.log.record(passed_over_word(why), shown);
                                                  })) {
            run.frame.progress().clear();
            say_failure(program.name, folder(), Failure::of_system(ENOMEM));
            run.frame.status().fail();
        }
        return true;
    };
    // Where the files go is settled before the first of them moves; a folder below whose files
    // have nowhere to go is left as it is.
    Remover remover;
    if (!run.frame.prepare(directory, top ? nullptr : path.folder(), folder(), remover)) {
        return !top && walk_on();
    }
    if (top && !options.recursive && asks(options)) {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
        for_each_removal_now(directory, list, options.rules(), run.frame.order(), targets,
                             [&](const NameChar* /*name*/, std::uint64_t size) {
                                 ++files;
                                 bytes += size;
                             });
        if (!answered_yes(options, files, bytes)) {
            run.frame.status().fail();
            return false;
        }
    }
    run.top_swept = run.top_swept || top;
    const Tally before = run.tally != nullptr ? *run.tally : Tally{};
    run.frame.progress().folder(list.names().size());
    const bool going = sweep_names(run, directory, list, targets, remover, path);
    if (run.tally != nullptr) {
        const auto names = list.names();
        const auto dots = std::count_if(names.begin(), names.end(),
                                        [](const NameChar* name) { return is_dot_entry(name); });
        run.tally->kept += names.size() - std::size_t(dots) -
                           (run.tally->removed - before.removed) -
                           (run.tally->refused - before.refused);
        run.tally->folders += options.recursive ? 1 : 0;
    }
    run.frame.patterns().note(options.rules(), run.frame.order(), list.names());
    if (!going) {
        run.frame.status().fail();
        return false;
    }
    return walk_on();
}

// Whether a tree's sweep may delete for good what it would: what it would delete is counted over
// the whole tree first, into `counted`, and asked about once. Only what was counted may go then:
// the answer is to that. False after saying why nothing is, in `failure` where it failed.
bool tree_answered_yes(SweepRun& run, Directory& directory, CountedFiles& counted, Failure& failure)
{
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool held = true;
    Failure ignored;
    (void)walk_tree(directory, true,
                    TreeVisit{[&](Directory& folder, TreePath& path, Subfolders& found) {
                                  held = count_removals(run.options, run.frame.order(), folder,
                                                        path, found, files, bytes, counted);
                                  return held;
                              },
                              [](const NameChar* /*path*/, PassedOver /*why*/) {},
                              [](const NameChar* /*path*/, const Failure& /*why*/) {}},
                    ignored);
    restart_listing(directory);
    counted.close();
    run.counted = &counted;
    if (!held) {
        failure = Failure::of_system(ENOMEM);
        return false;
    }
    if (!answered_yes(run.options, files, bytes)) {
        run.frame.status().fail();
        return false;
    }
    return true;
}

// The sweep of the folder in NTFS order, and with -r of every folder below it; the exit status.
int sweep_sorted(const Options& options)
{
    // A message that cannot be written must not end the sweep, nor a request to stop before
    // what was done is logged.
    ignore_closed_pipes();
    defer_stop_requests();
    if (options.recursive) {
        allow_many_open_folders();
    }
    // A log of the files on the same terminal shows the walk going already.
    SortedFrame frame(options, options.recursive && !((options.verbose || options.for_scripts) &&
                                                      standard_output_is_screen()));
    if (!frame.open(options.directory)) {
        return frame.status().code();
    }
    SweepRun& run = frame.run();
    Failure failure;
    CountedFiles counted;
    if (options.recursive && asks(options) &&
        !tree_answered_yes(run, frame.directory(), counted, failure)) {
        return frame.finish(false, false, failure);
    }
    const auto said_failed = [&](const NameChar* path, const Failure& why) {
        run.frame.progress().clear();
        say_failure(program.name, path, why);
        run.frame.status().fail();
    };
    const auto passed_over = [&](const NameChar* path, PassedOver why) {
        run.log.record(passed_over_word(why), path);
    };
    if (!walk_tree(frame.directory(), options.recursive,
                   TreeVisit{[&](Directory& folder, TreePath& path, Subfolders& found) {
                                 return sweep_folder(run, folder, path, found);
                             },
                             passed_over, said_failed},
                   failure)) {
        run.frame.status().fail();
    }
    return frame.finish(run.top_swept, run.top_swept, failure);
}

}  // namespace
}  // namespace dirsweep::sorted

namespace dirsweep {

int run_dirsweep_sorted(int count, NameChar** arguments)
{
    using namespace sorted;
    Options options;
    if (!parse_command_line<Options>(program, options_table, count, arguments, options, clashes) ||
        !choice_values_are_sound<Options>(program, options_table, options) ||
        !apply_is_sound(options)) {
        return exit_usage;
    }
    int status = 0;
    if (!ready_to_work<Options>(program, options_table, options, version, licence, status)) {
        return status;
    }
    if (options.interactive && !can_ask()) {
        detail::say_usage_error<Options>(program, options_table, UsageError::review_off_terminal,
                                         nullptr);
        return exit_usage;
    }
    return options.plan_file() != nullptr ? apply_plan(options)
           : options.interactive          ? apply_answers(options)
                                          : sweep_sorted(options);
}

}  // namespace dirsweep
