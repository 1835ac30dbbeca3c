#pragma once

// What the programs need from the platform to write text: where standard error leads, a name in
// the forms text is written in, and the writes themselves. Each platform implements it in a file
// of its own (posix/, windows/).

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "system/name.hpp"

namespace dirsweep {

// How a line of the programs' own output ends on this platform.
[[nodiscard]] std::string_view line_end() noexcept;

// True when standard error is a terminal or a console: a person reads it there.
[[nodiscard]] bool standard_error_is_screen() noexcept;

// True when standard output is a terminal or a console.
[[nodiscard]] bool standard_output_is_screen() noexcept;

// True when a question can be asked and answered: standard input and standard error are both
// a terminal (on Windows, each a console; a redirected NUL is neither).
[[nodiscard]] bool can_ask() noexcept;

// How the reading of a line typed in answer ended.
enum class LineRead {
    line,       // a line came, and all of it is held
    too_long,   // a line came, longer than what holds it: read to its end all the same
    ended,      // the input ended (Ctrl+D; Ctrl+Z then Enter on Windows)
    timed_out,  // nothing came in time
    stopped,    // a request to stop came while it waited (defer_stop_requests)
};

// After a question on standard error, the next line of standard input, read whole within
// `seconds`, into `line` without its end; `length` the bytes held. On Windows the wait looks for a
// request to stop in short slices, as a console's Ctrl+C interrupts no wait.
[[nodiscard]] LineRead read_answer_line(int seconds, std::span<char> line,
                                        std::size_t& length) noexcept;

// Throws away what was typed before a question, so that no key typed ahead answers it.
void discard_typed_ahead() noexcept;

// The answer to a yes-or-no question, read within `seconds`: yes for the line "y" (or "Y"), no
// for any other line, none when nothing came in time, the input ended or a stop was asked.
enum class Answer { yes, no, none };
[[nodiscard]] inline Answer answer_within(int seconds) noexcept
{
    std::array<char, 8> line{};
    std::size_t length = 0;
    const LineRead read = read_answer_line(seconds, line, length);
    if (read != LineRead::line && read != LineRead::too_long) {
        return Answer::none;
    }
    const std::string_view answer(line.data(), length);
    return read == LineRead::line && (answer == "y" || answer == "Y") ? Answer::yes : Answer::no;
}

// A name as UTF-8, into `buffer`; POSIX names are bytes and pass as they are. Empty when it
// does not fit.
[[nodiscard]] std::string_view name_as_utf8(const NameChar* name, std::span<char> buffer) noexcept;

// A name in the platform's narrow character set, for output that is not a screen; POSIX names
// pass as they are. Empty when it cannot be converted.
[[nodiscard]] std::string_view narrow_name(const NameChar* name, std::span<char> buffer) noexcept;

// Writes UTF-8 text to standard output as it is, or as UTF-16 to a Windows console. False, with
// errno set, when it could not be written.
[[nodiscard]] bool write_output(std::string_view text) noexcept;

// Sends what write_output has buffered on its way; false, with errno set, when it could not be.
[[nodiscard]] bool flush_output() noexcept;

// A thread of the program's own that sends what write_output has buffered on its way every
// tenth of a second, so that a log reaches its file or pipe even while the program waits in a
// call: a program killed outright (SIGKILL) leaves its log whole up to a tenth of a second
// before. Null where there is none (on Windows, where a console and a redirected stream take
// turns in write_output, and a log goes out as it is written, at least every tenth of a second).
class OutputFlusher;
[[nodiscard]] OutputFlusher* start_output_flusher() noexcept;

// Stops it and waits for it: the errno of a flush it could not make, or 0.
[[nodiscard]] int stop_output_flusher(OutputFlusher* flusher) noexcept;

// The same for a message on standard error, whose failure nothing can be done about.
void write_message(std::string_view text) noexcept;

// Makes a write to a pipe that nobody reads fail (EPIPE) instead of ending the process, for the
// programs that delete: a message that cannot be written changes nothing about the sweep.
void ignore_closed_pipes() noexcept;

// From here on, a request to stop (SIGINT, SIGTERM or SIGHUP; on Windows Ctrl+C or Ctrl+Break)
// no longer ends the process at once: it is noted, so that a program
// that removes files stops between two of them, writes its log and summary, and ends.
void defer_stop_requests() noexcept;

// The signal of the request noted since (on Windows SIGINT), or 0; the program then ends with
// 128 and that number.
[[nodiscard]] int stop_requested() noexcept;

}  // namespace dirsweep
