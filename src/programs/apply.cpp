// dirsweep-sorted --apply=FILE: the plan dirsweep-preview --plan=FILE wrote, read and checked
// whole, then carried out folder by folder, each removal only where its group's survivor is as
// the plan saw it and both are in one group of the folder's listing now. A plan file in the
// order the preview writes is read twice, a block at a time, and held a folder at a time: once
// to check it whole, once to apply it; a piped plan, or one whose lines an edit moved, is held
// whole.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "choice/link_targets.hpp"
#include "choice/survivor.hpp"
#include "plan/plan_file.hpp"
#include "plan/plan_format.hpp"
#include "plan/plan_stream.hpp"
#include "plan/plan_writer.hpp"
#include "programs/sorted_run.hpp"
#include "programs/sorted_view.hpp"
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
    // Takes the identity of `record` where it is a removal's.
    void take(const plan::Record& record)
    {
        if (record.role == plan::Role::removes && record.identity != no_identity) {
            identities_.push_back(record.identity);
        }
    }

    // Room for `count` identities, which only those taken make resident.
    void reserve(std::size_t count) { identities_.reserve(count); }

    // Sorts what was taken, to be asked.
    void sort() { std::ranges::sort(identities_); }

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
        say_plan_stay(program.name, shown.c_str(), why, run.options.interactive);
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

constexpr bool plan_units = sizeof(NameChar) > 1;

// Why the folder opened at the plan's path is not one the plan may be applied in: another folder
// than it was made for.
Failure not_the_plans_folder(const Directory& directory, const plan::Header& header)
{
    std::string path;
    std::string identity;
    Failure failure = plan_folder(directory, path, identity);
    if (!failure.failed() && identity != header.identity) {
        failure = {Cause::plan_elsewhere, 0};
    }
    return failure;
}

// Reaches the folder `below` the plan's and applies its `records` there; false when the sweep is
// to stop.
bool apply_in_folder(SweepRun& run, FolderReach& reach, std::string_view below,
                     const NameChar* top_shown, std::span<const plan::Record* const> records,
                     const RemovedIdentities& removed)
{
    Failure why;
    Directory* const here = reach.reach(below, why);
    if (here == nullptr) {
        std::basic_string<NameChar> shown;
        (void)from_plan_bytes(below, shown);
        say_failure(program.name, shown.c_str(), why);
        run.frame.status().fail();
        return true;
    }
    if (!apply_folder(run, *here, below, top_shown, records, removed)) {
        run.frame.status().fail();
        return false;
    }
    return true;
}

// A plan held whole: its records, each folder's together, a group's one after another, in the
// plan's order.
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

// What the first reading of a plan found (plan_stream.hpp), the identities of the files it
// removes, and the order it was read in, which the reading again is held to.
struct PlanSurvey {
    plan::Survey found;
    RemovedIdentities removed;
    plan::WriterOrder order;
};

// The platform's reads of `source`, as plan_stream.hpp takes them.
auto reads_of(PlanSource& source, Failure& failure)
{
    return [&source, &failure](char* bytes, std::size_t room) {
        return read_plan_source(source, bytes, room, failure);
    };
}

// Says why a plan could not be read: `failure`, or else memory too short for it.
void say_unread(const NameChar* file, Failure failure)
{
    say_failure(program.name, file,
                failure.failed() ? failure : Failure{Cause::plan_unreadable, 0});
}

// Reads the plan open as `source` line by line and checks it as read_plan checks it whole,
// holding none of its records, into `survey`. False after saying why it is not applied at all.
bool survey_plan(PlanSource& source, const NameChar* file, PlanSurvey& survey)
{
    // As many as the file has room for records, reserved at once: a block that large is mapped
    // and only the part written to is ever held, where growing it would hold each size it had.
    const std::size_t most_records = plan_source_size(source) / plan::shortest_record + 1;
    try {
        survey.removed.reserve(most_records);
        survey.order.reserve(most_records);
    } catch (const std::bad_alloc&) {
        // grown as they are taken instead
    }
    Failure failure;
    bool read_failed = false;
    survey.found =
        plan::survey_plan(reads_of(source, failure), plan_units, survey.order, read_failed,
                          [&](const plan::Record& record) { survey.removed.take(record); });
    if (read_failed) {
        say_unread(file, failure);
        return false;
    }
    if (survey.found.fault.fault != plan::Fault::none) {
        say_plan_fault(program.name, file, survey.found.fault);
        return false;
    }
    survey.removed.sort();
    return true;
}

