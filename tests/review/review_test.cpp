// The review (-i): each group that would remove something asked about on the terminal, and what
// the answers remove, in-process on the fake platform: dirsweep-sorted -i, and dirsweep-preview -i
// writing the plan that dirsweep-sorted --apply then carries out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "review/answers.hpp"
#include "support/decision_case.hpp"
#include "support/fake_platform.hpp"

namespace dirsweep::fake {
namespace {

using namespace std::string_literals;

// Five groups: a film with a second download and its subtitles, two films in two formats, a
// pair that --prefer=.mkv ranks alike, and a name in no group.
Folder films_on_a_terminal(std::vector<std::string> answers)
{
    Folder folder =
        listing(files({"A [x].mkv", "A [x] (1).mkv", "A [x].srt", "B [y].avi", "B [y].mkv",
                       "C [z].avi", "C [z].mp4", "D.txt", "E [w].mkv", "E [w].avi"}));
    folder.errors_on_screen = true;
    folder.input_on_screen = true;
    folder.answers = std::move(answers);
    return folder;
}

const std::vector<std::string> as_the_sweep = {"A [x] (1).mkv", "A [x].srt", "B [y].avi",
                                               "C [z].mp4", "E [w].avi"};

TEST(Review, EachAnswerRemovesWhatItSays)
{
    struct Row {
        const char* what;
        std::vector<std::string> answers;
        std::vector<std::string> trashed;
        int status = 0;
    };
    const std::string over_long(100, 'a');
    const std::vector<Row> rows = {
        {"Enter at every group: what the sweep removes", {"", "", "", ""}, as_the_sweep},
        {"a at the first: what the sweep removes", {"a"}, as_the_sweep},
        {"N keeps another member, the rest as the sweep",
         {"1", "a"},
         {"A [x].mkv", "A [x].srt", "B [y].avi", "C [z].mp4", "E [w].avi"}},
        {"k keeps the whole group", {"k", "a"}, {"B [y].avi", "C [z].mp4", "E [w].avi"}},
        {"b undoes the answer before", {"1", "b", "", "a"}, as_the_sweep},
        {"b at the first asks it again", {"b", "k", "a"}, {"B [y].avi", "C [z].mp4", "E [w].avi"}},
        {"Ns keeps N and puts its ending first in every later group",
         {"", "1s", "a"},
         {"A [x] (1).mkv", "A [x].srt", "B [y].mkv", "C [z].mp4", "E [w].mkv"}},
        {"a later s replaces the ending, and b takes it back",
         {"", "1s", "2s", "b", "a"},
         {"A [x] (1).mkv", "A [x].srt", "B [y].mkv", "C [z].mp4", "E [w].mkv"}},
        {"?, a line not understood, a number out of range or an over-long line asks again",
         {"?", "x", "9", over_long, "a"},
         as_the_sweep},
        {"q removes nothing", {"", "", "q"}, {}, 1},
        {"the end of the input removes nothing", {"", ""}, {}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Log log =
            run(Which::sorted, films_on_a_terminal(row.answers), {"-i", "-t", "--prefer=.mkv"});
        EXPECT_EQ(log.status, row.status) << log.errors;
        EXPECT_EQ(log.trashed, row.trashed);
        if (row.status != 0) {
            EXPECT_TRUE(log.errors.ends_with("dirsweep-sorted: nothing removed\n")) << log.errors;
        }
    }
}

// A question names the group's folder and what its members repeat; it numbers only the members
// that may be kept instead, and marks the kept one with why; a read-only member, a protected one
// and a folder keep their fates.
TEST(Review, AQuestionShowsEachMemberWithItsFateAndNumbersWhatMayBeChosen)
{
    Folder folder = listing({{.name = "H [x] extras", .kind = EntryKind::directory},
                             {.name = "H [x].mkv", .size = 5000, .modified = 1767225600},
                             {.name = "H [x].nfo", .size = 10},
                             {.name = "H [x].ro", .read_only = true},
                             {.name = "H [x].srt", .size = 20}});
    folder.errors_on_screen = true;
    folder.input_on_screen = true;
    folder.answers = {"?", "q"};
    const Log log = run(Which::sorted, folder, {"-i", "-t", "--largest", "--protect=*.nfo"});
    const std::string question =
        "[1/1] .: \"H [x\"\n"
        "      keep: directory             -  1970-01-01  H [x] extras\n"
        "   1  keep: --largest       4.9 KiB  2026-01-01  H [x].mkv\n"
        "      stay: protected          10 B  1970-01-01  H [x].nfo\n"
        "      refuse: read-only         0 B  1970-01-01  H [x].ro\n"
        "   2  trash                    20 B  1970-01-01  H [x].srt\n"
        "keep the marked member? [Enter, N, k, a, s, b, q, ?] ";
    EXPECT_EQ(log.status, 1);
    EXPECT_TRUE(log.trashed.empty());
    EXPECT_TRUE(log.errors.starts_with(question + "  Enter   keep the marked member"))
        << log.errors;
    EXPECT_NE(log.errors.find("\n" + question + "dirsweep-sorted: nothing removed\n"),
              std::string::npos)
        << log.errors;
}

// Deleting for good asks once more, of the files the answers remove, what was typed before
// thrown away; --yes does not ask, nor does a move.
TEST(Review, ADeletionForGoodIsAskedOnceMore)
{
    const Log yes =
        run(Which::sorted, films_on_a_terminal({"k", "a", "y"}), {"-i", "--prefer=.mkv"});
    EXPECT_EQ(yes.status, 0) << yes.errors;
    EXPECT_EQ(yes.deleted, (std::vector<std::string>{"B [y].avi", "C [z].mp4", "E [w].avi"}));
    EXPECT_NE(yes.errors.find("dirsweep-sorted: delete 3 files (0 B) for good from .? [y/N] "),
              std::string::npos)
        << yes.errors;
    EXPECT_EQ(yes.typed_ahead_discarded, 1);
    const Log no = run(Which::sorted, films_on_a_terminal({"a", "n"}), {"-i", "--prefer=.mkv"});
    EXPECT_EQ(no.status, 1);
    EXPECT_TRUE(no.deleted.empty());
    const Log told = run(Which::sorted, films_on_a_terminal({"a"}), {"-i", "-y", "--prefer=.mkv"});
    EXPECT_EQ(told.status, 0) << told.errors;
    EXPECT_EQ(told.deleted, as_the_sweep);
}

// The preview's answers are a plan, which the apply then carries out as the sweep's answers.
TEST(Review, ThePreviewsAnswersAreAPlanThatRemovesWhatTheSweepsAnswersRemove)
{
    const std::vector<std::string> answers = {"1", "k", "", "2s"};
    Folder folder = films_on_a_terminal(answers);
    const Log previewed = run(Which::preview, folder, {"-i", "--plan=plan", "--prefer=.mkv"});
    EXPECT_EQ(previewed.status, 0) << previewed.errors;
    EXPECT_TRUE(previewed.output.empty()) << previewed.output;
    EXPECT_NE(previewed.plan.find("stay: chosen\t1\t"), std::string::npos) << previewed.plan;
    folder.plan_exists = true;
    folder.plan = previewed.plan;
    folder.answers.clear();
    const Log applied = run(Which::sorted, folder, {"--apply=plan", "-t"});
    const Log swept =
        run(Which::sorted, films_on_a_terminal(answers), {"-i", "-t", "--prefer=.mkv"});
    EXPECT_EQ(applied.status, 0) << applied.errors;
    EXPECT_EQ(applied.trashed, swept.trashed);
    EXPECT_EQ(swept.trashed,
              (std::vector<std::string>{"A [x].mkv", "A [x].srt", "C [z].mp4", "E [w].avi"}));
    // Where another member is chosen, the set of the one first kept goes, and its own stays.
    Folder set = listing(files({"T [x].mkv", "T [x].srt", "T [x] (1).mkv", "T [x] (1).srt"}));
    set.errors_on_screen = true;
    set.input_on_screen = true;
    set.answers = {"1"};
    const Log planned_set =
        run(Which::preview, set, {"-i", "--plan=plan", "--prefer=.mkv", "--sets"});
    set.plan_exists = true;
    set.plan = planned_set.plan;
    const Log applied_set = run(Which::sorted, set, {"--apply=plan", "-t"});
    EXPECT_EQ(applied_set.status, 0) << applied_set.errors;
    EXPECT_EQ(applied_set.trashed, (std::vector<std::string>{"T [x].mkv", "T [x].srt"}));
    const Log quit = run(Which::preview, films_on_a_terminal({"q"}), {"-i", "--plan=plan"});
    EXPECT_EQ(quit.status, 1);
    EXPECT_TRUE(quit.plan.empty());
}

// -i asks a person: without a terminal, beside --apply, or (the preview) without --plan, it is a
// usage error, and nothing is read.
TEST(Review, WithoutATerminalOrWithAPlanItIsAUsageError)
{
    Folder off_terminal = films_on_a_terminal({"a"});
    off_terminal.input_on_screen = false;
    for (const auto& [program, folder, arguments] :
         std::vector<std::tuple<Which, Folder, std::vector<std::string>>>{
             {Which::sorted, off_terminal, {"-i"}},
             {Which::sorted, films_on_a_terminal({"a"}), {"-i", "--apply=plan"}},
             {Which::preview, films_on_a_terminal({"a"}), {"-i"}},
             {Which::preview, off_terminal, {"-i", "--plan=plan"}}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const Log log = run(program, folder, arguments);
        EXPECT_EQ(log.status, 2);
        EXPECT_TRUE(log.opened.empty());
        EXPECT_NE(log.errors.find("usage: "), std::string::npos) << log.errors;
    }
}

TEST(ReviewAnswers, EachLineIsOneAnswer)
{
    struct Row {
        std::string_view line;
        AnswerKind kind;
        std::size_t member = 0;
        bool sticky = false;
    };
    const std::vector<Row> rows = {
        {"", AnswerKind::marked},
        {"  \r", AnswerKind::marked},
        {"2", AnswerKind::member, 2},
        {" 3 ", AnswerKind::member, 3},
        {"3s", AnswerKind::member, 3, true},
        {"s", AnswerKind::marked, 0, true},
        {"k", AnswerKind::whole_group},
        {"A", AnswerKind::all_the_rest},
        {"b", AnswerKind::back},
        {"q", AnswerKind::quit},
        {"0", AnswerKind::help},
        {"4", AnswerKind::help},
        {"12", AnswerKind::help},
        {"kk", AnswerKind::help},
        {"?", AnswerKind::help},
        {"1 s", AnswerKind::help},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.line));
        const GroupAnswer answer = answer_of(row.line, 3);
        EXPECT_EQ(answer.kind, row.kind);
        EXPECT_EQ(answer.member, row.member);
        EXPECT_EQ(answer.prefer_its_ending, row.sticky);
    }
}

}  // namespace
}  // namespace dirsweep::fake
