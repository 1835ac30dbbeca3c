// dirsweep-sorted: dirsweep's rule applied to the names in the order NTFS lists them, whatever
// order the file system gives; and dirsweep-preview --sorted, which shows that sweep first.

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "rule/ntfs_order.hpp"
#include "support/expected_sweep.hpp"
#include "support/fault_folder.hpp"

namespace dirsweep::testing {
namespace {

using namespace std::string_literals;

using Sorted = Program;

std::string upper_ascii(std::string text)
{
    for (char& c : text) {
        c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    return text;
}

// A folder whose NTFS order is written out here, by hand, with what the rule then does: the
// folder that takes the group, a name that differs in case only, a copy that sorts before the
// original, a refused name that stays out of the reference.
struct Entry {
    std::string name;
    enum Kind { file, read_only, directory } kind = file;
    const char* fate = "keep";  // the preview's bare fate in that order
};
const std::vector<Entry>& ntfs_ordered_folder()
{
    static const std::vector<Entry> entries = {
        {"a [1].srt"},
        {"A [1].txt"},  // case differs: kept, and the new reference
        {"A [1].txt.bak", Entry::file, "delete"},
        {"B [x] (2).avi"},
        {"B [x].avi", Entry::file, "delete"},
        {"b [x].srt"},
        {"Film [CZ] extras", Entry::directory},
        {"Film [CZ].avi", Entry::file, "delete"},
        {"Film [CZ].srt", Entry::file, "delete"},
        {"Film [CZ].txt", Entry::read_only, "refuse"},
        {"Foto [x].a"},
        {"Foto [x].b [y]", Entry::read_only, "refuse"},  // refused: no reference of its own
        {"Foto [x].c", Entry::file, "delete"},
        {"Čaj [x].avi"},
        {"čaj [x].srt"},
        {"Чай [б].a"},
        {"Чай [б].b", Entry::file, "delete"},
    };
    return entries;
}

void make(const Sandbox& box, const std::vector<Entry>& entries)
{
    for (const Entry& entry : entries) {
        if (entry.kind == Entry::directory) {
            box.directory(entry.name);
        } else {
            box.file(entry.name, entry.kind == Entry::read_only ? 0444 : 0644);
        }
    }
}

TEST_F(Sorted, SweepsInNtfsOrderWhateverTheListing)
{
    // Made in reverse and shuffled order, so that no disk lists them sorted by chance.
    std::vector<Entry> made = ntfs_ordered_folder();
    std::shuffle(made.begin(), made.end(), std::mt19937(7));  // NOLINT(cert-msc32-c,cert-msc51-cpp)
    make(box, made);
    std::string records = "keep\t.\0keep\t..\0"s;
    std::vector<std::string> refused;
    for (const Entry& entry : ntfs_ordered_folder()) {
        records += std::string(entry.fate) + "\t" + entry.name + '\0';
        if (std::string(entry.fate) == "refuse") {
            refused.push_back(entry.name);
        }
    }
    const std::set<std::string> before = box.names_with_dots();
    const ProcessResult shown = box.preview({"--sorted", "-0"});
    EXPECT_EQ(shown.exit_status, 0) << shown.standard_error;
    EXPECT_EQ(shown.standard_output, records);
    EXPECT_EQ(box.names_with_dots(), before) << "the preview changed the folder";

    const ProcessResult result = box.sweep_sorted();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    if (!target().windows) {  // the Windows message is in the ANSI code page
        EXPECT_EQ(lines_in_any_order(result.standard_error), lines_in_any_order(messages(refused)));
    }
    for (const Entry& entry : ntfs_ordered_folder()) {
        EXPECT_EQ(box.exists(entry.name), std::string(entry.fate) != "delete") << entry.name;
    }
}

TEST_F(Sorted, FollowsTheConventionsOfACommand)
{
    expect_command_answers(
        box,
        {
            {{"--help"}, 0, "usage: dirsweep-sorted [-0 | --null] ", nullptr},
            {{"-h"}, 0, "usage: dirsweep-sorted [-0 | --null] ", nullptr},
            {{"--version"}, 0, "dirsweep-sorted 1.", nullptr},
            {{"-x"}, 2, nullptr, "dirsweep-sorted: unknown option -x; usage: "},
            {{".", "."}, 2, nullptr, "dirsweep-sorted: one directory at most; usage: "},
            {{"missing"}, 1, nullptr, "dirsweep-sorted: missing: "},
            {{""}, 1, nullptr, "dirsweep-sorted: \"\": "},
            {{"--", "-x"}, 1, nullptr, "dirsweep-sorted: -x: "},
        },
        [&](const std::vector<std::string>& args) { return box.sweep_sorted(args); });
    const ProcessResult help = box.sweep_sorted({"--help"});
    EXPECT_NE(help.standard_output.find("dirsweep-preview --sorted"), std::string::npos);
}

TEST_F(Sorted, TakesTheFolderByAPath)
{
    box.files({"P [x].a", "P [x].b", "Q.txt"});
    const ProcessResult result = box.sweep_sorted({"w"}, {.working_directory = box.base()});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_TRUE(box.exists("P [x].a"));
    EXPECT_FALSE(box.exists("P [x].b"));
}

// The log for scripts reads back whole, a name holding a newline and all, and says what went.
TEST_F(Sorted, TheLogForScriptsReadsBackWhole)
{
    // In NTFS order, the first is kept.
    std::vector<std::string> names = {"L [x] c", "L [x].a", "L [x].b"};
    if (!target().windows) {
        names.emplace_back("L [x].d\ne");  // a name a Windows file system cannot hold
    }
    box.files(names);
    const ProcessResult swept = box.sweep_sorted({"-0"});
    EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
    // Each file holds its name: what went is the bytes of the names but the first.
    std::size_t bytes = 0;
    for (std::size_t at = 1; at < names.size(); ++at) {
        bytes += names[at].size();
    }
    EXPECT_EQ(swept.standard_error, "dirsweep-sorted: " + std::to_string(names.size() - 1) +
                                        " deleted (" + std::to_string(bytes) +
                                        " B), 0 refused, 1 kept" + target().line_end());
    std::set<std::string> logged;
    for (const Record& record : preview_records(swept.standard_output)) {
        EXPECT_EQ(record.fate, "deleted");
        logged.insert(record.name);
        EXPECT_FALSE(box.exists(record.name)) << record.name;
    }
    EXPECT_EQ(logged, std::set<std::string>(names.begin() + 1, names.end()));
}

// A film folder as media players lay it out, where NTFS order puts the fanart first and a folder
// of extras before its film: with --prefer=.mkv or --largest every film stays, and the folder
// too. The preview warned of the smaller file kept before, is silent after, and its records say
// exactly what the sweep then removes.
TEST_F(Sorted, TheFilmFolderKeepsEveryFilmWhenAskedTo)
{
    const std::vector<std::pair<std::string, std::size_t>> films = {
        {"Film (1999) [1080p].mkv", 64 * 1024},   {"Film (1999) [1080p]-fanart.jpg", 5000},
        {"Film (1999) [1080p]-poster.jpg", 8000}, {"Film (1999) [1080p].cs.srt", 2000},
        {"Film (1999) [1080p].en.srt", 2100},     {"Film (1999) [1080p].nfo", 100},
        {"Heat (1995) [1080p].mkv", 90 * 1024},   {"Heat (1995) [1080p].en.srt", 1900},
    };
    const std::string extras = "Heat (1995) [1080p] extras";
    for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
             {"--prefer=.mkv"}, {"--largest"}, {"-p", ".MKV", "--largest"}}) {
        SCOPED_TRACE(options.front());
        const Sandbox own;
        for (const auto& [name, size] : films) {
            std::ofstream(own.work() / name) << std::string(size, 'x');
        }
        own.directory(extras);
        const ProcessResult warned = own.preview({"-s"});
        EXPECT_NE(warned.standard_error.find(" group keeps a file smaller than one it deletes"),
                  std::string::npos)
            << warned.standard_error;
        std::vector<std::string> arguments = options;
        arguments.emplace_back("-0");
        const ProcessResult shown = own.preview(arguments);
        EXPECT_EQ(shown.exit_status, 0) << shown.standard_error;
        EXPECT_EQ(shown.standard_error.find("smaller"), std::string::npos) << shown.standard_error;
        std::set<std::string> left = own.names_with_dots();
        for (const Record& record : preview_records(shown.standard_output)) {
            if (record.fate == "delete") {
                left.erase(record.name);
            }
        }
        const ProcessResult swept = own.sweep_sorted(options);
        EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
        EXPECT_EQ(swept.standard_error, "");
        EXPECT_EQ(own.names_with_dots(), left);
        EXPECT_EQ(left, (std::set<std::string>{".", "..", "Film (1999) [1080p].mkv",
                                               "Heat (1995) [1080p].mkv", extras}));
    }
}

// A collector's exFAT drive: films, each in its folder with its subtitles, info file, poster,
// trailer and second downloads; discs with their cue sheets (one track, several tracks, a sheet
// written on Windows that names its file in another case) and a game of two discs with its
// playlist. `--prefer=.mkv --sets` keeps every film with its sidecars and `--largest --sets`
// every disc whole: only the copies go, no cue sheet left names a file that is gone, and the
// preview, its plan applied and the sweep agree.
TEST_F(Sorted, AnExfatLibraryKeepsEachFilmWithItsSidecarsAndEachDiscWhole)
{
    if (const std::string missing = why_no_fuse_drive("losetup mkfs.exfat mount.exfat-fuse");
        !missing.empty()) {
        if (in_ci()) {
            ADD_FAILURE() << missing;
        }
        GTEST_SKIP() << missing;
    }
    const fs::path image = box.base() / "drive.img";
    std::ofstream(image).close();
    fs::resize_file(image, std::uintmax_t{32} << 20U);
    ASSERT_TRUE(run_quietly({"mkfs.exfat", image.string()}));
    const LoopDevice loop(image, box.base());
    ASSERT_FALSE(loop.device().empty()) << loop.error();
    const fs::path drive = box.base() / "drive";
    const Mounted mounted(drive, {"mount.exfat-fuse", loop.device()});
    ASSERT_TRUE(mounted.mounted());

    // Each file with its size, and whether it is a copy that goes.
    struct File {
        std::string path;
        std::size_t size;
        bool goes = false;
        std::string text{};  // a list's lines
    };
    std::vector<File> films;
    for (int n = 1; n <= 10; ++n) {
        const std::string title =
            "Title " + std::to_string(n) + " (19" + std::to_string(80 + n) + ")";
        std::string film = title;
        film.append("/").append(title).append(" [1080p]");
        const std::size_t size = 4000 + std::size_t(n);
        films.push_back({film + ".mkv", size});
        films.push_back({film + ".en.srt", 300});
        films.push_back({film + ".nfo", 50});
        films.push_back({film + "-poster.jpg", 800});
        if (n % 2 == 0) {
            films.push_back({film + ".cs.srt", 310});
        }
        if (n % 3 == 0) {
            films.push_back({film + "-trailer.mkv", 1500});
        }
        if (n % 2 == 1) {
            films.push_back({film + " (1).mkv", size, true});
        }
        if (n % 4 == 1) {
            films.push_back({film + " (1).en.srt", 300, true});
        }
    }
    const auto cue = [](const std::vector<std::string>& names, std::string_view end) {
        std::string text;
        for (const std::string& name : names) {
            text += "FILE \"" + name + "\" BINARY" + std::string(end) + "  TRACK 01 MODE1/2352" +
                    std::string(end) + "    INDEX 01 00:00:00" + std::string(end);
        }
        return text;
    };
    const std::vector<File> roms = {
        {"Alpha (USA) [!].cue", 0, false, cue({"Alpha (USA) [!].bin"}, "\n")},
        {"Alpha (USA) [!].bin", 2000},
        {"Alpha (USA) [!] (1).bin", 2000, true},
        {"Beta (Europe) [!].cue", 0, false,
         cue({"Beta (Europe) [!] (Track 01).bin", "Beta (Europe) [!] (Track 02).bin",
              "Beta (Europe) [!] (Track 03).bin"},
             "\n")},
        {"Beta (Europe) [!] (Track 01).bin", 3000},
        {"Beta (Europe) [!] (Track 02).bin", 500},
        {"Beta (Europe) [!] (Track 03).bin", 400},
        {"Beta (Europe) [!] (Track 02) (1).bin", 500, true},
        {"Gamma (Japan) [!].m3u", 0, false,
         "#EXTM3U\nGamma (Japan) [!] (Disc 1).cue\nGamma (Japan) [!] (Disc 2).cue\n"},
        {"Gamma (Japan) [!] (Disc 1).cue", 0, false, cue({"Gamma (Japan) [!] (Disc 1).bin"}, "\n")},
        {"Gamma (Japan) [!] (Disc 1).bin", 2500},
        {"Gamma (Japan) [!] (Disc 1) (1).bin", 2500, true},
        {"Gamma (Japan) [!] (Disc 2).cue", 0, false, cue({"Gamma (Japan) [!] (Disc 2).bin"}, "\n")},
        {"Gamma (Japan) [!] (Disc 2).bin", 2400},
        {"Epsilon (USA, Europe) [!].cue", 0, false,
         "\xEF\xBB\xBF" + cue({"epsilon (usa, europe) [!] (track 1).bin",
                               "epsilon (usa, europe) [!] (track 2).bin"},
                              "\r\n")},
        {"Epsilon (USA, Europe) [!] (Track 1).bin", 1800},
        {"Epsilon (USA, Europe) [!] (Track 2).bin", 900},
        {"Epsilon (USA, Europe) [!] (Track 1) (1).bin", 1800, true},
        {"Delta (USA) [!].zip", 1000},
        {"Delta (USA) [!] (1).zip", 1000, true},
    };
    struct Shelf {
        std::string folder;
        const std::vector<File>* files;
        std::vector<std::string> options;
    };
    const std::vector<Shelf> shelves = {{"Films", &films, {"-r", "--prefer=.mkv", "--sets"}},
                                        {"ROMs", &roms, {"-r", "--largest", "--sets"}}};
    // What a folder holds, its subfolders' files by their paths.
    const auto held = [](const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                names.insert(entry.path().lexically_relative(folder).generic_string());
            }
        }
        return names;
    };
    for (const Shelf& shelf : shelves) {
        SCOPED_TRACE(shelf.folder);
        std::set<std::string> before;
        std::set<std::string> left;
        // One copy swept, one planned and applied.
        for (const std::string copy : {"swept", "applied"}) {
            for (const File& file : *shelf.files) {
                const fs::path at = drive / copy / shelf.folder / file.path;
                fs::create_directories(at.parent_path());
                std::ofstream(at) << (file.text.empty() ? std::string(file.size, 'x') : file.text);
            }
        }
        for (const File& file : *shelf.files) {
            before.insert(file.path);
            if (!file.goes) {
                left.insert(file.path);
            }
        }
        const fs::path swept = drive / "swept" / shelf.folder;
        const fs::path applied = drive / "applied" / shelf.folder;
        std::vector<std::string> arguments = shelf.options;
        arguments.emplace_back("-0");
        const ProcessResult shown =
            box.run(target().preview, arguments, {.working_directory = swept});
        ASSERT_EQ(shown.exit_status, 0) << shown.standard_error;
        std::set<std::string> shown_left = before;
        for (const Record& record : preview_records(shown.standard_output)) {
            if (record.fate == "delete") {
                std::string path = record.name;
                std::replace(path.begin(), path.end(), '\\', '/');
                shown_left.erase(path);
            }
        }
        EXPECT_EQ(shown_left, left);
        const ProcessResult sweep =
            box.run(target().sorted, shelf.options, {.working_directory = swept});
        EXPECT_EQ(sweep.exit_status, 0) << sweep.standard_error;
        EXPECT_EQ(sweep.standard_error, "");
        EXPECT_EQ(held(swept), left);

        arguments = shelf.options;
        // Beside the drive: the mount lets others write on it, where no plan is trusted.
        const fs::path plan_file = box.base() / (shelf.folder + ".plan");
        arguments.emplace_back("--plan=" + plan_file.string());
        const ProcessResult planned =
            box.run(target().preview, arguments, {.working_directory = applied});
        ASSERT_EQ(planned.exit_status, 0) << planned.standard_error;
        const std::string plan = read_whole(plan_file);
        EXPECT_NE(plan.find("\nstay: set\t"), std::string::npos) << plan;
        const ProcessResult apply =
            box.run(target().sorted, {"--apply=" + plan_file.string(), "-q"},
                    {.working_directory = applied});
        EXPECT_EQ(apply.exit_status, 0) << apply.standard_error;
        EXPECT_EQ(held(applied), left);

        // Every cue sheet left names only files that are there, in any case.
        std::set<std::string> upper;
        for (const std::string& name : left) {
            upper.insert(upper_ascii(name));
        }
        for (const std::string& name : left) {
            if (!name.ends_with(".cue")) {
                continue;
            }
            std::istringstream lines(read_whole(swept / name));
            for (std::string line; std::getline(lines, line);) {
                if (const std::size_t quote = line.find("FILE \""); quote != std::string::npos) {
                    const std::size_t start = quote + 6;
                    EXPECT_TRUE(upper.contains(
                        upper_ascii(line.substr(start, line.find('"', start) - start))))
                        << name << ": " << line;
                }
            }
        }
    }
}

