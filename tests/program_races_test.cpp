// Races met on purpose, through the shim that runs a step just before a chosen call: whatever
// another program changes between a sweep's decision and its act, no file is lost, and what
// happened is said.

#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "trash_fixture.hpp"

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
        const std::string step = "mv " + quoted(folder.work() / "A [x].avi") + " " +
                                 quoted(folder.work() / order[1]);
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

}  // namespace
}  // namespace dirsweep::testing
