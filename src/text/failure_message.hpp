#pragma once

// The one message a sweep writes, "nelze smazat: NAME", for each entry it could not delete: on a
// screen with the name escaped, as a person must read it; elsewhere with the name's own bytes,
// for scripts.

#include <string_view>

#include "system/name.hpp"
#include "text/shown_name.hpp"

namespace dirsweep {

inline constexpr std::string_view failure_text = "nelze smazat: ";

// The message for a screen: the name escaped, then `line_end`.
inline void format_failure_for_screen(std::string_view name, std::string_view line_end,
                                      LineBuffer& line) noexcept
{
    line.clear();
    line.append(failure_text);
    append_escaped(name, line);
    line.end_line(line_end);
}

// The message for a file or a pipe: the name as it is, then a newline, which a Windows text
// stream writes as CR LF.
inline void format_failure_as_bytes(std::string_view name, LineBuffer& line) noexcept
{
    line.clear();
    line.append(failure_text);
    line.append(name);
    line.end_line("\n");
}

// Whether the message for `name` fits one line's buffer.
[[nodiscard]] inline bool fits_whole(std::string_view name) noexcept
{
    return failure_text.size() + name.size() + 1 < LineBuffer::content_capacity;
}

// Writes the message for `name` on standard error. A message that cannot be written changes
// nothing about the sweep.
void report_failed_deletion(const NameChar* name) noexcept;

}  // namespace dirsweep
