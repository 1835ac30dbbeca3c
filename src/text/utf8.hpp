#pragma once

// Reading UTF-8 one character at a time, for showing names and for ordering them alike; and
// UTF-16 units as UTF-8 and back, for what records and plans hold of a Windows name.

#include <cstddef>
#include <span>
#include <string_view>

namespace dirsweep {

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

// The code point of a well-formed UTF-8 character of `length` bytes.
inline char32_t decode_utf8(std::string_view character, std::size_t length) noexcept
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(character[i]); };
    if (length == 1) {
        return byte(0);
    }
    char32_t code = byte(0) & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) {
        code = (code << 6U) | (byte(i) & 0x3FU);
    }
    return code;
}

// How many UTF-16 units `text` takes as Windows holds names: a character past U+FFFF takes two,
// and a byte that begins no well-formed character one, as it is shown.
inline std::size_t utf16_length(std::string_view text) noexcept
{
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++units;  // most of a name
            ++at;
            continue;
        }
        const std::size_t length = utf8_character_length(text.substr(at));
        units += length == 4 ? 2 : 1;
        at += length == 0 ? 1 : length;
    }
    return units;
}

// UTF-16 units as bytes a record or a plan can hold (Windows): UTF-8, where a unit that pairs with
// nothing takes the three bytes its value would (as WTF-8 has it), so that every name comes back
// unit for unit. Its length in `out`, or 0 when it does not fit.
template <typename Unit>
std::size_t utf8_of_units(std::basic_string_view<Unit> units, std::span<char> out) noexcept
{
    std::size_t length = 0;
    const auto put = [&](unsigned value) {
        if (length < out.size()) {
            out[length] = static_cast<char>(value);
        }
        ++length;
    };
    for (std::size_t at = 0; at < units.size(); ++at) {
        char32_t code = static_cast<char16_t>(units[at]);
        const bool high = code >= 0xD800 && code <= 0xDBFF;
        const char32_t next = at + 1 < units.size() ? static_cast<char16_t>(units[at + 1]) : 0;
        if (high && next >= 0xDC00 && next <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10U) + (next - 0xDC00);
            ++at;
        }
        if (code < 0x80) {
            put(code);
        } else if (code < 0x800) {
            put(0xC0 | (code >> 6U));
            put(0x80 | (code & 0x3FU));
        } else if (code < 0x10000) {
            put(0xE0 | (code >> 12U));
            put(0x80 | ((code >> 6U) & 0x3FU));
            put(0x80 | (code & 0x3FU));
        } else {
            put(0xF0 | (code >> 18U));
            put(0x80 | ((code >> 12U) & 0x3FU));
            put(0x80 | ((code >> 6U) & 0x3FU));
            put(0x80 | (code & 0x3FU));
        }
    }
    return length <= out.size() ? length : 0;
}

// Undoes utf8_of_units: the units into `out`, ended by a 0; their count, or npos for bytes that
// are not of that form or do not fit.
template <typename Unit>
std::size_t units_of_utf8(std::string_view bytes, std::span<Unit> out) noexcept
{
    std::size_t length = 0;
    const auto put = [&](char32_t unit) {
        if (length + 1 < out.size()) {
            out[length] = static_cast<Unit>(unit);
        }
        ++length;
    };
    for (std::size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        const std::size_t size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || at + size > bytes.size()) {
            return std::string_view::npos;
        }
        char32_t code = size == 1 ? lead : lead & (0x7FU >> size);
        for (std::size_t more = 1; more < size; ++more) {
            const auto next = static_cast<unsigned char>(bytes[at + more]);
            if ((next & 0xC0U) != 0x80) {
                return std::string_view::npos;
            }
            code = (code << 6U) | (next & 0x3FU);
        }
        at += size;
        if (code >= 0x10000) {
            put(0xD800 + ((code - 0x10000) >> 10U));
            put(0xDC00 + ((code - 0x10000) & 0x3FFU));
        } else {
            put(code);
        }
    }
    if (length >= out.size()) {
        return std::string_view::npos;
    }
    out[length] = 0;
    return length;
}

}  // namespace dirsweep
