#pragma once

// Names in records, percent-encoded as a URI path is, '/' kept: every byte survives, and no
// record's line can be split by a name. The trash's info files and a holding folder's records
// both write them so.

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace dirsweep {

// Percent-encodes `bytes` as a URI path does, '/' kept, at `out`; null when it does not fit
// before `end`.
inline char* append_encoded(std::string_view bytes, char* out, const char* end) noexcept
{
    constexpr std::string_view hex = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || std::strchr("-_.~/", byte) != nullptr;
        if (end - out < 3) {
            return nullptr;
        }
        if (plain) {
            *out++ = c;
        } else {
            *out++ = '%';
            *out++ = hex[byte >> 4U];
            *out++ = hex[byte & 0xFU];
        }
    }
    return out;
}

// Undoes append_encoded: `encoded` as the bytes it stands for, into `out`; their count, or
// npos for an escape that is not two hex digits, a NUL byte, or bytes that do not fit.
inline std::size_t percent_decoded(std::string_view encoded, std::span<char> out) noexcept
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
            return (c | 0x20) - 'a' + 10;
        }
        return -1;
    };
    std::size_t length = 0;
    for (std::size_t at = 0; at < encoded.size(); ++at) {
        char c = encoded[at];
        if (c == '%') {
            const int high = at + 2 < encoded.size() ? digit(encoded[at + 1]) : -1;
            const int low = high < 0 ? -1 : digit(encoded[at + 2]);
            if (low < 0) {
                return std::string_view::npos;
            }
            c = static_cast<char>((high << 4) | low);
            at += 2;
        }
        if (c == 0 || length == out.size()) {
            return std::string_view::npos;
        }
        out[length++] = c;
    }
    return length;
}

}  // namespace dirsweep