// With a choice, the members that go are judged by the status the choice read: a read-only
// first member and a directory are refused and reported as always, and a read-only file may be
// the one kept.
TEST_F(Sorted, AChoiceRefusesWhatTheRuleRefuses)
{
    box.file("R [x].avi", 0444);
    box.file("R [x].mkv", 0444);
    box.files({"R [x].nfo", "R [x].srt"});
    box.directory("R [x].mkv.d");
    const ProcessResult swept = box.sweep_sorted({"--prefer=.mkv"});
    EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
    EXPECT_EQ(lines_in_any_order(swept.standard_error),
              lines_in_any_order(messages({"R [x].avi", "R [x].mkv.d"})));
    EXPECT_EQ(box.names_with_dots(),
              (std::set<std::string>{".", "..", "R [x].avi", "R [x].mkv", "R [x].mkv.d"}));
}

using PosixSorted = PosixProgram;

// A folder whose path is too long for a message's line is named by both of its ends, cut in
// its middle, and the reason is said whole.
TEST_F(PosixSorted, APathTooLongForAMessageIsCutInItsMiddle)
{
    std::string path = "start";
    while (path.size() < 6000) {
        path += "/folder";
    }
    path += "/end";
    const ProcessResult result = box.sweep_sorted({path});
    EXPECT_EQ(result.exit_status, 1);
    const std::string& said = result.standard_error;
    EXPECT_TRUE(said.starts_with("dirsweep-sorted: start/folder/")) << said;
    EXPECT_TRUE(said.ends_with("/folder/end: " + std::string(std::strerror(ENAMETOOLONG)) + "\n"))
        << said;
    EXPECT_NE(said.find("..."), std::string::npos) << said;
    EXPECT_LT(said.size(), 4096U);
}

