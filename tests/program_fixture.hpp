#pragma once

// The built program, end to end, in real temporary directories: the target under test, the
// sandbox it sweeps, and the checks that compare an outcome with the rule. A file system's
// listing order is not the test's to choose, so each test either uses groups whose outcome no
// order changes, or reads the order first and derives the outcome from it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "encode_utf8.hpp"
#include "expected_sweep.hpp"
#include "process.hpp"

namespace dirsweep::testing {

namespace fs = std::filesystem;

// The program under test, and how to start it: directly, or through a runner such as Wine.
struct Target {
    std::string program;
    std::string lister;               // prints the names in the order the platform lists them
    std::vector<std::string> runner;  // a command and its options, such as wine or valgrind
    bool windows = false;
    std::string fault_fs;        // the fault-injecting file system, where it was built
    std::string preview;         // dirsweep-preview, built beside the program
    std::string windows_helper;  // sets attributes and holds files open inside Wine
    std::string sorted;          // dirsweep-sorted, built beside the program
    std::string native_sorted;   // for Windows targets: the native dirsweep-sorted, to compare
    std::string faults;  // for Windows targets: the folder of the programs built with faults

    [[nodiscard]] std::vector<std::string> command(const std::string& executable,
                                                   const std::vector<std::string>& args) const
    {
        std::vector<std::string> words = runner;
        words.push_back(executable);
        words.insert(words.end(), args.begin(), args.end());
        return words;
    }

    [[nodiscard]] std::string line_end() const { return windows ? "\r\n" : "\n"; }
};

// The one target a test run is given on its command line.
Target& target();

// The records of an output whose records each end with a NUL byte (the listing helper's, the
// preview's form for scripts). What follows the last NUL byte is no record.
inline std::vector<std::string> split_records(const std::string& out)
{
    std::vector<std::string> records;
    std::string::size_type start = 0;
    for (auto end = out.find('\0'); end != std::string::npos; end = out.find('\0', start)) {
        records.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return records;
}

// One record of dirsweep-preview's form for scripts.
struct Record {
    std::string fate;
    std::string name;
};

// The records of the form for scripts: the fate, a tab, the name, a NUL byte.
inline std::vector<Record> preview_records(const std::string& out)
{
    EXPECT_TRUE(out.empty() || out.back() == '\0') << "a record without its NUL byte";
    std::vector<Record> all;
    for (const std::string& record : split_records(out)) {
        const auto tab = record.find('\t');
        EXPECT_NE(tab, std::string::npos) << record;
        all.push_back({record.substr(0, tab), record.substr(tab + 1)});
    }
    return all;
}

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
        return run_process(target().command(reachable(program, options), args), here(options));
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

    [[nodiscard]] ProcessResult preview(const std::vector<std::string>& args,
                                        const ProcessOptions& options = {}) const
    {
        return run(target().preview, args, options);
    }

private:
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

inline std::string messages(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        text += "nelze smazat: " + name + target().line_end();
    }
    return text;
}

// The line the preview adds after its summary, in the listing's order, when a sorted sweep of
// the folder would delete other entries than the `deleted` of a sweep in that order. The sorted
// sweep's deletions are read from dirsweep-preview --sorted, which its own cases hold to NTFS
// order.
inline std::string sorted_hint(const Sandbox& box, const std::set<std::string>& deleted)
{
    const ProcessResult sorted = box.preview({"--sorted", "-0"});
    EXPECT_EQ(sorted.exit_status, 0) << sorted.standard_error;
    std::set<std::string> sorted_deleted;
    for (const std::string& record : split_records(sorted.standard_output)) {
        if (record.starts_with("delete\t")) {
            sorted_deleted.insert(record.substr(record.find('\t') + 1));
        }
    }
    return sorted_deleted == deleted ? ""
                                     : "dirsweep-preview: dirsweep-sorted would delete " +
                                           std::to_string(sorted_deleted.size()) +
                                           " (see dirsweep-preview --sorted)" + target().line_end();
}

// A size as the preview's summary shows it: "13 B", "1.5 KiB", "5.0 GiB".
inline std::string shown_size(std::uintmax_t bytes)
{
    if (bytes < 1024) {
        return std::to_string(bytes) + " B";
    }
    const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    auto scaled = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    for (; scaled >= 1024.0 && unit + 1 < std::size(units); ++unit) {
        scaled /= 1024.0;
    }
    std::array<char, 32> figure{};
    (void)std::snprintf(figure.data(), figure.size(), "%.1f %s", scaled, units[unit]);
    return figure.data();
}

// Each listed entry is gone exactly when it was handed to deletion and not refused.
inline void expect_entries_as_swept(const Sandbox& box, const std::vector<std::string>& order,
                                    const ExpectedSweep& expected)
{
    const std::set<std::string> requested(expected.deletion_requests.begin(),
                                          expected.deletion_requests.end());
    const std::set<std::string> refused(expected.refusals.begin(), expected.refusals.end());
    for (const std::string& name : order) {
        if (name == "." || name == "..") {
            continue;
        }
        const bool deleted = requested.contains(name) && !refused.contains(name);
        EXPECT_EQ(box.exists(name), !deleted) << "'" << name << "'";
    }
}

// Sweeps the sandbox and checks the outcome against the order the platform lists, with
// `refuses` naming the entries whose deletion must fail.
inline ExpectedSweep expect_sweep_as_listed(const Sandbox& box,
                                            const std::function<bool(const std::string&)>& refuses,
                                            const std::vector<std::string>& args = {},
                                            const ProcessOptions& options = {})
{
    const std::vector<std::string> order = box.listing();
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), box.names_with_dots())
        << "the listing helper missed entries";
    ExpectedSweep expected = expected_sweep(order, refuses);
    const ProcessResult result = box.sweep(args, options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, messages(expected.refusals));
    expect_entries_as_swept(box, order, expected);
    return expected;
}

