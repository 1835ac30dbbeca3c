// dirsweep-sorted --move-to=DIR and dirsweep-restore --from=DIR: the files a sweep removes go
// into a folder of the sweep's own in DIR, beside a record that says where each came from, and
// come back from there by name; nothing is copied, overwritten or lost, and a holding folder that
// may not hold them takes nothing.

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "support/trash_fixture.hpp"

namespace dirsweep::testing {
namespace {

using namespace std::string_literals;

using PosixHolding = TrashAt<Place::posix>;
using NativeHolding = TrashAt<Place::native>;
using WindowsHolding = TrashAt<Place::windows>;

// Each file's bytes in `folder`, by name.
std::map<std::string, std::string> contents(const fs::path& folder)
{
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        found[entry.path().filename().string()] = read_whole(entry.path());
    }
    return found;
}

// The name of the sweep folder for the second `when` ("YYYY-MM-DDTHH-MM-SS"), local time.
std::string sweep_name(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    std::array<char, 32> text{};
    return {text.data(), std::strftime(text.data(), text.size(), "%Y-%m-%dT%H-%M-%S", &local)};
}

// The name of the one record in `held`, which a sweep into it made; empty where there is none.
std::string record_in(const fs::path& held)
{
    for (const std::string& name : names_in(held)) {
        if (name.ends_with(".record")) {
            return name;
        }
    }
    return {};
}

// Sweeps `names` of the work folder into `held`, made for it (mode 700); the sweep's record's
// name.
std::string swept_into(const Sandbox& box, const fs::path& held,
                       const std::vector<std::string>& names)
{
    fs::create_directory(held);
    fs::permissions(held, fs::perms(0700));
    box.files(names);
    const ProcessResult swept = box.sweep_sorted({"--move-to=" + held.string()});
    EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
    return record_in(held);
}

// Names of every shape a folder may hold, each a group of two: the second of each is moved.
const std::vector<std::string> every_shape = {
    "Film [CZ].avi",
    "Film [CZ].srt",
    "line\nbreak [x].a",
    "line\nbreak [x].b",
    " lead [x].a",
    " lead [x].b",
    "%41 [p].a",
    "%41 [p].b",
    "\xff\xfe [bytes].a",
    "\xff\xfe [bytes].b",
    "Čaj [čř].a",
    "Čaj [čř].b",
    std::string(240, 'n') + " [long].a",
    std::string(240, 'n') + " [long].b",
};

TEST_F(PosixHolding, AMoveToAHoldingFolderComesBackWholeWithNamesOfEveryShape)
{
    const fs::path held = box.base() / "held";
    fs::create_directory(held);
    fs::permissions(held, fs::perms(0700));
    box.files(every_shape);
    const std::map<std::string, std::string> before = contents(box.work());
    const ProcessResult preview = box.preview({"--move-to=" + held.string()});
    EXPECT_EQ(preview.exit_status, 0) << preview.standard_error;
    EXPECT_NE(preview.standard_output.find("move               Film [CZ].srt\n"), std::string::npos)
        << preview.standard_output;
    EXPECT_EQ(names_in(held), std::set<std::string>{}) << "the preview made something";
    // A sweep that moves nothing leaves nothing behind.
    const fs::path single = box.base() / "single";
    fs::create_directory(single);
    std::ofstream(single / "Film [CZ].avi") << "one";
    const ProcessResult none = box.sweep_sorted({"--move-to=" + held.string(), single.string()});
    EXPECT_EQ(none.exit_status, 0) << none.standard_error;
    EXPECT_EQ(names_in(held), std::set<std::string>{}) << "a sweep that moved nothing left some";
    // A folder of this second and of each of the next two minutes' are taken, which a slow start
    // (under memcheck on a busy machine, some seconds) stays within: the sweep's own gets "-2".
    const std::time_t now = std::time(nullptr);
    for (std::time_t second = now; second < now + 120; ++second) {
        fs::create_directory(held / sweep_name(second));
    }
    const ProcessResult swept = box.sweep_sorted({"-0", "--move-to", held.string()});
    EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
    std::string sweep;
    for (const std::string& name : names_in(held)) {
        if (name.ends_with(".record")) {
            sweep = name.substr(0, name.size() - 7);
        }
    }
    ASSERT_TRUE(sweep.ends_with("-2")) << "the sweep took a folder that was there";
    std::map<std::string, std::string> moved;
    std::string log;
    for (const auto& [name, bytes] : before) {
        if (name.ends_with(".a") || name.ends_with(".avi")) {
            continue;
        }
        moved[name] = bytes;
    }
    for (const auto& [name, bytes] : moved) {
        log += "moved\t" + name + '\0';
    }
    EXPECT_EQ(swept.standard_output.size(), log.size());
    EXPECT_EQ(contents(held / sweep), moved);
    const std::string record = read_whole(held / (sweep + ".record"));
    EXPECT_TRUE(record.starts_with("[Dirsweep Holding]\nTop=")) << record;
    std::size_t path_lines = 0;
    for (std::size_t at = record.find("\nPath="); at != std::string::npos;
         at = record.find("\nPath=", at + 1)) {
        ++path_lines;
    }
    EXPECT_EQ(path_lines, moved.size()) << record;
    // One name taken again: it stays, named; the rest come back, byte for byte.
    std::ofstream(box.work() / "Film [CZ].srt") << "another";
    const ProcessResult restored = box.restore({"--from=" + held.string()});
    EXPECT_EQ(restored.exit_status, 1);
    EXPECT_EQ(restored.standard_error,
              "dirsweep-restore: Film [CZ].srt: a file of that name is in the folder; it stays "
              "in the holding folder\n");
    std::map<std::string, std::string> expected = before;
    expected["Film [CZ].srt"] = "another";
    EXPECT_EQ(contents(box.work()), expected);
    EXPECT_EQ(names_in(held / sweep), std::set<std::string>{"Film [CZ].srt"});
    // Its record now names that one alone; once it is back, the sweep's folder and record go.
    fs::remove(box.work() / "Film [CZ].srt");
    const ProcessResult again = box.restore({"--last", "--from", held.string()});
    EXPECT_EQ(again.exit_status, 0) << again.standard_error;
    EXPECT_EQ(again.standard_error, "");
    EXPECT_EQ(contents(box.work()), before);
    EXPECT_FALSE(fs::exists(held / sweep));
    EXPECT_FALSE(fs::exists(held / (sweep + ".record")));
    const ProcessResult nothing = box.restore({"--from=" + held.string()});
    EXPECT_EQ(nothing.exit_status, 0);
    EXPECT_EQ(nothing.standard_error,
              "dirsweep-restore: .: the holding folder holds no file from this folder\n");
}

// A record anyone could have written that names a place outside its own sweep's folder: its
// sweep folder "..", its path through a NUL, a '/' or "..", raw or encoded. It is named, with its
// line, and nothing of it is acted on; the sweep's own record still comes back.
TEST_F(PosixHolding, ARecordThatLeadsOutOfItsFolderIsNamedAndNothingOfItIsActedOn)
{
    const fs::path held = box.base() / "held";
    const std::string record =
        read_whole(held / swept_into(box, held, {"Film [CZ].avi", "Film [CZ].srt"}));
    const std::size_t path_at = record.find("Path=");
    ASSERT_NE(path_at, std::string::npos) << record;
    const std::string header = record.substr(0, path_at);
    const std::size_t folder_at = header.find("Folder=") + 7;
    const std::string folder = header.substr(folder_at, header.find('\n', folder_at) - folder_at);
    const std::string in_folder = folder.empty() ? "" : folder + "/";
    struct Case {
        std::string sweep;  // the crafted sweep's folder, beside its record
        std::string path;   // its line's path from the folder swept
        std::string line;   // where the record is named: ":N", or "" for the record as a whole
    };
    const std::vector<Case> cases = {
        {"..", "victim", ""},
        {"2000-01-01T00-00-01", "x%00y", ":5"},
        {"2000-01-01T00-00-02", "sub%2F..%2F..%2F..%2Fvictim", ":5"},
    };
    std::ofstream(box.base() / "victim") << "never swept";
    for (const Case& c : cases) {
        if (c.sweep != "..") {
            fs::create_directory(held / c.sweep);
            std::ofstream(held / c.sweep / "x") << "x";
        }
        std::ofstream(held / (c.sweep + ".record"))
            << header << "Path=" << in_folder << c.path << "\n";
    }
    const ProcessResult restored = box.restore({"-r", "--from=" + held.string()});
    EXPECT_EQ(restored.exit_status, 1);
    std::string named;
    for (const Case& c : cases) {
        named += "dirsweep-restore: " + held.string() + "/" + c.sweep + ".record" + c.line +
                 ": a record that cannot be read or is not whole; it stays as it is\n";
    }
    EXPECT_EQ(lines_in_any_order(restored.standard_error), lines_in_any_order(named));
    EXPECT_EQ(names_in(box.work()), (std::set<std::string>{"Film [CZ].avi", "Film [CZ].srt"}));
    EXPECT_EQ(read_whole(box.base() / "victim"), "never swept");
}

// A restore reads only records that no one else could have written: a holding folder that
// others may write in, or another user's, is refused whole, and a record another user owns is
// named and left. Write access for the user's own private group is his alone.
TEST_F(PosixHolding, ARestoreReadsNoRecordThatAnotherUserCouldHaveWritten)
{
    const fs::path held = box.base() / "held";
    const std::string record = swept_into(box, held, {"Film [CZ].avi", "Film [CZ].srt"});
    ASSERT_FALSE(record.empty());
    const std::string refused = "dirsweep-restore: " + held.string() + ": ";
    struct Case {
        std::string what;
        std::function<void()> set_up;
        std::string message;  // "" where the file comes back
        bool needs_root = false;
    };
    const std::vector<Case> cases = {
        {"others may write in it", [&] { fs::permissions(held, fs::perms(0703)); },
         refused + "others may write in it, so anyone could have written its records, and none "
                   "is read\n"},
        {"another user's",
         [&] { ASSERT_EQ(chown(held.c_str(), unprivileged_id, unprivileged_id), 0); },
         refused + "another user's folder, whose records could put anything anywhere, so none "
                   "is read\n",
         true},
        {"a record another user owns",
         [&] { ASSERT_EQ(chown((held / record).c_str(), unprivileged_id, unprivileged_id), 0); },
         "dirsweep-restore: " + (held / record).string() +
             ": a record that cannot be read or is not whole; it stays as it is: " +
             std::strerror(EPERM) + "\n",
         true},
        // root's group is root's own on Debian: his primary group, with no other member.
        {"its owner's private group may write in it",
         [&] { fs::permissions(held, fs::perms(0770)); }, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && geteuid() != 0) {
            continue;
        }
        c.set_up();
        const ProcessResult restored = box.restore({"--from=" + held.string()});
        EXPECT_EQ(restored.standard_error, c.message);
        EXPECT_EQ(restored.exit_status, c.message.empty() ? 0 : 1);
        EXPECT_EQ(fs::exists(box.work() / "Film [CZ].srt"), c.message.empty());
        ASSERT_EQ(chown(held.c_str(), geteuid(), getegid()), 0);
        if (fs::exists(held / record)) {
            ASSERT_EQ(lchown((held / record).c_str(), geteuid(), getegid()), 0);
        }
        fs::permissions(held, fs::perms(0700));
    }
}

// A restore that starts while a sweep is still moving files into the holding folder leaves
// that sweep's folder and record alone, named (the sweep holds its record locked): every file
// the sweep moves, before the restore or after it, is in the record, and comes back later.
TEST_F(NativeHolding, ARestoreBesideARunningSweepLeavesItsRecordAlone)
{
    const fs::path held = box.base() / "held";
    fs::create_directory(held);
    fs::permissions(held, fs::perms(0700));
    box.files({"M [x].a", "M [x].b", "M [x].c"});
    const fs::path said = box.base() / "said";
    const std::string step = "cd " + quoted(box.work()) + " && " +
                             quoted(fs::path(target().restore)) + " --from=" + quoted(held) + " >" +
                             quoted(said) + " 2>&1";
    const ProcessResult swept =
        box.sweep_sorted({"--move-to=" + held.string()}, shimmed({}, "renameat2", "M [x].c", step));
    EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
    const std::string record = record_in(held);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(read_whole(said), "dirsweep-restore: " + (held / record).string() +
                                    ": a sweep still running holds its record; it stays as it "
                                    "is\n");
    EXPECT_EQ(names_in(box.work()), std::set<std::string>{"M [x].a"});
    const ProcessResult restored = box.restore({"--from=" + held.string()});
    EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
    EXPECT_EQ(names_in(box.work()), (std::set<std::string>{"M [x].a", "M [x].b", "M [x].c"}));
    EXPECT_EQ(names_in(held), std::set<std::string>{});
}

// On Windows the listed file's own handle is renamed into the sweep's folder, and
// dirsweep-restore.exe puts each back by name, byte for byte; names that pair UTF-16 units and
// names with a leading space come back as they were.
TEST_F(WindowsHolding, AMoveToAHoldingFolderComesBackByteForByte)
{
    const fs::path held = box.base() / "held";
    fs::create_directory(held);
    box.files({"Film [CZ].avi", "Film [CZ].srt", "\xf0\x9f\x98\x80 [x].a", "\xf0\x9f\x98\x80 [x].b",
               " lead [x].a", " lead [x].b", "Čaj [čř].a", "Čaj [čř].b"});
    const std::map<std::string, std::string> before = contents(box.work());
    const ProcessResult swept = box.sweep_sorted({"-v", "--move-to=..\\held"});
    EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
    EXPECT_EQ(swept.standard_output,
              "moved  lead [x].b\r\nmoved Film [CZ].srt\r\nmoved Čaj [čř].b\r\n"
              "moved \xf0\x9f\x98\x80 [x].b\r\n");
    std::string sweep;
    for (const std::string& name : names_in(held)) {
        if (!name.ends_with(".record")) {
            sweep = name;
        }
    }
    ASSERT_FALSE(sweep.empty());
    EXPECT_EQ(names_in(held / sweep),
              (std::set<std::string>{"Film [CZ].srt", "\xf0\x9f\x98\x80 [x].b", " lead [x].b",
                                     "Čaj [čř].b"}));
    EXPECT_EQ(names_in(box.work()).size(), 4U);
    const ProcessResult restored = box.restore({"-v", "--from", "..\\held"});
    EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
    EXPECT_EQ(contents(box.work()), before);
    EXPECT_EQ(names_in(held), std::set<std::string>{});
    const ProcessResult bin = box.restore({});
    EXPECT_EQ(bin.exit_status, 1);
    EXPECT_NE(bin.standard_error.find("the Recycle Bin puts back what it holds itself"),
              std::string::npos)
        << bin.standard_error;
}

// A holding folder copied to another drive: its records name the folder, but no file held there
// came from it by a rename, nor can go back by one; none is applied.
TEST_F(NativeHolding, ARecordCopiedToAnotherDriveIsNotApplied)
{
    if (const char* reason = why_no_mount()) {
        GTEST_SKIP() << reason;
    }
    const fs::path held = box.base() / "held";
    fs::create_directory(held);
    fs::permissions(held, fs::perms(0700));
    box.files({"A [x].a", "A [x].b"});
    const ProcessResult swept = box.sweep_sorted({"--move-to=" + held.string()});
    ASSERT_EQ(swept.exit_status, 0) << swept.standard_error;
    const fs::path copy = box.base() / "copy";
    const Mounted tmpfs(copy, {"mount", "-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs"});
    ASSERT_TRUE(tmpfs.mounted());
    fs::copy(held, copy, fs::copy_options::recursive);
    const std::set<std::string> copied = names_in(copy);
    const ProcessResult restored = box.restore({"--from=" + copy.string()});
    EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
    EXPECT_TRUE(restored.standard_error.starts_with(
        "dirsweep-restore: .: the holding folder holds no file from this folder; it holds 1 from "
        "other folders"))
        << restored.standard_error;
    EXPECT_FALSE(box.exists("A [x].b"));
    EXPECT_EQ(names_in(copy), copied);
    EXPECT_EQ(names_in(copy / *copied.begin()), std::set<std::string>{"A [x].b"});
}

// On Windows a backslash separates folders too: a record whose name holds one, raw or encoded,
// would put a file through a folder of the path, a link perhaps, and is named, nothing of it
// acted on.
TEST_F(WindowsHolding, ARecordWhoseNameHoldsABackslashIsNamedAndNothingOfItIsActedOn)
{
    const fs::path held = box.base() / "held";
    fs::create_directory(held);
    box.files({"A [x].a", "A [x].b"});
    const ProcessResult swept = box.sweep_sorted({"--move-to=..\\held"});
    ASSERT_EQ(swept.exit_status, 0) << swept.standard_error;
    std::string sweep;
    for (const std::string& name : names_in(held)) {
        if (!name.ends_with(".record")) {
            sweep = name;
        }
    }
    ASSERT_FALSE(sweep.empty());
    const fs::path record = held / (sweep + ".record");
    std::string text = read_whole(record);
    const std::string name = "A%20%5Bx%5D.b\n";
    const std::size_t at = text.find(name);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, name.size(), "sub%5C" + name);
    std::ofstream(record, std::ios::binary | std::ios::trunc) << text;
    fs::create_directory(held / sweep / "sub");
    fs::rename(held / sweep / "A [x].b", held / sweep / "sub" / "A [x].b");
    const fs::path elsewhere = box.base() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, box.work() / "sub");
    const ProcessResult restored = box.restore({"--from=..\\held"});
    EXPECT_EQ(restored.exit_status, 1);
    EXPECT_EQ(restored.standard_error,
              "dirsweep-restore: ..\\held\\" + sweep +
                  ".record:5: a record that cannot be read or is not whole; it stays as it "
                  "is\r\n");
    EXPECT_EQ(names_in(elsewhere), std::set<std::string>{});
    EXPECT_TRUE(fs::exists(held / sweep / "sub" / "A [x].b"));
}

