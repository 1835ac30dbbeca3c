// The review's questions on the terminal, and the plan its answers make.

#include "review/review.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>

#include "system/output.hpp"
#include "text/line_buffer.hpp"
#include "text/messages.hpp"
#include "text/shown_name.hpp"

namespace dirsweep {
namespace {

// How long a question waits: a review left alone ends as q would.
constexpr int answer_within_seconds = 10 * 60;

// The keys have to match what answer_of accepts. It takes the letters in either case, and turns a
// line it does not know into this help.
constexpr std::string_view help_text =
    "  Enter   keep the marked member; the others go\n"
    "  N       keep member N instead (with what belongs with it, under --sets)\n"
    "  k       keep the whole group\n"
    "  a       this and every later group as its question shows it; no more questions\n"
    "  s, Ns   keep the marked member (or N), and in each later group prefer its ending\n"
    "  b       back to the group before, its answer undone\n"
    "  q       stop: nothing is removed\n";

// "YYYY-MM-DD", the day a status says its entry was last written (UTC).
void append_day(std::int64_t seconds, LineBuffer& line)
{
    using namespace std::chrono;
    // Rounds down, not toward zero, so that times before 1970 get their own day: -1 second gives
    // 1969-12-31, where truncation would give 1970-01-01.
    const year_month_day day{floor<days>(sys_seconds(std::chrono::seconds(seconds)))};
    std::array<char, 16> text{};
    const int length = std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", int(day.year()),
                                     unsigned(day.month()), unsigned(day.day()));
    // A failed snprintf returns a negative length, which as a size_t would be huge; nothing is
    // appended then.
    line.append(std::string_view(text.data(), length > 0 ? std::size_t(length) : 0));
}

void append_name(const NameChar* name, LineBuffer& line)
{
    std::array<char, max_name_utf8_size> utf8{};
    append_escaped(name_as_utf8(name, utf8), line);
}

// The question about `group`, the `number`th of `count`: its folder and what its members
// repeat, each member a line (those that may be chosen numbered, the marked one with why it is
// kept), then what may be answered.
void ask(std::size_t number, std::size_t count, const ReviewedGroup& group, const NameChar* top,
         const Answered& marked, std::span<const std::size_t> numbered)
{
    LineBuffer line;
    const std::string_view end = line_end();
    // A member's fate: the kept one's with why, else what the answer would make of it.
    const auto shown_fate = [&](std::size_t i, LineBuffer& fate) {
        const ReviewedMember& member = group.members[i];
        fate.clear();
        // `kept` names a member only while the group is not kept whole, so `whole` is tested
        // first.
        if (!marked.whole && i == marked.kept) {
            fate.append("keep: ");
            fate.append(why_kept_text(marked.reason));
            std::array<char, max_name_utf8_size> utf8{};
            fate.append(marked.ending.empty() ? std::string_view()
                                              : name_as_utf8(marked.ending.c_str(), utf8));
        } else if (!marked.words[i].empty()) {
            // An empty word means that the answer leaves the plan's own fate for this member, the
            // same convention by which answered_plan copies a record unchanged.
            fate.append(marked.words[i]);
        } else {
            fate.append(fate_text(member.fate, member.reason, member.kind));
        }
    };
    // The fates' column, as wide as the widest of them.
    LineBuffer fate;
    // The fates are composed twice, here to measure and below to print, through the same lambda so
    // that the widths agree. Two blanks follow the longest: a fate of 40 bytes makes the column 42
    // wide, if fate_column is less.
    std::size_t width = fate_column;
    for (std::size_t i = 0; i < group.members.size(); ++i) {
        shown_fate(i, fate);
        width = std::max(width, fate.text().size() + 2);
    }
    line.append("[");
    append_count(number, line);
    line.append("/");
    append_count(count, line);
    line.append("] ");
    append_name(group.folder.empty() ? top : group.folder.c_str(), line);
    line.append(": \"");
    append_name(group.beginning.c_str(), line);
    line.append("\"");
    line.end_line(end);
    write_message(line.text());
    for (std::size_t i = 0; i < group.members.size(); ++i) {
        const ReviewedMember& member = group.members[i];
        line.clear();
        // Its number, right-aligned in four columns, where it may be chosen.
        LineBuffer label;
        // The number shown is the position in `numbered` plus one, not the member's index. With
        // `numbered` {0, 2, 3}, member 2 is shown as 2, and ask_about turns a typed 2 back through
        // numbered[1].
        if (const auto chosen = std::ranges::find(numbered, i); chosen != numbered.end()) {
            append_count(std::uint64_t(chosen - numbered.begin()) + 1, label);
        }
        pad_to(4, label.text().size(), line);
        line.append(label.text());
        line.append("  ");
        shown_fate(i, fate);
        line.append(fate.text());
        pad_to(width, fate.text().size(), line);
        LineBuffer size;
        if (member.status.read && member.status.kind != EntryKind::directory) {
            append_size(member.status.size, size);
        } else {
            size.append("-");
        }
        pad_to(10, size.text().size(), line);
        line.append(size.text());
        line.append("  ");
        if (member.status.read) {
            append_day(modified_seconds(member.status.modified), line);
        } else {
            // As many blanks as "YYYY-MM-DD" has characters, to keep the names aligned.
            line.append("          ");
        }
        line.append("  ");
        append_name(member.name.c_str(), line);
        line.end_line(end);
        write_message(line.text());
    }
    line.clear();
    // With nothing numbered, answer_of gets a count of 0 and answers any number with the help, so
    // N is not offered. The prompt has no line end: the answer is typed after it.
    if (numbered.empty()) {
        line.append("keep all but what goes? [Enter, k, a, b, q, ?] ");
    } else {
        line.append("keep the marked member? [Enter, N, k, a, s, b, q, ?] ");
    }
    write_message(line.text());
}

}  // namespace

