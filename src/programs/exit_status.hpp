#pragma once

// A program's exit status: raised where a failure is met, read once at the end.

#include "system/output.hpp"

namespace dirsweep {

inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;
// A program stopped by a signal exits with this and the signal's number, as a shell reports it.
inline constexpr int exit_signalled = 128;

class ExitStatus {
public:
    void fail() noexcept { failed_ = true; }
    [[nodiscard]] bool failed() const noexcept { return failed_; }

    // 128 and the signal of a request to stop, which tells more than any failure; else 1 after
    // a failure, 0 without.
    [[nodiscard]] int code() const noexcept
    {
        if (const int signal = stop_requested(); signal != 0) {
            return exit_signalled + signal;
        }
        return failed_ ? exit_failure : 0;
    }

private:
    bool failed_ = false;
};

}  // namespace dirsweep