// A restore meanwhile leaves alone the record that a sweep still running holds open for
// writing, named; once the sweep is done, its files come back.
TEST_F(WindowsHolding, ARestoreBesideARunningSweepLeavesItsRecordAlone)
{
    const fs::path held = box.base() / "held";
    fs::create_directory(held);
    box.files({"M [x].a", "M [x].b"});
    const ProcessResult swept = box.sweep_sorted({"--move-to=..\\held"});
    ASSERT_EQ(swept.exit_status, 0) << swept.standard_error;
    const std::string record = record_in(held);
    ASSERT_FALSE(record.empty());
    const ProcessResult beside = run_process(
        target().command(target().windows_helper, {"hold", "..\\held\\" + record, "writing",
                                                   "Z:" + target().restore, "--from=..\\held"}),
        {.working_directory = box.work(), .capture_directory = box.base()});
    EXPECT_EQ(beside.exit_status, 1);
    EXPECT_EQ(beside.standard_error, "dirsweep-restore: ..\\held\\" + record +
                                         ": a sweep still running holds its record; it stays as "
                                         "it is\r\n");
    EXPECT_EQ(names_in(box.work()), std::set<std::string>{"M [x].a"});
    const ProcessResult restored = box.restore({"--from=..\\held"});
    EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
    EXPECT_EQ(names_in(box.work()), (std::set<std::string>{"M [x].a", "M [x].b"}));
}

