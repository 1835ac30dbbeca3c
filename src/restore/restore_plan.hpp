#pragma once

// What dirsweep-restore decides before it moves anything: which of the trashed files of a folder
// are in scope (all, the last sweep's, or those trashed since a time), and which one of a name
// trashed more than once comes back. No system call is made here, so it is tested on its own.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/preview_format.hpp"
#include "text/shown_name.hpp"

namespace dirsweep {

// What becomes of a trashed file: the fates a dry run shows. A restore can meet two more, which
// it reports as it meets them (see messages.hpp).
enum class RestoreFate : unsigned char {
    restore,
    taken,       // a file of that name is in the folder
    twice,       // the name was trashed again later, or more than once at one moment
    unreadable,  // its info file cannot be read or is not whole
    missing,     // its info file names a file that files/ does not hold
    no_folder,   // its folder below the one restored cannot be entered (a link by now, gone)
    in_use,      // its record is locked by a sweep still running, which may yet write to it
};

// A deletion date, "YYYY-MM-DDThh:mm:ss" in local time, as info files give it: in this form its
// text sorts as the times do.
inline constexpr std::size_t date_length = 19;
using TrashDate = std::array<char, date_length>;

// Whether `text` starts with a whole date of that form, each field in its range; what follows
// it (a fraction of a second, a zone) is not looked at.
inline bool starts_with_date(std::string_view text) noexcept
{
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    if (text.size() < shape.size()) {
        return false;
    }
    for (std::size_t at = 0; at < shape.size(); ++at) {
        const bool digit = text[at] >= '0' && text[at] <= '9';
        if (shape[at] == 'd' ? !digit : text[at] != shape[at]) {
            return false;
        }
    }
    const auto field = [text](std::size_t at) {
        return (text[at] - '0') * 10 + text[at + 1] - '0';
    };
    const int month = field(5);
    const int day = field(8);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && field(11) <= 23 &&
           field(14) <= 59 && field(17) <= 60;
}

// The time a restore is limited to, "YYYY-MM-DDThh:mm:ss" or "YYYY-MM-DD" (its midnight), as a
// date of that form; false for any other text.
inline bool parse_since(std::string_view text, TrashDate& since) noexcept
{
    constexpr std::string_view midnight = "T00:00:00";
    TrashDate whole{};
    if (text.size() == date_length - midnight.size()) {
        std::copy(text.begin(), text.end(), whole.begin());
        std::copy(midnight.begin(), midnight.end(), whole.begin() + text.size());
    } else if (text.size() == date_length) {
        std::copy(text.begin(), text.end(), whole.begin());
    } else {
        return false;
    }
    if (!starts_with_date({whole.data(), whole.size()})) {
        return false;
    }
    since = whole;
    return true;
}

// One file of the folder's in a trash.
struct TrashedEntry {
    // Its name in the folder; for an unreadable info file, that file's path, as nothing else
    // names it.
    std::string name;
    std::string trashed;  // its name in files/ (its info file's, without ".trashinfo")
    TrashDate date{};
    std::int64_t recorded = 0;  // when its info file was written, in nanoseconds
    std::uint8_t trash = 0;     // which of the trashes holds it
    RestoreFate fate = RestoreFate::restore;
    bool at_once = false;  // twice: trashed more than once at one moment, so none comes back
    int error = 0;         // for an unreadable one, the errno that its reading met, if any
};

// What the trashes hold from other folders: how many records, and the newest one's folder.
struct OtherFolders {
    std::uint64_t records = 0;
    TrashDate newest{};
    std::string newest_folder;
};

// Which of them a restore is about: all, the last sweep's, or those trashed at or after `since`.
struct RestoreScope {
    bool last = false;
    bool since_given = false;
    TrashDate since{};
};

inline bool dated_before(const TrashDate& a, const TrashDate& b) noexcept
{
    return std::string_view(a.data(), a.size()) < std::string_view(b.data(), b.size());
}

// Leaves in `entries` those in scope, in name order, each of a name trashed more than once but
// the newest marked `twice`: the newest by its deletion date, then by when its info file was
// written. Where two newest tie in both, none of that name comes back (each is `twice`, and
// `at_once`). An unreadable one has no date and stays in scope, to be named.
inline void plan_restore(std::vector<TrashedEntry>& entries, const RestoreScope& scope)
{
    const auto readable = [](const TrashedEntry& entry) {
        return entry.fate != RestoreFate::unreadable && entry.fate != RestoreFate::in_use;
    };
    TrashDate from = scope.since;
    if (scope.last) {
        from = TrashDate{};
        for (const TrashedEntry& entry : entries) {
            if (readable(entry) && dated_before(from, entry.date)) {
                from = entry.date;
            }
        }
    }
    if (scope.last || scope.since_given) {
        std::erase_if(entries, [&](const TrashedEntry& entry) {
            return readable(entry) && dated_before(entry.date, from);
        });
    }
    const auto same_moment = [](const TrashedEntry& a, const TrashedEntry& b) {
        return a.date == b.date && a.recorded == b.recorded;
    };
    std::sort(entries.begin(), entries.end(), [&](const TrashedEntry& a, const TrashedEntry& b) {
        if (a.name != b.name) {
            return a.name < b.name;
        }
        if (!same_moment(a, b)) {
            // The newest first.
            return a.date != b.date ? dated_before(b.date, a.date) : b.recorded < a.recorded;
        }
        return a.trash != b.trash ? a.trash < b.trash : a.trashed < b.trashed;
    });
    // Each run of one name among the readable: all but its first stay, and the first too where
    // the second is of the same moment.
    for (std::size_t first = 0; first < entries.size();) {
        std::size_t end = first + 1;
        if (readable(entries[first])) {
            while (end < entries.size() && readable(entries[end]) &&
                   entries[end].name == entries[first].name) {
                ++end;
            }
        }
        const bool tied = end - first > 1 && same_moment(entries[first], entries[first + 1]);
        for (std::size_t at = first; at < end; ++at) {
            if (at > first || tied) {
                entries[at].fate = RestoreFate::twice;
                entries[at].at_once = tied;
            }
        }
        first = end;
    }
}

// The fate as a dry run shows it, in its column and in its records for scripts.
inline std::string_view restore_fate_text(RestoreFate fate) noexcept
{
    switch (fate) {
        case RestoreFate::restore:
            return "restore";
        case RestoreFate::taken:
            return "stay: taken";
        case RestoreFate::twice:
            return "stay: twice";
        case RestoreFate::unreadable:
            return "stay: unreadable";
        case RestoreFate::missing:
            return "stay: missing";
        case RestoreFate::no_folder:
            return "stay: no folder";
        case RestoreFate::in_use:
            return "stay: in use";
    }
    return "";
}

// One line of a dry run, laid out as the preview's: for people the fate in its column and the
// escaped name; for scripts the fate, a tab and the name as it is, ended by a NUL byte. Where a
// preview's record gives the bare fate, this one keeps the reason a file stays, which a script
// needs to tell a taken name from a record it cannot read.
inline void format_restore_record(RestoreFate fate, std::string_view name, bool for_scripts,
                                  std::string_view line_end, LineBuffer& line) noexcept
{
    line.clear();
    const std::string_view shown = restore_fate_text(fate);
    line.append(shown);
    if (for_scripts) {
        line.append('\t');
        line.append(name);
        constexpr char nul = '\0';
        line.end_line(std::string_view(&nul, 1));
        return;
    }
    pad_to(fate_column, shown.size(), line);
    append_escaped(name, line);
    line.end_line(line_end);
}

}  // namespace dirsweep
