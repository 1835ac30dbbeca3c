#pragma once

// The review (-i): each group that would remove something, as the sorted view decided it, asked
// about on the terminal, one answer a group; and what each answer makes of the group's members,
// as words of the plan that the answers then make. Nothing here reads or writes the terminal
// (review.cpp does), nor removes anything: the answers become a plan, which is applied as any.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "choice/kept_set.hpp"
#include "choice/survivor.hpp"
#include "plan/plan_format.hpp"
#include "review/answers.hpp"
#include "rule/name_order.hpp"
#include "system/directory.hpp"
#include "system/name.hpp"
#include "text/preview_format.hpp"

namespace dirsweep {

// A member of a group as the view showed it.
struct ReviewedMember {
    std::basic_string<NameChar> name;
    EntryStatus status;
    Fate fate = Fate::keep;  // as shown: remove became delete, trash, move or refuse
    Refusal reason = Refusal::none;
    EntryKind kind = EntryKind::file;
    std::string list{};  // with --sets, the start of a cue sheet or a playlist

    // Whether the view would remove it.
    [[nodiscard]] bool goes() const noexcept
    {
        return fate == Fate::remove || fate == Fate::trash || fate == Fate::move;
    }
};

// A group as the view decided it, with what a question about it needs.
struct ReviewedGroup {
    std::uint64_t plan_group = 0;           // its number in the plan
    std::basic_string<NameChar> folder;     // its folder's path from the top; empty: the top
    std::basic_string<NameChar> previous;   // the first of the group before; empty: none
    std::basic_string<NameChar> beginning;  // what every member repeats
    Choice choice;
    std::vector<ReviewedMember> members;

    [[nodiscard]] bool removes() const noexcept
    {
        return std::ranges::any_of(members, &ReviewedMember::goes);
    }
};

// What an answered group keeps: the member that stays as its survivor (or none, for a group kept
// whole), why, and each member's word in the plan (empty where the view's stands).
struct Answered {
    std::size_t kept = 0;
    Reason reason = Reason::first;
    bool whole = false;
    std::vector<std::string_view> words;
    std::basic_string<NameChar> ending{};  // the --prefer ending the kept member has, if any
};

// Decides groups as their answers ask, with the held statuses for a choice made again.
class ReviewChoice {
public:
    ReviewChoice(const SurvivorRules& rules, const NameOrder& order) : rules_(rules), order_(order)
    {
        if (rules.sets) {
            set_ = std::make_unique<KeptSet>();
        }
    }

    // The member a question about `group` marks, with --prefer led by `ending` where one is
    // given (an earlier answer's s): the view's choice, or the choice made again.
    [[nodiscard]] Choice marked(const ReviewedGroup& group, std::basic_string_view<NameChar> ending)
    {
        led_.clear();
        if (ending.empty()) {
            return group.choice;
        }
        ending_.assign(ending.begin(), ending.end());
        led_ = {ending_.c_str()};
        led_.insert(led_.end(), rules_.prefer.begin(), rules_.prefer.end());
        SurvivorRules led = rules_;
        led.prefer = led_;
        names(group);
        const auto at = [&](const NameChar* name) {
            return std::size_t(std::ranges::find(names_, name) - names_.begin());
        };
        return choose(
            names_, group.previous.empty() ? nullptr : group.previous.c_str(), led, order_,
            [&](const NameChar* name) { return group.members[at(name)].status; },
            [&](const NameChar* name, EntryKind& kind) {
                const EntryStatus& status = group.members[at(name)].status;
                kind = status.kind;
                return status.read;
            });
    }

    // The --prefer ending that the choice last marked found, if any.
    [[nodiscard]] std::basic_string<NameChar> ending_text(const Choice& choice) const
    {
        if (choice.reason != Reason::ending) {
            return {};
        }
        const Endings endings(led_.empty() ? rules_.prefer
                                           : std::span<const NameChar* const>(led_));
        return endings.at(choice.ending);
    }

    // Whether member `index` may be chosen: a file, or a link where the group has no file, that
    // the view neither protects, spares as a link's target nor finds read-only, and whose keeping
    // leaves the groups as a later sweep would find them.
    [[nodiscard]] bool may_be_chosen(const ReviewedGroup& group, std::size_t index)
    {
        const ReviewedMember& member = group.members[index];
        const bool has_file = std::ranges::any_of(group.members, [](const ReviewedMember& m) {
            return m.status.read && m.status.kind == EntryKind::file;
        });
        if (!member.status.read || member.status.read_only || member.fate == Fate::protect ||
            member.fate == Fate::target ||
            !(member.status.kind == EntryKind::file ||
              (member.status.kind == EntryKind::link && !has_file))) {
            return false;
        }
        if (index == 0) {
            return true;
        }
        names(group);
        const ReviewedMember& first = group.members[0];
        const bool first_stays = first.fate == Fate::protect ||
                                 first.kind == EntryKind::directory ||
                                 refusal_from(first.status, no_identity) != Refusal::none;
        return first_stays ||
               keeps_its_groups(names_, group.previous.empty() ? nullptr : group.previous.c_str());
    }

