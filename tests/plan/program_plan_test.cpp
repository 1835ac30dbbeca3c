// A plan end to end: what dirsweep-preview --plan wrote is what dirsweep-sorted --apply does,
// for every record; each change made to the folder since leaves its file and says so, and an
// edit of the plan can only spare files.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plan/plan_format.hpp"
#include "support/trash_fixture.hpp"

namespace dirsweep::testing {
namespace {

using namespace std::string_literals;

using Plan = TrashAt<Place::everywhere>;
using PosixPlan = TrashAt<Place::posix>;

// The records of a run's form for scripts, as "FATE\tNAME" lines in any order.
std::multiset<std::string> records_of(const std::string& out)
{
    std::multiset<std::string> records;
    for (const Record& record : preview_records(out)) {
        records.insert(record.fate + "\t" + record.name);
    }
    return records;
}

// Each line of a run's standard error, without its line end.
bool said(const ProcessResult& result, const std::string& line)
{
    return lines_in_any_order(result.standard_error).contains(line);
}

// Every file of `folder` and its bytes.
std::map<std::string, std::string> files_in(const fs::path& folder)
{
    std::map<std::string, std::string> held;
    for (const auto& entry : fs::directory_iterator(folder)) {
        held[entry.path().filename().string()] = read_whole(entry.path());
    }
    return held;
}

// The file `name` of `folder` as another file of the same size and modification time.
void replace_alike(const fs::path& folder, const std::string& name)
{
    const fs::path was = folder / name;
    const fs::path alike = folder / (name + ".new");
    std::string bytes = read_whole(was);
    bytes.front() = bytes.front() == 'x' ? 'y' : 'x';
    std::ofstream(alike) << bytes;
    fs::last_write_time(alike, fs::last_write_time(was));
    fs::rename(alike, was);
}

// The plan `text` with the line of `name` given `fate` and `group` (empty: as it was), its check
// made anew as anyone can make it, or, unless `anew`, left as it was.
std::string edited(const std::string& text, const std::string& name, const std::string& fate,
                   const std::string& group = "", bool anew = true)
{
    const auto header = [&](const std::string& field) {
        const std::size_t at = text.find("\n# " + field + ": ") + field.size() + 5;
        return text.substr(at, text.find('\n', at) - at);
    };
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with("\t" + name)) {
            std::vector<std::string> fields;
            std::istringstream split(line);
            for (std::string field; std::getline(split, field, '\t');) {
                fields.push_back(field);
            }
            fields[0] = fate;
            fields[1] = group.empty() ? fields[1] : group;
            if (anew) {
                const std::uint64_t check = plan::record_check(
                    plan::check_seed(header("identity"), header("made")), std::stoull(fields[1]),
                    std::stoull(fields[2]), name, fate == plan::removal_word);
                std::array<char, 17> digits{};
                (void)std::snprintf(digits.data(), digits.size(), "%016llx",
                                    static_cast<unsigned long long>(check));
                fields[6] = digits.data();
            }
            line = fields[0];
            for (std::size_t field = 1; field < fields.size(); ++field) {
                line += "\t" + fields[field];
            }
        }
        out += line + "\n";
    }
    return out;
}

// The group the plan `text` puts `name` in.
std::string group_in(const std::string& text, const std::string& name)
{
    const std::size_t end = text.find("\t" + name + "\n");
    const std::size_t start = text.rfind('\n', end) + 1;
    const std::size_t group = text.find('\t', start) + 1;
    return text.substr(group, text.find('\t', group) - group);
}

