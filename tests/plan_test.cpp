// A plan: what dirsweep-preview --plan writes, how it reads back (names of every shape, edits,
// malformed plans), and what dirsweep-sorted --apply does with it, in-process on the fake
// platform, when the folder changed since.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decision_case.hpp"
#include "fake_platform.hpp"
#include "plan_format.hpp"

namespace dirsweep::fake {
namespace {

using namespace std::string_literals;

// The tests' plans follow the platform's own name type: where a NameChar is wider than a byte,
// plan_of writes the plan in its units form, and read_plan gets the same flag. The header and the
// reader have to agree on this, so a test that picks another form passes it to both.
constexpr bool units = sizeof(NameChar) > 1;

// A plan of the records `lines` (fate, group, identity, size, time and name, the check made as
// the preview makes it), with the header and end a preview writes.
std::string plan_of(const std::vector<std::vector<std::string>>& lines, bool as_units = units,
                    std::string_view identity = "fake 1")
{
    std::string text;
    plan::append_header("/fake/folder", as_units, identity, "", "2026-12-22T10:00:00Z", text);
    for (const auto& line : lines) {
        // The columns are fixed by position: 0 the fate, 1 the group, 2 the identity, 3 the size,
        // 4 the time, 5 the name. A row needs all six, and stoull or stoll throws on a column that
        // does not start with a number.
        const std::uint64_t group = std::stoull(line[1]);
        const std::uint64_t entry = std::stoull(line[2]);
        // The check's seed takes the same identity and time as the header above, so a change to
        // one of them has to be made in both. The check also covers the group, the identity, the
        // name and whether the fate is exactly "delete"; a "keep" or a "stay: preferred" is sealed
        // as no removal, and this is what lets the edits below be told apart.
        plan::append_record(line[0], group, entry, std::stoull(line[3]), std::stoll(line[4]),
                            plan::record_check(plan::check_seed(identity, "2026-12-22T10:00:00Z"),
                                               group, entry, line[5], line[0] == "delete"),
                            line[5], as_units, text);
    }
    // The end line is part of a whole plan: without it the reader reports cut_short, as one of the
    // edits below shows.
    return text + "# end\n";
}

// Each name goes through append_record and back through read_plan, alone in its plan. The written
// line is looked at as well as the name read back, since a name could survive the round trip and
// still be split or trimmed by an editor in between.
TEST(PlanNames, EveryNameComesBackByteForByteOnALineOfItsOwn)
{
    struct Name {
        const char* what;
        std::string bytes;
        // True for the lone surrogate alone: ED A0 80 is the three-byte form of a surrogate, which
        // well-formed UTF-8 does not have, so that name is tried in the units form on every
        // platform.
        bool as_units;
    };
    // The last name is split into several literals because a hex escape takes every hex digit
    // after it: "\x7Fcaf" would be read as one escape, c, a and f being hex digits.
    const std::vector<Name> names = {
        {"a newline", "a\nb [x].1", false},
        {"a tab", "a\tb [x].1", false},
        {"a carriage return", "a\rb [x].1", false},
        {"a backslash", "a\\b [x].1", false},
        {"spaces at both ends", " a [x].1 ", false},
        {"DEL and ESC", "a\x7F\x1B[x].1", false},
        {"NEL, LS and PS", "a\xC2\x85\xE2\x80\xA8\xE2\x80\xA9 [x].1", false},
        {"a byte that is not UTF-8", "caf\xE9 [x].1", false},
        {"Czech", "P\xC5\x99\xC3\xADli\xC5\xA1 [x].1", false},
        {"a lone surrogate", "a\xED\xA0\x80 [x].1", true},
        {"a path below", "sub/deeper/a [x].1", false},
        {"every escape in one name",
         " a\tb\\c\rd\ne\x7F"
         "caf\xE9 \xC2\x85 [x].1 ",
         false},
    };
    for (const Name& name : names) {
        SCOPED_TRACE(name.what);
        const std::string text = plan_of({{"keep", "1", "7", "0", "0", name.bytes}}, name.as_units);
        // The newline before the fate is the end of the header, so adding 1 starts the view at the
        // record itself. The view points into `text`, which outlives it.
        const std::string_view record = std::string_view(text).substr(text.find("\nkeep\t") + 1);
        // A newline left raw in a name would end this line early, and read_plan would then meet
        // the rest of the name as a line of its own.
        const std::string_view line = record.substr(0, record.find('\n'));
        // These three would pass through read_plan unseen but not through an editor: one may turn
        // a carriage return or a NEL into a line break, or trim a space at a line's end. The name
        // is the last field, so its last space would be the line's last.
        EXPECT_EQ(line.find('\r'), std::string_view::npos);
        EXPECT_EQ(line.find("\xC2\x85"), std::string_view::npos);
        EXPECT_FALSE(line.ends_with(' '));
        plan::Plan plan;
        const plan::ReadFault fault = plan::read_plan(text, name.as_units, plan);
        // An assertion, as is the count below: records[0] may be read only once there is a record.
        ASSERT_EQ(fault.fault, plan::Fault::none) << "line " << fault.line << ": " << line;
        ASSERT_EQ(plan.records.size(), 1U);
        EXPECT_EQ(plan.records[0].path, name.bytes) << line;
        EXPECT_EQ(plan.records[0].line, 7U);
    }
}

// A check made for a removal still reads when its fate is turned into keep, but a delete whose
// check was made for anything else is refused. Each refusal names the line at fault, counted in
// the text as edited.
TEST(PlanEdits, OnlyLessIsEverRemovedAndAnyOtherChangeRefusesTheWholePlan)
{
    const std::string whole = plan_of({{"keep", "1", "11", "5", "9", "A [x].1"},
                                       {"delete", "1", "12", "5", "9", "A [x].2"},
                                       {"stay: preferred", "2", "13", "5", "9", "B [x].zip"},
                                       {"delete", "2", "14", "5", "9", "B [x].1"},
                                       {"keep: directory", "3", "15", "0", "0", "sub"},
                                       {"keep", "4", "16", "5", "9", "sub/C [x].1"}});
    // Each edit: what it replaces and with what, and the fault and line it leads to.
    struct Edit {
        const char* what;
        std::string from;
        std::string to;
        plan::Fault fault;
        std::size_t line;
    };
    // Gives the whole line of the record with this name, its newline included, so that replacing
    // it with nothing leaves no empty line. The name must be in the plan. The search begins at the
    // tab before the name, so the end is at + 1 + name.size() + 1, which is the 2 in the length.
    const auto line_of = [&](std::string_view name) {
        const std::size_t at = whole.find("\t" + std::string(name) + "\n");
        const std::size_t start = whole.rfind('\n', at) + 1;
        return whole.substr(start, at + name.size() + 2 - start);
    };
    const std::vector<Edit> edits = {
        {"a delete made keep", "delete\t1", "keep\t1", plan::Fault::none, 0},
        {"a delete's line removed", line_of("B [x].1"), "", plan::Fault::none, 0},
        {"CR LF line ends", "\n", "\r\n", plan::Fault::none, 0},
        {"a byte order mark", "# dirsweep plan 1", "\xEF\xBB\xBF# dirsweep plan 1",
         plan::Fault::none, 0},
        {"a final newline missing", "# end\n", "# end", plan::Fault::none, 0},
        {"a keep made delete", "keep\t1", "delete\t1", plan::Fault::not_for_removal, 7},
        {"a stay made delete", "stay: preferred", "delete", plan::Fault::not_for_removal, 9},
        {"a group left with no member", line_of("A [x].1"), "", plan::Fault::no_survivor, 7},
        {"a delete moved to another group", "delete\t1", "delete\t2", plan::Fault::not_for_removal,
         8},
        {"a line that is no record", line_of("B [x].1"), "B [x].1\n", plan::Fault::no_record, 10},
        {"an empty line", line_of("B [x].1"), "\n", plan::Fault::no_record, 10},
        {"a time that is no number", "\t9\t", "\t9x\t", plan::Fault::no_record, 7},
        {"a raw control character", "A [x].1", "A\x01[x].1", plan::Fault::control, 7},
        {"a raw tab in a name", "sub/C [x].1", "sub/C\t[x].1", plan::Fault::control, 12},
        {"a lone carriage return", "A [x].2", "A\r[x].2", plan::Fault::control, 8},
        {"a re-save in Latin-1", "A [x].1", "\xC1 [x].1", plan::Fault::not_utf8, 7},
        {"an absolute name", "sub/C", "/sub/C", plan::Fault::bad_name, 12},
        {"a name with ..", "sub/C", "../C", plan::Fault::bad_name, 12},
        {"a name with .", "sub/C", "./C", plan::Fault::bad_name, 12},
        {"an empty part", "sub/C", "sub//C", plan::Fault::bad_name, 12},
        {"an escape unknown", "sub/C", "sub\\qC", plan::Fault::bad_name, 12},
        {"a group across two folders", "\t4\t16", "\t3\t16", plan::Fault::split_group, 12},
        {"no # end", "# end\n", "", plan::Fault::cut_short, 12},
        {"a line after # end", "# end\n", "# end\nkeep\n", plan::Fault::after_end, 14},
        {"another version", "plan 1", "plan 2", plan::Fault::other_version, 1},
        {"not a plan", "# dirsweep plan 1", "[Trash Info]", plan::Fault::not_a_plan, 1},
        {"no folder", "# folder: /fake/folder", "# folder: ", plan::Fault::no_folder, 2},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        std::string text = whole;
        // The line ends are the one edit made everywhere; each other edit changes the first match
        // alone.
        if (edit.from == "\n") {
            // The step of 2 passes the CR LF just written. A step of 1 would find the same newline
            // again and never end.
            for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
                text.replace(at, 1, "\r\n");
            }
        } else {
            // An edit whose text is no longer in the plan stops the test here, under the edit's
            // name, instead of making replace throw.
            const std::size_t at = text.find(edit.from);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, edit.from.size(), edit.to);
        }
        plan::Plan plan;
        const plan::ReadFault fault = plan::read_plan(text, units, plan);
        EXPECT_EQ(fault.fault, edit.fault) << text;
        EXPECT_EQ(fault.line, edit.line);
        if (edit.fault == plan::Fault::none) {
            EXPECT_EQ(plan.folder, "/fake/folder");
            // The s suffix makes this a comparison of characters; two plain literals would be
            // compared by address. One record of the six is gone only where its line was removed.
            EXPECT_EQ(plan.records.size(), edit.what == "a delete's line removed"s ? 5U : 6U);
        }
    }
    plan::Plan plan;
    // An empty text has a fault of its own, apart from a plan cut short and from a text that is no
    // plan.
    EXPECT_EQ(plan::read_plan("", units, plan).fault, plan::Fault::empty);
}

