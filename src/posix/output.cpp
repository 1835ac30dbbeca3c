// The POSIX half of output.hpp: names are bytes, a screen is a terminal, and text is written
// through the C library's streams as it is; a question is answered on the terminal. Only how text
// is written lives here; what it says is the programs' own.

#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <new>
#include <string_view>

#include "system/output.hpp"

namespace dirsweep {

std::string_view line_end() noexcept
{
    return "\n";
}

bool standard_error_is_screen() noexcept
{
    return isatty(STDERR_FILENO) == 1;
}

bool standard_output_is_screen() noexcept
{
    return isatty(STDOUT_FILENO) == 1;
}

bool can_ask() noexcept
{
    return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
}

LineRead read_answer_line(int seconds, std::span<char> line, std::size_t& length) noexcept
{
    length = 0;
    bool too_long = false;
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t deadline =
        std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000 + std::int64_t(seconds) * 1000;
    for (;;) {
        (void)clock_gettime(CLOCK_MONOTONIC, &now);
        const std::int64_t left =
            deadline - (std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000);
        pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
        // A request to stop interrupts the wait; another signal does not end it.
        const int ready = left > 0 ? poll(&input, 1, int(left)) : 0;
        if (stop_requested() != 0) {
            return LineRead::stopped;
        }
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return ready == 0 ? LineRead::timed_out : LineRead::ended;
        }
        // A terminal hands out a line at a time, a long one in pieces.
        std::array<char, 256> piece{};
        const ssize_t got = read(STDIN_FILENO, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return LineRead::ended;  // Ctrl+D
        }
        for (const char c : std::string_view(piece.data(), std::size_t(got))) {
            if (c == '\n') {
                return too_long ? LineRead::too_long : LineRead::line;
            }
            too_long = too_long || length == line.size();
            if (!too_long) {
                line[length++] = c;
            }
        }
    }
}

void discard_typed_ahead() noexcept
{
    (void)tcflush(STDIN_FILENO, TCIFLUSH);
}

std::string_view name_as_utf8(const char* name, std::span<char> /*buffer*/) noexcept
{
    return name;
}

std::string_view narrow_name(const char* name, std::span<char> /*buffer*/) noexcept
{
    return name;
}

bool write_output(std::string_view text) noexcept
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

bool flush_output() noexcept
{
    return std::fflush(stdout) == 0;
}

class OutputFlusher {
public:
    pthread_t thread{};
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t stopped = PTHREAD_COND_INITIALIZER;
    bool stop = false;
    int error = 0;
};

namespace {

void* flush_every_tenth(void* argument) noexcept
{
    auto& flusher = *static_cast<OutputFlusher*>(argument);
    constexpr long tenth = 100'000'000;  // nanoseconds
    (void)pthread_mutex_lock(&flusher.mutex);
    while (!flusher.stop) {
        struct timespec due {};
        (void)clock_gettime(CLOCK_REALTIME, &due);
        due.tv_nsec += tenth;
        if (due.tv_nsec >= 1'000'000'000) {
            due.tv_nsec -= 1'000'000'000;
            ++due.tv_sec;
        }
        if (pthread_cond_timedwait(&flusher.stopped, &flusher.mutex, &due) == ETIMEDOUT &&
            !flusher.stop && std::fflush(stdout) != 0 && flusher.error == 0) {
            flusher.error = errno != 0 ? errno : EIO;
        }
    }
    (void)pthread_mutex_unlock(&flusher.mutex);
    return nullptr;
}

}  // namespace

OutputFlusher* start_output_flusher() noexcept
{
    auto* flusher = new (std::nothrow) OutputFlusher;
    if (flusher != nullptr &&
        pthread_create(&flusher->thread, nullptr, flush_every_tenth, flusher) != 0) {
        delete flusher;
        return nullptr;
    }
    return flusher;
}

int stop_output_flusher(OutputFlusher* flusher) noexcept
{
    if (flusher == nullptr) {
        return 0;
    }
    (void)pthread_mutex_lock(&flusher->mutex);
    flusher->stop = true;
    (void)pthread_cond_signal(&flusher->stopped);
    (void)pthread_mutex_unlock(&flusher->mutex);
    (void)pthread_join(flusher->thread, nullptr);
    const int error = flusher->error;
    delete flusher;
    return error;
}

void write_message(std::string_view text) noexcept
{
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
}

void ignore_closed_pipes() noexcept
{
    (void)std::signal(SIGPIPE, SIG_IGN);
}

namespace {

// What a signal handler may set: the one state of the process that outlives a call, as a
// handler can reach nothing else.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t requested_stop = 0;

void note_stop(int signal) noexcept
{
    requested_stop = signal;
}

}  // namespace

void defer_stop_requests() noexcept
{
    struct sigaction deferred {};
    deferred.sa_handler = note_stop;
    deferred.sa_flags = SA_RESTART;  // a file system call under way is finished, not broken off
    (void)sigemptyset(&deferred.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        (void)sigaction(signal, &deferred, nullptr);
    }
}

int stop_requested() noexcept
{
    return requested_stop;
}

}  // namespace dirsweep
