#pragma once

// Reading UTF-8 one character at a time, for showing names and for ordering them alike.

#include <cstddef>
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

}  // namespace dirsweep
