#pragma once

// The order in which NTFS lists a folder's names other than "." and "..", for names held as
// UTF-8: by their UTF-16 code units, each unit first mapped to upper case by a table of all
// 65,536 units (as NTFS's own upcase table does), then by their own units.

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "text/utf8.hpp"

namespace dirsweep {

using UpcaseTable = std::array<char16_t, 0x10000>;

// Where Windows (as Wine's upcase table and listing order show it) keeps a unit as it is though
// Unicode's simple upper-case mapping changes it: characters whose upper case does not map back
// to them, such as the long s, the micro sign, the titlecase digraphs and Greek symbol forms.
// Found by comparing every unit's mapping in ICU 72 with RtlUpcaseUnicodeChar under Wine 8; the
// tests compare the order of a folder of all of them with Wine's listing.
inline constexpr std::array<char16_t, 27> kept_as_they_are = {
    0x00B5, 0x0131, 0x017F, 0x01C5, 0x01C8, 0x01CB, 0x01F2, 0x0345, 0x03C2,
    0x03D0, 0x03D1, 0x03D5, 0x03D6, 0x03F0, 0x03F1, 0x03F5, 0x1C80, 0x1C81,
    0x1C82, 0x1C83, 0x1C84, 0x1C85, 0x1C86, 0x1C87, 0x1C88, 0x1E9B, 0x1FBE,
};

// Fills `table` from `simple_upper(code_point)`, Unicode's simple upper-case mapping of a BMP
// character. Surrogate units stand for supplementary characters and are compared as they are.
template <typename SimpleUpper>
void fill_upcase_table(UpcaseTable& table, SimpleUpper simple_upper) noexcept
{
    for (std::size_t unit = 0; unit < table.size(); ++unit) {
        const auto code = static_cast<char32_t>(unit);
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        const char32_t upper = surrogate ? code : simple_upper(code);
        table[unit] = static_cast<char16_t>(upper <= 0xFFFF ? upper : code);
    }
    for (const char16_t unit : kept_as_they_are) {
        table[unit] = unit;
    }
}

// A zero-terminated UTF-8 name read as UTF-16 units. A byte that is not part of well-formed
// UTF-8 reads as the unit 0xDC00 + the byte, so that every name has a place in the order.
class Utf16Units {
public:
    explicit Utf16Units(const char* name) noexcept : at_(name) {}

    // The next unit, or -1 after the last.
    int next() noexcept
    {
        if (low_ != 0) {
            const int unit = low_;
            low_ = 0;
            return unit;
        }
        const auto byte = static_cast<unsigned char>(*at_);
        if (byte == 0) {
            return -1;
        }
        if (byte < 0x80) {
            ++at_;
            return byte;
        }
        const std::string_view rest(at_, strnlen(at_, 4));
        const std::size_t length = utf8_character_length(rest);
        if (length == 0) {
            ++at_;
            return 0xDC00 + byte;
        }
        const char32_t code = decode_utf8(rest, length);
        at_ += length;
        if (code <= 0xFFFF) {
            return static_cast<int>(code);
        }
        const char32_t offset = code - 0x10000;
        low_ = static_cast<int>(0xDC00 + (offset & 0x3FFU));
        return static_cast<int>(0xD800 + (offset >> 10U));
    }

private:
    const char* at_;
    int low_ = 0;  // the second unit of a supplementary character, still to come
};

// Below, equal or above 0 as `a` sorts before, with or after `b` (neither "." nor ".."). Names
// equal in upper case (possible on a case-sensitive file system) go by their own units; UTF-8
// keeps the order of the characters it encodes, so their bytes tell the same.
inline int compare_in_ntfs_order(const char* a, const char* b, const UpcaseTable& upcase) noexcept
{
    // Related names share long beginnings; equal bytes are equal units, so the comparison starts
    // where the bytes first differ, backed up to a place where a character starts in both (no
    // character of either name runs across a byte that is not a continuation byte).
    std::size_t start = 0;
    while (a[start] == b[start] && a[start] != 0) {
        ++start;
    }
    const auto continues = [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
    };
    while (start > 0 && (continues(a[start]) || continues(b[start]))) {
        --start;
    }
    Utf16Units x(a + start);
    Utf16Units y(b + start);
    for (;;) {
        const int u = x.next();
        const int v = y.next();
        if (u < 0 || v < 0) {
            if (u != v) {
                return u - v;  // the shorter name first
            }
            return std::strcmp(a, b);
        }
        const int upper_u = upcase[static_cast<std::size_t>(u)];
        const int upper_v = upcase[static_cast<std::size_t>(v)];
        if (upper_u != upper_v) {
            return upper_u - upper_v;
        }
    }
}

}  // namespace dirsweep