    // What keeping `kept` (chosen by the answer where `chosen`) makes of the group's members;
    // with `whole`, nothing of the group goes.
    [[nodiscard]] Answered answered(const ReviewedGroup& group, const Choice& kept, bool chosen,
                                    bool whole)
    {
        Answered result{
            .kept = kept.kept, .reason = kept.reason, .whole = whole, .words = {}, .ending = {}};
        result.words.assign(group.members.size(), std::string_view());
        if (whole) {
            for (std::size_t i = 0; i < group.members.size(); ++i) {
                if (group.members[i].goes()) {
                    result.words[i] = plan::chosen_word;
                }
            }
            return result;
        }
        if (!chosen && kept.kept == group.choice.kept) {
            return result;  // as the view decided
        }
        names(group);
        if (set_ != nullptr) {
            set_->gather(
                order_, names_, kept.kept, [&](const NameChar* name, std::span<char> into) {
                    const std::string& list =
                        group.members[std::size_t(std::ranges::find(names_, name) - names_.begin())]
                            .list;
                    return list.copy(into.data(), into.size());
                });
        }
        for (std::size_t i = 0; i < group.members.size(); ++i) {
            const ReviewedMember& member = group.members[i];
            const bool stays_anyway = member.fate == Fate::protect || member.fate == Fate::target ||
                                      member.kind == EntryKind::directory;
            if (i == kept.kept) {
                result.words[i] = plan::chosen_word;
            } else if (stays_anyway) {
                continue;
            } else if (set_ != nullptr && set_->holds(order_, names_[i])) {
                result.words[i] = member.fate == Fate::set ? std::string_view() : "stay: set";
            } else if (!member.goes() && member.fate != Fate::refuse) {
                result.words[i] = removal_word(member.status);
            }
        }
        return result;
    }

private:
    // The plan's word for a member that goes now, as the view would judge it from its status.
    static std::string_view removal_word(const EntryStatus& status) noexcept
    {
        const Refusal why = refusal_from(status, no_identity);
        return why == Refusal::none ? plan::removal_word
                                    : fate_text(Fate::refuse, why, status.kind);
    }

    void names(const ReviewedGroup& group)
    {
        names_.clear();
        for (const ReviewedMember& member : group.members) {
            names_.push_back(member.name.c_str());
        }
    }

    const SurvivorRules& rules_;
    const NameOrder& order_;
    std::unique_ptr<KeptSet> set_;
    std::basic_string<NameChar> ending_;
    std::vector<const NameChar*> led_;  // the lists of --prefer, led by an answer's ending
    std::vector<const NameChar*> names_;
};

// The ending of `name` that an answer's s puts first in --prefer: from its last '.'; empty for a
// name without one.
[[nodiscard]] inline std::basic_string_view<NameChar> ending_of(const NameChar* name) noexcept
{
    const std::basic_string_view<NameChar> whole(name);
    const std::size_t dot = whole.rfind(NameChar{'.'});
    return dot == std::basic_string_view<NameChar>::npos || dot == 0
               ? std::basic_string_view<NameChar>()
               : whole.substr(dot);
}

// How the questions ended: each group answered, or nothing to be removed (q, the end of the
// input, a request to stop, no answer within ten minutes).
enum class ReviewEnd { answered, quit };

// Asks on the terminal about each of `groups`, in order, what --sets and --prefer (`rules`) and an
// answer's s make of it; into `answers` what each answer makes of its group. `top` names the
// folder the view began in.
[[nodiscard]] ReviewEnd ask_about(std::span<const ReviewedGroup> groups, const NameChar* top,
                                  const SurvivorRules& rules, const NameOrder& order,
                                  std::vector<Answered>& answers);

// The plan `text`, which the view wrote with `groups` in it, with the words `answers` give in
// place of the view's, each line so changed with its check made anew; false where it is no plan.
[[nodiscard]] bool answered_plan(std::string& text, std::span<const ReviewedGroup> groups,
                                 std::span<const Answered> answers);

}  // namespace dirsweep
