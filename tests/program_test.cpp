// The built program, end to end, in real temporary directories. A file system's listing order
// is not the test's to choose, so each test either uses groups whose outcome no order changes, or
// reads the order first and derives the outcome from it.

#include "expected_sweep.hpp"
#include "process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace dirsweep::testing {
namespace {

namespace fs = std::filesystem;

// The program under test, and how to start it: directly, or through a runner such as Wine.
struct Target {
    // Stays empty until main sees --program; the fixture's SetUp fails the test while it is empty.
    std::string program;
    std::string lister;               // prints the names in the order the platform lists them
    // Empty means the program is started directly; tests that depend on native behaviour check for
    // that.
    std::vector<std::string> runner;  // a command and its options, such as wine or valgrind
    bool windows = false;

    // Puts the runner's words first, then the executable, then its arguments: runner {"/bin/r",
    // "-q"}, executable "/b/p" and args {"-n"} give {"/bin/r", "-q", "/b/p", "-n"}. The runner is
    // copied, so one target can build any number of commands.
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

// Hands out one function-local instance by reference: main fills it from the command line before
// RUN_ALL_TESTS, and the helpers and fixtures below read the same object.
Target& target()
{
    static Target instance;
    return instance;
}

// A fresh directory to sweep, under a short path: Wine starts a program elsewhere when it cannot
// enter a long one. Captured output goes beside it, never into it.
class Sandbox {
public:
    explicit Sandbox(const fs::path& parent = fs::temp_directory_path())
    {
        // mkdtemp replaces the six X's in place, so the pattern must be a writable string;
        // afterwards it holds the real path.
        std::string pattern = (parent / "ds.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        base_ = pattern;
        // mkdtemp makes the directory with mode 0700. Tests that sweep as an unprivileged user
        // need others to be able to enter it.
        fs::permissions(base_, fs::perms(0755));
        // work() is derived from base_, so base_ must be set before this call.
        fs::create_directory(work());
    }
    // The destructor deletes the tree, so two objects holding the same path would pull it from
    // under each other.
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    Sandbox(Sandbox&&) = delete;
    Sandbox& operator=(Sandbox&&) = delete;
    // Tests leave directories without write or read permission, which would stop an ordinary user
    // from emptying them, so the owner's rights are given back before the removal. Errors go to an
    // error code, since a destructor must not throw.
    ~Sandbox()
    {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(base_, ignored)) {
            // is_directory follows links, and so does a permission change. Without the second
            // check, a link to a directory would have the mode of its target changed.
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::permissions(work(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(base_, ignored);
    }

    [[nodiscard]] fs::path base() const { return base_; }
    [[nodiscard]] fs::path work() const { return base_ / "w"; }

    // The content of each file is its own name. The mode is set after writing, because a file made
    // read-only first could not be opened for writing by an ordinary user, and setting it
    // explicitly makes it independent of the umask.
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
            // O_EXCL makes a name that already exists an error, so a list with a duplicate fails
            // here instead of quietly yielding fewer files than the test counts on.
            const int made = open((work() / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(made, 0) << name;
            close(made);
        }
    }
    void directory(const std::string& name) const { fs::create_directory(work() / name); }

    // directory_iterator leaves out "." and "..", while the listing helper prints them; they are
    // added so that the two can be compared as equal sets.
    [[nodiscard]] std::set<std::string> names_with_dots() const
    {
        std::set<std::string> names = {".", ".."};
        for (const auto& entry : fs::directory_iterator(work())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // lstat looks at the entry itself, so a dangling link counts as present. fs::exists would
    // follow the link and report it missing.
    [[nodiscard]] bool exists(const std::string& name) const
    {
        struct stat status {};
        return lstat((work() / name).c_str(), &status) == 0;
    }

    // The names in the order the target platform lists them.
    [[nodiscard]] std::vector<std::string> listing() const
    {
        // The captured output goes to base_, the parent of the directory being listed, so the
        // capture cannot show up in the listing.
        const ProcessResult result =
            run_process(target().command(target().lister, {}),
                        {.working_directory = work(), .capture_directory = base_});
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        std::vector<std::string> names;
        std::string::size_type start = 0;
        const std::string& out = result.standard_output;
        // Names end in a NUL because they may contain newlines. For "a\0b\0" the first NUL is at
        // 1, giving "a" and start 2; the next is at 3, giving "b" and start 4, where the search
        // finds nothing more and the loop ends.
        for (auto end = out.find('\0'); end != std::string::npos; end = out.find('\0', start)) {
            names.push_back(out.substr(start, end - start));
            start = end + 1;
        }
        return names;
    }

    // Runs the program in work() with the caller's options, except that the working and capture
    // directories are replaced by the sandbox's own. Exit status and output are left for the
    // caller to check.
    [[nodiscard]] ProcessResult sweep(const std::vector<std::string>& args = {},
                                      const ProcessOptions& options = {}) const
    {
        ProcessOptions here = options;
        here.working_directory = work();
        here.capture_directory = base_;
        ProcessResult result = run_process(target().command(target().program, args), here);
        // Wine says only on its own standard error that it ran the program somewhere else.
        EXPECT_EQ(result.standard_error.find("wine:"), std::string::npos)
            << "the runner did not start the program in the test's directory: "
            << result.standard_error;
        return result;
    }

private:
    fs::path base_;
};

// Builds the exact text expected on standard error, one line for each name in the order given:
// {"a", "b"} becomes "nelze smazat: a" and "nelze smazat: b", each with the target's line end.
std::string messages(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        text += "nelze smazat: " + name + target().line_end();
    }
    return text;
}

// Each listed entry is gone exactly when it was handed to deletion and not refused.
void expect_entries_as_swept(const Sandbox& box, const std::vector<std::string>& order,
                             const ExpectedSweep& expected)
{
    const std::set<std::string> requested(expected.deletion_requests.begin(),
                                          expected.deletion_requests.end());
    const std::set<std::string> refused(expected.refusals.begin(), expected.refusals.end());
    for (const std::string& name : order) {
        // These stand for the directory and its parent, not for entries a test made.
        if (name == "." || name == "..") {
            continue;
        }
        // Both halves matter: an entry that was never requested must still be there, and so must
        // one that was requested but refused.
        const bool deleted = requested.contains(name) && !refused.contains(name);
        EXPECT_EQ(box.exists(name), !deleted) << "'" << name << "'";
    }
}

// Sweeps the sandbox and checks the outcome against the order the platform lists, with
// `refuses` naming the entries whose deletion must fail.
ExpectedSweep expect_sweep_as_listed(const Sandbox& box,
                                     const std::function<bool(const std::string&)>& refuses,
                                     const std::vector<std::string>& args = {},
                                     const ProcessOptions& options = {})
{
    // The order has to be read before the sweep, which removes entries and so changes what a later
    // listing would show.
    const std::vector<std::string> order = box.listing();
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), box.names_with_dots())
        << "the listing helper missed entries";
    // Worked out before the program runs, because `refuses` may look at the files themselves, as
    // the directory test's predicate does, and some of them may be gone afterwards.
    ExpectedSweep expected = expected_sweep(order, refuses);
    const ProcessResult result = box.sweep(args, options);
    // A refused deletion is reported on standard error but does not change the exit status.
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    // Compares the whole text, so a missing, extra or reordered message fails.
    EXPECT_EQ(result.standard_error, messages(expected.refusals));
    expect_entries_as_swept(box, order, expected);
    return expected;
}

const auto refuses_nothing = [](const std::string&) { return false; };

// Members of a group share the bytes before the same last ']', so each one listed right after
// another is a candidate for deletion. "." and ".." may be listed anywhere among them (ext4 does)
// and split a group into three runs at most: whatever the order, all but three members are
// candidates.
ExpectedSweep expect_group_swept(const Sandbox& box, const std::vector<std::string>& group,
                                 const std::function<bool(const std::string&)>& refuses,
                                 const std::vector<std::string>& args = {},
                                 const ProcessOptions& options = {})
{
    ExpectedSweep expected = expect_sweep_as_listed(box, refuses, args, options);
    // The 3 is added on the left because subtracting it from the unsigned size of a small group
    // would wrap around. Five members need at least two requests, four need one, and a group of
    // three or fewer meets the bound with none.
    EXPECT_GE(expected.deletion_requests.size() + 3, group.size());
    return expected;
}

std::size_t survivors(const Sandbox& box, const std::vector<std::string>& group)
{
    // count_if returns a signed count; the cast lets callers compare it with size() without mixing
    // signs.
    return static_cast<std::size_t>(std::count_if(
        group.begin(), group.end(), [&](const std::string& name) { return box.exists(name); }));
}

// For names that no order lets repeat each other: a quiet pass that keeps every one.
void expect_quiet_sweep_keeping_all(const Sandbox& box, const std::vector<std::string>& names)
{
    // No listing is needed, since the outcome must be the same in whatever order the names come.
    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output + result.standard_error, "");
    EXPECT_EQ(survivors(box, names), names.size());
}

// GoogleTest builds a new fixture object for each test, so each one starts with an empty sandbox
// of its own and loses it when it ends.
class Program : public ::testing::Test {
protected:
    // A fatal failure here keeps GoogleTest from running the test body, so no test tries to start
    // an empty command.
    void SetUp() override
    {
        ASSERT_FALSE(target().program.empty()) << "--program names the program to test";
        ASSERT_FALSE(target().lister.empty()) << "--lister names the listing helper";
    }
    Sandbox box;
};

TEST_F(Program, DeletesTheRepeatsOfAGroup)
{
    // The text after the last ']' is free to differ: "Film [CZ] (2).nfo" belongs with the rest
    // because all five share "Film [CZ". With five members, at least two must be requested for
    // deletion.
    const std::vector<std::string> group = {"Film [CZ].avi", "Film [CZ].srt", "Film [CZ].txt",
                                            "Film [CZ] (2).nfo", "Film [CZ].jpg"};
    box.files(group);
    expect_group_swept(box, group, refuses_nothing);
}

// The last ']' is the one that counts: "A [1] B [2].txt" and "A [1] B [3].txt" agree up to their
// first ']', but "A [1] B [2" and "A [1] B [3" differ, so both stay. Names without a ']' and names
// that begin with their only ']' stay too.
TEST_F(Program, KeepsNamesThatRepeatNothing)
{
    // No order lets any of these repeat another's prefix before its last ']'.
    std::vector<std::string> names = {"notes.txt", "notes.txt.bak",   "]lead.txt",
                                      "]lead.srt", "A [1] B [2].txt", "A [1] B [3].txt",
                                      "Foto.jpg"};
    // On POSIX targets, names that differ only in letter case must count as different.
    if (!target().windows) {
        names.insert(names.end(), {"Film [CZ].avi", "film [CZ].avi", "FILM [CZ].srt"});
    }
    box.files(names);
    expect_quiet_sweep_keeping_all(box, names);
}

TEST_F(Program, TheListingOrderDecidesWhatSurvives)
{
    // Mixes several groups with near misses such as "Song [Live 2].mp3", whose part before the
    // last ']' differs from that of "Song [Live].mp3". How many go depends on which members are
    // listed next to each other, so only the derived outcome is checked, with no minimum count.
    box.files({"A.txt", "B [x] (2).txt", "B [x].jpg", "B [x].txt", "C.txt", "Song [Live].mp3",
               "Song [Live 2].mp3", "Song [Live].wav", "A [x].txt", "A [x] 2.txt"});
    expect_sweep_as_listed(box, refuses_nothing);
}

TEST_F(Program, DirectoriesSurviveWithTheirContentsAndAreReported)
{
    box.file("B [x].txt");
    box.file("B [x].srt");
    box.directory("B [x] empty");
    box.directory("B [x] full");
    // The two inner files share a prefix of their own, so a sweep that went down into
    // subdirectories could delete one of them; the checks at the end would catch it.
    std::ofstream(box.work() / "B [x] full" / "inside [x].txt") << "kept";
    std::ofstream(box.work() / "B [x] full" / "inside [x].srt") << "kept";
    // symlink_status does not follow links, so only real directories are expected to be refused.
    const auto is_directory = [&](const std::string& name) {
        return fs::is_directory(fs::symlink_status(box.work() / name));
    };
    expect_group_swept(box, {"B [x].txt", "B [x].srt", "B [x] empty", "B [x] full"}, is_directory);
    EXPECT_TRUE(fs::is_directory(box.work() / "B [x] empty"));
    EXPECT_TRUE(fs::exists(box.work() / "B [x] full" / "inside [x].txt"));
    EXPECT_TRUE(fs::exists(box.work() / "B [x] full" / "inside [x].srt"));
}

TEST_F(Program, ReadOnlyFilesSurviveAndAreReported)
{
    // On POSIX systems, removing a file depends on the directory's permissions, not the file's, so
    // the kernel would let these go. Keeping them is the program's own rule, and the writable
    // fourth file shows that it applies to each file separately.
    box.file("R [x].a", 0444);
    box.file("R [x].b", 0444);
    box.file("R [x].c", 0400);
    box.file("R [x].d", 0644);
    const std::set<std::string> read_only = {"R [x].a", "R [x].b", "R [x].c"};
    const ExpectedSweep expected =
        expect_group_swept(box, {"R [x].a", "R [x].b", "R [x].c", "R [x].d"},
                           [&](const std::string& name) { return read_only.contains(name); });
    for (const std::string& name : read_only) {
        EXPECT_TRUE(box.exists(name)) << name;
    }
}

TEST_F(Program, FilesInADirectoryTheUserMayNotWriteSurviveAndAreReported)
{
    if (target().windows) {
        GTEST_SKIP() << "Windows has no directory write permission to withhold";
    }
    const std::vector<std::string> group = {"W [x].1", "W [x].2", "W [x].3", "W [x].4"};
    box.files(group);
    // Must come after the files are made. Removing an entry needs write permission on its
    // directory, and the sweep runs as an unprivileged user because root is not held back by the
    // mode.
    fs::permissions(box.work(), fs::perms(0555));
    expect_group_swept(box, group, [](const std::string&) { return true; }, {},
                       {.as_unprivileged_user = true});
    EXPECT_EQ(survivors(box, group), group.size());
}

TEST_F(Program, HandlesNamesOfEveryShapeWhole)
{
    struct Group {
        const char* what;
        std::vector<std::string> names;
        bool posix_only;
    };
    // With a four-byte ending such as "].a1" this gives 251 + 4 = 255 bytes, the longest name
    // common Linux file systems accept.
    const std::string long_stem(251, 'n');
    const std::string shorter_stem(240, 's');
    const std::vector<Group> groups = {
        {"255-byte names",
         {long_stem + "].a1", long_stem + "].b2", long_stem + "].c3", long_stem + "].d4"},
         false},
        {"249-byte names",
         {shorter_stem + "] 1.txt", shorter_stem + "] 2.txt", shorter_stem + "] 3.txt",
          shorter_stem + "] 4.txt"},
         false},
        {"a leading dash", {"-rf [x].a", "-rf [x].b", "-rf [x] -c", "-rf [x]"}, false},
        {"glob characters", {"* [x].?", "* [x].*", "* [x].[ab]", "* [x]"}, true},
        {"a newline",
         {"line\nbreak [x].a", "line\nbreak [x].b", "line\nbreak [x]\n", "line\nbreak [x]"},
         true},
        {"bytes that are not UTF-8",
         {"\xff\xfe [x].a", "\xff\xfe [x].b", "\xff\xfe [x]\xc3", "\xff\xfe [x]"},
         true},
        {"spaces", {" A  [x] b.txt", " A  [x].c", " A  [x] - d.e", " A  [x]x"}, false},
        {"quotes and trailing spaces",
         {" 'a' \"b\" [x] ", " 'a' \"b\" [x].srt", " 'a' \"b\" [x]", " 'a' \"b\" [x] ;"},
         true},
    };
    for (const Group& group : groups) {
        // Adds the group's description to each failure inside this iteration, which would
        // otherwise not tell which group it came from.
        SCOPED_TRACE(group.what);
        if (group.posix_only && target().windows) {
            continue;
        }
        // A sandbox for each group keeps other groups' names from being listed between its
        // members, which would break the minimum that expect_group_swept relies on.
        const Sandbox own;
        own.files(group.names);
        expect_group_swept(own, group.names, refuses_nothing);
    }
}

// Windows cases. The runner fixes the ANSI code page at 1252, which has none of the Czech or
// Cyrillic letters used here.
class WindowsProgram : public Program {
protected:
    // The base SetUp runs first, so missing command-line options are reported even where this case
    // is then skipped.
    void SetUp() override
    {
        Program::SetUp();
        if (!target().windows) {
            GTEST_SKIP() << "a case of the Windows program";
        }
    }
};

TEST_F(WindowsProgram, ComparesNamesOutsideTheAnsiCodePageExactly)
{
    const std::vector<std::string> czech = {"Čaj [x].avi", "Čaj [x].srt", "Čaj [x] ř.txt",
                                            "Čaj [x]"};
    // Here the letter inside the brackets lies outside the code page as well, so the compared part
    // has such letters on both sides of the '['.
    const std::vector<std::string> cyrillic = {"Чай [б].a", "Чай [б].b", "Чай [б].c", "Чай [б]"};
    for (const auto& group : {czech, cyrillic}) {
        const Sandbox own;
        own.files(group);
        expect_group_swept(own, group, refuses_nothing);
    }
}

TEST_F(WindowsProgram, NeverDeletesANameThatOnlyLooksAlikeInTheAnsiCodePage)
{
    // In code page 1252, "Čaj" best-fits to "Caj", and "Чай" and "Сок" both become "???": a sweep
    // of the narrow names would take each pair for repeats.
    const std::vector<std::string> names = {"Čaj [x].avi", "Caj [x].srt", "Чай [x].a", "Сок [x].b"};
    box.files(names);
    expect_quiet_sweep_keeping_all(box, names);
}

TEST_F(WindowsProgram, ShowsWhatTheAnsiCodePageLacksAsQuestionMarks)
{
    // The files are read-only so that each candidate is refused and its name is printed; a deleted
    // file would print nothing to check.
    for (const char* name : {"Čaj [x].a", "Čaj [x].b", "Čaj [x].c", "Čaj [x].d"}) {
        box.file(name, 0444);
    }
    const std::vector<std::string> order = box.listing();
    const ExpectedSweep expected = expected_sweep(order, [](const std::string&) { return true; });
    std::string shown;
    for (const std::string& name : expected.refusals) {
        // Only the last letter of the name varies, so the rest is written out: "Čaj [x].b" must be
        // shown as "?aj [x].b", with one question mark for the letter even though it takes two
        // bytes in UTF-8.
        shown += "nelze smazat: ?aj [x]." + name.substr(name.size() - 1) + "\r\n";
    }
    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, shown);
    // Keeps the comparison from passing on two empty texts. Four members fall into at most three
    // runs, so at least one is a candidate.
    EXPECT_FALSE(expected.refusals.empty());
}

TEST_F(Program, RemovesASymbolicLinkAsALink)
{
    if (target().windows) {
        GTEST_SKIP() << "symbolic links are a POSIX case";
    }
    // The targets lie beside the swept directory, not in it, so they are not candidates
    // themselves. The links reach them through "..", which is resolved from the directory holding
    // the link.
    std::ofstream(box.base() / "target.txt") << "target";
    fs::create_directory(box.base() / "target-dir");
    std::ofstream(box.base() / "target-dir" / "inside") << "inside";
    const std::vector<std::string> group = {"L [x].file", "L [x].link", "L [x].dirlink",
                                            "L [x].dangling"};
    box.file(group[0]);
    fs::create_symlink("../target.txt", box.work() / group[1]);
    fs::create_symlink("../target-dir", box.work() / group[2]);
    fs::create_symlink("../missing", box.work() / group[3]);
    // Nothing may be refused: a link to a directory is not treated as a directory, and a link
    // whose target is missing can still be removed.
    expect_group_swept(box, group, refuses_nothing);
    // Deleting through a link instead of the link itself would remove these.
    EXPECT_TRUE(fs::exists(box.base() / "target.txt"));
    EXPECT_TRUE(fs::exists(box.base() / "target-dir" / "inside"));
}

TEST_F(Program, AnEmptyDirectoryIsAQuietPass)
{
    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output + result.standard_error, "");
}

TEST_F(Program, ARemovedWorkingDirectoryCannotBeOpened)
{
    if (!target().runner.empty()) {
        GTEST_SKIP() << "a runner (Wine, valgrind) cannot start quietly in a removed directory";
    }
    const ProcessResult result = box.sweep({}, {.remove_working_directory = true});
    EXPECT_EQ(result.exit_status, 255);  // -1, as a POSIX shell sees it
    EXPECT_EQ(result.standard_output + result.standard_error, "");
}

TEST_F(Program, AnUnreadableWorkingDirectoryIsLeftAlone)
{
    if (target().windows) {
        GTEST_SKIP() << "under Wine the program runs as the prefix's owner";
    }
    const std::vector<std::string> group = {"U [x].1", "U [x].2"};
    box.files(group);
    // Mode 0300 leaves the owner write and search permission but not read, so the names cannot be
    // listed. The sweep runs unprivileged because root could read the directory anyway.
    fs::permissions(box.work(), fs::perms(0300));
    const ProcessResult result = box.sweep({}, {.as_unprivileged_user = true});
    fs::permissions(box.work(), fs::perms(0755));
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.standard_output + result.standard_error, "");
    EXPECT_EQ(survivors(box, group), 2U);
}

