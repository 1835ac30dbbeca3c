#pragma once

// Which member of a group stays, and which names are never removed. A group is a name of a
// sorted listing that no earlier name repeats, and the names after it that repeat it up to its
// last ']'. The rule keeps the group's first member; --prefer and --largest choose another, and
// --protect and --only keep names out of reach. The sweep and the preview decide through the
// same functions here, so that what the preview shows is what the sweep then does.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "rule/name_order.hpp"
#include "rule/ntfs_order.hpp"
#include "rule/sweep.hpp"
#include "system/directory.hpp"
#include "system/name.hpp"
#include "text/utf8.hpp"

namespace dirsweep {

// A name's UTF-16 units, for names held as UTF-16.
class WideUnits {
public:
    explicit WideUnits(const wchar_t* name) noexcept : at_(name) {}

    // The next unit, or -1 after the last.
    int next() noexcept { return *at_ == 0 ? -1 : static_cast<int>(static_cast<char16_t>(*at_++)); }

private:
    const wchar_t* at_;
};

inline Utf16Units units_of(const char* name) noexcept
{
    return Utf16Units(name);
}
inline WideUnits units_of(const wchar_t* name) noexcept
{
    return WideUnits(name);
}

namespace detail {

// A place in a name's units, and the unit there (-1 past the last).
template <typename Units>
struct Cursor {
    Units units;
    int unit = -1;

    explicit Cursor(Units from) noexcept : units(from), unit(units.next()) {}
    void advance() noexcept { unit = units.next(); }
    // Past one character: both units of a surrogate pair.
    void advance_character() noexcept
    {
        const bool high = unit >= 0xD800 && unit < 0xDC00;
        advance();
        if (high && unit >= 0xDC00 && unit < 0xE000) {
            advance();
        }
    }
};

inline bool same_unit(const NameOrder& order, int a, int b) noexcept
{
    return a == b || same_in_upper_case(order, static_cast<char16_t>(a), static_cast<char16_t>(b));
}

template <typename Char>
std::size_t unit_count(const Char* name) noexcept
{
    std::size_t count = 0;
    for (auto units = units_of(name); units.next() >= 0;) {
        ++count;
    }
    return count;
}

}  // namespace detail

// Whether `name` ends with `ending`, compared as NTFS compares names.
template <typename Char>
bool ends_with(const NameOrder& order, const Char* name,
               std::basic_string_view<Char> ending) noexcept
{
    using Unit = std::conditional_t<sizeof(Char) == 1, unsigned char, char16_t>;
    const auto unit = [](Char c) { return static_cast<int>(static_cast<Unit>(c)); };
    const std::basic_string_view<Char> whole(name);
    const bool ascii =
        std::all_of(ending.begin(), ending.end(), [&](Char c) { return unit(c) < 0x80; });
    if (sizeof(Char) > 1 || ascii) {
        // A UTF-16 name is compared unit by unit from its end. So is UTF-8 against an ending in
        // ASCII: every byte of a longer character is 0x80 or above, and no such character is
        // an ASCII letter in NTFS's upper case.
        if (ending.size() > whole.size()) {
            return false;
        }
        const std::basic_string_view<Char> tail = whole.substr(whole.size() - ending.size());
        for (std::size_t i = 0; i < ending.size(); ++i) {
            if (unit(tail[i]) >= 0x80 && sizeof(Char) == 1) {
                return false;
            }
            if (!detail::same_unit(order, unit(ending[i]), unit(tail[i]))) {
                return false;
            }
        }
        return true;
    }
    // Else by UTF-16 units, counted from the start.
    std::array<Char, max_name_length + 1> copy{};
    if (ending.size() > max_name_length) {
        return false;
    }
    ending.copy(copy.data(), ending.size());
    const std::size_t name_length = detail::unit_count(name);
    const std::size_t ending_length = detail::unit_count(copy.data());
    if (ending_length > name_length) {
        return false;
    }
    auto at = units_of(name);
    for (std::size_t skipped = 0; skipped < name_length - ending_length; ++skipped) {
        (void)at.next();
    }
    for (auto wanted = units_of(copy.data());;) {
        const int wanted_unit = wanted.next();
        if (wanted_unit < 0) {
            return true;
        }
        if (!detail::same_unit(order, wanted_unit, at.next())) {
            return false;
        }
    }
}

// Whether the whole of `name` matches `pattern`: '*' stands for any run of characters, '?' for
// one, and every other character for itself, compared as NTFS compares names. '[' is not
// special: collections are full of brackets.
template <typename Char>
bool matches(const NameOrder& order, const Char* name, const Char* pattern) noexcept
{
    using Cursor = detail::Cursor<decltype(units_of(name))>;
    Cursor at(units_of(name));
    Cursor wanted(units_of(pattern));
    // After a '*': the pattern past it, and where in the name the run it stands for ends.
    bool starred = false;
    Cursor after_star = wanted;
    Cursor star_end = at;
    while (at.unit >= 0) {
        if (wanted.unit == '*') {
            wanted.advance();
            starred = true;
            after_star = wanted;
            star_end = at;
        } else if (wanted.unit == '?') {
            wanted.advance();
            at.advance_character();
        } else if (wanted.unit >= 0 && detail::same_unit(order, wanted.unit, at.unit)) {
            wanted.advance();
            at.advance();
        } else if (starred) {
            // The '*' takes one character more.
            star_end.advance_character();
            at = star_end;
            wanted = after_star;
        } else {
            return false;
        }
    }
    while (wanted.unit == '*') {
        wanted.advance();
    }
    return wanted.unit < 0;
}

// The endings of --prefer, each list comma-separated, in the order given; no list holds an empty
// ending (command_line.hpp refuses one).
class Endings {
public:
    explicit Endings(std::span<const NameChar* const> lists) noexcept : lists_(lists) {}

