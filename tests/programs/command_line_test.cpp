// The command line of the programs that read one, by a table of options of every kind: flags,
// and options that take a value, each spelt every way it may be.

#include "programs/command_line.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "support/fake_platform.hpp"

namespace dirsweep::fake {
namespace {

struct TestOptions : CommonOptions {
    bool all = false;
    bool quiet = false;
    OptionValues prefer;
    OptionValues since;
};

constexpr Program program = {"prog", "Does things.\n", "Exit status: 0.\n"};

constexpr std::array<Option<TestOptions>, 6> table = {{
    {'a', "all", &TestOptions::all, "every one"},
    {'q', "quiet", &TestOptions::quiet, "say less"},
    {'p', "prefer", nullptr, "keep these endings first", &TestOptions::prefer, "ENDINGS"},
    {0, "since", nullptr, "only newer", &TestOptions::since, "TIME"},
    help_option<TestOptions>,
    version_option<TestOptions>,
}};

constexpr const char* usage =
    "usage: prog [-a | --all] [-q | --quiet] [-p ENDINGS | --prefer=ENDINGS] [--since=TIME] "
    "[DIRECTORY]\n";

struct Parsed {
    std::vector<std::basic_string<NameChar>> words;  // what the options point into
    bool accepted = false;
    TestOptions options;
    std::string errors;
};

// What a table says of how its options go together: --since at most once; --all and --quiet,
// --since and --all, --since and --quiet not together, each said in its own words.
constexpr std::array<Option<TestOptions>, 3> once_table = {{
    {'a', "all", &TestOptions::all, "every one"},
    {'q', "quiet", &TestOptions::quiet, "say less"},
    {.name = "since",
     .help = "only newer",
     .values = &TestOptions::since,
     .value_name = "TIME",
     .once = true},
}};
constexpr std::array<Clash, 3> clashes = {{
    {"all", "quiet", UsageError::last_and_since},
    {"since", "all", UsageError::apply_and_choice, Clash::Named::by_letter},
    {"since", "quiet", UsageError::apply_and_choice, Clash::Named::long_form},
}};

// Parsed in place, so that the values keep pointing into its words; by `table`, or by the
// table of `once_table` and `clashes` where `with_clashes`.
void parse(const std::vector<std::string>& arguments, Parsed& parsed, bool with_clashes = false)
{
    parsed.words = {platform_name("prog")};
    for (const std::string& argument : arguments) {
        parsed.words.push_back(platform_name(argument));
    }
    std::vector<NameChar*> pointers;
    pointers.reserve(parsed.words.size());
    for (auto& word : parsed.words) {
        pointers.push_back(word.data());
    }
    const Log log = run_part({}, [&] {
        const int count = static_cast<int>(pointers.size());
        const bool read =
            with_clashes ? parse_command_line<TestOptions>(program, once_table, count,
                                                           pointers.data(), parsed.options, clashes)
                         : parse_command_line<TestOptions>(program, table, count, pointers.data(),
                                                           parsed.options);
        return read ? 1 : 0;
    });
    parsed.accepted = log.status == 1;
    parsed.errors = log.errors;
}

std::vector<std::string> values(const OptionValues& given)
{
    std::vector<std::string> all;
    for (const NameChar* value : given.all()) {
        all.push_back(utf8_name(value));
    }
    return all;
}

struct Accepted {
    std::vector<std::string> arguments;
    bool all;
    bool quiet;
    std::vector<std::string> prefer;
    std::vector<std::string> since;
    std::string directory;  // "" for none
};

TEST(CommandLine, TakesEveryFormOfAFlagAndOfAValue)
{
    const std::vector<Accepted> cases = {
        {{"-a", "--quiet"}, true, true, {}, {}, ""},
        {{"-aq", "dir"}, true, true, {}, {}, "dir"},
        {{"--prefer=.mkv,.avi"}, false, false, {".mkv,.avi"}, {}, ""},
        {{"--prefer", ".mkv"}, false, false, {".mkv"}, {}, ""},
        {{"-p.mkv"}, false, false, {".mkv"}, {}, ""},
        {{"-p", ".mkv", "dir"}, false, false, {".mkv"}, {}, "dir"},
        // A letter with a value ends a bundle, which takes the rest or the next argument.
        {{"-ap", ".mkv"}, true, false, {".mkv"}, {}, ""},
        {{"-apq"}, true, false, {"q"}, {}, ""},
        // A repeated option collects its values in order; a value may hold an '=', and one
        // joined to its option may start with '-'.
        {{"-p-x", "--prefer=a=b", "--prefer=-y", "--since", "2026"},
         false,
         false,
         {"-x", "a=b", "-y"},
         {"2026"},
         ""},
        {{"--", "-p"}, false, false, {}, {}, "-p"},
        // Elsewhere than on Windows, "/?" is a folder's path.
        {{"--", "/?"}, false, false, {}, {}, "/?"},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        Parsed parsed;
        parse(c.arguments, parsed);
        ASSERT_TRUE(parsed.accepted) << parsed.errors;
        EXPECT_EQ(parsed.errors, "");
        EXPECT_EQ(parsed.options.all, c.all);
        EXPECT_EQ(parsed.options.quiet, c.quiet);
        EXPECT_EQ(values(parsed.options.prefer), c.prefer);
        EXPECT_EQ(values(parsed.options.since), c.since);
        EXPECT_EQ(parsed.options.directory == nullptr ? "" : utf8_name(parsed.options.directory),
                  c.directory);
    }
}

// Windows' own help switch is --help there, and a path everywhere else.
TEST(CommandLine, SlashQuestionMarkAsksForHelpOnWindowsAlone)
{
    Parsed parsed;
    parse({"/?"}, parsed);
    ASSERT_TRUE(parsed.accepted) << parsed.errors;
    const bool windows = std::is_same_v<NameChar, wchar_t>;
    EXPECT_EQ(parsed.options.help, windows);
    EXPECT_EQ(parsed.options.directory == nullptr ? "" : utf8_name(parsed.options.directory),
              windows ? "" : "/?");
}

// On Windows a backslash before the closing quote keeps the quote: "D:\Films\" arrives as
// D:\Films", the folder with a quote no name can hold, and "D:\Films\" -t as one argument.
TEST(CommandLine, AQuoteThatATrailingBackslashKeptIsNoPartOfTheFolderOnWindows)
{
    const bool windows = std::is_same_v<NameChar, wchar_t>;
    Parsed trailing;
    parse({"D:\\Films\""}, trailing);
    ASSERT_TRUE(trailing.accepted) << trailing.errors;
    EXPECT_EQ(utf8_name(trailing.options.directory), windows ? "D:\\Films" : "D:\\Films\"");
    Parsed swallowed;
    parse({"D:\\Films\" -a"}, swallowed);
    EXPECT_EQ(swallowed.accepted, !windows);
    EXPECT_EQ(swallowed.errors,
              windows ? "prog: the directory D:\\Films\" -a holds a '\"', which no name can: a "
                        "backslash before a closing quote (\"D:\\Films\\\") keeps the quote and "
                        "what follows; end the folder without it (\"D:\\Films\"); " +
                            std::string(usage)
                      : "");
}

TEST(CommandLine, RefusesWhatItCannotReadWithOneLine)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--prefer"}, "option --prefer needs a value"},
        {{"-p"}, "option -p needs a value"},
        {{"-ap"}, "option -p needs a value"},
        {{"--prefer="}, "option --prefer needs a value that is not empty"},
        {{"-p", ""}, "option -p needs a value that is not empty"},
        {{"--all=yes"}, "option --all takes no value"},
        {{"--preferred"}, "unknown option --preferred"},
        {{"-x"}, "unknown option -x"},
        {{"a", "b"}, "one directory at most"},
        // A separate value never begins with '-': a value forgotten, the next option is no
        // value for it.
        {{"-p", "-a"},
         "option -p needs ENDINGS; '-a' is an option (give a value that begins with - as "
         "-pVALUE)"},
        {{"-qp", "--help"},
         "option -p needs ENDINGS; '--help' is an option (give a value that begins with - as "
         "-pVALUE)"},
        {{"--since", "-"},
         "option --since needs TIME; '-' is an option (give a value that begins with - as "
         "--since=VALUE)"},
    };
    for (const auto& [arguments, error] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        Parsed parsed;
        parse(arguments, parsed);
        EXPECT_FALSE(parsed.accepted);
        EXPECT_EQ(parsed.errors, "prog: " + error + "; " + usage);
    }
    std::vector<std::string> too_many;
    for (std::size_t i = 0; i <= OptionValues::room; ++i) {
        too_many.push_back("--since=" + std::to_string(i));
    }
    Parsed parsed;
    parse(too_many, parsed);
    EXPECT_EQ(parsed.errors, "prog: option --since given too often; " + std::string(usage));
}

