// Cases of the Windows program only.

#include "program_fixture.hpp"

namespace dirsweep::testing {
namespace {

// Windows cases. The runner fixes the ANSI code page at 1252, which has none of the Czech or
// Cyrillic letters used here.
class WindowsProgram : public Program {
protected:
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

}  // namespace
}  // namespace dirsweep::testing
