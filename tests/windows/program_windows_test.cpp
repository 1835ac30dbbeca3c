// Cases of the Windows programs only, under Wine. The runner fixes the ANSI code page at 1252,
// which has none of the Czech or Cyrillic letters used here. Wine lists a folder sorted, as NTFS
// does, so each case's order is known.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "support/program_fixture.hpp"

namespace dirsweep::testing {
namespace {

using namespace std::string_literals;

// A path as the Windows programs take it: Wine shows the root of the POSIX file system as Z:.
std::string windows_path(const std::string& path)
{
    return "Z:" + path;
}

// Each file's contents, by name: a deletion must take the named file and leave every other one.
// Folders are left out.
std::map<std::string, std::string> contents(const Sandbox& box)
{
    std::map<std::string, std::string> all;
    for (const auto& entry : fs::directory_iterator(box.work())) {
        if (entry.is_directory()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        all[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return all;
}

// Sweeps and checks that exactly the expected candidates are gone and every other file keeps
// its own contents; the preview, run first, must name the same candidates.
void expect_exactly_the_candidates_gone(const Sandbox& box,
                                        const std::vector<std::string>& candidates)
{
    const std::map<std::string, std::string> before = contents(box);
    const std::vector<std::string> order = box.listing();
    const ExpectedSweep expected = expected_sweep(order, refuses_nothing);
    ASSERT_EQ(expected.deletion_requests, candidates) << "the folder does not meet its case";

    const ProcessResult shown = box.preview({"-0"});
    EXPECT_EQ(shown.exit_status, 0);
    for (const std::string& name : candidates) {
        EXPECT_NE(shown.standard_output.find("delete\t" + name + '\0'), std::string::npos)
            << name << " in " << shown.standard_output;
    }
    std::size_t shown_deletes = 0;
    for (auto at = shown.standard_output.find("delete\t"); at != std::string::npos;
         at = shown.standard_output.find("delete\t", at + 1)) {
        ++shown_deletes;
    }
    EXPECT_EQ(shown_deletes, candidates.size()) << shown.standard_output;

    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output + result.standard_error, "");
    std::map<std::string, std::string> left = before;
    for (const std::string& name : candidates) {
        left.erase(name);
    }
    EXPECT_EQ(contents(box), left);
}

TEST_F(WindowsProgram, DeletesExactlyTheNameTheListingGave)
{
    // The Win32 path layer drops a trailing dot or space and takes NUL.x or CON.x for a device:
    // without care, "A [x]." would delete the kept "A [x]".
    struct Folder {
        const char* what;
        std::vector<std::string> names;  // the reference first, as Wine sorts them
        std::vector<std::string> candidates;
    };
    const std::vector<Folder> folders = {
        {"a trailing dot", {"A [x]", "A [x].", "B.txt"}, {"A [x]."}},
        {"a trailing space", {"A [x]", "A [x] ", "B.txt"}, {"A [x] "}},
        {"both", {"A [x]", "A [x] .", "A [x]. "}, {"A [x] .", "A [x]. "}},
        {"several dots", {"A [x]", "A [x]...", "A [x]. . "}, {"A [x]. . ", "A [x]..."}},
        {"a reserved device name", {"NUL.]", "NUL._", "CON.]", "CON.~"}, {"CON.~", "NUL._"}},
    };
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.what);
        const Sandbox own;
        own.files(folder.names);
        expect_exactly_the_candidates_gone(own, folder.candidates);
    }
}

TEST_F(WindowsProgram, DeletesANameWhoseFullPathIsLongerThanMaxPath)
{
    // Wine does not hold paths to MAX_PATH (260), so this guards Windows itself.
    const fs::path parent = box.base() / std::string(150, 'p');
    fs::create_directories(parent);
    const Sandbox deep(parent);
    const std::string stem(120, 'n');
    deep.files({stem + " [x].a", stem + " [x].b"});
    ASSERT_GT(deep.work().string().size() + stem.size(), 260U);
    expect_exactly_the_candidates_gone(deep, {stem + " [x].b"});
}

TEST_F(WindowsProgram, ComparesNamesOutsideTheAnsiCodePageExactly)
{
    const std::vector<std::string> czech = {"Čaj [x].avi", "Čaj [x].srt", "Čaj [x] ř.txt",
                                            "Čaj [x]"};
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

TEST_F(WindowsProgram, ARedirectedMessageShowsWhatTheAnsiCodePageLacksAsQuestionMarks)
{
    for (const char* name : {"Čaj [x].a", "Čaj [x].b", "Čaj [x].c", "Čaj [x].d"}) {
        box.file(name, 0444);
    }
    const std::vector<std::string> order = box.listing();
    const ExpectedSweep expected = expected_sweep(order, [](const std::string&) { return true; });
    std::string shown;
    for (const std::string& name : expected.refusals) {
        shown += "nelze smazat: ?aj [x]." + name.substr(name.size() - 1) + "\r\n";
    }
    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, shown);
    EXPECT_FALSE(expected.refusals.empty());
}

TEST_F(WindowsProgram, BothProgramsShowEveryNameWholeOnAConsole)
{
    // In the ANSI code page these would be "?" and other letters; a console shows the UTF-16.
    const std::vector<std::string> names = {"Žluťoučký [kůň].1",   "Žluťoučký [kůň].2",
                                            "Чай [б].a",           "Чай [б].b",
                                            "R [x]\u202e\u202c.1", "R [x]\u202e\u202c.2"};
    for (const std::string& name : names) {
        box.file(name, 0444);
    }
    const ProcessResult preview = run_on_a_terminal(box, target().preview);
    const ProcessResult sweep = run_on_a_terminal(box, target().program);
    for (const char* shown :
         {"refuse: read-only  Žluťoučký [kůň].2", "refuse: read-only  Чай [б].b",
          "refuse: read-only  R [x]\\u202e\\u202c.2"}) {
        EXPECT_NE(preview.standard_output.find(shown), std::string::npos)
            << shown << " in " << preview.standard_output;
    }
    for (const char* shown : {"nelze smazat: Žluťoučký [kůň].2", "nelze smazat: Чай [б].b",
                              "nelze smazat: R [x]\\u202e\\u202c.2"}) {
        EXPECT_NE(sweep.standard_output.find(shown), std::string::npos)
            << shown << " in " << sweep.standard_output;
    }
}

// A key without Enter is no answer: the question still gives up after its minute, though a
// console's input is no longer empty, and nothing is deleted.
TEST_F(WindowsProgram, AnAnswerWithoutEnterIsNoAnswerAfterAMinute)
{
    box.files({"Q [x].a", "Q [x].b"});
    const ProcessResult asked = answer_on_a_terminal(box, target().sorted, {}, "y");
    EXPECT_EQ(asked.exit_status, 1);
    EXPECT_NE(asked.standard_output.find("dirsweep-sorted: no answer: nothing deleted"),
              std::string::npos)
        << asked.standard_output;
    EXPECT_EQ(box.names_with_dots(), (std::set<std::string>{".", "..", "Q [x].a", "Q [x].b"}));
}

TEST_F(WindowsProgram, AFileHeldOpenWithoutSharingDeletionIsReportedAndIntact)
{
    ASSERT_FALSE(target().windows_helper.empty()) << "--windows-helper names the helper";
    struct Hold {
        const char* mode;
        bool deleted;
    };
    for (const Hold hold : {Hold{"exclusive", false}, Hold{"shared", true}}) {
        SCOPED_TRACE(hold.mode);
        const Sandbox own;
        own.files({"H [x].a", "H [x].b", "H [x].c"});
        const ProcessResult result = run_process(
            target().command(target().windows_helper,
                             {"hold", "H [x].b", hold.mode, windows_path(target().program)}),
            {.working_directory = own.work(), .capture_directory = own.base()});
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.standard_error, hold.deleted ? "" : messages({"H [x].b"}));
        EXPECT_TRUE(own.exists("H [x].a"));
        EXPECT_FALSE(own.exists("H [x].c")) << "the walk went on";
        EXPECT_EQ(own.exists("H [x].b"), !hold.deleted);
        if (!hold.deleted) {
            EXPECT_EQ(contents(own).at("H [x].b"), "H [x].b");
        }
    }
}

TEST_F(WindowsProgram, HiddenAndSystemFilesAreSweptLikeAnyOther)
{
    ASSERT_FALSE(target().windows_helper.empty()) << "--windows-helper names the helper";
    box.files({"S [x].a", "S [x].b", "S [x].c", "S [x].d"});
    for (const auto& [name, which] : std::vector<std::pair<std::string, std::string>>{
             {"S [x].b", "hidden"}, {"S [x].c", "system"}, {"S [x].d", "both"}}) {
        const ProcessResult set =
            run_process(target().command(target().windows_helper, {"attributes", name, which}),
                        {.working_directory = box.work(), .capture_directory = box.base()});
        ASSERT_EQ(set.exit_status, 0) << name;
    }
    expect_exactly_the_candidates_gone(box, {"S [x].b", "S [x].c", "S [x].d"});
}

// Names a Windows name cannot hold, or that a lossy listing gave, reach the program from Linux
// unchanged: each is refused, never joined into a path, and every file keeps its contents.
TEST_F(WindowsProgram, ANameNoPathCanNameExactlyIsRefused)
{
    struct Folder {
        const char* what;
        std::vector<std::string> files;
        std::string refused;  // as the ANSI code page shows it
        std::string shown;    // as the preview shows it
    };
    const std::vector<Folder> folders = {
        // After the folder, the name with a backslash would name the file inside it.
        {"a backslash",
         {"Film [CZ] extras\\poster.jpg"},
         "Film [CZ] extras\\poster.jpg",
         "Film [CZ] extras\\poster.jpg"},
        // Both bytes read as U+FFFD; the path layer, finding no exact match, would open the one
        // that differs in case: a kept file.
        {"bytes that are not UTF-8", {"A [x]", "A [x]\xfe", "a [x]\xff"}, "A [x]?", "A [x]\ufffd"},
    };
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.what);
        for (const bool sorted : {false, true}) {
            SCOPED_TRACE(sorted ? "dirsweep-sorted" : "dirsweep");
            const Sandbox own;
            own.files(folder.files);
            if (folder.what == std::string("a backslash")) {
                own.directory("Film [CZ] extras");
                std::ofstream(own.work() / "Film [CZ] extras" / "poster.jpg") << "inside";
            }
            const std::map<std::string, std::string> before = contents(own);
            const ProcessResult shown =
                own.preview(sorted ? std::vector<std::string>{"-s"} : std::vector<std::string>{});
            EXPECT_NE(shown.standard_output.find("refuse: bad name   " + folder.shown),
                      std::string::npos)
                << shown.standard_output;
            const ProcessResult result = sorted ? own.sweep_sorted() : own.sweep();
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(result.standard_error, "nelze smazat: " + folder.refused + "\r\n");
            EXPECT_EQ(contents(own), before);
            if (folder.what == std::string("a backslash")) {
                EXPECT_TRUE(fs::exists(own.work() / "Film [CZ] extras" / "poster.jpg"));
            }
        }
    }
}

