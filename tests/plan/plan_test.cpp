// A plan: what dirsweep-preview --plan writes, how it reads back (names of every shape, edits,
// malformed plans), and what dirsweep-sorted --apply does with it, in-process on the fake
// platform, when the folder changed since.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plan/plan_format.hpp"
#include "plan/plan_stream.hpp"
#include "support/decision_case.hpp"
#include "support/fake_platform.hpp"

namespace dirsweep::fake {
namespace {

using namespace std::string_literals;

// True where a name's character is wider than a byte, as the UTF-16 names of Windows are. It is
// passed to the plan's writer and readers as their `units` argument, so the tests below use the
// form of plan that the platform under test would write.
constexpr bool units = sizeof(NameChar) > 1;

// A plan of the records `lines` (fate, group, identity, size, time, name and, where given, the
// change time; the check made as the preview makes it), with the header and end a preview
// writes.
std::string plan_of(const std::vector<std::vector<std::string>>& lines, bool as_units = units,
                    std::string_view identity = "fake 1")
{
    // The identity and the time made go into the header here and into the seed of each record's
    // check below. Both must be the same two strings: a reader makes the seed from the header, so
    // a difference would turn the removals' checks into damage.
    std::string text;
    plan::append_header("/fake/folder", as_units, identity, "", "2026-12-22T10:00:00Z", text);
    for (const auto& line : lines) {
        // `stoull` throws on text that is no number or is too large, so this helper can only build
        // plans whose numbers are in order. Tests of malformed numbers insert or edit the line's
        // text afterwards.
        const std::uint64_t group = std::stoull(line[1]);
        const std::uint64_t entry = std::stoull(line[2]);
        // The last argument of the check tells a removal from a record that stays, so the same
        // file has one check as "delete" and another as "keep". A seventh field in `line` is the
        // change time; a row of six gets 0.
        plan::append_record(line[0], group, entry, std::stoull(line[3]), std::stoll(line[4]),
                            line.size() > 6 ? std::stoll(line[6]) : 0,
                            plan::record_check(plan::check_seed(identity, "2026-12-22T10:00:00Z"),
                                               group, entry, line[5], line[0] == "delete"),
                            line[5], as_units, text);
    }
    // Without this last line a reader takes the plan for one cut short, however whole its records
    // are.
    return text + "# end\n";
}

TEST(PlanNames, EveryNameComesBackByteForByteOnALineOfItsOwn)
{
    // `as_units` is chosen for each name and not taken from the platform, so both forms are tested
    // on either system. The lone surrogate is the one name here that is written and read with it
    // set.
    struct Name {
        const char* what;
        std::string bytes;
        bool as_units;
    };
    // In the last name the literal is split after `\x7F` because a hex escape takes in as many hex
    // digits as follow: the `c`, `a` and `f` of "caf" would otherwise become part of the number.
    // Where a `[` follows, as in the name with DEL and ESC, no split is needed.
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
        // The newline in the search ties the match to the start of a line, and the 1 steps over
        // it. The record is then cut at the next newline, so a name whose newline was written raw
        // would be seen here as a line that ends too early.
        const std::string_view record = std::string_view(text).substr(text.find("\nkeep\t") + 1);
        const std::string_view line = record.substr(0, record.find('\n'));
        // These look at the written form before it is read back: a raw carriage return, a NEL (the
        // bytes C2 85) or a blank at the end must not be left in the line, since an editor could
        // take the first two for line ends and strip the last.
        EXPECT_EQ(line.find('\r'), std::string_view::npos);
        EXPECT_EQ(line.find("\xC2\x85"), std::string_view::npos);
        EXPECT_FALSE(line.ends_with(' '));
        plan::Plan plan;
        const plan::ReadFault fault = plan::read_plan(text, name.as_units, plan);
        ASSERT_EQ(fault.fault, plan::Fault::none) << "line " << fault.line << ": " << line;
        ASSERT_EQ(plan.records.size(), 1U);
        EXPECT_EQ(plan.records[0].path, name.bytes) << line;
        EXPECT_EQ(plan.records[0].line, 7U);
    }
}

// Reads of `text` a block of at most `block` bytes at a time, from `at`.
auto blocks_of(const std::string& text, std::size_t block, std::size_t& at)
{
    // The lambda holds `text` and `at` by reference, so `text` must outlive it, and a caller reads
    // from the start again by setting its own `at` to 0. With 20 bytes of text and blocks of 13
    // the calls give 13, 7 and then 0, which stands for the end of the file. `count` is never more
    // than what is left, so `text.size() - at` cannot wrap.
    return [&text, block, &at](char* bytes, std::size_t room) -> long long {
        const std::size_t count = std::min({room, block, text.size() - at});
        text.copy(bytes, count, at);
        at += count;
        return static_cast<long long>(count);
    };
}

// A record as the apply uses it, in words.
std::string described(const plan::Record& record)
{
    // Comparing words and not records lets a failed expectation print the field that differs. The
    // enum classes need the casts to be printed, and the path comes last because it may hold
    // spaces itself.
    std::ostringstream words;
    words << record.line << ' ' << int(record.role) << ' ' << int(record.standing) << ' '
          << record.kept_check << ' ' << record.group << ' ' << record.identity << ' '
          << record.size << ' ' << record.modified << ' ' << record.changed << ' ' << record.path;
    return words.str();
}

// Reads `text` as --apply reads a plan file, `block` bytes at a time, and expects of it what
// read_plan found in it whole (`whole`, `fault`): the same fault where the survey finds one or
// takes the plan for one in order, and then each folder's records, given by the reading again,
// as read_plan reads them. Whether the survey took it for one in order.
bool read_as_apply_reads(const std::string& text, std::size_t block, const plan::Plan& whole,
                         const plan::ReadFault& fault)
{
    // `at` is the position in the text that both readings share, and `order` is filled by the
    // survey and handed on to the second reading, so the two calls must use the same objects and
    // come in this sequence.
    std::size_t at = 0;
    plan::WriterOrder order;
    bool failed = false;
    const plan::Survey survey = plan::survey_plan(blocks_of(text, block, at), units, order, failed,
                                                  [](const plan::Record&) {});
    EXPECT_FALSE(failed);
    // A plan with no fault found but its lines out of order is not compared: the survey makes no
    // final judgement of it, and `read_plan` may still find a fault there. In the other two cases
    // the survey has to name the same fault at the same line as the reading of the whole text.
    if (survey.fault.fault != plan::Fault::none || survey.in_order) {
        EXPECT_EQ(survey.fault.fault, fault.fault);
        EXPECT_EQ(survey.fault.line, fault.line);
    }
    // There is nothing to read again after a fault, or when the plan is out of order. The value
    // returned is then the survey's own, and the caller holds it against what the edit should lead
    // to.
    if (survey.fault.fault != plan::Fault::none || !survey.in_order) {
        return survey.in_order;
    }
    std::vector<std::string> expected;
    for (std::size_t first = 0; first < whole.records.size(); ++first) {
        // A heading is put wherever the folder differs from that of the record before, so the
        // expected list fixes which records come together as well as their order. For the six
        // records of the next test that is a heading for the top folder with five records, then
        // one for "sub" with one.
        if (first == 0 || whole.records[first].folder() != whole.records[first - 1].folder()) {
            expected.emplace_back("folder " + std::string(whole.records[first].folder()));
        }
        expected.push_back(described(whole.records[first]));
    }
    std::vector<std::string> given;
    // The second reading starts from the first byte. Left at the end of the text, it would be told
    // at once that the file is over and could not find the plan whole.
    at = 0;
    const plan::Reread ended = plan::reread_plan(
        blocks_of(text, block, at), units, survey, order,
        [&](std::span<const plan::Record* const> records) {
            // The reader calls this once for a folder with all of its records, and `front()`
            // relies on there being at least one. The records are turned into strings at once, so
            // the comparison after the reading does not depend on how long they stay valid.
            given.emplace_back("folder " + std::string(records.front()->folder()));
            for (const plan::Record* record : records) {
                given.push_back(described(*record));
            }
            return true;
        });
    EXPECT_EQ(ended, plan::Reread::whole);
    EXPECT_EQ(given, expected);
    return true;
}

TEST(PlanEdits, AnEditThatKeepsTheLinesWholeReadsAndAnyOtherChangeRefusesTheWholePlan)
{
    const std::string whole = plan_of({{"keep", "1", "11", "5", "9", "A [x].1"},
                                       {"delete", "1", "12", "5", "9", "A [x].2"},
                                       {"stay: preferred", "2", "13", "5", "9", "B [x].zip"},
                                       {"delete", "2", "14", "5", "9", "B [x].1"},
                                       {"keep: directory", "3", "15", "0", "0", "sub"},
                                       {"keep", "4", "16", "5", "9", "sub/C [x].1"}});
    // Each edit: what it replaces and with what, and the fault and line it leads to.
    struct Edit {
        // `from` is looked up in the text and its first occurrence replaced by `to`, except that a
        // bare newline stands for all line ends. `line` is 0 where no fault is expected.
        const char* what;
        std::string from;
        std::string to;
        plan::Fault fault;
        std::size_t line;
    };
    // The tab before and the newline after make the name match only as a whole last field. The 2
    // in the length counts those two characters, so the line comes back with its newline, and
    // replacing it by nothing leaves no empty line behind.
    const auto line_of = [&](std::string_view name) {
        const std::size_t at = whole.find("\t" + std::string(name) + "\n");
        const std::size_t start = whole.rfind('\n', at) + 1;
        return whole.substr(start, at + name.size() + 2 - start);
    };
    // Counted from the end of the line: the newline, the name, the tab, and before them the 16 hex
    // digits of the check.
    const auto check_of = [&](std::string_view name) {
        const std::string line = line_of(name);
        return line.substr(line.size() - name.size() - 2 - 16, 16);
    };
    const std::vector<Edit> edits = {
        {"a delete made keep", "delete\t1", "keep\t1", plan::Fault::none, 0},
        {"a delete's line removed", line_of("B [x].1"), "", plan::Fault::none, 0},
        {"CR LF line ends", "\n", "\r\n", plan::Fault::none, 0},
        {"a byte order mark", "# dirsweep plan 2", "\xEF\xBB\xBF# dirsweep plan 2",
         plan::Fault::none, 0},
        {"a final newline missing", "# end\n", "# end", plan::Fault::none, 0},
        // Whether such a plan removes anything is the apply's to judge, by its groups.
        {"a keep made delete", "keep\t1", "delete\t1", plan::Fault::none, 0},
        {"a stay made delete", "stay: preferred", "delete", plan::Fault::none, 0},
        {"a group left with no member", line_of("A [x].1"), "", plan::Fault::none, 0},
        {"a delete moved to another group", "delete\t1", "delete\t2", plan::Fault::damaged, 8},
        {"a delete's check changed", check_of("A [x].2"), "0123456789abcdef", plan::Fault::damaged,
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
        {"another version", "plan 2", "plan 3", plan::Fault::other_version, 1},
        {"not a plan", "# dirsweep plan 2", "[Trash Info]", plan::Fault::not_a_plan, 1},
        {"no folder", "# folder: /fake/folder", "# folder: ", plan::Fault::no_folder, 2},
        // Edits that move lines: the plan reads whole as before (read twice, it would not).
        {"a record moved after another folder's", line_of("A [x].2"), "", plan::Fault::none, 0},
        {"a header line moved after the records", "# made: 2026-12-22T10:00:00Z\n", "",
         plan::Fault::none, 0},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        std::string text = whole;
        if (edit.from == "\n") {
            // Stepping by 2 passes both characters just written. A step of 1 would find the same
            // newline again and the loop would never end.
            for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
                text.replace(at, 1, "\r\n");
            }
        } else {
            const std::size_t at = text.find(edit.from);
            // An edit whose text is no longer in the plan would leave it unchanged and test
            // nothing, so this stops the test if the format moves on without the table.
            ASSERT_NE(at, std::string::npos);
            text.replace(at, edit.from.size(), edit.to);
        }
        const std::string_view moved = edit.what;
        // Both moves are done in two steps: the table's replacement has taken the line out, and it
        // is put back here just before the end. The record has to be fetched from `whole`, because
        // `text` no longer holds it. Its order is then top folder, "sub", top folder again, which
        // a reading one folder at a time cannot use.
        if (moved == "a record moved after another folder's") {
            text.insert(text.find("# end"), line_of("A [x].2"));
        } else if (moved == "a header line moved after the records") {
            text.insert(text.find("# end"), edit.from);
        }
        // This goes by the wording of the table, so a new edit that moves lines needs " moved " in
        // its name. "a delete moved to another group" matches as well, which makes no difference:
        // its fault, damaged, already means that the plan is not applied as it is read again.
        const bool lines_moved = moved.find(" moved ") != std::string_view::npos;
        plan::Plan plan;
        const plan::ReadFault fault = plan::read_plan(text, units, plan);
        EXPECT_EQ(fault.fault, edit.fault) << text;
        EXPECT_EQ(fault.line, edit.line);
        if (edit.fault == plan::Fault::none) {
            EXPECT_EQ(plan.folder, "/fake/folder");
            // A whole line replaced by nothing takes one record of the six away, unless the line
            // was put back elsewhere. Where lines moved, six remain.
            const bool line_removed = edit.to.empty() && edit.from.ends_with('\n') && !lines_moved;
            EXPECT_EQ(plan.records.size(), line_removed ? 5U : 6U);
        }
        // Blocks of 1 byte break every line, escape and multi-byte character apart, 29 breaks them
        // at shifting places, and 1 MiB hands over as much as the reader has room for. The result
        // must not depend on where a block ends.
        for (const std::size_t block : {std::size_t{1}, std::size_t{29}, std::size_t{1} << 20U}) {
            SCOPED_TRACE(block);
            // The expected value is whether the survey took the plan for one in order. Faults such
            // as a bad name leave that true, while moved lines, a split group and a damaged
            // removal make it false.
            EXPECT_EQ(read_as_apply_reads(text, block, plan, fault),
                      !lines_moved && fault.fault != plan::Fault::split_group &&
                          fault.fault != plan::Fault::damaged)
                << "whether it is applied as it is read again";
        }
    }
    // A file with nothing in it has a fault of its own, neither "not a plan" nor "cut short".
    plan::Plan plan;
    EXPECT_EQ(plan::read_plan("", units, plan).fault, plan::Fault::empty);
}

// Read again to be applied, a plan gives each folder once its last record is read: where the
// plan changed since it was checked, the folders before the change, and where the apply stops,
// no folder after.
TEST(PlanEdits, APlanReadAgainGivesNoFolderPastAChangeOrAStop)
{
    const std::string text = plan_of({{"keep", "1", "11", "5", "9", "A [x].1"},
                                      {"delete", "1", "12", "5", "9", "A [x].2"},
                                      {"keep", "2", "13", "5", "9", "sub/B [x].1"},
                                      {"delete", "2", "14", "5", "9", "sub/B [x].2"},
                                      {"keep", "3", "15", "5", "9", "sub/deeper/C [x].1"}});
    std::size_t at = 0;
    plan::WriterOrder order;
    bool failed = false;
    // The survey sees the unchanged text once. Each case below then reads a changed copy against
    // this same survey and order, as if the file had been altered between the two readings.
    const plan::Survey survey = plan::survey_plan(blocks_of(text, 13, at), units, order, failed,
                                                  [](const plan::Record&) {});
    ASSERT_EQ(survey.fault.fault, plan::Fault::none);
    ASSERT_TRUE(survey.in_order);
    // An empty `from` leaves the text as it was. `given` holds the folders handed out before the
    // reading ended, where "" is the top folder.
    struct Change {
        const char* what;
        std::string from;
        std::string to;
        bool stop_at_first;
        plan::Reread ended;
        std::vector<std::string> given;  // the folders, in order
    };
    // A folder is handed out only when what ends it has been read. The bad check in "sub" (a digit
    // more than it had) therefore holds back "sub" itself and leaves only the top folder, and
    // without "# end" the last folder, "sub/deeper", is never given. A different identity shows in
    // the header, before any folder. A record that returns to the top folder ends the reading
    // there, after "" and "sub".
    const std::vector<Change> changes = {
        {"none", "", "", false, plan::Reread::whole, {"", "sub", "sub/deeper"}},
        {"the apply stops", "", "", true, plan::Reread::stopped, {""}},
        {"a removal's check in sub",
         "\t14\t5\t9\t0\t",
         "\t14\t5\t9\t0\t0",
         false,
         plan::Reread::changed,
         {""}},
        {"the identity", "fake 1", "fake 2", false, plan::Reread::changed, {}},
        {"a folder given twice", "sub/deeper/C", "C", false, plan::Reread::changed, {"", "sub"}},
        {"cut short", "# end\n", "", false, plan::Reread::changed, {"", "sub"}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        std::string again = text;
        if (!change.from.empty()) {
            const std::size_t where = again.find(change.from);
            ASSERT_NE(where, std::string::npos);
            again.replace(where, change.from.size(), change.to);
        }
        std::vector<std::string> given;
        at = 0;
        const plan::Reread ended =
            plan::reread_plan(blocks_of(again, 13, at), units, survey, order,
                              [&](std::span<const plan::Record* const> records) {
                                  // The name is copied into a string before the callback returns.
                                  // Returning false is how an apply asks for no further folder,
                                  // and the reading then ends as `stopped` and not as `changed`.
                                  given.emplace_back(records.front()->folder());
                                  return !change.stop_at_first;
                              });
        EXPECT_EQ(ended, change.ended);
        EXPECT_EQ(given, change.given);
    }
}

TEST(PlanNumbers, EverySizeAndTimeOf64BitsReadsBackAndNoneBeyond)
{
    struct Case {
        const char* size;
        const char* modified;
        bool read;
        std::uint64_t size_read;
        std::int64_t modified_read;
    };
    // The pairs stand on both sides of each limit. 18446744073709551615 is the largest 64-bit size
    // and one more must be refused, not wrap to 0; 99999999999999999999 has the same 20 digits, so
    // counting digits is not enough. The smallest time has a magnitude one above the largest, so a
    // reader cannot get it by negating a positive 64-bit number. Leading zeros and "-0" are read,
    // while a sign on a size or an empty time is not.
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
        std::string text = plan_of({});
        // The line is put in as text because `plan_of` would throw on the numbers out of range.
        // Its check is all zeros and was not made for it, which does no harm since the record is a
        // keep. The time is written twice, as modified and as changed, so both fields are tested
        // with each value.
        text.insert(text.find("# end"), "keep\t1\t7\t"s + number.size + "\t" + number.modified +
                                            "\t" + number.modified + "\t0000000000000000\tA\n");
        plan::Plan plan;
        const plan::ReadFault fault = plan::read_plan(text, units, plan);
        if (!number.read) {
            EXPECT_EQ(fault.fault, plan::Fault::no_record);
            continue;
        }
        ASSERT_EQ(fault.fault, plan::Fault::none);
        ASSERT_EQ(plan.records.size(), 1U);
        EXPECT_EQ(plan.records[0].size, number.size_read);
        EXPECT_EQ(plan.records[0].modified, number.modified_read);
        EXPECT_EQ(plan.records[0].changed, number.modified_read);
    }
}

// The ROM folder of the apply's cases: each title as a .zip the plan prefers and two others.
Folder roms()
{
    // The .zip files are the smallest of their titles, so it is the preference and not the size
    // that keeps them. All share the modified time 1 and each has its identity as change time, 21
    // to 25, so that a case can alter one of these values alone and be sure it differs.
    const auto rom = [](const char* name, std::uint64_t size, FileIdentity identity) {
        return Entry{.name = name,
                     .size = size,
                     .identity = identity,
                     .modified = 1,
                     .changed = std::int64_t(identity)};
    };
    return listing(with_dots({rom("Alpha [!].7z", 10, 21), rom("Alpha [!].nes", 20, 22),
                              rom("Alpha [!].zip", 5, 23), rom("Beta [!].nes", 30, 24),
                              rom("Beta [!].zip", 6, 25)}));
}

// The folder after `change`, with the plan the preview wrote of it as it was (with `more` in it,
// and `options` deciding).
template <typename Change>
Folder planned_then(Change change, const std::vector<Entry>& more = {},
                    const std::vector<std::string>& options = {"--prefer=].zip"})
{
    // The order matters: the preview plans the folder as it was, its plan is then put in place,
    // and `change` comes last, so it can alter the entries, the plan or both. `options` reach the
    // preview only; the apply has nothing but the plan to go by.
    Folder folder = roms();
    folder.entries.insert(folder.entries.end(), more.begin(), more.end());
    std::vector<std::string> arguments = {"--plan=plan"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Log preview = run(Which::preview, folder, arguments);
    // An ASSERT cannot be used in a function that returns a value, so a failed preview is reported
    // here with its errors and the case goes on.
    EXPECT_EQ(preview.status, 0) << preview.errors;
    folder.plan_exists = true;
    folder.plan = preview.plan;
    change(folder);
    return folder;
}

Entry& named(Folder& folder, std::string_view name)
{
    // The name must be in the folder, since the result of the search is used without a look at
    // whether it was found. The reference is into the vector, so it is good only until an entry is
    // added or erased.
    return *std::ranges::find(folder.entries, name, &Entry::name);
}

// The plan's line for `name` given the fate `fate`, its check as it was.
void refate(Folder& folder, std::string_view name, std::string_view fate)
{
    // Only the first field is replaced, up to the first tab of the line that ends in the name.
    // With "Alpha [!].zip" and "delete" the record becomes a removal whose check still says it
    // stays, just what a person editing the plan would leave.
    const std::size_t at = folder.plan.find("\t" + std::string(name) + "\n");
    const std::size_t start = folder.plan.rfind('\n', at) + 1;
    folder.plan.replace(start, folder.plan.find('\t', start) - start, fate);
}

// The stays said of `names`, each for `why`.
std::string stays_of(const std::vector<std::string>& names, std::string_view why)
{
    // The messages follow the order of `names`, so a case must give them in the order in which the
    // program reports them.
    std::string said;
    for (const std::string& name : names) {
        said += "dirsweep-sorted: " + name + ": stays: " + std::string(why) + "\n";
    }
    return said;
}

class PlanApplied : public ::testing::TestWithParam<Case> {};
TEST_P(PlanApplied, RemovesWhatThePlanSaidWhileItIsAsThePlanSawIt)
{
    expect_case(GetParam());
}

// `plan` as version 1 wrote it: no change time.
std::string version_1_of(std::string plan)
{
    // The check survives this unharmed: it is made from the seed, the group, the identity, the
    // name and the fate, and not from the change time, and the header's identity and time stay as
    // they were.
    plan.replace(0, plan.find('\n'), "# dirsweep plan 1");
    // The walk goes upwards from the end and stops at the first line that begins with "#". Each
    // step erases text behind `at` only, so the positions still to be visited remain right.
    for (std::size_t at = plan.find("\n# end"); at != std::string::npos;) {
        at = plan.rfind('\n', at - 1);
        if (at == std::string::npos || plan[at + 1] == '#') {
            break;
        }
        // fate, group, identity, size, modified, CHANGED: the sixth field goes.
        std::size_t field = at + 1;
        // Five tabs lead to the sixth field, and the erase takes it with the tab after it. A
        // record "delete, 1, 21, 10, 1, 21, check, name" becomes "delete, 1, 21, 10, 1, check,
        // name".
        for (int tab = 0; tab < 5; ++tab) {
            field = plan.find('\t', field) + 1;
        }
        plan.erase(field, plan.find('\t', field) + 1 - field);
    }
    return plan;
}

// The program ends its records with a NUL under -0. The `s` makes this a std::string, to which the
// NUL can be added as a character; a plain C string would end before it.
const std::string stays_records = "stay: changed\tAlpha [!].nes"s + '\0';

// In these cases status 1 goes with a plan of which something was not applied, and 2 with a run
// that was turned down whole. The summary of the -0 case adds up from `roms`: "Alpha [!].7z" with
// 10 bytes and "Beta [!].nes" with 30 are the 2 deleted (40 B), the changed "Alpha [!].nes" is the
// 1 refused, and the two .zip files are the 2 kept.
INSTANTIATE_TEST_SUITE_P(
    Plan, PlanApplied,
    ::testing::Values(
        Case{.what = "nothing changed: exactly the plan's removals",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder&) {}),
             .deleted = {"Alpha [!].7z", "Alpha [!].nes", "Beta [!].nes"}},
        Case{.what = "a plan of --sets: what stays with the kept file stays, the copy goes",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then(
                 [](Folder& f) { EXPECT_NE(f.plan.find("stay: set\t"), std::string::npos); },
                 {{.name = "Alpha [!] (1).zip", .size = 5, .identity = 26},
                  {.name = "Alpha [!]-manual.pdf", .size = 9, .identity = 27}},
                 {"--prefer=].zip", "--sets"}),
             .deleted = {"Alpha [!] (1).zip"}},
        // However it is read: from a pipe, once; with its lines moved by an edit, whole; as
        // written, twice, a folder at a time.
        Case{.what = "a piped plan: exactly the plan's removals",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) { f.plan_piped = true; }),
             .deleted = {"Alpha [!].7z", "Alpha [!].nes", "Beta [!].nes"}},
        Case{.what = "a plan whose groups an edit put in another order: exactly its removals",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) {
                 // The lines from the first "Alpha" up to the first "Beta" are cut out and put
                 // back before the end. The place to insert is looked up after the erase, because
                 // the erase has shifted it. No record is altered, so the checks hold and only the
                 // order differs.
                 const std::size_t alpha = f.plan.find("Alpha");
                 const std::size_t start = f.plan.rfind('\n', alpha) + 1;
                 const std::size_t beta = f.plan.rfind('\n', f.plan.find("Beta")) + 1;
                 const std::string alphas = f.plan.substr(start, beta - start);
                 f.plan.erase(start, beta - start);
                 f.plan.insert(f.plan.find("# end"), alphas);
             }),
             .deleted = {"Alpha [!].7z", "Alpha [!].nes", "Beta [!].nes"}},
        Case{.what = "a plan damaged after it was checked: applied no further, said, exit 1",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) {
                 // `plan` stays whole for the check and the damage is in what the second reading
                 // gets. From the name, `beta - 2` steps back over the tab into the check, so the
                 // search finds the tab before the check and its first four digits are
                 // overwritten. Both titles are in the one top folder, which is never handed out,
                 // so not even the removals of "Alpha" are done.
                 std::string damaged = f.plan;
                 const std::size_t beta = damaged.find("Beta [!].nes");
                 damaged.replace(damaged.rfind('\t', beta - 2) + 1, 4, "0000");
                 f.plan_read_again = damaged;
             }),
             .status = 1,
             .errors = "dirsweep-sorted: plan: changed while it was applied, so the rest of it "
                       "is not applied\n"},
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
                 // The plan lists nothing of this name, and only what it lists can be removed,
                 // although a fresh sweep would count the file to the "Alpha" group.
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
                         // "hop" led elsewhere when the plan was made and now leads to a removal,
                         // and "now" is a link the plan has never seen; both stay, so the files
                         // they lead to must stay too. "Alpha [!].lnk" is removed by the plan
                         // itself and so does not hold "Alpha [!].7z" back. The target is set
                         // before the new entry is added, as adding may move the entries in
                         // memory.
                         named(f, "hop").target = "Beta [!].nes";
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
                 // With both on a terminal a question could be put and answered, so the expected
                 // run, which has removals and no message, shows that none was asked.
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
        Case{.what = "the member its group keeps made delete: nothing of the group goes",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) { refate(f, "Alpha [!].zip", "delete"); }),
             .status = 1,
             .deleted = {"Beta [!].nes"},
             .errors = stays_of({"Alpha [!].7z", "Alpha [!].nes", "Alpha [!].zip"},
                                "its group is not as the plan saw it")},
        Case{.what = "another member chosen by hand: it stays, and the member the plan kept goes",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) {
                 // Exactly one member marked as chosen takes over as the one that must stay, which
                 // frees the .zip to be deleted. The next case marks two, and then the group has
                 // no single survivor and its remaining removal is refused.
                 refate(f, "Alpha [!].nes", "stay: chosen");
                 refate(f, "Alpha [!].zip", "delete");
             }),
             .deleted = {"Alpha [!].7z", "Alpha [!].zip", "Beta [!].nes"}},
        Case{.what = "two members chosen: nothing of the group goes",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) {
                 refate(f, "Alpha [!].nes", "stay: chosen");
                 refate(f, "Alpha [!].7z", "stay: chosen");
                 refate(f, "Alpha [!].zip", "delete");
             }),
             .status = 1,
             .deleted = {"Beta [!].nes"},
             .errors = stays_of({"Alpha [!].zip"}, "its group is not as the plan saw it")},
        Case{.what = "a removal turned into a keep spares itself and keeps nothing else",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) {
                 // A plain "keep" does not count as the survivor, so with the .zip made a delete
                 // the group has none left. The two deletes that remain are reported, and the .7z
                 // stays without a word.
                 refate(f, "Alpha [!].7z", "keep");
                 refate(f, "Alpha [!].zip", "delete");
             }),
             .status = 1,
             .deleted = {"Beta [!].nes"},
             .errors = stays_of({"Alpha [!].nes", "Alpha [!].zip"},
                                "its group is not as the plan saw it")},
        Case{.what = "a protected member is no survivor: once the kept one is gone, all stay",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder =
                 planned_then(
                     [](Folder& f) {
                         // Under --protect the .7z stays, but it is not the member for whose sake
                         // the others go. Once the .zip is gone it cannot take that part, so the
                         // .nes must stay although the .7z is still there unchanged.
                         std::erase_if(f.entries,
                                       [](const Entry& e) { return e.name == "Alpha [!].zip"; });
                     },
                     {}, {"--prefer=].zip", "--protect=*.7z"}),
             .status = 1,
             .deleted = {"Beta [!].nes"},
             .errors = stays_of({"Alpha [!].nes"},
                                "no member of its group that stays is as the plan saw it")},
        Case{.what = "replaced in place by a file of the same size and times: its change time "
                     "tells it",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) { named(f, "Beta [!].nes").changed = 99; }),
             .status = 1,
             .deleted = {"Alpha [!].7z", "Alpha [!].nes"},
             .errors = stays_of({"Beta [!].nes"}, "it changed since the plan")},
        Case{.what = "the survivor's change time changed: its group's removals stay",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) { named(f, "Beta [!].zip").changed = 99; }),
             .status = 1,
             .deleted = {"Alpha [!].7z", "Alpha [!].nes"},
             .errors = stays_of({"Beta [!].nes"},
                                "no member of its group that stays is as the plan saw it")},
        Case{.what = "a name added since between a removal and the survivor splits their group",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) {
                 // In an order that ignores case this name falls after "Alpha [!].nes" and before
                 // "Alpha [!].zip". The two removals are then no longer in one group with the
                 // survivor, so they stay, even though all three files are as the plan saw them.
                 f.entries.push_back({.name = "ALPHA [!].o", .size = 1, .identity = 40});
             }),
             .status = 1,
             .deleted = {"Beta [!].nes"},
             .errors = stays_of({"Alpha [!].7z", "Alpha [!].nes"},
                                "its group is not as the plan saw it")},
        Case{.what = "a plan of version 1 applies with the checks it has, and says so once",
             .program = Which::sorted,
             .arguments = {"--apply=plan", "-q"},
             .folder = planned_then([](Folder& f) {
                 // The change time of "Beta [!].nes" is altered as well, and the file is still
                 // deleted: a version 1 plan has nothing to compare it with. The same alteration
                 // under a version 2 plan makes the file stay in a case above.
                 f.plan = version_1_of(f.plan);
                 named(f, "Beta [!].nes").changed = 99;
             }),
             .deleted = {"Alpha [!].7z", "Alpha [!].nes", "Beta [!].nes"},
             .errors = "dirsweep-sorted: plan: a plan of version 1, which holds no change times: "
                       "a file replaced by one of the same size and times is not told; a plan "
                       "written anew checks more\n"},
        Case{
            .what = "the preview never takes the place of a file that is no plan",
            .program = Which::preview,
            .arguments = {"--plan=notes.txt"},
            .folder = planned_then([](Folder& f) { f.plan = "my notes\n"; }),
            .status = 2,
            .errors = "dirsweep-preview: notes.txt: there and no plan, so it is left as it is\n"}));