// Each refusal the kernel gives is one message, and the walk goes on.
class Faults : public Program {
protected:
    // Windows targets and runners are left out, since these cases check how the program meets
    // refusals from the kernel itself.
    void SetUp() override
    {
        Program::SetUp();
        if (target().windows || !target().runner.empty()) {
            GTEST_SKIP() << "kernel refusals of the native program";
        }
    }
    static bool root() { return geteuid() == 0; }
    // Four members guarantee at least one deletion attempt in whatever order they are listed, so a
    // case that goes through expect_group_swept cannot pass without meeting a refusal.
    const std::vector<std::string> group = {"F [x].1", "F [x].2", "F [x].3", "F [x].4"};
    static bool refuses_all(const std::string& /*name*/) { return true; }
};

TEST_F(Faults, AStickyDirectoryRefusesAnotherUsersFilesWithEperm)
{
    if (!root()) {
        GTEST_SKIP() << "needs root, to own files that an unprivileged user then meets";
    }
    box.files(group);
    // Anyone may write in a 01777 directory, but the sticky bit lets only the owner of the file or
    // of the directory, or a privileged process, remove an entry. The files belong to root, so the
    // unprivileged sweep is refused.
    fs::permissions(box.work(), fs::perms(01777));
    expect_group_swept(box, group, refuses_all, {}, {.as_unprivileged_user = true});
    EXPECT_EQ(survivors(box, group), group.size());
}

