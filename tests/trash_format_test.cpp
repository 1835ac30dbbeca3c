// The trash's pure pieces: the names a trashed file is given, the info file's text and the top
// directory of a folder's file system.

#include "posix/trash_format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <tuple>

namespace dirsweep::trash_format {
namespace {

// Runs append_encoded over a 64-byte buffer and turns its result into a string. The returned end
// pointer gives the length, as nothing here relies on a terminator; a null pointer means the
// encoded text did not fit.
std::string encoded(std::string_view bytes)
{
    std::array<char, 64> out{};
    char* end = append_encoded(bytes, out.data(), out.data() + out.size());
    return end == nullptr ? "(does not fit)"
                          : std::string(out.data(), std::size_t(end - out.data()));
}

TEST(TrashFormat, PathIsPercentEncodedBytesWithTheSlashesKept)
{
    EXPECT_EQ(encoded("/a b/%c [x].txt"), "/a%20b/%25c%20%5Bx%5D.txt");
    EXPECT_EQ(encoded("Aa0-_.~"), "Aa0-_.~");
    // Bytes are encoded one at a time and need not form valid UTF-8: \xff, which can't occur in
    // it, still gives %FF.
    EXPECT_EQ(encoded("\xff\xc4\x8c"), "%FF%C4%8C");
    // Each space grows to three bytes, so 30 of them need 90 and overrun the 64 in encoded().
    EXPECT_EQ(encoded(std::string(30, ' ')), "(does not fit)");
}

TEST(TrashFormat, TheInfoFileSaysThePathAndTheDate)
{
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so 126 and 11 must come out as 2026-12.
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 21;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    std::array<char, 128> text{};
    const std::size_t length = info_text("films/", "a [x].srt", when, text);
    EXPECT_EQ(std::string(text.data(), length),
              "[Trash Info]\nPath=films/a%20%5Bx%5D.srt\nDeletionDate=2026-12-21T09:05:07\n");
    std::array<char, 40> small{};
    EXPECT_EQ(info_text("films/", "a [x].srt", when, small), 0U);
}

// The string is read up to the first null byte, so candidate_name must terminate what it writes;
// the extra byte beyond NAME_MAX leaves room for that.
std::string candidate(std::string_view name, std::uint32_t mark)
{
    std::array<char, NAME_MAX + 1> out{};
    candidate_name(name, mark, out);
    return out.data();
}

TEST(TrashFormat, ATakenNameGetsAMarkBeforeAShortExtensionAndALongOneIsCutToFit)
{
    // Mark 0 leaves the name as it is; other marks are written as a tilde and eight hex digits,
    // padded with zeros. A leading dot starts no extension, so .hidden takes its mark at the end.
    EXPECT_EQ(candidate("a [x].srt", 0), "a [x].srt");
    EXPECT_EQ(candidate("a [x].srt", 0x1234abcd), "a [x]~1234abcd.srt");
    EXPECT_EQ(candidate("no extension", 0xf), "no extension~0000000f");
    EXPECT_EQ(candidate(".hidden", 1), ".hidden~00000001");
    EXPECT_EQ(candidate("a.very-long-extension", 1), "a.very-long-extension~00000001");
    // Name and info file within NAME_MAX, cut between UTF-8 characters.
    const std::string czech = "\xc4\x8c";  // two bytes
    // With the x in front, every two-byte character starts at an odd offset, so a stem cut at an
    // even length would split one.
    std::string pairs;
    for (int i = 0; i < 130; ++i) {
        pairs += czech;
    }
    for (const std::string& name : {std::string(250, 'n') + ".srt",
                                    czech + std::string(240, 'c') + ".srt", "x" + pairs + ".srt"}) {
        const std::string first = candidate(name, 0);
        const std::string marked = candidate(name, 0xabcdef01);
        SCOPED_TRACE(name);
        EXPECT_LE(first.size(), longest_trashed_name);
        EXPECT_LE(marked.size(), longest_trashed_name);
        EXPECT_TRUE(marked.ends_with("~abcdef01.srt")) << marked;
        // The 13 bytes taken off are the tilde, eight digits and ".srt"; what is left must be an
        // unchanged beginning of the original name.
        const std::string stem = marked.substr(0, marked.size() - 13);
        EXPECT_EQ(name.substr(0, stem.size()), stem);
        // Looks at the first byte cut away. UTF-8 continuation bytes have 10 as their top bits, so
        // a match with 0x80 means the character's lead byte stayed behind in the stem.
        EXPECT_NE(static_cast<unsigned char>(name[stem.size()]) & 0xC0U, 0x80U)
            << "cut inside a character";
    }
}

TEST(TrashFormat, TheTopDirectoryIsTheHighestParentOnTheFoldersDeviceAndMount)
{
    // The mount point's length, 0 where the mount table did not tell, and the parents on the
    // folder's device.
    struct Case {
        std::string_view folder;
        std::size_t mount_length;
        std::set<std::string> on_device;
        std::string_view top;
    };
    // In the first case the climb stops at 11, the length of "/media/disk", though the parents
    // above share the device. With 0 in the second, only the device change at "/media" stops it. A
    // folder that is itself the mount point is its own top.
    const Case cases[] = {
        {"/media/disk/films/new",
         11,
         {"/media/disk/films", "/media/disk", "/media", "/"},
         "/media/disk"},
        {"/media/disk/films/new", 0, {"/media/disk/films", "/media/disk"}, "/media/disk"},
        {"/media/disk", 11, {"/media", "/"}, "/media/disk"},
        {"/home/user/films", 1, {"/home/user", "/home", "/"}, "/"},
        {"/films", 1, {"/"}, "/"},
        // A bind mount of a folder of the root's file system: the same device above it.
        {"/mnt/bound/films", 10, {"/mnt/bound", "/mnt", "/"}, "/mnt/bound"},
        // A btrfs subvolume below its mount point: its own device.
        {"/data/vol/films", 5, {"/data/vol"}, "/data/vol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // The set answers the device question for each parent asked about, so no real mounts are
        // needed. The result is a length because the top directory is a prefix of the folder's
        // path.
        const std::size_t length =
            top_directory_length(c.folder, c.mount_length,
                                 [&](const char* parent) { return c.on_device.contains(parent); });
        EXPECT_EQ(c.folder.substr(0, length), c.top);
    }
}

TEST(TrashFormat, AMountLineGivesItsIdAndItsPointUnescaped)
{
    struct Case {
        std::string_view line;
        bool parsed;
        std::uint64_t id;
        std::string_view point;
    };
    // The id is the first field and the mount point the fifth, so a line that ends after four is
    // refused. Octal escapes are decoded, \040 to a space and \134 to a backslash, while \9 is no
    // octal escape and stays as written.
    const Case cases[] = {
        {"36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw", true, 36,
         "/mnt/parent"},
        {"1234 1 0:5 / / rw - ext4 /dev/sda1 rw", true, 1234, "/"},
        {R"(40 35 8:1 /x /media/my\040disk\011tab\134back rw - vfat /dev/sdb1 rw)", true, 40,
         "/media/my disk\ttab\\back"},
        {"41 35 8:1 / /media/odd\\9 rw - vfat /dev/sdb1 rw", true, 41, "/media/odd\\9"},
        {"x1 35 8:1 / /media rw - vfat /dev/sdb1 rw", false, 0, ""},
        {"42 35 8:1 /", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::uint64_t id = 0;
        std::array<char, PATH_MAX> point{};
        ASSERT_EQ(parse_mount_line(c.line, id, point), c.parsed);
        if (c.parsed) {
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(std::string_view(point.data()), c.point);
        }
    }
    // The mount point has 16 characters and the buffer 8 bytes: the parse must fail, not hand back
    // a shortened path that names another folder.
    std::array<char, 8> small{};
    std::uint64_t id = 0;
    EXPECT_FALSE(parse_mount_line("7 1 0:5 / /too/long/a/path rw - ext4 x rw", id, small));
    // A prefix counts only where it ends at a whole path component, so "/mnt" holds itself and
    // "/mnt/a" but not "/mnta". The root is the special case, as its own slash is already the
    // separator.
    for (const auto& [point, folder, holds] :
         {std::tuple{"/", "/home", true}, std::tuple{"/mnt", "/mnt/a", true},
          std::tuple{"/mnt", "/mnt", true}, std::tuple{"/mnt", "/mnta", false},
          std::tuple{"/mnt/a", "/mnt", false}}) {
        EXPECT_EQ(mount_point_holds(point, folder), holds) << point << " " << folder;
    }
}

}  // namespace
}  // namespace dirsweep::trash_format
