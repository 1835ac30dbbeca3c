// A tree's sweep (-r), in-process on the fake platform: each folder swept on its own, what is
// passed over and why, what fails and how the walk goes on, and what is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/decision_case.hpp"
#include "support/fake_platform.hpp"
#include "tree/progress.hpp"
#include "tree/tree_walk.hpp"

namespace dirsweep::fake {
namespace {

using namespace std::string_literals;

// A folder of `entries`, with a directory entry for each folder in `below`, after them.
Folder tree(std::vector<Entry> entries, std::vector<Folder> below = {})
{
    // An entry takes its name from the folder itself, so the listing and the tree under it cannot
    // disagree. The loop has to run before the return below, which moves both vectors away.
    for (const Folder& folder : below) {
        entries.push_back({.name = folder.name, .kind = EntryKind::directory});
    }
    // The folder's own name stays unset here, which suits the top of a tree. `sub` fills it in for
    // a folder that lies below another.
    return Folder{.entries = std::move(entries), .below = std::move(below)};
}

// The folder below that the entry `name` leads to.
Folder sub(const std::string& name, std::vector<Entry> entries, std::vector<Folder> below = {})
{
    // `tree` adds entries for the folders below this one, but not for this one: that entry is
    // written when the result is passed in some other folder's `below`. The name must therefore be
    // set before the folder is handed on, as it is here.
    Folder folder = tree(std::move(entries), std::move(below));
    folder.name = name;
    return folder;
}

// Takes the folder by value and hands the copy back, so a change made for one case never reaches a
// shared tree such as `films`. `Change` may be a lambda or a named function like `no_trash`, as
// long as it can be called with a `Folder&`. Calls nest: the inner folder is changed before the
// outer one is built around it.
template <typename Change>
Folder changed(Folder folder, Change change)
{
    change(folder);
    return folder;
}

// `text`, then the words for `error` and a line's end.
std::string reason_after(const std::string& text, int error)
{
    // The words come from the C library at run time, so an expected message holds whatever that
    // library calls the error.
    return text + std::strerror(error) + "\n";
}

// A path from the top as the programs write it: with the platform's separator.
std::string shown(std::string path)
{
    // The width of a name's character tells the platforms apart: wider than a byte means Windows,
    // where paths are written with backslashes. Elsewhere the path comes back as it was given.
    if (sizeof(NameChar) > 1) {
        std::replace(path.begin(), path.end(), '/', '\\');
    }
    return path;
}

// What dirsweep-sorted -0 writes: each verb and path as a record.
std::string records(const std::vector<std::pair<std::string, std::string>>& lines)
{
    std::string text;
    for (const auto& [verb, path] : lines) {
        // The NUL is added as a character. As the string literal "\0" it would be read as an empty
        // C string and nothing would be appended, so the records would run together.
        text += verb + "\t" + shown(path) + '\0';
    }
    return text;
}

// One test body serves the whole table below: each `Case` holds the folder, the arguments and what
// the run must leave behind, and a new situation needs a new row, not new code.
class Tree : public ::testing::TestWithParam<Case> {};
TEST_P(Tree, EachFolderIsSweptAsASweepStartedInItWouldSweepIt)
{
    expect_case(GetParam());
}

// "B [x].1" at the top and "B [x].2" in "Heat (1995)" would be repeats if a group could span
// folders, and both must stay. Kept are 4 entries at the top (two files, two folders), 3 in "Heat
// (1995)", 1 in "extras" and 1 in "Film [x] extras", which gives the 9 of the summaries; one file
// goes from each of the 4 folders. "Heat (1995)" is given before "Film [x] extras" although it
// sorts after it, so the expected order shows that the walk sorts.
const Folder films =
    tree(files({"A [x].1", "A [x].2", "B [x].1"}),
         {sub("Heat (1995)", files({"Heat [1080p].en.srt", "Heat [1080p].mkv", "B [x].2"}),
              {sub("extras", files({"Trailer [x].mkv", "Trailer [x].webm"}))}),
          sub("Film [x] extras", files({"Film [x].avi", "Film [x].srt"}))});

// Designated initializers must follow the order in which `Case` declares its members, so a field
// added to a row has to go in its proper place. In the row on links, "e" and "loop" share the
// identity 7, which makes them one folder met twice: "e" is swept and "loop" is passed over. That
// row keeps 10: seven entries at the top, one in "a", and "P [x].1" and "loop" in "e".
INSTANTIATE_TEST_SUITE_P(
    Tables, Tree,
    ::testing::Values(
        Case{.what = "a group never spans two folders, and a folder named like a group is one",
             .program = Which::sorted,
             .arguments = {"-r", "-0"},
             .folder = films,
             .deleted = {"A [x].2", "Film [x] extras/Film [x].srt", "Heat (1995)/Heat [1080p].mkv",
                         "Heat (1995)/extras/Trailer [x].webm"},
             .errors = "dirsweep-sorted: 4 deleted (0 B), 0 refused, 9 kept, in 4 folders\n",
             .output = records({{"deleted", "A [x].2"},
                                {"deleted", "Film [x] extras/Film [x].srt"},
                                {"deleted", "Heat (1995)/Heat [1080p].mkv"},
                                {"deleted", "Heat (1995)/extras/Trailer [x].webm"}})},
        Case{.what = "without -r no folder below is entered",
             .program = Which::sorted,
             .folder = films,
             .deleted = {"A [x].2"}},
        Case{.what = "links, other mounts, a folder met twice and one replaced are passed over",
             .program = Which::sorted,
             .arguments = {"-r", "-0"},
             .folder =
                 tree({{.name = "to elsewhere", .kind = EntryKind::link, .leads_to_folder = true},
                       {.name = "to a file", .kind = EntryKind::link}},
                      {sub("a", files({"L [x].1", "L [x].2"})),
                       changed(sub("b", files({"M [x].1", "M [x].2"})),
                               [](Folder& f) { f.opens_as = Unentered::other_mount; }),
                       changed(sub("c", files({"N [x].1", "N [x].2"})),
                               [](Folder& f) { f.opens_as = Unentered::replaced; }),
                       changed(sub("d", files({"O [x].1", "O [x].2"})),
                               [](Folder& f) { f.opens_as = Unentered::link; }),
                       changed(sub("e", files({"P [x].1", "P [x].2"}),
                                   {changed(sub("loop", files({"Q [x].1", "Q [x].2"})),
                                            [](Folder& f) { f.identity = 7; })}),
                               [](Folder& f) { f.identity = 7; })}),
             .deleted = {"a/L [x].2", "e/P [x].2"},
             .errors = "dirsweep-sorted: 2 deleted (0 B), 0 refused, 10 kept, in 3 folders\n",
             .output = records({{"not entered: link", "to elsewhere"},
                                {"deleted", "a/L [x].2"},
                                {"not entered: other mount", "b"},
                                {"not entered: no longer a folder", "c"},
                                {"not entered: link", "d"},
                                {"deleted", "e/P [x].2"},
                                {"not entered: entered already", "e/loop"}})},
        Case{.what = "a folder that cannot be opened or read whole is named, and the walk goes on",
             .program = Which::sorted,
             .arguments = {"-r"},
             .folder = tree({}, {changed(sub("closed", files({"C [x].1", "C [x].2"})),
                                         [](Folder& f) {
                                             // "closed" fails when it is opened, while "cut" opens
                                             // and then fails after two of its entries. By then "D
                                             // [x].1" and "D [x].2" have been read, yet "D [x].2"
                                             // stays, as nothing is removed on the strength of
                                             // half a listing, and "below cut" is not entered
                                             // either. "open" comes after both and is still swept,
                                             // but the run ends with status 1.
                                             f.open_failure = Failure::of_system(EACCES);
                                         }),
                                 changed(sub("cut", files({"D [x].1", "D [x].2", "D [x].3"}),
                                             {sub("below cut", files({"F [x].1", "F [x].2"}))}),
                                         [](Folder& f) { f.breaks_off_after = 2; }),
                                 sub("open", files({"E [x].1", "E [x].2"}))}),
             .status = 1,
             .deleted = {"open/E [x].2"},
             .errors = reason_after("dirsweep-sorted: closed: ", EACCES) +
                       reason_after("dirsweep-sorted: cut: ", EIO)},
        Case{.what = "a folder below whose listing breaks off alone fails the run",
             .program = Which::sorted,
             .arguments = {"-r"},
             .folder = tree({}, {changed(sub("cut", files({"D [x].1", "D [x].2", "D [x].3"})),
                                         [](Folder& f) { f.breaks_off_after = 2; })}),
             .status = 1,
             .errors = "dirsweep-sorted: cut: "s + std::strerror(EIO) + "\n"},
        Case{.what = "the trash's own folders at the top of a mount, the home trash and a held "
                     "sweep's folder, beside its record, are never entered",
             .program = Which::sorted,
             .arguments = {"-r", "-0"},
             .folder = changed(tree(files({"2026-12-22T10-00-00.record"}),
                                    {sub(".Trash-1000", files({"T [x].1", "T [x].2"})),
                                     sub(".Trash", files({"T [x].1", "T [x].2"})),
                                     sub("$Recycle.Bin", files({"T [x].1", "T [x].2"})),
                                     sub(".Trash-10x", files({"U [x].1", "U [x].2"}),
                                         {sub(".Trash-1000", files({"V [x].1", "V [x].2"}))}),
                                     changed(sub("2026-12-22T10-00-00",
                                                 files({"H [x].1", "H [x].2"})),
                                             [](Folder& f) { f.held_sweep = true; }),
                                     changed(sub("home trash", files({"W [x].1", "W [x].2"})),
                                             [](Folder& f) {
                                                 // "home trash" has an ordinary name, so it can be
                                                 // known for a trash only by what it is. The dotted
                                                 // folders beside it are known by name, and only at
                                                 // the top of a mount: ".Trash-1000" inside
                                                 // ".Trash-10x" is swept, and so is ".Trash-10x",
                                                 // whose ending is not a number. Kept are 7 entries
                                                 // at the top, 2 in ".Trash-10x" and 1 below it: 10
                                                 // in 3 folders.
                                                 f.in_a_trash = true;
                                                 f.identity = 9;
                                             })}),
                               [](Folder& f) { f.mount_top = true; }),
             .deleted = {".Trash-10x/U [x].2", ".Trash-10x/.Trash-1000/V [x].2"},
             .errors = "dirsweep-sorted: 2 deleted (0 B), 0 refused, 10 kept, in 3 folders\n",
             .output = records({{"not entered: trash", "$Recycle.Bin"},
                                {"not entered: trash", ".Trash"},
                                {"not entered: trash", ".Trash-1000"},
                                {"deleted", ".Trash-10x/U [x].2"},
                                {"deleted", ".Trash-10x/.Trash-1000/V [x].2"},
                                {"not entered: holding folder", "2026-12-22T10-00-00"},
                                {"not entered: trash", "home trash"}})},
        Case{.what = "a trash's folder is refused before a question about it is asked",
             .program = Which::sorted,
             .arguments = {"-r"},
             .folder = changed(tree(files({"T [x].1", "T [x].2"})),
                               [](Folder& f) {
                                   // Here the starting folder itself lies in a trash, so the run
                                   // fails as a whole instead of passing one folder over.
                                   f.in_a_trash = true;
                                   // Both streams are on a terminal and a "y" is waiting, so a
                                   // question could be asked and would be answered yes. The
                                   // expected errors hold the refusal alone, which proves that the
                                   // check comes first.
                                   f.errors_on_screen = true;
                                   f.input_on_screen = true;
                                   f.answers = {"y"};
                               }),
             .status = 1,
             .errors = "dirsweep-sorted: .: a trash of this user's or a folder inside one, whose "
                       "records a sweep there would break\n"},
        Case{.what = "with --trash each folder's files go to its trash; one without stays whole",
             .program = Which::sorted,
             .arguments = {"-r", "--trash"},
             .folder = tree(files({"A [x].1", "A [x].2"}),
                            {changed(sub("no trash", files({"B [x].1", "B [x].2"})), no_trash),
                             sub("trash", files({"C [x].1", "C [x].2"}))}),
             .status = 1,
             .trashed = {"A [x].2", "trash/C [x].2"},
             .errors = "dirsweep-sorted: no trash: no trash on this file system: "
                       "/top/.Trash-1000: "s +
                       std::strerror(EACCES) + "\n"},
        Case{.what = "a folder below one that was named is named by its whole path",
             .program = Which::sorted,
             .arguments = {"-r", "--trash"},
             .folder = tree(
                 {}, {changed(sub("a", files({"A [x].1", "A [x].2"}),
                                  {changed(sub("b", files({"B [x].1", "B [x].2"})), no_trash)}),
                              no_trash)}),
             .status = 1,
             .errors = "dirsweep-sorted: a: no trash on this file system: /top/.Trash-1000: "s +
                       std::strerror(EACCES) + "\ndirsweep-sorted: " + shown("a/b") +
                       ": no trash on this file system: /top/.Trash-1000: " +
                       std::strerror(EACCES) + "\n"},
        Case{.what = "a refusal and a kept member that changed name the entry by its path",
             .program = Which::sorted,
             .arguments = {"-r"},
             .folder = tree({}, {sub("in", {{.name = "R [x].1"},
                                            {.name = "R [x].2", .read_only = true}})}),
             .errors = "nelze smazat: " + shown("in/R [x].2") + "\n"},
        Case{.what = "a request to stop ends the walk after the file it is at",
             .program = Which::sorted,
             .arguments = {"-r"},
             .folder = changed(tree({}, {sub("one", files({"S [x].1", "S [x].2", "S [x].3"})),
                                         sub("two", files({"T [x].1", "T [x].2"}))}),
                               [](Folder& f) { f.stop_after = 1; }),
             .status = 128 + SIGTERM,
             .deleted = {"one/S [x].2"}},
        Case{.what = "the summary counts the tree and its folders",
             .program = Which::sorted,
             .arguments = {"-r"},
             .folder = changed(films, [](Folder& f) { f.errors_on_screen = true; }),
             .deleted = {"A [x].2", "Film [x] extras/Film [x].srt", "Heat (1995)/Heat [1080p].mkv",
                         "Heat (1995)/extras/Trailer [x].webm"},
             .errors = "dirsweep-sorted: 4 deleted (0 B), 0 refused, 9 kept, in 4 folders\n"},
        Case{.what = "on a terminal the question counts the whole tree first",
             .program = Which::sorted,
             .arguments = {"-r", "-q"},
             .folder = changed(films,
                               [](Folder& f) {
                                   // The question needs both standard error and standard input on
                                   // a terminal, and `-q` does not silence it. Its 4 files are the
                                   // sum over all four folders, so the whole tree has been read
                                   // before anything is removed. The "n" leaves every file in
                                   // place and gives status 1. In the expected text the next
                                   // message follows on the same line, because the line's end
                                   // typed with an answer is not part of what the program writes.
                                   f.errors_on_screen = true;
                                   f.input_on_screen = true;
                                   f.answers = {"n"};
                               }),
             .status = 1,
             .errors = "dirsweep-sorted: delete 4 files (0 B) for good from .? [y/N] "
                       "dirsweep-sorted: nothing deleted\n"},
        Case{.what = "the preview names each folder, then its entries by their paths",
             .program = Which::preview,
             .arguments = {"-r"},
             .folder = tree(with_dots(files({"A [x].1", "A [x].2"})),
                            {sub("in", with_dots(files({"B [x].1", "B [x].2"}))),
                             changed(sub("mount", {}),
                                     [](Folder& f) { f.opens_as = Unentered::other_mount; })}),
             .errors = "dirsweep-preview: 4 kept, 2 to delete (0 B), 0 refused, not counting . "
                       "and .. (each folder's own entries), in 2 folders\n",
             .output = "keep: directory    .\n"
                       "keep: directory    ..\n"
                       "keep               A [x].1\n"
                       "delete             A [x].2\n"
                       "keep: directory    in\n"
                       "keep: directory    mount\n"
                       "in:\n"
                       "keep               " +
                       shown("in/B [x].1") +
                       "\n"
                       "delete             " +
                       shown("in/B [x].2") +
                       "\n"
                       "not entered: other mount  mount\n"}));

// A record of `name` (a path from the folder) trashed on 2026-12-21 at `time`.
Trashed trashed_at(const std::string& name, const std::string& time)
{
    // Times within the one day are enough to tell sweeps apart: records with an equal time stand
    // for one sweep, and an earlier time for an older one.
    return {.name = name, .date = "2026-12-21T" + time};
}

// The records belong to the top folder and name files by their path from it, even files that came
// from folders further down.
Folder with_records(Folder folder, std::vector<Trashed> records)
{
    // Their order matters to the tables: an expected `dropped` name ends in the record's place in
    // this list, counted from one. "here/B [x].2", given second, is dropped as "here/B [x].2.2".
    folder.records = std::move(records);
    return folder;
}

// A file that comes back shows twice in a row of the table: its path in `restored` and its trash
// record in `dropped`. A file that has to stay must appear in neither, since a record dropped
// without its file would leave nothing to restore it by.
class TreeRestore : public ::testing::TestWithParam<Case> {};
TEST_P(TreeRestore, PutsBackEachFileIntoItsFolderOrNamesWhyItStays)
{
    expect_case(GetParam());
}

// In the first row the latest time is 10:00:00, shared by three records in three folders, so
// `--last` takes these and leaves "untouched/D [x].2" of 09:00:00. In the row on links, "gone" has
// no folder at all and "link" has one that opens as a link: each file is named with its own
// reason, "here/B [x].2" between them still comes back, and the status is 1. The dry run finds the
// same missing folder but reports it as a count and a record.
INSTANTIATE_TEST_SUITE_P(
    Tables, TreeRestore,
    ::testing::Values(
        Case{.what = "the last sweep of the tree comes back, each file into its folder",
             .program = Which::restore,
             .arguments = {"-r", "--last", "-q"},
             .folder = with_records(
                 tree(files({"A [x].1"}),
                      {sub("in", files({"B [x].1"}), {sub("deeper", files({"C [x].1"}))}),
                       sub("untouched", files({"D [x].1"}))}),
                 {trashed_at("A [x].2", "10:00:00"), trashed_at("in/B [x].2", "10:00:00"),
                  trashed_at("in/deeper/C [x].2", "10:00:00"),
                  trashed_at("untouched/D [x].2", "09:00:00")}),
             .restored = {"A [x].2", "in/B [x].2", "in/deeper/C [x].2"},
             .dropped = {"A [x].2.1", "in/B [x].2.2", "in/deeper/C [x].2.3"}},
        Case{.what = "without -r only the folder's own files come back",
             .program = Which::restore,
             .arguments = {"-q"},
             .folder = with_records(tree({}, {sub("in", {})}),
                                    {trashed_at("A [x].2", "10:00:00"),
                                     trashed_at("in/B [x].2", "10:00:00")}),
             .restored = {"A [x].2"},
             .dropped = {"A [x].2.1"}},
        Case{
            .what = "a folder that is a link by now, or gone, receives nothing, and is named",
            .program = Which::restore,
            .arguments = {"-r", "-q"},
            .folder = with_records(
                tree({}, {changed(sub("link", {}), [](Folder& f) { f.opens_as = Unentered::link; }),
                          sub("here", {})}),
                {trashed_at("gone/A [x].2", "10:00:00"), trashed_at("here/B [x].2", "10:00:00"),
                 trashed_at("link/C [x].2", "10:00:00")}),
            .status = 1,
            .errors = "dirsweep-restore: " + shown("gone/A [x].2") +
                      ": its folder gone cannot be entered: " + std::strerror(ENOENT) +
                      "; it stays in the trash\n"
                      "dirsweep-restore: " +
                      shown("link/C [x].2") +
                      ": its folder link cannot be entered: a "
                      "link, which is never followed; it stays in the trash\n",
            .restored = {"here/B [x].2"},
            .dropped = {"here/B [x].2.2"}},
        Case{.what = "a dry run says which would stay for want of their folder",
             .program = Which::restore,
             .arguments = {"-r", "-n", "-0"},
             .folder = with_records(tree({}, {sub("here", {})}),
                                    {trashed_at("gone/A [x].2", "10:00:00"),
                                     trashed_at("here/B [x].2", "10:00:00")}),
             .errors = "dirsweep-restore: 1 would come back, 1 would stay in the trash\n",
             .output = "stay: no folder\t" + shown("gone/A [x].2") + '\0' + "restore\t" +
                       shown("here/B [x].2") + '\0'}));

// What the preview's records say a tree's sweep removes is what it removes.
TEST(TreePreview, RecordsEqualWhatTheSweepRemoves)
{
    // The preview needs `-0` so that its output can be split into records; the sweep needs no
    // output, as its log lists what was deleted. `films` is constant, so both runs start from the
    // same tree.
    const Log previewed = run(Which::preview, films, {"-r", "-0"});
    const Log swept = run(Which::sorted, films, {"-r"});
    std::vector<std::string> to_delete;
    // Each record ends in a NUL, the last one included, and the step past it lands on the first
    // byte of the next. Empty output leaves the list empty.
    for (std::size_t at = 0; at < previewed.output.size();) {
        const std::size_t end = previewed.output.find('\0', at);
        const std::string record = previewed.output.substr(at, end - at);
        // The tab is part of the match, so the verb has to be exactly "delete"; kept entries and
        // folders not entered are skipped.
        if (record.starts_with("delete\t")) {
            // Seven is the length of "delete" and its tab; what remains is the path.
            std::string path = record.substr(7);
            // Undoes what `shown` describes: the log's paths use '/' on every platform, while the
            // records use the platform's separator. No name in `films` holds a backslash of its
            // own, so none is altered.
            std::replace(path.begin(), path.end(), '\\', '/');
            to_delete.push_back(path);
        }
        at = end + 1;
    }
    // Compares the order as well as the paths, so the preview must walk the folders in the sweep's
    // order.
    EXPECT_EQ(to_delete, swept.deleted);
    // Two empty lists would also be equal; the count makes sure that there was something to
    // compare.
    EXPECT_EQ(swept.deleted.size(), 4U);
}

// A folder below whose files the holding folder may not take is refused by the preview as by
// the sweep: said, and nothing of it shown as moved.
// A subfolder is looked at as a held sweep's only where its folder's listing holds its record's
// name: exactly, or on Windows, which finds a name whatever its case, ASCII letters of either case.
TEST(Tree, ARecordIsKnownByItsNameBesideItsFolder)
{
    // The expected answer of the last row depends on the platform, so that row tests both rules:
    // it must match on Windows and must not elsewhere.
    const bool any_case = sizeof(NameChar) > 1;
    // The rows that must fail each miss by little: another last digit in the folder's name, two
    // letters too many after ".record", three too few. A folder with an empty name still pairs
    // with ".record", since the rule is the folder's name followed by ".record" and nothing more.
    const struct {
        std::string name;
        std::string folder;
        bool record;
    } cases[] = {
        {"2026-12-22T10-00-00.record", "2026-12-22T10-00-00", true},
        {"2026-12-22T10-00-00.record", "2026-12-22T10-00-01", false},
        {"2026-12-22T10-00-00.recorded", "2026-12-22T10-00-00", false},
        {"2026-12-22T10-00-00.rec", "2026-12-22T10-00-00", false},
        {".record", "", true},
        {"Sweep.RECORD", "sweep", any_case},
    };
    for (const auto& c : cases) {
        // Names the pair in a failure's message, which would otherwise show two truth values and
        // not the row they came from.
        SCOPED_TRACE(c.name + " beside " + c.folder);
        // The comparison works on names in the platform's own characters, so the table's plain
        // text is converted first.
        const auto name = platform_name(c.name);
        const auto folder = platform_name(c.folder);
        EXPECT_EQ(is_record_name_of(name, folder), c.record);
    }
}

// Both walk on into the folders below a refused one.
TEST(TreePreview, AFolderWhoseFilesHaveNowhereToGoIsRefusedAsTheSweepRefusesIt)
{
    // "a" is refused, "c" lies below it and "b" beside it. One tree thus shows that a refusal
    // stops neither the way down nor the way on.
    const Folder folder = tree(
        files({"A [x].1"}),
        {changed(sub("a", files({"L [x].1", "L [x].2"}), {sub("c", files({"N [x].1", "N [x].2"}))}),
                 [](Folder& f) {
                     // The error number is 0 because no system call failed: the cause alone
                     // explains the refusal, and the expected message ends without a system's
                     // reason.
                     f.holding_failure = {Cause::holding_elsewhere, 0};
                 }),
         sub("b", files({"M [x].1", "M [x].2"}))});
    // Starts after the program's name, so the same text is checked for both programs.
    const std::string refused = ": a: on another file system, where a file could only be copied\n";
    const Log swept = run(Which::sorted, folder, {"-r", "-q", "--move-to=held"});
    // "a/c" comes before "b": the walk finishes everything below a folder before it goes to the
    // next one beside it. Neither "a/L [x].2" nor any other file of "a" itself is moved.
    EXPECT_EQ(swept.moved, (std::vector<std::string>{"a/c/N [x].2", "b/M [x].2"}));
    EXPECT_EQ(swept.errors, "dirsweep-sorted" + refused);
    const Log previewed = run(Which::preview, folder, {"-r", "-0", "--move-to=held"});
    EXPECT_EQ(previewed.status, 1);
    // Searched for and not compared whole, since the preview also writes its summary to standard
    // error. The sweep runs with `-q`, so there the refusal must be the entire text.
    EXPECT_NE(previewed.errors.find("dirsweep-preview" + refused), std::string::npos)
        << previewed.errors;
    // Not even "L [x].1", which would be kept in any case, may be listed: a refused folder shows
    // none of its files.
    EXPECT_EQ(previewed.output.find("L [x]"), std::string::npos) << previewed.output;
    EXPECT_NE(previewed.output.find("M [x].2"), std::string::npos) << previewed.output;
    // Checks the verb together with the path: the file below the refused folder must be shown as
    // moved, not merely mentioned.
    EXPECT_NE(previewed.output.find("move\t" + shown("a/c/N [x].2")), std::string::npos)
        << previewed.output;
}

// The time a test tells.
struct TestClock {
    using duration = std::chrono::milliseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<TestClock>;
    // Time stands still until a test sets `elapsed`, in milliseconds, so the limits of a second
    // and a tenth of a second are met exactly and no test has to wait.
    static time_point now() { return time_point(duration(elapsed)); }
    static inline long elapsed = 0;  // NOLINT: the test's clock
};

// The progress line: nothing in the first second, then at most ten lines a second, each over the
// last, wiped before other text and at the end; nothing where standard error is no terminal.
TEST(TreeProgress, RewritesOneLineOnATerminalAfterASecond)
{
    // The two runs at the end differ in this one flag: the same calls are made with standard error
    // on a terminal and without one.
    Folder screen;
    screen.errors_on_screen = true;
    const auto walked = [] {
        // The clock is static and still reads 1100 after the first run. Without this the second
        // run would start there and time would then go backwards.
        TestClock::elapsed = 0;
        BasicProgress<TestClock> progress("dirsweep-sorted", true, RemovalKind::deletion);
        // Each call of `folder` counts one folder and adds its argument to the entries; each call
        // of `removed` counts one file and adds its bytes. The counts grow whether or not a line
        // is drawn.
        progress.folder(3);
        TestClock::elapsed = 999;
        progress.removed(10);  // within the first second: nothing
        TestClock::elapsed = 1000;
        // Exactly one second in, the first line appears. It includes the removal at 999 that drew
        // nothing: 2 files, and 10 + 2048 = 2058 bytes, shown as 2.0 KiB.
        progress.removed(2048);
        TestClock::elapsed = 1050;
        progress.folder(1);  // within a tenth of a second of the last: nothing
        TestClock::elapsed = 1100;
        // A tenth of a second after the line drawn at 1000, so a new one is due. It catches up
        // with the call at 1050: 3 folders, and 3 + 1 + 100 = 104 entries.
        progress.folder(100);
        // Has to come before the message, which would otherwise be written over the line and leave
        // the line's tail standing behind it.
        progress.clear();
        write_message("a message\n");
        return 0;
    };
    // The first line also checks the singular, "1 folder"; the second has the plural.
    const std::string first = "dirsweep-sorted: 1 folder, 3 entries, 2 deleted (2.0 KiB)";
    const std::string second = "dirsweep-sorted: 3 folders, 104 entries, 2 deleted (2.0 KiB)";
    // Each line is written between two carriage returns, so the cursor waits at the left edge for
    // whatever comes next. The second line is longer than the first and covers it without padding.
    // The wipe is as many spaces as the second line has characters, again between returns. Nothing
    // follows the message, so a cleared line is not wiped again when the progress object goes.
    EXPECT_EQ(run_part(screen, walked).errors, "\r" + first + "\r" + "\r" + second + "\r" + "\r" +
                                                   std::string(second.size(), ' ') + "\r" +
                                                   "a message\n");
    EXPECT_EQ(run_part(Folder{}, walked).errors, "a message\n");
}

// Deep trees: each level is a folder held open while the ones below it are swept.
TEST(TreeDepth, FortyLevelsAreSweptEachOnItsOwn)
{
    // Built from the inside out, because a folder takes the ones below it as finished values.
    Folder deepest = sub("level 40", files({"Z [x].1", "Z [x].2"}));
    std::string path = "level 40";
    // Each round wraps the chain so far in one more folder and puts that folder's name before the
    // path, so that `path` ends as the way from "level 1" down to "level 40".
    for (int level = 39; level >= 1; --level) {
        const std::string name = "level " + std::to_string(level);
        // The same two names are used on every level. If groups were carried from one folder into
        // another, 79 of the 80 files would be repeats; swept one by one, each folder loses just
        // "Z [x].2", which makes 40.
        deepest = sub(name, files({"Z [x].1", "Z [x].2"}), {deepest});
        path.insert(0, name + "/");
    }
    const Log log = run(Which::sorted, tree({}, {deepest}), {"-r"});
    EXPECT_EQ(log.status, 0);
    // Stops the test on a wrong count, since `back()` below must not be called on an empty list.
    ASSERT_EQ(log.deleted.size(), 40U);
    // The deepest file goes last: a folder's own files are removed before the folders below it are
    // entered.
    EXPECT_EQ(log.deleted.back(), path + "/Z [x].2");
}

}  // namespace
}  // namespace dirsweep::fake
