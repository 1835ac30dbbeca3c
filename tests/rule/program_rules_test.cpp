// What a sweep keeps and deletes, for names and entries of every kind.

#include <sys/inotify.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include "support/program_fixture.hpp"

namespace dirsweep::testing {
namespace {

TEST_F(Program, DeletesTheRepeatsOfAGroup)
{
    const std::vector<std::string> group = {"Film [CZ].avi", "Film [CZ].srt", "Film [CZ].txt",
                                            "Film [CZ] (2).nfo", "Film [CZ].jpg"};
    box.files(group);
    expect_group_swept(box, group, refuses_nothing);
}

TEST_F(Program, KeepsNamesThatRepeatNothing)
{
    // No order lets any of these repeat another's prefix before its last ']'.
    // Letter case counts on Windows too, where the listing puts these three side by side.
    const std::vector<std::string> names = {
        "notes.txt",       "notes.txt.bak", "]lead.txt",     "]lead.srt",     "A [1] B [2].txt",
        "A [1] B [3].txt", "Foto.jpg",      "Film [CZ].avi", "film [CZ].srt", "FILM [CZ].txt"};
    box.files(names);
    expect_quiet_sweep_keeping_all(box, names);
}

TEST_F(Program, TheListingOrderDecidesWhatSurvives)
{
    box.files({"A.txt", "B [x] (2).txt", "B [x].jpg", "B [x].txt", "C.txt", "Song [Live].mp3",
               "Song [Live 2].mp3", "Song [Live].wav", "A [x].txt", "A [x] 2.txt"});
    expect_sweep_as_listed(box, refuses_nothing);
}

// A case about one kind of entry gives the kind four members of one group: "." and ".." split a
// group into three runs at most, so whatever the order, one of the four is a candidate.
TEST_F(Program, DirectoriesSurviveWithTheirContentsAndAreReported)
{
    const std::set<std::string> directories = {"B [x] empty", "B [x] full 1", "B [x] full 2",
                                               "B [x] full 3"};
    box.file("B [x].txt");
    for (const std::string& name : directories) {
        box.directory(name);
        if (name != "B [x] empty") {
            std::ofstream(box.work() / name / "inside [x].txt") << "kept";
            std::ofstream(box.work() / name / "inside [x].srt") << "kept";
        }
    }
    std::vector<std::string> group(directories.begin(), directories.end());
    group.emplace_back("B [x].txt");
    const ExpectedSweep expected = expect_group_swept(
        box, group, [&](const std::string& name) { return directories.contains(name); });
    EXPECT_FALSE(candidates_among(expected, directories).empty());
    EXPECT_TRUE(fs::is_directory(box.work() / "B [x] empty"));
    for (const std::string& name : directories) {
        if (name != "B [x] empty") {
            EXPECT_TRUE(fs::exists(box.work() / name / "inside [x].txt"));
            EXPECT_TRUE(fs::exists(box.work() / name / "inside [x].srt"));
        }
    }
}

TEST_F(Program, ReadOnlyFilesSurviveAndAreReported)
{
    // Read-only means no write bit at all; one write bit for anyone makes a file deletable.
    const std::map<std::string, unsigned> read_only = {
        {"R [x].a", 0444}, {"R [x].b", 0444}, {"R [x].c", 0400}, {"R [x].d", 0400}};
    const std::map<std::string, unsigned> writable = {
        {"R [x].e", 0464}, {"R [x].f", 0446}, {"R [x].g", 0644}, {"R [x].h", 0200}};
    std::set<std::string> refused;
    std::set<std::string> deletable;
    std::vector<std::string> group;
    for (const auto& [name, mode] : read_only) {
        box.file(name, mode);
        refused.insert(name);
        group.push_back(name);
    }
    for (const auto& [name, mode] : writable) {
        if (target().windows && (mode & 0200U) == 0) {
            continue;  // Wine shows only the owner's write bit, as the read-only attribute
        }
        // Wine opens a file to delete it, which a user may not do without a read bit: there the
        // owner's write bit alone is given with the owner's read bit.
        box.file(name, target().windows && mode == 0200 ? 0600 : mode);
        deletable.insert(name);
        group.push_back(name);
    }
    const ExpectedSweep expected = expect_group_swept(
        box, group, [&](const std::string& name) { return refused.contains(name); });
    EXPECT_FALSE(candidates_among(expected, refused).empty());
    EXPECT_FALSE(candidates_among(expected, deletable).empty());
}

struct Group {
    const char* what;
    std::vector<std::string> names;
    Place place = Place::everywhere;
};

void expect_groups_swept(const std::vector<Group>& groups)
{
    for (const Group& group : groups) {
        if (!runs_here(group.place)) {
            continue;
        }
        SCOPED_TRACE(group.what);
        const Sandbox own;
        own.files(group.names);
        expect_group_swept(own, group.names, refuses_nothing);
    }
}

TEST_F(Program, HandlesNamesOfEveryShapeWhole)
{
    const std::string long_stem(251, 'n');
    const std::string shorter_stem(240, 's');
    expect_groups_swept({
        {"255-byte names",
         {long_stem + "].a1", long_stem + "].b2", long_stem + "].c3", long_stem + "].d4"}},
        {"249-byte names",
         {shorter_stem + "] 1.txt", shorter_stem + "] 2.txt", shorter_stem + "] 3.txt",
          shorter_stem + "] 4.txt"}},
        {"a leading dash", {"-rf [x].a", "-rf [x].b", "-rf [x] -c", "-rf [x]"}},
        {"spaces", {" A  [x] b.txt", " A  [x].c", " A  [x] - d.e", " A  [x]x"}},
        // Names a Windows file system cannot hold.
        {"glob characters", {"* [x].?", "* [x].*", "* [x].[ab]", "* [x]"}, Place::posix},
        {"a newline",
         {"line\nbreak [x].a", "line\nbreak [x].b", "line\nbreak [x]\n", "line\nbreak [x]"},
         Place::posix},
        {"bytes that are not UTF-8",
         {"\xff\xfe [x].a", "\xff\xfe [x].b", "\xff\xfe [x]\xc3", "\xff\xfe [x]"},
         Place::posix},
        {"quotes and trailing spaces",
         {" 'a' \"b\" [x] ", " 'a' \"b\" [x].srt", " 'a' \"b\" [x]", " 'a' \"b\" [x] ;"},
         Place::posix},
    });
}

TEST_F(PosixProgram, RemovesASymbolicLinkAsALink)
{
    // Each kind of link four times, so that each is a candidate whatever the order.
    std::ofstream(box.base() / "target.txt") << "target";
    fs::create_directory(box.base() / "target-dir");
    std::ofstream(box.base() / "target-dir" / "inside") << "inside";
    struct Kind {
        const char* target;
        std::set<std::string> links;
    };
    std::vector<Kind> kinds = {{"../target.txt", {}}, {"../target-dir", {}}, {"../missing", {}}};
    std::vector<std::string> group = {"L [x].file"};
    box.file(group[0]);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        for (int i = 0; i < 4; ++i) {
            const std::string name = "L [x]." + std::to_string(k) + std::to_string(i);
            fs::create_symlink(kinds[k].target, box.work() / name);
            kinds[k].links.insert(name);
            group.push_back(name);
        }
    }
    const ExpectedSweep expected = expect_group_swept(box, group, refuses_nothing);
    for (const Kind& kind : kinds) {
        EXPECT_FALSE(candidates_among(expected, kind.links).empty()) << kind.target;
    }
    EXPECT_TRUE(fs::exists(box.base() / "target.txt"));
    EXPECT_TRUE(fs::exists(box.base() / "target-dir" / "inside"));
}

// A link is kept for what it leads to: while a link is the reference, the file in the folder it
// leads to (here through a second link) is no repeat to delete. One group of a file and many
// links to it, so that the file is met after a link in nearly every order; a case whose order
// met none says so rather than pass.
TEST_F(PosixProgram, SparesTheFileThatTheReferenceLinkLeadsTo)
{
    box.file("T [x].file");
    fs::create_symlink("T [x].file", box.work() / "T [x].l0");
    for (int i = 1; i < 20; ++i) {
        std::string link = "T [x].l";
        link += std::to_string(i);
        fs::create_symlink("T [x].l0", box.work() / link);
    }
    const std::vector<std::string> order = box.listing();
    const auto target_of = [](const std::string& reference) {
        return reference.starts_with("T [x].l") ? std::string("T [x].file") : std::string();
    };
    const ExpectedSweep expected = expected_sweep(order, refuses_nothing, target_of);
    ASSERT_NE(expected.deletion_requests, expected_sweep(order, refuses_nothing).deletion_requests)
        << "the file was not met after a link to it: the case would check nothing";
    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    expect_entries_as_swept(box, order, expected);
    EXPECT_EQ(read_whole(box.work() / "T [x].file"), "T [x].file");
}

TEST_F(Program, AnEmptyDirectoryIsAQuietPass)
{
    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output + result.standard_error, "");
}