TEST_F(Plan, WhatThePlanSaidIsWhatHappensAndEachChangeSinceLeavesItsFileAndSaysSo)
{
    // Each title as the .zip the plan prefers and others, a title for each change.
    box.files({"Alpha (E) [!].7z", "Alpha (E) [!].nes", "Alpha (E) [!].zip", "Beta [!].nes",
               "Beta [!].zip", "Delta [!].nes", "Delta [!].zip", "Epsilon [!].nes",
               "Epsilon [!].zip", "Eta [!].nes", "Eta [!].zip", "Gamma [!].nes", "Gamma [!].zip",
               "Zeta [!].nes", "Zeta [!].zip"});
    const fs::path plan = box.base() / "plan";
    const ProcessResult planned = box.preview({"--plan=../plan", "--prefer=].zip", "-0"});
    ASSERT_EQ(planned.exit_status, 0) << planned.standard_error;
    const std::string written = read_whole(plan);
    EXPECT_TRUE(written.starts_with("# dirsweep plan 2\n# folder: ")) << written;
    EXPECT_TRUE(written.ends_with("\n# end\n")) << written;
    // The plan removes what the preview shows as removed, and nothing else.
    std::set<std::string> shown_removed;
    for (const Record& record : preview_records(planned.standard_output)) {
        if (record.fate == "delete") {
            shown_removed.insert(record.name);
        }
    }
    EXPECT_EQ(shown_removed,
              (std::set<std::string>{"Alpha (E) [!].7z", "Alpha (E) [!].nes", "Beta [!].nes",
                                     "Delta [!].nes", "Epsilon [!].nes", "Eta [!].nes",
                                     "Gamma [!].nes", "Zeta [!].nes"}));

    std::ofstream(box.work() / "Beta [!].nes", std::ios::app) << " and more";
    fs::remove(box.work() / "Delta [!].nes");
    std::ofstream(box.work() / "Epsilon [!].zip") << "rewritten";
    const fs::path eta = box.work() / "Eta [!].nes";
    fs::last_write_time(eta, fs::last_write_time(eta) + std::chrono::seconds(1));
    replace_alike(box.work(), "Gamma [!].nes");
    box.file("Zeta [!].7z");  // added since, to a group the plan removes from
    const auto before = files_in(box.work());

    const ProcessResult applied = box.sweep_sorted({"--apply=../plan", "-0"});
    EXPECT_EQ(applied.exit_status, 1) << applied.standard_error;
    EXPECT_EQ(records_of(applied.standard_output),
              (std::multiset<std::string>{
                  "deleted\tAlpha (E) [!].7z", "deleted\tAlpha (E) [!].nes",
                  "stay: changed\tBeta [!].nes", "stay: missing\tDelta [!].nes",
                  "stay: survivor gone\tEpsilon [!].nes", "stay: changed\tEta [!].nes",
                  "stay: changed\tGamma [!].nes", "deleted\tZeta [!].nes"}));
    const std::string changed = ": stays: it changed since the plan";
    for (const std::string& line :
         {"Beta [!].nes" + changed, "Delta [!].nes: stays: it is missing since the plan"s,
          "Epsilon [!].nes: stays: no member of its group that stays is as the plan saw it"s,
          "Eta [!].nes" + changed, "Gamma [!].nes" + changed}) {
        EXPECT_TRUE(said(applied, "dirsweep-sorted: " + line)) << line << " in:\n"
                                                               << applied.standard_error;
    }
    auto after = before;
    for (const std::string name : {"Alpha (E) [!].7z", "Alpha (E) [!].nes", "Zeta [!].nes"}) {
        after.erase(name);
    }
    EXPECT_EQ(files_in(box.work()), after);

    // Applied again, the plan finds its removals gone and the rest as it left them.
    const ProcessResult again = box.sweep_sorted({"--apply=../plan", "-q"});
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_EQ(files_in(box.work()), after);
}

