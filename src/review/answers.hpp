#pragma once

// What a line typed at a group's question asks (-i): one key, and Enter. Pure: the terminal is
// read elsewhere.

#include <cstddef>
#include <string_view>

namespace dirsweep {

enum class AnswerKind {
    marked,        // Enter: the member the question marks stays
    member,        // N: member N stays instead
    whole_group,   // k: nothing of the group goes
    all_the_rest,  // a: this group and every later one as its question would show it
    back,          // b: back to the group before, its answer undone
    quit,          // q: nothing is removed
    help,          // ? or a line not understood: the help, and the question again
};

struct GroupAnswer {
    AnswerKind kind = AnswerKind::help;
    std::size_t member = 0;  // of `member`, counted from 1 as the question numbers them
    // s: the kept member's ending comes first in --prefer for every later group.
    bool prefer_its_ending = false;
};

// The answer `line` (its end taken off) gives at a question that numbers `numbered` members.
[[nodiscard]] inline GroupAnswer answer_of(std::string_view line, std::size_t numbered) noexcept
{
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    const bool sticky = !line.empty() && (line.back() == 's' || line.back() == 'S');
    std::string_view number = sticky ? line.substr(0, line.size() - 1) : line;
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos) {
        std::size_t member = 0;
        for (const char digit : number) {
            member = member * 10 + std::size_t(digit - '0');
            if (member > numbered) {
                return {};
            }
        }
        return member == 0
                   ? GroupAnswer{}
                   : GroupAnswer{
                         .kind = AnswerKind::member, .member = member, .prefer_its_ending = sticky};
    }
    if (line.size() != 1) {
        return line.empty() ? GroupAnswer{.kind = AnswerKind::marked} : GroupAnswer{};
    }
    switch (line.front()) {
        case 's':
        case 'S':
            return {.kind = AnswerKind::marked, .prefer_its_ending = true};
        case 'k':
        case 'K':
            return {.kind = AnswerKind::whole_group};
        case 'a':
        case 'A':
            return {.kind = AnswerKind::all_the_rest};
        case 'b':
        case 'B':
            return {.kind = AnswerKind::back};
        case 'q':
        case 'Q':
            return {.kind = AnswerKind::quit};
        default:
            return {};
    }
}

}  // namespace dirsweep
