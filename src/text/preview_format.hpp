#pragma once

// How dirsweep-preview writes one entry's fate: a line for people, with every name made safe to
// show on one line, or a record for scripts with the name as it is.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "choice/survivor.hpp"
#include "system/directory.hpp"
#include "text/messages.hpp"
#include "text/shown_name.hpp"

namespace dirsweep {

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
        case Fate::preferred:
            return "stay: preferred";
        case Fate::protect:
            return "stay: protected";
        case Fate::target:
            return "stay: link target";
        case Fate::set:
            return "stay: set";
        case Fate::remove:
            return "delete";
        case Fate::trash:
            return "trash";
        case Fate::move:
            return "move";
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

// The fate as a script reads it: the word alone, without its reason or kind.
inline std::string_view bare_fate_text(Fate fate) noexcept
{
    const std::string_view text = fate_text(fate, Refusal::none, EntryKind::file);
    return text.substr(0, text.find(':'));
}

// The width of the fate's column for people.
inline constexpr std::size_t fate_column = 19;

inline void pad_to(std::size_t column, std::size_t used, LineBuffer& line) noexcept
{
    for (std::size_t i = used; i < column; ++i) {
        line.append(' ');
    }
}

// One entry: for people, the fate in a column of its own and the escaped name on one line; for
// scripts, the bare fate, a tab and the name as it is, ended by a NUL byte. `kind` is looked at
// for a kept entry only, and `reason` for a refused one only.
inline void format_record(Fate fate, Refusal reason, EntryKind kind, std::string_view name,
                          bool for_scripts, std::string_view line_end, LineBuffer& line) noexcept
{
    line.clear();
    if (for_scripts) {
        line.append(bare_fate_text(fate));
        line.append('\t');
        line.append(name);
        constexpr char nul = '\0';
        line.end_line(std::string_view(&nul, 1));
        return;
    }
    const std::string_view shown = fate_text(fate, reason, kind);
    line.append(shown);
    pad_to(fate_column, shown.size(), line);
    append_escaped(name, line);
    line.end_line(line_end);
}

// The line before a subfolder's entries in a tree's preview, for people: "FOLDER:", escaped.
inline void format_folder_line(std::string_view folder, std::string_view line_end,
                               LineBuffer& line) noexcept
{
    line.clear();
    append_escaped(folder, line);
    line.append(':');
    line.end_line(line_end);
}

// A subfolder that a tree's sweep would not enter, for people: its word in the fate's column,
// then its path, escaped. (For scripts: the word, a tab and the path as it is, ended by a NUL
// byte.)
inline void format_passed_over(std::string_view word, std::string_view path,
                               std::string_view line_end, LineBuffer& line) noexcept
{
    line.clear();
    line.append(word);
    // Two spaces at least: some words are wider than the column.
    pad_to(std::max(fate_column, word.size() + 2), word.size(), line);
    append_escaped(path, line);
    line.end_line(line_end);
}

// The line that starts a group in --groups: "\"BEGINNING\" (N members, kept: REASON)", the
// beginning that every member's name starts with (the first's, up to its last ']') quoted and
// escaped, and the ending --prefer found where it chose.
inline void format_group_header(std::string_view beginning, std::size_t members, Reason reason,
                                std::string_view ending, std::string_view line_end,
                                LineBuffer& line) noexcept
{
    line.clear();
    line.append('"');
    append_escaped(beginning, line);
    line.append("\" (");
    append_count(members, line);
    line.append(" members, kept: ");
    line.append(why_kept_text(reason));
    if (reason == Reason::ending) {
        append_escaped(ending, line);
    }
    line.append(")");
    line.end_line(line_end);
}

// One member in --groups: indented, its fate, its size (a file's or a link's own; "-" for what
// has none) and its escaped name; a member of a set then "(with KEPT)", the member it stays
// with, `with`.
inline void format_group_member(Fate fate, Refusal reason, EntryKind kind,
                                const EntryStatus& status, std::string_view name,
                                std::string_view with, std::string_view line_end,
                                LineBuffer& line) noexcept
{
    line.clear();
    line.append("  ");
    const std::string_view shown = fate_text(fate, reason, kind);
    line.append(shown);
    pad_to(fate_column, shown.size(), line);
    LineBuffer size;
    if (status.read && (status.kind == EntryKind::file || status.kind == EntryKind::link)) {
        append_size(status.size, size);
    } else {
        size.append("-");
    }
    constexpr std::size_t size_column = 10;
    pad_to(size_column, size.text().size(), line);
    line.append(size.text());
    line.append("  ");
    append_escaped(name, line);
    if (!with.empty()) {
        line.append("  (with ");
        append_escaped(with, line);
        line.append(')');
    }
    line.end_line(line_end);
}

// The line that ends --groups: "N entries in no group".
inline void format_ungrouped(std::uint64_t entries, std::string_view line_end,
                             LineBuffer& line) noexcept
{
    line.clear();
    append_count(entries, line);
    line.append(entries == 1 ? " entry in no group" : " entries in no group");
    line.end_line(line_end);
}

}  // namespace dirsweep