TEST_F(Faults, AReadOnlyMountRefusesWithErofs)
{
    if (!root()) {
        GTEST_SKIP() << "needs root, to mount";
    }
    box.files(group);
    expect_group_swept(
        box, group, refuses_all, {},
        {.bind_mounts = {{.source = box.work(), .target = box.work(), .read_only = true}}});
    EXPECT_EQ(survivors(box, group), group.size());
}

TEST_F(Faults, AMountPointRefusesWithEbusy)
{
    if (!root()) {
        GTEST_SKIP() << "needs root, to mount";
    }
    box.files(group);
    std::ofstream(box.base() / "over") << "over";
    std::vector<ProcessOptions::BindMount> mounts;
    // Each name gets a file mounted over it, as an entry that is a mount point cannot be unlinked.
    // The listing is taken without these mounts, and the names are the same either way.
    for (const std::string& name : group) {
        mounts.push_back({.source = box.base() / "over", .target = box.work() / name});
    }
    expect_group_swept(box, group, refuses_all, {}, {.bind_mounts = mounts});
    EXPECT_EQ(survivors(box, group), group.size());
}

TEST_F(Faults, AnUnwritableStandardErrorChangesNothing)
{
    for (const auto stream :
         {ProcessOptions::ErrorStream::closed, ProcessOptions::ErrorStream::full}) {
        // A new sandbox for each kind of stream, because the first sweep already deletes files.
        const Sandbox own;
        own.files(group);
        // The read-only file and the directory can be refused, which is what makes the program
        // write to the broken stream. The deletions and the exit status must come out as if the
        // messages had been written.
        own.file("F [x].ro", 0444);
        own.directory("F [x] dir");
        const std::vector<std::string> order = own.listing();
        const ExpectedSweep expected = expected_sweep(order, [&](const std::string& name) {
            return name == "F [x].ro" || name == "F [x] dir";
        });
        const ProcessResult result = own.sweep({}, {.standard_error = stream});
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.standard_output + result.standard_error, "");
        expect_entries_as_swept(own, order, expected);
    }
}