// On a terminal a sweep that deletes for good asks first, saying what it would delete: an
// answer other than y changes nothing, y goes on. Natively and as a Windows program on a console.
TEST_F(Sorted, OnATerminalADeletionForGoodIsAskedFirst)
{
    box.files({"Q [x].a", "Q [x].b", "Q [x].c"});
    const std::string question = "dirsweep-sorted: delete 2 files (14 B) for good from .? [y/N]";
    const std::string line_end = target().windows ? "\r" : "\n";
    const ProcessResult refused = answer_on_a_terminal(box, target().sorted, {}, "n" + line_end);
    EXPECT_EQ(refused.exit_status, 1);
    const std::size_t asked = refused.standard_output.find(question);
    EXPECT_NE(asked, std::string::npos) << refused.standard_output;
    EXPECT_NE(refused.standard_output.find("dirsweep-sorted: nothing deleted", asked),
              std::string::npos)
        << refused.standard_output;
    EXPECT_EQ(box.names_with_dots(),
              (std::set<std::string>{".", "..", "Q [x].a", "Q [x].b", "Q [x].c"}));
    const ProcessResult confirmed = answer_on_a_terminal(box, target().sorted, {}, "y" + line_end);
    EXPECT_EQ(confirmed.exit_status, 0);
    const std::size_t asked_again = confirmed.standard_output.find(question);
    EXPECT_NE(asked_again, std::string::npos) << confirmed.standard_output;
    EXPECT_NE(confirmed.standard_output.find("dirsweep-sorted: 2 deleted (14 B), 0 refused, 1 kept",
                                             asked_again),
              std::string::npos)
        << confirmed.standard_output;
    EXPECT_EQ(box.names_with_dots(), (std::set<std::string>{".", "..", "Q [x].a"}));
}