TEST_F(Plan, ATreeGoesToTheTrashAsPlannedAndAnEditWithSedSavedWithCrLfSparesOnlyWhatItMarks)
{
    fs::create_directories(home() / ".local/share");  // Wine makes the trash, not its parents
    fs::create_directories(box.work() / "Games/Arcade");
    box.files({"Alpha [!].nes", "Alpha [!].zip", "Games/Beta [!].nes", "Games/Beta [!].zip",
               "Games/Arcade/Gamma [!].nes", "Games/Arcade/Gamma [!].zip",
               "Games/Arcade/Delta [!].nes", "Games/Arcade/Delta [!].zip"});
    const auto sed = [&](const std::string& script) {
        ASSERT_TRUE(run_quietly({"sed", "-i", script, (box.base() / "plan").string()}));
    };
    const ProcessResult planned = box.preview({"--plan=../plan", "-r", "--prefer=].zip"});
    ASSERT_EQ(planned.exit_status, 0) << planned.standard_error;
    const std::string written = read_whole(box.base() / "plan");
    ASSERT_EQ(written.find('\r'), std::string::npos) << "a plan's lines end in LF alone";
    // A path below the folder has '/' between its folders on every platform.
    ASSERT_NE(written.find("\tGames/Arcade/Delta [!].nes\n"), std::string::npos) << written;

    // Made to remove less, and saved with CR LF, it spares what it marks.
    std::ofstream(box.base() / "plan") << written;
    sed(R"(s/^delete\(\t.*\tGames\/Arcade\/Delta \[!\]\.nes\)$/keep\1/)");
    sed("s/$/\\r/");
    const ProcessResult applied = box.sweep_sorted({"--apply=../plan", "--trash", "-0"}, at_home());
    EXPECT_EQ(applied.exit_status, 0) << applied.standard_error;
    const std::string separator = target().windows ? "\\" : "/";
    EXPECT_EQ(records_of(applied.standard_output),
              (std::multiset<std::string>{
                  "trashed\tAlpha [!].nes", "trashed\tGames" + separator + "Beta [!].nes",
                  cat("trashed\tGames", separator, "Arcade", separator, "Gamma [!].nes")}));
    EXPECT_EQ(names_in(home_trash() / "files"),
              (std::set<std::string>{"Alpha [!].nes", "Beta [!].nes", "Gamma [!].nes"}));
    EXPECT_EQ(read_whole(home_trash() / "files" / "Gamma [!].nes"), "Games/Arcade/Gamma [!].nes");
    EXPECT_EQ(names_in(box.work() / "Games/Arcade"),
              (std::set<std::string>{"Delta [!].nes", "Delta [!].zip", "Gamma [!].zip"}));
    EXPECT_TRUE(box.exists("Alpha [!].zip"));
    EXPECT_TRUE(box.exists("Games/Beta [!].zip"));

    // Made to remove the member its group keeps too, it removes nothing of that group.
    std::ofstream(box.base() / "plan") << written;
    sed(R"(s/^stay: preferred\(\t.*\tGames\/Beta \[!\]\.zip\)$/delete\1/)");
    ASSERT_NE(read_whole(box.base() / "plan"), written) << "the edit found its line";
    const ProcessResult more = box.sweep_sorted({"--apply=../plan", "--trash"}, at_home());
    EXPECT_EQ(more.exit_status, 1);
    EXPECT_TRUE(said(more, "dirsweep-sorted: Games" + separator +
                               "Beta [!].zip: stays: its group is not as the plan saw it"))
        << more.standard_error;
    EXPECT_TRUE(box.exists("Games/Beta [!].zip"));
}

// A plan of a tree cut down to one subfolder (grep for it) holds no record of its own folder:
// its files go to the holding folder all the same, at their paths, and come back from there.
TEST_F(Plan, APlanCutToOneSubfolderMovesItsFilesToAHoldingFolder)
{
    fs::create_directories(box.work() / "Games");
    const fs::path held = box.base() / "held";
    fs::create_directory(held);
    fs::permissions(held, fs::perms(0700));
    box.files({"Alpha [!].nes", "Alpha [!].zip", "Games/Beta [!].nes", "Games/Beta [!].zip"});
    const ProcessResult planned = box.preview({"--plan=../plan", "-r", "--prefer=].zip"});
    ASSERT_EQ(planned.exit_status, 0) << planned.standard_error;
    std::istringstream written(read_whole(box.base() / "plan"));
    std::string cut;
    for (std::string line; std::getline(written, line);) {
        if (line.starts_with("#") || line.find("\tGames/") != std::string::npos) {
            cut += line + "\n";
        }
    }
    std::ofstream(box.base() / "plan") << cut;
    const std::string holding = target().windows ? "..\\held" : "../held";
    const ProcessResult applied = box.sweep_sorted({"--apply=../plan", "--move-to=" + holding});
    EXPECT_EQ(applied.exit_status, 0) << applied.standard_error;
    EXPECT_EQ(applied.standard_error, "");
    EXPECT_EQ(names_in(box.work() / "Games"), std::set<std::string>{"Beta [!].zip"});
    EXPECT_TRUE(box.exists("Alpha [!].nes"));
    const ProcessResult restored = box.restore({"-r", "--from=" + holding});
    EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
    EXPECT_EQ(names_in(box.work() / "Games"),
              (std::set<std::string>{"Beta [!].nes", "Beta [!].zip"}));
    EXPECT_EQ(names_in(held), std::set<std::string>{});
}

