#include "failure_message.hpp"

#include <array>

#include "output.hpp"

namespace dirsweep {

void report_failed_deletion(const NameChar* name) noexcept
{
    std::array<char, max_name_utf8_size> converted{};
    LineBuffer line;
    if (standard_error_is_screen()) {
        format_failure_for_screen(name_as_utf8(name, converted), line_end(), line);
    } else {
        format_failure_as_bytes(narrow_name(name, converted), line);
    }
    write_message(line.text());
}

}  // namespace dirsweep