// The answer is to what the question counted: over a tree, a file that came into a counted
// group while it waited stays; and only "y" or "Y" is yes.
TEST_F(Sorted, OnATerminalOnlyWhatTheQuestionCountedIsDeleted)
{
    fs::create_directories(box.work() / "sub");
    box.files({"sub/A [x].avi", "sub/A [x].srt"});
    const std::string line_end = target().windows ? "\r" : "\n";
    for (const std::string answer : {"", "yes", "x", "N"}) {
        SCOPED_TRACE("answered \"" + answer + "\"");
        const ProcessResult refused =
            answer_on_a_terminal(box, target().sorted, {"-r"}, answer + line_end);
        EXPECT_EQ(refused.exit_status, 1);
        EXPECT_NE(refused.standard_output.find("dirsweep-sorted: nothing deleted"),
                  std::string::npos)
            << refused.standard_output;
        EXPECT_TRUE(box.exists("sub/A [x].srt"));
    }
    const ProcessResult confirmed = answer_on_a_terminal(
        box, target().sorted, {"-r"}, "Y" + line_end, "printf 'a new download' > 'sub/A [x].nfo'");
    EXPECT_EQ(confirmed.exit_status, 0) << confirmed.standard_output;
    EXPECT_NE(confirmed.standard_output.find("delete 1 file (13 B) for good"), std::string::npos)
        << confirmed.standard_output;
    // Its start: a console wraps the line at 80 columns.
    const std::string separator = target().windows ? "\\" : "/";
    EXPECT_NE(confirmed.standard_output.find("dirsweep-sorted: sub" + separator +
                                             "A [x].nfo: stays: it was not there when the"),
              std::string::npos)
        << confirmed.standard_output;
    EXPECT_FALSE(box.exists("sub/A [x].srt"));
    EXPECT_EQ(read_whole(box.work() / "sub/A [x].nfo"), "a new download");
}