// On Windows too, a holding folder inside the swept folder takes nothing; a read-only file stays
// where it is, refused, as the preview says; and a restore never replaces a file that has taken
// a held file's name since.
TEST_F(WindowsHolding, WhatMayNotMoveOrComeBackStaysAndIsSaid)
{
    box.directory("sub");
    box.files({"A [x].a", "A [x].b"});
    box.file("A [x].c", 0444);
    const ProcessResult inside = box.sweep_sorted({"--move-to=sub"});
    EXPECT_EQ(inside.exit_status, 1);
    EXPECT_EQ(inside.standard_error,
              "dirsweep-sorted: sub: cannot hold the files: the swept folder or a folder inside "
              "it\r\n");
    EXPECT_EQ(names_in(box.work() / "sub"), std::set<std::string>{});

    const fs::path held = box.base() / "held";
    fs::create_directory(held);
    const ProcessResult preview = box.preview({"--move-to=..\\held"});
    EXPECT_NE(preview.standard_output.find("refuse: read-only  A [x].c"), std::string::npos)
        << preview.standard_output;
    const ProcessResult swept = box.sweep_sorted({"--move-to=..\\held"});
    EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
    EXPECT_EQ(swept.standard_error, messages({"A [x].c"}));
    EXPECT_EQ(names_in(box.work()), (std::set<std::string>{"A [x].a", "A [x].c", "sub"}));

    std::ofstream(box.work() / "A [x].b") << "another";
    const ProcessResult restored = box.restore({"--from=..\\held"});
    EXPECT_EQ(restored.exit_status, 1);
    EXPECT_EQ(restored.standard_error,
              "dirsweep-restore: A [x].b: a file of that name is in the folder; it stays in the "
              "holding folder\r\n");
    EXPECT_EQ(read_whole(box.work() / "A [x].b"), "another");
}

