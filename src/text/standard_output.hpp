#pragma once

// What a program writes on standard output, and the first write that failed: once one fails,
// nothing more is written (a log or a listing with a hole in it would mislead), and the program
// says why at its end.

#include <cerrno>
#include <string_view>

#include "system/output.hpp"

namespace dirsweep {

class StandardOutput {
public:
    void write(std::string_view text) noexcept
    {
        if (error_ == 0 && !write_output(text)) {
            keep_error();
        }
    }

    // Sends what is buffered on its way.
    void flush() noexcept
    {
        if (error_ == 0 && !flush_output()) {
            keep_error();
        }
    }

    // The errno of the write that failed, or 0.
    [[nodiscard]] int error() const noexcept { return error_; }

    // Flushes, and gives the errno of the write that failed, or 0.
    [[nodiscard]] int finish() noexcept
    {
        flush();
        return error_;
    }

private:
    void keep_error() noexcept { error_ = errno != 0 ? errno : EIO; }

    int error_ = 0;
};

}  // namespace dirsweep