// The end of the input at the question changes nothing, and said on a line of its own; without
// a terminal nothing is asked.
TEST_F(PosixSorted, TheEndOfTheInputAnswersNoAndNoTerminalIsAskedNothing)
{
    box.files({"Q [x].a", "Q [x].b"});
    const ProcessResult ended = run_on_a_terminal(box, target().sorted);
    EXPECT_EQ(ended.exit_status, 1);
    EXPECT_NE(ended.standard_output.find(
                  "dirsweep-sorted: delete 1 file (7 B) for good from .? [y/N] \r\n"
                  "dirsweep-sorted: no answer: nothing deleted\r\n"),
              std::string::npos)
        << ended.standard_output;
    EXPECT_EQ(box.names_with_dots(), (std::set<std::string>{".", "..", "Q [x].a", "Q [x].b"}));
    const ProcessResult unasked = box.sweep_sorted();
    EXPECT_EQ(unasked.exit_status, 0);
    EXPECT_EQ(unasked.standard_error, "");
    EXPECT_EQ(box.names_with_dots(), (std::set<std::string>{".", "..", "Q [x].a"}));
}

// A link is kept for the file it leads to: --largest keeps the file over a larger link to it,
// and the file that a link kept as its group's first leads to stays, as the preview says.
TEST_F(PosixSorted, AKeptLinksTargetIsNeverDeleted)
{
    box.files({"Notes [v2].txt"});
    fs::create_symlink("./Notes [v2].txt", box.work() / "Notes [v2]_latest");
    const ProcessResult largest = box.sweep_sorted({"--largest", "-v"});
    EXPECT_EQ(largest.exit_status, 0) << largest.standard_error;
    EXPECT_EQ(largest.standard_output, "deleted Notes [v2]_latest\n");
    EXPECT_EQ(read_whole(box.work() / "Notes [v2].txt"), "Notes [v2].txt");

    box.files({"Film [CZ] 2.avi", "Film [CZ].srt"});
    fs::create_symlink("Film [CZ] 2.avi", box.work() / "Film [CZ] (link).avi");
    const ProcessResult shown = box.preview({"--sorted"});
    EXPECT_NE(shown.standard_output.find("stay: link target  Film [CZ] 2.avi\n"), std::string::npos)
        << shown.standard_output;
    const ProcessResult swept = box.sweep_sorted({"-v"});
    EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
    EXPECT_EQ(swept.standard_output, "deleted Film [CZ].srt\n");
    EXPECT_EQ(box.names_with_dots(),
              (std::set<std::string>{".", "..", "Notes [v2].txt", "Film [CZ] (link).avi",
                                     "Film [CZ] 2.avi"}));
}

using SortedFaults = InjectedFaults;

// What dirsweep does to a folder listed sorted, dirsweep-sorted does to the same folder listed
// in any order.
TEST_F(SortedFaults, TheOutcomeOfASortedListingInAnyOrder)
{
    std::vector<std::string> script_lines;
    for (const Entry& entry : ntfs_ordered_folder()) {
        const char* kind = entry.kind == Entry::directory   ? "dir "
                           : entry.kind == Entry::read_only ? "readonly "
                                                            : "file ";
        script_lines.push_back(kind + entry.name + "\n");
    }
    const auto serve = [](const std::vector<std::string>& lines) {
        std::string script = "dir .\ndir ..\n";
        for (const std::string& line : lines) {
            script += line;
        }
        return script;
    };
    const Sandbox sorted_listing;
    ProcessResult swept;
    std::vector<std::string> deleted_by_dirsweep;
    {
        const FaultFolder folder(sorted_listing, serve(script_lines));
        swept = sorted_listing.sweep();
        deleted_by_dirsweep = folder.deleted();
    }
    std::vector<std::string> reversed(script_lines.rbegin(), script_lines.rend());
    const Sandbox any_listing;
    const FaultFolder folder(any_listing, serve(reversed));
    const ProcessResult result = any_listing.sweep_sorted();
    EXPECT_EQ(result.exit_status, swept.exit_status);
    EXPECT_EQ(result.standard_error, swept.standard_error);
    EXPECT_EQ(folder.deleted(), deleted_by_dirsweep);
    EXPECT_FALSE(deleted_by_dirsweep.empty());
}

