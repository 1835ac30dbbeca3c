// The POSIX layer on its own, for a race no end-to-end run can time: an entry that another
// process removes between the listing and the deletion.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "directory.hpp"

namespace {

namespace fs = std::filesystem;

TEST(PosixPlatform, AnEntryRemovedFirstIsAFailedDeletion)
{
    std::string pattern = (fs::temp_directory_path() / "dp.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path place = pattern;
    std::ofstream(place / "gone [x].1") << "1";
    std::ofstream(place / "kept [x].2") << "2";
    const fs::path previous = fs::current_path();
    fs::current_path(place);

    dirsweep::Directory* directory = dirsweep::open_working_directory();
    ASSERT_NE(directory, nullptr);
    const char* name = nullptr;
    while ((name = dirsweep::read_name(*directory)) != nullptr &&
           std::string(name) != "gone [x].1") {
    }
    ASSERT_NE(name, nullptr);
    fs::remove(place / name);
    EXPECT_FALSE(dirsweep::delete_entry(*directory, name));
    EXPECT_EQ(dirsweep::close_directory(directory), 0);

    fs::current_path(previous);
    EXPECT_TRUE(fs::exists(place / "kept [x].2"));
    fs::remove_all(place);
}

}  // namespace
