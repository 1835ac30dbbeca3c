// dirsweep-restore: what a folder's trashes hold from it comes back byte for byte, by renames
// that replace nothing; what cannot come back stays in the trash with its record, and is named.
// Every case runs with a home of its own.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/trash_fixture.hpp"

namespace dirsweep::testing {
namespace {

using namespace std::string_literals;

using PosixRestore = TrashAt<Place::posix>;
using NativeRestore = TrashAt<Place::native>;

// Every entry below `folder` and what it holds: a file's bytes, a folder's mark.
std::map<std::string, std::string> contents_of(const fs::path& folder)
{
    std::map<std::string, std::string> held;
    if (!fs::exists(folder)) {
        return held;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        held[fs::relative(entry.path(), folder).string()] =
            entry.is_directory() ? "<folder>" : read_whole(entry.path());
    }
    return held;
}

// An info file of the home trash's own making, for `path` (encoded already) and `date`.
void write_info(const fs::path& trash, const std::string& name, const std::string& path,
                const std::string& date = "2026-03-04T05:06:07")
{
    fs::create_directories(trash / "info");
    std::ofstream(trash / "info" / (name + ".trashinfo"))
        << "[Trash Info]\nPath=" << path << "\nDeletionDate=" << date << "\n";
}

// Gives every info file in `trash` the deletion date `date`, as an older sweep would have.
void redate(const fs::path& trash, const std::string& date)
{
    for (const std::string& info : names_in(trash / "info")) {
        std::string text = read_whole(trash / "info" / info);
        const std::size_t at = text.find("DeletionDate=") + std::string("DeletionDate=").size();
        text.replace(at, date.size(), date);
        std::ofstream(trash / "info" / info) << text;
    }
}

std::string restore_line(const std::string& fate, const std::string& name)
{
    return fate + std::string(19 - fate.size(), ' ') + name + "\n";
}

bool trash_put_missing(const fs::path& where)
{
    return run_process({"trash-put", "--version"},
                       {.working_directory = where, .capture_directory = where})
               .exit_status == 127;
}

TEST_F(PosixRestore, ASweepIsUndoneByteForByteAndAnotherFoldersFilesStayInTheTrash)
{
    if (trash_put_missing(box.base()) && !in_ci()) {
        GTEST_SKIP() << "trash-put is missing (bash scripts/setup.sh installs trash-cli)";
    }
    const std::string odd = "\xff [z]";  // not UTF-8
    box.files({"Film [CZ].avi", "Film [CZ].nfo", "Film [CZ].srt", "a b%c [x].a", "a b%c [x].b",
               "nl\nx [y].a", "nl\nx [y].b", odd + ".a", odd + ".b", "by hand.txt"});
    box.directory("a folder");
    std::ofstream(in_work("a folder/inside")) << "inside";
    const fs::path other = box.base() / "other";
    fs::create_directory(other);
    for (const std::string name : {"O [x].a", "O [x].b"}) {
        std::ofstream(other / name) << name;
    }
    const auto before = contents_of(box.work());

    ASSERT_EQ(box.sweep_sorted({"-t"}, at_home()).exit_status, 0);
    ASSERT_EQ(box.sweep_sorted({"-t", other.string()}, at_home()).exit_status, 0);
    // What another tool trashes from the folder comes back as well, a folder as a folder.
    const ProcessResult put =
        run_process({"trash-put", "by hand.txt", "a folder"}, at_home_in(box.work()));
    ASSERT_EQ(put.exit_status, 0) << put.standard_error;
    ASSERT_EQ(trashed_files(home_trash()).size(), 8U);

    const ProcessResult restored = box.restore({"-0"}, at_home());
    EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
    EXPECT_EQ(restored.standard_error, "dirsweep-restore: 7 restored, 0 stayed in the trash\n");
    std::set<std::string> logged;
    for (const auto& [verb, name] : preview_records(restored.standard_output)) {
        EXPECT_EQ(verb, "restored");
        logged.insert(name);
    }
    EXPECT_EQ(logged,
              (std::set<std::string>{"Film [CZ].nfo", "Film [CZ].srt", "a b%c [x].b", "nl\nx [y].b",
                                     odd + ".b", "by hand.txt", "a folder"}));
    EXPECT_EQ(contents_of(box.work()), before);
    EXPECT_EQ(trashed_files(home_trash()),
              (std::map<std::string, std::string>{{(other / "O [x].b").string(), "O [x].b"}}));
    EXPECT_EQ(names_in(home_trash() / "files"), std::set<std::string>{"O [x].b"});

    const ProcessResult listed = run_process({"trash-list"}, at_home_in(box.base()));
    EXPECT_EQ(listed.exit_status, 0) << listed.standard_error;
    EXPECT_EQ(listed.standard_output.find(box.work().string() + "/"), std::string::npos)
        << listed.standard_output;
    EXPECT_NE(listed.standard_output.find((other / "O [x].b").string()), std::string::npos);

    const ProcessResult again = box.restore({}, at_home());
    EXPECT_EQ(again.exit_status, 0);
    // Nothing of this folder's, and where to look instead.
    EXPECT_EQ(again.standard_error,
              "dirsweep-restore: .: the trash holds no file from this folder; it holds 1 from "
              "other folders, the newest from " +
                  other.string() + "\n");
}

TEST_F(PosixRestore, ATakenNameStaysInTheTrashAndIsNamedAndADryRunChangesNothing)
{
    box.files({"F [x].a", "F [x].b", "F [x].c", "G [x].a", "G [x].b"});
    ASSERT_EQ(box.sweep_sorted({"-t"}, at_home()).exit_status, 0);
    std::ofstream(in_work("F [x].b")) << "made since";
    const auto folder_before = contents_of(box.work());
    const auto trash_before = contents_of(home_trash());

    const ProcessResult dry = box.restore({"-n"}, at_home());
    EXPECT_EQ(dry.exit_status, 0);
    EXPECT_EQ(dry.standard_output, restore_line("stay: taken", "F [x].b") +
                                       restore_line("restore", "F [x].c") +
                                       restore_line("restore", "G [x].b"));
    EXPECT_EQ(dry.standard_error,
              "dirsweep-restore: 2 would come back, 1 would stay in the trash\n");
    const ProcessResult records = box.restore({"-n0"}, at_home());
    EXPECT_EQ(records.standard_output,
              "stay: taken\tF [x].b\0restore\tF [x].c\0restore\tG [x].b\0"s);
    EXPECT_EQ(contents_of(box.work()), folder_before);
    EXPECT_EQ(contents_of(home_trash()), trash_before);

    const ProcessResult restored = box.restore({"-v"}, at_home());
    EXPECT_EQ(restored.exit_status, 1);
    EXPECT_EQ(restored.standard_output, "restored F [x].c\nrestored G [x].b\n");
    EXPECT_EQ(restored.standard_error,
              "dirsweep-restore: F [x].b: a file of that name is in the folder; it stays in the "
              "trash\ndirsweep-restore: 2 restored, 1 stayed in the trash\n");
    EXPECT_EQ(read_whole(in_work("F [x].b")), "made since");
    EXPECT_EQ(read_whole(in_work("F [x].c")), "F [x].c");
    const auto held = trashed_files(home_trash());
    ASSERT_EQ(held.size(), 1U);
    EXPECT_EQ(read_whole(home_trash() / "files" / held.at(in_work("F [x].b").string())), "F [x].b");
}

// Two sweeps of one folder: --last and --since take the second, and of a name trashed by both
// the newer comes back.
TEST_F(PosixRestore, LastAndSinceTakeTheLaterSweepAndOfANameTrashedTwiceTheNewestComesBack)
{
    box.files({"A [x].a", "A [x].b", "B [x].a", "B [x].b"});
    ASSERT_EQ(box.sweep_sorted({"-t"}, at_home()).exit_status, 0);
    redate(home_trash(), "2026-01-02T03:04:05");
    std::ofstream(in_work("A [x].b")) << "A again";
    box.files({"C [x].a", "C [x].b"});
    ASSERT_EQ(box.sweep_sorted({"-t"}, at_home()).exit_status, 0);

    const std::string second =
        restore_line("restore", "A [x].b") + restore_line("restore", "C [x].b");
    for (const std::vector<std::string>& scope : {std::vector<std::string>{"--last"},
                                                  {"--since=2026-01-02T03:04:06"},
                                                  {"--since", "2026-01-02T03:04:06"}}) {
        SCOPED_TRACE(scope.front());
        std::vector<std::string> args = scope;
        args.emplace_back("-n");
        EXPECT_EQ(box.restore(args, at_home()).standard_output, second);
    }
    const std::string all = restore_line("restore", "A [x].b") +
                            restore_line("stay: twice", "A [x].b") +
                            restore_line("restore", "B [x].b") + restore_line("restore", "C [x].b");
    EXPECT_EQ(box.restore({"-n", "--since=2026-01-02"}, at_home()).standard_output, all);
    EXPECT_EQ(box.restore({"-n"}, at_home()).standard_output, all);
    EXPECT_EQ(box.restore({"-n", "--since=2026-01-02T03:04:05"}, at_home()).standard_output, all);

    // Everything at once: the older A [x].b stays, and says where.
    const fs::path copy = box.base() / "copy";
    fs::copy(box.base() / "home", copy, fs::copy_options::recursive);
    const ProcessResult whole = box.restore({}, at_home());
    EXPECT_EQ(whole.exit_status, 1);
    const auto held = trashed_files(home_trash());
    ASSERT_EQ(held.size(), 1U);
    EXPECT_EQ(read_whole(home_trash() / "files" / held.begin()->second), "A [x].b");
    EXPECT_EQ(whole.standard_error,
              "dirsweep-restore: A [x].b: trashed again later, and the later one comes back; "
              "this one stays in the trash as " +
                  (home_trash() / "files" / held.begin()->second).string() + "\n");
    EXPECT_EQ(read_whole(in_work("A [x].b")), "A again");

    // The second sweep alone, from the trash as it was.
    for (const std::string name : {"A [x].b", "B [x].b", "C [x].b"}) {
        fs::remove(in_work(name));
    }
    fs::remove_all(box.base() / "home");
    fs::rename(copy, box.base() / "home");
    const ProcessResult last = box.restore({"--last", "-v"}, at_home());
    EXPECT_EQ(last.exit_status, 0) << last.standard_error;
    EXPECT_EQ(last.standard_output, "restored A [x].b\nrestored C [x].b\n");
    EXPECT_EQ(read_whole(in_work("A [x].b")), "A again");
    EXPECT_FALSE(box.exists("B [x].b"));
    EXPECT_EQ(trashed_files(home_trash()).size(), 2U);
}

// Two sweeps of one name in one second: their records give one deletion date, and the one
// written later is the later sweep's, whose file comes back. Where two records are of one
// moment in both, which is the later cannot be told, and neither comes back.
TEST_F(PosixRestore, OfTwoSweepsInOneSecondTheLaterOnesFileComesBack)
{
    const fs::path trash = home_trash();
    box.files({"A [x].a", "A [x].b"});
    ASSERT_EQ(box.sweep_sorted({"-t"}, at_home()).exit_status, 0);
    std::ofstream(in_work("A [x].b")) << "newer";
    ASSERT_EQ(box.sweep_sorted({"-t"}, at_home()).exit_status, 0);
    // The same second for both, each record keeping when it was written.
    std::map<std::string, fs::file_time_type> written;
    for (const std::string& info : names_in(trash / "info")) {
        written[info] = fs::last_write_time(trash / "info" / info);
    }
    ASSERT_EQ(written.size(), 2U);
    ASSERT_NE(written.begin()->second, std::next(written.begin())->second);
    redate(trash, "2026-01-02T03:04:05");
    for (const auto& [info, time] : written) {
        fs::last_write_time(trash / "info" / info, time);
    }
    const ProcessResult last = box.restore({"--last", "-v"}, at_home());
    EXPECT_EQ(last.exit_status, 1);
    EXPECT_EQ(last.standard_output, "restored A [x].b\n");
    EXPECT_EQ(read_whole(in_work("A [x].b")), "newer");
    // The older stays: the first sweep's, which had the name free in the trash.
    EXPECT_EQ(names_in(trash / "files"), std::set<std::string>{"A [x].b"});
    const std::string left = "A [x].b";
    EXPECT_EQ(last.standard_error,
              "dirsweep-restore: A [x].b: trashed again later, and the later one comes back; "
              "this one stays in the trash as " +
                  (trash / "files" / left).string() +
                  "\ndirsweep-restore: 1 restored, 1 stayed in the trash\n");

    // Of one moment: both stay, and say so.
    fs::remove(in_work("A [x].b"));
    std::ofstream(trash / "files/A [x].b.2") << "other";
    write_info(trash, "A [x].b.2", box.work().string() + "/A%20%5Bx%5D.b", "2026-01-02T03:04:05");
    fs::last_write_time(trash / "info/A [x].b.2.trashinfo",
                        fs::last_write_time(trash / "info" / (left + ".trashinfo")));
    const ProcessResult tied = box.restore({"--last"}, at_home());
    EXPECT_EQ(tied.exit_status, 1);
    EXPECT_FALSE(box.exists("A [x].b"));
    const std::string at_once =
        "dirsweep-restore: A [x].b: trashed more than once at the same moment, so none of them "
        "comes back; this one stays in the trash as ";
    EXPECT_EQ(lines_in_any_order(tied.standard_error),
              lines_in_any_order(at_once + (trash / "files" / left).string() + "\n" + at_once +
                                 (trash / "files/A [x].b.2").string() + "\n"));
}

// Records another tool may leave: each that is not whole stays as it is and is named, one whose
// file is gone is named, a folder comes back as one, and a path through a link to the folder
// is the folder's.
TEST_F(PosixRestore, RecordsThatAreNotWholeOrWhoseFileIsGoneStayAsTheyAreAndAreNamed)
{
    const fs::path trash = home_trash();
    fs::create_directories(trash / "files");
    const fs::path link = box.base() / "link";
    fs::create_directory_symlink(box.work(), link);
    write_info(trash, "linked", (link / "linked").string());
    std::ofstream(trash / "files" / "linked") << "linked";
    write_info(trash, "folder", box.work().string() + "/a%20folder");
    fs::create_directory(trash / "files" / "folder");
    std::ofstream(trash / "files" / "folder" / "inside") << "inside";
    write_info(trash, "gone", box.work().string() + "/gone");
    fs::last_write_time(trash / "info/gone.trashinfo",
                        fs::file_time_type::clock::now() - std::chrono::minutes(2));
    write_info(trash, "elsewhere", "/elsewhere/x");
    std::ofstream(trash / "files" / "elsewhere") << "elsewhere";
    std::ofstream(trash / "info" / "garbage.trashinfo") << "not a record";
    std::ofstream(trash / "info" / "undated.trashinfo")
        << "[Trash Info]\nPath=" << box.work().string() << "/undated\n";
    std::ofstream(trash / "files" / "undated") << "undated";
    write_info(trash, "badly", box.work().string() + "/bad%zz");
    // A record whose file would be the trash itself.
    write_info(trash, ".", box.work().string() + "/the%20trash");

    const ProcessResult dry = box.restore({"-n"}, at_home());
    EXPECT_EQ(lines_in_any_order(dry.standard_output),
              lines_in_any_order(
                  restore_line("restore", "a folder") + restore_line("stay: missing", "gone") +
                  restore_line("restore", "linked") +
                  restore_line("stay: unreadable", (trash / "info/garbage.trashinfo").string()) +
                  restore_line("stay: unreadable", (trash / "info/undated.trashinfo").string()) +
                  restore_line("stay: unreadable", (trash / "info/badly.trashinfo").string()) +
                  restore_line("stay: unreadable", (trash / "info/..trashinfo").string())));

    const auto before = contents_of(trash);
    const ProcessResult restored = box.restore({}, at_home());
    EXPECT_EQ(restored.exit_status, 1);
    const std::string unreadable =
        ": a trash record that cannot be read or is not whole; it stays as it is\n";
    EXPECT_EQ(lines_in_any_order(restored.standard_error),
              lines_in_any_order(
                  "dirsweep-restore: gone: its file is missing from the trash; its record " +
                  (trash / "info/gone.trashinfo").string() +
                  ", of a move that never happened, is removed\n" +
                  "dirsweep-restore: " + (trash / "info/garbage.trashinfo").string() + unreadable +
                  "dirsweep-restore: " + (trash / "info/undated.trashinfo").string() + unreadable +
                  "dirsweep-restore: " + (trash / "info/badly.trashinfo").string() + unreadable +
                  "dirsweep-restore: " + (trash / "info/..trashinfo").string() + unreadable));
    EXPECT_EQ(read_whole(in_work("linked")), "linked");
    EXPECT_EQ(read_whole(in_work("a folder/inside")), "inside");
    auto left = before;
    for (const std::string gone :
         {"files/linked", "info/linked.trashinfo", "files/folder", "files/folder/inside",
          "info/folder.trashinfo", "info/gone.trashinfo"}) {
        left.erase(gone);
    }
    EXPECT_EQ(contents_of(trash), left);
}

// A sweep killed between an info file and its rename leaves a record of a file that never left
// the folder. A restore says so, removes that record and does not fail for it, once the record
// is a minute old; a younger one whose file is missing may be another program's, about to move
// its file, and is named and left alone, as is one a sweep still holds locked (exit 1). A record
// of a subfolder's file is no file of this folder's.
TEST_F(NativeRestore, ARecordOfAMoveThatNeverHappenedIsRemovedAndFailsNothing)
{
    box.files({"K [x].a", "K [x].b"});
    const ProcessResult killed =
        box.sweep_sorted({"-t"}, shimmed(at_home(), "renameat2", "K [x].b", "kill -KILL $PPID"));
    ASSERT_EQ(killed.exit_status, 128 + SIGKILL) << killed.standard_error;
    const fs::path trash = home_trash();
    ASSERT_EQ(names_in(trash / "info"), std::set<std::string>{"K [x].b.trashinfo"});
    const auto ago = [](auto age) { return fs::file_time_type::clock::now() - age; };
    fs::last_write_time(trash / "info/K [x].b.trashinfo", ago(std::chrono::seconds(70)));
    write_info(trash, "coming", box.work().string() + "/coming");
    fs::last_write_time(trash / "info/coming.trashinfo", ago(std::chrono::seconds(50)));
    write_info(trash, "locked", box.work().string() + "/locked");
    fs::last_write_time(trash / "info/locked.trashinfo", ago(std::chrono::minutes(5)));
    const int lock = open((trash / "info/locked.trashinfo").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    box.directory("sub");
    write_info(trash, "below", box.work().string() + "/sub/below");
    std::ofstream(trash / "files/below") << "below";

    const ProcessResult restored = box.restore({}, at_home());
    close(lock);
    EXPECT_EQ(restored.exit_status, 1) << restored.standard_error;
    EXPECT_EQ(lines_in_any_order(restored.standard_error),
              lines_in_any_order(
                  "dirsweep-restore: K [x].b: its file is missing from the trash; its record " +
                  (trash / "info/K [x].b.trashinfo").string() +
                  ", of a move that never happened, is removed\n"
                  "dirsweep-restore: coming: its file is missing from the trash; its record " +
                  (trash / "info/coming.trashinfo").string() +
                  " stays as it is\n"
                  "dirsweep-restore: locked: a sweep still running holds its trash record; it "
                  "stays as it is\n"));
    EXPECT_EQ(names_in(trash / "info"),
              (std::set<std::string>{"coming.trashinfo", "below.trashinfo", "locked.trashinfo"}));
    EXPECT_EQ(read_whole(in_work("K [x].b")), "K [x].b");
    EXPECT_FALSE(box.exists("sub/below"));
}

// A restore that starts while a sweep is between an info file and its file's move leaves the
// record, which the sweep holds locked, as the sweep's own: the file arrives with its record,
// and a later restore brings it back.
TEST_F(NativeRestore, ARestoreBesideARunningSweepStrandsNothing)
{
    box.files({"L [x].a", "L [x].b"});
    const fs::path trash = home_trash();
    const fs::path said = box.base() / "said";
    // The record is older than the minute in which another tool's could still be on its way.
    const std::string step = "touch -d '-2 minutes' " + quoted(trash / "info/L [x].b.trashinfo") +
                             " && cd " + quoted(box.work()) + " && " +
                             quoted(fs::path(target().restore)) + " >" + quoted(said) + " 2>&1";
    const ProcessResult swept =
        box.sweep_sorted({"-t"}, shimmed(at_home(), "renameat2", "L [x].b", step));
    EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
    EXPECT_EQ(read_whole(said),
              "dirsweep-restore: L [x].b: a sweep still running holds its trash record; it stays "
              "as it is\n");
    EXPECT_EQ(names_in(trash / "info"), std::set<std::string>{"L [x].b.trashinfo"});
    EXPECT_EQ(names_in(trash / "files"), std::set<std::string>{"L [x].b"});
    const ProcessResult restored = box.restore({}, at_home());
    EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
    EXPECT_EQ(read_whole(in_work("L [x].b")), "L [x].b");
}

// A folder of the path replaced by a link since the sweep: a tree's restore never follows it,
// so nothing goes back to where the link leads; the file stays in the trash, said.
TEST_F(PosixRestore, ATreesRestoreNeverFollowsALinkThatReplacedAFolder)
{
    box.directory("sub");
    box.files({"sub/A [x].a", "sub/A [x].b"});
    const ProcessResult swept = box.sweep_sorted({"-r", "-t"}, at_home());
    ASSERT_EQ(swept.exit_status, 0) << swept.standard_error;
    ASSERT_FALSE(box.exists("sub/A [x].b"));
    const fs::path elsewhere = box.base() / "elsewhere";
    fs::create_directory(elsewhere);
    fs::rename(box.work() / "sub", box.base() / "sub moved");
    fs::create_directory_symlink(elsewhere, box.work() / "sub");
    const ProcessResult restored = box.restore({"-r", "--last"}, at_home());
    EXPECT_EQ(restored.exit_status, 1);
    EXPECT_EQ(restored.standard_error,
              "dirsweep-restore: sub/A [x].b: its folder sub cannot be entered: a link, which is "
              "never followed; it stays in the trash\n");
    EXPECT_EQ(names_in(elsewhere), std::set<std::string>{});
    EXPECT_EQ(names_in(home_trash() / "files"), std::set<std::string>{"A [x].b"});
}

// A top directory its users may enter but not list (mode 711, as shared disks' often are): a
// user's own trash there is found all the same, by the sweep and by the restore.
TEST_F(NativeRestore, ATopDirectoryThatMayBeEnteredButNotListedHidesNoTrash)
{
    if (const char* reason = why_no_mount()) {
        GTEST_SKIP() << reason;
    }
    const fs::path top = box.base() / "disk";
    const Mounted tmpfs(top, {"mount", "-t", "tmpfs", "-o", "size=1m,mode=711", "tmpfs"});
    ASSERT_TRUE(tmpfs.mounted());
    const fs::path folder = top / "w";
    const fs::path trash = top / (".Trash-" + std::to_string(unprivileged_id));
    for (const fs::path& made : {folder, trash, trash / "files", trash / "info"}) {
        fs::create_directory(made);
        fs::permissions(made, fs::perms(0700));
        ASSERT_EQ(chown(made.c_str(), unprivileged_id, unprivileged_id), 0);
    }
    for (const std::string name : {"F [x].a", "F [x].b"}) {
        std::ofstream(folder / name) << name;
        ASSERT_EQ(chown((folder / name).c_str(), unprivileged_id, unprivileged_id), 0);
    }
    const ProcessOptions as_user = at_home({.as_unprivileged_user = true});
    const ProcessResult swept = box.sweep_sorted({"-t", folder.string()}, as_user);
    ASSERT_EQ(swept.exit_status, 0) << swept.standard_error;
    EXPECT_EQ(names_in(trash / "files"), std::set<std::string>{"F [x].b"});
    const ProcessResult restored = box.restore({"-v", folder.string()}, as_user);
    EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
    EXPECT_EQ(restored.standard_output, "restored F [x].b\n");
    EXPECT_EQ(read_whole(folder / "F [x].b"), "F [x].b");
}

// Every record of the folder's is held in memory. Where that is short (20,000 records under a
// limit on the address space), the restore says why, exits with 1 and has moved nothing; it is
// never ended by an uncaught exception. The limits are walked upwards, from where the program
// cannot even load its libraries to where it has room, so that some run meets the shortage,
// whatever this build needs.
TEST_F(NativeRestore, WhereMemoryIsShortTheRestoreSaysSoAndMovesNothing)
{
    const fs::path trash = home_trash();
    fs::create_directories(trash / "files");
    constexpr int records = 20'000;
    for (int i = 0; i < records; ++i) {
        const std::string name = "a file of a long name, to take room, " + std::to_string(i);
        write_info(trash, name, box.work().string() + "/" + name);
        std::ofstream(trash / "files" / name).close();
    }
    const auto limited = [&](int kibibytes, const std::string& flag) {
        return run_process(
            {"sh", "-c", "ulimit -v " + std::to_string(kibibytes) + R"( && exec "$0" "$@")",
             target().restore, flag, box.work().string()},
            at_home_in(box.base()));
    };
    int short_at = 0;
    for (int kibibytes = 24'000; kibibytes <= 200'000 && short_at == 0; kibibytes += 4'000) {
        const ProcessResult dry = limited(kibibytes, "-n");
        if (dry.exit_status == 127) {
            continue;  // too little to load the program's libraries
        }
        ASSERT_TRUE(dry.exit_status == 0 || dry.exit_status == 1)
            << kibibytes << " KiB: " << dry.exit_status << " " << dry.standard_error;
        if (dry.exit_status == 1) {
            EXPECT_EQ(dry.standard_error,
                      "dirsweep-restore: " + box.work().string() + ": Cannot allocate memory\n");
            short_at = kibibytes;
        }
    }
    ASSERT_NE(short_at, 0) << "no limit met a shortage: the case checked nothing";
    const ProcessResult restored = limited(short_at, "-v");
    EXPECT_EQ(restored.exit_status, 1) << restored.standard_error;
    EXPECT_EQ(restored.standard_output, "");
    EXPECT_EQ(names_in(trash / "info").size(), std::size_t{records});
    EXPECT_EQ(box.names_with_dots(), (std::set<std::string>{".", ".."}));
}

// A folder its user may not change: every rename fails, and each file stays in the trash with
// its record; once the folder may be changed, one run brings them all back.
TEST_F(PosixRestore, ARestoreThatCannotRenameLosesNothing)
{
    box.files({"F [x].a", "F [x].b", "F [x].c"});
    const ProcessOptions as_user = at_home({.as_unprivileged_user = true});
    if (geteuid() == 0) {
        ASSERT_EQ(chown(home().c_str(), unprivileged_id, unprivileged_id), 0);
        for (const std::string name : {"", "F [x].a", "F [x].b", "F [x].c"}) {
            ASSERT_EQ(chown(in_work(name).c_str(), unprivileged_id, unprivileged_id), 0);
        }
    }
    ASSERT_EQ(box.sweep_sorted({"-t"}, as_user).exit_status, 0);
    const auto trash_before = contents_of(home_trash());
    ASSERT_EQ(trashed_files(home_trash()).size(), 2U);

    fs::permissions(box.work(), fs::perms(0555));
    const ProcessResult refused = box.restore({"-v"}, as_user);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.standard_output, "");
    const std::string denied = ": cannot be put back: Permission denied; it stays in the trash\n";
    EXPECT_EQ(refused.standard_error, "dirsweep-restore: F [x].b" + denied +
                                          "dirsweep-restore: F [x].c" + denied +
                                          "dirsweep-restore: 0 restored, 2 stayed in the trash\n");
    EXPECT_EQ(contents_of(home_trash()), trash_before);
    EXPECT_EQ(box.names_with_dots(), (std::set<std::string>{".", "..", "F [x].a"}));

    fs::permissions(box.work(), fs::perms(0755));
    const ProcessResult restored = box.restore({}, as_user);
    EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
    EXPECT_EQ(read_whole(in_work("F [x].b")), "F [x].b");
    EXPECT_EQ(read_whole(in_work("F [x].c")), "F [x].c");
    EXPECT_EQ(trashed_files(home_trash()).size(), 0U);
}

// Where the file system has no rename that refuses to replace, a file comes back by a link to
// its name (which fails rather than replaces) and a folder onto an empty folder made for it.
// What another program writes at the name just before, or puts into the folder made, is never
// replaced: the trashed one stays where it is, with its record, and is named. Where there are no
// links either (exFAT through FUSE), the file comes back onto an empty file that reserves the
// name, and only while it is still that empty file.
TEST_F(NativeRestore, WithoutARenameThatRefusesToReplaceNothingWrittenMeanwhileIsReplaced)
{
    const fs::path trash = home_trash();
    const auto trashed = [&] {
        fs::remove_all(trash);
        fs::create_directories(trash / "files/folder");
        std::ofstream(trash / "files/folder/inside") << "inside";
        write_info(trash, "folder", box.work().string() + "/folder");
        // Under another name in files/ than in the folder, as a name taken in the trash is.
        std::ofstream(trash / "files/file.2") << "file";
        write_info(trash, "file.2", box.work().string() + "/file");
    };
    const std::string no_flags = "renameat2:" + std::to_string(EINVAL);
    const std::string no_links = no_flags + ",linkat:" + std::to_string(EPERM);
    for (const std::string& refused : {no_flags, no_links}) {
        SCOPED_TRACE(refused);
        trashed();
        const ProcessResult restored = box.restore({"-v"}, shimmed(at_home(), "", "", "", refused));
        EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
        EXPECT_EQ(restored.standard_output, "restored file\nrestored folder\n");
        EXPECT_EQ(read_whole(in_work("file")), "file");
        EXPECT_EQ(read_whole(in_work("folder/inside")), "inside");
        EXPECT_EQ(names_in(trash / "info"), std::set<std::string>{});
        fs::remove_all(in_work("file"));
        fs::remove_all(in_work("folder"));
    }
    const std::string taken = ": a file of that name is in the folder; it stays in the trash\n";
    struct Meanwhile {
        std::string refused;
        std::string calls;  // the step comes just before the first of these on `name`
        std::string name;
        std::string step;
        std::string stays;
    };
    const fs::path written = in_work("file");
    for (const Meanwhile& meanwhile : std::vector<Meanwhile>{
             {no_flags, "linkat", "file.2", "echo new > " + quoted(written), "file"},
             // Just before the reservation is checked, a moment after it was made.
             {no_links, "fstatat", "file", "echo new > " + quoted(written), "file"},
             {no_flags, "renameat", "folder", "echo new > " + quoted(in_work("folder/new")),
              "folder"},
         }) {
        SCOPED_TRACE(meanwhile.refused + " " + meanwhile.calls + " " + meanwhile.name);
        trashed();
        const ProcessResult restored = box.restore(
            {"-v"},
            shimmed(at_home(), meanwhile.calls, meanwhile.name, meanwhile.step, meanwhile.refused));
        EXPECT_EQ(restored.exit_status, 1);
        const bool file = meanwhile.stays == "file";
        EXPECT_EQ(restored.standard_output, file ? "restored folder\n" : "restored file\n");
        EXPECT_EQ(restored.standard_error,
                  "dirsweep-restore: " + meanwhile.stays + taken +
                      "dirsweep-restore: 1 restored, 1 stayed in the trash\n");
        EXPECT_EQ(read_whole(in_work(file ? "file" : "folder/new")), "new\n");
        EXPECT_EQ(
            file ? read_whole(trash / "files/file.2") : read_whole(trash / "files/folder/inside"),
            file ? "file" : "inside");
        EXPECT_EQ(names_in(trash / "info"),
                  std::set<std::string>{file ? "file.2.trashinfo" : "folder.trashinfo"});
        fs::remove_all(in_work("file"));
        fs::remove_all(in_work("folder"));
    }
}

// A sweep of 5,000 files undone by one --last, from the home trash and from the trash at the
// top of a second file system (whose records give paths relative to its top, or whole ones).
TEST_F(NativeRestore, AFiveThousandFileSweepIsUndoneByOneLastOnEitherTrash)
{
    const char* no_mount = why_no_mount();
    if (no_mount != nullptr && in_ci()) {
        FAIL() << no_mount;
    }
    const fs::path image = box.base() / "ext4.img";
    const fs::path top = box.base() / "ext4";
    std::optional<Mounted> ext4;
    if (no_mount == nullptr) {
        ASSERT_TRUE(made_image(image, std::uintmax_t{64} << 20U, {"mkfs.ext4", "-q", "-F"}));
        ext4.emplace(top, std::vector<std::string>{"mount", "-o", "loop", image.string()});
        ASSERT_TRUE(ext4->mounted());
    }
    for (const bool second_file_system : {false, true}) {
        SCOPED_TRACE(second_file_system ? "the top directory's trash" : "the home trash");
        if (second_file_system && no_mount != nullptr) {
            continue;
        }
        const fs::path folder = second_file_system ? top / "sub/w" : box.base() / "five";
        const fs::path trash =
            second_file_system ? top / (".Trash-" + std::to_string(geteuid())) : home_trash();
        fs::create_directories(folder);
        for (int group = 0; group < 5000; ++group) {
            for (const char* ending : {".a", ".b"}) {
                const std::string name = cat("G", std::to_string(group), " [x]", ending);
                std::ofstream(folder / name) << name << group;
            }
        }
        const auto before = contents_of(folder);
        // An earlier file of the folder's, which --last leaves in the trash.
        fs::create_directories(trash / "files");
        std::ofstream(trash / "files/earlier") << "earlier";
        write_info(trash, "earlier", (folder / "earlier").string(), "2026-01-01T00:00:00");
        for (const fs::path& made : {trash, trash / "files", trash / "info"}) {
            fs::permissions(made, fs::perms::owner_all);  // a top directory's trash is private
        }
        const ProcessResult swept = box.sweep_sorted({"-t", folder.string()}, at_home());
        ASSERT_EQ(swept.exit_status, 0) << swept.standard_error;
        ASSERT_EQ(names_in(trash / "files").size(), 5001U);
        if (second_file_system) {
            // A record in the home trash, on another file system, for a file of this folder's:
            // no rename could bring it back, and that trash is not looked in.
            std::ofstream(home_trash() / "files/from home") << "from home";
            write_info(home_trash(), "from home", (folder / "from%20home").string(),
                       "2099-01-01T00:00:00");
            EXPECT_FALSE(fs::exists(home_trash() / "files/G0 [x].b"));
            EXPECT_NE(read_whole(trash / "info/G0 [x].b.trashinfo").find("\nPath=sub/w/G0"),
                      std::string::npos);
        }

        const ProcessResult restored = box.restore({"--last", folder.string()}, at_home());
        EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
        EXPECT_EQ(restored.standard_error, "");
        EXPECT_EQ(contents_of(folder), before);
        EXPECT_EQ(names_in(trash / "files"), std::set<std::string>{"earlier"});
        EXPECT_EQ(names_in(trash / "info"), std::set<std::string>{"earlier.trashinfo"});
    }
    if (no_mount != nullptr) {
        GTEST_SKIP() << "the second file system's trash is not tried: " << no_mount;
    }
}

}  // namespace
}  // namespace dirsweep::testing