// The Windows directory and the system directories, under their own names and under another
// (a drive letter mapped onto the Windows directory), are never swept.
TEST_F(WindowsProgram, NeverSweepsTheWindowsDirectoryOrASystemDirectory)
{
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr) << "the Windows suites run in a Wine prefix of their own";
    const fs::path drive_c = fs::path(prefix) / "drive_c";
    const fs::path drive = fs::path(prefix) / "dosdevices" / "w:";
    // The 32- and 64-bit suites share the prefix and may run at once: the drive stays, and each
    // run's files are its own.
    std::error_code ignored;
    fs::create_directory_symlink("../drive_c/windows", drive, ignored);
    ASSERT_TRUE(fs::is_directory(drive / "system32"));
    const std::string refused = "the Windows directory or a system directory, which is never swept";
    for (const std::string folder : {"windows", "windows/system32"}) {
        SCOPED_TRACE(folder);
        const fs::path place = drive_c / folder;
        const std::string stem = "dirsweep test " + std::to_string(getpid()) + " [x]";
        const std::vector<std::string> group = {stem + ".a", stem + ".b"};
        for (const std::string& name : group) {
            std::ofstream(place / name) << name;
        }
        const ProcessOptions there = {.working_directory = place};
        const ProcessResult swept = box.run(target().program, {}, there);
        EXPECT_EQ(swept.exit_status, 255);  // -1
        EXPECT_EQ(swept.standard_output + swept.standard_error, "");
        const ProcessResult sorted = box.run(target().sorted, {}, there);
        EXPECT_EQ(sorted.exit_status, 1);
        EXPECT_EQ(sorted.standard_error, "dirsweep-sorted: .: " + refused + "\r\n");
        const ProcessResult shown = box.run(target().preview, {}, there);
        EXPECT_EQ(shown.exit_status, 1);
        EXPECT_EQ(shown.standard_output, "");
        EXPECT_EQ(shown.standard_error, "dirsweep-preview: .: " + refused + "\r\n");
        for (const std::string& name : group) {
            EXPECT_TRUE(fs::exists(place / name)) << name;
            fs::remove(place / name);
        }
    }
    for (const std::string another : {R"(W:\)", R"(C:\windows\system32\..)", R"(C:\WINDOWS)"}) {
        SCOPED_TRACE(another);
        const ProcessResult sorted = box.sweep_sorted({another});
        EXPECT_EQ(sorted.exit_status, 1);
        std::string expected = "dirsweep-sorted: ";
        expected += another;  // as given, each backslash a separator
        expected += ": ";
        expected += refused;
        expected += "\r\n";
        EXPECT_EQ(sorted.standard_error, expected);
    }
}