// On Windows too, a record line that cannot be written leaves its file where it was: on a drive
// with one page free, the record takes lines until its first page is full, and the move whose
// line does not fit ends the moves, said, with every file either held or in its place.
TEST_F(WindowsHolding, ARecordLineThatCannotBeWrittenLeavesItsFile)
{
    if (const char* reason = why_no_mount()) {
        GTEST_SKIP() << reason;
    }
    const fs::path drive = box.base() / "drive";
    const Mounted tmpfs(drive, {"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs"});
    ASSERT_TRUE(tmpfs.mounted());
    const fs::path folder = drive / "w";
    fs::create_directories(folder);
    fs::create_directory(drive / "held");
    std::vector<std::string> names;
    names.reserve(200);
    for (int i = 0; i < 200; ++i) {
        names.push_back("F [x] " + std::to_string(1000 + i));
    }
    for (const std::string& name : names) {
        std::ofstream(folder / name).close();
    }
    fill(drive, 4096);
    const ProcessResult swept =
        run_process(target().command(target().sorted, {"--move-to=..\\held"}),
                    {.working_directory = folder, .capture_directory = box.base()});
    EXPECT_EQ(swept.exit_status, 1) << swept.standard_error;
    EXPECT_NE(swept.standard_error.find(": not moved: " + std::string(std::strerror(ENOSPC)) +
                                        "; the holding folder can take no more"),
              std::string::npos)
        << swept.standard_error;
    std::size_t in_place = 0;
    std::size_t held = 0;
    std::size_t path_lines = 0;
    for (const std::string& name : names) {
        in_place += fs::exists(folder / name) ? 1U : 0U;
    }
    for (const auto& entry : fs::recursive_directory_iterator(drive / "held")) {
        if (!entry.is_regular_file()) {
            continue;
        }
        if (!entry.path().string().ends_with(".record")) {
            ++held;
            continue;
        }
        std::istringstream record(read_whole(entry.path()));
        for (std::string line; std::getline(record, line);) {
            path_lines += line.starts_with("Path=") ? 1U : 0U;
        }
    }
    EXPECT_EQ(in_place + held, names.size()) << "a file is lost";
    EXPECT_EQ(path_lines, held) << "a file is held without its line";
    EXPECT_GT(in_place, 1U) << "the moves did not end";
}

