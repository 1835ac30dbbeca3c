// dirsweep-preview [-0 | -g] [CHOICE OPTIONS] [-s] [-t] [DIRECTORY]: shows what dirsweep (or
// dirsweep-sorted) would do in a directory, entry by entry in the order the sweep meets them, or a
// group at a time, and deletes nothing.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "choice_options.hpp"
#include "command_line.hpp"
#include "directory.hpp"
#include "dot_entries.hpp"
#include "exit_status.hpp"
#include "files_place.hpp"
#include "holding.hpp"
#include "holding_option.hpp"
#include "link_targets.hpp"
#include "output.hpp"
#include "plan_writer.hpp"
#include "preview_format.hpp"
#include "programs.hpp"
#include "remover.hpp"
#include "sorted_listing.hpp"
#include "sorted_plan.hpp"
#include "standard_output.hpp"
#include "survivor.hpp"
#include "sweep.hpp"
#include "tally.hpp"
#include "trash.hpp"
#include "tree_walk.hpp"
#include "version.hpp"

namespace dirsweep {
namespace {

struct Options : CommonOptions, ChoiceOptions, HoldingOption {
    OptionValues plan;
    bool for_scripts = false;
    bool groups = false;
    bool recursive = false;
    bool sorted = false;
    bool trash = false;

