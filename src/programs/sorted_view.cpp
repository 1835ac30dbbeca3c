// The sorted view, shared by dirsweep-preview and dirsweep-sorted -i.

#include "programs/sorted_view.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "choice/link_targets.hpp"
#include "choice/sorted_plan.hpp"
#include "rule/sorted_listing.hpp"
#include "system/dot_entries.hpp"
#include "text/messages.hpp"
#include "tree/tree_walk.hpp"

namespace dirsweep {

// `now`: the entry's status, where it was read just before.
Tried try_removal(const Remover& remover, Directory& directory, const NameChar* name,
                  FileIdentity identity, Counts& counts, const EntryStatus* now) noexcept
{
    Tried tried;
    tried.reason = remover.judge(directory, name, identity, &tried.size, now);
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

namespace {

// Shows the sorted listing's fates a group at a time, as dirsweep-sorted decides them with the
// options' choice: an entry a line, or with --groups a block a group.
void show_sorted(const ViewAsks& options, const Remover& remover, Directory& directory,
                 const NameList& list, const NameOrder& order, const LinkTargets& targets,
                 PreviewWriter& writer, Counts& counts, TreePath& path, PlanWriter* plan,
                 std::vector<ReviewedGroup>* review)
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
        if (review != nullptr) {
            const std::basic_string_view<NameChar> first(group.members[0]);
            review->push_back(
                {.folder = path.length() != 0 ? path.folder() : std::basic_string<NameChar>(),
                 .previous =
                     group.previous != nullptr ? group.previous : std::basic_string<NameChar>(),
                 .beginning =
                     std::basic_string<NameChar>(first.substr(0, first.rfind(NameChar{']'}))),
                 .choice = group.choice,
                 .members = {}});
        }
        return true;
    };
    const auto show = [&](const PlannedGroup& group, std::size_t member, Fate fate) {
        const NameChar* name = group.members[member];
        const bool is_kept = group.is_kept(member);
        // "." and ".." are the folder and its parent: shown as folders, never planned.
        const bool dot = is_dot_entry(name);
        EntryStatus status;
        const bool read_now = !dot && (options.groups || is_kept || plan != nullptr);
        if (read_now) {
            status = entry_status(directory, name);
        }
        if (is_kept && !kept.read) {
            kept = status;
        }
        Tried shown{.fate = fate};
        EntryKind kind = EntryKind::file;
        if (fate == Fate::remove) {
            shown = try_removal(remover, directory, name, list.identity_of(name), counts,
                                read_now ? &status : nullptr);
            largest_removed = std::max(largest_removed, shown.size);
        } else if (fate == Fate::keep && dot) {
            ++counts.tally.dots;
        } else {
            ++counts.tally.kept;
        }
        if (fate == Fate::keep) {
            // A first that is a directory stays as one while another member is kept.
            const bool directory_first = member == 0 && group.choice.first_is_directory;
            kind = status.read                ? status.kind
                   : (dot || directory_first) ? EntryKind::directory
                                              : EntryKind::file;
        }
        if (plan != nullptr && !dot) {
            planned(plan_fate_text(shown.fate, shown.reason, kind), status, name);
        }
        if (review != nullptr && !dot) {
            ReviewedMember reviewed{.name = name,
                                    .status = status,
                                    .fate = shown.fate,
                                    .reason = shown.reason,
                                    .kind = kind};
            // A list that may join a set is read now, while its folder is open.
            if (rules.sets && list_kind(order, name) != ListKind::none) {
                reviewed.list.resize(listed_names_limit);
                reviewed.list.resize(read_file_start(directory, name, reviewed.list));
            }
            review->back().members.push_back(std::move(reviewed));
        }
        if (path.length() != 0 && dot) {
            // A subfolder's own entries: its line before them names it.
        } else if (options.groups) {
            writer.group_member(shown.fate, shown.reason, kind, status, path.of(name),
                                fate == Fate::set ? group.kept() : nullptr);
        } else {
            writer.entry(shown.fate, shown.reason, kind, path.of(name));
        }
        return writer.error() == 0;
    };
    const auto end = [&](const PlannedGroup& /*group*/) {
        if (kept.read && kept.kind == EntryKind::file && kept.size < largest_removed) {
            ++counts.tally.smaller_kept;
        }
        // Only a group that removes something is asked about.
        if (review != nullptr) {
            review->back().plan_group = plan->group();
            if (!review->back().removes()) {
                review->pop_back();
            }
        }
    };
    plan_sorted_sweep(
        directory, list, rules, order,
        [&](const NameChar* name) { return targets.holds(directory, list, name); },
        PlanVisit{looks_at, begin, show, end});
}

// Shows one folder of a sorted preview, with -r noting its subfolders in `found`. A sorted sweep
// deletes nothing in a folder unless it read its whole listing and its files have somewhere to
// go, so neither is anything shown of it; it walks on below a folder whose files have nowhere to
// go, and so does the preview. False when the preview is to stop.
bool show_sorted_folder(SortedView& run, PreviewWriter& writer, Directory& folder, TreePath& path,
                        Subfolders& found)
{
    const ViewAsks& options = run.options;
    const NameOrder& order = run.frame.order();
    const bool top = path.length() == 0;
    NameList list;
    LinkTargets targets;
    Failure failed = read_sorted_listing(folder, list, &order);
    if (!failed.failed() && !targets.find(folder, list, options.rules(), order)) {
        failed = Failure::of_system(ENOMEM);
    }
    Remover remover = run.remover;
    bool shown = true;
    if (top) {
        run.listing = failed;
    } else if (failed.failed()) {
        say_failure(options.program, path.folder(), failed);
        run.frame.status().fail();
    } else {
        shown = run.frame.prepare(folder, path.folder(), path.folder(), remover);
    }
    if (failed.failed()) {
        return !top;
    }
    if (shown) {
        if (!top) {
            writer.folder(path.folder());
        }
        show_sorted(options, remover, folder, list, order, targets, writer, run.counts, path,
                    run.plan, run.review);
        run.frame.patterns().note(options.rules(), order, list.names());
        run.counts.tally.folders += options.recursive ? 1 : 0;
    }
    if (options.recursive &&
        !note_subfolders(folder, list, path, found,
                         [](const NameChar* /*path*/, PassedOver /*why*/) {})) {
        say_failure(options.program, path.folder(), Failure::of_system(ENOMEM));
        run.frame.status().fail();
    }
    return writer.error() == 0;
}

}  // namespace

