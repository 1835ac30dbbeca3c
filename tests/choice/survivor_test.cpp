// Which member of a group stays, and which names are never removed: the matching of endings and
// patterns, and dirsweep-sorted's and dirsweep-preview's choices in-process on the fake
// platform, on a film folder, a ROM set and music. Natively and, built for Windows, under Wine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "choice/kept_set.hpp"
#include "choice/survivor.hpp"
#include "rule/name_order.hpp"
#include "rule/sorted_listing.hpp"
#include "support/decision_case.hpp"
#include "support/fake_platform.hpp"

namespace dirsweep::fake {
namespace {

using namespace std::string_literals;

// One row tests two functions on the same pair of strings: `pattern` is read once as a literal
// ending and once as a pattern for the whole name. Both answers are spelled out in every row, so a
// change that lets one reading leak into the other shows up as a failed row.
struct Match {
    const char* name;
    const char* pattern;
    // An ending is literal text, wildcards included: "Film [x].mkv" does not end with "*.MKV",
    // because the star would have to be in the name. A name equal to the ending counts too, so
    // ".mkv" ends with ".mkv", while "mkv" is too short to.
    bool ending;  // whether `name` ends with `pattern`
    // The pattern must cover the name from its first character to its last: "film" does not match
    // "films", and "*.srt" does not match "x.srt.bak". A star may stand for nothing, so "a*b"
    // matches "ab"; a question mark takes one character.
    bool whole;   // whether `name` matches `pattern` as a whole
};

// The endings of --prefer and the patterns of --protect and --only, compared as NTFS compares
// names: in its upper case, with '[' as itself.
TEST(NameMatching, EndingsAndPatternsCompareAsNtfsCompares)
{
    // The bracket rows matter most, as names here are full of brackets. Read as a character class,
    // "[!]" would mean something else; here "*[!]*" matches "Title (USA) [!].zip" and not "[b]",
    // while the '?' in "*[?]*" still works between the brackets and takes the b. The literal with
    // the four-byte character is split before its last "b" because a hex escape takes as many hex
    // digits as follow, and 'b' is one of them.
    const std::vector<Match> table = {
        {"Film [x].MKV", ".mkv", true, false},
        {"Film [x].mkv", "*.MKV", false, true},
        {"Title (USA) [!].zip", "].zip", true, false},
        {"Title (USA) [!] (1).zip", "].zip", false, false},
        {"Title (USA) [!].zip", "*[!]*", false, true},
        {"Title (USA) [b].zip", "*[!]*", false, false},
        {"Title (USA) [b].zip", "*[?]*", false, true},
        {"čaj [x].TXT", "ČAJ*.txt", false, true},
        {"Čaj.srt", "čaj.srt", true, true},
        {"Σ [x].avi", "σ*", false, true},
        {"ſ.txt", "s.txt", false, false},  // NTFS keeps the long s as it is
        {"a.ſrt", ".srt", false, false},
        {"Song.FLAC", ".flac", true, false},
        {"Čaj [x].ŽRT", ".žrt", true, false},
        {"a\xF0\x9F\x98\x80"
         "b",
         "a?b", false, true},  // one character, two UTF-16 units
        {"aXbYbZc", "a*b*c", false, true},
        {"ab", "a*b", false, true},
        {"x.srt.bak", "*.srt", false, false},
        {"film", "f?lm", false, true},
        {"films", "film", false, false},
        {".mkv", ".mkv", true, true},
        {"mkv", ".mkv", false, false},
        {"anything", "*", false, true},
        {"a", "**a**", false, true},
    };
    // The order is dereferenced for every row below, so a null one has to end the test at the
    // assertion rather than crash the whole test program.
    const HeldNameOrder order;
    ASSERT_NE(order.get(), nullptr);
    for (const Match& m : table) {
        // The rows have no names of their own, so this trace is what tells which pair failed; the
        // two expectations alone would print just a bool.
        SCOPED_TRACE(std::string(m.name) + " / " + m.pattern);
        // The converted strings are held in locals because the calls below receive pointers and a
        // view into them, which must stay valid until both calls return.
        const auto name = platform_name(m.name);
        const auto pattern = platform_name(m.pattern);
        // The ending goes in as a view, with its length, while the name is a NUL-terminated
        // string; both are in the platform's own character type, so the same row runs with narrow
        // names and with UTF-16 ones.
        EXPECT_EQ(ends_with(*order.get(), name.c_str(), std::basic_string_view<NameChar>(pattern)),
                  m.ending);
        // This is a second, independent check on the same row: for ".mkv" against "Film [x].MKV"
        // the ending holds and the whole match does not.
        EXPECT_EQ(matches(*order.get(), name.c_str(), pattern.c_str()), m.whole);
    }
}

// The units are 64 bits wide so that the products below are too: 2100 * mib is 2,202,009,600,
// which is already past the largest signed 32-bit number.
constexpr std::uint64_t kib = 1024;
constexpr std::uint64_t mib = 1024 * kib;

// A film folder as media players expect it, listed in the order it was written; a folder of
// extras is the first of its group in NTFS order.
const std::vector<Entry> films = {
    {.name = "Film (1999) [1080p].mkv", .size = 1400 * mib},
    {.name = "Film (1999) [1080p].nfo", .size = 2 * kib},
    {.name = "Film (1999) [1080p].en.srt", .size = 40 * kib},
    {.name = "Film (1999) [1080p].cs.srt", .size = 41 * kib},
    {.name = "Film (1999) [1080p]-poster.jpg", .size = 80 * kib},
    {.name = "Film (1999) [1080p]-fanart.jpg", .size = 50 * kib},
    {.name = "Heat (1995) [1080p].mkv", .size = 2100 * mib},
    {.name = "Heat (1995) [1080p] extras", .kind = EntryKind::directory},
    {.name = "Heat (1995) [1080p].en.srt", .size = 30 * kib},
    {.name = "notes.txt", .size = 1 * kib},
};

// A film downloaded twice, with its trailer: both sort before it.
const std::vector<Entry> downloads = {
    {.name = "Alien (1979) [1080p].mkv", .size = 1400 * mib},
    {.name = "Alien (1979) [1080p] (1).mkv", .size = 1400 * mib},
    {.name = "Alien (1979) [1080p]-trailer.mkv", .size = 90 * mib},
    {.name = "Alien (1979) [1080p].nfo", .size = 2 * kib},
};

// A ROM set: a copy with "(1)", and a .7z beside the .zip.
const std::vector<Entry> roms = {
    {.name = "Title (USA) [!].zip", .size = 900 * kib},
    {.name = "Title (USA) [!] (1).zip", .size = 900 * kib},
    {.name = "Title (USA) [!].7z", .size = 700 * kib},
};

// An album's track with its lyrics and cue sheet.
const std::vector<Entry> music = {
    {.name = "Song [Live].mp3", .size = 5 * mib},
    {.name = "Song [Live].flac", .size = 30 * mib},
    {.name = "Song [Live].lrc", .size = 2 * kib},
    {.name = "Song [Live].cue", .size = 1 * kib},
};

// Returns a fresh list of eight entries: two groups, and one name without a ']' that belongs to
// none. The --groups case relies on that last one for its closing line "1 entry in no group", and
// on the sizes for its total: 30 MiB + 5 MiB + 2 KiB + 900 KiB + 700 KiB is about 36.6 MiB.
std::vector<Entry> roms_and_music()
{
    // A copy, because `roms` is constant and shared by other cases that expect just its three
    // names.
    std::vector<Entry> entries = roms;
    entries.insert(entries.end(), music.begin(), music.end());
    // The entry has no ']' and gives no size, so it adds one kept name to the summary and nothing
    // to its byte count.
    entries.push_back({.name = "notes.txt"});
    return entries;
}

// A film's subtitles, and music.
std::vector<Entry> music_and_film()
{
    // Two small groups that react differently to --prefer=.mkv with --only=*.srt. The film is
    // preferred and its subtitles are deleted. The music has no .mkv, so its first in order, the
    // .cue, is kept, and the .flac stays because --only does not name it: 3 kept, 1 to delete, 40
    // KiB.
    return {{.name = "Film (1999) [1080p].mkv", .size = 1400 * mib},
            {.name = "Film (1999) [1080p].en.srt", .size = 40 * kib},
            {.name = "Song [Live].flac", .size = 30 * mib},
            {.name = "Song [Live].cue", .size = 1 * kib}};
}

// The cases below pin how the survivor is ranked: first the earliest ending of --prefer that a
// member has, then the size where --largest is given, then the shortest name, then the first in
// order. Of "B [x].avi" (900), "B [x].b.mkv" (20) and "B [x].a.mkv" (10), the ending rules out the
// .avi in spite of its size, and the size then picks b.mkv. Where neither option finds a
// preference, the first in order stays and length plays no part.
class Survivor : public ::testing::TestWithParam<Case> {};
TEST_P(Survivor, IsTheMemberTheOptionsChoose)
{
    // All the checking is in the shared helper, so a new rule is tested by adding a row to the
    // table and not by writing code here.
    expect_case(GetParam());
}

// To check an expected list, sort the names first: a space comes before '-', and '-' before '.'.
// So "Heat (1995) [1080p] extras" leads its group, "-fanart.jpg" leads the film's, and a copy with
// " (1)" comes before its original. In the tie case, "U [x] abc.mkv" has 13 UTF-16 units and its
// rival with two accented letters 12, though more bytes, so the rival stays. "V [x] ab.mkv" and
// the name with the emoji both have 12 units, the emoji taking two, so the first in order stays.
INSTANTIATE_TEST_SUITE_P(
    Tables, Survivor,
    ::testing::Values(
        Case{.what = "without options each group keeps its first in NTFS order, as always",
             .program = Which::sorted,
             .folder = listing(films),
             .deleted = {"Film (1999) [1080p]-poster.jpg", "Film (1999) [1080p].cs.srt",
                         "Film (1999) [1080p].en.srt", "Film (1999) [1080p].mkv",
                         "Film (1999) [1080p].nfo", "Heat (1995) [1080p].en.srt",
                         "Heat (1995) [1080p].mkv"}},
        Case{.what = "films: --prefer=.mkv keeps every film, and a folder first stays quiet",
             .program = Which::sorted,
             .arguments = {"--prefer=.mkv"},
             .folder = listing(films),
             .deleted = {"Film (1999) [1080p]-fanart.jpg", "Film (1999) [1080p]-poster.jpg",
                         "Film (1999) [1080p].cs.srt", "Film (1999) [1080p].en.srt",
                         "Film (1999) [1080p].nfo", "Heat (1995) [1080p].en.srt"}},
        Case{.what = "films: --largest keeps every film too",
             .program = Which::sorted,
             .arguments = {"--largest"},
             .folder = listing(films),
             .deleted = {"Film (1999) [1080p]-fanart.jpg", "Film (1999) [1080p]-poster.jpg",
                         "Film (1999) [1080p].cs.srt", "Film (1999) [1080p].en.srt",
                         "Film (1999) [1080p].nfo", "Heat (1995) [1080p].en.srt"}},
        Case{.what = "endings compare in NTFS's upper case",
             .program = Which::sorted,
             .arguments = {"-p", ".MKV"},
             .folder = listing(files({"A [x].avi", "A [x].mkv"})),
             .deleted = {"A [x].avi"}},
        Case{.what = "ROMs: an ending may hold a ']', and tells the original from its copy",
             .program = Which::sorted,
             .arguments = {"--prefer=].zip"},
             .folder = listing(roms),
             .deleted = {"Title (USA) [!] (1).zip", "Title (USA) [!].7z"}},
        Case{.what = "ROMs: without it the copy, first in order, is kept",
             .program = Which::sorted,
             .folder = listing(roms),
             .deleted = {"Title (USA) [!].7z", "Title (USA) [!].zip"}},
        Case{.what = "music: the earlier ending of the list wins, and two lists are joined",
             .program = Which::sorted,
             .arguments = {"--prefer=.flac", "-p.mp3,.lrc"},
             .folder = listing(music),
             .deleted = {"Song [Live].cue", "Song [Live].lrc", "Song [Live].mp3"}},
        Case{.what = "music: a later ending wins where the earlier is missing",
             .program = Which::sorted,
             .arguments = {"--prefer=.wav,.mp3"},
             .folder = listing(music),
             .deleted = {"Song [Live].cue", "Song [Live].flac", "Song [Live].lrc"}},
        Case{.what = "films: --prefer keeps the film over its trailer and its second "
                     "download, which sort before it",
             .program = Which::sorted,
             .arguments = {"--prefer=.mkv"},
             .folder = listing(downloads),
             .deleted = {"Alien (1979) [1080p] (1).mkv", "Alien (1979) [1080p]-trailer.mkv",
                         "Alien (1979) [1080p].nfo"}},
        Case{.what = "films: --largest keeps the film over its copy of the same size",
             .program = Which::sorted,
             .arguments = {"--largest"},
             .folder = listing(downloads),
             .deleted = {"Alien (1979) [1080p] (1).mkv", "Alien (1979) [1080p]-trailer.mkv",
                         "Alien (1979) [1080p].nfo"}},
        Case{.what = "ROMs: --largest keeps the original over its copy of the same size",
             .program = Which::sorted,
             .arguments = {"--largest"},
             .folder = listing(roms),
             .deleted = {"Title (USA) [!] (1).zip", "Title (USA) [!].7z"}},
        Case{.what = "a tie goes to the name of fewest UTF-16 units (not bytes, not characters), "
                     "then to the first",
             .program = Which::sorted,
             .arguments = {"--prefer=.mkv"},
             .folder = listing(files({"U [x] abc.mkv", "U [x] \u010D\u010D.mkv", "V [x] ab.mkv",
                                      "V [x] \U0001F600.mkv"})),
             .deleted = {"U [x] abc.mkv", "V [x] \U0001F600.mkv"}},
        Case{
            .what = "each pattern that matches no name is named, after the summary; a comma "
                    "in one is said to be part of it",
            .program = Which::sorted,
            .arguments = {"-v", "--protect=*.srt,*.nfo", "--protect=*.b", "--only=Q*", "--only=N*"},
            .folder = listing(files({"N [x].a", "N [x].b", "N [x].c"})),
            .deleted = {"N [x].c"},
            .errors = "dirsweep-sorted: 1 deleted (0 B), 0 refused, 2 kept\n"
                      "dirsweep-sorted: --protect '*.srt,*.nfo' matches no name in the folder (a "
                      "comma is part of a pattern: one pattern per option)\n"
                      "dirsweep-sorted: --only 'Q*' matches no name in the folder\n",
            .output = "deleted N [x].c\n"},
        Case{.what = "where no member has an ending of --prefer, the first stays, however long",
             .program = Which::sorted,
             .arguments = {"--prefer=.mkv"},
             .folder = listing(files({"N [x].avi", "N [x] long name.avi"})),
             .deleted = {"N [x].avi"}},
        Case{.what = "--largest breaks a tie of endings; a tie of sizes and lengths goes to the "
                     "first",
             .program = Which::sorted,
             .arguments = {"--prefer=.mkv", "--largest"},
             .folder = listing({{.name = "B [x].avi", .size = 900},
                                {.name = "B [x].b.mkv", .size = 20},
                                {.name = "B [x].a.mkv", .size = 10},
                                {.name = "C [x].b", .size = 5},
                                {.name = "C [x].a", .size = 5}}),
             .deleted = {"B [x].a.mkv", "B [x].avi", "C [x].b"}},
        Case{.what = "a read-only file may be kept, and a read-only first is refused",
             .program = Which::sorted,
             .arguments = {"--prefer=.mkv"},
             .folder = listing({{.name = "R [x].avi", .read_only = true},
                                {.name = "R [x].mkv", .read_only = true},
                                {.name = "R [x].srt"}}),
             .deleted = {"R [x].srt"},
             .errors = "nelze smazat: R [x].avi\n"},
        Case{.what = "a directory or a special file is never chosen, nor a link over a file; "
                     "among links alone, one is, by its own size",
             .program = Which::sorted,
             .arguments = {"--prefer=.mkv", "--largest"},
             .folder = listing({{.name = "D [x].a", .size = 1},
                                {.name = "D [x].b.mkv", .kind = EntryKind::directory},
                                {.name = "D [x].c.mkv", .kind = EntryKind::other, .size = 99},
                                {.name = "D [x].d", .kind = EntryKind::link, .size = 7},
                                {.name = "L [x].a", .kind = EntryKind::link, .size = 1},
                                {.name = "L [x].b", .kind = EntryKind::link, .size = 9}}),
             .deleted = {"D [x].c.mkv", "D [x].d", "L [x].a"},
             .errors = "nelze smazat: D [x].b.mkv\n"},
        Case{.what = "two lists given apart rank in the order given",
             .program = Which::sorted,
             .arguments = {"--prefer=.a", "--prefer=.b"},
             .folder = listing(files({"P [x].0", "P [x].a", "P [x].b"})),
             .deleted = {"P [x].0", "P [x].b"}},
        Case{.what = "two lists given apart rank in the order given, the other way",
             .program = Which::sorted,
             .arguments = {"--prefer=.b", "--prefer=.a"},
             .folder = listing(files({"P [x].0", "P [x].a", "P [x].b"})),
             .deleted = {"P [x].0", "P [x].a"}},
        Case{.what = "a group without a file or a link keeps its first",
             .program = Which::sorted,
             .arguments = {"--largest"},
             .folder = listing({{.name = "E [x] a", .kind = EntryKind::directory},
                                {.name = "E [x] b", .kind = EntryKind::directory}}),
             .errors = "nelze smazat: E [x] b\n"},
        Case{.what = "the kept member met again is left alone",
             .program = Which::sorted,
             .arguments = {"--prefer=.mkv"},
             .folder = listing(files({"K [x].mkv", "K [x].avi", "K [x].mkv"})),
             .deleted = {"K [x].avi"}},
        Case{.what = "a group that is the whole folder keeps its largest",
             .program = Which::sorted,
             .arguments = {"--largest"},
             .folder = listing(with_dots({{.name = "W [x] 1", .size = 3},
                                          {.name = "W [x] 2", .size = 30},
                                          {.name = "W [x] 3", .size = 300},
                                          {.name = "W [x] 4", .size = 3}})),
             .deleted = {"W [x] 1", "W [x] 2", "W [x] 4"}},
        Case{.what = "an empty folder: nothing to choose",
             .program = Which::sorted,
             .arguments = {"--largest", "--prefer=.a", "--protect=*", "--only=*"},
             .folder = listing(with_dots({}))},
        Case{.what = "--protect: a name out of reach stays silently, brackets as themselves",
             .program = Which::sorted,
             .arguments = {"--protect=*.nfo", "--protect=*[1080p]-*"},
             .folder = listing(films),
             .deleted = {"Film (1999) [1080p].cs.srt", "Film (1999) [1080p].en.srt",
                         "Film (1999) [1080p].mkv", "Heat (1995) [1080p].en.srt",
                         "Heat (1995) [1080p].mkv"}},
        Case{.what = "--protect of a whole group's pattern removes nothing of it",
             .program = Which::sorted,
             .arguments = {"--protect=*[!]*"},
             .folder = listing(roms)},
        Case{.what = "--only: only names that match some --only pattern are removed",
             .program = Which::sorted,
             .arguments = {"--prefer=.mkv", "--only=*.srt", "--only=*.NFO"},
             .folder = listing(films),
             .deleted = {"Film (1999) [1080p].cs.srt", "Film (1999) [1080p].en.srt",
                         "Film (1999) [1080p].nfo", "Heat (1995) [1080p].en.srt"}},
        Case{.what = "--only and --protect together: --protect wins",
             .program = Which::sorted,
             .arguments = {"--only=*.srt", "--protect=*.en.srt"},
             .folder = listing(films),
             .deleted = {"Film (1999) [1080p].cs.srt"}},
        Case{.what = "--prefer=.mkv with --trash moves exactly what it would delete",
             .program = Which::sorted,
             .arguments = {"-tp", ".mkv"},
             .folder = listing(files({"Title (USA) [!].zip", "Title (USA) [!] (1).zip",
                                      "Title (USA) [!].7z", "V [x].mkv", "V [x].avi"})),
             .trashed = {"Title (USA) [!].7z", "Title (USA) [!].zip", "V [x].avi"}}));

// The numbers come from the film folder above with --prefer=.mkv. Deleted are 50 + 80 + 41 + 40 +
// 2 KiB of the first film and 30 KiB of the second, 243 KiB in six files; kept are the two films,
// the extras folder and notes.txt. Both groups count as keeping another member than their first,
// since a poster image leads one and a folder the other. A change to the sizes or names in `films`
// has to be carried over here.
constexpr const char* preview_summary_of_films_with_mkv =
    "dirsweep-preview: 4 kept, 6 to delete (243.0 KiB), 0 refused, not counting . and .. (the "
    "folder's own entries)\n"
    "dirsweep-preview: 2 groups keep another member than their first\n";

// A fixture of its own gives the preview's cases their own suite name, so they can be run and
// filtered apart from the sweep's, although both are run by the same helper.
class SurvivorPreview : public ::testing::TestWithParam<Case> {};
TEST_P(SurvivorPreview, ShowsWhatTheSweepWouldKeep)
{
    // For these cases the expected output is the preview's text, so column widths, the order of
    // lines and the wording of each fate are all part of what a row fixes.
    expect_case(GetParam());
}

// The warning about a smaller file kept is worth tracing: without a preference the film's group
// keeps a 50 KiB image and deletes 1400 MiB, so it counts, while the group led by a folder does
// not, hence "1 group". The 3.4 GiB are the two films, 3500 MiB, plus some KiB. Expected text for
// -0 carries the `s` suffix because its records end in NUL, and a plain literal turned into a
// string would stop at the first one.
INSTANTIATE_TEST_SUITE_P(
    Tables, SurvivorPreview,
    ::testing::Values(
        Case{.what = "a pattern that matches no name is named, after the summary",
             .program = Which::preview,
             .arguments = {"--protect=*.SRT", "--protect=*.sub"},
             .folder = listing(films),
             .errors = "dirsweep-preview: 6 kept, 4 to delete (3.4 GiB), 0 refused\n"
                       "dirsweep-preview: 1 group keeps a file smaller than one it deletes (see "
                       "--groups)\n"
                       "dirsweep-preview: --protect '*.sub' matches no name in the folder\n",
             .output = "keep               Film (1999) [1080p]-fanart.jpg\n"
                       "delete             Film (1999) [1080p]-poster.jpg\n"
                       "stay: protected    Film (1999) [1080p].cs.srt\n"
                       "stay: protected    Film (1999) [1080p].en.srt\n"
                       "delete             Film (1999) [1080p].mkv\n"
                       "delete             Film (1999) [1080p].nfo\n"
                       "keep: directory    Heat (1995) [1080p] extras\n"
                       "stay: protected    Heat (1995) [1080p].en.srt\n"
                       "delete             Heat (1995) [1080p].mkv\n"
                       "keep               notes.txt\n"},
        Case{.what = "the stay fates, the first shown deleted, a folder first kept",
             .program = Which::preview,
             .arguments = {"--prefer=.mkv"},
             .folder = listing(with_dots(films)),
             .errors = preview_summary_of_films_with_mkv,
             .output = "keep: directory    .\n"
                       "keep: directory    ..\n"
                       "delete             Film (1999) [1080p]-fanart.jpg\n"
                       "delete             Film (1999) [1080p]-poster.jpg\n"
                       "delete             Film (1999) [1080p].cs.srt\n"
                       "delete             Film (1999) [1080p].en.srt\n"
                       "stay: preferred    Film (1999) [1080p].mkv\n"
                       "delete             Film (1999) [1080p].nfo\n"
                       "keep: directory    Heat (1995) [1080p] extras\n"
                       "delete             Heat (1995) [1080p].en.srt\n"
                       "stay: preferred    Heat (1995) [1080p].mkv\n"
                       "keep               notes.txt\n"},
        Case{.what = "sorted without options: the warning of a smaller file kept",
             .program = Which::preview,
             .arguments = {"-s"},
             .folder = listing(with_dots(films)),
             .errors = "dirsweep-preview: 3 kept, 7 to delete (3.4 GiB), 0 refused, not "
                       "counting . and .. (the folder's own entries)\n"
                       "dirsweep-preview: 1 group keeps a file smaller than one it deletes (see "
                       "--groups)\n",
             .output = "keep: directory    .\n"
                       "keep: directory    ..\n"
                       "keep               Film (1999) [1080p]-fanart.jpg\n"
                       "delete             Film (1999) [1080p]-poster.jpg\n"
                       "delete             Film (1999) [1080p].cs.srt\n"
                       "delete             Film (1999) [1080p].en.srt\n"
                       "delete             Film (1999) [1080p].mkv\n"
                       "delete             Film (1999) [1080p].nfo\n"
                       "keep: directory    Heat (1995) [1080p] extras\n"
                       "delete             Heat (1995) [1080p].en.srt\n"
                       "delete             Heat (1995) [1080p].mkv\n"
                       "keep               notes.txt\n"},
        Case{.what = "in the listing's order the warning counts the groups as dirsweep meets "
                     "them",
             .program = Which::preview,
             .folder = listing(files({"A [x].b", "A [x].a", "B [x].a", "B [x].b"}),
                               [](Folder& f) {
                                   // The sizes are set by position in the list just above, so
                                   // reordering those names changes the case. In the listing's
                                   // order the first group keeps .b with 10 bytes and deletes .a
                                   // with 20: this is the one group the warning counts.
                                   f.entries[0].size = 10;
                                   f.entries[1].size = 20;
                                   // The second group is the counterexample: it keeps 30 bytes and
                                   // deletes 20, so it must not be counted. The two deleted files,
                                   // 20 bytes each, make the 40 B of the summary.
                                   f.entries[2].size = 30;
                                   f.entries[3].size = 20;
                               }),
             .errors = "dirsweep-preview: 2 kept, 2 to delete (40 B), 0 refused\n"
                       "dirsweep-preview: 1 group keeps a file smaller than one it deletes (see "
                       "--groups)\n"
                       "dirsweep-preview: dirsweep-sorted would delete 2 (see dirsweep-preview "
                       "--sorted)\n",
             .output = "keep               A [x].b\n"
                       "delete             A [x].a\n"
                       "keep               B [x].a\n"
                       "delete             B [x].b\n"},
        Case{.what = "the choice that fixes it silences the warning; --protect shows its fate",
             .program = Which::preview,
             .arguments = {"--largest", "--protect=*.nfo"},
             .folder = listing(films),
             .errors = "dirsweep-preview: 5 kept, 5 to delete (241.0 KiB), 0 refused\n"
                       "dirsweep-preview: 2 groups keep another member than their first\n",
             .output = "delete             Film (1999) [1080p]-fanart.jpg\n"
                       "delete             Film (1999) [1080p]-poster.jpg\n"
                       "delete             Film (1999) [1080p].cs.srt\n"
                       "delete             Film (1999) [1080p].en.srt\n"
                       "stay: preferred    Film (1999) [1080p].mkv\n"
                       "stay: protected    Film (1999) [1080p].nfo\n"
                       "keep: directory    Heat (1995) [1080p] extras\n"
                       "delete             Heat (1995) [1080p].en.srt\n"
                       "stay: preferred    Heat (1995) [1080p].mkv\n"
                       "keep               notes.txt\n"},
        Case{.what = "for scripts, the bare fate stay",
             .program = Which::preview,
             .arguments = {"-0", "--prefer=.mkv", "--only=*.srt"},
             .folder = listing(music_and_film()),
             .errors = "dirsweep-preview: 3 kept, 1 to delete (40.0 KiB), 0 refused\n"
                       "dirsweep-preview: 1 group keeps another member than its first\n",
             .output = "delete\tFilm (1999) [1080p].en.srt\0stay\tFilm (1999) [1080p].mkv\0"
                       "keep\tSong [Live].cue\0stay\tSong [Live].flac\0"s},
        Case{.what = "--groups: each group, its members' fates and sizes, and why",
             .program = Which::preview,
             .arguments = {"-g", "--prefer=].zip"},
             .folder = listing(with_dots(roms_and_music())),
             .errors = "dirsweep-preview: 3 kept, 5 to delete (36.6 MiB), 0 refused, not "
                       "counting . and .. (the folder's own entries)\n"
                       "dirsweep-preview: 1 group keeps another member than its first\n"
                       "dirsweep-preview: 1 group keeps a file smaller than one it deletes (see "
                       "--groups)\n",
             .output =
                 "\"Song [Live\" (4 members, kept: the first, as none has an ending of --prefer)\n"
                 "  keep                  1.0 KiB  Song [Live].cue\n"
                 "  delete               30.0 MiB  Song [Live].flac\n"
                 "  delete                2.0 KiB  Song [Live].lrc\n"
                 "  delete                5.0 MiB  Song [Live].mp3\n"
                 "\"Title (USA) [!\" (3 members, kept: --prefer ].zip)\n"
                 "  delete              900.0 KiB  Title (USA) [!] (1).zip\n"
                 "  delete              700.0 KiB  Title (USA) [!].7z\n"
                 "  stay: preferred     900.0 KiB  Title (USA) [!].zip\n"
                 "1 entry in no group\n"},
        Case{.what = "--groups: a choice by size, and a folder first",
             .program = Which::preview,
             .arguments = {"--groups", "--largest"},
             .folder = listing({{.name = "H [x] extras", .kind = EntryKind::directory},
                                {.name = "H [x].mkv", .size = 5},
                                {.name = "H [x].srt", .size = 1}}),
             .errors = "dirsweep-preview: 2 kept, 1 to delete (1 B), 0 refused\n"
                       "dirsweep-preview: 1 group keeps another member than its first\n",
             .output = "\"H [x\" (3 members, kept: --largest)\n"
                       "  keep: directory             -  H [x] extras\n"
                       "  stay: preferred           5 B  H [x].mkv\n"
                       "  delete                    1 B  H [x].srt\n"
                       "0 entries in no group\n"}));

// --sets: a film downloaded twice with its sidecars; a disc whose cue sheet names its tracks, in
// a case of its own; a game of two discs, its playlist naming their cue sheets.
const std::vector<Entry> film_with_sidecars = {
    {.name = "Film (1999) [1080p].mkv", .size = 1400 * mib},
    {.name = "Film (1999) [1080p] (1).mkv", .size = 1400 * mib},
    {.name = "Film (1999) [1080p].en.srt", .size = 40 * kib},
    {.name = "Film (1999) [1080p].[eng].srt", .size = 40 * kib},
    {.name = "Film (1999) [1080p].nfo", .size = 2 * kib},
    {.name = "Film (1999) [1080p]-poster.jpg", .size = 80 * kib},
    {.name = "Film (1999) [1080p]-trailer.mkv", .size = 90 * mib},
    {.name = "Film (1999) [1080p] (1).srt", .size = 40 * kib},
};

// Each line of the sheet tests one thing about reading it: a byte order mark before the first
// command, CRLF ends, "file" in lower case, and a track named in another case than the listing
// has. The last FILE line gives a path, which names no entry of this folder, so track 04 has
// nothing to hold it and is deleted; so is the copy "(Track 02) (1).bin", which no line mentions.
const std::vector<Entry> disc = {
    {.name = "Game (USA) [!].cue",
     .size = 1 * kib,
     .contents = "\xEF\xBB\xBF"
                 "REM a sheet as written on Windows\r\n"
                 "FILE \"Game (USA) [!] (Track 01).bin\" BINARY\r\n"
                 "  TRACK 01 MODE1/2352\r\n"
                 "    INDEX 01 00:00:00\r\n"
                 "file \"Game (USA) [!] (Track 02).bin\" BINARY\r\n"
                 "  TRACK 02 AUDIO\r\n"
                 "FILE \"game (usa) [!] (track 03).bin\" BINARY\r\n"
                 "FILE \"../Game (USA) [!] (Track 04).bin\" BINARY\r\n"},
    {.name = "Game (USA) [!] (Track 01).bin", .size = 500 * mib},
    {.name = "Game (USA) [!] (Track 02).bin", .size = 30 * mib},
    {.name = "Game (USA) [!] (Track 03).bin", .size = 20 * mib},
    {.name = "Game (USA) [!] (Track 04).bin", .size = 20 * mib},
    {.name = "Game (USA) [!] (Track 02) (1).bin", .size = 30 * mib},
};

// The files hang together over several steps. The two .bin files of disc 1 tie at 600 MiB, and the
// shorter name wins under --largest. Its cue sheet names it, the playlist names that sheet, and
// from the playlist the second sheet and its .bin are reached. So five of six entries stay, and
// only the copy with "(1)" goes. The unquoted Quest_disc_2.bin is not in the folder, and must do
// no harm.
const std::vector<Entry> two_discs = {
    {.name = "Quest (Europe) [!].m3u",
     .size = 1 * kib,
     .contents = "#EXTM3U\nQuest (Europe) [!] (Disc 1).cue\n# the second\nQuest (Europe) [!] (Disc "
                 "2).cue\n"},
    {.name = "Quest (Europe) [!] (Disc 1).cue",
     .contents = "FILE \"Quest (Europe) [!] (Disc 1).bin\" BINARY\n"},
    {.name = "Quest (Europe) [!] (Disc 1).bin", .size = 600 * mib},
    {.name = "Quest (Europe) [!] (Disc 1) (1).bin", .size = 600 * mib},
    {.name = "Quest (Europe) [!] (Disc 2).cue",
     .contents = "FILE Quest_disc_2.bin BINARY\nFILE \"Quest (Europe) [!] (Disc 2).bin\" BINARY\n"},
    {.name = "Quest (Europe) [!] (Disc 2).bin", .size = 550 * mib},
};

// The names a cue sheet or a playlist lists, as --sets reads them.
TEST(SetLists, NameEachFileOfACueSheetOrAPlaylist)
{
    // A row holds the text of a list file and the names expected from it. `names` is a vector and
    // not a set, so the order of the names and any repeats are checked as well.
    struct Listed {
        std::string_view text;
        ListKind kind;
        // Tells the reader that the text stops where reading stopped and not where the file ended,
        // so its last line may be half a name and must not count.
        bool cut;
        std::vector<std::string> names;
    };
    // The second row gathers the lines of a cue sheet that give no name: FILES is another word,
    // REM is a remark, one quote is left open, one name is empty, and the last FILE has nothing
    // after it. Only a.bin and the unquoted b.wav are left. The byte order mark is a literal by
    // itself because the 'f' of "file" would otherwise be read as part of its last hex escape. In
    // a playlist, lines with '#' and empty lines are skipped and spaces around a name are dropped.
    const std::vector<Listed> table = {
        {"FILE \"A [x] (Track 01).bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
         "FILE \"A [x] (Track 02).bin\" BINARY\n",
         ListKind::cue_sheet,
         false,
         {"A [x] (Track 01).bin", "A [x] (Track 02).bin"}},
        {"\xEF\xBB\xBF"
         "file \"a.bin\" BINARY\r\n\tFILE\tb.wav WAVE\r\nFILES \"c.bin\"\r\n"
         "REM FILE \"d.bin\"\r\nFILE \"open.bin\r\nFILE \"\" BINARY\r\nFILE",
         ListKind::cue_sheet,
         false,
         {"a.bin", "b.wav"}},
        {"#EXTM3U\r\n#EXTINF:-1,Disc 1\r\nG [x] (Disc 1).cue\r\n\r\n  G [x] (Disc 2).cue  \r\n"
         "G [x] (Disc 3).cue",
         ListKind::playlist,
         false,
         {"G [x] (Disc 1).cue", "G [x] (Disc 2).cue", "G [x] (Disc 3).cue"}},
        {"G [x] (Disc 1).cue\nG [x] (Disc", ListKind::playlist, true, {"G [x] (Disc 1).cue"}},
        {"FILE \"a.bin\" BINARY\nFILE \"b.b", ListKind::cue_sheet, true, {"a.bin"}},
        {"", ListKind::playlist, false, {}},
    };
    for (const Listed& listed : table) {
        // The text of the list serves as the row's name in a failure, since rows have no title.
        SCOPED_TRACE(std::string(listed.text));
        std::vector<std::string> names;
        // The reader hands over views, and `names` makes a string of each one, so the comparison
        // below does not depend on how long the views stay valid. The last playlist line counts
        // although no newline ends it, unless `cut` is set.
        for_each_listed_name(listed.text, listed.kind, listed.cut,
                             [&](std::string_view name) { names.emplace_back(name); });
        // For an empty list both sides are empty: the callback must not be called at all, not even
        // with an empty name.
        EXPECT_EQ(names, listed.names);
    }
}

// These cases fix what belongs to a survivor. For "Film (1999) [1080p].mkv" the stem ends at the
// first '.' after the last ']', so names that go on from "Film (1999) [1080p]" with '.' or '-'
// stay, such as the .nfo and the trailer. One that goes on with " (1)" or "_a" does not. A
// survivor such as "Z [x.y]" has no '.' after its last ']', so it has no stem, and its .srt and
// poster are deleted.
class Sets : public ::testing::TestWithParam<Case> {};
TEST_P(Sets, KeepWhatBelongsWithTheKeptFile)
{
    // The same helper serves the sweep and the preview here, so a row picks its program itself
    // with `.program`.
    expect_case(GetParam());
}

// The playlist cut short is measured to the byte. 8168 '#' characters, a newline, the 12 of "Long
// [x] 1.a", another newline and "Long [x] 2" make 8192, the 8 KiB that are read. What is left of
// the last line is then exactly the name of an entry, which would be kept by mistake if that line
// counted. In the case of the links, "F [x] (1).srt" is outside the stem and stays all the same,
// because a link that does belong to the set leads to it.
INSTANTIATE_TEST_SUITE_P(
    Tables, Sets,
    ::testing::Values(
        Case{.what = "the film's sidecars, poster and trailer stay with it; the second download "
                     "goes with its own subtitles, and a tie goes to the shortest name",
             .program = Which::sorted,
             .arguments = {"--prefer=.mkv", "--sets"},
             .folder = listing(film_with_sidecars),
             .deleted = {"Film (1999) [1080p] (1).mkv", "Film (1999) [1080p] (1).srt"}},
        Case{.what = "without a preference the first is the survivor, and its set is its own",
             .program = Which::sorted,
             .arguments = {"--sets"},
             .folder = listing(film_with_sidecars),
             .deleted = {"Film (1999) [1080p]-poster.jpg", "Film (1999) [1080p]-trailer.mkv",
                         "Film (1999) [1080p].en.srt", "Film (1999) [1080p].mkv",
                         "Film (1999) [1080p].nfo", "Film (1999) [1080p].[eng].srt"}},
        Case{.what = "a folder first has no set; a film chosen over it keeps its subtitles",
             .program = Which::sorted,
             .arguments = {"--sets", "--largest"},
             .folder = listing(films),
             .deleted = {}},
        Case{.what = "a folder first kept without a choice keeps nothing with it",
             .program = Which::sorted,
             .arguments = {"--sets"},
             .folder = listing({{.name = "Heat [x] extras", .kind = EntryKind::directory},
                                {.name = "Heat [x] extras.srt"},
                                {.name = "Heat [x].mkv"}}),
             .deleted = {"Heat [x] extras.srt", "Heat [x].mkv"}},
        Case{.what = "a cue sheet kept keeps each track it names, in any case, and no path",
             .program = Which::sorted,
             .arguments = {"--prefer=.cue", "--sets"},
             .folder = listing(disc),
             .deleted = {"Game (USA) [!] (Track 02) (1).bin", "Game (USA) [!] (Track 04).bin"}},
        Case{.what = "--largest keeps a track, and the cue sheet that names it with its tracks",
             .program = Which::sorted,
             .arguments = {"--largest", "--sets"},
             .folder = listing(disc),
             .deleted = {"Game (USA) [!] (Track 02) (1).bin", "Game (USA) [!] (Track 04).bin"}},
        Case{.what = "a game of two discs: the playlist that names a disc kept, the other disc "
                     "and its cue sheet; only the copy goes",
             .program = Which::sorted,
             .arguments = {"--largest", "--sets"},
             .folder = listing(two_discs),
             .deleted = {"Quest (Europe) [!] (Disc 1) (1).bin"}},
        Case{.what = "a list cut short past what is read names nothing on its last line",
             .program = Which::sorted,
             .arguments = {"--prefer=.m3u", "--sets"},
             // What is read ends within the last name, at a name of the group.
             .folder = listing({{.name = "Long [x].m3u",
                                 .contents = std::string(8 * 1024 - 24, '#') +
                                             "\nLong [x] 1.a\nLong [x] 2.a"},
                                {.name = "Long [x] 1.a"},
                                {.name = "Long [x] 2"}}),
             .deleted = {"Long [x] 2"}},
        Case{.what = "a name with '.' before its last ']' has its stem after it; a survivor "
                     "with no '.' after its last ']' has none",
             .program = Which::sorted,
             .arguments = {"--prefer=.mkv,]", "--sets"},
             .folder = listing(files({"Mr. Film [v.2].mkv", "Mr. Film [v.2].srt",
                                      "Mr. Film [v.2] (1).mkv", "Z [x.y]", "Z [x.y].srt",
                                      "Z [x.y]-poster.jpg"})),
             .deleted = {"Mr. Film [v.2] (1).mkv", "Z [x.y]-poster.jpg", "Z [x.y].srt"}},
        Case{.what = "names compare byte for byte, as the rule compares them",
             .program = Which::sorted,
             .arguments = {"--prefer=.mkv", "--sets"},
             .folder = listing(files({"C [x].mkv", "C [X].srt", "C [x].SRT", "C [x]_a.srt"})),
             .deleted = {"C [x]_a.srt"}},
        Case{.what = "a protected or read-only survivor keeps its set; a protected member stays "
                     "protected",
             .program = Which::sorted,
             .arguments = {"--prefer=.mkv", "--sets", "--protect=*.nfo", "--protect=P*.mkv"},
             .folder = listing({{.name = "P [x].mkv"},
                                {.name = "P [x].srt"},
                                {.name = "P [x].nfo"},
                                {.name = "P [x] (1).srt"},
                                {.name = "R [x].mkv", .read_only = true},
                                {.name = "R [x].srt"},
                                {.name = "R [x] (1).srt"}}),
             .deleted = {"P [x] (1).srt", "R [x] (1).srt"}},
        Case{.what = "a link survivor where no file is has a set; a link in a set keeps its "
                     "target",
             .program = Which::sorted,
             .arguments = {"--prefer=.mkv,.a", "--sets"},
             .folder =
                 listing({{.name = "F [x] (1).srt"},
                          {.name = "F [x].mkv"},
                          {.name = "F [x].srt", .kind = EntryKind::link, .target = "F [x] (1).srt"},
                          {.name = "F [x] (1).mkv"},
                          {.name = "L [x].a", .kind = EntryKind::link},
                          {.name = "L [x].a.srt", .kind = EntryKind::link},
                          {.name = "L [x] b", .kind = EntryKind::link}}),
             .deleted = {"F [x] (1).mkv", "L [x] b"}},
        Case{.what = "--sets and -0 in the preview: the bare fate stay",
             .program = Which::preview,
             .arguments = {"-0", "--prefer=.mkv", "--sets"},
             .folder = listing(files({"S [x].mkv", "S [x].srt", "S [x] (1).srt"})),
             .errors = "dirsweep-preview: 2 kept, 1 to delete (0 B), 0 refused\n"
                       "dirsweep-preview: 1 group keeps another member than its first\n",
             .output = "delete\tS [x] (1).srt\0stay\tS [x].mkv\0stay\tS [x].srt\0"s},
        Case{.what = "--sets with --groups: a member of a set names the file it stays with",
             .program = Which::preview,
             .arguments = {"--groups", "--largest", "--sets", "--protect=*.nfo"},
             .folder = listing({{.name = "H [x] extras", .kind = EntryKind::directory},
                                {.name = "H [x].mkv", .size = 5},
                                {.name = "H [x].nfo", .size = 1},
                                {.name = "H [x].srt", .size = 1},
                                {.name = "H [x]_1.srt", .size = 1}}),
             .errors = "dirsweep-preview: 4 kept, 1 to delete (1 B), 0 refused\n"
                       "dirsweep-preview: 1 group keeps another member than its first\n",
             .output = "\"H [x\" (5 members, kept: --largest)\n"
                       "  keep: directory             -  H [x] extras\n"
                       "  stay: preferred           5 B  H [x].mkv\n"
                       "  stay: protected           1 B  H [x].nfo\n"
                       "  stay: set                 1 B  H [x].srt  (with H [x].mkv)\n"
                       "  delete                    1 B  H [x]_1.srt\n"
                       "0 entries in no group\n"}));

// The help of both programs, whose options now take values, fits a terminal of 80 columns.
TEST(SurvivorOptions, TheHelpFitsATerminal)
{
    // Both programs are checked because each prints a help text of its own, and a long line added
    // to one would not show in the other.
    for (const Which program : {Which::sorted, Which::preview}) {
        const Log log = run(program, listing({}), {"--help"});
        EXPECT_EQ(log.status, 0);
        // Counts the lines and at the same time tells the first from the rest, so it has to start
        // at zero for each program.
        std::size_t lines = 0;
        // The header counts a line after each pass, and the body moves `at` just past its newline:
        // for "ab\ncd\n" `at` is 0, 3 and then 6, the size, where the loop ends with two lines
        // counted.
        for (std::size_t at = 0; at < log.output.size(); ++lines) {
            const std::size_t end = log.output.find('\n', at);
            const std::string line = log.output.substr(at, end - at);
            // The usage line is the one that may be longer: it is said whole in every usage
            // error too.
            if (lines > 0) {
                // The size is in bytes, which is the number of columns as long as the help is
                // plain ASCII. The line itself is printed on failure, so the one to shorten is
                // found at once.
                EXPECT_LE(line.size(), 80U) << line;
            }
            at = end + 1;
        }
        // Without this, a help text that came out empty, or as the usage line alone, would pass,
        // as no line would ever be measured.
        EXPECT_GT(lines, 10U);
    }
}

// What a command line may not ask: each is one line, exit 2, and nothing is opened.
TEST(SurvivorOptions, BadValuesAreUsageErrors)
{
    // The first four rows leave an ending empty in each place it can be: alone, last, first and in
    // the middle of the list. After those come an option with its value missing, empty patterns,
    // and a value for --largest, which takes none.
    const std::vector<std::vector<std::string>> bad = {
        {"--prefer="}, {"--prefer=.mkv,"}, {"--prefer=,.mkv"}, {"-p", ".mkv,,.avi"},
        {"--prefer"},  {"--protect="},     {"--only="},        {"--largest=yes"},
    };
    for (const Which program : {Which::sorted, Which::preview}) {
        for (const auto& arguments : bad) {
            SCOPED_TRACE(arguments.front());
            // The folder holds two members of one group, so a program that went on in spite of the
            // bad option would have something to delete or show, and a folder to open.
            const Log log = run(program, listing(files({"A [x].a", "A [x].b"})), arguments);
            EXPECT_EQ(log.status, 2);
            EXPECT_TRUE(log.opened.empty());
            // The first newline found is also the last character, which means the message is a
            // single line and is properly ended.
            EXPECT_EQ(log.errors.find('\n'), log.errors.size() - 1) << log.errors;
        }
    }
    const Log ending = run(Which::sorted, listing({}), {"--prefer=.mkv,"});
    // rfind with position 0 looks for the text at the very start and nowhere else, so this is a
    // test for a prefix; the usage that follows may change without breaking it.
    EXPECT_EQ(ending.errors.rfind("dirsweep-sorted: option --prefer needs endings that are not "
                                  "empty; usage: dirsweep-sorted ",
                                  0),
              0U)
        << ending.errors;
    // The two letters are given in one argument, so this also shows that a conflict is found when
    // short options are bundled.
    const Log both = run(Which::preview, listing(files({"A [x].a", "A [x].b"})), {"-g0"});
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(both.opened.empty());
    EXPECT_EQ(both.errors.rfind("dirsweep-preview: options --groups and --null do not go "
                                "together; usage: ",
                                0),
              0U)
        << both.errors;
    // Plain dirsweep has no --prefer. Taking the option for something else and sweeping all the
    // same would delete files the user meant to keep, so it must end with exit status 2 and
    // nothing deleted.
    const Log plain = run(Which::dirsweep, listing(files({"A [x].a", "A [x].b"})), {"-p.mkv"});
    EXPECT_EQ(plain.status, 2);
    EXPECT_TRUE(plain.deleted.empty());
}

// --prefer alone takes each member's kind from the listing where it gives one; --largest, or a
// listing that gives no kinds, has the choice read each member's status once. Each removal then
// reads two afresh, just before it: its own, and its group's kept member's, to be sure that one
// is still there; in name order, the group's first removal takes the kept member's status the
// choice read just before it. A link costs two more: its target, and the entry its text names.
TEST(SurvivorOptions, TheChoiceReadsEachMemberOnceAndEachRemovalTwoAfresh)
{
    // One group of three and a name outside it. Without options A [x].a stays and .b and .c go, so
    // there are two removals to count; "B" must cost nothing in a plain sweep.
    const Folder folder = listing(files({"A [x].a", "A [x].b", "A [x].c", "B"}));
    // Two removals at two reads each. The sums in this test are written out by step, so that a
    // wrong count shows which step changed.
    EXPECT_EQ(run(Which::sorted, folder).status_calls, 2 * 2);
    // A protected name is settled without a read of its status, so just the removal of .c is paid
    // for.
    EXPECT_EQ(run(Which::sorted, folder, {"--protect=*.b"}).status_calls, 1 * 2);
    // Three reads for the choice, one for the first removal, which still has the kept member's
    // status from the choice, and two for the second: six in all.
    EXPECT_EQ(run(Which::sorted, folder, {"--largest"}).status_calls, 3 + 1 + 2);
    // The endings are ranked so that .c, the last in order, is kept; the listing gives the kinds,
    // so choosing it costs nothing, and moving to the trash costs as much per file as deleting.
    EXPECT_EQ(run(Which::sorted, folder, {"--prefer=.c,.b,.a", "-t"}).status_calls, 2 * 2);
    // Where the listing does not say what each entry is, each is read once more first, to find
    // the links whose targets stay.
    Folder unlisted = folder;
    // With no kinds in the listing there are four reads to look for links, one for each entry
    // including "B", and then three more for the choice, even though only --prefer is given: 4 + 3
    // + 1 + 2 is ten.
    unlisted.kinds_unlisted = true;
    EXPECT_EQ(run(Which::sorted, unlisted, {"--prefer=.c,.b,.a", "-t"}).status_calls,
              4 + 3 + 1 + 2);
    // A member listed twice is one member to the choice; its second removal reads again.
    const Folder twice = listing(files({"A [x].a", "A [x].b", "A [x].b", "A [x].c"}));
    // Three distinct members are read for the choice although four are listed. Of the three
    // removals, .b, .b again and .c, the first costs one read and the other two cost two each:
    // eight.
    EXPECT_EQ(run(Which::sorted, twice, {"--largest"}).status_calls, 3 + 1 + 2 * 2);
    // Where the listing's numbers tell nothing, the kept member's status is read once more, to
    // tell it by, just before the group's first removal, which takes it.
    Folder unnumbered = folder;
    // Now the kept member cannot be recognised by its number. The total is again four, as in the
    // plain sweep, but made up in another way: one read to know the kept member by, one for the
    // first removal and two for the second.
    unnumbered.identities_hold = false;
    EXPECT_EQ(run(Which::sorted, unnumbered).status_calls, 1 + 1 + 2);
    // A copy of the first folder and not of the changed ones, so the two reads for the link are
    // the only difference from the plain count of four.
    Folder linked = folder;
    linked.entries.push_back({.name = "L", .kind = EntryKind::link, .target = "B"});
    // The link's target, and the entry its text names, to see whether the chain goes on.
    EXPECT_EQ(run(Which::sorted, linked).status_calls, 2 + 2 * 2);
}

// The preview reads each member's status once where it shows or plans it (--groups, --plan),
// and judges a removal by that status: a member read for its line is not read again.
TEST(SurvivorOptions, ThePreviewReadsEachMemberItShowsOnce)
{
    // The same four names as in the test of the sweep, so the counts of the two can be compared.
    const Folder folder = listing(files({"A [x].a", "A [x].b", "A [x].c", "B"}));
    // The kept member and the two removed, a status each; "B", in no group, is counted only.
    EXPECT_EQ(run(Which::preview, folder, {"--groups"}).status_calls, 3);
    // Without a view that shows them, each removal is judged by a status of its own, and each
    // kept name, whose kind is shown, read once.
    EXPECT_EQ(run(Which::preview, folder, {"--sorted"}).status_calls, 4);
}

// A link is kept for the file it leads to. No preference chooses a link over a file, and the
// file a kept link leads to, through a chain of links, is never removed: by plain dirsweep while
// the link is the reference, by the sorted sweep for every link it keeps, with each link on the
// way; the preview says "stay: link target" in either order. Each folder is listed as written.
TEST(SurvivorOptions, ALinkIsNeverChosenOverAFileNorItsTargetRemoved)
{
    // The file is smaller than the link to it, 6 bytes against 16. A choice by size alone would
    // therefore keep the link and delete the file it leads to, which leaves nothing.
    const Entry notes{.name = "Notes [v2].txt", .size = 6};
    const Entry latest{.name = "Notes [v2]_latest",
                       .kind = EntryKind::link,
                       .size = 16,
                       .target = "Notes [v2].txt"};
    // In name order this link comes before everything else of its group, as '(' sorts before '2',
    // so without options it is the one that is kept. Its target ends in .avi as well, which makes
    // --prefer=.avi a tie of endings between a link and a file.
    const Entry copy_link{.name = "Film [CZ] (link).avi",
                          .kind = EntryKind::link,
                          .size = 15,
                          .target = "Film [CZ] 2.avi"};
    const Entry copy{.name = "Film [CZ] 2.avi", .size = 700};
    const Entry subtitles{.name = "Film [CZ].srt", .size = 70};
    // A chain: the kept link leads through another to the file.
    const Entry chain{.name = "C [x] a", .kind = EntryKind::link, .target = "C [x] b"};
    // The middle of the chain is a member of the group and would be deleted like any other;
    // without it the kept link would no longer reach the file, so it has to stay together with the
    // end.
    const Entry middle{.name = "C [x] b", .kind = EntryKind::link, .target = "C [x] c"};
    const Entry end{.name = "C [x] c", .size = 5};
    const Folder linked_film = listing({copy_link, copy, subtitles});
    // These rows are smaller than the Case used above: they state just the outcome, and the loop
    // below checks that each run ends with status 0.
    struct LinkCase {
        const char* what;
        Which program;
        std::vector<std::string> arguments;
        Folder folder;
        std::vector<std::string> deleted;
        // The empty default lets the rows of the two sweeps leave the field out; it is looked at
        // for the preview alone.
        std::string output{};  // the preview's records, where it is the program
    };
    // Mind the rows with the preview: their empty list of deleted names is checked too, and says
    // that the preview removes nothing. The row with "X" in the middle lists the target after a
    // name that starts a new group, so the link is no longer the reference by the time its target
    // is met.
    const std::vector<LinkCase> table = {
        {"the larger link loses to the file",
         Which::sorted,
         {"--largest"},
         listing({notes, latest}),
         {"Notes [v2]_latest"}},
        {"a link first keeps its target", Which::sorted, {}, linked_film, {"Film [CZ].srt"}},
        {"a preferred file over the link",
         Which::sorted,
         {"--prefer=.avi"},
         linked_film,
         {"Film [CZ] (link).avi", "Film [CZ].srt"}},
        {"the end of a chain, and the link on the way",
         Which::sorted,
         {},
         listing({chain, middle, end}),
         {}},
        {"the reference's target, in the listing's order",
         Which::dirsweep,
         {},
         linked_film,
         {"Film [CZ].srt"}},
        {"a target met after the reference changed",
         Which::dirsweep,
         {},
         listing({copy_link, subtitles, {.name = "X"}, copy}),
         {"Film [CZ].srt"}},
        {"the preview, sorted",
         Which::preview,
         {"-s0"},
         linked_film,
         {},
         "keep\tFilm [CZ] (link).avi\0stay\tFilm [CZ] 2.avi\0delete\tFilm [CZ].srt\0"s},
        {"the preview, in the listing's order",
         Which::preview,
         {},
         listing({copy_link, copy, subtitles}),
         {},
         "keep: link         Film [CZ] (link).avi\n"
         "stay: link target  Film [CZ] 2.avi\n"
         "delete             Film [CZ].srt\n"},
    };
    for (const LinkCase& c : table) {
        SCOPED_TRACE(c.what);
        const Log log = run(c.program, c.folder, c.arguments);
        EXPECT_EQ(log.status, 0) << log.errors;
        // Compared as a list, in order, so a row also fixes which of two names goes first.
        EXPECT_EQ(log.deleted, c.deleted);
        if (c.program == Which::preview) {
            EXPECT_EQ(log.output, c.output);
        }
    }
}

// A sweep finished is finished: whatever the folder and the options, a second run with the same
// options removes nothing. Random folders of names made of few characters, so that groups nest,
// meet and split (brackets in many places, case and punctuation around them), with read-only,
// protected, folder and link members, and random options; each removal taken out of the folder
// before the second run.
TEST(SurvivorOptions, ASecondRunRemovesNothing)
{
    // The seed is fixed, so one build draws the same folders each time. Builds with different
    // standard libraries may not: the generator's numbers are laid down by the standard, but how
    // uniform_int_distribution uses them is not. Adding or moving a call to `pick` changes every
    // folder drawn after it.
    std::mt19937 random(20261222);  // NOLINT(cert-msc32-c,cert-msc51-cpp): a failure is met again
    // Some pieces open a bracket without closing it, and some close one that was not opened, so
    // the last ']' of a name can fall almost anywhere in it. Pieces such as "-p", ".[e]" and
    // ".cue" are there for the sets, which look at what follows that bracket.
    const std::vector<std::string> pieces = {" [1]", " [2", "]", " B",   "_f", ".x",  ".y",
                                             "]z",   " 1",  "a", ".[e]", "-p", ".cue"};
    // Nearly all of these can really end a name built from the pieces, so --prefer and --protect
    // often hit; "]" also ends names that have nothing after their bracket.
    const std::vector<std::string> endings = {".x", ".y", "]", "_f", "1", "a", "]z", "B"};
    // Gives a number from 0 to count - 1, both included. `count` must be at least 1, because 0 - 1
    // wraps around to the largest value; pick(n) == 0 is used below as a chance of one in n.
    const auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    // Returns the entries and adds the options that go with them to its argument, so each folder
    // is stored with the command line it is to be run with.
    const auto random_folder = [&](std::vector<std::string>& options) {
        // A set drops a name drawn twice and allows an entry to be fetched by its position, which
        // the links and cue sheets below use to refer to names of the same folder.
        std::set<std::string> names;
        // The number is drawn once, from 3 to 12, and the loop goes on until that many different
        // names exist; a repeated draw simply costs another pass.
        for (const std::size_t count = 3 + pick(10); names.size() < count;) {
            // Most names begin alike, so that groups nest and meet.
            std::string name = pick(8) == 0 ? "a" : "A";
            // One to six pieces follow the first letter, which is enough for names with several
            // brackets, one prefix lying within another.
            for (std::size_t tokens = 1 + pick(6); tokens > 0; --tokens) {
                name += pieces[pick(pieces.size())];
            }
            names.insert(name);
        }
        std::vector<Entry> entries;
        for (const std::string& name : names) {
            // Sizes run from 0 to 3 only, so that equal sizes are common and --largest often has
            // to fall back on the length of the name and the order.
            Entry entry{.name = name, .size = pick(4)};
            // About three entries in ten are special: read-only, a folder or a link. A read-only
            // file is refused and so is still there in the second run, where it may lead or join a
            // group differently.
            switch (pick(10)) {
                case 0:
                    entry.read_only = true;
                    break;
                case 1:
                    entry.kind = EntryKind::directory;
                    entry.size = 0;
                    break;
                case 2:
                    entry.kind = EntryKind::link;
                    // The target is drawn from all names of the folder, so it may be a folder,
                    // another link or the link itself; chains and loops of links are thus part of
                    // the test.
                    entry.target = *std::next(names.begin(), long(pick(names.size())));
                    break;
                default:
                    break;
            }
            // A cue sheet names names of the folder, or others.
            if (name.ends_with(".cue")) {
                // Up to three lines per sheet. An added "x" gives a name the folder cannot have:
                // only the piece ".x" ends in x, and no piece ends in a dot. So a sheet may well
                // name files that are not there.
                for (std::size_t listed = pick(4); listed > 0; --listed) {
                    entry.contents += "FILE \"" +
                                      *std::next(names.begin(), long(pick(names.size()))) +
                                      (pick(4) == 0 ? "x" : "") + "\" BINARY\r\n";
                }
            }
            entries.push_back(entry);
        }
        // The options are drawn independently of each other, so a folder may get none, all or some
        // of them; --sets comes in about one of three.
        if (pick(3) == 0) {
            options.emplace_back("--sets");
        }
        if (pick(3) != 0) {
            // Two endings, possibly the same one twice, so the rank within a list and a repeated
            // ending are both covered.
            options.push_back("--prefer=" + endings[pick(endings.size())] + "," +
                              endings[pick(endings.size())]);
        }
        if (pick(3) == 0) {
            options.emplace_back("--largest");
        }
        if (pick(4) == 0) {
            // The star makes the ending a pattern for whole names. A protected member stays
            // through both runs, like a read-only one, but without being refused.
            options.push_back("--protect=*" + endings[pick(endings.size())]);
        }
        return entries;
    };
    // The folders found by hand show why a second run is not trivial. If "A [1] B [2].avi" is
    // removed, the kept "A [1] B [2_final.txt" leads, and its last ']' is the one after "A [1": a
    // shorter prefix, which "A [1] C.txt" shares. In the other folder, once "X [a] 0.avi" is gone,
    // the read-only name comes first, and its last ']' gives the longer prefix "X [a] 1". Either
    // way the groups of the second run differ from those of the first.
    struct Found {
        std::vector<Entry> entries;
        std::vector<std::string> options;
    };
    // Two folders found by hand first, then random ones.
    std::vector<Found> folders = {
        {files({"A [1] B [2].avi", "A [1] B [2_final.txt", "A [1] C.txt", "A [1] D.txt"}),
         {"--prefer=.txt"}},
        {{{.name = "X [a] 0.avi"},
          {.name = "X [a] 1] z.txt", .read_only = true},
          {.name = "X [a] 1_z.mkv"}},
         {"--prefer=.mkv"}},
    };
    // The empty folder is added first and filled in place. `random_folder` writes through a
    // reference to its options, which stays valid because nothing is added to the vector during
    // the call.
    for (int round = 0; round < 4000; ++round) {
        folders.push_back({});
        folders.back().entries = random_folder(folders.back().options);
    }
    for (Found& folder : folders) {
        // Kept for the failure message: the entries are cut down below, and the names left over
        // would not be enough to repeat the first run.
        const std::vector<Entry> before = folder.entries;
        const Log first = run(Which::sorted, listing(folder.entries), folder.options);
        // Only what was reported as deleted is taken out. Refused files stay in the list, as they
        // would in a real folder.
        std::erase_if(folder.entries, [&](const Entry& entry) {
            return std::ranges::find(first.deleted, entry.name) != first.deleted.end();
        });
        // The options must be the same as in the first run, since other options may rightly choose
        // other files. Messages are not compared: a read-only file may be refused again.
        const Log second = run(Which::sorted, listing(folder.entries), folder.options);
        if (!second.deleted.empty()) {
            std::string shown;
            for (const Entry& entry : before) {
                shown += "\"" + entry.name + "\"" + (entry.read_only ? " (read-only)" : "") +
                         (entry.kind == EntryKind::directory ? " (folder)" : "") +
                         (entry.kind == EntryKind::link ? " (link to " + entry.target + ")" : "") +
                         " ";
            }
            // Prints all that is needed to add the folder to the two found by hand: the options,
            // each name with its kind and link target, and what both runs deleted.
            ADD_FAILURE() << ::testing::PrintToString(folder.options) << " on " << shown
                          << "; the first run deleted " << ::testing::PrintToString(first.deleted)
                          << ", the second " << ::testing::PrintToString(second.deleted);
            // Stops at the first folder that fails, because one fault would tend to show up in
            // many of the four thousand and bury the first.
            return;
        }
    }
}

// Whatever the preview shows for a set of options, the sweep then does: its delete records are
// the names the sweep deletes, in the same order.
TEST(SurvivorOptions, ThePreviewsRecordsAreWhatTheSweepDoes)
{
    // The sample folders are put into one, so that a single run passes through groups of many
    // shapes, one after another, and something carried over from one group to the next would show.
    std::vector<Entry> entries = films;
    entries.insert(entries.end(), roms.begin(), roms.end());
    entries.insert(entries.end(), music.begin(), music.end());
    // A read-only member of the film's group, there to produce refusals. With --prefer=.sub it
    // becomes the survivor instead, and with --only=*.srt it is left alone.
    entries.push_back({.name = "Film (1999) [1080p].sub", .read_only = true});
    entries.insert(entries.end(), disc.begin(), disc.end());
    // Every row must delete at least one name of the joined folder, as the last check of the loop
    // demands; keep to that when adding one.
    const std::vector<std::vector<std::string>> option_sets = {
        {},
        {"--prefer=.mkv"},
        {"--largest"},
        {"--prefer=].zip,.flac", "--largest"},
        {"--prefer=.sub", "--protect=*.nfo"},
        {"--only=*.srt", "--only=*.7z", "--largest"},
        {"--protect=*[!]*", "--prefer=.mkv", "--only=*"},
        {"--prefer=.mkv", "--sets"},
        {"--largest", "--sets", "--protect=*.nfo"},
    };
    for (const auto& options : option_sets) {
        SCOPED_TRACE(::testing::PrintToString(options));
        std::vector<std::string> preview_arguments = options;
        // Asks for records that end in NUL and for the sorted sweep's order. Without the latter
        // the preview would follow the listing's order, as plain dirsweep does, and could not be
        // compared with dirsweep-sorted.
        preview_arguments.emplace_back("-0s");
        const Log shown = run(Which::preview, listing(entries), preview_arguments);
        const Log swept = run(Which::sorted, listing(entries), options);
        std::vector<std::string> to_delete;
        std::vector<std::string> refused;
        const std::string& records = shown.output;
        for (std::size_t at = 0; at < records.size();) {
            // A record is a fate, a tab, a name and a NUL. In "delete\tN [x].c" the tab is at 6,
            // so the fate is the first six characters and the name starts at 7. The search for the
            // NUL starts from the tab, which keeps it within the same record.
            const std::size_t tab = records.find('\t', at);
            const std::size_t end = records.find('\0', tab);
            const std::string fate = records.substr(at, tab - at);
            const std::string name = records.substr(tab + 1, end - tab - 1);
            // The fates keep and stay are passed over: neither leaves a trace in the sweep, which
            // neither deletes such a name nor complains about it.
            if (fate == "delete") {
                to_delete.push_back(name);
            } else if (fate == "refuse") {
                // Builds the very line the sweep writes for a name it refuses, so the preview's
                // refusals can be compared with the sweep's messages as text.
                refused.push_back("nelze smazat: " + name + "\n");
            }
            at = end + 1;
        }
        // Both are lists in order of removal, so a difference in order alone fails as well.
        EXPECT_EQ(to_delete, swept.deleted);
        std::string messages;
        for (const std::string& line : refused) {
            messages += line;
        }
        // The sweep's errors must be these refusals and nothing more, in the same order; a file
        // that failed without the preview having said so would show here.
        EXPECT_EQ(messages, swept.errors);
        // Two empty lists would agree too, so a row that deletes nothing would prove nothing.
        EXPECT_FALSE(to_delete.empty());
    }
}

// Where the file system removes faster so, the sorted sweep removes in the order of the file
// numbers the listing gave: whatever order they take, the same files go, the same messages
// appear, each once, and the exit status is the same as in name order.
TEST(RemovalOrder, TheOutcomeHoldsWhateverOrderTheFileNumbersTake)
{
    // Twenty entries in the end: the films, ROMs and music, and three more that are there for
    // trouble during the removal, so that messages as well as removals can be compared between the
    // two orders.
    std::vector<Entry> entries = films;
    entries.insert(entries.end(), roms.begin(), roms.end());
    entries.insert(entries.end(), music.begin(), music.end());
    entries.push_back({.name = "Film (1999) [1080p].sub", .read_only = true});
    entries.push_back({.name = "Song [Live].txt", .replaced = true});
    entries.push_back({.name = "Song [Live].wav", .undeletable = true});
    std::vector<std::string> by_name;
    by_name.reserve(entries.size());
    for (const Entry& entry : entries) {
        by_name.push_back(entry.name);
    }
    // This is plain byte order and not NTFS order. It does not matter here, because the list is
    // used just to give each name a number.
    std::sort(by_name.begin(), by_name.end());
    // A name's place in that list, counted from 1 so that no file gets the number 0. The names are
    // all different, so the numbers are too.
    const auto rank = [&](const std::string& name) {
        return static_cast<FileIdentity>(std::find(by_name.begin(), by_name.end(), name) -
                                         by_name.begin() + 1);
    };
    // Each numbering gives the twenty files different numbers, or the order would not be fixed.
    // The reverse turns 1 into 20 and 20 into 1. The scattered one gives ranks 1, 2 and 3 the
    // numbers 7919, 5831 and 3743; 10007 is prime and larger than any rank, so no two ranks meet.
    // The lambdas hold references to locals of this test, which outlive the loops.
    const std::vector<std::pair<const char*, std::function<FileIdentity(const std::string&)>>>
        numberings = {
            {"as the names", rank},
            {"the reverse of the names",
             [&](const std::string& name) { return by_name.size() + 1 - rank(name); }},
            {"scattered", [&](const std::string& name) { return (rank(name) * 7919) % 10007; }},
        };
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--prefer=.mkv"}, {"--largest", "-t"}}) {
        for (const auto& [what, number] : numberings) {
            SCOPED_TRACE(std::string(what) + " " + ::testing::PrintToString(options));
            // A new folder for each pass, since the numbers and the flag set below must not reach
            // the next one.
            Folder folder = listing(entries);
            for (Entry& entry : folder.entries) {
                entry.identity = number(entry.name);
            }
            // The reference run has the same file numbers and is made before the flag is set, so
            // the order of removal is all that differs between the two runs.
            const Log in_name_order = run(Which::sorted, folder, options);
            folder.faster_by_identity = true;
            const Log by_number = run(Which::sorted, folder, options);
            // The only option list with two entries is the one with -t, so the length tells here
            // whether to look at the trashed or the deleted names. Another list of two options
            // without -t would need a different test.
            const auto& removed = options.size() > 1 ? by_number.trashed : by_number.deleted;
            const auto& removed_by_name =
                options.size() > 1 ? in_name_order.trashed : in_name_order.deleted;
            // Multisets leave the order out of the comparison but still count repeats, so a file
            // removed twice in one of the runs would be noticed.
            EXPECT_EQ(std::multiset<std::string>(removed.begin(), removed.end()),
                      std::multiset<std::string>(removed_by_name.begin(), removed_by_name.end()));
            EXPECT_FALSE(removed.empty());
            std::vector<FileIdentity> numbers;
            numbers.reserve(removed.size());
            for (const std::string& name : removed) {
                numbers.push_back(number(name));
            }
            // Shows that the flag took effect. Without it, a sweep that ignored the flag and went
            // on in name order would pass all the other checks; the reversed and scattered numbers
            // are what make the difference visible.
            EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << "not in number order";
            EXPECT_EQ(by_number.status, in_name_order.status);
            std::multiset<std::string> messages;
            std::multiset<std::string> messages_by_name;
            // The same splitting is done for both runs: each pair ties a run's error text to the
            // set its lines go into. The lines are collected without regard to order, since
            // failures are met in the order of removal, but a message printed twice counts twice.
            for (const auto& [text, set] : {std::pair{&by_number.errors, &messages},
                                            std::pair{&in_name_order.errors, &messages_by_name}}) {
                for (std::size_t at = 0; at < text->size();) {
                    const std::size_t end = text->find('\n', at);
                    set->insert(text->substr(at, end - at));
                    at = end + 1;
                }
            }
            EXPECT_EQ(messages, messages_by_name);
            // The troublesome entries must really have caused messages; otherwise the comparison
            // above would be one of two empty sets.
            EXPECT_FALSE(messages.empty());
        }
    }
}

}  // namespace
}  // namespace dirsweep::fake
