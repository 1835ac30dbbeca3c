#pragma once

// The choice options, which choose which member of a group stays and which names are never
// removed, the same in dirsweep-sorted and dirsweep-preview: their rows, which both programs'
// tables join, and the check of their values that the parsing cannot make. What they do is
// decided in survivor.hpp.

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "choice/survivor.hpp"
#include "programs/command_line.hpp"

namespace dirsweep {

struct ChoiceOptions {
    OptionValues prefer;
    bool largest = false;
    OptionValues protect;
    OptionValues only;
    bool sets = false;

    [[nodiscard]] SurvivorRules rules() const noexcept
    {
        return {.prefer = prefer.all(),
                .largest = largest,
                .protect = protect.all(),
                .only = only.all(),
                .sets = sets};
    }
};

// Their rows, which both programs' tables hold one after another.
template <typename Options>
inline constexpr std::array<Option<Options>, 5> choice_option_rows = {{
    {'p', "prefer", nullptr,
     "keep the member of each group that has the earliest\nof ENDINGS, a comma-separated list "
     "(.mkv,.mp4), as\nNTFS compares names; given twice, the lists are joined",
     &Options::prefer, "ENDINGS"},
    {0, "largest", &Options::largest,
     "keep the largest file of each group, among the\nmembers whose endings --prefer ranks "
     "alike"},
    {0, "protect", nullptr,
     "never remove a name that matches PATTERN: * for any\nrun of characters, ? for one, [ as "
     "itself; may be\nrepeated",
     &Options::protect, "PATTERN"},
    {0, "only", nullptr,
     "remove only names that match PATTERN, or another\n--only; every other name stays",
     &Options::only, "PATTERN"},
    {0, "sets", &Options::sets,
     "keep with each kept file the members that belong\nwith it: those named as it is up to its "
     "ending, then\n. or - (its subtitles, poster, trailer), and the\nfiles its cue sheet or .m3u "
     "list names"},
}};

// Whether the values of the choice options can be what they are about: every --prefer list made
// of endings that are not empty, and no ending or pattern holding a path separator, which no
// name can (a folder given where a value was due: "--prefer ~/Films"). False after the usage
// error, said.
template <typename Options>
bool choice_values_are_sound(const Program& program, std::span<const Option<Options>> table,
                             const Options& options) noexcept
{
    const auto refuse = [&](std::string_view name, UsageError error, const NameChar* value) {
        detail::say_usage_error(program, table, error, OptionName(name).c_str(), value);
        return false;
    };
    for (const Option<Options>& row : choice_option_rows<Options>) {
        if (row.values == nullptr) {
            continue;
        }
        for (const NameChar* value : (options.*(row.values)).all()) {
            for (const NameChar* at = value; *at != 0; ++at) {
                if (is_path_separator(*at)) {
                    return refuse(row.name, UsageError::separator_in_name, value);
                }
            }
        }
    }
    for (const NameChar* list : options.prefer.all()) {
        bool empty = true;  // the ending so far
        for (const NameChar* at = list;; ++at) {
            if (*at == ',' || *at == 0) {
                if (empty) {
                    return refuse("prefer", UsageError::empty_ending, nullptr);
                }
                if (*at == 0) {
                    break;
                }
                empty = true;
            } else {
                empty = false;
            }
        }
    }
    return true;
}

// Which --protect and --only patterns have matched a name of a folder swept, so that a pattern
// no folder's names match is said once at the end, as a likely mistake.
class MatchedPatterns {
public:
    // With no room to note them, no pattern is noted, and nothing is said.
    explicit MatchedPatterns(const SurvivorRules& rules) noexcept
        : protect_(unmatched(rules.protect.size())), only_(unmatched(rules.only.size()))
    {
    }

    void note(const SurvivorRules& rules, const NameOrder& order,
              std::span<const NameChar* const> names) noexcept
    {
        const auto check = [&](std::span<const NameChar* const> patterns, Flags& matched) {
            for (std::size_t at = 0; at < matched.size(); ++at) {
                matched[at] = matched[at] || std::ranges::any_of(names, [&](const NameChar* name) {
                                  return matches(order, name, patterns[at]);
                              });
            }
        };
        check(rules.protect, protect_);
        check(rules.only, only_);
    }

    void say_unmatched(std::string_view program, const SurvivorRules& rules) const noexcept
    {
        const auto say_each = [&](std::string_view option,
                                  std::span<const NameChar* const> patterns, const Flags& matched) {
            for (std::size_t at = 0; at < matched.size(); ++at) {
                if (!matched[at]) {
                    say_unmatched_pattern(program, option, patterns[at]);
                }
            }
        };
        say_each("--protect", rules.protect, protect_);
        say_each("--only", rules.only, only_);
    }

private:
    using Flags = std::vector<bool>;
    static Flags unmatched(std::size_t count) noexcept
    {
        try {
            return Flags(count, false);
        } catch (const std::bad_alloc&) {
            return {};
        }
    }

    Flags protect_;
    Flags only_;
};

}  // namespace dirsweep
