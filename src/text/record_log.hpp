#pragma once

// What dirsweep-sorted and dirsweep-restore write on standard output with --verbose: "VERB NAME"
// for each file they move, and with --null the same as records for scripts.

#include <array>
#include <chrono>
#include <string_view>

#include "system/name.hpp"
#include "system/output.hpp"
#include "text/shown_name.hpp"
#include "text/standard_output.hpp"

namespace dirsweep {

// The log of --verbose: a line for each file moved, the name escaped on a screen and as it is
// elsewhere; with --null, a record for scripts instead, which no name can split. A line that
// cannot be written stops the log, not the sweep; its error is kept for the end. What is
// buffered goes out at least every 100 ms (a write for each line costs about 40 % of a sweep on
// a fast file system), by a thread of its own where the platform has one, so that a sweep ended
// from outside, even outright, leaves at most that much unlogged.
class RecordLog {
public:
    RecordLog(bool on, bool for_scripts) noexcept
        : on_(on || for_scripts),
          for_scripts_(for_scripts),
          escaped_(on && !for_scripts && standard_output_is_screen()),
          flusher_(on_ ? start_output_flusher() : nullptr)
    {
    }
    RecordLog(const RecordLog&) = delete;
    RecordLog& operator=(const RecordLog&) = delete;
    RecordLog(RecordLog&&) = delete;
    RecordLog& operator=(RecordLog&&) = delete;
    ~RecordLog() { (void)stop_output_flusher(flusher_); }

    // `name` may be a path from a tree's top, of any length.
    void record(std::string_view verb, const NameChar* name) noexcept
    {
        if (on_) {
            record_utf8(verb, name_as_utf8(name, utf8_));
        }
    }

    // The same for a name held as UTF-8 (on POSIX systems, its own bytes).
    void record_utf8(std::string_view verb, std::string_view name) noexcept
    {
        if (!on_) {
            return;
        }
        const std::string_view end = for_scripts_ ? std::string_view("\0", 1) : line_end();
        if (escaped_) {
            // For people, a line too long for a screen is cut.
            line_.clear();
            line_.append(verb);
            line_.append(' ');
            append_escaped(name, line_);
            line_.end_line(end);
            output_.write(line_.text());
        } else {
            // As it is, whole, however long a path.
            output_.write(verb);
            output_.write(for_scripts_ ? "\t" : " ");
            output_.write(name);
            output_.write(end);
        }
        if (const auto now = std::chrono::steady_clock::now(); now - flushed_ >= flush_every) {
            flushed_ = now;
            output_.flush();
        }
    }

    // The errno of the first line that could not be written, or 0.
    [[nodiscard]] int finish() noexcept
    {
        const int flush_error = stop_output_flusher(flusher_);
        flusher_ = nullptr;
        const int error = on_ ? output_.finish() : 0;
        return error != 0 ? error : flush_error;
    }

private:
    static constexpr std::chrono::milliseconds flush_every{100};

    bool on_;
    bool for_scripts_;
    bool escaped_;
    OutputFlusher* flusher_;
    StandardOutput output_;
    std::chrono::steady_clock::time_point flushed_ = std::chrono::steady_clock::now();
    LineBuffer line_;
    std::array<char, longest_path_utf8_size> utf8_{};
};

}  // namespace dirsweep