TEST(PlanApplied, ADirectoryOrAnOptionThatDecidesBesideTheApplyIsAUsageError)
{
    // The folder holds a plan that would apply, so an empty list of deletions shows that the run
    // was turned down before it did anything. The second argument names the trace because the
    // first is the same in each row.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--apply=plan", "films"},
                                               {"--apply=plan", "--prefer=.zip"},
                                               {"--apply=plan", "--largest"},
                                               {"--apply=plan", "-r"},
                                               {"--apply=plan", "--apply=other"}}) {
        SCOPED_TRACE(arguments[1]);
        const Log log = run(Which::sorted, planned_then([](Folder&) {}), arguments);
        EXPECT_EQ(log.status, 2);
        EXPECT_TRUE(log.deleted.empty());
        EXPECT_NE(log.errors.find("usage: dirsweep-sorted"), std::string::npos) << log.errors;
    }
}

// The pieces of random edits.
namespace edits {

// A random folder of names that group in many ways (a later member that begins a group of its
// own, names that differ only in case), with files, read-only files, links and directories.
Folder random_folder(std::mt19937& dice)
{
    // Six stems and five endings make 30 names. Some stems differ only in case, by a copy number
    // or by a bracket more, so that groups meet at their edges.
    const std::vector<std::string> stems = {"A [x]", "A [x] (1)", "A [x]]", "B [y]", "b [y]", "C"};
    const std::vector<std::string> endings = {".zip", ".nes", ".srt", ".7z", ""};
    std::vector<std::string> names;
    for (const std::string& stem : stems) {
        for (const std::string& ending : endings) {
            names.push_back(stem + ending);
        }
    }
    std::ranges::shuffle(names, dice);
    // This cuts the shuffled names to 3 to 10; as there are 30, it never adds empty ones.
    names.resize(3 + dice() % 8);
    std::vector<Entry> entries;
    for (std::size_t at = 0; at < names.size(); ++at) {
        // Sizes of 1 to 4 and times of 0 or 1 make ties frequent, while the identity is unique by
        // position until the case below shares one on purpose.
        Entry entry{.name = names[at],
                    .size = 1 + dice() % 4,
                    .identity = 100 + at,
                    .modified = std::int64_t(dice() % 2),
                    .changed = std::int64_t(1 + dice() % 1000)};
        // Four of the twelve values make an entry special, so about two in three stay plain files.
        switch (dice() % 12) {
            case 0:
                entry.read_only = true;
                break;
            case 1:
                entry.kind = EntryKind::link;
                // The target may be a name that is not there, another link, a directory or the
                // link's own name, so chains and loops occur too.
                entry.target = dice() % 3 == 0 ? "nowhere" : names[dice() % names.size()];
                break;
            case 2:
                entry.kind = EntryKind::directory;
                break;
            case 3:
                if (at > 0 && entries[at - 1].kind == EntryKind::file) {
                    // Another name of the file before.
                    entry.identity = entries[at - 1].identity;
                    entry.size = entries[at - 1].size;
                    entry.modified = entries[at - 1].modified;
                }
                break;
            default:
                break;
        }
        entries.push_back(entry);
    }
    return listing(with_dots(entries));
}

// Options that decide, at random.
// cppcheck-suppress constParameter ; drawing a number changes the generator
std::vector<std::string> random_options(std::mt19937& dice)
{
    const std::vector<std::vector<std::string>> choices = {
        {},
        {"--prefer=.zip"},
        {"--largest"},
        {"--protect=*.srt"},
        {"--prefer=.nes,.zip", "--protect=*.7z"}};
    return choices[dice() % choices.size()];
}

// A plan's lines, its records' apart, and its check's seed.
struct Lines {
    std::vector<std::string> head;
    std::vector<std::string> records;
    std::uint64_t seed = 0;
};

Lines lines_of(const std::string& plan)
{
    Lines lines;
    std::string identity;
    std::string made;
    std::istringstream in(plan);
    for (std::string line; std::getline(in, line);) {
        // The 12 and 8 are the lengths of the two prefixes. Both values are needed for the seed,
        // without which no edited record could be given a check that fits.
        if (line.starts_with("# identity: ")) {
            identity = line.substr(12);
        } else if (line.starts_with("# made: ")) {
            made = line.substr(8);
        }
        // The end line is left out and added again by `edited`, so moved or inserted records
        // cannot land after it.
        if (line == "# end") {
            continue;
        }
        (line.starts_with('#') ? lines.head : lines.records).push_back(line);
    }
    lines.seed = plan::check_seed(identity, made);
    return lines;
}

std::vector<std::string> fields_of(const std::string& line)
{
    // The fields are 0 fate, 1 group, 2 identity, 3 size, 4 modified, 5 changed, 6 check and 7
    // name, and the edits use these numbers. The line must have at least seven tabs, as every
    // version 2 record has; whatever follows the seventh is the name.
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (int field = 0; field < 7; ++field) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab - from));
        from = tab + 1;
    }
    fields.push_back(line.substr(from));
    return fields;
}