// A runner (Wine, valgrind) cannot start quietly in a removed directory.
TEST_F(NativeProgram, ARemovedWorkingDirectoryCannotBeOpened)
{
    const ProcessResult result = box.sweep({}, {.remove_working_directory = true});
    EXPECT_EQ(result.exit_status, 255);  // -1, as a POSIX shell sees it
    EXPECT_EQ(result.standard_output + result.standard_error, "");
}

// A real folder removed while it is swept: the program is stopped once it is under way, the
// folder and everything in it removed, and the program let go on. One group, so that whatever
// the order nearly every name is a candidate and the sweep is deleting when it is stopped.
class PosixRemovedFolder : public PosixProgram {
protected:
    void SetUp() override
    {
        PosixProgram::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        std::vector<std::string> names;
        names.reserve(20000);
        for (int i = 0; i < 20000; ++i) {
            names.push_back("G [x]." + std::to_string(i));
        }
        box.empty_files(names);
    }

    // Starts `program`, stops it once `under_way()`, removes the folder and lets it go on.
    ProcessResult removed_while_running(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const std::function<bool()>& under_way)
    {
        const pid_t child = box.start(program, args);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!under_way() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_EQ(kill(child, SIGSTOP), 0);
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, WUNTRACED), child);
        EXPECT_TRUE(WIFSTOPPED(status)) << "the program ended before it was stopped";
        fs::remove_all(box.work());
        EXPECT_EQ(kill(child, SIGCONT), 0);
        return box.finish(child);
    }
};

