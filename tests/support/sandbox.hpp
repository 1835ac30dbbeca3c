#pragma once

// The real folders a case works in: a fresh directory to sweep, with the programs started in
// it, and a file system of the case's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/output_records.hpp"
#include "support/process.hpp"
#include "support/program_target.hpp"

namespace dirsweep::testing {

namespace fs = std::filesystem;

// A fresh directory to sweep, under a short path: Wine starts a program elsewhere when it cannot
// enter a long one. Captured output goes beside it, never into it.
class Sandbox {
public:
    explicit Sandbox(const fs::path& parent = fs::temp_directory_path())
    {
        std::string pattern = (parent / "ds.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        base_ = pattern;
        fs::permissions(base_, fs::perms(0755));
        fs::create_directory(work());
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    Sandbox(Sandbox&&) = delete;
    Sandbox& operator=(Sandbox&&) = delete;
    ~Sandbox()
    {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(base_, ignored)) {
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::permissions(work(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(base_, ignored);
    }

    [[nodiscard]] fs::path base() const { return base_; }
    [[nodiscard]] fs::path work() const { return base_ / "w"; }

    void file(const std::string& name, unsigned mode = 0644) const
    {
        std::ofstream(work() / name) << name;
        fs::permissions(work() / name, fs::perms(mode));
    }
    void files(const std::vector<std::string>& names) const
    {
        for (const std::string& name : names) {
            file(name);
        }
    }
    // Many empty files at the cost of one open and one close each.
    void empty_files(const std::vector<std::string>& names) const
    {
        for (const std::string& name : names) {
            const int made = open((work() / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(made, 0) << name;
            close(made);
        }
    }
    void directory(const std::string& name) const { fs::create_directory(work() / name); }

    [[nodiscard]] std::set<std::string> names_with_dots() const
    {
        std::set<std::string> names = {".", ".."};
        for (const auto& entry : fs::directory_iterator(work())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    [[nodiscard]] bool exists(const std::string& name) const
    {
        struct stat status {};
        return lstat((work() / name).c_str(), &status) == 0;
    }

    // The names in the order the target platform lists them.
    [[nodiscard]] std::vector<std::string> listing() const
    {
        const ProcessResult result = run(target().lister, {});
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        return split_records(result.standard_output);
    }

    // Runs `program` of the target in the sandbox's folder unless told another, with its output
    // captured beside the folder.
    [[nodiscard]] ProcessResult run(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const ProcessOptions& options = {}) const
    {
        const std::vector<std::string> command =
            target().command(reachable(program, options), args);
        ProcessResult result = run_process(command, here(options));
        // Wine, loaded on a busy machine, now and then fails to start a program at all and says
        // so in place of it; the program then did nothing, and a second start is a fair run.
        if (target().windows && result.standard_output.starts_with(wine_could_not_start)) {
            result = run_process(command, here(options));
        }
        return result;
    }

    // The same in two steps, for a test that signals the program while it runs.
    [[nodiscard]] pid_t start(const std::string& program, const std::vector<std::string>& args,
                              const ProcessOptions& options = {}) const
    {
        return start_process(target().command(reachable(program, options), args), here(options));
    }
    [[nodiscard]] ProcessResult finish(pid_t child) const
    {
        return finish_process(child, {.capture_directory = base_});
    }

    // dirsweep, always in the sandbox's folder.
    [[nodiscard]] ProcessResult sweep(const std::vector<std::string>& args = {},
                                      const ProcessOptions& options = {}) const
    {
        ProcessOptions in_the_folder = options;
        in_the_folder.working_directory = work();
        ProcessResult result = run(target().program, args, in_the_folder);
        // Wine says only on its own standard error that it ran the program somewhere else.
        EXPECT_EQ(result.standard_error.find("wine:"), std::string::npos)
            << "the runner did not start the program in the test's directory: "
            << result.standard_error;
        return result;
    }

    [[nodiscard]] ProcessResult sweep_sorted(const std::vector<std::string>& args = {},
                                             const ProcessOptions& options = {}) const
    {
        return run(target().sorted, args, options);
    }

    [[nodiscard]] ProcessResult restore(const std::vector<std::string>& args = {},
                                        const ProcessOptions& options = {}) const
    {
        return run(target().restore, args, options);
    }

    [[nodiscard]] ProcessResult preview(const std::vector<std::string>& args,
                                        const ProcessOptions& options = {}) const
    {
        return run(target().preview, args, options);
    }

private:
    static constexpr std::string_view wine_could_not_start = "Application could not be started";

    // `options` for a run in the sandbox's folder unless they name another, with the output
    // captured beside it.
    [[nodiscard]] ProcessOptions here(const ProcessOptions& options) const
    {
        ProcessOptions in_here = options;
        if (in_here.working_directory.empty()) {
            in_here.working_directory = work();
        }
        in_here.capture_directory = base_;
        return in_here;
    }

    // An unprivileged user may not reach a program where it was built (a checkout in a home
    // only root may enter), so such a run starts a copy beside the sandbox.
    [[nodiscard]] std::string reachable(const std::string& program,
                                        const ProcessOptions& options) const
    {
        if (!options.as_unprivileged_user || geteuid() != 0) {
            return program;
        }
        const fs::path copy = base_ / fs::path(program).filename();
        fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms(0755));
        return copy.string();
    }

    fs::path base_;
};

// Runs `program` of the target on a pseudo-terminal in the sandbox's folder, so that a POSIX
// program writes to a terminal and Wine gives a Windows program a console, and gives what the
// terminal was sent as its standard output. `typed` is typed on the terminal; after it the input
// ends. A program still running after 240 s is stopped, and the run fails (exit 124).
inline ProcessResult run_on_a_terminal(const Sandbox& box, const std::string& program,
                                       const std::vector<std::string>& args = {},
                                       const std::string& typed = "")
{
    std::string command;
    for (const std::string& word : target().command(program, args)) {
        command += "'" + word + "' ";
    }
    return run_process(
        {"sh", "-c", R"(printf %s "$1" | timeout -k 5 240 script -qec "$2" /dev/null)", "sh", typed,
         command},
        {.working_directory = box.work(), .capture_directory = box.base()});
}

// The same, with `answer` typed once the terminal shows a question (`question`, a pattern of
// grep: "[y/N]") and, for a Windows
// program, once Wine's console has made the terminal raw and half a second more: the console
// reads a line only to a CR, and what is typed before it is set up is lost, though the question
// may already show; keys that come the moment it is set up it now and then takes into a line
// that no wait or read then sees. So each run watches an output of its own, never one an earlier
// run left with its question in it, and the terminal's own modes. The program is left 60 s to
// ask. `meanwhile`, a shell command, runs in the folder while the question waits.
inline ProcessResult answer_on_a_terminal(const Sandbox& box, const std::string& program,
                                          const std::vector<std::string>& args,
                                          const std::string& answer,
                                          const std::string& meanwhile = "",
                                          const std::string& question = "\\[y/N\\]")
{
    std::string command;
    for (const std::string& word : target().command(program, args)) {
        command += "'" + word + "' ";
    }
    const std::string typist = R"sh(
        terminal=$(mktemp -d "$3/terminal.XXXXXX") || exit 125
        in="$terminal/typed" out="$terminal/shown" tty="$terminal/tty"
        mkfifo "$in" || exit 125
        : > "$out"
        timeout -k 5 240 script -qec "tty > '$tty'; $2" /dev/null < "$in" > "$out" &
        exec 3> "$in"
        ready() {
            grep -q -- "$6" "$out" || return 1
            [ "$4" = windows ] || return 0
            [ -s "$tty" ] && stty -F "$(cat "$tty")" -a 2>/dev/null | grep -q -- -icanon
        }
        tries=0
        until ready || [ "$tries" -ge 600 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        [ "$4" = windows ] && sleep 0.5
        eval "$5"
        printf %s "$1" >&3
        exec 3>&-
        wait $!
        status=$?
        cat "$out"
        exit "$status"
    )sh";
    return run_process({"sh", "-c", typist, "sh", answer, command, box.base().string(),
                        target().windows ? "windows" : "posix", meanwhile, question},
                       {.working_directory = box.work(), .capture_directory = box.base()});
}

// Why a drive of the case's own cannot be made and mounted here through FUSE with `tools`
// (commands, apart by spaces), or "": that needs root, each of the tools, and /dev/fuse.
inline std::string why_no_fuse_drive(const std::string& tools)
{
    if (geteuid() != 0) {
        return "needs root, to mount an image of its own";
    }
    if (!run_quietly({"sh", "-c", "for c in " + tools + "; do command -v $c || exit 1; done"})) {
        return tools + ": some are missing (bash scripts/setup.sh fuse)";
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        return "/dev/fuse cannot be opened";
    }
    return "";
}

// A file system of the case's own, mounted for as long as it lives: needs root.
class Mounted {
public:
    Mounted(const fs::path& at, const std::vector<std::string>& mount_command) : at_(at)
    {
        fs::create_directories(at);
        std::vector<std::string> command = mount_command;
        command.push_back(at.string());
        mounted_ = run_quietly(command);
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    Mounted(Mounted&&) = delete;
    Mounted& operator=(Mounted&&) = delete;
    ~Mounted()
    {
        if (mounted_) {
            (void)umount2(at_.c_str(), MNT_DETACH);
        }
    }
    [[nodiscard]] bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// A loop device for an image, for as long as it lives.
class LoopDevice {
public:
    explicit LoopDevice(const fs::path& image, const fs::path& capture)
    {
        // One at a time: two cases that ask at once may be told the same free device, and the
        // later one's attaching then fails.
        const std::string lock = (fs::temp_directory_path() / "dirsweep-losetup.lock").string();
        const ProcessResult made =
            run_process({"flock", lock, "losetup", "-f", "--show", image.string()},
                        {.working_directory = capture, .capture_directory = capture});
        error_ = made.standard_error;
        if (made.exit_status == 0 && made.standard_output.ends_with('\n')) {
            device_ = made.standard_output.substr(0, made.standard_output.size() - 1);
        }
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    LoopDevice(LoopDevice&&) = delete;
    LoopDevice& operator=(LoopDevice&&) = delete;
    ~LoopDevice()
    {
        if (!device_.empty()) {
            (void)run_quietly({"losetup", "-d", device_});
        }
    }
    [[nodiscard]] const std::string& device() const { return device_; }
    // What losetup said where it gave no device.
    [[nodiscard]] const std::string& error() const { return error_; }

private:
    std::string device_;
    std::string error_;
};

}  // namespace dirsweep::testing