std::string line_of(const std::vector<std::string>& fields)
{
    std::string line = fields[0];
    for (std::size_t field = 1; field < fields.size(); ++field) {
        line += "\t" + fields[field];
    }
    return line;
}

// `line` with its check made anew for what it now says, as anyone may make it.
std::string checked_anew(const std::string& line, std::uint64_t seed)
{
    std::vector<std::string> fields = fields_of(line);
    // The check covers the group, the identity, the name and whether the record is a removal. The
    // name is used as it stands in the line, which works because the names drawn here need no
    // escapes.
    const std::uint64_t check =
        plan::record_check(seed, std::stoull(fields[1]), std::stoull(fields[2]), fields[7],
                           fields[0] == plan::removal_word);
    // Sixteen hex digits and the closing NUL. The format pads with zeros, so a small check keeps
    // its full width.
    std::array<char, 17> digits{};
    (void)std::snprintf(digits.data(), digits.size(), "%016llx",
                        static_cast<unsigned long long>(check));
    fields[6] = digits.data();
    return line_of(fields);
}

// The plan with one to four edits of every kind: fates, groups, checks and names changed (each
// check made anew or not), lines moved, duplicated or dropped.
// cppcheck-suppress constParameter ; drawing a number changes the generator
std::string edited(const std::string& plan, const Folder& folder, std::mt19937& dice)
{
    Lines lines = lines_of(plan);
    auto& records = lines.records;
    const std::size_t edits = 1 + dice() % 4;
    for (std::size_t edit = 0; edit < edits && !records.empty(); ++edit) {
        const std::size_t at = dice() % records.size();
        std::vector<std::string> fields = fields_of(records[at]);
        // Two edits in three get a check that fits them. Those pass the reader's test for damage
        // and must be caught by the apply's own rules, while the rest test the reader.
        const bool anew = dice() % 3 != 0;
        switch (dice() % 7) {
            case 0:
            case 1: {
                // Half of these edits write "delete" whatever the table offers, so removals the
                // preview never planned are common.
                const auto& word = plan::fate_words[dice() % plan::fate_words.size()];
                fields[0] = dice() % 2 == 0 ? std::string(word.word) : "delete";
                break;
            }
            case 2:
                // The number runs up to one more than there are records, so the record can join
                // another group or land in one of its own.
                fields[1] = std::to_string(1 + dice() % (records.size() + 1));
                break;
            case 3:
                // The wrong check stays only if `anew` is false. Otherwise the line below the
                // switch makes it right again and the record is unchanged.
                fields[6] = "0123456789abcdef";
                break;
            case 4: {
                // The line is copied before it is erased. The new place is drawn from the
                // shortened list, and the + 1 allows the very end and keeps the divisor above 0
                // when it was the only record.
                const std::string line = records[at];
                records.erase(records.begin() + std::ptrdiff_t(at));
                records.insert(records.begin() + std::ptrdiff_t(dice() % (records.size() + 1)),
                               line);
                // Inside the switch this goes on with the next edit and skips the store after it,
                // which would otherwise write the old fields over whatever line now stands at
                // `at`.
                continue;
            }
            case 5:
                if (dice() % 2 == 0) {
                    records.insert(records.begin() + std::ptrdiff_t(dice() % records.size()),
                                   records[at]);
                } else {
                    records.erase(records.begin() + std::ptrdiff_t(at));
                }
                continue;
            default: {
                const Entry& other = folder.entries[dice() % folder.entries.size()];
                // A name "." or ".." would have the whole plan refused as a bad name, which says
                // nothing about the apply, so the edit is dropped.
                if (other.name == "." || other.name == "..") {
                    continue;
                }
                fields[7] = other.name;
                break;
            }
        }
        records[at] = anew ? checked_anew(line_of(fields), lines.seed) : line_of(fields);
    }
    std::string text;
    for (const std::string& line : lines.head) {
        text += line + "\n";
    }
    for (const std::string& line : records) {
        text += line + "\n";
    }
    return text + "# end\n";
}

