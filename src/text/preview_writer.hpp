#pragma once

// The lines dirsweep-preview writes on standard output: an entry's fate, a group's block, a
// folder's line, for people or as records for scripts.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "choice/survivor.hpp"
#include "system/name.hpp"
#include "text/line_buffer.hpp"
#include "text/preview_format.hpp"
#include "text/standard_output.hpp"
#include "tree/tree_walk.hpp"

namespace dirsweep {

// Writes the preview's lines, and ends with the first write that fails: nothing after it could
// be shown.
class PreviewWriter {
public:
    explicit PreviewWriter(bool for_scripts) noexcept : for_scripts_(for_scripts) {}

    // Shows nothing from here on: the view is asked about instead (-i).
    void keep_silent() noexcept { silent_ = true; }

    // One entry's fate, the view's way; `name` may be a path from a tree's top, of any length,
    // which a record for scripts holds whole.
    void entry(Fate fate, Refusal reason, EntryKind kind, const NameChar* name) noexcept
    {
        const std::string_view utf8 = name_as_utf8(name, utf8_);
        if (for_scripts_) {
            write_record(bare_fate_text(fate), utf8);
            return;
        }
        format_record(fate, reason, kind, utf8, false, line_end(), line_);
        write();
    }

    void group_header(std::span<const NameChar* const> group, const Choice& choice,
                      const SurvivorRules& rules, TreePath& path) noexcept
    {
        // What every member repeats: the first member's name up to its last ']'.
        std::array<NameChar, max_name_length + 1> beginning{};
        const std::basic_string_view<NameChar> first(group[0]);
        first.copy(beginning.data(), first.rfind(NameChar{']'}));
        // The view may be of the ending's own copy, which `endings` holds.
        const Endings endings(rules.prefer);
        std::array<char, max_name_utf8_size> ending{};
        const std::string_view ending_text = choice.reason == Reason::ending
                                                 ? name_as_utf8(endings.at(choice.ending), ending)
                                                 : std::string_view();
        format_group_header(name_as_utf8(path.of(beginning.data()), utf8_), group.size(),
                            choice.reason, ending_text, line_end(), line_);
        write();
    }

    // `with`: for a member of a set, the kept member it belongs with.
    void group_member(Fate fate, Refusal reason, EntryKind kind, const EntryStatus& status,
                      const NameChar* name, const NameChar* with) noexcept
    {
        format_group_member(fate, reason, kind, status, name_as_utf8(name, utf8_),
                            with != nullptr ? name_as_utf8(with, with_utf8_) : std::string_view(),
                            line_end(), line_);
        write();
    }

    // The line before a subfolder's entries, for people.
    void folder(const NameChar* path) noexcept
    {
        if (!for_scripts_) {
            format_folder_line(name_as_utf8(path, utf8_), line_end(), line_);
            write();
        }
    }

    void passed_over(PassedOver why, const NameChar* path) noexcept
    {
        const std::string_view utf8 = name_as_utf8(path, utf8_);
        if (for_scripts_) {
            write_record(passed_over_word(why), utf8);
            return;
        }
        format_passed_over(passed_over_word(why), utf8, line_end(), line_);
        write();
    }

    void ungrouped(std::uint64_t entries) noexcept
    {
        format_ungrouped(entries, line_end(), line_);
        write();
    }

    // The errno of the write that failed, or 0.
    [[nodiscard]] int error() const noexcept { return output_.error(); }

    [[nodiscard]] int finish() noexcept { return output_.finish(); }

private:
    void write() noexcept
    {
        if (!silent_) {
            output_.write(line_.text());
        }
    }

    // A record for scripts: the word, a tab and the path as it is, however long, and a NUL byte.
    void write_record(std::string_view word, std::string_view path) noexcept
    {
        if (silent_) {
            return;
        }
        output_.write(word);
        output_.write("\t");
        output_.write(path);
        output_.write(std::string_view("\0", 1));
    }

    bool for_scripts_;
    bool silent_ = false;
    StandardOutput output_;
    LineBuffer line_;
    std::array<char, longest_path_utf8_size> utf8_{};
    std::array<char, max_name_utf8_size> with_utf8_{};
};

}  // namespace dirsweep