// Another process creates, renames and deletes entries while dirsweep sweeps 100,000 of them. On
// tmpfs, where there is one, each group's members are listed next to each other.
TEST_F(Faults, ConcurrentChangesNeverCostAnEntryTheRuleCouldNotName)
{
    const fs::path parent =
        fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const Sandbox big(parent);
    // Two files for each group and one for each singleton make 2 * 49,000 + 2,000 = 100,000
    // entries.
    constexpr int groups = 49'000;
    constexpr int singletons = 2'000;
    for (int i = 0; i < groups; ++i) {
        const std::string stem = "S " + std::to_string(i) + " [g]";
        big.file(stem + ".b");
        big.file(stem + ".a");
    }
    for (int i = 0; i < singletons; ++i) {
        // Even numbers give names without a ']', odd ones a prefix that no other entry has, so
        // none of these may be deleted however the churn disturbs the listing.
        big.file("T " + std::to_string(i) + (i % 2 == 0 ? " plain.txt" : " [t]"));
    }
    const pid_t churner = fork();
    ASSERT_GE(churner, 0);
    if (churner == 0) {
        // Bounded in count, and ended by the test as soon as the sweep is done.
        const fs::path work = big.work();
        for (int i = 0; i < 200'000; ++i) {
            // Names are reused modulo 64. At i = 40 the child makes "Churn [c] 40", renames it to
            // "Churn [c] 40.r" and removes "Churn [c] 8.r", made 32 rounds earlier. Entries
            // therefore keep appearing and vanishing while their number stays small.
            const fs::path made = work / ("Churn [c] " + std::to_string(i % 64));
            std::ofstream(made) << i;
            std::error_code ignored;
            fs::rename(made, work / ("Churn [c] " + std::to_string(i % 64) + ".r"), ignored);
            fs::remove(work / ("Churn [c] " + std::to_string((i + 32) % 64) + ".r"), ignored);
        }
        // _exit ends the child without running destructors. A normal return would destroy its copy
        // of the sandbox, deleting the tree under the sweep, and go on running tests in a second
        // process.
        _exit(0);
    }
    const ProcessResult result = big.sweep();
    // The child may have finished already, but it has not been waited for, so its process number
    // cannot have passed to another process.
    kill(churner, SIGKILL);
    // Waiting here ensures that nothing changes in the directory during the checks below or while
    // the sandbox is removed.
    waitpid(churner, nullptr, 0);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    std::size_t start = 0;
    const std::string& err = result.standard_error;
    for (auto end = err.find('\n'); end != std::string::npos; end = err.find('\n', start)) {
        // "nelze smazat: " is 14 bytes and "Churn [c] " is 10, hence 24. A message about any other
        // entry means that something the churn does not touch could not be deleted.
        EXPECT_EQ(err.compare(start, 24, "nelze smazat: Churn [c] "), 0)
            << "only a churned entry can vanish first: " << err.substr(start, end - start);
        start = end + 1;
    }
    int swept_groups = 0;
    for (int i = 0; i < groups; ++i) {
        const std::string stem = "S " + std::to_string(i) + " [g]";
        const bool a = big.exists(stem + ".a");
        const bool b = big.exists(stem + ".b");
        // A member goes only as a repeat of one listed before it, so at least one of the two must
        // remain.
        EXPECT_TRUE(a || b) << "a whole group went: " << stem;
        swept_groups += (a && b) ? 0 : 1;
    }
    for (int i = 0; i < singletons; ++i) {
        EXPECT_TRUE(big.exists("T " + std::to_string(i) + (i % 2 == 0 ? " plain.txt" : " [t]")));
    }
    // Recorded, not asserted: how many pairs are listed together depends on the file system and on
    // the churn.
    RecordProperty("groups_swept", swept_groups);
}