inline const auto refuses_nothing = [](const std::string&) { return false; };

// Members of a group share the bytes before the same last ']', so each one listed right after
// another is a candidate for deletion. "." and ".." may be listed anywhere among them (ext4 does)
// and split a group into three runs at most: whatever the order, all but three members are
// candidates.
inline ExpectedSweep expect_group_swept(const Sandbox& box, const std::vector<std::string>& group,
                                        const std::function<bool(const std::string&)>& refuses,
                                        const std::vector<std::string>& args = {},
                                        const ProcessOptions& options = {})
{
    ExpectedSweep expected = expect_sweep_as_listed(box, refuses, args, options);
    EXPECT_GE(expected.deletion_requests.size() + 3, group.size());
    return expected;
}

inline std::size_t survivors(const Sandbox& box, const std::vector<std::string>& group)
{
    return static_cast<std::size_t>(std::count_if(
        group.begin(), group.end(), [&](const std::string& name) { return box.exists(name); }));
}

// For names that no order lets repeat each other: a quiet pass that keeps every one.
inline void expect_quiet_sweep_keeping_all(const Sandbox& box,
                                           const std::vector<std::string>& names)
{
    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output + result.standard_error, "");
    EXPECT_EQ(survivors(box, names), names.size());
}

// One call of a program that reads a command line, and what it must answer.
struct CommandCall {
    std::vector<std::string> args;
    int status;
    const char* output_starts;  // null: no output at all
    const char* error_starts;   // null: no message at all, else one line that starts so
};

