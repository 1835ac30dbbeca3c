/*
 * Checks the text that the preview writes for a file name, comparing it byte for byte with
 * literals. One case covers escaping alone, and the other two pass whole records through
 * `format_record`, in the aligned form for people and the raw form for scripts, and test the
 * buffer's limit.
 */
#include "preview_format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using dirsweep::Fate;
using dirsweep::LineBuffer;
using dirsweep::Refusal;

std::string escaped(std::string_view name)
{
    LineBuffer line;
    dirsweep::append_escaped(name, line);
    // The result is a copy because `line` ends with this function.
    return std::string(line.text());
}

TEST(PreviewFormat, EscapesWhatWouldBreakALineOrHideAByte)
{
    struct Case {
        std::string_view name;
        std::string_view shown;
    };
    // The NUL case gives its length, 8, since a plain literal would end at the NUL. The literal
    // after \x8c is split because a hex escape would also take in the "a" of "aj".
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escaped(c.name), c.shown) << c.shown;
    }
}

TEST(PreviewFormat, PeopleGetAlignedLinesAndScriptsGetRawRecords)
{
    LineBuffer line;
    dirsweep::format_record(Fate::keep, Refusal::none, "a\nb", false, "\n", line);
    EXPECT_EQ(line.text(), "keep               a\\nb\n");
    // The same buffer serves again without a reset, so each call must replace the last record.
    // Names start at column 19: "refuse: read-only" is 17 characters and two spaces.
    dirsweep::format_record(Fate::refuse, Refusal::read_only, "R [x].b", false, "\r\n", line);
    EXPECT_EQ(line.text(), "refuse: read-only  R [x].b\r\n");
    // With the raw flag set, the reason, the escapes and the given line end all drop out: 6 + 1 +
    // 3 + 1 = 11 bytes, ending in NUL.
    dirsweep::format_record(Fate::refuse, Refusal::directory, "a\nb", true, "\n", line);
    EXPECT_EQ(line.text(), std::string_view("refuse\ta\nb\0", 11));
    dirsweep::format_record(Fate::remove, Refusal::none, "\xff", true, "\n", line);
    EXPECT_EQ(line.text(), std::string_view("delete\t\xff\0", 9));
    EXPECT_FALSE(line.overflowed());
}

TEST(PreviewFormat, TheLongestNameFitsEscaped)
{
    const std::string name(std::size_t{3} * 259, '\x01');  // 259 UTF-16 units at most 3 bytes each
    LineBuffer line;
    dirsweep::format_record(Fate::keep, Refusal::none, name, false, "\n", line);
    EXPECT_FALSE(line.overflowed());
    // Each \x01 byte becomes four characters, so 777 bytes give 19 + 3108 + 1 = 3128.
    EXPECT_EQ(line.text().size(), 19 + 4 * name.size() + 1);
}

}  // namespace
