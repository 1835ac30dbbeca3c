// Races met on purpose, through the shim that runs a step just before a chosen call: whatever
// another program changes between a sweep's decision and its act, no file is lost, and what
// happened is said.

#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/trash_fixture.hpp"

namespace dirsweep::testing {
namespace {

using NativeRaces = TrashAt<Place::native>;

// The members to remove in the order a sweep removes them: by file number where the folder's
// file system removes faster so (ext4, XFS), else by name.
std::vector<std::string> removal_order(const fs::path& folder, std::vector<std::string> names)
{
    struct statfs system {};
    constexpr long ext4 = 0xEF53;
    constexpr long xfs = 0x58465342;
    if (statfs(folder.c_str(), &system) == 0 && (system.f_type == ext4 || system.f_type == xfs)) {
        std::ranges::sort(names, {}, [&](const std::string& name) {
            struct stat status {};
            EXPECT_EQ(lstat((folder / name).c_str(), &status), 0) << name;
            return status.st_ino;
        });
    }
    return names;
}

// The file --largest chose is renamed onto a member's name just before the first deletion.
// Each later removal judges the entry as it is then, not by what the choice read, and goes only
// while the kept file is still the one chosen: in name order (tmpfs) and in file number order
// (ext4, XFS) alike, the chosen bytes survive under their new name, and the rest of the group
// stays.
TEST_F(NativeRaces, AKeptFileRenamedOntoAMemberIsNeitherDeletedNorJudgedByTheChoice)
{
    if (!fs::exists("/dev/shm")) {
        GTEST_SKIP() << "no tmpfs at /dev/shm, whose listing the name order case needs";
    }
    for (const fs::path& parent : {fs::path("/dev/shm"), box.base()}) {
        SCOPED_TRACE(parent.string());
        const Sandbox folder(parent);
        std::ofstream(folder.work() / "A [x].avi") << std::string(5000, 'v');
        folder.files({"A [x].a", "A [x].b", "A [x].c"});
        const std::vector<std::string> order =
            removal_order(folder.work(), {"A [x].a", "A [x].b", "A [x].c"});
        const std::string step =
            "mv " + quoted(folder.work() / "A [x].avi") + " " + quoted(folder.work() / order[1]);
        const ProcessResult swept =
            folder.sweep_sorted({"--largest", "-v"}, shimmed({}, "unlinkat", order[0], step));
        EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
        EXPECT_EQ(swept.standard_output, "deleted " + order[0] + "\n");
        EXPECT_EQ(folder.names_with_dots(), (std::set<std::string>{".", "..", order[1], order[2]}));
        EXPECT_EQ(read_whole(folder.work() / order[1]), std::string(5000, 'v'));
        for (const std::string& stayed : {order[1], order[2]}) {
            EXPECT_NE(swept.standard_error.find(cat("dirsweep-sorted: ", stayed,
                                                    ": stays: A [x].avi, which its group keeps, "
                                                    "is no longer the file chosen\n")),
                      std::string::npos)
                << swept.standard_error;
        }
    }
}

// Stopped from outside (SIGTERM, as Ctrl-C's SIGINT or timeout's), a sweep or a restore whose
// log goes to a file finishes the file it is at, then writes its log and summary, and ends with
// 128 + the signal: every file gone is logged, and every file logged is gone.
TEST_F(NativeRaces, AStoppedSweepOrRestoreLogsEveryFileItMoved)
{
    std::vector<std::string> names;
    names.reserve(20);
    for (int i = 0; i < 20; ++i) {
        names.push_back("S [x] " + std::to_string(i));
    }
    box.files(names);
    const auto gone = [&] {
        std::set<std::string> missing;
        for (const std::string& name : names) {
            if (!box.exists(name)) {
                missing.insert(name);
            }
        }
        return missing;
    };
    const auto logged = [](const std::string& output, const std::string& verb) {
        std::set<std::string> found;
        for (const std::string& line : lines_in_any_order(output)) {
            EXPECT_TRUE(line.starts_with(verb + " ")) << line;
            found.insert(line.substr(verb.size() + 1));
        }
        return found;
    };
    const std::string stop = "kill -TERM $PPID";
    // Stopped halfway, whatever the order of removal; by a closed terminal's SIGHUP as by
    // SIGTERM. (SIGINT cannot be sent so: the shim's step runs through system(), which ignores it
    // in the program while the step runs.)
    std::set<std::string> trashed;
    for (const int signal : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(home_trash());
        box.files(names);
        const std::vector<std::string> order = removal_order(
            box.work(), std::vector<std::string>(std::next(names.begin()), names.end()));
        const ProcessResult swept =
            box.sweep_sorted({"-tv"}, shimmed(at_home(), "renameat2", order[order.size() / 2],
                                              "kill -" + std::to_string(signal) + " $PPID"));
        EXPECT_EQ(swept.exit_status, 128 + signal) << swept.standard_error;
        trashed = gone();
        EXPECT_EQ(trashed.size(), order.size() / 2 + 1);
        EXPECT_EQ(logged(swept.standard_output, "trashed"), trashed);
        EXPECT_NE(swept.standard_error.find("dirsweep-sorted: " + std::to_string(trashed.size()) +
                                            " trashed ("),
                  std::string::npos)
            << swept.standard_error;
    }

    const std::string first_back = *trashed.begin();
    const ProcessResult restored =
        box.restore({"-v"}, shimmed(at_home(), "renameat2", first_back, stop));
    EXPECT_EQ(restored.exit_status, 128 + SIGTERM) << restored.standard_error;
    EXPECT_EQ(logged(restored.standard_output, "restored"), std::set<std::string>{first_back});
    EXPECT_EQ(gone().size(), trashed.size() - 1);
}

// Killed outright (SIGKILL, which nothing can defer), a sweep whose log goes to a file leaves a
// log that names every file it moved until a tenth of a second before: here the kill comes half
// a second after the last move, while the sweep waits in a call.
TEST_F(NativeRaces, ASweepKilledOutrightHasLoggedEveryMoveUntilATenthOfASecondBefore)
{
    std::vector<std::string> names;
    names.reserve(20);
    for (int i = 0; i < 20; ++i) {
        names.push_back("K [x] " + std::to_string(i));
    }
    box.files(names);
    const std::vector<std::string> order =
        removal_order(box.work(), std::vector<std::string>(std::next(names.begin()), names.end()));
    const ProcessResult killed = box.sweep_sorted(
        {"-tv"},
        shimmed(at_home(), "renameat2", order[order.size() / 2], "sleep 0.5; kill -KILL $PPID"));
    ASSERT_EQ(killed.exit_status, 128 + SIGKILL) << killed.standard_error;
    std::set<std::string> gone;
    for (const std::string& name : names) {
        if (!box.exists(name)) {
            gone.insert(name);
        }
    }
    EXPECT_EQ(gone.size(), order.size() / 2);
    std::set<std::string> logged;
    for (const std::string& line : lines_in_any_order(killed.standard_output)) {
        EXPECT_TRUE(line.starts_with("trashed ")) << line;
        logged.insert(line.substr(8));
    }
    EXPECT_EQ(logged, gone);
}

}  // namespace
}  // namespace dirsweep::testing