using PosixSortedFaults = PosixInjectedFaults;

TEST_F(PosixSortedFaults, AListingThatCannotBeReadWholeDeletesNothing)
{
    const FaultFolder folder(box, files_script({"G [x].0", "G [x].1", "G [x].2", "G [x].3"}) +
                                      "break-listing 4 " + std::to_string(EIO) + "\n");
    const ProcessResult result = box.sweep_sorted();
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              "dirsweep-sorted: .: " + std::string(std::strerror(EIO)) + "\n");
    EXPECT_TRUE(folder.deleted().empty());
    const ProcessResult shown = box.preview({"--sorted"});
    EXPECT_EQ(shown.exit_status, 1);
    EXPECT_EQ(shown.standard_output, "");
}

// Between the listing and its turn, the kept file is renamed onto a candidate's name, which then
// holds the group's only member. Where the listing's inode numbers hold, the file is refused;
// where they do not (high-level FUSE without use_ino), nothing can tell, and the name goes.
TEST_F(PosixSortedFaults, AFileThatTookAListedNameIsRefusedWhereTheListingsNumbersHold)
{
    const std::string script =
        files_script({"A [x].avi", "A [x].srt"}) + "rename A [x].avi => A [x].srt\n";
    for (const bool numbers_hold : {true, false}) {
        SCOPED_TRACE(numbers_hold ? "use-ino" : "no inode numbers in the listing");
        const std::string served = script + (numbers_hold ? "use-ino\n" : "");
        {
            const Sandbox own;
            const FaultFolder folder(own, served);
            const ProcessResult result = own.sweep_sorted();
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(result.standard_error, numbers_hold ? messages({"A [x].srt"}) : "");
            EXPECT_EQ(folder.deleted(), numbers_hold ? std::vector<std::string>{}
                                                     : std::vector<std::string>{"A [x].srt"});
        }
        const Sandbox own;
        const FaultFolder folder(own, served);
        const ProcessResult shown = own.preview({"--sorted"});
        EXPECT_EQ(shown.exit_status, 0);
        EXPECT_NE(shown.standard_output.find(numbers_hold ? "refuse: replaced   A [x].srt\n"
                                                          : "delete             A [x].srt\n"),
                  std::string::npos)
            << shown.standard_output;
    }
}

TEST_F(PosixSortedFaults, AnEntryGoneOrChangedSinceTheListingIsJudgedWhenReached)
{
    // Listed as files; by the time they are reached one is gone and one is a directory.
    const FaultFolder folder(box, files_script({"G [x].3", "G [x].2", "G [x].1", "G [x].0"}) +
                                      "fail getattr " + std::to_string(ENOENT) + " G [x].1\n" +
                                      "fail unlink " + std::to_string(ENOENT) + " G [x].2\n");
    const ProcessResult result = box.sweep_sorted();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(lines_in_any_order(result.standard_error),
              lines_in_any_order(messages({"G [x].1", "G [x].2"}) +
                                 "dirsweep-sorted: G [x].2: not deleted: " + std::strerror(ENOENT) +
                                 "\n"));
    EXPECT_EQ(folder.deleted(), (std::vector<std::string>{"G [x].3"}));
}

// The native dirsweep-sorted against the Windows programs under Wine, which lists a folder as
// NTFS sorts it: the same names, the same order, the same outcome.
class WindowsSortedAgreement : public WindowsProgram {
protected:
    void SetUp() override
    {
        WindowsProgram::SetUp();
        if (!IsSkipped()) {
            ASSERT_FALSE(target().native_sorted.empty()) << "--native-sorted names it";
        }
    }
    static std::vector<std::string> native_order(const Sandbox& box)
    {
        const fs::path preview =
            fs::path(target().native_sorted).parent_path() / "dirsweep-preview";
        const ProcessResult shown =
            run_process({preview.string(), "--sorted", "-0"},
                        {.working_directory = box.work(), .capture_directory = box.base()});
        std::vector<std::string> names;
        for (const std::string& record : split_records(shown.standard_output)) {
            names.push_back(record.substr(record.find('\t') + 1));
        }
        return names;
    }
};

TEST_F(WindowsSortedAgreement, EveryCaseExceptionSortsAsWindowsSortsIt)
{
    // Each character Windows keeps as it is, beside its Unicode upper case and their neighbours.
    std::set<std::string> names;
    for (const char16_t unit : kept_as_they_are) {
        const auto upper = static_cast<char32_t>(u_toupper(unit));
        const auto own = char32_t{unit};
        for (const char32_t code : {own, upper, char32_t(upper + 1), char32_t(own + 1)}) {
            // Appended piece by piece: GCC 12 warns (-Wrestrict) of a false overlap in "E" + s.
            std::string name = "E";
            name += encode_utf8(code);
            name += ".txt";
            names.insert(name);
        }
    }
    for (const std::string& name : names) {
        box.file(name);
    }
    EXPECT_EQ(native_order(box), box.listing());
}

