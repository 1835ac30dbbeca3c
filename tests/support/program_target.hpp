#pragma once

// What an end-to-end run tests: the built programs and how they are started, and where a case
// can run against them.

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace dirsweep::testing {

// The program under test, and how to start it: directly, or through a runner such as Wine.
struct Target {
    std::string program;
    std::string lister;               // prints the names in the order the platform lists them
    std::vector<std::string> runner;  // a command and its options, such as wine or valgrind
    bool windows = false;
    std::string fault_fs;        // the fault-injecting file system, where it was built
    std::string shim;            // the library that meets races (tests/support/call_shim.cpp)
    std::string preview;         // dirsweep-preview, built beside the program
    std::string windows_helper;  // sets attributes and holds files open inside Wine
    std::string sorted;          // dirsweep-sorted, built beside the program
    std::string restore;         // dirsweep-restore
    std::string native_sorted;   // for Windows targets: the native dirsweep-sorted, to compare
    std::string faults;  // for Windows targets: the folder of the programs built with faults

    [[nodiscard]] std::vector<std::string> command(const std::string& executable,
                                                   const std::vector<std::string>& args) const
    {
        std::vector<std::string> words = runner;
        words.push_back(executable);
        words.insert(words.end(), args.begin(), args.end());
        return words;
    }

    [[nodiscard]] std::string line_end() const { return windows ? "\r\n" : "\n"; }
};

// The one target a test run is given on its command line.
Target& target();

inline bool in_ci()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// Where a case runs. tests/CMakeLists.txt registers each suite only for its place, by the
// fixture's name: Posix... not under Wine (but under valgrind), Native... neither under Wine nor
// under another runner, Windows... only under Wine, any other name everywhere.
enum class Place { everywhere, posix, native, windows };

inline Place place_named_by(std::string_view fixture)
{
    if (fixture.starts_with("Posix")) {
        return Place::posix;
    }
    if (fixture.starts_with("Native")) {
        return Place::native;
    }
    if (fixture.starts_with("Windows")) {
        return Place::windows;
    }
    return Place::everywhere;
}

// Why a case of `place` cannot run against this target, or null when it can.
inline const char* why_not_here(Place place)
{
    switch (place) {
        case Place::posix:
            return target().windows ? "a case of the POSIX programs" : nullptr;
        case Place::native:
            return target().windows || !target().runner.empty()
                       ? "a case of the native programs without a runner"
                       : nullptr;
        case Place::windows:
            return target().windows ? nullptr : "a case of the Windows programs";
        case Place::everywhere:
            break;
    }
    return nullptr;
}

// Whether a row of a table for `place` runs against this target: the rows of one case that
// names a file system cannot hold are left out where it cannot.
inline bool runs_here(Place place)
{
    return why_not_here(place) == nullptr;
}

}  // namespace dirsweep::testing
