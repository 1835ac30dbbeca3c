#pragma once

// Runs a program in a directory of the test's choosing and captures what it does.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace dirsweep::testing {

struct ProcessResult {
    int exit_status = -1;  // the exit code, or 128 plus the signal that ended it
    std::string standard_output;
    std::string standard_error;
};

struct ProcessOptions {
    std::filesystem::path working_directory{};
    // Where standard output and error are captured: never inside the working directory.
    std::filesystem::path capture_directory{};
    bool as_unprivileged_user = false;      // when running as root, run as nobody
    bool remove_working_directory = false;  // start in a directory that no longer exists
    // closed_pipe: a pipe whose reader has gone, so that a write raises SIGPIPE.
    enum class ErrorStream { captured, closed, full, closed_pipe };
    ErrorStream standard_error = ErrorStream::captured;
    bool standard_output_full = false;  // standard output on /dev/full, which takes no bytes
    bool standard_output_closed_pipe = false;
    // Run in a mount namespace of its own, after bind-mounting each first path onto the second
    // (read-only where asked). Needs root.
    struct BindMount {
        std::filesystem::path source;
        std::filesystem::path target;
        bool read_only = false;
    };
    std::vector<BindMount> bind_mounts{};
    // Variables set for the program (HOME, XDG_DATA_HOME, ...); an empty value unsets one.
    std::vector<std::pair<std::string, std::string>> environment{};
};

inline constexpr unsigned unprivileged_id = 65534;

ProcessResult run_process(const std::vector<std::string>& command, const ProcessOptions& options);

// The same in two steps, for a test that signals the program while it runs: start_process gives
// the running child's process id, and finish_process waits for it and gives its result.
pid_t start_process(const std::vector<std::string>& command, const ProcessOptions& options);
ProcessResult finish_process(pid_t child, const ProcessOptions& options);

// A file's bytes, all of them; empty when it cannot be read.
std::string read_whole(const std::filesystem::path& path);

// Runs a command with its output discarded; true when it exits with 0.
bool run_quietly(const std::vector<std::string>& command);

}  // namespace dirsweep::testing
