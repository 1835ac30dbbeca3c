// The three programs' decisions, in-process on the fake platform: for each made-up folder, what
// goes, what is written and the exit status. The same tables run natively and, built for
// Windows, under Wine.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/decision_case.hpp"
#include "support/fake_platform.hpp"
#include "version.hpp"

namespace dirsweep::fake {
namespace {

using namespace std::string_literals;

// The class adds nothing to TestWithParam. It gives this program's table a suite name of its own,
// so that a test filter can run one program's rows without the others. Each row becomes one test,
// numbered by its place in the table, so a row put in the middle renumbers those after it. The
// row's `what` is the steadier way to tell a case.
class Dirsweep : public ::testing::TestWithParam<Case> {};
// One body serves the whole table. To cover a new rule, add a row rather than a test. A row that
// leaves out `deleted`, `errors` or `output` relies on the default of that field, as the row of
// names that match nothing does.
TEST_P(Dirsweep, DoesWhatTheRuleSays)
{
    // The program comes from the row's own `program`, not from the suite. A row copied here from
    // another table has to have that field changed too, or it would test the other program under
    // this suite's name.
    expect_case(GetParam());
}

// "B [x].txt" comes first and becomes the reference, and every later name starts with its "B [x".
// The four in the middle are refused, each for a different reason: a directory, a read-only file,
// a file whose status cannot be had, and one that will not be deleted. "B [x].srt" stands last on
// purpose: it shows that the walk goes on after four refusals in a row. The order of the entries
// is also the order of the messages the row expects.
const std::vector<Entry> refusals = {
    {.name = "B [x].txt"},
    {.name = "B [x] dir", .kind = EntryKind::directory},
    {.name = "B [x] ro", .read_only = true},
    {.name = "B [x] gone", .no_status = true},
    {.name = "B [x] held", .undeletable = true},
    {.name = "B [x].srt"},
};

// This program deletes while it walks, so the order in `folder` is part of each case. With "A
// [x].txt", "B.txt", "A [x] 2.txt", the second name becomes the reference, and the third, compared
// with "B.txt" alone, stays. A listing that breaks off after two names has already cost "F [x].b",
// where the sorted program deletes nothing. Failures to open, read or close end in -1, which a
// POSIX shell sees as 255, and write nothing. A rejected argument ends in 2 and does write a line.
INSTANTIATE_TEST_SUITE_P(
    Tables, Dirsweep,
    ::testing::Values(
        Case{.what = "the listing's order decides which member of a group stays",
             .program = Which::dirsweep,
             .folder = listing(with_dots(files({"A.txt", "B [x] (2).txt", "B [x].jpg", "B [x].txt",
                                                "C.txt"}))),
             .deleted = {"B [x].jpg", "B [x].txt"}},
        Case{.what = "a ']' that is not last, one in first place and a case apart match nothing",
             .program = Which::dirsweep,
             .folder = listing(files({"A [1] B [2].txt", "A [1] B [3].txt", "]lead", "]lead.srt",
                                      "Film [CZ].avi", "film [CZ].srt", "notes.txt",
                                      "notes.txt.bak"}))},
        Case{.what = "a name after another group stays, and the ']' itself is not compared",
             .program = Which::dirsweep,
             .folder = listing(files({"A [x].txt", "B.txt", "A [x] 2.txt", "Song [Live].mp3",
                                      "Song [Live 2].mp3", "Song [Live].wav"})),
             .deleted = {"Song [Live 2].mp3", "Song [Live].wav"}},
        Case{.what = "each refusal is one message, and the reference stays",
             .program = Which::dirsweep,
             .folder = listing(refusals),
             .deleted = {"B [x].srt"},
             .errors = "nelze smazat: B [x] dir\nnelze smazat: B [x] ro\n"
                       "nelze smazat: B [x] gone\nnelze smazat: B [x] held\n"},
        Case{.what = "a directory that repeats nothing becomes the reference",
             .program = Which::dirsweep,
             .folder = listing({{.name = "D [x]", .kind = EntryKind::directory},
                                {.name = "D [x] (2).txt"},
                                {.name = "D [x].txt"}}),
             .deleted = {"D [x] (2).txt", "D [x].txt"}},
        Case{.what = "the kept name listed twice is no repeat of itself",
             .program = Which::dirsweep,
             .folder = listing(files({"K [x].a", "K [x].a", "K [x].b"})),
             .deleted = {"K [x].b"}},
        Case{.what = "on a screen the name is escaped; elsewhere it is written as it is",
             .program = Which::dirsweep,
             .folder = listing({{.name = "E [x].a"}, {.name = "E [x]\nb", .read_only = true}},
                               [](Folder& f) { f.errors_on_screen = true; }),
             .errors = "nelze smazat: E [x]\\nb\n"},
        Case{.what = "a listing that breaks off leaves the rest alone and fails",
             .program = Which::dirsweep,
             .folder = listing(files({"F [x].a", "F [x].b", "F [x].c"}),
                               [](Folder& f) { f.breaks_off_after = 2; }),
             .status = -1,
             .deleted = {"F [x].b"}},
        Case{.what = "a folder that cannot be opened: -1, and nothing written",
             .program = Which::dirsweep,
             .folder = listing(files({"F [x].a", "F [x].b"}),
                               [](Folder& f) { f.open_failure = Failure::of_system(ENOENT); }),
             .status = -1},
        Case{.what = "a close that fails is the exit status",
             .program = Which::dirsweep,
             .folder = listing(files({"F [x].a", "F [x].b"}),
                               [](Folder& f) { f.close_fails = true; }),
             .status = -1,
             .deleted = {"F [x].b"}},
        Case{.what = "any argument: nothing is opened, one line, status 2",
             .program = Which::dirsweep,
             .arguments = {"."},
             .folder = listing(files({"F [x].a", "F [x].b"})),
             .status = 2,
             .errors = "dirsweep: takes no arguments, and sweeps the folder it is started in; "
                       "for another folder use dirsweep-sorted DIRECTORY, and look first with "
                       "dirsweep-preview\n"}));

// A suite apart from the one above, because the sorted program keeps other rules. It reads the
// whole listing before it deletes, ends in 1 rather than -1 when the folder fails it, and says why
// on standard error. The same folder can therefore need a different row in each table: "F [x].a",
// "F [x].b", "F [x].c" broken off after two loses one file there and none here.
class DirsweepSorted : public ::testing::TestWithParam<Case> {};
// The order of the names in a row's `folder` does not decide what stays here. A row that should
// show which member survives has to be worked out from the sorted names, not from the order in
// which they are written.
TEST_P(DirsweepSorted, DoesWhatTheRuleSaysInNtfsOrder)
{
    // The check is the same as for the other two programs. What differs is in the row: its
    // arguments, the folder with its failures, and the files expected to be deleted, trashed or
    // moved, which are kept in separate fields so that a file gone the wrong way fails the case.
    expect_case(GetParam());
}

// Known when the tests are compiled, from the character type of names, so a build for Windows
// takes the Windows side even when it runs under Wine on another system. The preview row for
// --only=a\b rests on it. On Windows the backslash is a separator, and the row expects status 2
// and a usage line. Elsewhere it is a valid pattern that matches no name, so the status is 0 and
// "U [x].b", a repeat otherwise due to go, is shown as protected.
constexpr bool windows = std::is_same_v<NameChar, wchar_t>;

// On a terminal, where a question can be asked: `answer` is typed, or none ("") comes in time.
auto asked(std::string answer)
{
    // The answer is moved into the lambda, so the lambda owns it and can outlive the call to
    // asked(), as it must when a row hands it to listing(). The lambda is not mutable, so the
    // answer is const inside it and is copied into the folder. Applying the same lambda again
    // gives the same answer.
    return [answer = std::move(answer)](Folder& folder) {
        // With errors on a screen the sorted program also ends with its summary line, even without
        // --verbose. Rows that use asked() therefore expect that line too, unless they pass -q.
        folder.errors_on_screen = true;
        // Both streams have to be on a screen before anything is asked. The row "on a terminal a
        // sweep ends with its summary" sets the error stream alone, and there the deletion goes
        // ahead without a question.
        folder.input_on_screen = true;
        // An empty string does not mean that Enter was pressed. It leaves the folder's answers as
        // they were, and this is how the row "no answer in time" gets its "no answer: nothing
        // deleted". An empty line typed by the user cannot be expressed through this helper.
        if (!answer.empty()) {
            // Exactly one answer is set. Rows that must not ask are given "n" here: if `-y` or
            // `--trash` did ask after all, the answer would stop the sweep, and the file expected
            // to go would still be there.
            folder.answers = {answer};
        }
    };
}

// The programs' whole usage lines are held here alone; every other case compares their first
// clause.
constexpr const char* sorted_usage =
    "usage: dirsweep-sorted [-0 | --null] [-p ENDINGS | --prefer=ENDINGS] [--largest] "
    "[--protect=PATTERN] [--only=PATTERN] [--sets] [-i | --interactive] [--apply=FILE] "
    "[--move-to=DIR] [-q | --quiet] "
    "[-r | "
    "--recursive] [-t | "
    "--trash] "
    "[-v | --verbose] [-y | --yes] [DIRECTORY]\n";
// The preview shares most options with the sorted program, but has --groups, --plan and --sorted
// where the other has --apply, --quiet, --verbose and --yes. An option added to both programs has
// to be written into both strings. The pieces are joined without anything between them, so where
// two meet, the space must stand inside one of the quotes. Rows put the line after "; ", which
// ends the message about the option itself.
constexpr const char* preview_usage =
    "usage: dirsweep-preview [-0 | --null] [-g | --groups] [-p ENDINGS | --prefer=ENDINGS] "
    "[--largest] [--protect=PATTERN] [--only=PATTERN] [--sets] [-i | --interactive] "
    "[--move-to=DIR] [--plan=FILE] [-r | "
    "--recursive] [-s | "
    "--sorted] "
    "[-t | --trash] [DIRECTORY]\n";

// The first row shows the order: a space sorts before '.', so "B [x] (2).txt" comes before "B
// [x].avi" and "B [x].srt" and is the one kept. Sizes add up over what really went: 1000 and 536
// bytes give "1.5 KiB", while the refused file's 7 do not count. Expected output with "\0" in it
// needs the `s` suffix, or the string would end at the first NUL. A digit from 0 to 7 directly
// after "\0" would be read as part of the escape, so such a name needs a new literal.
INSTANTIATE_TEST_SUITE_P(
    Tables, DirsweepSorted,
    ::testing::Values(
        Case{.what = "the names are met in NTFS order, whatever the listing's",
             .program = Which::sorted,
             .folder = listing(files({"B [x].srt", "..", "B [x] (2).txt", ".", "B [x].avi"})),
             .deleted = {"B [x].avi", "B [x].srt"}},
        Case{.what = "a listing that breaks off deletes nothing",
             .program = Which::sorted,
             .folder = listing(files({"F [x].a", "F [x].b", "F [x].c"}),
                               [](Folder& f) { f.breaks_off_after = 2; }),
             .status = 1,
             .errors = "dirsweep-sorted: .: Input/output error\n"},
        Case{.what = "the folder given is the one opened, and named in its failure",
             .program = Which::sorted,
             .arguments = {"/data/films"},
             .folder = listing({}, [](Folder& f) { f.open_failure = Failure::of_system(ENOENT); }),
             .status = 1,
             .errors = "dirsweep-sorted: /data/films: No such file or directory\n"},
        Case{.what = "a working directory that is gone is said in words",
             .program = Which::sorted,
             .folder = listing({}, [](Folder& f) { f.open_failure = Failure::of_system(ENOENT); }),
             .status = 1,
             .errors = "dirsweep-sorted: the working directory no longer exists\n"},
        Case{.what = "a file replaced since the listing is refused",
             .program = Which::sorted,
             .folder = listing({{.name = "R [x].a"}, {.name = "R [x].b", .replaced = true}}),
             .errors = "nelze smazat: R [x].b\n"},
        Case{.what = "where the listing's numbers do not hold, no replacement is seen",
             .program = Which::sorted,
             .folder = listing({{.name = "R [x].a"}, {.name = "R [x].b", .replaced = true}},
                               [](Folder& f) { f.identities_hold = false; }),
             .deleted = {"R [x].b"}},
        Case{.what = "--trash moves what a sweep deletes, and refuses what it refuses",
             .program = Which::sorted,
             .arguments = {"--trash"},
             .folder = listing({{.name = "T [x].a"},
                                {.name = "T [x].b"},
                                {.name = "T [x].c", .read_only = true},
                                {.name = "T [x].d", .untrashable = true},
                                {.name = "T [x].e"}}),
             .trashed = {"T [x].b", "T [x].e"},
             .errors = "nelze smazat: T [x].c\ndirsweep-sorted: T [x].d: not trashed: Invalid "
                       "cross-device link\nnelze smazat: T [x].d\n"},
        Case{.what = "a move that could not take its record back names the record it left",
             .program = Which::sorted,
             .arguments = {"-t"},
             .folder = listing({{.name = "T [x].a"},
                                {.name = "T [x].b", .record_stays = true},
                                {.name = "T [x].c"}}),
             .trashed = {"T [x].c"},
             .errors = "dirsweep-sorted: /home/user/.local/share/Trash/info/T [x].b.trashinfo: a "
                       "record left in the trash for a file that stayed: Permission denied\n"
                       "nelze smazat: T [x].b\n"},
        Case{.what = "a file gone for good stops the sweep",
             .program = Which::sorted,
             .arguments = {"-t"},
             .folder = listing({{.name = "G [x].a"},
                                {.name = "G [x].b", .gone_for_good = true},
                                {.name = "G [x].c"}}),
             .status = 1,
             .errors = "dirsweep-sorted: G [x].b: deleted for good, not taken by the Recycle "
                       "Bin; nothing more is moved\n"},
        Case{.what = "no trash: nothing moves",
             .program = Which::sorted,
             .arguments = {"-t"},
             .folder = listing(files({"N [x].a", "N [x].b"}), no_trash),
             .status = 1,
             .errors = "dirsweep-sorted: .: no trash on this file system: /top/.Trash-1000: "
                       "Permission denied\n"},
        Case{.what = "a Recycle Bin that cannot be counted takes nothing",
             .program = Which::sorted,
             .arguments = {"-t"},
             .folder = listing(files({"N [x].a", "N [x].b"}),
                               [](Folder& f) {
                                   // The path is a drive's root, and the message names the drive
                                   // by it. The fake platform supplies it, so this row needs no
                                   // Windows and runs in every build with the same expected text.
                                   f.trash_path = "C:\\";
                                   // This chooses the words: the message speaks of "the Recycle
                                   // Bin of drive C:\", where the row before it, with no_trash,
                                   // names a directory and ends in the system's "Permission
                                   // denied".
                                   f.trash_is_recycle_bin = true;
                                   // The bin exists but cannot be read. A move could then not be
                                   // told from a deletion for good, so the sweep must stop before
                                   // the first file. The row lists nothing as trashed or deleted
                                   // and expects status 1. The explanation is the program's own
                                   // wording, with no system error text after it.
                                   f.trash_failure = {Cause::bin_unreadable, 0};
                               }),
             .status = 1,
             .errors = "dirsweep-sorted: .: no trash on this file system: the Recycle Bin of drive "
                       "C:\\ cannot be read, so a move could not be told from a deletion for "
                       "good\n"},
        Case{.what = "--verbose logs each removal, and ends with what the sweep did",
             .program = Which::sorted,
             .arguments = {"-v"},
             .folder = listing({{.name = "V [x].a", .size = 10},
                                {.name = "V [x].b", .size = 1000},
                                {.name = "V [x].c", .size = 536},
                                {.name = "V [x].d", .size = 7, .read_only = true},
                                {.name = "W.txt", .size = 3}}),
             .deleted = {"V [x].b", "V [x].c"},
             .errors = "nelze smazat: V [x].d\n"
                       "dirsweep-sorted: 2 deleted (1.5 KiB), 1 refused, 2 kept\n",
             .output = "deleted V [x].b\ndeleted V [x].c\n"},
        Case{.what = "--verbose --trash, bundled, logs each move",
             .program = Which::sorted,
             .arguments = {"-vt"},
             .folder = listing(files({"V [x].a", "V [x].b"})),
             .trashed = {"V [x].b"},
             .errors = "dirsweep-sorted: 1 trashed (0 B), 0 refused, 1 kept\n",
             .output = "trashed V [x].b\n"},
        Case{.what = "-0 logs records that no name can split, on a screen too",
             .program = Which::sorted,
             .arguments = {"-0"},
             .folder = listing(files({"V [x].a", "V [x].b\nc", "V [x].d"}),
                               [](Folder& f) { f.output_on_screen = true; }),
             .deleted = {"V [x].b\nc", "V [x].d"},
             .errors = "dirsweep-sorted: 2 deleted (0 B), 0 refused, 1 kept\n",
             .output = "deleted\tV [x].b\nc\0deleted\tV [x].d\0"s},
        Case{.what = "--null --trash logs each move as a record",
             .program = Which::sorted,
             .arguments = {"--null", "--trash"},
             .folder = listing(files({"V [x].a", "V [x].b"})),
             .trashed = {"V [x].b"},
             .errors = "dirsweep-sorted: 1 trashed (0 B), 0 refused, 1 kept\n",
             .output = "trashed\tV [x].b\0"s},
        Case{.what = "a log that cannot be written stops nothing, and fails at the end",
             .program = Which::sorted,
             .arguments = {"--verbose"},
             .folder = listing(files({"V [x].a", "V [x].b", "V [x].c"}),
                               [](Folder& f) { f.output_error = ENOSPC; }),
             .status = 1,
             .deleted = {"V [x].b", "V [x].c"},
             .errors = "dirsweep-sorted: 2 deleted (0 B), 0 refused, 1 kept\n"
                       "dirsweep-sorted: standard output: No space left on device\n"},
        Case{.what = "--move-to moves what a sweep deletes into the holding folder, and logs "
                     "each as moved",
             .program = Which::sorted,
             .arguments = {"-v", "--move-to=/media/disk/held"},
             .folder = listing({{.name = "M [x].a"},
                                {.name = "M [x].b", .size = 2048},
                                {.name = "M [x].c", .read_only = true},
                                {.name = "M [x].d", .untrashable = true}}),
             .moved = {"M [x].b"},
             .errors = "nelze smazat: M [x].c\ndirsweep-sorted: M [x].d: not moved: Invalid "
                       "cross-device link\nnelze smazat: M [x].d\n"
                       "dirsweep-sorted: 1 moved (2.0 KiB), 2 refused, 1 kept\n",
             .output = "moved M [x].b\n"},
        Case{.what = "--move-to asks nothing on a terminal: nothing is lost",
             .program = Which::sorted,
             .arguments = {"--move-to", "/media/disk/held"},
             .folder = listing(files({"M [x].a", "M [x].b"}), asked("")),
             .moved = {"M [x].b"},
             .errors = "dirsweep-sorted: 1 moved (0 B), 0 refused, 1 kept\n"},
        Case{.what = "a holding folder that cannot be opened moves nothing, the folder unread",
             .program = Which::sorted,
             .arguments = {"--move-to=/media/disk/held"},
             .folder = listing(files({"M [x].a", "M [x].b"}),
                               [](Folder& f) {
                                   // Here the holding folder itself fails to open, before the
                                   // folder to sweep is read. `holding_place` is left alone,
                                   // unlike in the next row, where opening succeeds and the
                                   // refusal comes later. Both end in status 1 with nothing moved
                                   // and begin with the same "cannot hold the files", so only the
                                   // last clause of the message shows which of the two checks
                                   // spoke.
                                   f.holding_open_failure = {Cause::holding_not_a_folder, 0};
                               }),
             .status = 1,
             .errors = "dirsweep-sorted: /media/disk/held: cannot hold the files: a link or a "
                       "file, where the files must go to a folder\n"},
        Case{.what = "a holding folder that may not hold the files moves nothing",
             .program = Which::sorted,
             .arguments = {"--move-to=/media/disk/held"},
             .folder = listing(files({"M [x].a", "M [x].b"}),
                               [](Folder& f) {
                                   // The place is emptied together with setting the failure below.
                                   // The preview's row for a refused holding folder does the same,
                                   // so the two should be changed together.
                                   f.holding_place.clear();
                                   // A move within one file system is a rename. To another it
                                   // would have to be a copy and a deletion, which the program
                                   // does not do, so it refuses the folder as a whole before it
                                   // touches a file. This differs from `untrashable` in the
                                   // --move-to row above, where one file fails with "Invalid
                                   // cross-device link" and the others still move.
                                   f.holding_failure = {Cause::holding_elsewhere, 0};
                               }),
             .status = 1,
             .errors = "dirsweep-sorted: /media/disk/held: cannot hold the files: on another file "
                       "system, where a file could only be copied\n"},
        Case{.what = "a record that cannot be made durable fails the sweep, said",
             .program = Which::sorted,
             .arguments = {"--move-to=/media/disk/held"},
             .folder = listing(files({"M [x].a", "M [x].b"}),
                               [](Folder& f) { f.holding_record_fails = true; }),
             .status = 1,
             .moved = {"M [x].b"},
             .errors = "dirsweep-sorted: /media/disk/held: the record of the moved files may not "
                       "be kept: Input/output error\n"},
        Case{.what = "--trash and --move-to together move nothing",
             .program = Which::sorted,
             .arguments = {"-t", "--move-to=/media/disk/held"},
             .folder = listing(files({"M [x].a", "M [x].b"})),
             .status = 2,
             .errors = std::string("dirsweep-sorted: options --trash and --move-to do not go "
                                   "together; ") +
                       sorted_usage},
        Case{.what = "--move-to given twice moves nothing",
             .program = Which::sorted,
             .arguments = {"--move-to=/a", "--move-to=/b"},
             .folder = listing(files({"M [x].a", "M [x].b"})),
             .status = 2,
             .errors = std::string("dirsweep-sorted: option --move-to given too often; ") +
                       sorted_usage},
        Case{.what = "an unknown option deletes nothing",
             .program = Which::sorted,
             .arguments = {"-tx"},
             .folder = listing(files({"U [x].a", "U [x].b"})),
             .status = 2,
             .errors = std::string("dirsweep-sorted: unknown option -x; ") + sorted_usage},
        Case{.what = "a second directory deletes nothing",
             .program = Which::sorted,
             .arguments = {"a", "b"},
             .folder = listing(files({"U [x].a", "U [x].b"})),
             .status = 2,
             .errors = std::string("dirsweep-sorted: one directory at most; ") + sorted_usage},
        Case{.what = "on a terminal a sweep ends with its summary, without --verbose",
             .program = Which::sorted,
             .folder = listing(files({"S [x].a", "S [x].b"}),
                               [](Folder& f) { f.errors_on_screen = true; }),
             .deleted = {"S [x].b"},
             .errors = "dirsweep-sorted: 1 deleted (0 B), 0 refused, 1 kept\n"},
        Case{.what = "on a terminal a deletion for good is asked first, what it deletes said: "
                     "y goes on",
             .program = Which::sorted,
             .folder = listing({{.name = "Q [x].a"},
                                {.name = "Q [x].b", .size = 1536},
                                {.name = "Q [x].c", .read_only = true}},
                               asked("y")),
             .deleted = {"Q [x].b"},
             .errors = "dirsweep-sorted: delete 1 file (1.5 KiB) for good from .? [y/N] "
                       "nelze smazat: Q [x].c\n"
                       "dirsweep-sorted: 1 deleted (1.5 KiB), 1 refused, 1 kept\n"},
        Case{.what = "any other answer changes nothing",
             .program = Which::sorted,
             .arguments = {"/films"},
             .folder = listing(files({"Q [x].a", "Q [x].b", "Q [x].c"}), asked("yes please")),
             .status = 1,
             .errors = "dirsweep-sorted: delete 2 files (0 B) for good from /films? [y/N] "
                       "dirsweep-sorted: nothing deleted\n"},
        Case{.what = "no answer in time changes nothing",
             .program = Which::sorted,
             .folder = listing(files({"Q [x].a", "Q [x].b"}), asked("")),
             .status = 1,
             .errors = "dirsweep-sorted: delete 1 file (0 B) for good from .? [y/N] \n"
                       "dirsweep-sorted: no answer: nothing deleted\n"},
        Case{.what = "-y asks nothing",
             .program = Which::sorted,
             .arguments = {"-qy"},
             .folder = listing(files({"Q [x].a", "Q [x].b"}), asked("n")),
             .deleted = {"Q [x].b"}},
        Case{.what = "--trash asks nothing",
             .program = Which::sorted,
             .arguments = {"-qt"},
             .folder = listing(files({"Q [x].a", "Q [x].b"}), asked("n")),
             .trashed = {"Q [x].b"}},
        Case{.what = "a sweep that would delete nothing asks nothing",
             .program = Which::sorted,
             .arguments = {"-q"},
             .folder = listing({{.name = "Q [x].a"}, {.name = "Q [x].b", .read_only = true}},
                               asked("n")),
             .errors = "nelze smazat: Q [x].b\n"},
        Case{.what = "-q drops the summary on a terminal",
             .program = Which::sorted,
             .arguments = {"-q"},
             .folder = listing(files({"S [x].a", "S [x].b"}),
                               [](Folder& f) { f.errors_on_screen = true; }),
             .deleted = {"S [x].b"}},
        Case{.what = "a forgotten value takes no option for it: -p -t deletes nothing",
             .program = Which::sorted,
             .arguments = {"-p", "-t", "."},
             .folder = listing(files({"U [x].a", "U [x].b"})),
             .status = 2,
             .errors = std::string("dirsweep-sorted: option -p needs ENDINGS; '-t' is an option "
                                   "(give a value that begins with - as -pVALUE); ") +
                       sorted_usage},
        Case{.what = "a folder given where a pattern was due deletes nothing",
             .program = Which::sorted,
             .arguments = {"--protect", "/home/user/Films"},
             .folder = listing(files({"U [x].a", "U [x].b"})),
             .status = 2,
             .errors = std::string("dirsweep-sorted: option --protect is about names in the "
                                   "folder, and no name holds '/': '/home/user/Films' (the "
                                   "folder to sweep is given as DIRECTORY, after the options); ") +
                       sorted_usage},
        Case{.what = "after --, a name that starts with '-' is the directory",
             .program = Which::sorted,
             .arguments = {"--", "-films"},
             .folder = listing(files({"U [x].a", "U [x].b"}),
                               [](Folder& f) { f.open_failure = Failure::of_system(ENOENT); }),
             .status = 1,
             .errors = "dirsweep-sorted: -films: No such file or directory\n"},
        Case{.what = "--version answers alone",
             .program = Which::sorted,
             .arguments = {"--version", "--trash"},
             .folder = listing(files({"U [x].a", "U [x].b"})),
             .output = "dirsweep-sorted "s + std::string(version) + "\n" + std::string(licence)}));

// The third program changes nothing, so no row here lists a file as deleted, trashed or moved.
// What is checked instead is the text: one line or record for each entry on standard output, and
// the summary and hints on standard error. Keeping the two apart matters to scripts, which read
// the first and should not meet the second in it.
class DirsweepPreview : public ::testing::TestWithParam<Case> {};
// A row holds for the sweep it previews: the listing's order without --sorted, the NTFS order with
// it. A change to the rule in either of the tables above usually needs its counterpart here, or
// the preview and the sweep could drift apart unnoticed.
TEST_P(DirsweepPreview, ShowsWhatASweepWouldDo)
{
    // The full text of both streams is part of the row, with the padding that lines up the names.
    // A new, longer fate or a wider column would therefore show up in many rows at once.
    expect_case(GetParam());
}

// Two rows show this folder in both orders. As listed, "A [x].a" is the reference, "A [x].b" goes
// and the directory is refused. Sorted, "A [x] dir" comes first, because a space sorts before '.',
// so the directory is the reference and both files go. Only "A [x].b" has a size given, 1536
// bytes, which is the "1.5 KiB" in both summaries and makes it the larger file that the first
// row's hint about groups speaks of. The link "Z" repeats nothing and is kept in either order.
const std::vector<Entry> mixed = with_dots({{.name = "A [x].a"},
                                            {.name = "A [x].b", .size = 1536},
                                            {.name = "A [x] dir", .kind = EntryKind::directory},
                                            {.name = "Z", .kind = EntryKind::link}});

// The first row prints six entries but counts four: "." and ".." are shown as kept and left out of
// the total, and the summary says so. The hint that dirsweep-sorted would delete 2 appears only
// there, since the second row is sorted already. When a listing breaks off, the entries met so far
// are still shown and the summary says it is incomplete, with status 1. When the output itself
// fails, no summary follows, only the reason.
INSTANTIATE_TEST_SUITE_P(
    Tables, DirsweepPreview,
    ::testing::Values(
        Case{.what = "each fate in the listing's order, the summary, and what a sorted sweep "
                     "would do otherwise",
             .program = Which::preview,
             .folder = listing(mixed),
             .errors = "dirsweep-preview: 2 kept, 1 to delete (1.5 KiB), 1 refused, not counting "
                       ". and .. (the folder's own entries)\n"
                       "dirsweep-preview: 1 group keeps a file smaller than one it deletes (see "
                       "--groups)\n"
                       "dirsweep-preview: dirsweep-sorted would delete 2 (see dirsweep-preview "
                       "--sorted)\n",
             .output = "keep: directory    .\n"
                       "keep: directory    ..\n"
                       "keep               A [x].a\n"
                       "delete             A [x].b\n"
                       "refuse: directory  A [x] dir\n"
                       "keep: link         Z\n"},
        Case{.what = "sorted, for scripts",
             .program = Which::preview,
             .arguments = {"-0s"},
             .folder = listing(mixed),
             .errors = "dirsweep-preview: 2 kept, 2 to delete (1.5 KiB), 0 refused, not counting "
                       ". and .. (the folder's own entries)\n",
             .output = "keep\t.\0keep\t..\0keep\tA [x] dir\0delete\tA [x].a\0"
                       "delete\tA [x].b\0keep\tZ\0"s},
        Case{.what = "--trash: where the files would go",
             .program = Which::preview,
             .arguments = {"--trash"},
             .folder = listing(files({"T [x].a", "T [x].b"})),
             .errors = "dirsweep-preview: 1 kept, 1 to trash (0 B), 0 refused\n"
                       "dirsweep-preview: the files would go to /home/user/.local/share/Trash\n",
             .output = "keep               T [x].a\n"
                       "trash              T [x].b\n"},
        Case{.what = "--move-to: the fate move, and where the files would go, nothing made",
             .program = Which::preview,
             .arguments = {"--move-to=/media/disk/held"},
             .folder = listing(files({"M [x].a", "M [x].b"})),
             .errors = "dirsweep-preview: 1 kept, 1 to move (0 B), 0 refused\n"
                       "dirsweep-preview: the files would go to a folder of the sweep's own in "
                       "/media/disk/held\n",
             .output = "keep               M [x].a\n"
                       "move               M [x].b\n"},
        Case{.what = "--move-to to a folder that may not hold the files shows nothing",
             .program = Which::preview,
             .arguments = {"--move-to=/media/disk/held"},
             .folder = listing(files({"M [x].a", "M [x].b"}),
                               [](Folder& f) {
                                   // Set up as in the sorted program's row for a refused holding
                                   // folder, with another cause. The preview must refuse the
                                   // folder just as the sweep would, or it would promise moves
                                   // that the sweep then declines.
                                   f.holding_place.clear();
                                   // This cause stands for a folder that others may write in, as
                                   // the expected message says. Standard output stays empty: the
                                   // check comes before any entry is shown, so no "move" line can
                                   // appear for a folder that will not do.
                                   f.holding_failure = {Cause::holding_open, 0};
                               }),
             .status = 1,
             .errors = "dirsweep-preview: /media/disk/held: cannot hold the files: others may "
                       "write in it, where the files must go to a folder only this user may "
                       "change\n"},
        Case{.what = "an unknown option shows nothing",
             .program = Which::preview,
             .arguments = {"-sx"},
             .folder = listing(files({"U [x].a", "U [x].b"})),
             .status = 2,
             .errors = std::string("dirsweep-preview: unknown option -x; ") + preview_usage},
        Case{.what = "a folder given where an ending was due shows nothing",
             .program = Which::preview,
             .arguments = {"--prefer", "/home/user/Films"},
             .folder = listing(files({"U [x].a", "U [x].b"})),
             .status = 2,
             .errors = std::string("dirsweep-preview: option --prefer is about names in the "
                                   "folder, and no name holds '/': '/home/user/Films' (the "
                                   "folder to sweep is given as DIRECTORY, after the options); ") +
                       preview_usage},
        Case{.what = "Windows: a backslash is a separator there, and in a name elsewhere",
             .program = Which::preview,
             .arguments = {"--only=a\\b", "-s"},
             .folder = listing(files({"U [x].a", "U [x].b"})),
             .status = windows ? 2 : 0,
             .errors = windows ? std::string("dirsweep-preview: option --only is about names in "
                                             "the folder, and no name holds '\\': 'a\\b' (the "
                                             "folder to sweep is given as DIRECTORY, after the "
                                             "options); ") +
                                     preview_usage
                               : "dirsweep-preview: 2 kept, 0 to delete, 0 refused\n"
                                 "dirsweep-preview: --only 'a\\\\b' matches no name in the "
                                 "folder\n",
             .output = windows ? "" : "keep               U [x].a\nstay: protected    U [x].b\n"},
        Case{.what = "--trash without a trash shows nothing",
             .program = Which::preview,
             .arguments = {"-t"},
             .folder = listing(files({"T [x].a", "T [x].b"}), no_trash),
             .status = 1,
             .errors = "dirsweep-preview: .: no trash on this file system: /top/.Trash-1000: "
                       "Permission denied\n"},
        Case{.what = "a trash made at the first move is said to be",
             .program = Which::preview,
             .arguments = {"-t"},
             .folder = listing(files({"T [x].a"}), [](Folder& f) { f.trash_exists = false; }),
             .errors = "dirsweep-preview: 1 kept, 0 to trash, 0 refused\n"
                       "dirsweep-preview: the files would go to /home/user/.local/share/Trash "
                       "(made at the first move)\n",
             .output = "keep               T [x].a\n"},
        Case{.what = "a Recycle Bin is named by its drive",
             .program = Which::preview,
             .arguments = {"-t"},
             .folder = listing(files({"T [x].a"}),
                               [](Folder& f) {
                                   // The same drive as in the sorted program's row, but without a
                                   // failure, so the bin is usable and the preview goes on to say
                                   // where the files would go.
                                   f.trash_path = "C:\\";
                                   // The drive is named instead of a path. In the expected text
                                   // "C:\\\n" is one backslash and then the end of the line. The
                                   // hint is written even though the only file is kept and nothing
                                   // would be trashed.
                                   f.trash_is_recycle_bin = true;
                               }),
             .errors = "dirsweep-preview: 1 kept, 0 to trash, 0 refused\n"
                       "dirsweep-preview: the files would go to the Recycle Bin of drive C:\\\n",
             .output = "keep               T [x].a\n"},
        Case{.what = "a listing that breaks off: what was met, and the failure",
             .program = Which::preview,
             .folder = listing(files({"F [x].a", "F [x].b", "F [x].c"}),
                               [](Folder& f) { f.breaks_off_after = 2; }),
             .status = 1,
             .errors = "dirsweep-preview: 1 kept, 1 to delete (0 B), 0 refused before the "
                       "listing broke off\n"
                       "dirsweep-preview: .: Input/output error\n",
             .output = "keep               F [x].a\n"
                       "delete             F [x].b\n"},
        Case{.what = "output that cannot be written ends the preview",
             .program = Which::preview,
             .folder = listing(files({"F [x].a", "F [x].b"}),
                               [](Folder& f) { f.output_error = EPIPE; }),
             .status = 1,
             .errors = "dirsweep-preview: standard output: Broken pipe\n"}));

}  // namespace
}  // namespace dirsweep::fake