TEST_F(WindowsSortedAgreement, RandomFoldersLoseWhatTheWindowsSweepTakes)
{
    const std::vector<std::string> stems = {"Film", "film", "FILM", "Čaj", "čaj", "Чай", "чай",
                                            "Ž",    "ž",    "a",    "A",   "_x",  "~y",  "Σ",
                                            "σ",    "ς",    "ǅ",    "ſ",   "s"};
    const std::vector<std::string> tags = {" [CZ]", " [cz]", " [x]", " [x] [y]", ""};
    const std::vector<std::string> ends = {".avi", ".srt", " (2).avi", " 2.txt", ".TXT", ""};
    std::mt19937 random(2026);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same folders every run
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::set<std::string> names;
        while (names.size() < 60) {
            names.insert(stems[random() % stems.size()] + tags[random() % tags.size()] +
                         ends[random() % ends.size()]);
        }
        const Sandbox windows;
        const Sandbox native;
        const Sandbox windows_sorted;
        for (const std::string& name : names) {
            const auto pick = random() % 10;
            for (const Sandbox* own : {&windows, &native, &windows_sorted}) {
                if (pick == 0) {
                    own->directory(name);
                } else {
                    own->file(name, pick == 1 ? 0444 : 0644);
                }
            }
        }
        EXPECT_EQ(native_order(native), windows.listing());
        const ProcessResult by_windows = windows.sweep();
        const ProcessResult by_native =
            run_process({target().native_sorted},
                        {.working_directory = native.work(), .capture_directory = native.base()});
        const ProcessResult by_windows_sorted = windows_sorted.sweep_sorted();
        EXPECT_EQ(by_windows.exit_status, 0);
        EXPECT_EQ(by_native.exit_status, 0);
        EXPECT_EQ(by_windows_sorted.exit_status, 0);
        EXPECT_EQ(native.names_with_dots(), windows.names_with_dots());
        EXPECT_EQ(windows_sorted.names_with_dots(), windows.names_with_dots());
        EXPECT_EQ(by_windows_sorted.standard_error, by_windows.standard_error);
        EXPECT_LT(windows.names_with_dots().size(), names.size() + 2) << "nothing was deleted";
    }
}

// A Windows drive mounted on Linux with ntfs-3g, the FUSE driver Debian mounts NTFS with: it
// lists an index's blocks in their stored order, so the names that separate the blocks come out
// of place and dirsweep keeps some groups whole. dirsweep-sorted is the program there.
using NativeNtfs = NativeProgram;

std::string why_no_ntfs()
{
    if (geteuid() != 0) {
        return "needs root, to mount an NTFS image with ntfs-3g";
    }
    if (!run_quietly({"sh", "-c", "command -v mkntfs && command -v ntfs-3g"})) {
        return "ntfs-3g is missing (bash scripts/setup.sh fuse)";
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        return "/dev/fuse cannot be opened";
    }
    return "";
}

TEST_F(NativeNtfs, AWindowsDriveMountedOnLinuxWantsTheSortedSweep)
{
    if (const std::string reason = why_no_ntfs(); !reason.empty()) {
        if (in_ci()) {
            FAIL() << reason;
        }
        GTEST_SKIP() << reason;
    }
    const fs::path image = box.base() / "ntfs.img";
    std::ofstream(image).close();
    fs::resize_file(image, 32U << 20U);
    ASSERT_TRUE(run_quietly({"mkntfs", "-F", "-f", "-q", image.string()}));
    const fs::path volume = box.base() / "ntfs";
    const Mounted ntfs(volume, {"ntfs-3g", image.string()});
    ASSERT_TRUE(ntfs.mounted());
    // 300 groups of three, each folder made in sorted order.
    std::vector<std::string> names;
    for (int group = 1; group <= 300; ++group) {
        std::array<char, 16> number{};
        (void)std::snprintf(number.data(), number.size(), "%03d", group);
        for (const char* extension : {".avi", ".srt", ".txt"}) {
            names.push_back("Movie " + std::string(number.data()) + " [CZ]" + extension);
        }
    }
    const auto kept_after = [&](const std::string& folder, const std::string& program) {
        fs::create_directory(volume / folder);
        for (const std::string& name : names) {
            std::ofstream(volume / folder / name).close();
        }
        const ProcessResult swept = box.run(program, {}, {.working_directory = volume / folder});
        EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
        return std::distance(fs::directory_iterator(volume / folder), fs::directory_iterator());
    };
    const long by_dirsweep = kept_after("listed", target().program);
    const long by_sorted = kept_after("sorted", target().sorted);
    fs::create_directory(volume / "previewed");
    for (const std::string& name : names) {
        std::ofstream(volume / "previewed" / name).close();
    }
    const ProcessResult preview = box.preview({}, {.working_directory = volume / "previewed"});
    EXPECT_GT(by_dirsweep, 300) << "ntfs-3g listed the folder sorted: the README's table is wrong";
    EXPECT_EQ(by_sorted, 300);
    EXPECT_NE(preview.standard_error.find("dirsweep-sorted would delete 600 "), std::string::npos)
        << preview.standard_error;
}

// FAT32 and exFAT drives, through the FUSE drivers Debian has for them (this kernel has neither
// module): fusefat lists a folder in the order its names were written, exfat-fuse the newest
// first. On either, dirsweep keeps what that order makes it keep, and dirsweep-sorted one of each
// group, its first in NTFS order. Windows' own drivers are not measured here.
using NativeFat = NativeProgram;

