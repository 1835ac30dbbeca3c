// Starts the end-to-end suite with the target it is given.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "support/program_fixture.hpp"

namespace dirsweep::testing {

Target& target()
{
    static Target instance;
    return instance;
}

}  // namespace dirsweep::testing

// After GoogleTest's own flags: --program PATH, --preview PATH, --sorted PATH, --restore PATH,
// --lister PATH; for a program that needs one, --runner WORD (given once for each word of the
// runner's command) and --target windows; --fault-fs PATH where the fault-injecting file system
// was built; --shim PATH, the library that meets races in a native program
// (tests/support/call_shim.cpp); and for Windows targets --windows-helper PATH, --native-sorted
// PATH and
// --faults DIR, the folder of the programs built with injected faults.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    auto& target = dirsweep::testing::target();
    const auto absolute = [](const char* path) { return std::filesystem::absolute(path).string(); };
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--program") {
            target.program = absolute(value.c_str());
        } else if (flag == "--lister") {
            target.lister = absolute(value.c_str());
        } else if (flag == "--runner") {
            target.runner.push_back(target.runner.empty() ? absolute(value.c_str()) : value);
        } else if (flag == "--preview") {
            target.preview = absolute(value.c_str());
        } else if (flag == "--shim") {
            target.shim = absolute(value.c_str());
        } else if (flag == "--fault-fs") {
            target.fault_fs = absolute(value.c_str());
        } else if (flag == "--sorted") {
            target.sorted = absolute(value.c_str());
        } else if (flag == "--restore") {
            target.restore = absolute(value.c_str());
        } else if (flag == "--native-sorted") {
            target.native_sorted = absolute(value.c_str());
        } else if (flag == "--faults") {
            target.faults = absolute(value.c_str());
        } else if (flag == "--windows-helper") {
            target.windows_helper = absolute(value.c_str());
        } else if (flag == "--target") {
            target.windows = value == "windows";
        } else {
            (void)std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    // Every program the cases start, and every trash or Recycle Bin they reach through it, gets
    // a home of this run's own, so that no case can leave a file in the caller's trash; the cases
    // that need a home of their own still set one.
    std::string home = (std::filesystem::temp_directory_path() / "dirsweep-home.XXXXXX").string();
    if (mkdtemp(home.data()) == nullptr) {
        (void)std::fprintf(stderr, "mkdtemp: %s\n", std::generic_category().message(errno).c_str());
        return 2;
    }
    // Wine's Recycle Bin makes the home trash, but not the folders above it.
    std::error_code unmade;
    std::filesystem::create_directories(std::filesystem::path(home) / ".local/share", unmade);
    (void)setenv("HOME", home.c_str(), 1);
    (void)unsetenv("XDG_DATA_HOME");
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
