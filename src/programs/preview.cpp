// dirsweep-preview [-0 | -g] [CHOICE OPTIONS] [-s] [-t] [DIRECTORY]: shows what dirsweep (or
// dirsweep-sorted) would do in a directory, entry by entry in the order the sweep meets them, or a
// group at a time, and deletes nothing.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "choice/choice_options.hpp"
#include "choice/link_targets.hpp"
#include "choice/sorted_plan.hpp"
#include "choice/survivor.hpp"
#include "plan/plan_writer.hpp"
#include "programs/command_line.hpp"
#include "programs/exit_status.hpp"
#include "programs/programs.hpp"
#include "programs/sorted_view.hpp"
#include "removal/holding_option.hpp"
#include "removal/remover.hpp"
#include "removal/run_frame.hpp"
#include "removal/trash.hpp"
#include "rule/sorted_listing.hpp"
#include "rule/sweep.hpp"
#include "system/directory.hpp"
#include "system/dot_entries.hpp"
#include "system/output.hpp"
#include "text/preview_format.hpp"
#include "text/preview_writer.hpp"
#include "text/standard_output.hpp"
#include "text/tally.hpp"
#include "tree/tree_walk.hpp"
#include "version.hpp"

namespace dirsweep {
namespace {

// The fields that this struct does not declare, such as move_to, sets and directory, come from its
// bases. The options table stores member pointers into it, so a new switch needs both a field here
// and a row there, and a place in as_sorted() too if it asks about the sorted sweep.
struct Options : CommonOptions, ChoiceOptions, HoldingOption {
    OptionValues plan;
    bool for_scripts = false;
    bool groups = false;
    bool interactive = false;
    bool recursive = false;
    bool sorted = false;
    bool trash = false;

