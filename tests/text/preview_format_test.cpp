/*
 * Checks, in memory, the text that the preview's lines and the failure message are made of; no
 * program runs and no folder is read. Each formatting case hands a name to a library function
 * together with a LineBuffer, then looks at the buffer's text, either whole or by its length and
 * ending. The first cases fix how characters and records look, one holds the table of invisible
 * characters to ICU's data, and the last ones probe lines near or past 4096 bytes. No state passes
 * from one case to the next.
 */
#include "text/preview_format.hpp"

#include "text/failure_message.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <string_view>

namespace {

using dirsweep::EntryKind;
using dirsweep::Fate;
using dirsweep::LineBuffer;
using dirsweep::Refusal;

// Returns a copy, because the LineBuffer that holds the text ends with this call.
std::string escaped(std::string_view name)
{
    LineBuffer line;
    dirsweep::append_escaped(name, line);
    return std::string(line.text());
}

TEST(PreviewFormat, EscapesWhatWouldBreakALineOrHideAByte)
{
    struct Case {
        std::string_view name;
        std::string_view shown;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: unsplit, the
    // a of "aj" would join \x8c. The name with a NUL needs its length given, 3 + 1 + 4 = 8, or the
    // view would end at the NUL.
    const Case cases[] = {
        {"Film [CZ].avi", "Film [CZ].avi"},
        {"line\nbreak", "line\\nbreak"},
        {"tab\there", "tab\\there"},
        {"carriage\rreturn", "carriage\\rreturn"},
        {R"(back\slash)", R"(back\\slash)"},
        {std::string_view("nul\0byte", 8), "nul\\x00byte"},
        {"bell\a del\x7f", "bell\\x07 del\\x7f"},
        {"escape \x1b[31m", "escape \\x1b[31m"},
        {"\xff\xfe [x]", "\\xff\\xfe [x]"},
        {"cut \xc3", "cut \\xc3"},                     // a lead byte with nothing after it
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},  // '/' in two bytes
        {"surrogate \xed\xa0\x80", R"(surrogate \xed\xa0\x80)"},
        {"C1 \xc2\x85 next line", "C1 \\xc2\\x85 next line"},
        {"\xc4\x8c"
         "aj [x]",
         "\xc4\x8c"
         "aj [x]"},  // Čaj, well-formed, shown as it is
        {"\xe4\xb8\xad \xf0\x9f\x98\x80", "\xe4\xb8\xad \xf0\x9f\x98\x80"},
        {"-rf [x]", "-rf [x]"},
        // A space at either end, and every character a screen shows as nothing, as a plain
        // space or as a line break, or that reorders what follows.
        {"X [w] ", "X [w]\\x20"},
        {" X [w]", "\\x20X [w]"},
        {" ", "\\x20"},
        {"  two  ", "\\x20 two \\x20"},
        {"no\xc2\xa0"
         "break",
         "no\\u00a0break"},
        {"T [1]\xe2\x80\x8b.txt", "T [1]\\u200b.txt"},
        // Default-ignorable characters outside the format and separator categories: a
        // combining grapheme joiner, a variation selector, a Hangul filler, a supplementary
        // variation selector.
        {"Film [CZ\xcd\x8f].avi", "Film [CZ\\u034f].avi"},
        {"Film [CZ].avi\xef\xb8\x8f", "Film [CZ].avi\\ufe0f"},
        {"\xe3\x85\xa4 [x]", "\\u3164 [x]"},
        {"V [x]\xf3\xa0\x84\x80", "V [x]\\U000e0100"},
        {"line\xe2\x80\xa8"
         "sep para\xe2\x80\xa9"
         "sep",
         "line\\u2028sep para\\u2029sep"},
        {"evil\xe2\x80\xaetxt\xe2\x80\xac.exe", "evil\\u202etxt\\u202c.exe"},
        {"bom\xef\xbb\xbf soft\xc2\xad", "bom\\ufeff soft\\u00ad"},
        {"ideographic\xe3\x80\x80"
         "space",
         "ideographic\\u3000space"},
        {"tag\xf3\xa0\x80\x81", "tag\\U000e0001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escaped(c.name), c.shown) << c.shown;
    }
}

TEST(PreviewFormat, PeopleGetAlignedLinesAndScriptsGetRawRecords)
{
    struct Case {  // NOLINT(clang-analyzer-optin.performance.Padding): a table of a dozen rows
        Fate fate;
        Refusal reason;
        EntryKind kind;
        std::string_view name;
        bool for_scripts;
        std::string_view line_end;
        std::string_view written;
    };
    using std::string_view_literals::operator""sv;
    // For people the fate and its reason or kind fill 19 columns, so "keep" gets 15 spaces and
    // "refuse: read-only" gets 2. A script's record is fate, tab, name and NUL, and ignores the
    // line end passed in; the sv suffix keeps that closing NUL in the expected text.
    const Case cases[] = {
        {Fate::keep, Refusal::none, EntryKind::file, "a\nb", false, "\n",
         "keep               a\\nb\n"},
        {Fate::keep, Refusal::none, EntryKind::directory, "B [x] extras", false, "\n",
         "keep: directory    B [x] extras\n"},
        {Fate::keep, Refusal::none, EntryKind::link, "L [x]", false, "\n",
         "keep: link         L [x]\n"},
        {Fate::keep, Refusal::none, EntryKind::other, "fifo", false, "\n",
         "keep: special      fifo\n"},
        {Fate::refuse, Refusal::read_only, EntryKind::file, "R [x].b", false, "\r\n",
         "refuse: read-only  R [x].b\r\n"},
        {Fate::refuse, Refusal::no_status, EntryKind::file, "S [x].b", false, "\n",
         "refuse: no status  S [x].b\n"},
        {Fate::remove, Refusal::none, EntryKind::file, "D [x] ", false, "\n",
         "delete             D [x]\\x20\n"},
        // Scripts get bare fates and raw names, whatever the entry is.
        {Fate::refuse, Refusal::directory, EntryKind::file, "a\nb", true, "\n", "refuse\ta\nb\0"sv},
        {Fate::keep, Refusal::none, EntryKind::directory, "d ", true, "\n", "keep\td \0"sv},
        {Fate::remove, Refusal::none, EntryKind::file, "\xff", true, "\n", "delete\t\xff\0"sv},
    };
    for (const Case& c : cases) {
        LineBuffer line;
        dirsweep::format_record(c.fate, c.reason, c.kind, c.name, c.for_scripts, c.line_end, line);
        EXPECT_EQ(line.text(), c.written);
    }
}

TEST(PreviewFormat, AFailureOnAScreenShowsTheNameEscaped)
{
    LineBuffer line;
    dirsweep::format_failure_for_screen("a\nb\x1b[2J [x] ", "\r\n", line);
    EXPECT_EQ(line.text(), "nelze smazat: a\\nb\\x1b[2J [x]\\x20\r\n");
}

// Every default-ignorable code point, assigned or not, and nothing else.
TEST(PreviewFormat, TheDefaultIgnorableTableIsUnicodes)
{
    for (UChar32 code = 0; code <= 0x10FFFF; ++code) {
        // Comparing the two answers catches both a missing and a surplus code point. The assertion
        // stops at the first mismatch, since a wrong range could otherwise report thousands.
        ASSERT_EQ(dirsweep::is_default_ignorable(static_cast<char32_t>(code)),
                  u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0)
            << std::hex << "U+" << code;
    }
}

TEST(PreviewFormat, ALineTooLongIsCutVisiblyBetweenEscapesAndStillEnds)
{
    // 1000 escapes make 14 + 4000 + 2 = 4016 bytes and stay whole. 1019 make 4092, which is under
    // 4096 but over the 4080 a line may fill, so that line is cut already.
    for (const std::size_t length : {std::size_t{1000}, std::size_t{1019}, std::size_t{5000}}) {
        SCOPED_TRACE(length);
        LineBuffer line;
        dirsweep::format_failure_for_screen(std::string(length, '\x01'), "\r\n", line);
        const std::string_view text = line.text();
        const bool cut = 14 + 4 * length + 2 > 4096 - 16;
        ASSERT_TRUE(text.ends_with(cut ? "...(cut)\r\n" : "\\x01\r\n")) << text;
        EXPECT_LE(text.size(), 4096U);
        // Takes off the 14 bytes of "nelze smazat: " and the ending: 10 bytes for the cut mark
        // with its line end, or 2 for the line end alone. What remains must be whole four-byte
        // escapes.
        const std::size_t escapes = text.size() - 14 - (cut ? 10 : 2);
        EXPECT_EQ(escapes % 4, 0U) << "an escape cut in two";
    }
}

// A run of characters shown as they are is cut between two of them, never inside one: "é" is
// two bytes, "€" three, and the line is longer than the buffer whichever comes first.
TEST(PreviewFormat, ALineTooLongIsCutBetweenWholeCharactersOfARun)
{
    for (const std::string character : {"a", "\xc3\xa9", "\xe2\x82\xac"}) {
        // Each lead moves the characters by one byte against the limit. For a three-byte character
        // the three leads cover every position at which the limit can fall inside it.
        for (const std::size_t lead : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
            SCOPED_TRACE(character + " after " + std::to_string(lead));
            std::string name(lead, 'x');
            while (name.size() < 5000) {
                name += character;
            }
            LineBuffer line;
            dirsweep::format_failure_for_screen(name, "\n", line);
            const std::string_view text = line.text();
            ASSERT_TRUE(text.ends_with("...(cut)\n")) << text.substr(text.size() - 20);
            // Relies on the assertion above: only with the mark in place does taking off its 9
            // bytes leave just the repeated character.
            const std::string_view shown = text.substr(
                14 + lead, text.size() - 14 - lead - std::string_view("...(cut)\n").size());
            EXPECT_EQ(shown.size() % character.size(), 0U) << "a character cut in two";
            // Guards the other side, a cut made too early: with a three-byte character the whole
            // line, mark included, must be longer than 4096 - 16 - 3 = 4077 bytes.
            EXPECT_GT(text.size(), 4096U - 16 - character.size()) << "cut short of the room";
        }
    }
}

TEST(PreviewFormat, TheLongestNameFitsEscaped)
{
    const std::string name(std::size_t{3} * 259, '\x01');  // 259 UTF-16 units at most 3 bytes each
    LineBuffer line;
    // 777 bytes escape to 3108, and with the 19 columns and the line end the record is 3128 bytes,
    // below the limit. The exact size shows that nothing was cut.
    dirsweep::format_record(Fate::keep, Refusal::none, EntryKind::file, name, false, "\n", line);
    EXPECT_EQ(line.text().size(), 19 + 4 * name.size() + 1);
}

}  // namespace
