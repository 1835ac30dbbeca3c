// Refusals the kernel gives, and a standard error that cannot be written: each refusal is one
// message, and the walk goes on.

#include "program_fixture.hpp"

namespace dirsweep::testing {
namespace {

// Removing a file needs write permission on its directory, not on the file. The sweep can
// therefore read the whole listing and still have each deletion refused.
TEST_F(Program, FilesInADirectoryTheUserMayNotWriteSurviveAndAreReported)
{
    if (target().windows) {
        GTEST_SKIP() << "Windows has no directory write permission to withhold";
    }
    const std::vector<std::string> group = {"W [x].1", "W [x].2", "W [x].3", "W [x].4"};
    box.files(group);
    // 0555 leaves read and search but takes write away. Root would pass over these bits, so the
    // program runs as an unprivileged user.
    fs::permissions(box.work(), fs::perms(0555));
    expect_group_swept(box, group, [](const std::string&) { return true; }, {},
                       {.as_unprivileged_user = true});
    // One name stays as the reference and the other three are refused, so all four must still be
    // there.
    EXPECT_EQ(survivors(box, group), group.size());
}

TEST_F(Program, AnUnreadableWorkingDirectoryIsLeftAlone)
{
    if (target().windows) {
        GTEST_SKIP() << "under Wine the program runs as the prefix's owner";
    }
    const std::vector<std::string> group = {"U [x].1", "U [x].2"};
    box.files(group);
    // 0300 allows entering and writing but not reading, so the listing itself cannot be opened.
    fs::permissions(box.work(), fs::perms(0300));
    const ProcessResult result = box.sweep({}, {.as_unprivileged_user = true});
    // Read permission comes back here so that the folder can be listed again where the tests do
    // not run as root.
    fs::permissions(box.work(), fs::perms(0755));
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.standard_output + result.standard_error, "");
    EXPECT_EQ(survivors(box, group), 2U);
}

class KernelRefusals : public Program {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the check. A skip raised in SetUp keeps the test body
        // from running.
        Program::SetUp();
        if (target().windows || !target().runner.empty()) {
            GTEST_SKIP() << "kernel refusals of the native program";
        }
    }
    static bool root() { return geteuid() == 0; }
    const std::vector<std::string> group = {"F [x].1", "F [x].2", "F [x].3", "F [x].4"};
    static bool refuses_all(const std::string& /*name*/) { return true; }
};

// In a sticky directory only a file's owner, the directory's owner or root may remove a file. Root
// makes the files here and an unprivileged user sweeps them.
TEST_F(KernelRefusals, AStickyDirectoryRefusesAnotherUsersFilesWithEperm)
{
    if (!root()) {
        GTEST_SKIP() << "needs root, to own files that an unprivileged user then meets";
    }
    box.files(group);
    fs::permissions(box.work(), fs::perms(01777));
    expect_group_swept(box, group, refuses_all, {}, {.as_unprivileged_user = true});
    EXPECT_EQ(survivors(box, group), group.size());
}

TEST_F(KernelRefusals, AReadOnlyMountRefusesWithErofs)
{
    if (!root()) {
        GTEST_SKIP() << "needs root, to mount";
    }
    box.files(group);
    // The folder is mounted over itself, so the names stay the same and only writing is withheld.
    expect_group_swept(
        box, group, refuses_all, {},
        {.bind_mounts = {{.source = box.work(), .target = box.work(), .read_only = true}}});
    EXPECT_EQ(survivors(box, group), group.size());
}

TEST_F(KernelRefusals, AMountPointRefusesWithEbusy)
{
    if (!root()) {
        GTEST_SKIP() << "needs root, to mount";
    }
    box.files(group);
    // The file lies beside the swept folder, so it never appears in the listing.
    std::ofstream(box.base() / "over") << "over";
    std::vector<ProcessOptions::BindMount> mounts;
    for (const std::string& name : group) {
        // Each name becomes a mount point of its own, which the kernel will not unlink.
        mounts.push_back({.source = box.base() / "over", .target = box.work() / name});
    }
    expect_group_swept(box, group, refuses_all, {}, {.bind_mounts = mounts});
    EXPECT_EQ(survivors(box, group), group.size());
}

TEST_F(KernelRefusals, AnUnwritableStandardErrorChangesNothing)
{
    for (const auto stream :
         {ProcessOptions::ErrorStream::closed, ProcessOptions::ErrorStream::full}) {
        // A fresh sandbox for each round, since the first sweep has already deleted its repeats.
        const Sandbox own;
        own.files(group);
        own.file("F [x].ro", 0444);
        own.directory("F [x] dir");
        // The order is read before the sweep, because it decides which name is the reference and
        // so which ones are expected to go.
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

}  // namespace
}  // namespace dirsweep::testing