TEST_F(Plan, APlanIsAppliedOnlyToItsOwnFolderAndNeverWrittenOverAFileThatIsNoPlan)
{
    box.files({"Alpha [!].nes", "Alpha [!].zip"});
    std::ofstream(box.base() / "notes") << "my notes\n";
    const ProcessResult notes = box.preview({"--plan=../notes"});
    EXPECT_EQ(notes.exit_status, 2);
    EXPECT_EQ(notes.standard_error,
              "dirsweep-preview: ../notes: there and no plan, so it is "
              "left as it is" +
                  target().line_end());
    EXPECT_EQ(read_whole(box.base() / "notes"), "my notes\n");

    const ProcessResult planned = box.preview({"--plan=../plan", "--prefer=].zip"});
    ASSERT_EQ(planned.exit_status, 0) << planned.standard_error;
    // A copy of the folder at its path is another folder.
    fs::rename(box.work(), box.base() / "was");
    fs::copy(box.base() / "was", box.work());
    const ProcessResult copied = box.sweep_sorted({"--apply=../plan"});
    EXPECT_EQ(copied.exit_status, 2);
    EXPECT_TRUE(
        copied.standard_error.ends_with(": not the folder the plan was made for (its "
                                        "identity differs), so nothing is applied" +
                                        target().line_end()))
        << copied.standard_error;
    EXPECT_TRUE(box.exists("Alpha [!].nes"));
    // The folder itself, back at its path, is.
    fs::remove_all(box.work());
    fs::rename(box.base() / "was", box.work());
    const ProcessResult applied = box.sweep_sorted({"--apply=../plan", "-q"});
    EXPECT_EQ(applied.exit_status, 0) << applied.standard_error;
    EXPECT_FALSE(box.exists("Alpha [!].nes"));
    EXPECT_TRUE(box.exists("Alpha [!].zip"));
}

// However its lines are edited and their checks made anew, a plan removes a file only where
// another member of its group, the one the plan kept or chose, stays as the plan saw it.
TEST_F(Plan, AnEditedPlanCanOnlySpareOrChooseWhicheverChecksItsLinesCarry)
{
    box.files({"Film [CZ].avi", "Film [CZ].srt", "Lone.txt", "Show [EN].mkv", "Show [EN].nfo"});
    const ProcessResult planned = box.preview({"--plan=../plan"});
    ASSERT_EQ(planned.exit_status, 0) << planned.standard_error;
    const std::string written = read_whole(box.base() / "plan");
    const std::string films = group_in(written, "Film [CZ].avi");
    const std::string regrouped = ": stays: its group is not as the plan saw it";
    const std::string gone = ": stays: no member of its group that stays is as the plan saw it";
    struct Edit {
        const char* what;
        std::string plan;
        std::vector<std::string> said;
        bool film_elsewhere = false;  // the film kept is moved out of the folder first
    };
    const std::vector<Edit> edits = {
        {"the film kept made delete",
         edited(written, "Film [CZ].avi", "delete"),
         {"Film [CZ].avi" + regrouped, "Film [CZ].srt" + regrouped}},
        {"a file in no group made delete",
         edited(written, "Lone.txt", "delete"),
         {"Lone.txt" + regrouped}},
        {"another group's kept file moved into the film's",
         edited(written, "Show [EN].mkv", "keep", films),
         {"Film [CZ].srt" + regrouped, "Show [EN].nfo" + regrouped}},
        {"the film gone, and another group's kept file moved in, its check as it was",
         edited(written, "Show [EN].mkv", "keep", films, false),
         {"Film [CZ].srt" + gone, "Show [EN].nfo" + regrouped},
         true},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        std::ofstream(box.base() / "plan") << edit.plan;
        if (edit.film_elsewhere) {
            fs::rename(box.work() / "Film [CZ].avi", box.base() / "film");
        }
        const ProcessResult applied = box.sweep_sorted({"--apply=../plan"});
        if (edit.film_elsewhere) {
            fs::rename(box.base() / "film", box.work() / "Film [CZ].avi");
        }
        EXPECT_EQ(applied.exit_status, 1);
        for (const std::string& line : edit.said) {
            EXPECT_TRUE(said(applied, "dirsweep-sorted: " + line)) << line << " in:\n"
                                                                   << applied.standard_error;
            EXPECT_TRUE(box.exists(line.substr(0, line.find(": "))));
        }
        // What the plan rightly removed elsewhere, back for the next edit.
        for (const std::string name : {"Show [EN].nfo", "Film [CZ].srt"}) {
            if (!box.exists(name)) {
                box.file(name);
            }
        }
    }
    // Another member chosen by hand stays, and the member the plan kept goes.
    ASSERT_EQ(box.preview({"--plan=../plan"}).exit_status, 0);
    const std::string anew = read_whole(box.base() / "plan");
    std::ofstream(box.base() / "plan")
        << edited(edited(anew, "Film [CZ].srt", "stay: chosen", "", false), "Film [CZ].avi",
                  "delete", "", false);
    const ProcessResult chosen = box.sweep_sorted({"--apply=../plan", "-q"});
    EXPECT_EQ(chosen.exit_status, 0) << chosen.standard_error;
    EXPECT_EQ(files_in(box.work()).size(), 3U);
    EXPECT_TRUE(box.exists("Film [CZ].srt"));
    EXPECT_TRUE(box.exists("Show [EN].mkv"));
}

