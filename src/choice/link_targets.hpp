#pragma once

// A link is kept for the file it leads to: the sorted sweep and its preview never remove the file
// that a link they keep leads to, following the whole chain (plain dirsweep, which streams,
// spares the target of the link that is the reference: directory.hpp).

#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "choice/sorted_plan.hpp"
#include "choice/survivor.hpp"
#include "rule/name_order.hpp"
#include "rule/sorted_listing.hpp"
#include "system/directory.hpp"
#include "system/name.hpp"

namespace dirsweep {

// What the kept link `link` keeps, each given to `add` (and no_identity may be): the file at the
// end of its chain, and each link of this folder on the way, without which it would lead nowhere.
template <typename Add>
void for_each_kept_by(Directory& directory, const NameChar* link, Add add)
{
    // Links followed at most, as the system follows them (a loop ends there too).
    constexpr std::size_t max_chain = 40;
    add(link_target(directory, link));
    std::array<NameChar, max_name_length + 1> step{};
    std::array<NameChar, max_name_length + 1> next{};
    std::basic_string_view<NameChar>(link).copy(step.data(), max_name_length);
    for (std::size_t links = 0; links < max_chain && linked_name(directory, step.data(), next);
         ++links) {
        const EntryStatus passed = entry_status(directory, next.data());
        if (!passed.read || passed.kind != EntryKind::link) {
            break;
        }
        add(passed.identity);
        step = next;
    }
}

// The targets of the links a sorted sweep keeps: each link alone in its group, and each whose
// part is not to be removed; on Windows also the files kept in a group that removes some, which
// another name of the group may share.
class LinkTargets {
public:
    // Finds them in `list`; false when memory is short for them.
    [[nodiscard]] bool find(Directory& directory, const NameList& list, const SurvivorRules& rules,
                            const NameOrder& order) noexcept
    {
        const auto kind_of = [&](const NameChar* name) {
            EntryKind kind = EntryKind::file;
            if (!NameList::kind_of(name, kind)) {
                kind = entry_status(directory, name).kind;
            }
            return kind;
        };
        const auto may_stand = [&](const NameChar* name) {
            return may_stand_for_another(kind_of(name));
        };
        bool held = true;
        const auto add = [&](FileIdentity identity) {
            if (identity == no_identity) {
                return;
            }
            try {
                targets_.push_back(identity);
            } catch (const std::bad_alloc&) {
                held = false;
            }
        };
        const auto add_chain = [&](const NameChar* link) {
            for_each_kept_by(directory, link, add);
        };
        // A link may lead anywhere in the folder; another name of a file (Windows) matters only
        // where its group removes one.
        const auto add_kept = [&](const PlannedGroup& group) {
            const auto removed = [&](std::size_t member) {
                return group.fate(member) == Fate::remove;
            };
            bool removes = false;
            for (std::size_t member = 0; member < group.members.size(); ++member) {
                removes |= removed(member);
            }
            for (std::size_t member = 0; member < group.members.size(); ++member) {
                const EntryKind kind = kind_of(group.members[member]);
                if (!removed(member) && may_stand_for_another(kind) &&
                    (kind == EntryKind::link || removes)) {
                    add_chain(group.members[member]);
                }
            }
        };
        plan_sorted_sweep(
            directory, list, rules, order, [](const NameChar* /*name*/) { return false; },
            PlanVisit{[&](std::span<const NameChar* const> members) {
                          return held && std::ranges::any_of(members, may_stand);
                      },
                      [](const PlannedGroup& /*group*/) { return true; },
                      [](const PlannedGroup& /*group*/, std::size_t /*member*/, Fate /*fate*/) {
                          return true;
                      },
                      add_kept});
        std::ranges::sort(targets_);
        return held;
    }

    [[nodiscard]] bool empty() const noexcept { return targets_.empty(); }

    // Whether the entry `name` of `list` is one of them: by the number the listing gave it, or
    // where that does not hold, by its status.
    [[nodiscard]] bool holds(Directory& directory, const NameList& list,
                             const NameChar* name) const noexcept
    {
        if (targets_.empty()) {
            return false;
        }
        const FileIdentity identity =
            list.identities_hold() ? list.identity_of(name) : own_identity(directory, name);
        return identity != no_identity && std::ranges::binary_search(targets_, identity);
    }

private:
    std::vector<FileIdentity> targets_;
};

// Each name that a sorted sweep of `list` would remove as things stand, with its size: every
// member the plan removes that is not refused now, judged as the preview judges it. For a count
// before the sweep, which judges each again as it goes.
template <typename Visit>
void for_each_removal_now(Directory& directory, const NameList& list, const SurvivorRules& rules,
                          const NameOrder& order, const LinkTargets& targets, Visit visit)
{
    plan_sorted_sweep(
        directory, list, rules, order,
        [&](const NameChar* name) { return targets.holds(directory, list, name); },
        PlanVisit{[](std::span<const NameChar* const> members) { return members.size() > 1; },
                  [](const PlannedGroup& /*group*/) { return true; },
                  [&](const PlannedGroup& group, std::size_t member, Fate fate) {
                      const NameChar* name = group.members[member];
                      std::uint64_t size = 0;
                      if (fate == Fate::remove && refusal(directory, name, list.identity_of(name),
                                                          &size) == Refusal::none) {
                          visit(name, size);
                      }
                      return true;
                  },
                  [](const PlannedGroup& /*group*/) {}});
}

}  // namespace dirsweep