TEST_F(PosixRemovedFolder, TheSweepFails)
{
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, box.work().c_str(), IN_DELETE), 0);
    const ProcessResult result = removed_while_running(target().program, {}, [watch] {
        std::array<char, 4096> events{};
        return read(watch, events.data(), events.size()) > 0;
    });
    close(watch);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.standard_output, "");
    // Names read before the removal are still met, and each is a failed deletion.
    std::istringstream lines(result.standard_error);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("nelze smazat: G [x].", 0), 0U) << line;
    }
}

TEST_F(PosixRemovedFolder, ThePreviewFails)
{
    const fs::path records = box.base() / "stdout";
    const ProcessResult result = removed_while_running(target().preview, {"-0"}, [&] {
        std::error_code unknown;
        return fs::file_size(records, unknown) > 0 && !unknown;
    });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.standard_error.ends_with(
        " before the listing broke off\ndirsweep-preview: the working directory no longer "
        "exists\n"))
        << result.standard_error;
}

// A command line is a sign that its user meant something else: help, or another folder.
TEST_F(Program, AnArgumentStopsItBeforeItReadsOrDeletesAnything)
{
    const fs::path other = box.base() / "other";
    fs::create_directory(other);
    for (const char* name : {"G [x].a", "G [x].b"}) {
        std::ofstream(other / name) << name;
    }
    constexpr const char* refused =
        "dirsweep: takes no arguments, and sweeps the folder it is "
        "started in; for another folder use dirsweep-sorted "
        "DIRECTORY, and look first with dirsweep-preview";
    std::vector<CommandCall> calls;
    for (const std::string& argument : std::vector<std::string>{
             "--help", "--version", "-n", "P [x].b", "*", "", other.string(), "../other"}) {
        calls.push_back({{argument}, 2, nullptr, refused});
    }
    calls.push_back({{"--help", "-n"}, 2, nullptr, refused});
    expect_command_answers(box, calls,
                           [&](const std::vector<std::string>& args) { return box.sweep(args); });
    EXPECT_TRUE(box.exists("P [x].a"));
    for (const char* name : {"G [x].a", "G [x].b"}) {
        EXPECT_TRUE(fs::exists(other / name)) << name;
    }
}

}  // namespace
}  // namespace dirsweep::testing