// A member that stays only by --protect stands for no other: once the member kept is gone, its
// group's removals stay, for good or not.
TEST_F(Plan, APlanWrittenWithProtectNeverTakesAFilmsLastCopy)
{
    box.files({"Film [CZ].avi", "Film [CZ].mkv", "Film [CZ].srt"});
    const ProcessResult planned =
        box.preview({"--plan=../plan", "--prefer=.mkv", "--protect=*.srt"});
    ASSERT_EQ(planned.exit_status, 0) << planned.standard_error;
    fs::rename(box.work() / "Film [CZ].mkv", box.base() / "Film [CZ].mkv");
    const ProcessResult applied = box.sweep_sorted({"--apply=../plan"});
    EXPECT_EQ(applied.exit_status, 1);
    EXPECT_TRUE(said(applied,
                     "dirsweep-sorted: Film [CZ].avi: stays: no member of its group "
                     "that stays is as the plan saw it"))
        << applied.standard_error;
    EXPECT_TRUE(box.exists("Film [CZ].avi"));
}

// A file rewritten in place, its size and times put back as a copy with its times keeps them,
// is told by its change time, which no program sets: it stays, and so do the removals that a
// survivor rewritten so stood for.
TEST_F(Plan, AFileRewrittenInPlaceWithItsSizeAndTimesPutBackStays)
{
    box.files({"Film [CZ].avi", "Film [CZ].srt", "Show [EN].mkv", "Show [EN].nfo"});
    const ProcessResult planned = box.preview({"--plan=../plan"});
    ASSERT_EQ(planned.exit_status, 0) << planned.standard_error;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the clock's tick
    for (const std::string name : {"Film [CZ].srt", "Show [EN].mkv"}) {
        const fs::path path = box.work() / name;
        const auto modified = fs::last_write_time(path);
        std::string bytes = read_whole(path);
        bytes.front() = 'x';
        std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << bytes;
        fs::last_write_time(path, modified);
    }
    const ProcessResult applied = box.sweep_sorted({"--apply=../plan"});
    EXPECT_EQ(applied.exit_status, 1);
    EXPECT_TRUE(said(applied, "dirsweep-sorted: Film [CZ].srt: stays: it changed since the plan"))
        << applied.standard_error;
    EXPECT_TRUE(said(applied,
                     "dirsweep-sorted: Show [EN].nfo: stays: no member of its group "
                     "that stays is as the plan saw it"))
        << applied.standard_error;
    EXPECT_EQ(box.names_with_dots().size(), 6U);
}

