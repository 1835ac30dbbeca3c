#pragma once

// What a tree's walk (-r) has done so far, for the person who waits on a terminal: one line on
// standard error that rewrites itself, at most ten times a second once the walk has run a
// second, and is wiped before any other text on that terminal and at the end. Nothing is shown
// where standard error is no terminal.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "removal/remover.hpp"
#include "system/output.hpp"
#include "text/line_buffer.hpp"
#include "text/messages.hpp"

namespace dirsweep {

// `Clock` is the steady clock but where a test tells the time.
template <typename Clock = std::chrono::steady_clock>
class BasicProgress {
public:
    BasicProgress(std::string_view program, bool wanted, RemovalKind kind) noexcept
        : program_(program), shown_(wanted && standard_error_is_screen()), kind_(kind)
    {
    }
    BasicProgress(const BasicProgress&) = delete;
    BasicProgress& operator=(const BasicProgress&) = delete;
    BasicProgress(BasicProgress&&) = delete;
    BasicProgress& operator=(BasicProgress&&) = delete;
    ~BasicProgress() { clear(); }

    [[nodiscard]] bool shown() const noexcept { return shown_; }

    void folder(std::uint64_t entries) noexcept
    {
        ++folders_;
        entries_ += entries;
        tick();
    }
    void removed(std::uint64_t bytes) noexcept
    {
        ++removed_;
        bytes_ += bytes;
        tick();
    }

    // Wipes the line, before other text is written on the terminal.
    void clear() noexcept
    {
        if (drawn_ == 0) {
            return;
        }
        LineBuffer line;
        line.append('\r');
        pad(drawn_, line);
        line.append('\r');
        write_message(line.text());
        drawn_ = 0;
    }

private:
    static constexpr std::chrono::milliseconds wait_first{1000};
    static constexpr std::chrono::milliseconds every{100};

    static void pad(std::size_t width, LineBuffer& line) noexcept
    {
        for (std::size_t column = 0; column < width; ++column) {
            line.append(' ');
        }
    }

    void tick() noexcept
    {
        if (!shown_) {
            return;
        }
        const auto now = Clock::now();
        if (now - started_ < wait_first || now - drawn_at_ < every) {
            return;
        }
        drawn_at_ = now;
        LineBuffer text;
        format_progress(program_, folders_, entries_, removed_, bytes_, kind_, text);
        // Spaces over what a longer line before left; no control sequence, which a console
        // may not know.
        LineBuffer line;
        line.append('\r');
        line.append(text.text());
        pad(drawn_ > text.text().size() ? drawn_ - text.text().size() : 0, line);
        line.append('\r');
        write_message(line.text());
        drawn_ = std::max(drawn_, text.text().size());
    }

    std::string_view program_;
    bool shown_;
    RemovalKind kind_;
    std::uint64_t folders_ = 0;
    std::uint64_t entries_ = 0;
    std::uint64_t removed_ = 0;
    std::uint64_t bytes_ = 0;
    std::size_t drawn_ = 0;  // the widest line written since the last wipe
    typename Clock::time_point started_ = Clock::now();
    typename Clock::time_point drawn_at_{};
};

using Progress = BasicProgress<>;

}  // namespace dirsweep