// Asks group by group, `at` being both the group asked about and the count of answers so far.
// ReviewEnd::answered means one answer per group in the order of `groups`, which answered_plan
// pairs by index; after a quit, `answers` holds only those given before it.
ReviewEnd ask_about(std::span<const ReviewedGroup> groups, const NameChar* top,
                    const SurvivorRules& rules, const NameOrder& order,
                    std::vector<Answered>& answers)
{
    ReviewChoice choice(rules, order);
    answers.clear();
    // The ending each answer's s gave, or none.
    std::vector<std::basic_string<NameChar>> endings;
    // The latest ending given wins, looked up anew each time so that going back also undoes an s.
    // The view points into `endings`, so it must be used before that vector changes.
    const auto ending_now = [&] {
        const auto given = std::find_if(endings.rbegin(), endings.rend(),
                                        [](const auto& ending) { return !ending.empty(); });
        return given != endings.rend() ? std::basic_string_view<NameChar>(*given)
                                       : std::basic_string_view<NameChar>();
    };
    const auto as_marked = [&](const ReviewedGroup& group) {
        const Choice marked = choice.marked(group, ending_now());
        Answered answered = choice.answered(group, marked, false, false);
        answered.ending = choice.ending_text(marked);
        return answered;
    };
    std::vector<std::size_t> numbered;
    std::array<char, 64> typed{};
    for (std::size_t at = 0; at < groups.size();) {
        const ReviewedGroup& group = groups[at];
        const Answered marked = as_marked(group);
        numbered.clear();
        for (std::size_t i = 0; i < group.members.size(); ++i) {
            if (choice.may_be_chosen(group, i)) {
                numbered.push_back(i);
            }
        }
        ask(at + 1, groups.size(), group, top, marked, numbered);
        std::size_t length = 0;
        const LineRead read = read_answer_line(answer_within_seconds, typed, length);
        // Whatever else ends the read, such as the wait running out, counts as q. The line end
        // closes the prompt's line, which is still open.
        if (read != LineRead::line && read != LineRead::too_long) {
            write_message(line_end());
            return ReviewEnd::quit;
        }
        const GroupAnswer answer =
            read == LineRead::too_long
                ? GroupAnswer{}
                : answer_of(std::string_view(typed.data(), length), numbered.size());
        // Pushes to both vectors, an empty ending where no s was typed, so that `back` can pop one
        // of each. `kept` is read only when s was given, which answer_of never sets for a whole
        // group; that call may pass null.
        const auto keep = [&](Answered answered, const NameChar* kept) {
            answers.push_back(std::move(answered));
            endings.emplace_back(answer.prefer_its_ending ? ending_of(kept)
                                                          : std::basic_string_view<NameChar>());
            ++at;
        };
        switch (answer.kind) {
            case AnswerKind::help:
                write_message(help_text);
                break;
            case AnswerKind::quit:
                return ReviewEnd::quit;
            case AnswerKind::back:
                // At the first group there is nothing to undo, and the same question comes again.
                if (at > 0) {
                    answers.pop_back();
                    endings.pop_back();
                    --at;
                }
                break;
            case AnswerKind::all_the_rest:
                // Starts with the group being asked about. No endings are pushed, as no later
                // question could change them: the last one given holds for all the rest.
                for (; at < groups.size(); ++at) {
                    answers.push_back(as_marked(groups[at]));
                }
                return ReviewEnd::answered;
            case AnswerKind::whole_group:
                keep(choice.answered(group, group.choice, false, true), nullptr);
                break;
            case AnswerKind::marked:
                keep(marked, group.members[marked.kept].name.c_str());
                break;
            case AnswerKind::member: {
                Choice chosen = group.choice;
                // In range without a check, as answer_of rejects 0 and anything above
                // numbered.size().
                chosen.kept = numbered[answer.member - 1];
                keep(choice.answered(group, chosen, true, false),
                     group.members[chosen.kept].name.c_str());
                break;
            }
        }
    }
    return ReviewEnd::answered;
}

