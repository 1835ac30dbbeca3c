// The Windows half of output.hpp: names are UTF-16, a screen is a console, which is given UTF-16
// so that every name shows whole, and redirected text is written through the C runtime's
// streams. Only how text is written lives here; what it says is the programs' own.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "system/output.hpp"

namespace dirsweep {

namespace {

bool is_console(HANDLE stream) noexcept
{
    DWORD mode = 0;
    return stream != INVALID_HANDLE_VALUE && stream != nullptr &&
           GetConsoleMode(stream, &mode) != 0;
}

// A console shows every name exactly only when it is given UTF-16.
bool write_to_console(HANDLE console, std::string_view text) noexcept
{
    wchar_t wide[1024];
    while (!text.empty()) {
        // Whole characters only: a UTF-8 lead byte starts each piece.
        std::size_t piece = std::min<std::size_t>(text.size(), 512);
        while (piece > 1 && piece < text.size() &&
               (static_cast<unsigned char>(text[piece]) & 0xC0U) == 0x80U) {
            --piece;
        }
        const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(piece),
                                               wide, static_cast<int>(std::size(wide)));
        DWORD written = 0;
        if (length <= 0 ||
            WriteConsoleW(console, wide, static_cast<DWORD>(length), &written, nullptr) == 0) {
            errno = EIO;
            return false;
        }
        text.remove_prefix(piece);
    }
    return true;
}

// Whether `event` is Enter pressed. An input record is the console's tagged union: its type says
// which member holds.
bool is_enter(const INPUT_RECORD& event) noexcept
{
    if (event.EventType != KEY_EVENT) {
        return false;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-union-access)
    const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-union-access)
    return key.bKeyDown != 0 && key.uChar.UnicodeChar == L'\r';
}

// Whether the console's input holds a whole line, which its line mode reads without waiting:
// Enter among the keys typed. A wait on the input ends at any key, and a read in line mode,
// once begun, waits for Enter however long it takes. So much typed that it is not all seen is
// taken as a line too.
bool holds_a_line(HANDLE input) noexcept
{
    std::array<INPUT_RECORD, 256> events{};
    DWORD count = 0;
    if (PeekConsoleInputW(input, events.data(), static_cast<DWORD>(events.size()), &count) == 0) {
        return true;  // the read says what is wrong
    }
    return count == events.size() || std::any_of(events.begin(), events.begin() + count, is_enter);
}

// The text a conversion wrote into `buffer`, without its terminator; empty when it failed.
std::string_view converted(std::span<char> buffer, int length) noexcept
{
    return length > 0 ? std::string_view(buffer.data(), static_cast<std::size_t>(length - 1))
                      : std::string_view();
}

}  // namespace

std::string_view line_end() noexcept
{
    // Standard output is written in binary mode, and a console takes the line end as it is.
    return "\r\n";
}

bool standard_error_is_screen() noexcept
{
    return is_console(GetStdHandle(STD_ERROR_HANDLE));
}

bool standard_output_is_screen() noexcept
{
    return is_console(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool can_ask() noexcept
{
    // Never _isatty, which calls a redirected NUL a terminal.
    return is_console(GetStdHandle(STD_INPUT_HANDLE)) && is_console(GetStdHandle(STD_ERROR_HANDLE));
}

LineRead read_answer_line(int seconds, std::span<char> line, std::size_t& length) noexcept
{
    length = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    // Ctrl+C ends no wait: the wait looks for a request to stop every tenth of a second.
    constexpr ULONGLONG slice = 100;
    for (;;) {
        if (stop_requested() != 0) {
            return LineRead::stopped;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            return LineRead::timed_out;
        }
        if (WaitForSingleObject(input, static_cast<DWORD>(std::min(deadline - now, slice))) ==
            WAIT_OBJECT_0) {
            if (holds_a_line(input)) {
                break;
            }
            Sleep(50);  // the wait ends at once while any key waits, Enter or not
        }
    }
    // The console's line mode hands out a line, ended by CR LF, once Enter is pressed; a long one
    // in pieces. Ctrl+Z first is the end of the input.
    bool too_long = false;
    bool first = true;
    for (;;) {
        std::array<wchar_t, 256> piece{};
        DWORD got = 0;
        if (ReadConsoleW(input, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr) ==
                0 ||
            got == 0 || (first && piece[0] == 0x1A)) {
            return stop_requested() != 0 ? LineRead::stopped : LineRead::ended;
        }
        first = false;
        for (const wchar_t c : std::wstring_view(piece.data(), got)) {
            if (c == L'\n') {
                return too_long ? LineRead::too_long : LineRead::line;
            }
            if (c == L'\r') {
                continue;
            }
            // An answer is ASCII; any other character makes it one no answer is.
            too_long = too_long || length == line.size();
            if (!too_long) {
                line[length++] = c < 0x80 ? static_cast<char>(c) : '\x7F';
            }
        }
    }
}

void discard_typed_ahead() noexcept
{
    (void)FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
}

std::string_view name_as_utf8(const wchar_t* name, std::span<char> buffer) noexcept
{
    return converted(buffer,
                     WideCharToMultiByte(CP_UTF8, 0, name, -1, buffer.data(),
                                         static_cast<int>(buffer.size()), nullptr, nullptr));
}

std::string_view narrow_name(const wchar_t* name, std::span<char> buffer) noexcept
{
    // The ANSI code page. Best-fit mapping would show a different name (Č as C); a character
    // the code page lacks is shown as '?' instead. A UTF-8 code page holds every name and takes
    // no such flags.
    const bool utf8 = GetACP() == CP_UTF8;
    return converted(buffer, WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, name, -1,
                                                 buffer.data(), static_cast<int>(buffer.size()),
                                                 utf8 ? nullptr : "?", nullptr));
}

bool write_output(std::string_view text) noexcept
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (is_console(output)) {
        return write_to_console(output, text);
    }
    _setmode(_fileno(stdout), _O_BINARY);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

bool flush_output() noexcept
{
    return std::fflush(stdout) == 0;
}

class OutputFlusher {};

OutputFlusher* start_output_flusher() noexcept
{
    return nullptr;
}

int stop_output_flusher(OutputFlusher* /*flusher*/) noexcept
{
    return 0;
}

void write_message(std::string_view text) noexcept
{
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (is_console(error)) {
        (void)write_to_console(error, text);
        return;
    }
    // In text mode, as the C runtime leaves standard error: a line ends with CR LF.
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
}

void ignore_closed_pipes() noexcept
{
    // Windows raises no signal for a pipe that nobody reads: the write fails.
}

namespace {

// What the console's handler, which runs on a thread of its own, may set: the one state of the
// process that outlives a call, as the handler can reach nothing else.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::atomic<int> requested_stop{0};

// Ctrl+C and Ctrl+Break; a closing console ends the process when the handler returns, whatever
// it answers, and is left to do so.
BOOL WINAPI note_stop(DWORD event) noexcept
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    requested_stop = SIGINT;
    return TRUE;
}

}  // namespace

void defer_stop_requests() noexcept
{
    (void)SetConsoleCtrlHandler(note_stop, TRUE);
}

int stop_requested() noexcept
{
    return requested_stop;
}

}  // namespace dirsweep