TEST_F(Faults, SweepsAMillionEntries)
{
    const fs::path parent =
        fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const Sandbox big(parent);
    std::vector<std::string> names;
    names.reserve(1'000'000);
    for (int i = 0; i < 500'000; ++i) {
        const std::string stem = "M " + std::to_string(i) + " [m]";
        names.push_back(stem + ".b");
        names.push_back(stem + ".a");
    }
    // One million entries, so they are made empty, without the write and the mode change that
    // file() does for each.
    big.empty_files(names);
    const ExpectedSweep expected = expect_sweep_as_listed(big, refuses_nothing);
    // Without this, a listing that never puts two members of a pair together would let the test
    // pass with nothing deleted.
    EXPECT_FALSE(expected.deletion_requests.empty());
    RecordProperty("deleted", static_cast<int>(expected.deletion_requests.size()));
}

TEST_F(Program, ArgumentsChangeNothing)
{
    const std::vector<std::string> group = {"G [x].a", "G [x].b", "G [x].c", "G [x].d"};
    box.files(group);
    // A file with the same name as one of the arguments. It has no ']', so it must stay.
    box.file("--help");
    // The arguments look like options, name an existing file and give a wildcard. The expected
    // outcome is derived from the listing alone, just as for a run without arguments.
    expect_sweep_as_listed(box, refuses_nothing, {"--help", "-n", "G [x].a", "*"});
    EXPECT_TRUE(box.exists("--help"));
}

}  // namespace
}  // namespace dirsweep::testing

// After GoogleTest's own flags: --program PATH, --lister PATH, and for a program that needs one,
// --runner WORD (given once for each word of the runner's command) and --target windows.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A reference, so that the values set below reach the tests. InitGoogleTest has already taken
    // its own flags out of argv, leaving these pairs.
    auto& target = dirsweep::testing::target();
    // The tests start programs from inside a sandbox, where a path relative to the directory of
    // this run would lead elsewhere.
    const auto absolute = [](const char* path) { return std::filesystem::absolute(path).string(); };
    // Takes a flag and its value together, so i moves by two and argv[i + 1] stays in range.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--program") {
            target.program = absolute(value.c_str());
        } else if (flag == "--lister") {
            target.lister = absolute(value.c_str());
        } else if (flag == "--runner") {
            // Only the first word is the runner's command and becomes an absolute path; later
            // words are its options and must stay as given. It therefore has to be passed as a
            // path, since a bare command name would be resolved against the current directory.
            target.runner.push_back(target.runner.empty() ? absolute(value.c_str()) : value);
        } else if (flag == "--target") {
            target.windows = value == "windows";
        } else {
            (void)std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            // Stops before any test runs, so a mistyped option cannot lead to a run against the
            // wrong target.
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
