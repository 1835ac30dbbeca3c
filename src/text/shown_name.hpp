#pragma once

// How a name is shown to a person: on one line, and never mistaken for another name. Every
// program uses it, for every name it shows on a screen.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "system/name.hpp"
#include "text/line_buffer.hpp"
#include "text/utf8.hpp"

namespace dirsweep {

// Characters a screen shows as nothing: Unicode's Default_Ignorable_Code_Point, unassigned code
// points of its ranges included (Unicode 15.0; tests/preview_format_test.cpp holds the table
// against ICU's).
inline bool is_default_ignorable(char32_t code) noexcept
{
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr std::array<Range, 17> ranges = {{
        {0x00AD, 0x00AD},
        {0x034F, 0x034F},
        {0x061C, 0x061C},
        {0x115F, 0x1160},
        {0x17B4, 0x17B5},
        {0x180B, 0x180F},
        {0x200B, 0x200F},
        {0x202A, 0x202E},
        {0x2060, 0x206F},
        {0x3164, 0x3164},
        {0xFE00, 0xFE0F},
        {0xFEFF, 0xFEFF},
        {0xFFA0, 0xFFA0},
        {0xFFF0, 0xFFF8},
        {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A},
        {0xE0000, 0xE0FFF},
    }};
    return std::ranges::any_of(
        ranges, [code](const Range& range) { return code >= range.first && code <= range.last; });
}

// A character a screen shows as nothing, as a plain space or as a line break, or one that
// reorders the text around it: Unicode's format characters (general category Cf: zero-width
// characters, bidirectional controls, tags) and its separators (Zs other than the space, Zl and
// Zp), and every default-ignorable character. Any of them would let one name pass for another.
inline bool is_unseen(char32_t code) noexcept
{
    if (is_default_ignorable(code)) {
        return true;
    }
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr std::array<Range, 24> ranges = {{
        {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
        {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
        {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
        {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},   {0xFEFF, 0xFEFF},
        {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
        {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    }};
    return std::ranges::any_of(
        ranges, [code](const Range& range) { return code >= range.first && code <= range.last; });
}

// Appends `name` so that it takes one line and cannot be mistaken for another: a backslash (on
// POSIX systems, where a name may hold one; on Windows it separates folders, and a path is shown
// as given), a control character, a byte that is not UTF-8, an unseen character (above) and a
// space at either end are written as escapes: \\, \n, \t, \r, \xHH for a byte, \uHHHH or
// \UHHHHHHHH for a character.
inline void append_escaped(std::string_view name, LineBuffer& line) noexcept
{
    constexpr std::string_view hex = "0123456789abcdef";
    // An escape goes into the line as one piece, so that a cut line never ends inside one.
    const auto append_hex = [&](std::string_view lead, char32_t value, std::size_t digits) {
        std::array<char, 10> escape{};
        lead.copy(escape.data(), lead.size());
        for (std::size_t digit = 0; digit < digits; ++digit) {
            escape[lead.size() + digit] = hex[(value >> (4 * (digits - 1 - digit))) & 0x0FU];
        }
        line.append(std::string_view(escape.data(), lead.size() + digits));
    };
    // The characters shown as they are go into the line a run at a time, each run in one copy.
    std::size_t run = 0;
    const auto end_run = [&](std::size_t end) {
        if (end > run) {
            line.append_characters(name.substr(run, end - run));
        }
    };
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte >= 0x21 && byte < 0x7F && byte != '\\') {
            ++at;  // most of most names: printable ASCII, a byte a character
            continue;
        }
        const std::string_view rest = name.substr(at);
        const std::size_t length = utf8_character_length(rest);
        const std::size_t next = at + (length == 0 ? 1 : length);
        const bool at_an_end = at == 0 || at + 1 == name.size();
        const bool backslash = byte == '\\' && !is_path_separator(NameChar{'\\'});
        const bool control =
            byte < 0x20 || byte == 0x7F || length == 0 || (byte == ' ' && at_an_end);
        const bool c1 = !control && byte == 0xC2 && static_cast<unsigned char>(rest[1]) < 0xA0;
        const char32_t code = control || c1 || length == 1 ? 0 : decode_utf8(rest, length);
        if (!backslash && !control && !c1 && !is_unseen(code)) {
            at = next;  // a space within the name, or a character beyond ASCII: as it is
            continue;
        }
        end_run(at);
        if (backslash) {
            line.append("\\\\");  // where a name may hold it, and a path shows as given
        } else if (byte == '\n') {
            line.append("\\n");
        } else if (byte == '\t') {
            line.append("\\t");
        } else if (byte == '\r') {
            line.append("\\r");
        } else if (control) {
            append_hex("\\x", byte, 2);
        } else if (c1) {
            // A C1 control, shown byte by byte as the C0 ones are.
            append_hex("\\x", byte, 2);
            append_hex("\\x", static_cast<unsigned char>(rest[1]), 2);
        } else {
            append_hex(code <= 0xFFFF ? "\\u" : "\\U", code, code <= 0xFFFF ? 4 : 8);
        }
        at = next;
        run = at;
    }
    end_run(name.size());
}

// As append_escaped, for a path in a message: one too long to leave room for the rest of the
// line is cut in its middle, between whole characters, so that the message still names both
// ends of the path and says its reason.
inline void append_escaped_path(std::string_view path, LineBuffer& line) noexcept
{
    // Each end escaped takes at most four bytes a byte: both fit, with room for the reason.
    constexpr std::size_t kept_at_each_end = LineBuffer::content_capacity / 10;
    if (path.size() <= 2 * kept_at_each_end + 3) {
        append_escaped(path, line);
        return;
    }
    const auto continues = [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
    };
    std::size_t head = kept_at_each_end;
    while (head > 0 && continues(path[head])) {
        --head;
    }
    std::size_t tail = path.size() - kept_at_each_end;
    while (tail < path.size() && continues(path[tail])) {
        ++tail;
    }
    append_escaped(path.substr(0, head), line);
    line.append("...");
    append_escaped(path.substr(tail), line);
}

}  // namespace dirsweep
