#pragma once

// How dirsweep-preview writes one entry's fate: a line for people, with every name made safe to
// show on one line, or a record for scripts with the name as it is.

#include <cstddef>
#include <string_view>

#include "directory.hpp"
#include "shown_name.hpp"

namespace dirsweep {

enum class Fate { keep, remove, trash, refuse };

// The fate as people read it. A kept entry that is not a plain file says what it is, for a
// directory or a link that becomes the reference decides the fate of the names after it.
inline std::string_view fate_text(Fate fate, Refusal reason, EntryKind kind) noexcept
{
    switch (fate) {
        case Fate::keep:
            switch (kind) {
                case EntryKind::directory:
                    return "keep: directory";
                case EntryKind::link:
                    return "keep: link";
                case EntryKind::other:
                    return "keep: special";
                case EntryKind::file:
                    break;
            }
            return "keep";
        case Fate::remove:
            return "delete";
        case Fate::trash:
            return "trash";
        case Fate::refuse:
            break;
    }
    switch (reason) {
        case Refusal::directory:
            return "refuse: directory";
        case Refusal::read_only:
            return "refuse: read-only";
        case Refusal::no_status:
            return "refuse: no status";
        case Refusal::replaced:
            return "refuse: replaced";
        case Refusal::unsafe_name:
            return "refuse: bad name";
        case Refusal::link:
            return "refuse: link";
        case Refusal::none:
            break;
    }
    return "refuse";
}

// One entry: for people, the fate in a column of its own and the escaped name on one line; for
// scripts, the bare fate, a tab and the name as it is, ended by a NUL byte. `kind` is looked at
// for a kept entry only, and `reason` for a refused one only.
inline void format_record(Fate fate, Refusal reason, EntryKind kind, std::string_view name,
                          bool for_scripts, std::string_view line_end, LineBuffer& line) noexcept
{
    line.clear();
    if (for_scripts) {
        line.append(fate_text(fate, Refusal::none, EntryKind::file));
        line.append('\t');
        line.append(name);
        constexpr char nul = '\0';
        line.end_line(std::string_view(&nul, 1));
        return;
    }
    constexpr std::size_t fate_column = 19;
    const std::string_view shown = fate_text(fate, reason, kind);
    line.append(shown);
    for (std::size_t i = shown.size(); i < fate_column; ++i) {
        line.append(' ');
    }
    append_escaped(name, line);
    line.end_line(line_end);
}

}  // namespace dirsweep