    [[nodiscard]] bool empty() const noexcept { return lists_.empty(); }

    // Calls `each(ending)` for every ending in order, until it answers true; the index of
    // that ending, or `none`.
    template <typename Each>
    std::size_t find(Each each) const noexcept
    {
        std::size_t index = 0;
        for (const NameChar* list : lists_) {
            for (std::basic_string_view<NameChar> rest(list);; ++index) {
                const std::size_t comma = rest.find(NameChar{','});
                if (each(rest.substr(0, comma))) {
                    return index;
                }
                if (comma == std::basic_string_view<NameChar>::npos) {
                    ++index;
                    break;
                }
                rest.remove_prefix(comma + 1);
            }
        }
        return none;
    }

    // The ending at `index`, zero-terminated (cut short past the longest name); valid until
    // the next call.
    [[nodiscard]] const NameChar* at(std::size_t index) const noexcept
    {
        std::size_t counted = 0;
        (void)find([&](std::basic_string_view<NameChar> ending) {
            if (counted++ != index) {
                return false;
            }
            const std::size_t length = ending.copy(copy_.data(), max_name_length);
            copy_[length] = 0;
            return true;
        });
        return copy_.data();
    }

    static constexpr std::size_t none = static_cast<std::size_t>(-1);

private:
    std::span<const NameChar* const> lists_;
    mutable std::array<NameChar, max_name_length + 1> copy_{};
};

inline bool same_name(const NameChar* a, const NameChar* b) noexcept
{
    return std::basic_string_view<NameChar>(a) == b;
}

// What the options ask of the choice.
struct SurvivorRules {
    std::span<const NameChar* const> prefer;  // lists of endings
    bool largest = false;
    std::span<const NameChar* const> protect;  // patterns
    std::span<const NameChar* const> only;     // patterns
    bool sets = false;  // the files that belong with the kept one stay with it (kept_set.hpp)

