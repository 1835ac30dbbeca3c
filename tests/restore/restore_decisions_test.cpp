// dirsweep-restore's decisions, in-process on the fake platform's trashes: which files come
// back, which stay and how each is named, what a dry run shows, and the exit status. The same
// table runs natively and, built for Windows, under Wine.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/decision_case.hpp"
#include "support/fake_platform.hpp"

namespace dirsweep::fake {
namespace {

using namespace std::string_literals;

// Runs table rows as separate tests, each a whole run of the restore program over a made-up folder
// and its trashes. The small helpers build that state: records become a Folder, which may also get
// entries or a change applied by a lambda. A row pairs this Folder and the arguments with the exit
// status, both output texts, the names put back and the records removed, and one shared check
// takes the row. The helpers return values, so a row owns its Folder and none depends on another's
// outcome. Two tables feed the same test: decisions first, then refused command lines.
class DirsweepRestore : public ::testing::TestWithParam<Case> {};
// One body serves both tables, since all that differs between tests is the row GetParam returns. A
// new behaviour therefore needs a new row, not a new test; GoogleTest numbers the rows by
// position, so a row put in the middle shifts the numbers of those after it.
TEST_P(DirsweepRestore, PutsBackWhatItMayAndNamesWhatStays)
{
    // The row goes over whole, expectations and input together. A field a row doesn't name keeps
    // the default from Case, so a row for a successful run can leave out the status, and one that
    // prints nothing can leave out both texts.
    expect_case(GetParam());
}

// The program's whole usage line is held here alone.
constexpr const char* restore_usage =
    "; usage: dirsweep-restore [-n | --dry-run] [--last] [--since=TIME] [--from=DIR] "
    "[-v | --verbose] [-0 | --null] [-q | --quiet] [-r | --recursive] [DIRECTORY]\n";

// A record of `name` trashed on 2026-12-21 at `time`.
Trashed at(const std::string& name, const std::string& time, std::int64_t recorded = 0)
{
    // Passing "10:00:00" gives the date "2026-12-21T10:00:00". Between records of one name the
    // later date wins, and on equal dates the higher `recorded`: 7 beats 5 in the table, while 5
    // against 5 brings neither back. With `recorded` left at 0, two records of the same name and
    // time tie completely, so a row about the tie-break must pass it. A record from another day,
    // in the second trash, or with its file missing is written out as a Trashed instead.
    return {.name = name, .date = "2026-12-21T" + time, .recorded = recorded};
}

// The folder `entries` with the records `records` in the home trash.
Folder holding(std::vector<Trashed> records, std::vector<Entry> entries = {})
{
    // The entries are the files already lying in the folder, not those in the trash. One with the
    // same name as a record makes that record's file stay, which is how the rows for a taken name
    // work. Left empty, the folder has nothing that could stand in the way.
    Folder folder = listing(std::move(entries));
    // The order of the records counts: the expected texts name a trashed file by its name plus its
    // place in this list, starting at 1. In the first row `Čaj [x].b` comes first and `A [x].b`
    // second, so their records are `Čaj [x].b.1` and `A [x].b.2`, although A is put back first.
    // The count runs on across trashes. Reordering a row's records means changing the numbers it
    // expects.
    folder.records = std::move(records);
    return folder;
}

// This overload takes a callable in place of the entries. A braced list can't deduce `Change`, so
// such a call goes to the plain overload; the result of files(...) fits both equally well, and
// there the non-template one is preferred. A lambda fits only here. Since either entries or a
// change can be passed, but not both, a row that needs both sets the entries inside its lambda.
template <typename Change>
Folder holding(std::vector<Trashed> records, Change change)
{
    // With a single argument `Change` can't be deduced, so this calls the plain overload with no
    // entries and doesn't recurse.
    Folder folder = holding(std::move(records));
    // The change runs last, on a Folder that already has its records and its home trash, so it can
    // alter `trashes[0]` or overwrite `entries`. It must take the Folder by reference: a lambda
    // taking it by value would compile, but its edits would be lost with the copy. What it returns
    // is ignored.
    change(folder);
    return folder;
}

// A second trash, at the top of the folder's file system.
const auto with_top_trash = [](Folder& folder) {
    // The home trash is already at index 0, so this one lands at index 1, the number a record
    // gives as `.trash = 1` to be in it. A row with such records has to apply this change as well.
    // It starts with no failure, so it can be read.
    folder.trashes.push_back({.path = "/top/.Trash-1000"});
};

// It has no line break at the end because restore_usage is appended, which begins with "; usage:"
// and ends the line itself. It is a std::string so that `+` works, as two plain literals can't be
// added; the other usage rows use the `s` suffix for the same reason. Out-of-range dates, a plain
// word and a time without seconds all expect this one message, with status 2.
const std::string bad_time =
    "dirsweep-restore: option --since needs a time as YYYY-MM-DDThh:mm:ss or YYYY-MM-DD";

// Scope comes before fate: in the first --from row, --last picks 10:00:00, so A from 09:00:00 is
// neither restored nor counted, B comes back and C is the one that stayed. The two rows about a
// missing file pin the minute's limit in nanoseconds, with the run at 1,000: a record
// 60,000,000,001 old is removed, one exactly 60,000,000,000 old is left. Expected texts for -0
// need the `s` suffix, because a plain literal would end at its first null character and lose the
// rest of the records.
INSTANTIATE_TEST_SUITE_P(
    Tables, DirsweepRestore,
    ::testing::Values(
        Case{.what = "every file comes back in name order, each record removed after its file",
             .program = Which::restore,
             .folder = holding({at("Čaj [x].b", "10:00:00"), at("A [x].b", "10:00:00")}),
             .restored = {"A [x].b", "Čaj [x].b"},
             .dropped = {"A [x].b.2", "Čaj [x].b.1"}},
        Case{.what = "--from: a holding folder's files come back alike, its own words said",
             .program = Which::restore,
             .arguments = {"-v", "--last", "--from=/media/disk/held"},
             .folder = holding({at("A [x].b", "09:00:00"), at("B [x].b", "10:00:00"),
                                at("C [x].b", "10:00:00")},
                               {{.name = "C [x].b"}}),
             .status = 1,
             .errors = "dirsweep-restore: C [x].b: a file of that name is in the folder; it "
                       "stays in the holding folder\n"
                       "dirsweep-restore: 1 restored, 1 stayed in the holding folder\n",
             .output = "restored B [x].b\n",
             .restored = {"B [x].b"},
             .dropped = {"B [x].b.2"}},
        Case{.what = "--from: a record that cannot be read is named by its path in the holding "
                     "folder, and a file of a folder below stays without -r",
             .program = Which::restore,
             .arguments = {"--from=/media/disk/held"},
             .folder = holding(
                 {{.name = "A [x].b", .trashed = "A", .unreadable = true, .read_error = EACCES},
                  at("sub/C [x].b", "10:00:00"),
                  at("B [x].b", "10:00:00")}),
             .status = 1,
             .errors = "dirsweep-restore: /media/disk/held"s + shown_separator +
                       "A.record: a record that cannot be read or is not whole; it stays as it "
                       "is: Permission denied\n",
             .restored = {"B [x].b"},
             .dropped = {"B [x].b.3"}},
        Case{.what = "--from a folder that cannot be opened: nothing comes back",
             .program = Which::restore,
             .arguments = {"--from", "/media/disk/held"},
             .folder = holding({at("A [x].b", "09:00:00")},
                               [](Folder& f) {
                                   // The failure belongs to the holding folder itself, so its
                                   // record is never reached, and the row expects neither a
                                   // restored file nor a dropped record, only the path with the
                                   // system's message. This row also gives --from its value as a
                                   // separate argument, where the others join it with `=`.
                                   f.holding_open_failure = Failure::of_system(ENOENT);
                               }),
             .status = 1,
             .errors = "dirsweep-restore: /media/disk/held: No such file or directory\n"},
        Case{.what = "-v names each file put back",
             .program = Which::restore,
             .arguments = {"-v"},
             .folder = holding({at("A [x].b", "10:00:00")}),
             .errors = "dirsweep-restore: 1 restored, 0 stayed in the trash\n",
             .output = "restored A [x].b\n",
             .restored = {"A [x].b"},
             .dropped = {"A [x].b.1"}},
        Case{.what = "-0 writes records for scripts",
             .program = Which::restore,
             .arguments = {"-0"},
             .folder = holding({at("A\n[x].b", "10:00:00")}),
             .errors = "dirsweep-restore: 1 restored, 0 stayed in the trash\n",
             .output = "restored\tA\n[x].b\0"s,
             .restored = {"A\n[x].b"},
             .dropped = {"A\n[x].b.1"}},
        Case{.what = "on a terminal a restore says what it did; what stayed counts too",
             .program = Which::restore,
             .folder = holding({at("A [x].b", "10:00:00"), at("B [x].b", "10:00:00")},
                               [](Folder& f) {
                                   // This alone brings out the summary line here, since the row
                                   // passes no option. Rows that leave it unset expect the summary
                                   // only with -v, -0 or a dry run, and the next row shows -q
                                   // silencing it even when this is set.
                                   f.errors_on_screen = true;
                                   // Set here because this overload of holding takes no entries. B
                                   // is now taken and stays, which gives "1 restored, 1 stayed"
                                   // and status 1; only A's record, the first in the list, is
                                   // dropped.
                                   f.entries = files({"B [x].b"});
                               }),
             .status = 1,
             .errors = "dirsweep-restore: B [x].b: a file of that name is in the folder; it stays "
                       "in the trash\n"
                       "dirsweep-restore: 1 restored, 1 stayed in the trash\n",
             .restored = {"A [x].b"},
             .dropped = {"A [x].b.1"}},
        Case{.what = "-q drops the summary on a terminal",
             .program = Which::restore,
             .arguments = {"-q"},
             .folder = holding({at("A [x].b", "10:00:00")},
                               [](Folder& f) { f.errors_on_screen = true; }),
             .restored = {"A [x].b"},
             .dropped = {"A [x].b.1"}},
        Case{.what = "--last takes the latest deletion time's files, from either trash",
             .program = Which::restore,
             .arguments = {"--last"},
             .folder = holding({at("A [x].b", "10:00:00"),
                                at("B [x].b", "11:00:00"),
                                {.name = "C [x].b", .date = "2026-12-21T11:00:00", .trash = 1}},
                               with_top_trash),
             .restored = {"B [x].b", "C [x].b"},
             .dropped = {"B [x].b.2", "C [x].b.3"}},
        Case{.what = "--since takes those trashed at or after its time; a day is its midnight",
             .program = Which::restore,
             .arguments = {"--since=2026-12-21"},
             .folder = holding({{.name = "A [x].b", .date = "2026-12-20T23:59:59"},
                                at("B [x].b", "00:00:00")}),
             .restored = {"B [x].b"},
             .dropped = {"B [x].b.2"}},
        Case{.what = "of a name trashed twice the newest comes back; the other is named",
             .program = Which::restore,
             .folder = holding({at("A [x].b", "10:00:00"),
                                {.name = "A [x].b", .date = "2026-12-21T11:00:00", .trash = 1}},
                               with_top_trash),
             .status = 1,
             .errors = "dirsweep-restore: A [x].b: trashed again later, and the later one comes "
                       "back; this one stays in the trash as "
                       "/home/user/.local/share/Trash/files/A [x].b.1\n",
             .restored = {"A [x].b"},
             .dropped = {"A [x].b.2"}},
        Case{.what = "of one date, the record written later wins",
             .program = Which::restore,
             .folder = holding({at("A [x].b", "10:00:00", 7), at("A [x].b", "10:00:00", 5)}),
             .status = 1,
             .errors = "dirsweep-restore: A [x].b: trashed again later, and the later one comes "
                       "back; this one stays in the trash as "
                       "/home/user/.local/share/Trash/files/A [x].b.2\n",
             .restored = {"A [x].b"},
             .dropped = {"A [x].b.1"}},
        Case{.what = "trashed twice at one moment, neither comes back",
             .program = Which::restore,
             .folder = holding({at("A [x].b", "10:00:00", 5), at("A [x].b", "10:00:00", 5)}),
             .status = 1,
             .errors = "dirsweep-restore: A [x].b: trashed more than once at the same moment, so "
                       "none of them comes back; this one stays in the trash as "
                       "/home/user/.local/share/Trash/files/A [x].b.1\n"
                       "dirsweep-restore: A [x].b: trashed more than once at the same moment, so "
                       "none of them comes back; this one stays in the trash as "
                       "/home/user/.local/share/Trash/files/A [x].b.2\n"},
        Case{.what = "a taken name stays in the trash, named",
             .program = Which::restore,
             .folder = holding({at("A [x].b", "10:00:00"), at("B [x].b", "10:00:00")},
                               files({"A [x].b"})),
             .status = 1,
             .errors = "dirsweep-restore: A [x].b: a file of that name is in the folder; it stays "
                       "in the trash\n",
             .restored = {"B [x].b"},
             .dropped = {"B [x].b.2"}},
        Case{.what = "a record whose file is gone, written over a minute before the run, is of "
                     "a move that never happened: removed, and no failure",
             .program = Which::restore,
             .folder = holding({{.name = "A [x].b",
                                 .date = "2026-12-21T10:00:00",
                                 .recorded = 1'000 - 60'000'000'000 - 1,
                                 .file_missing = true}}),
             .errors = "dirsweep-restore: A [x].b: its file is missing from the trash; its record "
                       "/home/user/.local/share/Trash/info/A [x].b.1.trashinfo, of a move that "
                       "never happened, is removed\n",
             .dropped = {"A [x].b.1"}},
        Case{.what = "a record whose file is gone, written less than a minute before the run, "
                     "may be another program's about to move its file: left",
             .program = Which::restore,
             .folder = holding({{.name = "A [x].b",
                                 .date = "2026-12-21T10:00:00",
                                 .recorded = 1'000 - 60'000'000'000,
                                 .file_missing = true}}),
             .errors = "dirsweep-restore: A [x].b: its file is missing from the trash; its record "
                       "/home/user/.local/share/Trash/info/A [x].b.1.trashinfo stays as it is\n"},
        Case{.what = "an unreadable record is named by its path, with what its reading met",
             .program = Which::restore,
             .folder = holding(
                 {{.name = "A [x].b", .trashed = "A", .unreadable = true, .read_error = EACCES},
                  at("B [x].b", "10:00:00")}),
             .status = 1,
             .errors = "dirsweep-restore: /home/user/.local/share/Trash/info/A.trashinfo: a trash "
                       "record that cannot be read or is not whole; it stays as it is: "
                       "Permission denied\n",
             .restored = {"B [x].b"},
             .dropped = {"B [x].b.2"}},
        Case{.what = "a trash that cannot be read is named; the other's files still come back",
             .program = Which::restore,
             .folder = holding({at("A [x].b", "10:00:00")},
                               [](Folder& f) {
                                   // Added by hand instead of through with_top_trash, because this
                                   // trash has to carry a failure. A's record is in the home trash
                                   // at index 0, so it still comes back; the unreadable trash
                                   // costs a message and status 1, not the rest of the run.
                                   f.trashes.push_back({.path = "/top/.Trash-1000",
                                                        .failure = Failure::of_system(EACCES)});
                               }),
             .status = 1,
             .errors = "dirsweep-restore: /top/.Trash-1000: the trash cannot be read: "
                       "Permission denied\n",
             .restored = {"A [x].b"},
             .dropped = {"A [x].b.1"}},
        Case{.what = "a rename that fails leaves the file and its record where they are",
             .program = Which::restore,
             .folder = holding({{.name = "A [x].b", .date = "2026-12-21T10:00:00", .stuck = true}}),
             .status = 1,
             .errors = "dirsweep-restore: A [x].b: cannot be put back: Permission denied; it stays "
                       "in the trash\n"},
        Case{.what = "a record that cannot be removed once its file is back is named",
             .program = Which::restore,
             .folder = holding(
                 {{.name = "A [x].b", .date = "2026-12-21T10:00:00", .record_stays = true}}),
             .status = 1,
             .errors = "dirsweep-restore: A [x].b: put back, but its trash record "
                       "/home/user/.local/share/Trash/info/A [x].b.1.trashinfo could not be "
                       "removed: Permission denied\n",
             .restored = {"A [x].b"}},
        Case{.what = "a stop request leaves the rest in the trash as it is",
             .program = Which::restore,
             .folder = holding({at("A [x].b", "10:00:00"), at("B [x].b", "10:00:00")},
                               [](Folder& f) { f.stop_after = 1; }),
             .status = 143,
             .restored = {"A [x].b"},
             .dropped = {"A [x].b.1"}},
        Case{.what = "nothing to restore: what the trashes hold from other folders is said",
             .program = Which::restore,
             .folder = holding({},
                               [](Folder& f) {
                                   // Records from other folders are only counted, never restored.
                                   // The row has none from this folder, so the number is seen just
                                   // in the message, "it holds 3 from other folders". Finding
                                   // nothing to restore is no failure, so the row names no status.
                                   f.trashes[0].other_records = 3;
                                   // Appears in the message as it is written here. Where no other
                                   // folder has records, as in the dry run with a failing home
                                   // trash, the message ends after "no file from this folder".
                                   f.trashes[0].newest_other_folder = "/home/user/Other";
                               }),
             .errors = "dirsweep-restore: .: the trash holds no file from this folder; it holds "
                       "3 from other folders, the newest from /home/user/Other\n"},
        Case{.what = "nothing trashed since the time given: the time is said",
             .program = Which::restore,
             .arguments = {"--since=2026-12-22T08:00:00"},
             .folder = holding({at("A [x].b", "10:00:00")}),
             .errors = "dirsweep-restore: .: the trash holds no file from this folder trashed at "
                       "or after 2026-12-22T08:00:00\n"},
        Case{.what = "a dry run shows each fate and the count, and changes nothing",
             .program = Which::restore,
             .arguments = {"-n"},
             .folder =
                 holding({at("A [x].b", "10:00:00"),
                          at("B [x].b", "10:00:00"),
                          {.name = "C [x].b", .date = "2026-12-21T10:00:00", .file_missing = true},
                          at("D [x].b", "09:00:00"),
                          at("D [x].b", "10:00:00")},
                         files({"B [x].b"})),
             .errors = "dirsweep-restore: 2 would come back, 3 would stay in the trash\n",
             .output = "restore            A [x].b\n"
                       "stay: taken        B [x].b\n"
                       "stay: missing      C [x].b\n"
                       "restore            D [x].b\n"
                       "stay: twice        D [x].b\n"},
        Case{.what = "a dry run for scripts keeps the reason a file stays",
             .program = Which::restore,
             .arguments = {"-n0"},
             .folder = holding({at("A [x].b", "10:00:00"),
                                {.name = "B", .trashed = "B", .unreadable = true}}),
             .errors = "dirsweep-restore: 1 would come back, 1 would stay in the trash\n",
             // An unreadable record is named, and sorted, by its path.
             .output = "stay: unreadable\t/home/user/.local/share/Trash/info/B.trashinfo\0"
                       "restore\tA [x].b\0"s},
        Case{.what = "a dry run fails only where a trash cannot be read",
             .program = Which::restore,
             .arguments = {"-n"},
             .folder = holding({at("A [x].b", "10:00:00")},
                               [](Folder& f) {
                                   // A's record is in this trash, so once it can't be read the dry
                                   // run has nothing to list and the row expects no output. Files
                                   // that would stay don't make a dry run fail, as the earlier one
                                   // with three of them shows; this failure does, with status 1.
                                   f.trashes[0].failure = Failure::of_system(EIO);
                                   // The second trash can be read but is empty. That makes the run
                                   // report both things, in this order: first the trash that
                                   // failed, then that no file from this folder was found. The
                                   // lambda is at namespace scope, so it is called here without
                                   // being captured.
                                   with_top_trash(f);
                               }),
             .status = 1,
             .errors = "dirsweep-restore: /home/user/.local/share/Trash: the trash cannot be "
                       "read: Input/output error\n"
                       "dirsweep-restore: .: the trash holds no file from this folder\n"},
        Case{.what = "a folder whose own path cannot be read has no trashes to look in",
             .program = Which::restore,
             .folder = holding({at("A [x].b", "10:00:00")},
                               [](Folder& f) {
                                   // This fails the search for trashes as a whole, unlike the
                                   // `failure` of a single trash, which leaves the others usable.
                                   // No trash is named, then: the message is about the folder,
                                   // shown as "." because no directory was given, and A stays
                                   // where it is.
                                   f.trashes_failure = Failure::of_system(ENAMETOOLONG);
                               }),
             .status = 1,
             .errors = "dirsweep-restore: .: File name too long\n"},
        Case{.what = "output that cannot be written is a failure, after the files came back",
             .program = Which::restore,
             .arguments = {"-v"},
             .folder = holding({at("A [x].b", "10:00:00")},
                               [](Folder& f) { f.output_error = EPIPE; }),
             .status = 1,
             .errors = "dirsweep-restore: 1 restored, 0 stayed in the trash\n"
                       "dirsweep-restore: standard output: Broken pipe\n",
             .restored = {"A [x].b"},
             .dropped = {"A [x].b.1"}}));

// Bad scopes and a second folder: refused before any trash is read.
INSTANTIATE_TEST_SUITE_P(
    UsageErrors, DirsweepRestore,
    ::testing::Values(
        Case{.what = "a month out of range",
             .program = Which::restore,
             .arguments = {"--since=2026-13-01"},
             .folder = holding({at("F [x].b", "10:00:00")}),
             .status = 2,
             .errors = bad_time + restore_usage},
        Case{.what = "a day and an hour out of range",
             .program = Which::restore,
             .arguments = {"--since=2026-02-30T24:00:00"},
             .folder = holding({at("F [x].b", "10:00:00")}),
             .status = 2,
             .errors = bad_time + restore_usage},
        Case{.what = "a word for a time",
             .program = Which::restore,
             .arguments = {"--since=yesterday"},
             .folder = holding({at("F [x].b", "10:00:00")}),
             .status = 2,
             .errors = bad_time + restore_usage},
        Case{.what = "a time without its seconds",
             .program = Which::restore,
             .arguments = {"--since=2026-01-01T10:00"},
             .folder = holding({at("F [x].b", "10:00:00")}),
             .status = 2,
             .errors = bad_time + restore_usage},
        Case{.what = "--last and --since",
             .program = Which::restore,
             .arguments = {"--last", "--since=2026-01-01"},
             .folder = holding({at("F [x].b", "10:00:00")}),
             .status = 2,
             .errors = "dirsweep-restore: options --last and --since do not go together"s +
                       restore_usage},
        Case{.what = "--since twice",
             .program = Which::restore,
             .arguments = {"--since=2026-01-01", "--since=2026-01-02"},
             .folder = holding({at("F [x].b", "10:00:00")}),
             .status = 2,
             .errors = "dirsweep-restore: option --since given too often"s + restore_usage},
        Case{.what = "--from twice",
             .program = Which::restore,
             .arguments = {"--from=/a", "--from=/b"},
             .folder = holding({at("F [x].b", "10:00:00")}),
             .status = 2,
             .errors = "dirsweep-restore: option --from given too often"s + restore_usage},
        Case{.what = "two directories",
             .program = Which::restore,
             .arguments = {"a", "b"},
             .folder = holding({at("F [x].b", "10:00:00")}),
             .status = 2,
             .errors = "dirsweep-restore: one directory at most"s + restore_usage}));

}  // namespace
}  // namespace dirsweep::fake
