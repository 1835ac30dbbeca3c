// The POSIX layer on its own, for races no end-to-end run can time on a real folder: an entry
// that another process removes between the listing and the deletion, or replaces with another
// file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "system/directory.hpp"

namespace {

namespace fs = std::filesystem;

// A fresh folder, made the working directory for the case.
class PosixPlatform : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "dp.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        place = pattern;
        previous = fs::current_path();
        fs::current_path(place);
    }
    void TearDown() override
    {
        fs::current_path(previous);
        fs::remove_all(place);
    }
    fs::path place;
    fs::path previous;
};

TEST_F(PosixPlatform, AnEntryRemovedFirstIsAFailedDeletion)
{
    std::ofstream(place / "gone [x].1") << "1";
    std::ofstream(place / "kept [x].2") << "2";

    dirsweep::Failure failure;
    dirsweep::Directory* directory = dirsweep::open_directory(nullptr, failure);
    ASSERT_NE(directory, nullptr);
    const char* name = nullptr;
    while ((name = dirsweep::read_name(*directory)) != nullptr &&
           std::string(name) != "gone [x].1") {
    }
    ASSERT_NE(name, nullptr);
    fs::remove(place / name);
    EXPECT_EQ(dirsweep::delete_entry(*directory, name).refusal, dirsweep::Refusal::no_status);
    EXPECT_FALSE(dirsweep::close_directory(directory).failed());
    EXPECT_TRUE(fs::exists(place / "kept [x].2"));
}

// On a real file system the listing's inode numbers hold, and a name that another file took
// since the listing is refused.
TEST_F(PosixPlatform, AFileThatTookAListedNameIsRefused)
{
    std::ofstream(place / "A [x].avi") << "kept";
    std::ofstream(place / "A [x].srt") << "repeat";

    dirsweep::Failure failure;
    dirsweep::Directory* directory = dirsweep::open_directory(nullptr, failure);
    ASSERT_NE(directory, nullptr);
    dirsweep::FileIdentity listed = dirsweep::no_identity;
    while (const char* name = dirsweep::read_name(*directory)) {
        if (std::string(name) == "A [x].srt") {
            listed = dirsweep::listed_identity(*directory);
        }
    }
    EXPECT_TRUE(dirsweep::listed_identities_hold(*directory));
    EXPECT_EQ(dirsweep::refusal(*directory, "A [x].srt", listed), dirsweep::Refusal::none);
    fs::rename(place / "A [x].avi", place / "A [x].srt");
    EXPECT_EQ(dirsweep::refusal(*directory, "A [x].srt", listed), dirsweep::Refusal::replaced);
    EXPECT_EQ(dirsweep::delete_entry(*directory, "A [x].srt", listed).refusal,
              dirsweep::Refusal::replaced);
    EXPECT_FALSE(dirsweep::close_directory(directory).failed());
    EXPECT_TRUE(fs::exists(place / "A [x].srt"));
}

}  // namespace