// Windows' own help switch shows the help, as --help does, and changes nothing.
TEST_F(WindowsProgram, SlashQuestionMarkShowsTheHelp)
{
    box.files({"P [x].a", "P [x].b"});
    for (const std::string& program : {target().sorted, target().preview}) {
        SCOPED_TRACE(program);
        const ProcessResult asked = box.run(program, {"/?"});
        const ProcessResult helped = box.run(program, {"--help"});
        EXPECT_EQ(asked.exit_status, 0);
        EXPECT_EQ(asked.standard_error, "");
        EXPECT_EQ(asked.standard_output, helped.standard_output);
        EXPECT_EQ(asked.standard_output.rfind("usage: ", 0), 0U) << asked.standard_output;
    }
    EXPECT_TRUE(box.exists("P [x].b"));
}

// "B " and "B" side by side: a plain path drops the trailing space, as Windows does; a verbatim
// one names exactly the folder given.
TEST_F(WindowsProgram, AVerbatimDirectoryIsSweptExactlyAsGiven)
{
    for (const std::string folder : {"B ", "B"}) {
        fs::create_directory(box.work() / folder);
        for (const std::string name : {"G [x].a", "G [x].b"}) {
            std::ofstream(box.work() / folder / name) << name;
        }
    }
    std::string path = windows_path((box.work() / "B ").string());
    std::replace(path.begin(), path.end(), '/', '\\');  // a verbatim path takes no '/'

    const ProcessResult shown = box.preview({"-0", R"(\\?\)" + path});
    EXPECT_EQ(shown.exit_status, 0);
    EXPECT_NE(shown.standard_output.find(std::string("delete\tG [x].b\0", 15)), std::string::npos);
    const ProcessResult verbatim = box.sweep_sorted({R"(\\?\)" + path});
    EXPECT_EQ(verbatim.exit_status, 0) << verbatim.standard_error;
    EXPECT_FALSE(fs::exists(box.work() / "B " / "G [x].b"));
    EXPECT_TRUE(fs::exists(box.work() / "B" / "G [x].b"));
    const ProcessResult plain = box.sweep_sorted({path});
    EXPECT_EQ(plain.exit_status, 0) << plain.standard_error;
    EXPECT_FALSE(fs::exists(box.work() / "B" / "G [x].b")) << "Windows drops the trailing space";
    EXPECT_TRUE(fs::exists(box.work() / "B " / "G [x].a"));
    EXPECT_TRUE(fs::exists(box.work() / "B" / "G [x].a"));
}