// Makes each call with `run` and checks its answer; none may delete anything from `box`, which
// holds "P [x].a" and "P [x].b" for the purpose.
inline void expect_command_answers(
    const Sandbox& box, const std::vector<CommandCall>& calls,
    const std::function<ProcessResult(const std::vector<std::string>&)>& run)
{
    box.files({"P [x].a", "P [x].b"});
    for (const CommandCall& call : calls) {
        SCOPED_TRACE(call.args.front());
        const ProcessResult result = run(call.args);
        EXPECT_EQ(result.exit_status, call.status);
        if (call.output_starts == nullptr) {
            EXPECT_EQ(result.standard_output, "");
        } else {
            EXPECT_EQ(result.standard_output.rfind(call.output_starts, 0), 0U)
                << result.standard_output;
        }
        if (call.error_starts == nullptr) {
            EXPECT_EQ(result.standard_error, "");
        } else {
            EXPECT_EQ(result.standard_error.rfind(call.error_starts, 0), 0U)
                << result.standard_error;
            EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'),
                      1)
                << "one line: " << result.standard_error;
        }
        EXPECT_TRUE(box.exists("P [x].b")) << "deleted by " << call.args.front();
    }
}

// The kind members of an expected sweep that were candidates; a case about one kind of entry
// asserts that it met one, whatever the order.
inline std::vector<std::string> candidates_among(const ExpectedSweep& expected,
                                                 const std::set<std::string>& kind)
{
    std::vector<std::string> met;
    for (const std::string& name : expected.deletion_requests) {
        if (kind.contains(name)) {
            met.push_back(name);
        }
    }
    return met;
}

inline bool in_ci()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// Runs `program` of the target on a pseudo-terminal in the sandbox's folder, so that a POSIX
// program writes to a terminal and Wine gives a Windows program a console, and gives what the
// terminal was sent as its standard output.
inline ProcessResult run_on_a_terminal(const Sandbox& box, const std::string& program,
                                       const std::vector<std::string>& args = {})
{
    std::string command;
    for (const std::string& word : target().command(program, args)) {
        command += "'" + word + "' ";
    }
    return run_process({"script", "-qec", command, "/dev/null"},
                       {.working_directory = box.work(), .capture_directory = box.base()});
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

// Where a case runs. tests/CMakeLists.txt registers each suite only for its place, by the
// fixture's name: Posix... not under Wine (but under valgrind), Native... neither under Wine nor
// under another runner, Windows... only under Wine, any other name everywhere.
enum class Place { everywhere, posix, native, windows };

inline Place place_named_by(std::string_view fixture)
{
    if (fixture.starts_with("Posix")) {
        return Place::posix;
    }
    if (fixture.starts_with("Native")) {
        return Place::native;
    }
    if (fixture.starts_with("Windows")) {
        return Place::windows;
    }
    return Place::everywhere;
}

// Why a case of `place` cannot run against this target, or null when it can.
inline const char* why_not_here(Place place)
{
    switch (place) {
        case Place::posix:
            return target().windows ? "a case of the POSIX programs" : nullptr;
        case Place::native:
            return target().windows || !target().runner.empty()
                       ? "a case of the native programs without a runner"
                       : nullptr;
        case Place::windows:
            return target().windows ? nullptr : "a case of the Windows programs";
        case Place::everywhere:
            break;
    }
    return nullptr;
}

// The base of every end-to-end case, for the place it runs. A fixture whose name says another
// place fails here, where it is written, rather than run where it cannot; started by hand
// elsewhere, a case skips with the reason.
template <Place place>
class ProgramAt : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string fixture =
            ::testing::UnitTest::GetInstance()->current_test_suite()->name();
        ASSERT_EQ(place_named_by(fixture), place)
            << fixture << ": the fixture's name must say where its cases run";
        for (const auto& [flag, path] :
             {std::pair{"--program", &Target::program}, std::pair{"--lister", &Target::lister},
              std::pair{"--preview", &Target::preview}, std::pair{"--sorted", &Target::sorted}}) {
            ASSERT_FALSE((target().*path).empty()) << flag << " names a program to test";
        }
        if (const char* reason = why_not_here(place)) {
            GTEST_SKIP() << reason;
        }
    }
    Sandbox box;
};

using Program = ProgramAt<Place::everywhere>;
using PosixProgram = ProgramAt<Place::posix>;
using NativeProgram = ProgramAt<Place::native>;
using WindowsProgram = ProgramAt<Place::windows>;

}  // namespace dirsweep::testing