// Each name's group, as the plan the preview wrote numbers them.
std::map<std::string, std::string> groups_of(const std::string& plan)
{
    // The groups are taken from the unedited plan. Edits may renumber groups, and the test must
    // judge removals by the grouping the preview made and not by what an edited plan claims.
    std::map<std::string, std::string> groups;
    for (const std::string& line : lines_of(plan).records) {
        const std::vector<std::string> fields = fields_of(line);
        groups[fields[7]] = fields[1];
    }
    return groups;
}

}  // namespace edits

TEST(PlanEdits, NoEditRemovesAFileTheRuleWouldNotRemoveWithAnotherMemberKept)
{
    // The seed fixes the numbers drawn, but how `shuffle` uses them is up to the standard library,
    // so the folders can differ from one library to another. The limits at the end of the test
    // have to leave room for that.
    std::mt19937 dice(20270102);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same plans every run
    int edited_removals = 0;
    int plans_refused = 0;
    for (int round = 0; round < 400; ++round) {
        Folder folder = edits::random_folder(dice);
        const std::vector<std::string> options = edits::random_options(dice);
        std::vector<std::string> arguments = {"--plan=plan"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const Log preview = run(Which::preview, folder, arguments);
        ASSERT_EQ(preview.status, 0) << preview.errors;
        const auto groups = edits::groups_of(preview.plan);

        // Unedited, the plan removes exactly what the sweep would.
        std::vector<std::string> swept_arguments = options;
        swept_arguments.emplace_back("-q");
        const Log swept = run(Which::sorted, folder, swept_arguments);
        Folder planned = folder;
        planned.plan_exists = true;
        planned.plan = preview.plan;
        const Log applied = run(Which::sorted, planned, {"--apply=plan", "-q"});
        // This is the ground the edits are judged on: if the unedited plan did not give the
        // sweep's deletions in the same order, the groups read from it would prove nothing.
        ASSERT_EQ(applied.deleted, swept.deleted) << preview.plan << applied.errors;

        for (int edit = 0; edit < 3; ++edit) {
            planned.plan = edits::edited(preview.plan, folder, dice);
            const Log done = run(Which::sorted, planned, {"--apply=plan", "-q"});
            // Status 2 is a plan turned down whole. Status 1, where some removals stayed, is not
            // counted here, since such a plan was applied.
            plans_refused += done.status == 2 ? 1 : 0;
            edited_removals += int(done.deleted.size());
            const std::set<std::string> deleted(done.deleted.begin(), done.deleted.end());
            for (const std::string& name : done.deleted) {
                SCOPED_TRACE(name + " removed by:\n" + planned.plan + done.errors);
                const Entry& entry = named(folder, name);
                EXPECT_TRUE(entry.kind == EntryKind::file || entry.kind == EntryKind::link);
                EXPECT_FALSE(entry.read_only);
                // Another member of its group stays.
                EXPECT_TRUE(std::ranges::any_of(folder.entries, [&](const Entry& other) {
                    // The member that stays can be any other of the group and need not be the one
                    // the plan kept, because an edit may choose another. `contains` comes first,
                    // as `at` throws for a name the plan has no record of.
                    return other.name != name && groups.contains(other.name) &&
                           groups.at(other.name) == groups.at(name) &&
                           !deleted.contains(other.name);
                }));
                // No link that stays leads to it.
                EXPECT_FALSE(std::ranges::any_of(folder.entries, [&](const Entry& link) {
                    // A link that was itself removed in this run protects nothing, so only links
                    // outside `deleted` count. Only the entry a link names directly is looked at.
                    return link.kind == EntryKind::link && link.target == name &&
                           !deleted.contains(link.name);
                }));
            }
        }
    }
    // The edits reached both ends: plans refused whole, and edited plans that removed files.
    EXPECT_GT(plans_refused, 50);
    // Were nearly all of the 1200 edited plans refused, or nearly all of their removals held back,
    // the checks in the loop would pass with almost nothing to look at. The two counts guard
    // against that.
    EXPECT_GT(edited_removals, 200);
}
}  // namespace
}  // namespace dirsweep::fake