// Met out of the listing's order, each name's status is read by its verbatim path: read by the
// bare name, "A [x]." would be judged by the kept "A [x]" (the path layer drops the dot).
TEST_F(WindowsProgram, ASortedSweepJudgesEachNameByItsOwnStatus)
{
    box.directory("A [x]");
    box.file("B [x]", 0444);
    box.files({"A [x].", "A [x] ", "B [x].", "B [x] "});
    const ProcessResult shown = box.preview({"--sorted"});
    EXPECT_EQ(shown.exit_status, 0);
    // The dot entries are directories whatever a path to them would say.
    EXPECT_EQ(shown.standard_output.rfind("keep: directory    .\r\nkeep: directory    ..\r\n", 0),
              0U)
        << shown.standard_output;
    // The same by a verbatim DIRECTORY, from the folder itself: a bare name would be read
    // relative to the working directory, and by the plain path's rules.
    std::string verbatim = R"(\\?\)" + windows_path(box.work().string());
    std::replace(verbatim.begin(), verbatim.end(), '/', '\\');
    const ProcessResult records = box.preview({"--sorted", "-0", verbatim});
    EXPECT_EQ(records.exit_status, 0) << records.standard_error;
    EXPECT_EQ(records.standard_output,
              "keep\t.\0keep\t..\0keep\tA [x]\0delete\tA [x] \0delete\tA [x].\0"
              "keep\tB [x]\0delete\tB [x] \0delete\tB [x].\0"s);
    const ProcessResult result = box.sweep_sorted();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output + result.standard_error, "");
    EXPECT_TRUE(box.exists("A [x]"));
    EXPECT_TRUE(box.exists("B [x]"));
    for (const char* name : {"A [x].", "A [x] ", "B [x].", "B [x] "}) {
        EXPECT_FALSE(box.exists(name)) << name;
    }
}