// Sizes are unsigned and times signed, each read over its full 64-bit range. A value one past
// either end must be refused, not wrapped or clamped, since the apply compares these numbers with
// the folder's.
TEST(PlanNumbers, EverySizeAndTimeOf64BitsReadsBackAndNoneBeyond)
{
    struct Case {
        const char* size;
        const char* modified;
        bool read;
        std::uint64_t size_read;
        std::int64_t modified_read;
    };
    // 18446744073709551615 is the largest size, so the same number ending in 6 is refused; for the
    // time the last good values end in 807 and -808. Leading zeros and "-0" are read, while a size
    // with a sign and an empty time are no record.
    const std::vector<Case> cases = {
        {"18446744073709551615", "9223372036854775807", true, UINT64_MAX, INT64_MAX},
        {"0", "-9223372036854775808", true, 0, INT64_MIN},
        {"1797986102036533297", "-1797986102036533297", true, 1797986102036533297U,
         -1797986102036533297},
        {"007", "-0", true, 7, 0},
        {"18446744073709551616", "0", false, 0, 0},
        {"99999999999999999999", "0", false, 0, 0},
        {"0", "9223372036854775808", false, 0, 0},
        {"0", "-9223372036854775809", false, 0, 0},
        {"-1", "0", false, 0, 0},
        {"+1", "0", false, 0, 0},
        {"0", "", false, 0, 0},
    };
    for (const Case& number : cases) {
        SCOPED_TRACE(number.size + " "s + number.modified);
        // The record is put in as text because plan_of parses its columns first: stoull throws on
        // 18446744073709551616 and wraps "-1" to a large number, so neither would reach the reader
        // as written.
        std::string text = plan_of({});
        text.insert(text.find("# end"), "keep\t1\t7\t"s + number.size + "\t" + number.modified +
                                            "\t0000000000000000\tA\n");
        plan::Plan plan;
        const plan::ReadFault fault = plan::read_plan(text, units, plan);
        if (!number.read) {
            EXPECT_EQ(fault.fault, plan::Fault::no_record);
            // What a refused plan leaves in `plan` is not looked at.
            continue;
        }
        ASSERT_EQ(fault.fault, plan::Fault::none);
        ASSERT_EQ(plan.records.size(), 1U);
        EXPECT_EQ(plan.records[0].size, number.size_read);
        EXPECT_EQ(plan.records[0].modified, number.modified_read);
    }
}