// What a plan says decides what goes: it is written for this user alone, and never into nor
// from a file that another user owns or may change.
TEST_F(PosixPlan, APlanIsNeverWrittenIntoNorReadFromAFileAnotherMayChange)
{
    box.files({"Film [CZ].avi", "Film [CZ].srt"});
    const fs::path plan = box.base() / "plan";
    const ProcessResult planned = box.preview({"--plan=../plan"});
    ASSERT_EQ(planned.exit_status, 0) << planned.standard_error;
    EXPECT_EQ(fs::status(plan).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    const std::string written = read_whole(plan);

    struct Holder {
        const char* what;
        unsigned mode;
        bool other_user;
        std::string why;
    };
    std::vector<Holder> holders = {
        {"others may write in it", 0666, false,
         "others may write in it, so its plan could be theirs; it is neither written nor read"}};
    if (geteuid() == 0) {
        holders.push_back({"another user's", 0644, true,
                           "another user's file, so its plan could be his; it is neither "
                           "written nor read"});
    }
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.what);
        ASSERT_EQ(chmod(plan.c_str(), holder.mode), 0);
        if (holder.other_user) {
            ASSERT_EQ(chown(plan.c_str(), 1000, 1000), 0);
        }
        const ProcessResult written_over = box.preview({"--plan=../plan"});
        EXPECT_EQ(written_over.exit_status, 2);
        EXPECT_EQ(written_over.standard_error, "dirsweep-preview: ../plan: " + holder.why + "\n");
        EXPECT_EQ(read_whole(plan), written);
        const ProcessResult applied = box.sweep_sorted({"--apply=../plan"});
        EXPECT_EQ(applied.exit_status, 2);
        EXPECT_EQ(applied.standard_error, "dirsweep-sorted: ../plan: " + holder.why + "\n");
        EXPECT_TRUE(box.exists("Film [CZ].srt"));
        ASSERT_EQ(chown(plan.c_str(), geteuid(), getegid()), 0);
    }
}

// A link kept for its file: one made since the plan, or one of the plan's that leads elsewhere
// by now, keeps the file it leads to, whichever group that is in.
TEST_F(PosixPlan, AFileThatALinkThatStaysLeadsToByNowStays)
{
    box.files({"Alpha [!].7z", "Alpha [!].nes", "Alpha [!].zip", "Beta [!].nes", "Beta [!].zip",
               "elsewhere"});
    fs::create_symlink("elsewhere", box.work() / "favourite");
    const ProcessResult planned = box.preview({"--plan=../plan", "--prefer=].zip"});
    ASSERT_EQ(planned.exit_status, 0) << planned.standard_error;
    fs::create_symlink("Alpha [!].nes", box.work() / "current");
    fs::remove(box.work() / "favourite");
    fs::create_symlink("Beta [!].nes", box.work() / "favourite");

    const ProcessResult applied = box.sweep_sorted({"--apply=../plan", "-0"});
    EXPECT_EQ(applied.exit_status, 1) << applied.standard_error;
    EXPECT_EQ(
        records_of(applied.standard_output),
        (std::multiset<std::string>{"deleted\tAlpha [!].7z", "stay: link target\tAlpha [!].nes",
                                    "stay: link target\tBeta [!].nes"}));
    EXPECT_TRUE(
        said(applied, "dirsweep-sorted: Alpha [!].nes: stays: a link that stays leads to it"))
        << applied.standard_error;
    EXPECT_EQ(read_whole(box.work() / "current"), "Alpha [!].nes");
    EXPECT_EQ(read_whole(box.work() / "favourite"), "Beta [!].nes");
}

TEST_F(PosixPlan, APlanPipedInIsReadWholeThoughItsWriterIsSlowToWrite)
{
    box.files({"Alpha [!].nes", "Alpha [!].zip"});
    const ProcessResult planned = box.preview({"--plan=../plan", "--prefer=].zip"});
    ASSERT_EQ(planned.exit_status, 0) << planned.standard_error;
    const std::string text = read_whole(box.base() / "plan");
    const fs::path pipe = box.base() / "piped";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // As a shell's <(sed ... plan) does: the writer is there when the plan is opened, but writes
    // only a while later. The pipe is held open for reading here too, so that what is written
    // waits in it however late the program comes to read (neither end is handed to the program).
    const int held = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const int out = open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(write(out, text.data(), text.size()), ssize_t(text.size()));
        close(out);
    });
    const ProcessResult applied = box.sweep_sorted({"--apply=../piped", "-0"});
    writer.join();
    close(held);
    EXPECT_EQ(applied.exit_status, 0) << applied.standard_error;
    EXPECT_EQ(records_of(applied.standard_output),
              (std::multiset<std::string>{"deleted\tAlpha [!].nes"}));
    EXPECT_EQ(files_in(box.work()).size(), 1U);
}

}  // namespace
}  // namespace dirsweep::testing