// Under Wine a POSIX link lists as the very file it leads to, with that file's index, and a hard
// link shares its file's index: no other name of a kept file goes with the names that repeat it,
// whether it comes after the kept name or before, while a true repeat beside them still goes.
TEST_F(WindowsProgram, NoOtherNameOfAKeptFileIsRemoved)
{
    const std::vector<std::string> files = {"Film [CZ] 2.avi", "Hard [x].a", "Notes [v2].txt",
                                            "Twin [x].a"};
    const auto make = [&] {
        for (const auto& entry : fs::directory_iterator(box.work())) {
            fs::remove(entry.path());
        }
        box.files(files);
        box.file("Twin [x].b");
        // Listed before the file it leads to, which repeats it, and after its own.
        fs::create_symlink("Film [CZ] 2.avi", box.work() / "Film [CZ] (link).avi");
        fs::create_symlink("./Notes [v2].txt", box.work() / "Notes [v2]_latest");
        fs::create_hard_link(box.work() / "Hard [x].a", box.work() / "Hard [x].b");
    };
    const std::string records =
        "keep\t.\0keep\t..\0keep\tFilm [CZ] (link).avi\0stay\tFilm [CZ] 2.avi\0"
        "keep\tHard [x].a\0stay\tHard [x].b\0keep\tNotes [v2].txt\0"
        "stay\tNotes [v2]_latest\0keep\tTwin [x].a\0delete\tTwin [x].b\0"s;
    struct Run {
        bool sorted;
        std::vector<std::string> options;
    };
    for (const Run& run : {Run{false, {}}, Run{true, {}}, Run{true, {"--largest"}}}) {
        SCOPED_TRACE(::testing::PrintToString(run.options) + (run.sorted ? " sorted" : ""));
        make();
        std::vector<std::string> shown_with = run.options;
        shown_with.emplace_back("-0");
        if (run.sorted) {
            shown_with.emplace_back("--sorted");
        }
        const ProcessResult shown = box.preview(shown_with);
        EXPECT_EQ(shown.exit_status, 0) << shown.standard_error;
        if (run.options.empty()) {
            EXPECT_EQ(shown.standard_output, records);
        }
        const ProcessResult swept = run.sorted ? box.sweep_sorted(run.options) : box.sweep();
        EXPECT_EQ(swept.exit_status, 0);
        EXPECT_EQ(swept.standard_output + swept.standard_error, "");
        for (const std::string& name : files) {
            EXPECT_EQ(read_whole(box.work() / name), name);
        }
        for (const char* other : {"Film [CZ] (link).avi", "Notes [v2]_latest", "Hard [x].b"}) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(box.work() / other))) << other;
        }
        EXPECT_FALSE(box.exists("Twin [x].b"));
    }
}

