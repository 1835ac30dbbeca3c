// The trash's pure pieces: the names a trashed file is given, the info file's text and the top
// directory of a folder's file system; and what a restore reads back and decides from it.

#include "posix/trash_format.hpp"
#include "removal/holding_record.hpp"
#include "removal/record_names.hpp"
#include "restore/restore_plan.hpp"
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace dirsweep::trash_format {
namespace {

// Encodes into a fixed buffer of 64 characters. A null return from append_encoded means the text
// did not fit, which shows as a marker string, so a test can tell it from an empty result.
std::string encoded(std::string_view bytes)
{
    std::array<char, 64> out{};
    char* end = append_encoded(bytes, out.data(), out.data() + out.size());
    return end == nullptr ? "(does not fit)"
                          : std::string(out.data(), std::size_t(end - out.data()));
}

// A trash folder at a top directory: this user's, and closed to others where the file system
// keeps a mode; where it keeps none (setting 0700 left the mode as found), others may read and
// enter it but never write.
TEST(TrashFormat, ATopTrashIsUsedWhereItIsAsClosedAsItsFileSystemAllows)
{
    struct Case {
        bool own;
        unsigned found;
        unsigned after;  // as read back after 0700 was set
        Cause cause;
    };
    // Where found and after are equal, setting 0700 changed nothing, and the write bits for group
    // and others decide: 0755 & 022 is 0, while 0775 leaves 020 and 0757 leaves 002. The sticky
    // bit in 01755 grants nobody access, so it does not count.
    const Case cases[] = {
        {true, 0700, 0700, Cause::none},
        {false, 0700, 0700, Cause::not_own_folder},
        {false, 0755, 0755, Cause::not_own_folder},
        {true, 0755, 0700, Cause::open_to_others},  // it kept the mode: left open
        {true, 0750, 0700, Cause::open_to_others},
        {true, 0755, 0755, Cause::none},  // the mount decides: the best it allows
        {true, 0700 | 05U, 0700 | 05U, Cause::none},
        {true, 0777, 0777, Cause::open_to_others},
        {true, 0775, 0775, Cause::open_to_others},
        {true, 0757, 0757, Cause::open_to_others},
        {true, 0755, 0711, Cause::open_to_others},  // changed, though not to 0700
        {true, 01755, 01755, Cause::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(top_trash_cause(c.own, c.found, c.after), c.cause)
            << c.own << " " << std::oct << c.found << " " << c.after;
    }
}

TEST(TrashFormat, PathIsPercentEncodedBytesWithTheSlashesKept)
{
    // The percent sign has to be encoded too, as %25, or a name that really holds "%20" would come
    // back with a space in it.
    EXPECT_EQ(encoded("/a b/%c [x].txt"), "/a%20b/%25c%20%5Bx%5D.txt");
    EXPECT_EQ(encoded("Aa0-_.~"), "Aa0-_.~");
    // Encoding goes byte by byte, with upper-case hex digits, so a name that is not valid UTF-8,
    // such as one with 0xFF, is carried as well.
    EXPECT_EQ(encoded("\xff\xc4\x8c"), "%FF%C4%8C");
    // Each space becomes three characters, so 30 of them need 90, more than the 64 the helper
    // offers.
    EXPECT_EQ(encoded(std::string(30, ' ')), "(does not fit)");
}

TEST(TrashFormat, TheInfoFileSaysThePathAndTheDate)
{
    // std::tm counts years from 1900 and months from 0, so 126 and 11 are December 2026. The hour,
    // minute and second have one digit each, to show that they are padded with zeros.
    std::tm when{};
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

// The buffer has one character more than NAME_MAX for the terminating null, which the conversion
// to std::string relies on to find the end.
std::string candidate(std::string_view name, std::uint32_t mark)
{
    std::array<char, NAME_MAX + 1> out{};
    candidate_name(name, mark, out);
    return out.data();
}

TEST(TrashFormat, ATakenNameGetsAMarkBeforeAShortExtensionAndALongOneIsCutToFit)
{
    // Mark 0 stands for the name as it is; other marks are written as "~" and eight lower-case hex
    // digits, so 0xf becomes ~0000000f.
    EXPECT_EQ(candidate("a [x].srt", 0), "a [x].srt");
    EXPECT_EQ(candidate("a [x].srt", 0x1234abcd), "a [x]~1234abcd.srt");
    EXPECT_EQ(candidate("no extension", 0xf), "no extension~0000000f");
    // A leading dot does not begin an extension: the mark goes after the whole name, and the file
    // stays hidden.
    EXPECT_EQ(candidate(".hidden", 1), ".hidden~00000001");
    // An extension this long counts as part of the name, so the mark goes to the very end.
    EXPECT_EQ(candidate("a.very-long-extension", 1), "a.very-long-extension~00000001");
    // Name and info file within NAME_MAX, cut between UTF-8 characters.
    const std::string czech = "\xc4\x8c";  // two bytes
    std::string pairs;
    // 130 characters of two bytes make 260 bytes. The single "x" put before them below shifts each
    // character to an odd offset, so a cut at an even byte count would split one.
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
        // The 13 characters taken off are the mark and the extension: "~" is 1, abcdef01 is 8 and
        // .srt is 4. What remains must be an unchanged beginning of the name.
        const std::string stem = marked.substr(0, marked.size() - 13);
        EXPECT_EQ(name.substr(0, stem.size()), stem);
        // This looks at the first byte that was cut away. UTF-8 continuation bytes have the form
        // 10xxxxxx, so 0x8C & 0xC0 gives 0x80 and would mean that its lead byte 0xC4 was kept
        // alone. The index is in range because the stem is shorter than the name, which still has
        // its extension.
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
        // The device check is passed in as a function, so the climb through the parents can be
        // tested without real mounts. For /media/disk/films/new, length 11 stops it at /media/disk
        // although /media and / are in the set as well; with length 0 the set alone stops it. With
        // length 5 for /data/vol/films it ends at /data/vol, because /data is not in the set.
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
    // The id is the first field and the mount point the fifth. Spaces separate the fields, so a
    // space inside a path is written as the octal escape \040, a tab as \011 and a backslash as
    // \134. A backslash without three octal digits after it, as in odd\9, stays as it is. A line
    // with four fields has no mount point and is refused.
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
        // The id and the point are compared only for a line that parsed; after a refusal nothing
        // is expected of them.
        if (c.parsed) {
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(std::string_view(point.data()), c.point);
        }
    }
    // The mount point has 16 characters and the buffer 8. The line is refused as a whole, since a
    // path cut short would name another folder.
    std::array<char, 8> small{};
    std::uint64_t id = 0;
    EXPECT_FALSE(parse_mount_line("7 1 0:5 / /too/long/a/path rw - ext4 x rw", id, small));
    // A common beginning is not enough: /mnta starts with /mnt but lies beside it, so the match
    // must end at a slash or at the end of the folder. The root, which is itself a slash, holds
    // everything, and a mount point holds itself.
    for (const auto& [point, folder, holds] :
         {std::tuple{"/", "/home", true}, std::tuple{"/mnt", "/mnt/a", true},
          std::tuple{"/mnt", "/mnt", true}, std::tuple{"/mnt", "/mnta", false},
          std::tuple{"/mnt/a", "/mnt", false}}) {
        EXPECT_EQ(mount_point_holds(point, folder), holds) << point << " " << folder;
    }
}

// The room narrows the output below the real buffer, to test the exact limit; it must not exceed
// 64. A refusal is npos and not 0, because 0 is a possible length.
std::string decoded(std::string_view text, std::size_t room = 64)
{
    std::array<char, 64> out{};
    const std::size_t length = percent_decoded(text, std::span<char>(out.data(), room));
    return length == std::string_view::npos ? "(refused)" : std::string(out.data(), length);
}

TEST(RestoreFormat, DecodingUndoesTheEncodingAndRefusesWhatNoEncodingMakes)
{
    std::string every_byte;
    // Zero is left out because a file name cannot hold it and the decoder refuses %00. The counter
    // is an int so that it can reach 256 and end the loop after byte 255.
    for (int byte = 1; byte < 256; ++byte) {
        every_byte += static_cast<char>(byte);
    }
    // 255 bytes at three characters each need at most 765, so the encoding cannot fail here for
    // lack of room.
    std::array<char, 1024> encoded_bytes{};
    const char* end = append_encoded(every_byte, encoded_bytes.data(),
                                     encoded_bytes.data() + encoded_bytes.size());
    ASSERT_NE(end, nullptr);
    std::array<char, 512> back{};
    const std::string_view text(encoded_bytes.data(), std::size_t(end - encoded_bytes.data()));
    const std::size_t length = percent_decoded(text, back);
    ASSERT_NE(length, std::string_view::npos);
    EXPECT_EQ(std::string(back.data(), length), every_byte);
    // Hex digits are read in either case, since other programs may write them in lower case,
    // though the encoder here writes upper case.
    EXPECT_EQ(decoded("a%20b%5bx%5D"), "a b[x]");
    for (const std::string_view bad : {"%", "%4", "a%zz", "%g0", "%00"}) {
        EXPECT_EQ(decoded(bad), "(refused)") << bad;
    }
    // Four characters fit a room of four, so no place is needed for a terminating null; a fifth is
    // refused and not dropped.
    EXPECT_EQ(decoded("abcd", 4), "abcd");
    EXPECT_EQ(decoded("abcde", 4), "(refused)");
}

TEST(RestoreFormat, ATimeIsWholeOnlyInItsFormWithEachFieldInRange)
{
    // Second 60 is accepted because a leap second is written so; 61 is refused below.
    EXPECT_TRUE(starts_with_date("2026-12-21T23:59:60"));
    EXPECT_TRUE(starts_with_date("2026-01-01T00:00:00.25+01:00"));  // what follows is not read
    for (const std::string_view bad :
         {"2026-12-21T23:59", "2026-00-21T10:00:00", "2026-13-21T10:00:00", "2026-12-00T10:00:00",
          "2026-12-32T10:00:00", "2026-12-21T24:00:00", "2026-12-21T10:60:00",
          "2026-12-21T10:00:61", "2026-12-21 10:00:00", "2026/12/21T10:00:00",
          "x026-12-21T10:00:00", ""}) {
        EXPECT_FALSE(starts_with_date(bad)) << bad;
    }
    // The array holds exactly the date, with no terminating null, so it is read with its size.
    std::array<char, date_length> since{};
    // A day alone means its first moment, so a restore since that day takes in the whole of it.
    ASSERT_TRUE(parse_since("2026-12-21", since));
    EXPECT_EQ(std::string_view(since.data(), since.size()), "2026-12-21T00:00:00");
    ASSERT_TRUE(parse_since("2026-12-21T08:09:10", since));
    EXPECT_EQ(std::string_view(since.data(), since.size()), "2026-12-21T08:09:10");
    // Unlike starts_with_date, this must match the whole text: the trailing Z that would pass
    // there is refused here, as is a time without its seconds.
    for (const std::string_view bad :
         {"2026-12-21T08:09", "2026-12-21T08:09:10Z", "2026-12", "2026-02-31x", "today"}) {
        EXPECT_FALSE(parse_since(bad, since)) << bad;
    }
}

TEST(RestoreFormat, AnInfoFileGivesThePathAndDateOfItsOwnGroupOnly)
{
    struct Case {
        std::string_view text;
        bool whole;
        std::string_view path;
        std::string_view date;
    };
    // The keys may come in either order and the lines may end in CRLF. The first of two Path lines
    // counts, a key before the group or in another group does not, and the path is handed back
    // still encoded. A record without a date is whole, with an empty date; one without a path, or
    // with an empty one, is not.
    const Case cases[] = {
        {"[Trash Info]\nPath=/a/b\nDeletionDate=2026-12-21T08:09:10\n", true, "/a/b",
         "2026-12-21T08:09:10"},
        {"[Trash Info]\r\nDeletionDate=2026-12-21T08:09:10\r\nPath=b%20c\r\n", true, "b%20c",
         "2026-12-21T08:09:10"},
        {"\n# a comment\n[Trash Info]\nPath=/a\n", true, "/a", ""},
        {"[Trash Info]\nPath=/a\nPath=/b\n[Other]\nDeletionDate=2026-12-21T08:09:10\n", true, "/a",
         ""},
        {"[Other]\nPath=/a\n", false, "", ""},
        {"Path=/a\n[Trash Info]\nPath=/b\n", false, "", ""},
        {"[Trash Info]\nDeletionDate=2026-12-21T08:09:10\n", false, "", ""},
        {"[Trash Info]\nPath=\n", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        InfoFields fields;
        EXPECT_EQ(parse_info(c.text, fields), c.whole);
        if (c.whole) {
            EXPECT_EQ(fields.path, c.path);
            EXPECT_EQ(fields.date, c.date);
        }
    }
}

// The text must have at least as many characters as a TrashDate, since the copy does not check its
// length.
TrashDate date_of(std::string_view text)
{
    TrashDate date{};
    std::copy_n(text.data(), date.size(), date.data());
    return date;
}

// What comes back of the folder's trashed files: the scope, and the newest of a name by its date,
// then by when its record was written (two sweeps in one second), and none of a name whose two
// newest tie in both; each entry as "NAME@DATE:FATE", in the order a restore takes them.
TEST(RestorePlan, TheScopeAndTheNewestOfANameDecideWhatComesBack)
{
    // The list is built anew for each scope because plan_restore works in place: it sorts the
    // entries, changes their fates and removes those outside the scope.
    const auto planned = [](const RestoreScope& scope) {
        std::vector<TrashedEntry> entries;
        const auto add = [&](std::string name, std::string_view date, std::int64_t recorded,
                             std::uint8_t trash, std::string trashed,
                             RestoreFate fate = RestoreFate::restore) {
            entries.push_back({.name = std::move(name),
                               .trashed = std::move(trashed),
                               .date = date_of(date),
                               .recorded = recorded,
                               .trash = trash,
                               .fate = fate});
        };
        add("b", "2026-01-01T10:00:00", 5, 0, "b");
        add("a", "2026-01-01T10:00:00", 9, 0, "a");
        // The later date wins although this record was written earlier (1 against 9): the time of
        // writing counts only between equal dates.
        add("a", "2026-06-01T10:00:00", 1, 1, "a");
        // In one second: the record written later is the later sweep's, whatever its name.
        add("c", "2026-06-01T10:00:00", 7, 0, "c.1");
        add("c", "2026-06-01T10:00:00", 8, 0, "c.2");
        add("c", "2026-06-01T10:00:00", 6, 1, "c");
        // Of one moment: neither comes back, nor the older one.
        add("d", "2026-06-01T10:00:00", 4, 0, "d.1");
        add("d", "2026-06-01T10:00:00", 4, 1, "d");
        add("d", "2026-01-01T10:00:00", 3, 0, "d.2");
        // A record that could not be read has no file name to show, so its own path stands as the
        // name. Its date is all zeros, yet it is kept in every scope, so that it still gets
        // reported.
        add("/trash/info/x.trashinfo", "0000-00-00T00:00:00", 0, 0, "x", RestoreFate::unreadable);
        plan_restore(entries, scope);
        std::string shown;
        for (const TrashedEntry& entry : entries) {
            // The fate's text is followed by "!" where at_once is set. The entries above do not
            // set it, so a mark in the result comes from plan_restore. The date is cut to its 10
            // characters for the day.
            shown += entry.name + "@" + std::string(entry.date.data(), 10) + ":" +
                     std::string(restore_fate_text(entry.fate)) + (entry.at_once ? "!" : "") + "/" +
                     entry.trashed + " ";
        }
        return shown;
    };
    const std::string newest =
        "c@2026-06-01:restore/c.2 c@2026-06-01:stay: twice/c.1 "
        "c@2026-06-01:stay: twice/c d@2026-06-01:stay: twice!/d.1 "
        "d@2026-06-01:stay: twice!/d ";
    EXPECT_EQ(planned({}),
              "/trash/info/x.trashinfo@0000-00-00:stay: unreadable/x "
              "a@2026-06-01:restore/a a@2026-01-01:stay: twice/a "
              "b@2026-01-01:restore/b " +
                  newest + "d@2026-01-01:stay: twice!/d.2 ");
    // Without the January entries: b, the older a and d.2 are gone from the list altogether, not
    // listed as staying.
    const std::string later =
        "/trash/info/x.trashinfo@0000-00-00:stay: unreadable/x a@2026-06-01:restore/a " + newest;
    EXPECT_EQ(planned({.last = true}), later);
    // The limit itself is included: entries of exactly 10:00:00 are taken, and one second later,
    // in the last check, none of them is.
    EXPECT_EQ(planned({.since_given = true, .since = date_of("2026-06-01T10:00:00")}), later);
    EXPECT_EQ(planned({.since_given = true, .since = date_of("2026-01-01T10:00:01")}), later);
    EXPECT_EQ(planned({.since_given = true, .since = date_of("2026-06-01T10:00:01")}),
              "/trash/info/x.trashinfo@0000-00-00:stay: unreadable/x ");
}

}  // namespace
}  // namespace dirsweep::trash_format

namespace dirsweep::holding_record {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// A holding folder's record: its header and a line a file read back as written, a line cut
// short passed over, and Windows names kept unit for unit, a lone surrogate too.
TEST(HoldingRecord, AHeaderAndItsLinesReadBackAndWindowsNamesKeepEveryUnit)
{
    std::tm when{};
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 22;
    when.tm_hour = 9;
    std::array<char, 256> text{};
    const std::size_t header = header_text("ab:2", when, "Films/a b", text);
    ASSERT_NE(header, 0U);
    std::array<char, 128> line{};
    const std::size_t length = path_line("Films/a b", "F [x].srt", line);
    ASSERT_NE(length, 0U);
    std::string record(text.data(), header);
    record.append(line.data(), length);
    // The last line has no line end, as an interrupted write would leave it, and must not appear
    // among the paths.
    record += "Path=cut short";
    Header read;
    std::vector<std::string> paths;
    ASSERT_TRUE(
        read_record(record, read, [&](std::string_view path) { paths.emplace_back(path); }));
    EXPECT_EQ(read.top, "ab:2");
    EXPECT_EQ(read.date, "2026-12-22T09:00:00");
    // The folder was given with a plain space and is read back encoded, as are the paths, so a
    // caller has to decode both.
    EXPECT_EQ(read.folder, "Films/a%20b");
    EXPECT_EQ(paths, std::vector<std::string>{"Films/a%20b/F%20%5Bx%5D.srt"});
    // The info file of a trash has another first line and is refused, so the two kinds of record
    // cannot be taken for each other.
    EXPECT_FALSE(read_record("[Trash Info]\nPath=x\n", read, [](std::string_view) {}));
    // The plain name has 19 characters and fits in 20; with "-3" it has 21, and the result is 0.
    // The number counts from 0, so 2 gives the third name, "-3". The time is written with hyphens
    // because Windows allows no colon in a file name.
    std::array<char, 20> stamp{};
    EXPECT_EQ(std::string_view(stamp.data(), sweep_name(when, 0, stamp)), "2026-12-22T09-00-00");
    EXPECT_EQ(std::string_view(stamp.data(), sweep_name(when, 2, stamp)), "");  // does not fit
    std::array<char, 32> longer{};
    EXPECT_EQ(std::string_view(longer.data(), sweep_name(when, 2, longer)),
              "2026-12-22T09-00-00-3");
    // U+1F600 takes two UTF-16 units, a surrogate pair. The last two names hold half a pair each,
    // which is not valid UTF-16, but Windows allows it in file names, so the way through bytes
    // must give back the same units.
    for (const std::u16string& name :
         {u"plain"s, u"\u010Caj"s, u"\U0001F600"s, std::u16string{u'a', char16_t(0xD800), u'b'},
          std::u16string{char16_t(0xDC00)}}) {
        std::array<char, 64> bytes{};
        const std::size_t size = utf8_of_units(std::u16string_view(name), bytes);
        ASSERT_NE(size, 0U);
        std::array<char16_t, 32> back{};
        const std::size_t units =
            units_of_utf8(std::string_view(bytes.data(), size), std::span<char16_t>(back));
        EXPECT_EQ(std::u16string(back.data(), units), name);
    }
    std::array<char16_t, 8> room{};
    // The byte 0xFF occurs nowhere in UTF-8, so the text is refused with npos; 0 would look like
    // an empty name.
    EXPECT_EQ(units_of_utf8("\xff"sv, std::span<char16_t>(room)), std::string_view::npos);
}

}  // namespace
}  // namespace dirsweep::holding_record

namespace dirsweep {
namespace {

// The one rule for a name a record gives, as POSIX and as Windows read it: a part that could
// lead out of the folder, or on Windows through another name, is refused.
TEST(RecordNames, ANameThatCouldLeadElsewhereIsRefused)
{
    struct Case {
        std::string_view path;
        bool posix;
        bool windows;
    };
    using namespace std::string_view_literals;
    // Only "." and ".." are special as whole parts, so "..." passes. An empty part, as in sub//x
    // or after a final slash, is refused on both systems. The sv suffix keeps the null inside
    // x\0y, which a plain literal would end at. Windows also refuses the backslash, which
    // separates folders there, the colon of a drive or stream, control characters and wildcards.
    for (const Case c :
         {Case{"Film [CZ].srt", true, true}, Case{"sub/Film [CZ].srt", true, true},
          Case{"...", true, true}, Case{"", false, false}, Case{".", false, false},
          Case{"..", false, false}, Case{"sub/../x", false, false}, Case{"sub//x", false, false},
          Case{"sub/", false, false}, Case{"x\0y"sv, false, false}, Case{"sub\\x", true, false},
          Case{"C:x", true, false}, Case{"x\ty", true, false}, Case{"a?b", true, false}}) {
        SCOPED_TRACE(std::string(c.path));
        // The second argument chooses the rules, false for POSIX and true for Windows. In these
        // cases, whatever POSIX refuses Windows refuses too.
        EXPECT_EQ(sound_path(c.path, false), c.posix);
        EXPECT_EQ(sound_path(c.path, true), c.windows);
    }
}

}  // namespace
}  // namespace dirsweep
