/*
 * Starts a program in a forked child whose streams, mounts, environment, directory and user are
 * set up as the options ask, then waits for it and reads back what it wrote. The two halves share
 * no memory: they meet through the files "stdout" and "stderr" in the capture directory, so both
 * need the same one, and a second run there overwrites the first run's output. A setup step that
 * fails ends the child with 127 and a message on its standard error. A simpler path spawns helper
 * commands and keeps just their success.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace dirsweep::testing {
std::string read_whole(const std::filesystem::path& path)
{
    // A file that cannot be opened leaves the stream failed, so the first iterator already equals
    // the end one and the string comes out empty.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void fail_in_child(const char* what)
{
    const char prefix[] = "test harness: ";
    (void)write(STDERR_FILENO, prefix, sizeof prefix - 1);
    (void)write(STDERR_FILENO, what, __builtin_strlen(what));
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice. A program that itself exits with 127 looks the same to
    // the caller except for the message.
    _exit(127);
}

// exec takes writable strings; `words` are the caller's copies for it to change.
std::vector<char*> argument_vector(std::vector<std::string>& words)
{
    // The pointers lead into `words`, which must outlive the result and stay unchanged in size
    // until the program is started.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Makes `stream` a pipe whose reader is closed, with SIGPIPE as it is by default, whatever the
// harness inherited.
bool onto_a_closed_pipe(int stream)
{
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], stream) < 0) {
        return false;
    }
    close(ends[1]);
    // An ignored signal stays ignored across exec; a write would then fail with EPIPE instead of
    // ending the program.
    return signal(SIGPIPE, SIG_DFL) != SIG_ERR;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& command, const ProcessOptions& options)
{
    return finish_process(start_process(command, options), options);
}

pid_t start_process(const std::vector<std::string>& command, const ProcessOptions& options)
{
    const auto out_path = options.capture_directory / "stdout";
    const auto err_path = options.capture_directory / "stderr";
    const std::string directory = options.working_directory.string();
    // execvp takes writable strings; these copies are the child's to change.
    std::vector<std::string> mount_sources;
    std::vector<std::string> mount_targets;
    for (const auto& mount : options.bind_mounts) {
        mount_sources.push_back(mount.source.string());
        mount_targets.push_back(mount.target.string());
    }
    std::vector<std::string> words = command;
    std::vector<char*> argv = argument_vector(words);

    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        // Opened before the mounts, the change of directory and the drop of privileges, so none of
        // these affects where the output goes or whether it can be created.
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || none < 0 || dup2(none, STDIN_FILENO) < 0 ||
            dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
            fail_in_child("cannot capture output\n");
        }
        if (!options.bind_mounts.empty()) {
            // A new namespace starts with the parent's propagation settings; making every mount
            // private keeps the binds below from spreading back to the host.
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                fail_in_child("cannot make a mount namespace\n");
            }
            for (std::size_t i = 0; i < mount_sources.size(); ++i) {
                const char* target = mount_targets[i].c_str();
                // Linux ignores the read-only flag on a first bind, so it takes a second call that
                // remounts the target.
                if (mount(mount_sources[i].c_str(), target, nullptr, MS_BIND, nullptr) != 0 ||
                    (options.bind_mounts[i].read_only &&
                     mount(nullptr, target, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
                         0)) {
                    fail_in_child("cannot bind-mount\n");
                }
            }
        }
        for (const auto& [variable, value] : options.environment) {
            if (value.empty() ? unsetenv(variable.c_str()) != 0
                              : setenv(variable.c_str(), value.c_str(), 1) != 0) {
                fail_in_child("cannot set the environment\n");
            }
        }
        // Entered after the mounts, so that a working directory under a target is the mounted one,
        // and while still privileged.
        if (chdir(directory.c_str()) != 0) {
            fail_in_child("cannot enter the working directory\n");
        }
        if (options.remove_working_directory && rmdir(directory.c_str()) != 0) {
            fail_in_child("cannot remove the working directory\n");
        }
        // Groups go first: once setuid has given up root, the process may no longer change them.
        if (options.as_unprivileged_user && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(unprivileged_id) != 0 ||
             setuid(unprivileged_id) != 0)) {
            fail_in_child("cannot drop privileges\n");
        }
        // The special streams come last so that earlier failures still reach the captured standard
        // error.
        if (options.standard_error == ProcessOptions::ErrorStream::closed) {
            close(STDERR_FILENO);
        } else if (options.standard_error == ProcessOptions::ErrorStream::full) {
            const int full = open("/dev/full", O_WRONLY);
            if (full < 0 || dup2(full, STDERR_FILENO) < 0) {
                fail_in_child("cannot open /dev/full\n");
            }
        }
        if (options.standard_error == ProcessOptions::ErrorStream::closed_pipe &&
            !onto_a_closed_pipe(STDERR_FILENO)) {
            fail_in_child("cannot make a closed pipe\n");
        }
        if (options.standard_output_closed_pipe && !onto_a_closed_pipe(STDOUT_FILENO)) {
            fail_in_child("cannot make a closed pipe\n");
        }
        if (options.standard_output_full) {
            const int full = open("/dev/full", O_WRONLY);
            if (full < 0 || dup2(full, STDOUT_FILENO) < 0) {
                fail_in_child("cannot open /dev/full\n");
            }
        }
        // Returns only on failure. A bare program name is looked up in the PATH set above, and a
        // relative path with a slash starts from the new working directory.
        execvp(argv[0], argv.data());
        fail_in_child("cannot start the program\n");
    }
    // The parent does not wait for the exec, so the child may still be setting itself up when the
    // caller gets its id.
    return child;
}

ProcessResult finish_process(pid_t child, const ProcessOptions& options)
{
    const auto out_path = options.capture_directory / "stdout";
    const auto err_path = options.capture_directory / "stderr";
    int status = 0;
    // A signal caught by the harness can interrupt the wait, which is then begun again. `child`
    // must not have been waited for already.
    while (waitpid(child, &status, 0) < 0) {
    }
    ProcessResult result;
    // A program ended by SIGPIPE, signal 13, gives 128 + 13 = 141.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.standard_output = read_whole(out_path);
    result.standard_error = read_whole(err_path);
    return result;
}

bool run_quietly(const std::vector<std::string>& command)
{
    std::vector<std::string> words = command;
    std::vector<char*> argv = argument_vector(words);
    posix_spawn_file_actions_t quiet{};
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    // The wait comes only after a successful spawn, since `child` holds no process id otherwise; a
    // command ended by a signal counts as failed.
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace dirsweep::testing