// A folder on a share, as \\localhost\share maps onto the sandbox in the prefix: the UNC form
// of the verbatim path.
TEST_F(WindowsProgram, SweepsAFolderOnAShare)
{
    const char* prefix = std::getenv("WINEPREFIX");
    ASSERT_NE(prefix, nullptr) << "the Windows suites run in a Wine prefix of their own";
    const std::string share = "share" + std::to_string(getpid());
    const fs::path hosts = fs::path(prefix) / "dosdevices" / "unc" / "localhost";
    fs::create_directories(hosts);
    fs::create_directory_symlink(box.base(), hosts / share);
    box.files({"A [x]", "A [x].", "A [x].b"});
    const std::string folder = R"(\\localhost\)" + share + R"(\w)";
    const ProcessResult shown = box.preview({"-0", folder});
    EXPECT_EQ(shown.exit_status, 0) << shown.standard_error;
    EXPECT_EQ(shown.standard_output,
              std::string("keep\t.\0keep\t..\0keep\tA [x]\0delete\tA [x].\0delete\tA [x].b\0", 55));
    const ProcessResult result = box.sweep_sorted({folder});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(box.names_with_dots(), (std::set<std::string>{".", "..", "A [x]"}));
    fs::remove(hosts / share);
}

// A console takes the text in pieces of whole characters: a line longer than one piece must
// lose no character at the joins. Wine wraps a console at 80 columns, so the letters are
// counted rather than the line matched.
TEST_F(WindowsProgram, ALongLineReachesAConsoleWhole)
{
    // "nelze smazat: x" and 49 escapes of ten bytes (\U000e0100) take 505 bytes; the letters
    // after them take two bytes each, so that byte 512 falls inside one.
    std::string stem = "x";
    for (int i = 0; i < 49; ++i) {
        stem += "\U000e0100";
    }
    for (int i = 0; i < 10; ++i) {
        stem += "Ж";
    }
    box.file(stem + " [x].a", 0444);
    box.file(stem + " [x].b", 0444);
    const ProcessResult sweep = run_on_a_terminal(box, target().program);
    const std::string& out = sweep.standard_output;
    std::size_t letters = 0;
    for (auto at = out.find("Ж"); at != std::string::npos; at = out.find("Ж", at + 1)) {
        ++letters;
    }
    EXPECT_EQ(letters, 10U) << out;
    EXPECT_EQ(out.find("\ufffd"), std::string::npos) << "a character cut in two: " << out;
}

// Faults that Wine hides from the programs, put into their listing by their test build
// (tests/windows/windows_find_faults.cpp): a listing that breaks off, and a folder that vanishes.
class WindowsListingFaults : public WindowsProgram {
protected:
    void SetUp() override
    {
        WindowsProgram::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_FALSE(target().faults.empty()) << "--faults names the programs built with faults";
        // Listed sorted: ".", "..", then these.
        box.files({"G [x].0", "G [x].1", "G [x].2", "G [x].3"});
    }
    [[nodiscard]] ProcessResult run_with(const std::string& fault, const std::string& program,
                                         const std::vector<std::string>& args = {},
                                         const ProcessOptions& options = {}) const
    {
        setenv("DIRSWEEP_FIND_FAULT", fault.c_str(), 1);
        ProcessResult result =
            box.run(target().faults + "/" + program + "-faults.exe", args, options);
        unsetenv("DIRSWEEP_FIND_FAULT");
        return result;
    }
    [[nodiscard]] std::vector<std::string> left() const
    {
        std::vector<std::string> names;
        for (const std::string name : {"G [x].0", "G [x].1", "G [x].2", "G [x].3"}) {
            if (box.exists(name)) {
                names.push_back(name);
            }
        }
        return names;
    }
};

