#pragma once

// What --sets keeps with the member a group keeps, its survivor: the files that belong with it.
// A film's subtitles, its info file, its poster and its trailer begin with its name up to its
// ending (after "Film (1999) [1080p].mkv": "Film (1999) [1080p].en.srt",
// "Film (1999) [1080p]-poster.jpg"); a disc's tracks are named by its cue sheet, and a game's
// discs by its playlist. A set only adds files that stay.

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

#include "choice/survivor.hpp"
#include "rule/name_order.hpp"
#include "rule/ntfs_order.hpp"
#include "system/name.hpp"

namespace dirsweep {

// How much of a cue sheet or a playlist is read: a disc of 99 tracks lists its names in less.
inline constexpr std::size_t listed_names_limit = std::size_t{8} * 1024;

// The length of the stem of `name`: the name up to its last '.' that comes after its last ']';
// npos where there is none, and the name has no set.
template <typename Char>
std::size_t stem_length(std::basic_string_view<Char> name) noexcept
{
    using View = std::basic_string_view<Char>;
    const std::size_t bracket = name.rfind(Char{']'});
    const std::size_t dot = name.rfind(Char{'.'});
    return bracket != View::npos && dot != View::npos && dot > bracket ? dot : View::npos;
}

// Whether `member` begins with `stem` followed by '.' or '-', byte for byte as the rule compares
// names.
template <typename Char>
bool continues_stem(std::basic_string_view<Char> stem, std::basic_string_view<Char> member) noexcept
{
    return member.size() > stem.size() && member.starts_with(stem) &&
           (member[stem.size()] == Char{'.'} || member[stem.size()] == Char{'-'});
}

// What lists the names of other files: a cue sheet, whose FILE lines name a disc's tracks, or a
// playlist, whose lines name a game's discs or an album's songs.
enum class ListKind { none, cue_sheet, playlist };

namespace detail {

inline bool is_blank(char c) noexcept
{
    return c == ' ' || c == '\t';
}

inline std::string_view trimmed(std::string_view text) noexcept
{
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The name a cue sheet's line gives, `FILE "NAME" TYPE` or `FILE NAME TYPE`; empty for another.
inline std::string_view cue_file_name(std::string_view line) noexcept
{
    constexpr std::string_view keyword = "FILE";
    if (line.size() <= keyword.size() || !is_blank(line[keyword.size()])) {
        return {};
    }
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        if ((line[i] & ~0x20) != keyword[i]) {
            return {};
        }
    }
    std::string_view rest = trimmed(line.substr(keyword.size()));
    if (rest.starts_with('"')) {
        rest.remove_prefix(1);
        const std::size_t quote = rest.find('"');
        return quote == std::string_view::npos ? std::string_view() : rest.substr(0, quote);
    }
    return rest.substr(0, rest.find_first_of(" \t"));
}

}  // namespace detail

// Calls `each(name)` for each name that `text`, the start of a cue sheet or a playlist, lists: a
// cue sheet's FILE lines, each line of a playlist but its comments ('#'). Where the file goes on
// past `text` (`cut`), its last line, which the text may cut short, is left out. A name is only
// ever compared whole with the names of the group's members, so a path names none of them.
template <typename Each>
void for_each_listed_name(std::string_view text, ListKind list, bool cut, Each each)
{
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.starts_with(byte_order_mark)) {
        text.remove_prefix(byte_order_mark.size());
    }
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos && cut) {
            return;
        }
        const std::string_view line = detail::trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::string_view name = list == ListKind::cue_sheet ? detail::cue_file_name(line)
                                      : line.starts_with('#')     ? std::string_view()
                                                                  : line;
        if (!name.empty()) {
            each(name);
        }
    }
}

// What `name` lists, by its ending: a cue sheet (.cue), a playlist (.m3u) or nothing.
inline ListKind list_kind(const NameOrder& order, const NameChar* name) noexcept
{
    const auto ends_in = [&](std::string_view ending) {
        std::array<NameChar, 8> wide{};
        for (std::size_t i = 0; i < ending.size() && i + 1 < wide.size(); ++i) {
            wide[i] = static_cast<NameChar>(ending[i]);
        }
        return ends_with(order, name, std::basic_string_view<NameChar>(wide.data()));
    };
    return ends_in(".cue")   ? ListKind::cue_sheet
           : ends_in(".m3u") ? ListKind::playlist
                             : ListKind::none;
}

