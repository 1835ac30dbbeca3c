#pragma once

// The base of the end-to-end cases: the built programs, run in real temporary directories, and
// checked against the rule (program_target.hpp, sandbox.hpp, sweep_expectations.hpp).

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/encode_utf8.hpp"
#include "support/output_records.hpp"
#include "support/program_target.hpp"
#include "support/sandbox.hpp"
#include "support/sweep_expectations.hpp"

namespace dirsweep::testing {

// The base of every end-to-end case, for the place it runs. A fixture whose name says another
// place fails here, where it is written, rather than run where it cannot; started by hand
// elsewhere, a case skips with the reason.
template <Place place>
class ProgramAt : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string fixture =
            ::testing::UnitTest::GetInstance()->current_test_suite()->name();
        ASSERT_EQ(place_named_by(fixture), place)
            << fixture << ": the fixture's name must say where its cases run";
        for (const auto& [flag, path] :
             {std::pair{"--program", &Target::program}, std::pair{"--lister", &Target::lister},
              std::pair{"--preview", &Target::preview}, std::pair{"--sorted", &Target::sorted}}) {
            ASSERT_FALSE((target().*path).empty()) << flag << " names a program to test";
        }
        if (const char* reason = why_not_here(place)) {
            GTEST_SKIP() << reason;
        }
    }
    Sandbox box;
};

using Program = ProgramAt<Place::everywhere>;
using PosixProgram = ProgramAt<Place::posix>;
using NativeProgram = ProgramAt<Place::native>;
using WindowsProgram = ProgramAt<Place::windows>;

}  // namespace dirsweep::testing