TEST_F(WindowsListingFaults, AListingThatBreaksOffFails)
{
    const std::string fault = "break 4 " + std::to_string(EIO);  // after ".", "..", G0, G1
    const ProcessResult shown = run_with(fault, "dirsweep-preview", {"-0"});
    EXPECT_EQ(shown.exit_status, 1);
    EXPECT_EQ(shown.standard_error.rfind("dirsweep-preview: 1 kept, 1 to delete (7 B), 0 refused, "
                                         "not counting . and .. (the folder's own entries) "
                                         "before the listing broke off\r\ndirsweep-preview: .: ",
                                         0),
              0U)
        << shown.standard_error;
    const ProcessResult sorted = run_with(fault, "dirsweep-sorted");
    EXPECT_EQ(sorted.exit_status, 1);
    EXPECT_EQ(sorted.standard_error.rfind("dirsweep-sorted: .: ", 0), 0U) << sorted.standard_error;
    EXPECT_EQ(left().size(), 4U) << "a sorted sweep deletes nothing of a listing it cannot read";
    const ProcessResult swept = run_with(fault, "dirsweep");
    EXPECT_EQ(swept.exit_status, 255);  // -1
    EXPECT_EQ(swept.standard_output + swept.standard_error, "");
    EXPECT_EQ(left(), (std::vector<std::string>{"G [x].0", "G [x].2", "G [x].3"}));
}

TEST_F(WindowsListingFaults, AFolderThatVanishesFails)
{
    const ProcessResult shown = run_with("vanish 4", "dirsweep-preview", {"-0"});
    EXPECT_EQ(shown.exit_status, 1);
    EXPECT_NE(
        shown.standard_error.find("dirsweep-preview: the working directory no longer exists\r\n"),
        std::string::npos)
        << shown.standard_error;
    const ProcessResult sorted = run_with("vanish 0", "dirsweep-sorted");
    EXPECT_EQ(sorted.exit_status, 1);
    EXPECT_EQ(sorted.standard_error, "dirsweep-sorted: the working directory no longer exists\r\n");
    const ProcessResult at_once = run_with("vanish 0", "dirsweep");
    EXPECT_EQ(at_once.exit_status, 255);
    EXPECT_EQ(left().size(), 4U);
    const ProcessResult swept = run_with("vanish 4", "dirsweep");
    EXPECT_EQ(swept.exit_status, 255);
    EXPECT_EQ(left(), (std::vector<std::string>{"G [x].0", "G [x].2", "G [x].3"}));
}

// A path of the sandbox as a Windows program names it, with its own separators.
std::string windows_path_of(const fs::path& path)
{
    std::string named = windows_path(path.string());
    std::replace(named.begin(), named.end(), '/', '\\');
    return named;
}

// A verbatim DIRECTORY that is missing, or is a file, is said to be missing by every program
// that takes one, as a plain path is.
TEST_F(WindowsProgram, AVerbatimDirectoryThatIsMissingOrAFileIsSaidToBeMissing)
{
    std::ofstream(box.base() / "a file") << "x";
    for (const char* program : {"dirsweep-sorted", "dirsweep-preview", "dirsweep-restore"}) {
        for (const char* name : {"missing", "a file"}) {
            SCOPED_TRACE(std::string(program) + " " + name);
            const std::string given = R"(\\?\)" + windows_path_of(box.base() / name);
            const std::string& path = std::string(program) == "dirsweep-sorted" ? target().sorted
                                      : std::string(program) == "dirsweep-preview"
                                          ? target().preview
                                          : target().restore;
            const ProcessResult result = box.run(path, {given});
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.standard_error,
                      std::string(program) + ": " + given + ": No such file or directory\r\n");
        }
    }
}

// The listed "A [x].b" is renamed away while the folder is swept, and "a [X].B" remains, which
// a lookup that ignores case finds by the listed name: it is not the listed file, and stays.
TEST_F(WindowsListingFaults, ANameThatDiffersOnlyInCaseIsNotTakenForTheListedOne)
{
    for (const std::string program : {"dirsweep", "dirsweep-sorted"}) {
        SCOPED_TRACE(program);
        box.files({"A [x].a", "A [x].b", "a [X].B"});
        const std::string fault = "rename 1 " + windows_path_of(box.work() / "A [x].b") + "|" +
                                  windows_path_of(box.base() / "moved");
        const ProcessResult swept = run_with(fault, program);
        EXPECT_EQ(swept.exit_status, 0);
        EXPECT_EQ(swept.standard_error, messages({"A [x].b"}));
        EXPECT_EQ(read_whole(box.work() / "a [X].B"), "a [X].B");
        EXPECT_EQ(read_whole(box.base() / "moved"), "A [x].b");
        fs::remove(box.base() / "moved");
    }
}