    // Whether any member but the first may be kept.
    [[nodiscard]] bool choose() const noexcept { return !prefer.empty() || largest; }
    // Whether some name may be kept out of reach.
    [[nodiscard]] bool guard() const noexcept { return !protect.empty() || !only.empty(); }
};

// Whether `name` is never to be removed: it matches a --protect pattern, or --only is given and
// it matches none of those.
inline bool is_protected(const SurvivorRules& rules, const NameOrder& order,
                         const NameChar* name) noexcept
{
    const auto matched = [&](const NameChar* pattern) { return matches(order, name, pattern); };
    return std::ranges::any_of(rules.protect, matched) ||
           (!rules.only.empty() && std::ranges::none_of(rules.only, matched));
}

// Why the kept member was kept.
enum class Reason {
    first,      // the first member: nothing chose another
    ending,     // the only one with the best --prefer ending
    largest,    // the largest of those with the best ending
    shortest,   // the shortest name of members that the options rank alike, then the first
    tie,        // the first of members that --prefer leaves alike, as none has its endings
    sole_file,  // the only file or link among directories and special files
    regroup,    // the first, as keeping another would change the groups a later sweep finds
};

// Why a group keeps the member it keeps, as --groups says it.
inline std::string_view why_kept_text(Reason reason) noexcept
{
    switch (reason) {
        case Reason::first:
            return "the first in order";
        case Reason::ending:
            return "--prefer ";
        case Reason::largest:
            return "--largest";
        case Reason::shortest:
            return "the shortest name of a tie";
        case Reason::tie:
            return "the first, as none has an ending of --prefer";
        case Reason::sole_file:
            return "the only file";
        case Reason::regroup:
            return "the first, as another would regroup the rest";
    }
    return "";
}

struct Choice {
    std::size_t kept = 0;  // the member kept, counted from the group's first
    Reason reason = Reason::first;
    std::size_t ending = Endings::none;  // the --prefer ending the kept member has, if any
    bool first_is_directory = false;     // known where the options chose
    EntryStatus status;                  // the kept member's, where the choice read it
    bool survivor = false;  // the kept member is a file or a link, known where --sets needs it
};

// Whether another member than the group's first may be kept without changing the groups that
// a later sweep of what is left finds, so that it removes nothing more. Once the first is gone,
// what is left of the group must neither begin a group that reaches past it (a member whose own
// beginning, before its last ']', is shorter than the group's) nor be taken into the group
// before it (a member that repeats `previous`, that group's first, null for none).
inline bool keeps_its_groups(std::span<const NameChar* const> group,
                             const NameChar* previous) noexcept
{
    using View = std::basic_string_view<NameChar>;
    const std::size_t beginning = View(group[0]).rfind(NameChar{']'});
    ReferenceName<NameChar, max_name_length> before;
    if (previous != nullptr) {
        before.assign(previous);
    }
    return std::none_of(group.begin() + 1, group.end(), [&](const NameChar* name) {
        const std::size_t own = View(name).rfind(NameChar{']'});
        return (own != View::npos && own != 0 && own < beginning) ||
               (previous != nullptr && before.is_repeated_by(name));
    });
}

// The length of a name in UTF-16 units, the same on every platform, which a tie is broken by:
// from a POSIX name's UTF-8, and a Windows name's own.
inline std::size_t units_of_name(const char* name) noexcept
{
    return utf16_length(name);
}
inline std::size_t units_of_name(const wchar_t* name) noexcept
{
    return std::wstring_view(name).size();
}

// Chooses the member of `group` to keep: among its files, or where it has none its links (a
// directory or a special file is never chosen), the one with the earliest --prefer ending,
// then with --largest the largest, then the one with the shortest name (a film over its
// trailer, an original over its copy "(1)"), then the first. Where none has an ending of
// --prefer and --largest is not given, the options rank nothing, and the first is kept. Where the
// options choose, a member's kind comes from the listing, `kind_of(name, kind)`, where it gives one
// and no size is needed; else its status is read, once, by `status_of(name)`, and the kept member's
// is kept in the choice. A group without a file or link keeps its first, and so does one whose
// first would go and whose rest would then be grouped otherwise (keeps_its_groups, with `previous`
// the first of the group before).
template <typename StatusOf, typename KindOf>
Choice choose(std::span<const NameChar* const> group, const NameChar* previous,
              const SurvivorRules& rules, const NameOrder& order, StatusOf status_of,
              KindOf kind_of)
{
    Choice choice;
    if (group.size() < 2) {
        return choice;
    }
    if (!rules.choose()) {
        // The first is kept; --sets keeps what belongs with it where it is a file or a link.
        if (rules.sets) {
            EntryKind kind = EntryKind::other;
            if (!kind_of(group[0], kind)) {
                choice.status = status_of(group[0]);
                kind = choice.status.read ? choice.status.kind : EntryKind::other;
            }
            choice.first_is_directory = kind == EntryKind::directory;
            choice.survivor = kind == EntryKind::file || kind == EntryKind::link;
        }
        return choice;
    }
    const Endings endings(rules.prefer);
    bool found = false;
    bool best_is_link = false;
    // The first member's status, where the loop read it: whether it would go at all.
    EntryStatus first;
    bool first_read = false;
    std::size_t best_rank = Endings::none;
    std::uint64_t best_size = 0;
    // How the other candidates compare with the best: by a worse ending, by size alone, or
    // not at all.
    bool lost_by_ending = false;
    bool lost_by_size = false;
    bool tied = false;
    // The length of the best's name, read at its first tie.
    constexpr std::size_t unknown_units = ~std::size_t{0};
    std::size_t best_units = unknown_units;
    const auto ranked = [&](std::size_t rank) { return rules.largest || rank != Endings::none; };
    for (std::size_t i = 0; i < group.size(); ++i) {
        const NameChar* name = group[i];
        if (i > 0 && same_name(name, group[i - 1])) {
            continue;  // met again: the same member
        }
        EntryStatus status;
        bool status_read = false;
        if (rules.largest || !kind_of(name, status.kind)) {
            status = status_of(name);
            status_read = true;
        } else {
            status.read = true;
        }
        if (i == 0) {
            choice.first_is_directory = status.read && status.kind == EntryKind::directory;
            first = status;
            first_read = status_read;
        }
        if (!status.read || (status.kind != EntryKind::file && status.kind != EntryKind::link)) {
            continue;
        }
        const std::size_t rank = endings.find([&](std::basic_string_view<NameChar> ending) {
            return ends_with(order, name, ending);
        });
        // A link is kept for its target, and never chosen over a file.
        const bool link = status.kind == EntryKind::link;
        if (found && link && !best_is_link) {
            continue;
        }
        const bool by_kind = found && best_is_link && !link;
        const bool same_rank = found && !by_kind && rank == best_rank;
        const bool same_size = !rules.largest || status.size == best_size;
        if (!found || by_kind || rank < best_rank ||
            (same_rank && rules.largest && status.size > best_size)) {
            // The best so far loses to this one, and the ties it had lose with it.
            (same_rank ? lost_by_size : lost_by_ending) |= found && !by_kind;
            tied = false;
            found = true;
            best_is_link = link;
            best_rank = rank;
            best_size = status.size;
            best_units = unknown_units;
            choice.kept = i;
            choice.status = status_read ? status : EntryStatus{};
        } else if (same_rank && same_size) {
            tied = true;
            if (ranked(rank)) {
                if (best_units == unknown_units) {
                    best_units = units_of_name(group[choice.kept]);
                }
                if (const std::size_t units = units_of_name(name); units < best_units) {
                    choice.kept = i;
                    choice.status = status_read ? status : EntryStatus{};
                    best_units = units;
                }
            }
        } else {
            (same_rank ? lost_by_size : lost_by_ending) = true;
        }
    }
    if (!found) {
        return Choice{.first_is_directory = choice.first_is_directory, .status = {}};
    }
    // A first that stays whatever is kept (a directory, protected, read-only: refused) still
    // begins the group for a later sweep.
    const auto first_stays = [&] {
        if (choice.first_is_directory || (rules.guard() && is_protected(rules, order, group[0]))) {
            return true;
        }
        if (!first_read) {
            first = status_of(group[0]);
        }
        return refusal_from(first, no_identity) != Refusal::none;
    };
    if (choice.kept != 0 && !keeps_its_groups(group, previous) && !first_stays()) {
        return Choice{.reason = Reason::regroup,
                      .first_is_directory = choice.first_is_directory,
                      .status = {},
                      .survivor = first.kind == EntryKind::file || first.kind == EntryKind::link};
    }
    choice.ending = best_rank;
    choice.survivor = true;
    if (tied) {
        choice.reason = ranked(best_rank) ? Reason::shortest : Reason::tie;
    } else if (lost_by_size) {
        choice.reason = Reason::largest;
    } else if (lost_by_ending) {
        choice.reason = Reason::ending;
    } else {
        choice.reason = Reason::sole_file;
    }
    return choice;
}

// What becomes of an entry: what the choice decides of a group's members (keep, preferred,
// protect, remove), what the sorted sweep's plan adds (target), and how a removal ends (trash,
// or refuse where it is tried and refused).
enum class Fate {
    keep,       // the group's first, kept: the name later names are compared with; and a first
                // that is a directory while another member is kept, left alone
    preferred,  // another member, kept by --prefer or --largest over the group's first
    protect,    // never removed: --protect, or outside every --only
    target,     // stays, as the file that a kept link leads to
    set,        // stays with the kept member, as a file that belongs with it (--sets)
    remove,     // to be deleted or trashed, or refused when tried
    trash,      // to be moved into the trash
    move,       // to be moved into a holding folder
    refuse,     // to be tried, and refused
};

// The fate of `group`'s member `index` once `choice` is made. The kept member met again is
// left alone, as the kept name met again always was.
inline Fate fate_of(std::span<const NameChar* const> group, std::size_t index, const Choice& choice,
                    const SurvivorRules& rules, const NameOrder& order) noexcept
{
    if (same_name(group[index], group[choice.kept])) {
        return choice.kept == 0 ? Fate::keep : Fate::preferred;
    }
    if (index == 0 && choice.first_is_directory) {
        return Fate::keep;
    }
    return rules.guard() && is_protected(rules, order, group[index]) ? Fate::protect : Fate::remove;
}

// Calls `each(group, previous)` for each group of the sorted `names`, in order, with the first
// of the group before (null for the first group); a name that no other repeats is a group of
// one.
template <typename Each>
void for_each_group(std::span<const NameChar* const> names, Each each)
{
    const NameChar* previous = nullptr;
    ReferenceName<NameChar, max_name_length> reference;
    std::size_t first = 0;
    while (first < names.size()) {
        reference.assign(names[first]);
        std::size_t end = first + 1;
        while (end < names.size() && reference.is_repeated_by(names[end])) {
            ++end;
        }
        each(names.subspan(first, end - first), previous);
        previous = names[first];
        first = end;
    }
}

}  // namespace dirsweep
