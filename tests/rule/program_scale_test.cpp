// Large folders, and a folder that another process changes during the sweep.

#include <sys/wait.h>

#include <csignal>

#include "support/program_fixture.hpp"

namespace dirsweep::testing {
namespace {

// Large folders are swept by the native program alone.
using NativeScale = NativeProgram;

// Another process creates, renames and deletes entries while dirsweep sweeps 100,000 of them. On
// tmpfs, where there is one, each group's members are listed next to each other.
TEST_F(NativeScale, ConcurrentChangesNeverCostAnEntryTheRuleCouldNotName)
{
    const fs::path parent =
        fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const Sandbox big(parent);
    constexpr int groups = 49'000;
    constexpr int singletons = 2'000;
    for (int i = 0; i < groups; ++i) {
        const std::string stem = "S " + std::to_string(i) + " [g]";
        big.file(stem + ".b");
        big.file(stem + ".a");
    }
    for (int i = 0; i < singletons; ++i) {
        big.file("T " + std::to_string(i) + (i % 2 == 0 ? " plain.txt" : " [t]"));
    }
    // The groups whose members the listing puts side by side, before any churn: those the sweep
    // must thin out.
    const std::vector<std::string> order = big.listing();
    std::size_t neighbours = 0;
    for (std::size_t i = 1; i < order.size(); ++i) {
        const std::string& a = order[i - 1];
        const std::string& b = order[i];
        const bool pair = a.starts_with("S ") && a.size() == b.size() &&
                          a.compare(0, a.size() - 1, b, 0, b.size() - 1) == 0;
        neighbours += pair ? 1 : 0;
    }
    ASSERT_GT(neighbours, 0U) << "the listing met no group whole: the case would check nothing";
    const pid_t churner = fork();
    ASSERT_GE(churner, 0);
    if (churner == 0) {
        // Bounded in count, and ended by the test as soon as the sweep is done.
        const fs::path work = big.work();
        for (int i = 0; i < 200'000; ++i) {
            const fs::path made = work / ("Churn [c] " + std::to_string(i % 64));
            std::ofstream(made) << i;
            std::error_code ignored;
            fs::rename(made, work / ("Churn [c] " + std::to_string(i % 64) + ".r"), ignored);
            fs::remove(work / ("Churn [c] " + std::to_string((i + 32) % 64) + ".r"), ignored);
        }
        _exit(0);
    }
    const ProcessResult result = big.sweep();
    kill(churner, SIGKILL);
    waitpid(churner, nullptr, 0);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    std::size_t start = 0;
    const std::string& err = result.standard_error;
    for (auto end = err.find('\n'); end != std::string::npos; end = err.find('\n', start)) {
        EXPECT_EQ(err.compare(start, 24, "nelze smazat: Churn [c] "), 0)
            << "only a churned entry can vanish first: " << err.substr(start, end - start);
        start = end + 1;
    }
    int swept_groups = 0;
    for (int i = 0; i < groups; ++i) {
        const std::string stem = "S " + std::to_string(i) + " [g]";
        const bool a = big.exists(stem + ".a");
        const bool b = big.exists(stem + ".b");
        EXPECT_TRUE(a || b) << "a whole group went: " << stem;
        swept_groups += (a && b) ? 0 : 1;
    }
    for (int i = 0; i < singletons; ++i) {
        EXPECT_TRUE(big.exists("T " + std::to_string(i) + (i % 2 == 0 ? " plain.txt" : " [t]")));
    }
    EXPECT_GT(swept_groups, 0) << "the sweep deleted nothing";
    RecordProperty("groups_swept", swept_groups);
}

TEST_F(NativeScale, SweepsAMillionEntries)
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
    big.empty_files(names);
    const ExpectedSweep expected = expect_sweep_as_listed(big, refuses_nothing);
    EXPECT_FALSE(expected.deletion_requests.empty());
    RecordProperty("deleted", static_cast<int>(expected.deletion_requests.size()));
}

}  // namespace
}  // namespace dirsweep::testing