// Walks the plan's records and the groups side by side, which needs both in ascending order of
// group number and each group's words in the order of its records. On false, `text` is as it was.
bool answered_plan(std::string& text, std::span<const ReviewedGroup> groups,
                   std::span<const Answered> answers)
{
    // Read a line at a time, so that the plan is held but once more, as it is written anew.
    const std::uint64_t seed = plan::check_seed_of(text);
    std::string out;
    out.reserve(text.size());
    std::size_t group = 0;  // the answered group at or after the record's
    std::size_t member = 0;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        // The line keeps its newline, so copied lines stay byte for byte the same. A last line
        // without one is taken whole; npos + 1 would wrap to 0 and the loop would never advance.
        const std::string_view line =
            rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        const std::size_t tab = line.find('\t');
        std::uint64_t planned = 0;
        // Comments and lines without a number after their first tab are copied as they are, and
        // use up no member's word.
        if (line.starts_with('#') || tab == std::string_view::npos ||
            std::from_chars(line.data() + tab + 1, line.data() + line.size(), planned).ec !=
                std::errc()) {
            out.append(line);
            continue;
        }
        // With groups 3 and 7 answered, a record of group 5 moves on to 7, does not match it and
        // is copied unchanged.
        while (group < groups.size() && groups[group].plan_group < planned) {
            ++group;
            member = 0;
        }
        const bool answered = group < answers.size() && groups[group].plan_group == planned &&
                              member < answers[group].words.size();
        // The member advances even when its word is empty, or the later words would land on the
        // wrong records.
        const std::string_view word =
            answered ? answers[group].words[member++] : std::string_view();
        if (word.empty()) {
            out.append(line);
        } else if (!plan::append_refated(line, word, seed, sizeof(NameChar) > 1, out)) {
            return false;
        }
    }
    // Replaced only now, as `rest` and `line` are views into the old text.
    text = std::move(out);
    return true;
}

}  // namespace dirsweep