// The folder is held for the whole sweep without sharing its deletion: another program that
// renames it away once it is listed, before the first removal, and puts another folder in its
// place, fails, and the sweep goes on in the folder it listed; the other stays intact. Given
// verbatim, from another working directory, since the working directory would hold it too.
TEST_F(WindowsListingFaults, TheFolderCannotBeSwappedForAnotherOnceListed)
{
    const fs::path other = box.base() / "other";
    const fs::path moved = box.base() / "moved";
    // The last pair, which nothing holds, shows that the step was taken.
    const fs::path before = box.base() / "step before";
    const fs::path taken = box.base() / "step taken";
    const std::string fault = "rename closed " + windows_path_of(box.work()) + "|" +
                              windows_path_of(moved) + "|" + windows_path_of(other) + "|" +
                              windows_path_of(box.work()) + "|" + windows_path_of(before) + "|" +
                              windows_path_of(taken);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--trash"}}) {
        SCOPED_TRACE(::testing::PrintToString(options));
        fs::create_directory(other);
        std::ofstream(before) << "step";
        for (const std::string name : {"G [x].0", "G [x].1", "G [x].2", "G [x].3"}) {
            std::ofstream(other / name) << "other";
            std::ofstream(box.work() / name) << name;
        }
        std::vector<std::string> args = options;
        args.push_back(R"(\\?\)" + windows_path_of(box.work()));
        const ProcessResult swept =
            run_with(fault, "dirsweep-sorted", args, {.working_directory = box.base()});
        EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
        EXPECT_TRUE(fs::exists(taken)) << "the step was not taken";
        EXPECT_FALSE(fs::exists(moved));
        for (const std::string name : {"G [x].0", "G [x].1", "G [x].2", "G [x].3"}) {
            EXPECT_EQ(read_whole(other / name), "other") << name;
        }
        EXPECT_EQ(left(), (std::vector<std::string>{"G [x].0"}));
        fs::remove_all(other);
        fs::remove(taken);
    }
}

// A folder given through a link that another program points elsewhere once the sweep has
// begun: the sweep goes on in the folder it opened, never in the link's new target.
TEST_F(WindowsListingFaults, AFolderIsSweptWhereItWasWhenOpenedWhereverALinkToItLeads)
{
    for (const char* folder : {"data/w", "other/w"}) {
        fs::create_directories(box.base() / folder);
        for (const std::string name : {"Canary [x].a", "Canary [x].c"}) {
            std::ofstream(box.base() / folder / name) << name;
        }
    }
    const fs::path marker = box.base() / "pointed elsewhere";
    const std::string link = windows_path_of(box.base() / "lnk");
    const std::string fault = "run 1 " + windows_path_of(marker) + "|ln -sfn other '" +
                              (box.base() / "lnk").string() + "' && touch '" + marker.string() +
                              "'";
    for (const std::string& given : {link + R"(\w)", R"(\\?\)" + link + R"(\w)"}) {
        SCOPED_TRACE(given);
        std::error_code ignored;
        fs::remove(box.base() / "lnk", ignored);
        fs::remove(marker, ignored);
        fs::create_directory_symlink("data", box.base() / "lnk");
        std::ofstream(box.base() / "data/w/Canary [x].c") << "Canary [x].c";
        const ProcessResult swept = run_with(fault, "dirsweep-sorted", {given});
        EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
        EXPECT_TRUE(fs::exists(marker)) << "the link was not pointed elsewhere";
        EXPECT_FALSE(fs::exists(box.base() / "data/w/Canary [x].c"));
        EXPECT_EQ(read_whole(box.base() / "other/w/Canary [x].c"), "Canary [x].c");
    }
}

}  // namespace
}  // namespace dirsweep::testing