// Shows the folder sorted, and with -r every folder below it.
void show_sorted_tree(SortedView& run, PreviewWriter& writer)
{
    Failure walked;
    (void)walk_tree(
        run.frame.directory(), run.options.recursive,
        TreeVisit{[&](Directory& folder, TreePath& path, Subfolders& found) {
                      return show_sorted_folder(run, writer, folder, path, found);
                  },
                  [&](const NameChar* path, PassedOver why) { writer.passed_over(why, path); },
                  [&](const NameChar* path, const Failure& why) {
                      say_failure(run.options.program, path, why);
                      run.frame.status().fail();
                  }},
        walked);
    if (walked.failed()) {
        say_failure(run.options.program, run.options.directory, walked);
        run.frame.status().fail();
    }
    if (run.options.groups && !run.listing.failed()) {
        writer.ungrouped(run.counts.tally.ungrouped);
    }
}

bool open_view(SortedView& run)
{
    const NameChar* const folder = run.options.directory;
    return run.frame.open(folder) &&
           run.frame.prepare(run.frame.directory(), nullptr, folder, run.remover, &run.trash_place);
}

bool find_its_trash_only(const Directory& directory, std::time_t /*at*/, Trash*& opened,
                         TrashPlace& place, Failure& why) noexcept
{
    opened = nullptr;
    return find_trash(directory, place, why);
}

ReviewEnd review_view(SortedView& run, PlanWriter& plan, std::string& text,
                      std::string_view left_unanswered)
{
    std::vector<ReviewedGroup> groups;
    run.review = &groups;
    run.plan = &plan;
    PreviewWriter silent(false);
    silent.keep_silent();
    show_sorted_tree(run, silent);
    run.review = nullptr;
    if (run.listing.failed() || plan.finish(true) != 0) {
        say_failure(run.options.program, run.options.directory,
                    run.listing.failed() ? run.listing : Failure::of_system(ENOMEM));
        run.frame.status().fail();
        return ReviewEnd::quit;
    }
    std::vector<Answered> answers;
    const NameChar here[] = {'.', 0};
    if (ask_about(groups, run.options.directory != nullptr ? run.options.directory : here,
                  run.options.rules(), run.frame.order(), answers) == ReviewEnd::quit) {
        say(run.options.program, left_unanswered);
        run.frame.status().fail();
        return ReviewEnd::quit;
    }
    text = std::move(plan.text());
    return answered_plan(text, groups, answers) ? ReviewEnd::answered : ReviewEnd::quit;
}

}  // namespace dirsweep
