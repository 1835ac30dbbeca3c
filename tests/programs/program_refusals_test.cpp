// Refusals the kernel gives, and a standard error that cannot be written: each refusal is one
// message, and the walk goes on.

#include "support/program_fixture.hpp"

namespace dirsweep::testing {
namespace {

// Windows has no directory write permission to withhold, and under Wine the program runs as the
// prefix's owner: these are POSIX cases.
TEST_F(PosixProgram, FilesInADirectoryTheUserMayNotWriteSurviveAndAreReported)
{
    const std::vector<std::string> group = {"W [x].1", "W [x].2", "W [x].3", "W [x].4"};
    box.files(group);
    // Mode 0555 leaves read and search but no write, so the folder can be listed while each
    // removal in it is refused. The sweep runs unprivileged because root is not held to these
    // bits.
    fs::permissions(box.work(), fs::perms(0555));
    expect_group_swept(box, group, [](const std::string&) { return true; }, {},
                       {.as_unprivileged_user = true});
    EXPECT_EQ(survivors(box, group), group.size());
}

// Mode 0300 allows entering the folder and changing its entries but not listing them, so the sweep
// cannot learn a single name. It ends with 255 and says nothing.
TEST_F(PosixProgram, AnUnreadableWorkingDirectoryIsLeftAlone)
{
    const std::vector<std::string> group = {"U [x].1", "U [x].2"};
    box.files(group);
    fs::permissions(box.work(), fs::perms(0300));
    const ProcessResult result = box.sweep({}, {.as_unprivileged_user = true});
    // Read permission comes back before the folder is looked at again: under 0300 a test not run
    // as root could not list it.
    fs::permissions(box.work(), fs::perms(0755));
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.standard_output + result.standard_error, "");
    EXPECT_EQ(survivors(box, group), 2U);
}

class NativeKernelRefusals : public NativeProgram {
protected:
    static bool root() { return geteuid() == 0; }
    const std::vector<std::string> group = {"F [x].1", "F [x].2", "F [x].3", "F [x].4"};
    static bool refuses_all(const std::string& /*name*/) { return true; }
};

// Mode 01777 lets anyone write in the folder, but the sticky bit keeps removal to the owner of the
// file or of the folder. Root makes both here, so the unprivileged sweep owns neither.
TEST_F(NativeKernelRefusals, AStickyDirectoryRefusesAnotherUsersFilesWithEperm)
{
    if (!root()) {
        GTEST_SKIP() << "needs root, to own files that an unprivileged user then meets";
    }
    box.files(group);
    fs::permissions(box.work(), fs::perms(01777));
    expect_group_swept(box, group, refuses_all, {}, {.as_unprivileged_user = true});
    EXPECT_EQ(survivors(box, group), group.size());
}

TEST_F(NativeKernelRefusals, AReadOnlyMountRefusesWithErofs)
{
    if (!root()) {
        GTEST_SKIP() << "needs root, to mount";
    }
    box.files(group);
    // The folder is bound onto itself, so the sweep meets the same files under the same path, and
    // only the mount is read-only.
    expect_group_swept(
        box, group, refuses_all, {},
        {.bind_mounts = {{.source = box.work(), .target = box.work(), .read_only = true}}});
    EXPECT_EQ(survivors(box, group), group.size());
}

TEST_F(NativeKernelRefusals, AMountPointRefusesWithEbusy)
{
    if (!root()) {
        GTEST_SKIP() << "needs root, to mount";
    }
    box.files(group);
    std::ofstream(box.base() / "over") << "over";
    std::vector<ProcessOptions::BindMount> mounts;
    // One file outside the swept folder serves as the source for all four mounts, which makes each
    // member a mount point that cannot be unlinked.
    for (const std::string& name : group) {
        mounts.push_back({.source = box.base() / "over", .target = box.work() / name});
    }
    expect_group_swept(box, group, refuses_all, {}, {.bind_mounts = mounts});
    EXPECT_EQ(survivors(box, group), group.size());
}

TEST_F(NativeKernelRefusals, AnUnwritableStandardErrorChangesNothing)
{
    for (const auto stream :
         {ProcessOptions::ErrorStream::closed, ProcessOptions::ErrorStream::full}) {
        // Each stream gets a new sandbox, since the sweep before it has already removed files.
        const Sandbox own;
        own.files(group);
        // Four refused entries: at most three of them can be first in their run, so whatever
        // the order, a message is due.
        const std::set<std::string> refused = {"F [x].ro1", "F [x].ro2", "F [x] dir1",
                                               "F [x] dir2"};
        own.file("F [x].ro1", 0444);
        own.file("F [x].ro2", 0444);
        own.directory("F [x] dir1");
        own.directory("F [x] dir2");
        // The order is read before the sweep changes the folder, because which entries come first
        // in their run, and so which refusals are due, depends on it.
        const std::vector<std::string> order = own.listing();
        const ExpectedSweep expected =
            expected_sweep(order, [&](const std::string& name) { return refused.contains(name); });
        // Without a refusal nothing would be written to standard error, and the test would pass
        // without trying the broken stream.
        ASSERT_FALSE(expected.refusals.empty()) << "no message was due";
        const ProcessResult result = own.sweep({}, {.standard_error = stream});
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.standard_output + result.standard_error, "");
        expect_entries_as_swept(own, order, expected);
    }
}

}  // namespace
}  // namespace dirsweep::testing
