#include "text/failure_message.hpp"

#include <array>

#include "system/output.hpp"

namespace dirsweep {

void report_failed_deletion(const NameChar* name) noexcept
{
    // A path from a tree's top may be longer than a name.
    std::array<char, longest_path_utf8_size> converted{};
    LineBuffer line;
    if (standard_error_is_screen()) {
        format_failure_for_screen(name_as_utf8(name, converted), line_end(), line);
    } else if (const std::string_view bytes = narrow_name(name, converted); fits_whole(bytes)) {
        format_failure_as_bytes(bytes, line);
    } else {
        // Too long for one line's buffer: in parts, whole, as scripts read it.
        write_message(failure_text);
        write_message(bytes);
        write_message("\n");
        return;
    }
    write_message(line.text());
}

}  // namespace dirsweep