TEST(CommandLine, HelpShowsEachValueByItsName)
{
    LineBuffer text;
    append_help<TestOptions>(program, table, text);
    EXPECT_EQ(text.text(), std::string(usage) +
                               "Does things.\n"
                               "  -a, --all              every one\n"
                               "  -q, --quiet            say less\n"
                               "  -p, --prefer=ENDINGS   keep these endings first\n"
                               "      --since=TIME       only newer\n"
                               "  -h, --help             show this text\n"
                               "      --version          show the version\n"
                               "      --                 what follows is the directory, even if "
                               "it starts\n"
                               "                         with '-'\n"
                               "Exit status: 0.\n");
}

TEST(CommandLine, RefusesAnOptionGivenTooOftenAndTwoThatClashAsItsTableSays)
{
    const std::string usage_line =
        "; usage: prog [-a | --all] [-q | --quiet] [--since=TIME] [DIRECTORY]\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--since=1", "dir"}, ""},
        {{"--since=1", "--since", "2"}, "prog: option --since given too often"},
        {{"-aq"}, "prog: options --last and --since do not go together"},
        {{"--all", "--since=1"},
         "prog: option --apply takes what its plan decided: no -a beside it"},
        {{"--since=1", "-q"},
         "prog: option --apply takes what its plan decided: no --quiet beside it"},
    };
    for (const auto& [arguments, refused] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        Parsed parsed;
        parse(arguments, parsed, true);
        EXPECT_EQ(parsed.accepted, refused.empty());
        EXPECT_EQ(parsed.errors, refused.empty() ? "" : refused + usage_line);
    }
}

}  // namespace
}  // namespace dirsweep::fake