// The ROM folder of the apply's cases: each title as a .zip the plan prefers and two others.
Folder roms()
{
    // Sizes and identities are all different, so a case can change one property of one file and
    // know which removal it concerns. With the preference for .zip, the plan removes Alpha's .7z
    // and .nes and Beta's .nes, and each group keeps its .zip.
    return listing(with_dots({{.name = "Alpha [!].7z", .size = 10, .identity = 21, .modified = 1},
                              {.name = "Alpha [!].nes", .size = 20, .identity = 22, .modified = 1},
                              {.name = "Alpha [!].zip", .size = 5, .identity = 23, .modified = 1},
                              {.name = "Beta [!].nes", .size = 30, .identity = 24, .modified = 2},
                              {.name = "Beta [!].zip", .size = 6, .identity = 25, .modified = 2}}));
}

// The folder after `change`, with the plan the preview wrote of it as it was (with `more` in it).
template <typename Change>
Folder planned_then(Change change, const std::vector<Entry>& more = {})
{
    Folder folder = roms();
    // Added before the preview runs, so these entries have records in the plan; what `change` adds
    // has none.
    folder.entries.insert(folder.entries.end(), more.begin(), more.end());
    const Log preview = run(Which::preview, folder, {"--plan=plan", "--prefer=].zip"});
    // An expectation rather than an assertion: gtest's ASSERT macros return without a value, which
    // a function returning a Folder does not allow.
    EXPECT_EQ(preview.status, 0) << preview.errors;
    folder.plan_exists = true;
    folder.plan = preview.plan;
    // The change comes last, so it can alter the plan's text or the folder's identity as well as
    // its entries, and the preview has seen none of it.
    change(folder);
    return folder;
}