    // Every option but --null asks what dirsweep-sorted would do.
    [[nodiscard]] bool as_sorted() const noexcept
    {
        // One true term is enough: -0 alone stays with the listing order, while -0 -s is sorted.
        // The answer picks the view, whether the frame refuses a trash, and whether end_preview
        // compares with a sorted sweep, so an option left out here would be shown by the wrong
        // walk.
        return sorted || recursive || trash || holding_folder() != nullptr || groups ||
               plan_file() != nullptr || rules().choose() || rules().guard() || sets || interactive;
    }
    // The plan to write, or null.
    [[nodiscard]] const NameChar* plan_file() const noexcept
    {
        // The values are empty unless --plan was given, so null also serves as the test for the
        // option. Only the front value is read, which fits the row's .once.
        return plan.all().empty() ? nullptr : plan.all().front();
    }
};

// The name given here also heads each message that the code below prints. The exit statuses are
// spelled out as text, so a change to what end_preview or run_dirsweep_preview returns has to be
// repeated here.
constexpr Program program = {
    "dirsweep-preview",
    "Shows what dirsweep would do in DIRECTORY (the working directory when none is\n"
    "given), one entry a line in the listing order, and deletes nothing. dirsweep\n"
    "itself reads no arguments: run it in the folder. Each entry's fate comes first:\n"
    "  keep             it becomes the name that later names are compared with\n"
    "  keep: KIND       the same, for what is not a plain file: keep: directory,\n"
    "                   keep: link, keep: special (a device, a FIFO, a socket)\n"
    "  stay: preferred  it stays, chosen by --prefer or --largest over the first\n"
    "                   member of its group, which is removed in its place\n"
    "  stay: protected  it stays, out of reach by --protect or --only\n"
    "  stay: set        it stays with the kept file it belongs with (--sets)\n"
    "  delete           dirsweep would delete it\n"
    "  trash            dirsweep-sorted --trash would move it into the trash\n"
    "  move             dirsweep-sorted --move-to=DIR would move it into DIR\n"
    "  refuse: REASON   dirsweep would try and be refused, for REASON:\n"
    "                   directory, read-only, no status (its status cannot be\n"
    "                   read), replaced (sorted: another file took its name since\n"
    "                   the listing), bad name (Windows: no path names it exactly),\n"
    "                   link (Windows, --trash: the shell would move its target)\n"
    "A deletion that only trying can refuse (a folder you may not write, a file held\n"
    "open) is shown as delete. Names are escaped to show on one line. A summary goes\n"
    "to standard error. Every option but --null shows what dirsweep-sorted would do\n"
    "with it.\n",
    "Exit status: 0 when the whole listing was shown; 1 when the folder cannot be\n"
    "entered or listed, its listing broke off, or the output cannot be written;\n"
    "2 for a bad option or a second directory.\n",
};

// The rows come in three parts, with the shared choice options between this program's own. The
// array sizes are written by hand: a row too many does not compile, but a size too large would
// leave an empty row in the table without any complaint.
constexpr auto options_table = joined<Option<Options>>(
    std::array<Option<Options>, 2>{{
        {'0', "null", &Options::for_scripts,
         "for scripts: the bare fate, a tab and the name as it\nis, ended by a NUL byte"},
        {'g', "groups", &Options::groups,
         "for people: each group of two or more, its members'\nfates and sizes, and why the kept "
         "one was kept"},
    }},
    choice_option_rows<Options>,
    std::array<Option<Options>, 8>{{
        {'i', "interactive", &Options::interactive,
         "ask on the terminal, group by group, which member\nstays (? at a question lists the "
         "answers), and write\nthe answers as the plan FILE of --plan, changing\nnothing"},
        {.name = "move-to",
         .help = "what dirsweep-sorted --move-to=DIR would do: as\n--sorted, with the fate move, "
                 "after the same checks\nof DIR",
         .values = &Options::move_to,
         .value_name = "DIR",
         .once = true},
        {.name = "plan",
         .help = "also write what is shown into FILE, a plan that\n"
                 "dirsweep-sorted --apply=FILE carries out exactly:\n"
                 "as --sorted; FILE must be new or an earlier plan",
         .values = &Options::plan,
         .value_name = "FILE",
         .once = true},
        {'r', "recursive", &Options::recursive,
         "what dirsweep-sorted -r would do: as --sorted, in\nDIRECTORY and every folder below it, "
         "each named\nbefore its entries, each entry by its path"},
        {'s', "sorted", &Options::sorted,
         "what dirsweep-sorted would do: the names in the order\nNTFS lists them, whatever the "
         "file system"},
        {'t', "trash", &Options::trash,
         "what dirsweep-sorted --trash would do: as --sorted,\nwith the fate trash, and where the "
         "files would go"},
        help_option<Options>,
        version_option<Options>,
    }});

// What does not go together: the trash and a holding folder; the view for people and the
// records for scripts.
constexpr std::array<Clash, 2> clashes = {{
    trash_or_holding,
    {"groups", "null", UsageError::groups_for_scripts},
}};

// What a sorted sweep of the folder would remove, from a second walk of its listing; false
// when that listing cannot be read whole.
bool sorted_removals(Directory& directory, const NameOrder& order, Removals& removals)
{
    // The preview has already read this listing to its end, so it has to start over before it can
    // be read again.
    restart_listing(directory);
    NameList list;
    LinkTargets targets;
    // Default rules are enough, because end_preview calls this only when as_sorted() is false, and
    // then no choosing or guarding option was given.
    const SurvivorRules rules;
    // The order matters: link targets are looked for only in a list that was read whole, and the
    // removals below need both.
    if (read_sorted_listing(directory, list, &order).failed() ||
        !targets.find(directory, list, rules, order)) {
        return false;
    }
    // The size is dropped because the two sweeps are compared by which names they remove.
    for_each_removal_now(directory, list, rules, order, targets,
                         [&](const NameChar* name, std::uint64_t /*size*/) { removals.add(name); });
    return true;
}

// Shows the folder's fates in its listing order, as dirsweep meets them.
void show_listing_order(Directory& directory, const Remover& remover, PreviewWriter& writer,
                        Counts& counts)
{
    // The group in progress: its kept name, whose size is read once a member is removed.
    std::array<NameChar, max_name_length + 1> kept{};
    // The kept file's size is read at the first removal, so a group that loses nothing costs no
    // extra status read. If that read fails the flag stays false, and the next removed member
    // tries again.
    bool kept_size_known = false;
    EntryStatus kept_status;
    std::uint64_t largest_removed = 0;
    // Closes a group and counts it at most once, however many larger members it loses. With a kept
    // file of 10 bytes and removed ones of 30 and 20, largest_removed is 30 and smaller_kept grows
    // by one; equal sizes do not count. Before the first group the flag is false, so the call does
    // nothing.
    const auto end_group = [&] {
        if (kept_size_known && kept_status.kind == EntryKind::file &&
            largest_removed > kept_status.size) {
            ++counts.tally.smaller_kept;
        }
        kept_size_known = false;
        largest_removed = 0;
    };
    ReferenceFile reference;
    // The first function supplies names, the second takes a name that becomes the kept one, the
    // third a name that would go. Once the output has failed the walk is handed null instead of a
    // name, so a long folder is not read for nobody.
    walk<NameChar, max_name_length>(
        [&] { return writer.error() == 0 ? read_name(directory) : nullptr; },
        [&](const NameChar* name) {
            // This must come before any removal of the new group, or the sizes of the two groups
            // would mix.
            end_group();
            reference.set(directory, name);
            // The name is copied because its status may be asked for only several names later.
            // copy() writes no terminator, so the next line adds one: a name of 3 characters gets
            // its zero at index 3, and one of max_name_length at the last place of the array.
            std::basic_string_view<NameChar>(name).copy(kept.data(), max_name_length);
            kept[std::min(std::char_traits<NameChar>::length(name), max_name_length)] = 0;
            // Dot entries are shown as kept like the others but counted apart, so they do not
            // swell the number of kept files.
            ++(is_dot_entry(name) ? counts.tally.dots : counts.tally.kept);
            writer.entry(Fate::keep, Refusal::none, entry_kind(directory, name), name);
        },
        [&](const NameChar* name) {
            // The same test that run_dirsweep makes before it deletes, and it has to come before
            // try_removal, or a link's target would be shown as deleted.
            if (reference.is_met_in(directory, name)) {
                ++counts.tally.kept;
                writer.entry(Fate::target, Refusal::none, EntryKind::file, name);
                return;
            }
            // The counts go along to try_removal; this function itself adds only to kept, dots and
            // smaller_kept.
            const Tried tried = try_removal(remover, directory, name, no_identity, counts);
            // A refused entry stays in the folder, so its size says nothing about what the group
            // would lose.
            if (tried.fate != Fate::refuse) {
                if (!kept_size_known) {
                    kept_status = entry_status(directory, kept.data());
                    kept_size_known = kept_status.read;
                }
                largest_removed = std::max(largest_removed, tried.size);
            }
            writer.entry(tried.fate, tried.reason, EntryKind::file, name);
        });
    // No further kept name follows the last group, so it is closed here.
    end_group();
}

// Ends the preview once shown: the output and the plan finished, the folder closed, and what the
// summary says; the exit status.
int end_preview(const Options& options, SortedView& run, PreviewWriter& writer)
{
    ExitStatus& status = run.frame.status();
    const bool sorted = options.as_sorted();
    const Failure& listing = run.listing;
    // Finishing comes first because it gives the final word on whether the output was written, and
    // the steps below depend on that.
    const int write_error = writer.finish();
    // The plan is told whether the listing was read whole. Without a plan the error is 0 and
    // nothing is reported.
    if (const int plan_error = run.plan != nullptr ? run.plan->finish(!listing.failed()) : 0;
        plan_error != 0) {
        say_failure(program.name, options.plan_file(), Failure::of_system(plan_error));
        status.fail();
    }
    // The listing's order decides what dirsweep keeps: where a sorted sweep would remove other
    // files, the summary says so.
    Removals sorted_sweep;
    // The second listing is read only when the first view is complete and was written, and before
    // the close below, since it needs the open directory.
    const bool sorted_sweep_known =
        !sorted && write_error == 0 && !listing.failed() &&
        sorted_removals(run.frame.directory(), run.frame.order(), sorted_sweep);
    // The result is kept until the end, so that a failed close does not hold back the summary.
    const Failure closed = run.frame.close();
    // After a failed write the summary and the notes are left out, since they would describe a
    // view that the reader did not get.
    if (write_error != 0) {
        say_output_failure(program.name, write_error);
        status.fail();
        return status.code();
    }
    // A sorted view whose listing failed gets no summary; in listing order the entries before the
    // break were shown, so they are summed up and the break is passed along.
    if (!sorted || !listing.failed()) {
        say_preview_summary(program.name, run.counts.tally, run.remover.kind(), listing.failed());
    }
    // If the second listing could not be read, nothing is said and the status stays as it was,
    // because the preview itself was complete.
    if (sorted_sweep_known && sorted_sweep != run.counts.removals) {
        say_sorted_sweep_differs(program.name, sorted_sweep.count);
    }
    if (options.trash && !listing.failed()) {
        say_trash_place(program.name, run.trash_place);
    }
    if (options.holding_folder() != nullptr && !listing.failed()) {
        say_holding_place(program.name, options.holding_folder());
    }
    // Only a whole listing can show that a pattern matched nothing.
    if (sorted && !listing.failed()) {
        run.frame.patterns().say_unmatched(program.name, options.rules());
    }
    // One message at most: a listing failure goes before a failed close.
    if (listing.failed() || closed.failed()) {
        say_failure(program.name, options.directory, listing.failed() ? listing : closed);
        status.fail();
    }
    // A request to stop outranks the failures noted above: signal 2 gives 130, not 1.
    return status.code();
}

// With -i: the sorted view asked about group by group, and the plan the answers make written
// into the file of --plan; nothing is written where the questions were left. The exit status.
int review_into_plan(const Options& options, SortedView& run)
{
    // The plan is built in memory, so the file of --plan is not touched while questions are still
    // open. Only a review that ends as answered passes its text to write_plan_text.
    PlanWriter plan;
    if (Failure why;
        !plan.open_in_memory(run.frame.directory(), decided_by(options, options.recursive), why)) {
        say_failure(program.name, options.directory, why);
        run.frame.status().fail();
    } else if (std::string text;
               review_view(run, plan, text, "no plan written") == ReviewEnd::answered) {
        if (const Failure written = write_plan_text(options.plan_file(), text); written.failed()) {
            say_failure(program.name, options.plan_file(), written);
            run.frame.status().fail();
        }
    }
    (void)run.frame.close();
    return run.frame.status().code();
}

// Shows the folder's fates in its listing order, or sorted; the exit status: a
// failure when the listing could not be read or broke off, or the output could not be written.
int preview_directory(const Options& options)
{
    // As the sweep, which sweeps no trash, and moves nothing where the files have no place: the
    // same frame, looking only.
    RunFrame frame(FrameAsks{.program = program.name,
                             .holding_folder = options.holding_folder(),
                             .rules = options.rules(),
                             .trash = options.trash ? find_its_trash_only : nullptr,
                             .look_only = true,
                             .refuses_a_trash = options.as_sorted()});
    const ViewAsks asks{.program = program.name,
                        .directory = options.directory,
                        .choice = options.rules(),
                        .groups = options.groups,
                        .recursive = options.recursive};
    SortedView run{.options = asks, .frame = frame};
    // The reason for a failure is left in the frame's status, which is why no other value is
    // returned here.
    if (!open_view(run)) {
        return frame.status().code();
    }
    // This branch comes before the plan file is opened, because a review writes that file only
    // after the last answer.
    if (options.interactive) {
        return review_into_plan(options, run);
    }
    PlanWriter plan;
    // The plan is opened before the first entry is shown, so a file that cannot be used ends the
    // run without a partial view.
    if (Failure why;
        options.plan_file() != nullptr && !plan.open(options.plan_file(), frame.directory(),
                                                     decided_by(options, options.recursive), why)) {
        say_failure(program.name, options.plan_file(), why);
        frame.status().fail();
        // These three causes concern the file that was named, so they return 2 like a bad option;
        // other failures return the frame's own code.
        return why.cause == Cause::not_a_plan || why.cause == Cause::plan_not_own ||
                       why.cause == Cause::plan_open
                   ? exit_usage
                   : frame.status().code();
    }
    // The pointer refers to the local plan, which lives until end_preview has finished it; null
    // tells end_preview that there is none.
    run.plan = options.plan_file() != nullptr ? &plan : nullptr;
    PreviewWriter writer(options.for_scripts);
    if (options.as_sorted()) {
        show_sorted_tree(run, writer);
    } else {
        show_listing_order(frame.directory(), run.remover, writer, run.counts);
        // The failure has to be taken now, because end_preview may restart the listing.
        run.listing = listing_failure(frame.directory());
    }
    return end_preview(options, run, writer);
}

}  // namespace

int run_dirsweep_preview(int count, NameChar** arguments)
{
    Options options;
    // The values are checked only after the whole line has parsed.
    if (!parse_command_line<Options>(program, options_table, count, arguments, options, clashes) ||
        !choice_values_are_sound<Options>(program, options_table, options)) {
        return exit_usage;
    }
    int status = 0;
    // A false result ends the program with the status it filled in, before any folder is opened.
    if (!ready_to_work<Options>(program, options_table, options, version, licence, status)) {
        return status;
    }
    // This is settled before the folder is opened. When both the plan and the terminal are
    // lacking, the missing plan is the one reported.
    if (options.interactive && (options.plan_file() == nullptr || !can_ask())) {
        detail::say_usage_error<Options>(program, options_table,
                                         options.plan_file() == nullptr
                                             ? UsageError::review_needs_plan
                                             : UsageError::review_off_terminal,
                                         nullptr);
        return exit_usage;
    }
    return preview_directory(options);
}

}  // namespace dirsweep