// Applies the plan open as `source` as it is read again from its start, a folder's records at a
// time, each line checked again as it is read: a plan that changed since `survey` was made of
// it is applied no further than its first change.
void apply_as_read(SweepRun& run, Directory& top, const NameChar* top_shown, PlanSource& source,
                   const NameChar* file, const PlanSurvey& survey)
{
    FolderReach reach(top);
    Failure failure;
    const plan::Reread ended =
        plan::reread_plan(reads_of(source, failure), plan_units, survey.found, survey.order,
                          [&](std::span<const plan::Record* const> records) {
                              return apply_in_folder(run, reach, records.front()->folder(),
                                                     top_shown, records, survey.removed);
                          });
    switch (ended) {
        case plan::Reread::whole:
            return;
        case plan::Reread::stopped:
            break;
        case plan::Reread::changed:
            say_failure(program.name, file, {Cause::plan_changed, 0});
            break;
        case plan::Reread::failed:
            say_unread(file, failure);
            break;
    }
    run.frame.status().fail();
}

// Applies the plan held whole, `plan`, each folder's records in turn, each folder reached from
// `top` (which messages name `top_shown`) a part at a time.
void apply_whole(SweepRun& run, Directory& top, const NameChar* top_shown, const plan::Plan& plan)
{
    RemovedIdentities removed;
    for (const plan::Record& record : plan.records) {
        removed.take(record);
    }
    removed.sort();
    const std::vector<const plan::Record*> records = by_folder(plan);
    FolderReach reach(top);
    for (std::size_t first = 0; first < records.size();) {
        std::size_t last = first;
        while (last < records.size() && records[last]->folder() == records[first]->folder()) {
            ++last;
        }
        const std::span<const plan::Record* const> these(records.data() + first, last - first);
        first = last;
        if (!apply_in_folder(run, reach, these.front()->folder(), top_shown, these, removed)) {
            return;
        }
    }
}

// The plan open as `source`, read and checked whole, into `plan`; false after saying why it is
// not applied at all.
bool read_whole_plan(PlanSource& source, const NameChar* file, plan::Plan& plan)
{
    std::string text;
    if (const Failure failure = read_whole_plan_source(source, text); failure.failed()) {
        say_failure(program.name, file, failure);
        return false;
    }
    if (const plan::ReadFault fault = plan::read_plan(std::move(text), plan_units, plan);
        fault.fault != plan::Fault::none) {
        say_plan_fault(program.name, file, fault);
        return false;
    }
    return true;
}

// Reads the plan open as `source`: checked whole as it is read, into `survey`, then to be read
// again as it is applied; a pipe, and a plan whose lines an edit moved, held whole in `whole`
// instead (`held_whole`). False after saying why it is not applied at all.
bool read_plan_of(PlanSource& source, const NameChar* file, PlanSurvey& survey, plan::Plan& whole,
                  bool& held_whole)
{
    const bool rewound = rewind_plan_source(source);
    if (rewound && !survey_plan(source, file, survey)) {
        return false;
    }
    if (rewound && !rewind_plan_source(source)) {
        say_failure(program.name, file, Failure::of_system(EIO));
        return false;
    }
    held_whole = !rewound || !survey.found.in_order;
    if (!held_whole) {
        return true;
    }
    if (!read_whole_plan(source, file, whole)) {
        return false;
    }
    survey.found.header = {.version = whole.version,
                           .folder = whole.folder,
                           .identity = whole.identity,
                           .made = whole.made};
    survey.found.below = std::ranges::any_of(
        whole.records, [](const plan::Record& record) { return record.in_folder_below; });
    return true;
}

