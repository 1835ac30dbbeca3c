// dirsweep-sorted --apply=FILE: the plan dirsweep-preview --plan=FILE wrote, read and checked
// whole, then carried out folder by folder, each removal only where its group's survivor is as
// the plan saw it and both are in one group of the folder's listing now.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "choice/link_targets.hpp"
#include "choice/survivor.hpp"
#include "plan/plan_file.hpp"
#include "plan/plan_format.hpp"
#include "plan/plan_writer.hpp"
#include "programs/sorted_run.hpp"
#include "restore/folder_reach.hpp"

namespace dirsweep::sorted {
namespace {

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
    if (const Failure failure = listing.read(directory, run.frame.order()); failure.failed()) {
        say_failure(program.name, shown_name, failure);
        run.frame.status().fail();
        return true;
    }
    std::vector<FileIdentity> targets;
    find_kept_by_links(directory, listing, records, targets);
    Remover remover;
    if (!run.frame.prepare(directory, top ? nullptr : shown_folder.c_str(), shown_name, remover)) {
        return true;
    }
    const auto stays = [&](const plan::Record& record, PlanStay why) {
        (void)from_plan_bytes(record.path, shown);
        run.frame.progress().clear();
        say_plan_stay(program.name, shown.c_str(), why);
        run.log.record(plan_stay_word(why), shown.c_str());
        if (run.tally != nullptr) {
            ++run.tally->refused;
        }
        run.frame.status().fail();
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
    if (run.tally != nullptr) {
        ++run.tally->folders;
    }
    return going;
}

// The plan at `file`, read and checked whole, into `plan`; false after saying why it is not
// applied at all.
bool read_whole_plan(const NameChar* file, plan::Plan& plan)
{
    std::string text;
    if (const Failure failure = read_plan_file(file, text); failure.failed()) {
        say_failure(program.name, file, failure);
        return false;
    }
    if (const plan::ReadFault fault = plan::read_plan(std::move(text), sizeof(NameChar) > 1, plan);
        fault.fault != plan::Fault::none) {
        say_plan_fault(program.name, file, fault);
        return false;
    }
    if (plan.version == 1) {
        say_plan_checks_less(program.name, file);
    }
    return true;
}

// Why the folder opened at the plan's path is not one the plan may be applied in: another folder
// than it was made for.
Failure not_the_plans_folder(const Directory& directory, const plan::Plan& plan)
{
    std::string path;
    std::string identity;
    Failure failure = plan_folder(directory, path, identity);
    if (!failure.failed() && identity != plan.identity) {
        failure = {Cause::plan_elsewhere, 0};
    }
    return failure;
}

// The plan's records, each folder's together, a group's one after another, in the plan's order.
std::vector<const plan::Record*> by_folder(const plan::Plan& plan)
{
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
    return records;
}

// Applies the `records` of each folder in turn, each folder reached from `top` (which messages
// name `top_shown`) a part at a time.
void apply_folders(SweepRun& run, Directory& top, const NameChar* top_shown,
                   std::span<const plan::Record* const> records, const RemovedIdentities& removed)
{
    FolderReach reach(top);
    for (std::size_t first = 0; first < records.size();) {
        std::size_t last = first;
        while (last < records.size() && records[last]->folder() == records[first]->folder()) {
            ++last;
        }
        const std::string_view below = records[first]->folder();
        const auto these = records.subspan(first, last - first);
        first = last;
        Failure why;
        Directory* const here = reach.reach(below, why);
        if (here == nullptr) {
            std::basic_string<NameChar> shown;
            (void)from_plan_bytes(below, shown);
            say_failure(program.name, shown.c_str(), why);
            run.frame.status().fail();
            continue;
        }
        if (!apply_folder(run, *here, below, top_shown, these, removed)) {
            run.frame.status().fail();
            return;
        }
    }
}

}  // namespace

// Carries out the plan given with --apply: read and checked whole first, then each folder's
// records in the folder the plan names, reopened and checked by identity; the exit status.
int apply_plan(const Options& options)
{
    ignore_closed_pipes();
    defer_stop_requests();
    plan::Plan plan;
    if (!read_whole_plan(options.plan_file(), plan)) {
        return exit_usage;
    }
    std::basic_string<NameChar> folder;
    if (!from_plan_bytes(plan.folder, folder, false)) {
        say_failure(program.name, folder.c_str(), Failure::of_system(ENOENT));
        return exit_failure;
    }
    SortedFrame frame(options, false);
    if (!frame.open(folder.c_str())) {
        return frame.status().code();
    }
    if (const Failure failure = not_the_plans_folder(frame.directory(), plan); failure.failed()) {
        say_failure(program.name, folder.c_str(), failure);
        return failure.cause == Cause::plan_elsewhere ? exit_usage : exit_failure;
    }
    SweepRun& run = frame.run();
    const std::vector<const plan::Record*> records = by_folder(plan);
    // A plan cut down to a folder below its own (grep for one subfolder) holds no record of the
    // plan's folder; the holding folder's record names the plan's folder all the same.
    if (run.frame.hold_from(frame.directory())) {
        apply_folders(run, frame.directory(), folder.c_str(), records, RemovedIdentities(plan));
    }
    // A plan of one folder is summed up as a sweep of one is, without its count of folders.
    if (run.tally != nullptr && std::ranges::none_of(plan.records, [](const plan::Record& record) {
            return !record.folder().empty();
        })) {
        run.tally->folders = 0;
    }
    return frame.finish(true, false, {});
}

bool apply_is_sound(const Options& options) noexcept
{
    if (options.plan_file() != nullptr && options.directory != nullptr) {
        detail::say_usage_error<Options>(program, options_table, UsageError::apply_and_directory,
                                         nullptr);
        return false;
    }
    return true;
}

}  // namespace dirsweep::sorted