// Whether the whole of `name` is `listed` (UTF-8, as a list's text is), compared as NTFS
// compares names: a list written on Windows names a file in any case.
template <typename Char>
bool is_listed_as(const NameOrder& order, const Char* name, std::string_view listed) noexcept
{
    std::array<char, max_name_utf8_size + 1> copy{};
    if (listed.size() >= copy.size()) {
        return false;
    }
    listed.copy(copy.data(), listed.size());
    auto at = units_of(name);
    Utf16Units wanted(copy.data());
    for (;;) {
        const int unit = at.next();
        const int wanted_unit = wanted.next();
        if (unit < 0 || wanted_unit < 0) {
            return unit == wanted_unit;
        }
        if (!detail::same_unit(order, unit, wanted_unit)) {
            return false;
        }
    }
}

// The set of one group's survivor: the members named by its stem; and each cue sheet or playlist
// of the group that is the survivor, belongs with it or names a member that does, with each
// member that list names, so that a disc keeps its cue sheet and every track it names, whichever
// file is kept. Held in place for a group at a time, nothing allocated: a few lists at most.
class KeptSet {
public:
    // The set of `members[kept]`, each list read by `read_list(name, into)`, which gives the
    // bytes it read into `into`.
    template <typename ReadList>
    void gather(const NameOrder& order, std::span<const NameChar* const> members, std::size_t kept,
                ReadList read_list)
    {
        const std::basic_string_view<NameChar> name(members[kept]);
        const std::size_t stem = stem_length(name);
        stem_ = stem == std::basic_string_view<NameChar>::npos ? std::basic_string_view<NameChar>()
                                                               : name.substr(0, stem);
        held_ = 0;
        // Each list that joins may bring in another: as often as one more can be held.
        for (bool grew = true; grew && held_ < lists_.size();) {
            grew = false;
            for (std::size_t member = 0; member < members.size() && held_ < lists_.size();
                 ++member) {
                const ListKind kind = list_kind(order, members[member]);
                if (kind == ListKind::none || is_held(members[member])) {
                    continue;
                }
                const bool belongs = member == kept || holds(order, members[member]);
                HeldList& list = lists_[held_];
                list.name = members[member];
                list.kind = kind;
                list.length = read_list(members[member], std::span<char>(list.text));
                if (belongs || names_one_that_stays(order, list, members, kept)) {
                    ++held_;
                    grew = true;
                }
            }
        }
    }

    // Whether `member` of the group belongs with its survivor.
    [[nodiscard]] bool holds(const NameOrder& order, const NameChar* member) const noexcept
    {
        if (!stem_.empty() && continues_stem(stem_, std::basic_string_view<NameChar>(member))) {
            return true;
        }
        return is_held(member) ||
               std::any_of(lists_.begin(), lists_.begin() + std::ptrdiff_t(held_),
                           [&](const HeldList& list) { return list.names(order, member); });
    }

private:
    struct HeldList {
        const NameChar* name = nullptr;
        ListKind kind = ListKind::none;
        std::array<char, listed_names_limit> text{};
        std::size_t length = 0;

        [[nodiscard]] bool names(const NameOrder& order, const NameChar* member) const noexcept
        {
            bool listed = false;
            for_each_listed_name(std::string_view(text.data(), length), kind, length == text.size(),
                                 [&](std::string_view listed_name) {
                                     listed = listed || is_listed_as(order, member, listed_name);
                                 });
            return listed;
        }
    };

    [[nodiscard]] bool is_held(const NameChar* member) const noexcept
    {
        return std::any_of(lists_.begin(), lists_.begin() + std::ptrdiff_t(held_),
                           [&](const HeldList& list) { return list.name == member; });
    }

    // Whether `list` names the survivor or a member that belongs with it.
    [[nodiscard]] bool names_one_that_stays(const NameOrder& order, const HeldList& list,
                                            std::span<const NameChar* const> members,
                                            std::size_t kept) const
    {
        for (std::size_t member = 0; member < members.size(); ++member) {
            if (members[member] != list.name && (member == kept || holds(order, members[member])) &&
                list.names(order, members[member])) {
                return true;
            }
        }
        return false;
    }

    std::basic_string_view<NameChar> stem_;
    // A disc's cue sheet, a game's playlist and its discs' sheets: more is rare.
    std::array<HeldList, 4> lists_{};
    std::size_t held_ = 0;
};

}  // namespace dirsweep