// The plan whose header is `header` (`below`: with records of folders below its own) applied by
// `apply(run, top, shown)` in the folder it names, once that folder is found to be the one the
// plan was made in. The exit status.
template <typename Apply>
int apply_checked(const Options& options, const plan::Header& header, bool below, Apply apply)
{
    std::basic_string<NameChar> folder;
    if (!from_plan_bytes(header.folder, folder, false)) {
        say_failure(program.name, folder.c_str(), Failure::of_system(ENOENT));
        return exit_failure;
    }
    SortedFrame frame(options, false);
    if (!frame.open(folder.c_str())) {
        return frame.status().code();
    }
    if (const Failure failure = not_the_plans_folder(frame.directory(), header); failure.failed()) {
        say_failure(program.name, folder.c_str(), failure);
        return failure.cause == Cause::plan_elsewhere ? exit_usage : exit_failure;
    }
    SweepRun& run = frame.run();
    // Asked once a mount: each folder reached below takes the answer from the one above it.
    (void)removes_faster_by_identity(frame.directory());
    // A plan cut down to a folder below its own (grep for one subfolder) holds no record of the
    // plan's folder; the holding folder's record names the plan's folder all the same.
    if (run.frame.hold_from(frame.directory())) {
        apply(run, frame.directory(), folder.c_str());
    }
    // A plan of one folder is summed up as a sweep of one is, without its count of folders.
    if (run.tally != nullptr && !below) {
        run.tally->folders = 0;
    }
    return frame.finish(true, false, {});
}

}  // namespace

// Carries out the plan given with --apply: read and checked whole first, then each folder's
// records in the folder the plan names, reopened and checked by identity; the exit status.
int apply_plan(const Options& options)
{
    ignore_closed_pipes();
    defer_stop_requests();
    const NameChar* const file = options.plan_file();
    Failure unopened;
    const std::unique_ptr<PlanSource, decltype(&close_plan_source)> opened(
        open_plan_source(file, unopened), close_plan_source);
    if (opened == nullptr) {
        say_failure(program.name, file, unopened);
        return exit_usage;
    }
    PlanSource& source = *opened;
    PlanSurvey survey;
    plan::Plan whole;
    bool held_whole = false;
    if (!read_plan_of(source, file, survey, whole, held_whole)) {
        return exit_usage;
    }
    if (survey.found.header.version == 1) {
        say_plan_checks_less(program.name, file);
    }
    return apply_checked(options, survey.found.header, survey.found.below,
                         [&](SweepRun& run, Directory& top, const NameChar* top_shown) {
                             if (held_whole) {
                                 apply_whole(run, top, top_shown, whole);
                             } else {
                                 apply_as_read(run, top, top_shown, source, file, survey);
                             }
                         });
}

// With -i: the sorted view asked about group by group, then the plan its answers make applied as
// --apply applies one; a deletion for good asked about once more first. The exit status.
int apply_answers(const Options& options)
{
    ignore_closed_pipes();
    // Ctrl+C at a question leaves the questions, with nothing removed.
    defer_stop_requests();
    if (options.recursive) {
        allow_many_open_folders();
    }
    std::string text;
    {
        RunFrame frame(FrameAsks{.program = program.name,
                                 .holding_folder = options.holding_folder(),
                                 .rules = options.rules(),
                                 .trash = options.trash ? find_its_trash_only : nullptr,
                                 .look_only = true});
        const ViewAsks view{.program = program.name,
                            .directory = options.directory,
                            .choice = options.rules(),
                            .recursive = options.recursive};
        SortedView run{.options = view, .frame = frame};
        if (!open_view(run)) {
            return frame.status().code();
        }
        PlanWriter plan;
        Failure why;
        if (!plan.open_in_memory(frame.directory(), decided_by(options, options.recursive), why)) {
            say_failure(program.name, options.directory, why);
            return exit_failure;
        }
        if (review_view(run, plan, text, "nothing removed") != ReviewEnd::answered) {
            return exit_failure;
        }
    }
    plan::Plan whole;
    if (const plan::ReadFault fault = plan::read_plan(std::move(text), plan_units, whole);
        fault.fault != plan::Fault::none) {
        say_failure(program.name, options.directory, Failure::of_system(EINVAL));
        return exit_failure;
    }
    if (asks(options)) {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
        for (const plan::Record& record : whole.records) {
            files += record.role == plan::Role::removes ? 1 : 0;
            bytes += record.role == plan::Role::removes ? record.size : 0;
        }
        if (!answered_yes(options, files, bytes)) {
            return exit_failure;
        }
    }
    const plan::Header header{.version = whole.version,
                              .folder = whole.folder,
                              .identity = whole.identity,
                              .made = whole.made};
    const bool below = std::ranges::any_of(
        whole.records, [](const plan::Record& record) { return record.in_folder_below; });
    return apply_checked(options, header, below,
                         [&](SweepRun& run, Directory& top, const NameChar* top_shown) {
                             apply_whole(run, top, top_shown, whole);
                         });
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
