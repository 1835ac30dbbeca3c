#pragma once

// The one rule for a name that a record gives (a trash's info file, a holding folder's record, a
// plan's line), read back as the bytes it names: a record is text that anyone who can write it
// may have crafted, and a name that breaks the rule would lead the restore or the apply out of
// the folder it acts in, or through a link.

#include <algorithm>
#include <string_view>

#include "system/name.hpp"

namespace dirsweep {

// Whether names are read as Windows names here: the programs built for Windows.
inline constexpr bool windows_names = sizeof(NameChar) != 1;

// Whether `part` names one entry of a folder: not empty, "." or "..", and holding no NUL and no
// '/', nor for a Windows name what a Windows path cannot name exactly (a control character, '\',
// ':', '*', '?', '"', '<', '>' or '|', the separators and what the shell reads in a path).
constexpr bool sound_name(std::string_view part, bool windows = windows_names) noexcept
{
    if (part.empty() || part == "." || part == "..") {
        return false;
    }
    constexpr std::string_view windows_refused = "\\:*?\"<>|";
    return std::none_of(part.begin(), part.end(), [&](char byte) {
        const auto unit = static_cast<unsigned char>(byte);
        return byte == '\0' || byte == '/' ||
               (windows && (unit < 0x20U || windows_refused.find(byte) != std::string_view::npos));
    });
}

// Whether every part of `path`, its parts parted by '/', is a sound name.
constexpr bool sound_path(std::string_view path, bool windows = windows_names) noexcept
{
    for (;;) {
        const std::size_t slash = path.find('/');
        if (!sound_name(path.substr(0, slash), windows)) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        path.remove_prefix(slash + 1);
    }
}

}  // namespace dirsweep
