#pragma once

// How dirsweep-preview writes one entry's fate: a line for people, with every name made safe to
// show on one line, or a record for scripts with the name as it is.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "platform.hpp"

namespace dirsweep {

enum class Fate { keep, remove, refuse };

// Appends to a fixed buffer; text that does not fit is cut, and the buffer says so.
class LineBuffer {
public:
    void append(std::string_view text) noexcept
    {
        const std::size_t room = buffer_.size() - length_;
        const std::size_t taken = text.size() < room ? text.size() : room;
        text.copy(buffer_.data() + length_, taken);
        length_ += taken;
        overflowed_ = overflowed_ || taken < text.size();
    }
    void append(char c) noexcept { append(std::string_view(&c, 1)); }
    void clear() noexcept { length_ = 0; }
    [[nodiscard]] std::string_view text() const noexcept { return {buffer_.data(), length_}; }
    [[nodiscard]] bool overflowed() const noexcept { return overflowed_; }

private:
    // A name of 259 UTF-16 units is at most 777 bytes of UTF-8, and each byte escapes to four.
    std::array<char, 4096> buffer_{};
    std::size_t length_ = 0;
    bool overflowed_ = false;
};

// The length of the well-formed UTF-8 character at the start of `text`, or 0 when it is not one.
inline std::size_t utf8_character_length(std::string_view text) noexcept
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range the second byte must fall in
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0U) != 0x80U) {
            return 0;
        }
    }
    return length;
}

// Appends `name` so that it takes one line and cannot be mistaken for another: a backslash, a
// control character (C0, DEL and C1) and a byte that is not UTF-8 are written as escapes.
inline void append_escaped(std::string_view name, LineBuffer& line) noexcept
{
    constexpr std::string_view hex = "0123456789abcdef";
    const auto escape_byte = [&](unsigned char byte) {
        const std::array<char, 4> escape = {'\\', 'x', hex[byte >> 4U], hex[byte & 0x0FU]};
        line.append(std::string_view(escape.data(), escape.size()));
    };
    while (!name.empty()) {
        const auto byte = static_cast<unsigned char>(name.front());
        const std::size_t length = utf8_character_length(name);
        const bool c1_control =
            length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[1]) < 0xA0;
        if (byte == '\\') {
            line.append("\\\\");
        } else if (byte == '\n') {
            line.append("\\n");
        } else if (byte == '\t') {
            line.append("\\t");
        } else if (byte == '\r') {
            line.append("\\r");
        } else if (byte < 0x20 || byte == 0x7F || length == 0) {
            escape_byte(byte);
        } else if (c1_control) {
            escape_byte(byte);
            escape_byte(static_cast<unsigned char>(name[1]));
            name.remove_prefix(1);
        } else {
            line.append(name.substr(0, length));
            name.remove_prefix(length - 1);
        }
        name.remove_prefix(1);
    }
}

inline std::string_view fate_text(Fate fate, Refusal reason) noexcept
{
    switch (fate) {
        case Fate::keep:
            return "keep";
        case Fate::remove:
            return "delete";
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
        case Refusal::none:
            break;
    }
    return "refuse";
}

// One entry: for people, the fate in a column of its own and the escaped name on one line; for
// scripts, the bare fate, a tab and the name as it is, ended by a NUL byte.
inline void format_record(Fate fate, Refusal reason, std::string_view name, bool for_scripts,
                          std::string_view line_end, LineBuffer& line) noexcept
{
    line.clear();
    if (for_scripts) {
        line.append(fate_text(fate, Refusal::none));
        line.append('\t');
        line.append(name);
        line.append('\0');
        return;
    }
    constexpr std::size_t fate_column = 19;
    const std::string_view shown = fate_text(fate, reason);
    line.append(shown);
    for (std::size_t i = shown.size(); i < fate_column; ++i) {
        line.append(' ');
    }
    append_escaped(name, line);
    line.append(line_end);
}

}  // namespace dirsweep