// A holding folder must be a folder, on the swept folder's own file system, outside its tree,
// this user's and writable by no one else: else nothing moves, nothing is made, and the preview
// says the same.
TEST_F(NativeHolding, AHoldingFolderThatMayNotHoldTheFilesTakesNothing)
{
    const fs::path held = box.base() / "held";
    const fs::path bound = box.base() / "bound";
    struct Case {
        std::string what;
        fs::path given;
        std::function<void()> set_up;
        std::string reason;
        bool needs_root = false;
    };
    const std::string not_a_folder = "a link or a file, where the files must go to a folder";
    const std::vector<Case> cases = {
        {"missing", held, [] {}, "No such file or directory"},
        {"a file", held, [&] { std::ofstream(held) << "x"; }, not_a_folder},
        {"a link to a folder", held,
         [&] {
             fs::create_directory(box.base() / "real");
             fs::permissions(box.base() / "real", fs::perms(0700));
             fs::create_directory_symlink(box.base() / "real", held);
         },
         not_a_folder},
        {"the swept folder", box.work(), [] {}, "the swept folder or a folder inside it"},
        {"a folder inside it", box.work() / "sub" / "deeper",
         [&] { fs::create_directories(box.work() / "sub" / "deeper"); },
         "the swept folder or a folder inside it"},
        {"open to others", held,
         [&] {
             fs::create_directory(held);
             fs::permissions(held, fs::perms(0777));
         },
         "others may write in it, where the files must go to a folder only this user may "
         "change"},
        {"another user's", held,
         [&] {
             fs::create_directory(held);
             fs::permissions(held, fs::perms(0700));
             ASSERT_EQ(chown(held.c_str(), unprivileged_id, unprivileged_id), 0);
         },
         "another user's folder, where the files must go to one of this user's", true},
        {"on another file system", held,
         [&] {
             fs::create_directory(held);
             ASSERT_TRUE(run_quietly(
                 {"mount", "-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs", held.string()}));
         },
         "on another file system, where a file could only be copied", true},
        // A rename cannot move a file from one mount to another, though both show one file
        // system.
        {"reached through another mount of the same file system", bound,
         [&] {
             fs::create_directory(held);
             fs::permissions(held, fs::perms(0700));
             fs::create_directory(bound);
             ASSERT_TRUE(run_quietly({"mount", "--bind", held.string(), bound.string()}));
         },
         "on another file system, where a file could only be copied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && geteuid() != 0) {
            continue;
        }
        fs::remove_all(box.work());
        fs::create_directory(box.work());
        (void)umount2(bound.c_str(), MNT_DETACH);
        fs::remove_all(bound);
        (void)umount2(held.c_str(), MNT_DETACH);
        fs::remove_all(held);
        fs::remove_all(box.base() / "real");
        box.files({"Film [CZ].avi", "Film [CZ].srt"});
        c.set_up();
        const std::set<std::string> work_before = names_in(box.work());
        const std::string message =
            c.given.string() + ": cannot hold the files: " + c.reason + "\n";
        const ProcessResult preview = box.preview({"--move-to=" + c.given.string()});
        EXPECT_EQ(preview.exit_status, 1);
        EXPECT_EQ(preview.standard_error, "dirsweep-preview: " + message);
        const ProcessResult swept = box.sweep_sorted({"--move-to=" + c.given.string()});
        EXPECT_EQ(swept.exit_status, 1);
        EXPECT_EQ(swept.standard_error, "dirsweep-sorted: " + message);
        EXPECT_EQ(names_in(box.work()), work_before);
        if (fs::is_directory(held)) {
            EXPECT_EQ(names_in(held), std::set<std::string>{});
        }
    }
    (void)umount2(bound.c_str(), MNT_DETACH);
    (void)umount2(held.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace dirsweep::testing