    // Every option but --null asks what dirsweep-sorted would do.
    [[nodiscard]] bool as_sorted() const noexcept
    {
        return sorted || recursive || trash || holding_folder() != nullptr || groups ||
               plan_file() != nullptr || rules().choose() || rules().guard();
    }
    // The plan to write, or null.
    [[nodiscard]] const NameChar* plan_file() const noexcept
    {
        return plan.all().empty() ? nullptr : plan.all().front();
    }
};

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

constexpr auto options_table = joined<Option<Options>>(
    std::array<Option<Options>, 2>{{
        {'0', "null", &Options::for_scripts,
         "for scripts: the bare fate, a tab and the name as it\nis, ended by a NUL byte"},
        {'g', "groups", &Options::groups,
         "for people: each group of two or more, its members'\nfates and sizes, and why the kept "
         "one was kept"},
    }},
    choice_option_rows<Options>,
    std::array<Option<Options>, 7>{{
        {.name = "move-to",
         .help = "what dirsweep-sorted --move-to=DIR would do: as\n--sorted, with the fate move, "
                 "after the same checks\nof DIR",
         .values = &Options::move_to,
         .value_name = "DIR"},
        {.name = "plan",
         .help = "also write what is shown into FILE, a plan that\n"
                 "dirsweep-sorted --apply=FILE carries out exactly:\n"
                 "as --sorted; FILE must be new or an earlier plan",
         .values = &Options::plan,
         .value_name = "FILE"},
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

// Which entries a sweep removes, told apart from another sweep's without holding their names:
// how many, and the sum of their names' hashes, which no order changes.
struct Removals {
    unsigned long count = 0;
    std::uint64_t digest = 0;

    void add(const NameChar* name) noexcept
    {
        // FNV-1a over the name's units.
        std::uint64_t hash = 0xcbf29ce484222325U;
        for (; *name != 0; ++name) {
            hash = (hash ^ static_cast<std::uint64_t>(*name)) * 0x100000001b3U;
        }
        ++count;
        digest += hash;
    }
    bool operator==(const Removals&) const = default;
};

// What the preview counts: the tally its summary is written from, and which names it removes.
struct Counts {
    Tally tally;
    Removals removals;
};

// What a sorted sweep of the folder would remove, from a second walk of its listing; false
// when that listing cannot be read whole.
bool sorted_removals(Directory& directory, const NameOrder* order, Removals& removals)
{
    restart_listing(directory);
    NameList list;
    LinkTargets targets;
    const SurvivorRules rules;
    if (read_sorted_listing(directory, list, order).failed() ||
        !targets.find(directory, list, rules, *order)) {
        return false;
    }
    for_each_removal_now(directory, list, rules, *order, targets,
                         [&](const NameChar* name, std::uint64_t /*size*/) { removals.add(name); });
    return true;
}

// Writes the preview's lines, and ends with the first write that fails: nothing after it could
// be shown.
class Writer {
public:
    explicit Writer(const Options& options) noexcept : options_(options) {}

    // One entry's fate, the view's way; `name` may be a path from a tree's top, of any length,
    // which a record for scripts holds whole.
    void entry(Fate fate, Refusal reason, EntryKind kind, const NameChar* name) noexcept
    {
        const std::string_view utf8 = name_as_utf8(name, utf8_);
        if (options_.for_scripts) {
            write_record(bare_fate_text(fate), utf8);
            return;
        }
        format_record(fate, reason, kind, utf8, false, line_end(), line_);
        write();
    }

    void group_header(std::span<const NameChar* const> group, const Choice& choice,
                      const SurvivorRules& rules, TreePath& path) noexcept
    {
        // What every member repeats: the first member's name up to its last ']'.
        std::array<NameChar, max_name_length + 1> beginning{};
        const std::basic_string_view<NameChar> first(group[0]);
        first.copy(beginning.data(), first.rfind(NameChar{']'}));
        // The view may be of the ending's own copy, which `endings` holds.
        const Endings endings(rules.prefer);
        std::array<char, max_name_utf8_size> ending{};
        const std::string_view ending_text = choice.reason == Reason::ending
                                                 ? name_as_utf8(endings.at(choice.ending), ending)
                                                 : std::string_view();
        format_group_header(name_as_utf8(path.of(beginning.data()), utf8_), group.size(),
                            choice.reason, ending_text, line_end(), line_);
        write();
    }

    void group_member(Fate fate, Refusal reason, EntryKind kind, const EntryStatus& status,
                      const NameChar* name) noexcept
    {
        format_group_member(fate, reason, kind, status, name_as_utf8(name, utf8_), line_end(),
                            line_);
        write();
    }

    // The line before a subfolder's entries, for people.
    void folder(const NameChar* path) noexcept
    {
        if (!options_.for_scripts) {
            format_folder_line(name_as_utf8(path, utf8_), line_end(), line_);
            write();
        }
    }

    void passed_over(PassedOver why, const NameChar* path) noexcept
    {
        const std::string_view utf8 = name_as_utf8(path, utf8_);
        if (options_.for_scripts) {
            write_record(passed_over_word(why), utf8);
            return;
        }
        format_passed_over(passed_over_word(why), utf8, line_end(), line_);
        write();
    }

    void ungrouped(std::uint64_t entries) noexcept
    {
        format_ungrouped(entries, line_end(), line_);
        write();
    }

    // The errno of the write that failed, or 0.
    [[nodiscard]] int error() const noexcept { return output_.error(); }

    [[nodiscard]] int finish() noexcept { return output_.finish(); }

private:
    void write() noexcept { output_.write(line_.text()); }

    // A record for scripts: the word, a tab and the path as it is, however long, and a NUL byte.
    void write_record(std::string_view word, std::string_view path) noexcept
    {
        output_.write(word);
        output_.write("\t");
        output_.write(path);
        output_.write(std::string_view("\0", 1));
    }

    const Options& options_;
    StandardOutput output_;
    LineBuffer line_;
    std::array<char, longest_path_utf8_size> utf8_{};
};

// A removal's fate: delete or trash, or refuse with its reason; counted, with its size.
struct Tried {
    Fate fate = Fate::remove;
    Refusal reason = Refusal::none;
    std::uint64_t size = 0;
};
Tried try_removal(const Remover& remover, Directory& directory, const NameChar* name,
                  FileIdentity identity, Counts& counts) noexcept
{
    Tried tried;
    tried.reason = remover.judge(directory, name, identity, &tried.size);
    if (tried.reason == Refusal::none) {
        tried.fate = remover.fate();
        counts.removals.add(name);
        ++counts.tally.removed;
        counts.tally.bytes_removed += tried.size;
    } else {
        tried.fate = Fate::refuse;
        tried.size = 0;
        ++counts.tally.refused;
    }
    return tried;
}

// Shows the folder's fates in its listing order, as dirsweep meets them.
void show_listing_order(Directory& directory, Writer& writer, Counts& counts)
{
    const Remover remover;  // dirsweep deletes
    // The group in progress: its kept name, whose size is read once a member is removed.
    std::array<NameChar, max_name_length + 1> kept{};
    bool kept_size_known = false;
    EntryStatus kept_status;
    std::uint64_t largest_removed = 0;
    const auto end_group = [&] {
        if (kept_size_known && kept_status.kind == EntryKind::file &&
            largest_removed > kept_status.size) {
            ++counts.tally.smaller_kept;
        }
        kept_size_known = false;
        largest_removed = 0;
    };
    ReferenceFile reference;
    walk<NameChar, max_name_length>(
        [&] { return writer.error() == 0 ? read_name(directory) : nullptr; },
        [&](const NameChar* name) {
            end_group();
            reference.set(directory, name);
            std::basic_string_view<NameChar>(name).copy(kept.data(), max_name_length);
            kept[std::min(std::char_traits<NameChar>::length(name), max_name_length)] = 0;
            ++(is_dot_entry(name) ? counts.tally.dots : counts.tally.kept);
            writer.entry(Fate::keep, Refusal::none, entry_kind(directory, name), name);
        },
        [&](const NameChar* name) {
            if (reference.is_met_in(directory, name)) {
                ++counts.tally.kept;
                writer.entry(Fate::target, Refusal::none, EntryKind::file, name);
                return;
            }
            const Tried tried = try_removal(remover, directory, name, no_identity, counts);
            if (tried.fate != Fate::refuse) {
                if (!kept_size_known) {
                    kept_status = entry_status(directory, kept.data());
                    kept_size_known = kept_status.read;
                }
                largest_removed = std::max(largest_removed, tried.size);
            }
            writer.entry(tried.fate, tried.reason, EntryKind::file, name);
        });
    end_group();
}

// Shows the sorted listing's fates a group at a time, as dirsweep-sorted decides them with the
// options' choice: an entry a line, or with --groups a block a group.
void show_sorted(const Options& options, const Remover& remover, Directory& directory,
                 const NameList& list, const NameOrder& order, const LinkTargets& targets,
                 Writer& writer, Counts& counts, TreePath& path, PlanWriter* plan)
{
    // An entry's record in the plan, with its own identity where its status gives none.
    const auto planned = [&](std::string_view fate, const EntryStatus& status,
                             const NameChar* name) {
        std::int64_t changed = 0;
        const FileIdentity own =
            status.identity != no_identity ? no_identity : own_identity(directory, name, &changed);
        plan->entry(fate, status, own, changed, path.of(name));
    };
    const SurvivorRules rules = options.rules();
    // The kept member's status, read once a group: its kind, its size beside those removed,
    // and with --groups its line.
    EntryStatus kept;
    std::uint64_t largest_removed = 0;
    const auto looks_at = [&](std::span<const NameChar* const> members) {
        if (writer.error() != 0) {
            return false;
        }
        if (members.size() == 1 && options.groups) {
            if (is_dot_entry(members[0])) {
                ++counts.tally.dots;
            } else {
                ++counts.tally.kept;
                ++counts.tally.ungrouped;
                if (plan != nullptr) {
                    const EntryStatus status = entry_status(directory, members[0]);
                    plan->begin_group();
                    planned(plan_fate_text(Fate::keep, Refusal::none,
                                           status.read ? status.kind : EntryKind::file),
                            status, members[0]);
                }
            }
            return false;
        }
        return true;
    };
    const auto begin = [&](const PlannedGroup& group) {
        if (plan != nullptr) {
            plan->begin_group();
        }
        if (options.groups) {
            writer.group_header(group.members, group.choice, rules, path);
        }
        if (group.choice.kept != 0) {
            ++counts.tally.other_member_kept;
        }
        kept = {};
        largest_removed = 0;
        return true;
    };
    const auto show = [&](const PlannedGroup& group, std::size_t member, Fate fate) {
        const NameChar* name = group.members[member];
        const bool is_kept = group.is_kept(member);
        EntryStatus status;
        if (options.groups || is_kept || plan != nullptr) {
            status = entry_status(directory, name);
        }
        if (is_kept && !kept.read) {
            kept = status;
        }
        Tried shown{.fate = fate};
        EntryKind kind = EntryKind::file;
        if (fate == Fate::remove) {
            shown = try_removal(remover, directory, name, list.identity_of(name), counts);
            largest_removed = std::max(largest_removed, shown.size);
        } else if (fate == Fate::keep && is_dot_entry(name)) {
            ++counts.tally.dots;
        } else {
            ++counts.tally.kept;
        }
        if (fate == Fate::keep) {
            // A first that is a directory stays as one while another member is kept.
            const bool directory_first = member == 0 && group.choice.first_is_directory;
            kind = status.read ? status.kind
                               : (directory_first ? EntryKind::directory : EntryKind::file);
        }
        if (plan != nullptr && !is_dot_entry(name)) {
            planned(plan_fate_text(shown.fate, shown.reason, kind), status, name);
        }
        if (path.length() != 0 && is_dot_entry(name)) {
            // A subfolder's own entries: its line before them names it.
        } else if (options.groups) {
            writer.group_member(shown.fate, shown.reason, kind, status, path.of(name));
        } else {
            writer.entry(shown.fate, shown.reason, kind, path.of(name));
        }
        return writer.error() == 0;
    };
    const auto end = [&](const PlannedGroup& /*group*/) {
        if (kept.read && kept.kind == EntryKind::file && kept.size < largest_removed) {
            ++counts.tally.smaller_kept;
        }
    };
    plan_sorted_sweep(
        directory, list, rules, order,
        [&](const NameChar* name) { return targets.holds(directory, list, name); },
        PlanVisit{looks_at, begin, show, end});
}

// The options that decide a plan, as a plan's header names them.
std::string decided_by(const Options& options)
{
    std::string text;
    std::string value;
    const auto add = [&](std::string_view option, std::span<const NameChar* const> values) {
        for (const NameChar* given : values) {
            plan_bytes(given, value);
            text.append(text.empty() ? "" : " ").append(option).append("=").append(value);
        }
    };
    add("--prefer", options.prefer.all());
    if (options.largest) {
        text.append(text.empty() ? "" : " ").append("--largest");
    }
    add("--protect", options.protect.all());
    add("--only", options.only.all());
    if (options.recursive) {
        text.append(text.empty() ? "" : " ").append("-r");
    }
    return text;
}

// What the preview of a folder shares between its steps and its folders.
struct PreviewRun {
    const Options& options;
    ExitStatus& status;
    const FilesGo& go;              // where the files go, checked for each folder as a sweep does
    bool holding_prepared = false;  // the top's folder checked in the holding folder
    Remover remover;
    const NameOrder* order = nullptr;  // null where memory was short
    PlanWriter* plan = nullptr;        // with --plan
    Counts counts{};
    MatchedPatterns patterns;
    Failure listing{};  // why the top folder's listing could not be read whole
};

// Shows one folder of a sorted preview, with -r noting its subfolders in `found`. A sorted sweep
// deletes nothing in a folder unless it read its whole listing and its files have somewhere to
// go, so neither is anything shown of it. False when the preview is to stop.
bool show_sorted_folder(PreviewRun& run, Writer& writer, Directory& folder, TreePath& path,
                        Subfolders& found)
{
    const Options& options = run.options;
    const bool top = path.length() == 0;
    NameList list;
    LinkTargets targets;
    Failure failed = read_sorted_listing(folder, list, run.order);
    if (!failed.failed() && !targets.find(folder, list, options.rules(), *run.order)) {
        failed = Failure::of_system(ENOMEM);
    }
    if (top) {
        run.listing = failed;
    } else if (failed.failed()) {
        say_failure(program.name, path.folder(), failed);
        run.status.fail();
    } else if (const NoPlace none = settle_where_files_go(run.go, folder, path.folder(),
                                                          run.holding_prepared, find_trash);
               none.kind != NoPlace::Kind::none) {
        say_no_place(program.name, path.folder(), run.go, none);
        failed = none.why;
        run.status.fail();
    } else {
        writer.folder(path.folder());
    }
    if (failed.failed()) {
        return !top;
    }
    show_sorted(options, run.remover, folder, list, *run.order, targets, writer, run.counts, path,
                run.plan);
    run.patterns.note(options.rules(), *run.order, list.names());
    if (options.recursive) {
        ++run.counts.tally.folders;
        if (!note_subfolders(folder, list, path, found,
                             [](const NameChar* /*path*/, PassedOver /*why*/) {})) {
            say_failure(program.name, path.folder(), Failure::of_system(ENOMEM));
            run.status.fail();
        }
    }
    return writer.error() == 0;
}

// Shows the folder sorted, and with -r every folder below it.
void show_sorted_tree(PreviewRun& run, Writer& writer, Directory& directory)
{
    Failure walked;
    (void)walk_tree(
        directory, run.options.recursive,
        TreeVisit{[&](Directory& folder, TreePath& path, Subfolders& found) {
                      return show_sorted_folder(run, writer, folder, path, found);
                  },
                  [&](const NameChar* path, PassedOver why) { writer.passed_over(why, path); },
                  [&](const NameChar* path, const Failure& why) {
                      say_failure(program.name, path, why);
                      run.status.fail();
                  }},
        walked);
    if (walked.failed()) {
        say_failure(program.name, run.options.directory, walked);
        run.status.fail();
    }
    if (run.options.groups && !run.listing.failed()) {
        writer.ungrouped(run.counts.tally.ungrouped);
    }
}

// Ends the preview once shown: the output and the plan finished, the folder closed, and what the
// summary says, where the files went being `trash_place` with --trash; the exit status.
int end_preview(PreviewRun& run, Writer& writer, Directory* directory,
                const TrashPlace& trash_place)
{
    const Options& options = run.options;
    const bool sorted = options.as_sorted();
    const Failure& listing = run.listing;
    const int write_error = writer.finish();
    if (const int plan_error = run.plan != nullptr ? run.plan->finish(!listing.failed()) : 0;
        plan_error != 0) {
        say_failure(program.name, options.plan_file(), Failure::of_system(plan_error));
        run.status.fail();
    }
    // The listing's order decides what dirsweep keeps: where a sorted sweep would remove other
    // files, the summary says so.
    Removals sorted_sweep;
    const bool sorted_sweep_known = !sorted && write_error == 0 && !listing.failed() &&
                                    sorted_removals(*directory, run.order, sorted_sweep);
    const Failure closed = close_directory(directory);
    if (write_error != 0) {
        say_output_failure(program.name, write_error);
        run.status.fail();
        return run.status.code();
    }
    if (!sorted || !listing.failed()) {
        say_preview_summary(program.name, run.counts.tally, run.remover.kind(), listing.failed());
    }
    if (sorted_sweep_known && sorted_sweep != run.counts.removals) {
        say_sorted_sweep_differs(program.name, sorted_sweep.count);
    }
    if (options.trash && !listing.failed()) {
        say_trash_place(program.name, trash_place);
    }
    if (options.holding_folder() != nullptr && !listing.failed()) {
        say_holding_place(program.name, options.holding_folder());
    }
    if (sorted && !listing.failed()) {
        run.patterns.say_unmatched(program.name, options.rules());
    }
    if (listing.failed() || closed.failed()) {
        say_failure(program.name, options.directory, listing.failed() ? listing : closed);
        run.status.fail();
    }
    return run.status.code();
}

// Shows the folder's fates in its listing order, or sorted; the exit status: a
// failure when the listing could not be read or broke off, or the output could not be written.
int preview_directory(const Options& options)
{
    ExitStatus status;
    Failure failure;
    Holding* holding = nullptr;
    if (!open_given_holding(program.name, options, holding)) {
        status.fail();
        return status.code();
    }
    // Only looked at: it holds nothing of the preview's to make sure of when it closes.
    const std::unique_ptr<Holding, void (*)(Holding*)> held(holding, [](Holding* open) {
        if (open != nullptr) {
            (void)close_holding(open);
        }
    });
    Directory* directory = open_directory(options.directory, failure);
    if (directory == nullptr) {
        say_failure(program.name, options.directory, failure);
        status.fail();
        return status.code();
    }
    // As the sweep, which sweeps no trash, and moves nothing where the files have no place: the
    // same check for each folder, the sweep's, looking only.
    const FilesGo go{.trash = options.trash,
                     .holding = holding,
                     .holding_path = options.holding_folder(),
                     .look_only = true};
    const HeldNameOrder order;
    PreviewRun run{.options = options,
                   .status = status,
                   .go = go,
                   .remover = options.trash                         ? Remover::to_trash(nullptr)
                              : options.holding_folder() != nullptr ? Remover::to_holding(nullptr)
                                                                    : Remover(),
                   .order = order.get(),
                   .patterns = MatchedPatterns(options.rules())};
    NoPlace no;
    if (options.as_sorted() && in_a_trash(*directory)) {
        say_failure(program.name, options.directory, {Cause::inside_trash, 0});
        status.fail();
    } else if (no =
                   settle_where_files_go(go, *directory, nullptr, run.holding_prepared, find_trash);
               no.kind != NoPlace::Kind::none) {
        say_no_place(program.name, options.directory, go, no);
        status.fail();
    }
    PlanWriter plan;
    if (Failure why; !status.failed() && options.plan_file() != nullptr &&
                     !plan.open(options.plan_file(), *directory, decided_by(options), why)) {
        say_failure(program.name, options.plan_file(), why);
        status.fail();
        (void)close_directory(directory);
        return why.cause == Cause::not_a_plan || why.cause == Cause::plan_not_own ||
                       why.cause == Cause::plan_open
                   ? exit_usage
                   : status.code();
    }
    if (status.failed()) {
        (void)close_directory(directory);
        return status.code();
    }
    run.plan = options.plan_file() != nullptr ? &plan : nullptr;
    Writer writer(options);
    if (options.as_sorted()) {
        show_sorted_tree(run, writer, *directory);
    } else {
        show_listing_order(*directory, writer, run.counts);
        run.listing = listing_failure(*directory);
    }
    return end_preview(run, writer, directory, no.trash_place);
}

}  // namespace

int run_dirsweep_preview(int count, NameChar** arguments)
{
    Options options;
    if (!parse_command_line<Options>(program, options_table, count, arguments, options) ||
        !choice_values_are_sound<Options>(program, options_table, options) ||
        !holding_option_is_sound<Options>(program, options_table, options)) {
        return exit_usage;
    }
    if (options.plan.all().size() > 1) {
        static constexpr NameChar named[] = {'-', '-', 'p', 'l', 'a', 'n', 0};
        detail::say_usage_error<Options>(program, options_table, UsageError::too_many_values,
                                         named);
        return exit_usage;
    }
    if (options.groups && options.for_scripts) {
        detail::say_usage_error<Options>(program, options_table, UsageError::groups_for_scripts,
                                         nullptr);
        return exit_usage;
    }
    int status = 0;
    return ready_to_work<Options>(program, options_table, options, version, licence, status)
               ? preview_directory(options)
               : status;
}

}  // namespace dirsweep