// The name must be in the folder, since the search result is dereferenced as it is. The reference
// points into `entries`: use it before anything is added to or erased from them.
Entry& named(Folder& folder, std::string_view name)
{
    return *std::ranges::find(folder.entries, name, &Entry::name);
}

// The instance below is named Plan, so gtest lists these cases under Plan/PlanApplied, apart from
// the plain TEST at the end that uses the same suite name.
class PlanApplied : public ::testing::TestWithParam<Case> {};
TEST_P(PlanApplied, RemovesWhatThePlanSaidWhileItIsAsThePlanSawIt)
{
    expect_case(GetParam());
}

// The NUL is added as a character because a literal converted to a string ends at its first NUL,
// and the record would lose its end.
const std::string stays_records = "stay: changed\tAlpha [!].nes"s + '\0';

// Each case plans the same folder, changes it and applies the plan; a removal that stays makes the
// exit status 1, and a plan refused as a whole makes it 2. In the summary of the changed file, 40
// B is the 10 of Alpha's .7z and the 30 of Beta's .nes, and the 2 kept are the two .zip files.
INSTANTIATE_TEST_SUITE_P(
    Plan, PlanApplied,
    ::testing::Values(
        Case{.what = "nothing changed: exactly the plan's removals",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder&) {}),
             .deleted = {"Alpha [!].7z", "Alpha [!].nes", "Beta [!].nes"}},
        Case{.what = "a file changed size since: it stays, said, exit 1",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-0"},
             .folder = planned_then([](Folder& f) { named(f, "Alpha [!].nes").size = 21; }),
             .status = 1,
             .deleted = {"Alpha [!].7z", "Beta [!].nes"},
             .errors = "dirsweep-sorted: Alpha [!].nes: stays: it changed since the plan\n"
                       "dirsweep-sorted: 2 deleted (40 B), 1 refused, 2 kept\n",
             .output = "deleted\tAlpha [!].7z"s + '\0' + stays_records + "deleted\tBeta [!].nes" +
                       '\0'},
        Case{.what = "replaced by another file of the same size and time: it stays",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) { named(f, "Alpha [!].nes").identity = 99; }),
             .status = 1,
             .deleted = {"Alpha [!].7z", "Beta [!].nes"},
             .errors = "dirsweep-sorted: Alpha [!].nes: stays: it changed since the plan\n"},
        Case{.what = "touched since (the same size): it stays",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) { named(f, "Beta [!].nes").modified = 3; }),
             .status = 1,
             .deleted = {"Alpha [!].7z", "Alpha [!].nes"},
             .errors = "dirsweep-sorted: Beta [!].nes: stays: it changed since the plan\n"},
        Case{.what = "gone since: said missing",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) {
                 // With the entry out of the listing, the plan's record has nothing to be compared
                 // with, so the message says missing and not changed.
                 std::erase_if(f.entries, [](const Entry& e) { return e.name == "Beta [!].nes"; });
             }),
             .status = 1,
             .deleted = {"Alpha [!].7z", "Alpha [!].nes"},
             .errors = "dirsweep-sorted: Beta [!].nes: stays: it is missing since the plan\n"},
        Case{.what = "the member its group keeps changed: the group's removals stay",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) { named(f, "Alpha [!].zip").size = 1; }),
             .status = 1,
             .deleted = {"Beta [!].nes"},
             .errors = "dirsweep-sorted: Alpha [!].7z: stays: no member of its group that stays "
                       "is as the plan saw it\n"
                       "dirsweep-sorted: Alpha [!].nes: stays: no member of its group that stays "
                       "is as the plan saw it\n"},
        Case{.what = "a file added since, of a group the plan removes from: never touched",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) {
                 // The new file shares Alpha's title but has no record in the plan. The apply
                 // takes its removals from the plan and does not group the folder anew, so Alpha's
                 // planned removals go on and this file stays.
                 f.entries.push_back({.name = "Alpha [!].bin", .size = 1, .identity = 40});
             }),
             .deleted = {"Alpha [!].7z", "Alpha [!].nes", "Beta [!].nes"}},
        Case{.what = "links that stay, the plan's or added since, lead to removals of other "
                     "groups by now: the files they lead to stay (not those of links removed)",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder =
                 planned_then(
                     [](Folder& f) {
                         // At the preview hop led to elsewhere; now Gamma [!].lnk leads through
                         // hop to Beta [!].nes, so that removal would leave staying links broken.
                         named(f, "hop").target = "Beta [!].nes";
                         // This link has no record in the plan and still holds Alpha [!].nes, so
                         // the links have to be taken from the folder as it is now. Alpha [!].lnk
                         // leads to the .7z but is itself removed, so it holds nothing.
                         f.entries.push_back({.name = "now",
                                              .kind = EntryKind::link,
                                              .identity = 33,
                                              .target = "Alpha [!].nes"});
                     },
                     {{.name = "Gamma [!].lnk",
                       .kind = EntryKind::link,
                       .identity = 30,
                       .target = "hop"},
                      {.name = "hop",
                       .kind = EntryKind::link,
                       .identity = 31,
                       .target = "elsewhere"},
                      {.name = "elsewhere", .identity = 32},
                      {.name = "Alpha [!].lnk",
                       .kind = EntryKind::link,
                       .identity = 34,
                       .target = "Alpha [!].7z"}}),
             .status = 1,
             .deleted = {"Alpha [!].7z", "Alpha [!].lnk"},
             .errors = "dirsweep-sorted: Alpha [!].nes: stays: a link that stays leads to it\n"
                       "dirsweep-sorted: Beta [!].nes: stays: a link that stays leads to it\n"},
        Case{.what = "with --trash the removals go into the trash",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q", "--trash"},
             .folder = planned_then([](Folder&) {}),
             .trashed = {"Alpha [!].7z", "Alpha [!].nes", "Beta [!].nes"}},
        Case{.what = "no question on a terminal: the plan was the review",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) {
                 // With both the input and the errors on a terminal a question could be asked and
                 // answered; the case expects the removals without an answer.
                 f.errors_on_screen = true;
                 f.input_on_screen = true;
             }),
             .deleted = {"Alpha [!].7z", "Alpha [!].nes", "Beta [!].nes"}},
        Case{.what = "another folder at the plan's path: nothing, exit 2",
             .program = Which::sorted,
             .arguments = {"--apply=plan"},
             .folder = planned_then([](Folder& f) { f.plan_identity = "fake 2"; }),
             .status = 2,
             .errors = "dirsweep-sorted: /fake/folder: not the folder the plan was made for (its "
                       "identity differs), so nothing is applied\n"},
        Case{.what = "a plan with a keep made delete: nothing, exit 2",
             .program = Which::sorted,
             .arguments = {"--apply=plan"},
             .folder = planned_then([](Folder& f) {
                 f.plan.replace(f.plan.find("stay: preferred"), 15, "delete");
             }),
             .status = 2,
             .errors = "dirsweep-sorted: plan: line 9: a removal the plan did not make: only "
                       "less may be removed; nothing is applied\n"},
        Case{
            .what = "the preview never takes the place of a file that is no plan",
            .program = Which::preview,
            .arguments = {"--plan=notes.txt"},
            .folder = planned_then([](Folder& f) { f.plan = "my notes\n"; }),
            .status = 2,
            .errors = "dirsweep-preview: notes.txt: there and no plan, so it is left as it is\n"}));

// The plan already names the folder and what goes, so anything on the command line that would
// choose again is refused before a file is touched.
TEST(PlanApplied, ADirectoryOrAnOptionThatDecidesBesideTheApplyIsAUsageError)
{
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--apply=plan", "films"},
                                               {"--apply=plan", "--prefer=.zip"},
                                               {"--apply=plan", "--largest"},
                                               {"--apply=plan", "-r"},
                                               {"--apply=plan", "--apply=other"}}) {
        SCOPED_TRACE(arguments[1]);
        // A folder and plan made anew for each run, with nothing changed since, so the plan itself
        // gives no reason for a refusal.
        const Log log = run(Which::sorted, planned_then([](Folder&) {}), arguments);
        EXPECT_EQ(log.status, 2);
        EXPECT_TRUE(log.deleted.empty());
        // Status 2 is also that of a refused plan; the usage text shows that the arguments were
        // the reason.
        EXPECT_NE(log.errors.find("usage: dirsweep-sorted"), std::string::npos) << log.errors;
    }
}

}  // namespace
}  // namespace dirsweep::fake
