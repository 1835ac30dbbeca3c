// dirsweep-sorted -i and dirsweep-preview -i on a terminal, natively and under Wine on its
// console: a folder of 1,000 groups reviewed into a holding folder, as the plain sweep, as a
// hand-edited plan, or not at all.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_fixture.hpp"

namespace dirsweep::testing {
namespace {

namespace fs = std::filesystem;
using Review = Program;

constexpr int groups = 1000;

std::string group_name(int group)
{
    std::array<char, 16> number{};
    (void)std::snprintf(number.data(), number.size(), "G%04d [x]", group);
    return number.data();
}

// Each group a film, its second download and another format, in `folder` of the work folder.
void make_groups(const Sandbox& box, const std::string& folder)
{
    fs::create_directory(box.work() / folder);
    for (int group = 1; group <= groups; ++group) {
        for (const char* ending : {".mkv", " (1).mkv", ".avi"}) {
            std::ofstream(box.work() / folder / (group_name(group) + ending)) << ending;
        }
    }
}

std::set<std::string> names_of(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A holding folder of the case's own, beside the work folder.
std::string holding(const Sandbox& box, const std::string& name)
{
    const fs::path held = box.base() / name;
    fs::create_directory(held);
    fs::permissions(held, fs::perms(0700));
    return "--move-to=" + held.string();
}

// What the terminal is sent, a line an answer.
std::string typed(const std::vector<std::string>& answers)
{
    const std::string end = target().windows ? "\r" : "\n";
    std::string text;
    for (const std::string& answer : answers) {
        text += answer + end;
    }
    return text;
}

const std::string question = "\\[Enter, N, k";

TEST_F(Review, AllTheRestAtTheFirstQuestionRemovesWhatThePlainSweepRemoves)
{
    make_groups(box, "asked");
    make_groups(box, "plain");
    const ProcessResult asked = answer_on_a_terminal(
        box, target().sorted, {"-i", "--prefer=.mkv", holding(box, "held-a"), "asked"},
        typed({"a"}), "", question);
    EXPECT_EQ(asked.exit_status, 0) << asked.standard_output;
    const ProcessResult plain =
        box.sweep_sorted({"--prefer=.mkv", holding(box, "held-p"), "plain"});
    EXPECT_EQ(plain.exit_status, 0) << plain.standard_error;
    EXPECT_EQ(names_of(box.work() / "asked"), names_of(box.work() / "plain"));
    EXPECT_EQ(names_of(box.work() / "asked").size(), std::size_t(groups));
}

// Another member in ten groups, five kept whole, one answer taken back and given with s, then
// the rest as shown: what a plan edited by hand to the same choices removes.
TEST_F(Review, AScriptOfAnswersRemovesWhatThePlanEditedToTheSameChoicesRemoves)
{
    make_groups(box, "asked");
    make_groups(box, "planned");
    std::vector<std::string> answers(10, "1");
    answers.insert(answers.end(), 5, "k");
    answers.insert(answers.end(), {"2", "b", "2s", "a"});
    const ProcessResult asked = answer_on_a_terminal(
        box, target().sorted, {"-i", "--prefer=.mkv", holding(box, "held-a"), "asked"},
        typed(answers), "", question);
    EXPECT_EQ(asked.exit_status, 0) << asked.standard_output;

    const ProcessResult planned =
        box.preview({"--plan=" + (box.base() / "plan").string(), "--prefer=.mkv", "planned"});
    ASSERT_EQ(planned.exit_status, 0) << planned.standard_error;
    // Members in NTFS order: " (1).mkv", ".avi", ".mkv". Groups 1 to 10 keep their second
    // download, 11 to 15 everything, and the rest their .avi.
    std::istringstream lines(read_whole(box.base() / "plan"));
    std::string edited;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t name = line.rfind('\t');
        if (!line.starts_with('#') && name != std::string::npos) {
            const int group = std::stoi(line.substr(name + 2, 4));
            const std::string ending = line.substr(name + 10);
            const char* fate = nullptr;
            if (group <= 10) {
                fate = ending == " (1).mkv" ? "stay: chosen" : "delete";
            } else if (group <= 15) {
                fate = ending == ".mkv" ? nullptr : "stay: chosen";
            } else {
                fate = ending == ".avi" ? "stay: chosen" : "delete";
            }
            if (fate != nullptr) {
                line = fate + line.substr(line.find('\t'));
            }
        }
        edited += line + "\n";
    }
    std::ofstream(box.base() / "plan", std::ios::trunc) << edited;
    const ProcessResult applied =
        box.sweep_sorted({"--apply=" + (box.base() / "plan").string(), holding(box, "held-p")});
    EXPECT_EQ(applied.exit_status, 0) << applied.standard_error;
    const std::set<std::string> left = names_of(box.work() / "asked");
    EXPECT_EQ(left, names_of(box.work() / "planned"));
    EXPECT_TRUE(left.contains(group_name(1) + " (1).mkv"));
    EXPECT_EQ(left.size(), std::size_t(groups + 5 * 2));
}

// q at any question, and the end of the input typed, remove nothing; nor does the preview write
// a plan.
TEST_F(Review, QuittingRemovesNothing)
{
    make_groups(box, "folder");
    const std::set<std::string> before = names_of(box.work() / "folder");
    std::vector<std::vector<std::string>> scripts = {{"q"}, {"1", "k", "", "b", "q"}};
    // The end of the input typed: Ctrl+D. (Ctrl+Z, Windows' own, a Linux terminal takes for
    // itself: it would stop Wine.)
    if (!target().windows) {
        scripts.push_back({"1", "k", "\x04"});
    }
    for (const std::vector<std::string>& answers : scripts) {
        const ProcessResult quit = answer_on_a_terminal(
            box, target().sorted, {"-i", "--prefer=.mkv", holding(box, "held"), "folder"},
            typed(answers), "", question);
        EXPECT_EQ(quit.exit_status, 1) << quit.standard_output;
        EXPECT_NE(quit.standard_output.find("dirsweep-sorted: nothing removed"), std::string::npos)
            << quit.standard_output;
        EXPECT_EQ(names_of(box.work() / "folder"), before);
    }
    const ProcessResult previewed = answer_on_a_terminal(
        box, target().preview, {"-i", "--plan=" + (box.base() / "plan").string(), "folder"},
        typed({"q"}), "", question);
    EXPECT_EQ(previewed.exit_status, 1) << previewed.standard_output;
    EXPECT_FALSE(fs::exists(box.base() / "plan"));
}

// The preview's answers, written as a plan and applied, leave what the sweep's leave.
TEST_F(Review, ThePreviewsAnswersAppliedLeaveWhatTheSweepsAnswersLeave)
{
    make_groups(box, "asked");
    make_groups(box, "planned");
    const std::vector<std::string> answers = {"1", "k", "3s", "", "2", "a"};
    const ProcessResult asked = answer_on_a_terminal(
        box, target().sorted, {"-i", "--prefer=.mkv", holding(box, "held-a"), "asked"},
        typed(answers), "", question);
    EXPECT_EQ(asked.exit_status, 0) << asked.standard_output;
    const ProcessResult previewed =
        answer_on_a_terminal(box, target().preview,
                             {"-i", "--plan=" + (box.base() / "plan").string(), "--prefer=.mkv",
                              holding(box, "held-p"), "planned"},
                             typed(answers), "", question);
    EXPECT_EQ(previewed.exit_status, 0) << previewed.standard_output;
    const ProcessResult applied =
        box.sweep_sorted({"--apply=" + (box.base() / "plan").string(), holding(box, "held-p")});
    EXPECT_EQ(applied.exit_status, 0) << applied.standard_error;
    EXPECT_EQ(names_of(box.work() / "asked"), names_of(box.work() / "planned"));
}

// A file that changes while the questions wait stays, and is named; the rest goes as answered.
TEST_F(Review, AFileThatChangesWhileTheQuestionsWaitStays)
{
    box.files({"F [x].mkv", "F [x].avi", "G [x].mkv", "G [x].avi"});
    const ProcessResult asked =
        answer_on_a_terminal(box, target().sorted, {"-i", "--prefer=.mkv", holding(box, "held")},
                             typed({"a"}), "printf more >> 'F [x].avi'", question);
    EXPECT_EQ(asked.exit_status, 1) << asked.standard_output;
    EXPECT_NE(asked.standard_output.find("dirsweep-sorted: F [x].avi: stays: it changed since it "
                                         "was shown"),
              std::string::npos)
        << asked.standard_output;
    EXPECT_EQ(box.names_with_dots(),
              (std::set<std::string>{".", "..", "F [x].avi", "F [x].mkv", "G [x].mkv"}));
}

using PosixReview = PosixProgram;

// The end of the input (Ctrl+D) at any question removes nothing.
TEST_F(PosixReview, TheEndOfTheInputRemovesNothing)
{
    make_groups(box, "folder");
    const std::set<std::string> before = names_of(box.work() / "folder");
    const ProcessResult ended = run_on_a_terminal(
        box, target().sorted, {"-i", "--prefer=.mkv", holding(box, "held"), "folder"}, "1\nk\n");
    EXPECT_EQ(ended.exit_status, 1) << ended.standard_output;
    EXPECT_NE(ended.standard_output.find("dirsweep-sorted: nothing removed"), std::string::npos)
        << ended.standard_output;
    EXPECT_EQ(names_of(box.work() / "folder"), before);
}

}  // namespace
}  // namespace dirsweep::testing