struct FatDrive {
    const char* name;
    const char* tools;  // the commands it needs
    bool newest_first;  // the listing's order: the writing order, or the reverse
};

TEST_F(NativeFat, FatAndExfatListInWritingOrderOrNewestFirstAndTheSortedSweepKeepsOneOfEach)
{
    const FatDrive drives[] = {
        {"FAT32 (fusefat)", "mkfs.vfat mcopy mmd fusefat", false},
        {"exFAT (exfat-fuse)", "mkfs.exfat mount.exfat-fuse losetup", true},
    };
    // 300 groups of three, written in sorted order and in a shuffled one.
    std::vector<std::string> sorted_names;
    for (int group = 1; group <= 300; ++group) {
        for (const char* extension : {".avi", ".srt", ".txt"}) {
            sorted_names.push_back("Movie " + std::to_string(group) + " [CZ]" + extension);
        }
    }
    std::sort(sorted_names.begin(), sorted_names.end());
    std::vector<std::string> shuffled_names = sorted_names;
    // The same order every run, so that the figures in the README hold.
    std::shuffle(shuffled_names.begin(), shuffled_names.end(),
                 std::mt19937(300));  // NOLINT(cert-msc32-c,cert-msc51-cpp)
    std::string not_tried;            // the drives that cannot be tried here, and why
    for (const FatDrive& drive : drives) {
        SCOPED_TRACE(drive.name);
        if (const std::string reason = why_no_fuse_drive(drive.tools); !reason.empty()) {
            if (in_ci()) {
                ADD_FAILURE() << reason;
            }
            not_tried += std::string(not_tried.empty() ? "" : "; ") + drive.name + ": " + reason;
            continue;
        }
        const fs::path image = box.base() / "drive.img";
        std::ofstream(image).close();
        fs::resize_file(image, std::uintmax_t{64} << 20U);
        const fs::path volume = box.base() / "drive";
        const std::vector<std::pair<std::string, const std::vector<std::string>*>> folders = {
            {"sorted, swept", &sorted_names},
            {"sorted, sorted sweep", &sorted_names},
            {"shuffled, swept", &shuffled_names},
            {"shuffled, sorted sweep", &shuffled_names}};
        std::optional<LoopDevice> loop;
        std::optional<Mounted> mounted;
        if (!drive.newest_first) {
            // fusefat writes about five names a second: mtools writes them, in the order given.
            ASSERT_TRUE(run_quietly({"mkfs.vfat", "-F", "32", image.string()}));
            for (const auto& [folder, names] : folders) {
                const fs::path source = box.base() / "source";
                fs::create_directory(source);
                std::vector<std::string> copy = {"mcopy", "-i", image.string()};
                for (const std::string& name : *names) {
                    std::ofstream(source / name) << name;
                    copy.push_back((source / name).string());
                }
                copy.push_back("::/" + folder + "/");
                ASSERT_TRUE(run_quietly({"mmd", "-i", image.string(), "::/" + folder}));
                ASSERT_TRUE(run_quietly(copy));
                fs::remove_all(source);
            }
            mounted.emplace(volume,
                            std::vector<std::string>{"fusefat", "-o", "rw+", image.string()});
        } else {
            ASSERT_TRUE(run_quietly({"mkfs.exfat", image.string()}));
            loop.emplace(image, box.base());
            ASSERT_FALSE(loop->device().empty()) << loop->error();
            mounted.emplace(volume, std::vector<std::string>{"mount.exfat-fuse", loop->device()});
            ASSERT_TRUE(mounted->mounted());
            for (const auto& [folder, names] : folders) {
                fs::create_directory(volume / folder);
                for (const std::string& name : *names) {
                    std::ofstream(volume / folder / name) << name;
                }
            }
        }
        ASSERT_TRUE(mounted->mounted());
        for (const auto& [folder, names] : folders) {
            SCOPED_TRACE(folder);
            const fs::path at = volume / folder;
            std::vector<std::string> listed = split_records(
                box.run(target().lister, {}, {.working_directory = at}).standard_output);
            std::vector<std::string> order = *names;
            if (drive.newest_first) {
                std::reverse(order.begin(), order.end());
            }
            order.insert(order.begin(), {".", ".."});
            ASSERT_EQ(listed, order) << "the README's table gives another order";
            const bool sorted_sweep = folder.ends_with("sorted sweep");
            const ProcessResult swept = box.run(sorted_sweep ? target().sorted : target().program,
                                                {}, {.working_directory = at});
            EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
            EXPECT_EQ(swept.standard_error, "");
            std::set<std::string> kept;
            if (sorted_sweep) {
                for (const std::string& name : sorted_names) {
                    if (name.ends_with(".avi")) {
                        kept.insert(name);
                    }
                }
            } else {
                kept.insert(order.begin(), order.end());
                for (const std::string& gone :
                     expected_sweep(order, [](auto&) { return false; }).deletion_requests) {
                    kept.erase(gone);
                }
            }
            kept.insert({".", ".."});
            std::set<std::string> left = {".", ".."};
            for (const auto& entry : fs::directory_iterator(at)) {
                left.insert(entry.path().filename().string());
            }
            EXPECT_EQ(left, kept);
        }
    }
    if (!not_tried.empty()) {
        GTEST_SKIP() << not_tried;
    }
}

}  // namespace
}  // namespace dirsweep::testing
