#pragma once

// The sorted sweep, decided once: a group at a time, each member with its fate, which
// dirsweep-sorted carries out, dirsweep-preview shows and the search for link targets reads.
// Nothing is held but the group in hand.

#include <cstddef>
#include <optional>
#include <span>

#include "choice/kept_set.hpp"
#include "choice/survivor.hpp"
#include "rule/name_order.hpp"
#include "rule/sorted_listing.hpp"
#include "system/directory.hpp"
#include "system/name.hpp"

namespace dirsweep {

// A group of the sorted listing with its choice.
struct PlannedGroup {
    std::span<const NameChar* const> members;
    Choice choice;
    const SurvivorRules& rules;
    const NameOrder& order;
    const KeptSet* set = nullptr;        // what belongs with the kept member, under --sets
    const NameChar* previous = nullptr;  // the first of the group before, if any

    // The member the group keeps, and whether `member` is it (or it met again).
    [[nodiscard]] const NameChar* kept() const noexcept { return members[choice.kept]; }
    [[nodiscard]] bool is_kept(std::size_t member) const noexcept
    {
        return same_name(members[member], kept());
    }
    // The fate the choice gives `member`, with the kept member's set, before any is spared as
    // a link's target.
    [[nodiscard]] Fate fate(std::size_t member) const noexcept
    {
        const Fate fate = fate_of(members, member, choice, rules, order);
        return fate == Fate::remove && set != nullptr && set->holds(order, members[member])
                   ? Fate::set
                   : fate;
    }
};

// A visit of the plan made of four functions, written in place by its caller.
template <typename LooksAt, typename Group, typename Entry, typename End>
struct PlanVisit {
    LooksAt looks_at;
    Group group;
    Entry entry;
    End end;
};
template <typename LooksAt, typename Group, typename Entry, typename End>
PlanVisit(LooksAt, Group, Entry, End) -> PlanVisit<LooksAt, Group, Entry, End>;

// Decides the sweep of the sorted `list` a group at a time, each member's fate one of keep,
// preferred, protect, set (with --sets, a member that belongs with the kept one), target (a
// member to remove for which `spared(name)` says a kept link leads to it) and remove. `visit` hears
// of each group and its members in order:
//     bool looks_at(std::span<const NameChar* const>)     whether to decide the group at all
//     bool group(const PlannedGroup&)                      once its choice is made
//     bool entry(const PlannedGroup&, std::size_t, Fate)   for each member
//     void end(const PlannedGroup&)                        after its last member
// and ends the plan by answering false to group or entry. The choice reads a member's status
// where the options need one, as `choose` says, and no other; with --sets it reads the kept
// member's list of names where it is a cue sheet or a playlist.
template <typename Visit, typename Spared>
void plan_sorted_sweep(Directory& directory, const NameList& list, const SurvivorRules& rules,
                       const NameOrder& order, Spared spared, Visit&& visit)
{
    bool going = true;
    // Made only for --sets: its lists' room is not cleared for every folder.
    std::optional<KeptSet> set;
    if (rules.sets) {
        set.emplace();
    }
    for_each_group(list.names(), [&](std::span<const NameChar* const> members,
                                     const NameChar* previous) {
        if (!going || !visit.looks_at(members)) {
            return;
        }
        const Choice choice = choose(
            members, previous, rules, order,
            [&](const NameChar* name) { return entry_status(directory, name); }, NameList::kind_of);
        const bool has_set = rules.sets && choice.survivor;
        if (has_set) {
            set->gather(order, members, choice.kept,
                        [&](const NameChar* name, std::span<char> into) {
                            return read_file_start(directory, name, into);
                        });
        }
        const PlannedGroup group{.members = members,
                                 .choice = choice,
                                 .rules = rules,
                                 .order = order,
                                 .set = has_set ? &*set : nullptr,
                                 .previous = previous};
        going = visit.group(group);
        for (std::size_t member = 0; going && member < members.size(); ++member) {
            Fate fate = group.fate(member);
            if (fate == Fate::remove && spared(members[member])) {
                fate = Fate::target;
            }
            going = visit.entry(group, member, fate);
        }
        if (going) {
            visit.end(group);
        }
    });
}

}  // namespace dirsweep
