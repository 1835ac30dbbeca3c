// dirsweep-sorted --trash and --verbose, and dirsweep-preview --trash: each file the sweep would
// delete is moved into the trash with an info file that says where it was, or stays where it is;
// nothing is lost, copied or overwritten. Every case runs with a home of its own.

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <regex>

#include "support/trash_fixture.hpp"

namespace dirsweep::testing {
namespace {

using namespace std::string_literals;

using Trash = TrashAt<Place::everywhere>;
using PosixTrash = TrashAt<Place::posix>;
using NativeTrash = TrashAt<Place::native>;
using WindowsTrash = TrashAt<Place::windows>;

TEST_F(PosixTrash, EachCandidateGoesToTheHomeTrashWithAWholeInfoFileAsThePreviewSaid)
{
    // The case reads the trash with the desktop's own tool as well: without it, it skips before
    // any assertion.
    if (run_process({"trash-list", "--version"},
                    {.working_directory = box.base(), .capture_directory = box.base()})
                .exit_status == 127 &&
        !in_ci()) {
        GTEST_SKIP() << "trash-list is missing (bash scripts/setup.sh installs trash-cli)";
    }
    const std::string odd_bytes = "\xff [x]";  // not UTF-8
    const std::string czech = encode_utf8(U'Č') + "aj [x]";
    box.files({"Film [CZ].avi", "Film [CZ].nfo", "Film [CZ].srt", "a b%c [x].a", "a b%c [x].b",
               odd_bytes + ".a", odd_bytes + ".b", czech + ".a", czech + ".b", "ro [x].a"});
    box.file("ro [x].b", 0444);
    box.directory("ro [x].c");
    const std::vector<std::string> candidates = {"a b%c [x].b",   "Film [CZ].nfo", "Film [CZ].srt",
                                                 "ro [x].b",      "ro [x].c",      czech + ".b",
                                                 odd_bytes + ".b"};
    const std::vector<std::string> moved = {"a b%c [x].b", "Film [CZ].nfo", "Film [CZ].srt",
                                            czech + ".b", odd_bytes + ".b"};

    const ProcessResult preview = box.preview({"--trash", "-0"}, at_home());
    ASSERT_EQ(preview.exit_status, 0) << preview.standard_error;
    std::vector<std::string> to_trash;
    for (const auto& [fate, name] : preview_records(preview.standard_output)) {
        if (fate != "keep") {
            to_trash.push_back(name);
            EXPECT_EQ(fate, name.starts_with("ro") ? "refuse" : "trash") << name;
        }
    }
    EXPECT_EQ(to_trash, candidates);
    EXPECT_NE(preview.standard_error.find(" 5 to trash ("), std::string::npos)
        << preview.standard_error;
    EXPECT_NE(preview.standard_error.find("), 2 refused"), std::string::npos)
        << preview.standard_error;
    EXPECT_NE(preview.standard_error.find("the files would go to " + home_trash().string() +
                                          " (made at the first move)\n"),
              std::string::npos)
        << preview.standard_error;
    EXPECT_FALSE(fs::exists(home() / ".local")) << "the preview made the trash";

    const ProcessResult swept = box.sweep_sorted({"--trash", "--verbose"}, at_home());
    EXPECT_EQ(swept.exit_status, 0);
    EXPECT_EQ(lines_in_any_order(swept.standard_output),
              lines_in_any_order(
                  lines({"trashed a b%c [x].b", "trashed Film [CZ].nfo", "trashed Film [CZ].srt",
                         cat("trashed ", czech, ".b"), cat("trashed ", odd_bytes, ".b")},
                        "\n")));
    EXPECT_EQ(lines_in_any_order(swept.standard_error),
              lines_in_any_order(messages({"ro [x].b", "ro [x].c"}) +
                                 "dirsweep-sorted: 5 trashed (54 B), 2 refused, 5 kept\n"));
    EXPECT_TRUE(swept.standard_error.ends_with(" kept\n")) << "the summary comes last";
    const auto held = trashed_files(home_trash());
    EXPECT_EQ(held.size(), moved.size());
    for (const std::string& name : moved) {
        EXPECT_FALSE(box.exists(name)) << name;
        const auto found = held.find(in_work(name).string());
        ASSERT_NE(found, held.end()) << name << " has no info file giving its path";
        EXPECT_EQ(read_whole(home_trash() / "files" / found->second), name);
    }
    for (const std::string name : {"Film [CZ].avi", "a b%c [x].a", "ro [x].a", "ro [x].b"}) {
        EXPECT_EQ(read_whole(in_work(name)), name);
    }
    EXPECT_TRUE(fs::is_directory(in_work("ro [x].c")));

    // The desktop's own tools read the trash as written (trash-list shows bytes that are not
    // UTF-8 otherwise, so only the UTF-8 names are compared).
    const ProcessResult listed = run_process({"trash-list"}, at_home_in(box.base()));
    EXPECT_EQ(listed.exit_status, 0) << listed.standard_error;
    for (const std::string& name : {"a b%c [x].b"s, "Film [CZ].nfo"s, czech + ".b"}) {
        EXPECT_NE(listed.standard_output.find(cat(" ", in_work(name).string(), "\n")),
                  std::string::npos)
            << listed.standard_output;
    }
}

// A folder below is named in the trash's records by its own path, whether the kernel gives an
// open folder's path through /proc or only as the working directory's.
TEST_F(NativeTrash, AFolderBelowIsNamedByItsOwnPathWithOrWithoutProc)
{
    for (const std::string refused : {"", "readlink"}) {
        SCOPED_TRACE(refused.empty() ? "through /proc" : "without /proc");
        const std::string top = "tree" + std::to_string(refused.size());
        for (const std::string& folder : {top, top + "/a", top + "/a/b"}) {
            box.directory(folder);
        }
        box.files(
            {top + "/a/b/F [x].1", top + "/a/b/F [x].2", top + "/a/G [y].1", top + "/a/G [y].2"});
        const ProcessResult swept =
            box.sweep_sorted({"-r", "-t", top}, shimmed(at_home(), "", "", "", refused, ENOENT));
        EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
        const auto held = trashed_files(home_trash());
        for (const std::string& name : {top + "/a/b/F [x].2", top + "/a/G [y].2"}) {
            EXPECT_FALSE(box.exists(name)) << name;
            const auto found = held.find(in_work(name).string());
            ASSERT_NE(found, held.end()) << name << " has no info file giving its path";
            EXPECT_EQ(read_whole(home_trash() / "files" / found->second), name);
        }
    }
}

TEST_F(PosixTrash, ATakenNameInTheTrashGetsAnotherAndALongNameIsCutToFit)
{
    // A stray file in files/ without its info file, and a stray info file without its file:
    // each keeps what it holds.
    fs::create_directories(home_trash() / "files");
    fs::create_directories(home_trash() / "info");
    std::ofstream(home_trash() / "files" / "Film [CZ].srt") << "stray";
    std::ofstream(home_trash() / "info" / "Film [CZ].nfo.trashinfo") << "stray info";
    const std::string long_stem(240, 'n');  // with " [x].a", 246 bytes
    box.files({"Film [CZ].avi", "Film [CZ].nfo", "Film [CZ].srt", long_stem + " [x].a",
               long_stem + " [x].b"});

    const ProcessResult swept = box.sweep_sorted({"-t"}, at_home());
    EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
    EXPECT_EQ(swept.standard_error, "");
    EXPECT_EQ(read_whole(home_trash() / "files" / "Film [CZ].srt"), "stray");
    EXPECT_EQ(read_whole(home_trash() / "info" / "Film [CZ].nfo.trashinfo"), "stray info");
    fs::remove(home_trash() / "info" / "Film [CZ].nfo.trashinfo");  // not ours to read
    const auto held = trashed_files(home_trash());
    EXPECT_EQ(names_in(home_trash() / "info").size(), 3U) << "an info file without its file";
    for (const std::string& name : {"Film [CZ].nfo"s, "Film [CZ].srt"s, long_stem + " [x].b"}) {
        const auto found = held.find(in_work(name).string());
        ASSERT_NE(found, held.end()) << name;
        EXPECT_NE(found->second, name) << "the name was taken, or too long";
        EXPECT_LE(found->second.size() + std::string(".trashinfo").size(), 255U);
        EXPECT_EQ(read_whole(home_trash() / "files" / found->second), name);
        EXPECT_FALSE(box.exists(name));
    }
}

TEST_F(PosixTrash, AFileThatCannotBeMovedStaysWithoutAnInfoFile)
{
    box.files({"Film [CZ].avi", "Film [CZ].nfo", "Film [CZ].srt"});
    // A folder its user may not change: the info file is written, the rename refused.
    fs::permissions(box.work(), fs::perms(0555));
    if (geteuid() == 0) {
        ASSERT_EQ(chown(home().c_str(), unprivileged_id, unprivileged_id), 0);
    }
    const ProcessResult swept = box.sweep_sorted({"-tv"}, at_home({.as_unprivileged_user = true}));
    EXPECT_EQ(swept.exit_status, 0);
    EXPECT_EQ(swept.standard_output, "");
    // The reason is said once, with the first file it kept, whichever the file system's order
    // of removal takes first.
    std::multiset<std::string> said = lines_in_any_order(swept.standard_error);
    const std::string reason = ": not trashed: " + std::string(std::strerror(EACCES));
    EXPECT_EQ(said.erase("dirsweep-sorted: Film [CZ].nfo" + reason) +
                  said.erase("dirsweep-sorted: Film [CZ].srt" + reason),
              1U)
        << swept.standard_error;
    EXPECT_EQ(said, lines_in_any_order(messages({"Film [CZ].nfo", "Film [CZ].srt"}) +
                                       "dirsweep-sorted: 0 trashed, 2 refused, 1 kept\n"));
    EXPECT_TRUE(box.exists("Film [CZ].nfo") && box.exists("Film [CZ].srt"));
    EXPECT_TRUE(fs::is_directory(home_trash() / "info")) << "the trash was not reached";
    EXPECT_EQ(names_in(home_trash() / "info"), std::set<std::string>{});
    EXPECT_EQ(names_in(home_trash() / "files"), std::set<std::string>{});
}

TEST_F(PosixTrash, TheLogSaysWhatWentAndALogThatCannotBeWrittenStopsNothing)
{
    const std::string escape = "\x1b[31m [x]";
    box.files({"Film [CZ].avi", "Film [CZ].srt", escape + ".a", escape + ".b"});
    const ProcessResult on_screen = run_on_a_terminal(box, target().preview, {"-t"});
    // The preview escapes the name on a terminal; so does the log.
    const ProcessResult logged = run_on_a_terminal(box, target().sorted, {"-vy"});
    EXPECT_EQ(logged.exit_status, 0);
    // The terminal shows the log and then the summary on standard error.
    EXPECT_EQ(lines_in_any_order(logged.standard_output),
              lines_in_any_order("deleted \\x1b[31m [x].b\r\ndeleted Film [CZ].srt\r\n"
                                 "dirsweep-sorted: 2 deleted (24 B), 0 refused, 2 kept\r\n"));
    EXPECT_NE(on_screen.standard_output.find("\\x1b[31m [x].b"), std::string::npos);

    box.files({"Film [CZ].srt", escape + ".b"});
    const ProcessResult full = box.sweep_sorted({"-v"}, {.standard_output_full = true});
    EXPECT_EQ(full.exit_status, 1);
    EXPECT_EQ(full.standard_error,
              "dirsweep-sorted: 2 deleted (24 B), 0 refused, 2 kept\n"
              "dirsweep-sorted: standard output: No space left on device\n");
    EXPECT_FALSE(box.exists("Film [CZ].srt") || box.exists(escape + ".b"));
}

// A trash that can take no more ends the moves at the first that fails, says why and fails the
// run, as a holding folder that cannot take the sweep does.
TEST_F(NativeTrash, AFullFileSystemLosesNothingAndKeepsNoEmptyInfoFile)
{
    if (const char* reason = why_no_mount()) {
        GTEST_SKIP() << reason;
    }
    const fs::path small = box.base() / "small";
    const Mounted tmpfs(small, {"mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs"});
    ASSERT_TRUE(tmpfs.mounted());
    const fs::path folder = small / "w";
    const fs::path trash = small / "home/.local/share/Trash";
    fs::create_directories(folder);
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    const std::vector<std::string> names = {"Film [CZ].avi", "Film [CZ].nfo", "Film [CZ].srt",
                                            "Film [CZ].txt"};
    for (const std::string& name : names) {
        std::ofstream(folder / name) << name;
    }
    fill(small);
    ProcessOptions options;
    options.environment = {{"HOME", (small / "home").string()}, {"XDG_DATA_HOME", ""}};
    const ProcessResult swept = box.sweep_sorted({"-t", folder.string()}, options);
    EXPECT_EQ(swept.exit_status, 1);
    // Whichever the file system's order of removal takes first, it alone is tried.
    const std::string& said = swept.standard_error;
    const std::string first = said.substr(17, said.find(": ", 17) - 17);
    EXPECT_TRUE(first != names[0] && std::find(names.begin(), names.end(), first) != names.end())
        << said;
    EXPECT_EQ(said, "dirsweep-sorted: " + first + ": not trashed: " + std::strerror(ENOSPC) +
                        "; the trash can take no more, so nothing more is moved\n" +
                        messages({first}));
    for (const std::string& name : names) {
        EXPECT_EQ(read_whole(folder / name), name);
    }
    EXPECT_EQ(names_in(trash / "info"), std::set<std::string>{});
    EXPECT_EQ(names_in(trash / "files"), std::set<std::string>{});
}

// A second file system, with the folder below its top: the trash there is used, the home one
// is not, and every file is renamed, not copied.
TEST_F(NativeTrash, AnotherFileSystemUsesTheTrashAtItsTopWhereItMayBeUsed)
{
    if (const char* reason = why_no_mount()) {
        GTEST_SKIP() << reason;
    }
    const fs::path image = box.base() / "ext4.img";
    ASSERT_TRUE(made_image(image, 16U << 20U, {"mkfs.ext4", "-q", "-F"}));
    const fs::path top = box.base() / "ext4";
    const Mounted ext4(top, {"mount", "-o", "loop", image.string()});
    ASSERT_TRUE(ext4.mounted());
    const fs::path folder = top / "sub/w";

    // How the top directory's shared .Trash is set up, and which trash is then used.
    struct Case {
        const char* shared_trash;
        const char* used;
    };
    const Case cases[] = {
        {"none", ".Trash-0"},
        {"a link to a sticky folder", ".Trash-0"},
        {"a folder without the sticky bit", ".Trash-0"},
        {"a sticky folder", ".Trash/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shared_trash);
        for (const char* made : {".Trash", ".Trash-0", "sticky", "sub"}) {
            fs::remove_all(top / made);
        }
        fs::create_directories(folder);
        const std::string shared = c.shared_trash;
        if (shared != "none") {
            const fs::path real = shared.starts_with("a link") ? top / "sticky" : top / ".Trash";
            fs::create_directory(real);
            fs::permissions(real, fs::perms(shared.ends_with("sticky bit") ? 0777 : 01777));
            if (real != top / ".Trash") {
                fs::create_directory_symlink(real, top / ".Trash");
            }
        }
        for (const std::string name : {"Film [CZ].avi", "Film [CZ].srt"}) {
            std::ofstream(folder / name) << name;
        }
        struct stat before {};
        ASSERT_EQ(stat((folder / "Film [CZ].srt").c_str(), &before), 0);

        const ProcessResult swept = box.sweep_sorted({"-t", folder.string()}, at_home());
        EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
        EXPECT_EQ(swept.standard_error, "");
        const auto held = trashed_files(top / c.used);
        ASSERT_EQ(held.size(), 1U);
        EXPECT_EQ(held.begin()->first, "sub/w/Film [CZ].srt") << "Path= is relative to the top";
        struct stat after {};
        ASSERT_EQ(stat((top / c.used / "files" / held.begin()->second).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was copied, not renamed";
        EXPECT_TRUE(fs::exists(folder / "Film [CZ].avi"));
        EXPECT_FALSE(fs::exists(home() / ".local")) << "the home trash was used";
        EXPECT_EQ(names_in(top / "sticky"), std::set<std::string>{});
    }

    // A top directory the user may not write, and no trash there yet: nothing moves.
    for (const char* made : {".Trash", ".Trash-0", "sticky"}) {
        fs::remove_all(top / made);
    }
    std::ofstream(folder / "Film [CZ].srt") << "Film [CZ].srt";
    fs::permissions(top / "sub", fs::perms(0777));
    fs::permissions(folder, fs::perms(0777));
    ASSERT_EQ(chown(home().c_str(), unprivileged_id, unprivileged_id), 0);
    const std::string reason =
        folder.string() + ": no trash on this file system: " + (top / ".Trash-65534").string() +
        ": Permission denied\n";
    const ProcessResult preview =
        box.preview({"-t", folder.string()}, at_home({.as_unprivileged_user = true}));
    EXPECT_EQ(preview.exit_status, 1);
    EXPECT_EQ(preview.standard_output, "");
    EXPECT_EQ(preview.standard_error, "dirsweep-preview: " + reason);
    const ProcessResult swept =
        box.sweep_sorted({"-tv", folder.string()}, at_home({.as_unprivileged_user = true}));
    EXPECT_EQ(swept.exit_status, 1);
    EXPECT_EQ(swept.standard_output, "");
    EXPECT_EQ(swept.standard_error, "dirsweep-sorted: " + reason);
    EXPECT_TRUE(fs::exists(folder / "Film [CZ].srt"));
    EXPECT_EQ(names_in(top), (std::set<std::string>{"lost+found", "sub"}));
}

// On ext4, which removes faster so, dirsweep-sorted removes in the order of the files' inode
// numbers. Killed midway, it has removed only names the rule removes, those with the lowest
// numbers; a second run finishes it, as one whole sweep would.
using NativeRemovalOrder = NativeProgram;
TEST_F(NativeRemovalOrder, AKilledSweepRemovedOnlyWhatTheRuleRemovesAndASecondRunFinishesIt)
{
    if (const char* reason = why_no_mount()) {
        GTEST_SKIP() << reason;
    }
    const fs::path image = box.base() / "ext4.img";
    ASSERT_TRUE(made_image(image, std::uintmax_t{32} << 20U, {"mkfs.ext4", "-q"}));
    const fs::path disk = box.base() / "disk";
    const Mounted ext4(disk, {"mount", "-o", "loop", image.string()});
    ASSERT_TRUE(ext4.mounted());
    std::vector<std::string> names;
    for (int group = 0; group < 60; ++group) {
        for (const char* end : {".avi", ".srt", " (2).avi"}) {
            names.push_back("Film " + std::to_string(group) + " [CZ]" + end);
        }
    }
    // Made in a scattered order, so that the numbers follow neither the names nor the rule.
    std::shuffle(names.begin(), names.end(),
                 std::mt19937(11));  // NOLINT(cert-msc32-c,cert-msc51-cpp)
    const fs::path killed = disk / "killed";
    const fs::path whole = disk / "whole";
    for (const fs::path& folder : {killed, whole}) {
        fs::create_directory(folder);
        for (const std::string& name : names) {
            std::ofstream(folder / name) << name;
        }
    }
    const ProcessOptions in_whole = {.working_directory = whole, .capture_directory = box.base()};
    ASSERT_EQ(run_process({target().sorted}, in_whole).exit_status, 0);
    std::vector<std::pair<ino_t, std::string>> removed;  // by the whole sweep, with their numbers
    for (const std::string& name : names) {
        struct stat status {};
        if (!fs::exists(whole / name) && lstat((killed / name).c_str(), &status) == 0) {
            removed.emplace_back(status.st_ino, name);
        }
    }
    ASSERT_EQ(removed.size(), 120U);
    std::sort(removed.begin(), removed.end());
    const std::string last = removed[50].second;  // the 51st to go is never reached
    ProcessOptions in_killed = {.working_directory = killed, .capture_directory = box.base()};
    in_killed = shimmed(in_killed, "unlinkat", last, "kill -9 $PPID");
    EXPECT_EQ(run_process({target().sorted}, in_killed).exit_status, 128 + SIGKILL);
    for (std::size_t i = 0; i < removed.size(); ++i) {
        EXPECT_EQ(fs::exists(killed / removed[i].second), i >= 50) << removed[i].second;
    }
    for (const std::string& name : names) {
        if (fs::exists(whole / name)) {
            EXPECT_TRUE(fs::exists(killed / name)) << name << ", which the rule keeps, is gone";
        }
    }
    const ProcessResult finished = run_process(
        {target().sorted}, {.working_directory = killed, .capture_directory = box.base()});
    EXPECT_EQ(finished.exit_status, 0) << finished.standard_error;
    for (const std::string& name : names) {
        EXPECT_EQ(fs::exists(killed / name), fs::exists(whole / name)) << name;
    }
}

// A top directory that every user may write (a shared disk, mode 1777), where another user
// makes the trash's folders, open to all, just before this user would: at the very call that
// makes them, or before the sweep. A folder that is not this user's alone is never used.
TEST_F(NativeTrash, ATrashFolderAnotherUserMadeIsNeverUsed)
{
    if (const char* reason = why_no_mount()) {
        GTEST_SKIP() << reason;
    }
    const fs::path top = box.base() / "shared";
    const Mounted tmpfs(top, {"mount", "-t", "tmpfs", "-o", "size=1m,mode=1777", "tmpfs"});
    ASSERT_TRUE(tmpfs.mounted());
    const fs::path folder = top / "w";
    const std::string others = std::to_string(unprivileged_id);
    const auto made_by_another = [&](const fs::path& trash) {
        return "mkdir -p " + quoted(trash / "files") + " " + quoted(trash / "info") +
               " && chmod -R 777 " + quoted(trash) + " && chown -R " + others + ":" + others + " " +
               quoted(trash);
    };
    struct Case {
        const char* what = nullptr;
        // The folder another user makes at the call that would make it.
        const char* raced = nullptr;
        const char* used = nullptr;    // where the file goes; null: nowhere
        const char* reason = nullptr;  // why nothing goes, where nothing does
        unsigned mode = 0777;          // of a .Trash-0 made before the sweep
        bool shared_trash = false;     // a sticky .Trash at the top
        bool same_group_user = false;  // .Trash-0 made by another user of this user's group
    };
    const char* const open_to_others =
        "open to other users, where the trash must be for this user alone (mode 700)";
    const char* const others_folder = "another user's folder, where the trash must be this user's";
    const Case cases[] = {
        {.what = ".Trash-0 made by another user at the call",
         .raced = ".Trash-0",
         .reason = others_folder},
        {.what = ".Trash/0 made by another user at the call: .Trash-0 instead",
         .raced = "0",
         .used = ".Trash-0",
         .shared_trash = true},
        {.what = ".Trash-0 this user's, but open to all", .reason = open_to_others},
        {.what = ".Trash-0 this user's, but others may read it",
         .reason = open_to_others,
         .mode = 0755},
        {.what = ".Trash-0 another user's of this user's group",
         .reason = others_folder,
         .mode = 0700,
         .same_group_user = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* made : {".Trash", ".Trash-0", "w"}) {
            fs::remove_all(top / made);
        }
        fs::create_directories(folder);
        for (const std::string name : {"F [x].a", "F [x].b"}) {
            std::ofstream(folder / name) << name;
        }
        if (c.shared_trash) {
            fs::create_directory(top / ".Trash");
            fs::permissions(top / ".Trash", fs::perms(01777));
        }
        ProcessOptions options = at_home();
        if (c.raced != nullptr) {
            const fs::path raced = c.shared_trash ? top / ".Trash" / c.raced : top / c.raced;
            options = shimmed(options, "mkdir,mkdirat", c.raced, made_by_another(raced));
        } else {
            fs::create_directories(top / ".Trash-0/files");
            fs::create_directories(top / ".Trash-0/info");
            fs::permissions(top / ".Trash-0", fs::perms(c.mode));
            if (c.same_group_user) {
                for (const char* part : {"", "/files", "/info"}) {
                    const fs::path made = top / (".Trash-0"s + part);
                    ASSERT_EQ(chown(made.c_str(), unprivileged_id, getegid()), 0);
                    fs::permissions(made, fs::perms(0770));
                }
            }
        }
        if (c.raced == nullptr) {
            // A preview changes no mode to learn whether it is kept: tmpfs keeps one.
            const ProcessResult preview = box.preview({"-t", folder.string()}, options);
            EXPECT_EQ(preview.exit_status, 1);
            EXPECT_EQ(preview.standard_error,
                      "dirsweep-preview: " + folder.string() + ": no trash on this file system: " +
                          (top / ".Trash-0").string() + ": " + c.reason + "\n");
        }
        const ProcessResult swept = box.sweep_sorted({"-t", folder.string()}, options);
        if (c.used == nullptr) {
            EXPECT_EQ(swept.exit_status, 1);
            EXPECT_EQ(swept.standard_error,
                      "dirsweep-sorted: " + folder.string() + ": no trash on this file system: " +
                          (top / ".Trash-0").string() + ": " + c.reason + "\n");
            EXPECT_TRUE(fs::exists(folder / "F [x].b"));
        } else {
            EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
            EXPECT_EQ(trashed_files(top / c.used).size(), 1U);
        }
        if (c.raced == nullptr && !c.same_group_user) {
            EXPECT_EQ(fs::status(top / ".Trash-0").permissions(), fs::perms(c.mode))
                << "the refused folder was not left as it was found";
        }
        for (const fs::path& theirs : {top / ".Trash-0/files", top / ".Trash/0/files"}) {
            if (fs::exists(theirs) && fs::status(theirs).permissions() == fs::perms(0777)) {
                EXPECT_EQ(names_in(theirs), std::set<std::string>{}) << theirs;
            }
        }
    }
}

// FAT, exFAT and NTFS drives keep no mode of their own: their mount gives every folder one owner
// and mode, and a chmod changes nothing. Mounted for the user with others kept from writing (as a
// desktop mounts them), the trash there is used and the restore reads it; mounted for another user
// or open to all, nothing moves, the message names the mount options, and the drive is left as
// it was. Run as an ordinary user, as root may write anywhere.
TEST_F(NativeTrash, ADriveThatKeepsNoModeTakesTheTrashWhereItsMountAllowsAndIsLeftAsItWasWhereNot)
{
    if (const std::string missing =
            why_no_fuse_drive("losetup mkfs.exfat mount.exfat-fuse mkntfs ntfs-3g");
        !missing.empty()) {
        if (in_ci()) {
            ADD_FAILURE() << missing;
        }
        GTEST_SKIP() << missing;
    }
    const std::string user = std::to_string(unprivileged_id);
    const std::string for_user = "uid=" + user + ",gid=" + user;
    const std::string advice = "; this drive's mount decides every folder's owner and mode: mount ";
    const std::string closing = "umask=0077 (FAT and exFAT: or dmask=0022) for a trash";
    struct Case {
        std::string what;
        bool ntfs;
        std::string options;  // empty: the driver's own
        std::string reason;   // why nothing moves; empty: the file goes to the trash
        std::string needs;    // the mount options the message names
    };
    const Case cases[] = {
        {"exFAT as a desktop mounts it", false, for_user + ",dmask=0022,fmask=0133", "", ""},
        {"exFAT for the user alone", false, for_user + ",umask=0077", "", ""},
        {"exFAT with the driver's own options", false, "",
         "another user's folder, where the trash must be this user's",
         "uid=" + user + " and " + closing},
        {"exFAT for the user, open to all", false, for_user + ",umask=0",
         "open to other users, where the trash must be for this user alone (mode 700)", closing},
        {"NTFS with the driver's own options", true, "",
         "another user's folder, where the trash must be this user's",
         "uid=" + user + " and " + closing},
        {"NTFS for the user", true, for_user + ",umask=0022", "", ""},
    };
    const ProcessOptions as_user = at_home({.as_unprivileged_user = true});
    int drives = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An image and a mount point of each case's own: a FUSE driver unmounted lazily may
        // still be writing to the last one.
        const std::string number = std::to_string(++drives);
        const fs::path image = box.base() / ("drive" + number + ".img");
        const fs::path top = box.base() / ("drive" + number);
        const fs::path folder = top / "Films";
        ASSERT_TRUE(made_image(image, std::uintmax_t{16} << 20U,
                               c.ntfs ? std::vector<std::string>{"mkntfs", "-F", "-q", "-f"}
                                      : std::vector<std::string>{"mkfs.exfat"}));
        std::optional<LoopDevice> loop;
        std::vector<std::string> mount = {"ntfs-3g", image.string()};
        if (!c.ntfs) {
            loop.emplace(image, box.base());
            ASSERT_FALSE(loop->device().empty()) << loop->error();
            mount = {"mount.exfat-fuse", loop->device()};
        }
        if (!c.options.empty()) {
            mount.insert(mount.begin() + 1, {"-o", c.options});
        }
        const Mounted drive(top, mount);
        ASSERT_TRUE(drive.mounted()) << "could not mount the drive";
        fs::create_directory(folder);
        for (const std::string name : {"Film [CZ].avi", "Film [CZ].srt"}) {
            std::ofstream(folder / name) << name;
        }
        fs::permissions(folder, fs::perms(0777));  // the drive's mount may not let this change
        const std::set<std::string> before = names_in(top);
        const fs::path trash = top / (".Trash-" + user);
        const ProcessResult preview = box.preview({"-t", folder.string()}, as_user);
        const ProcessResult swept = box.sweep_sorted({"-t", folder.string()}, as_user);
        if (c.reason.empty()) {
            EXPECT_EQ(preview.exit_status, 0) << preview.standard_error;
            EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
            EXPECT_EQ(trashed_files(trash).size(), 1U);
            EXPECT_FALSE(fs::exists(folder / "Film [CZ].srt"));
            const ProcessResult restored = box.restore({"--last", folder.string()}, as_user);
            EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
            EXPECT_EQ(read_whole(folder / "Film [CZ].srt"), "Film [CZ].srt");
            EXPECT_EQ(trashed_files(trash).size(), 0U);
        } else {
            const std::string message =
                folder.string() + ": no trash on this file system: " + trash.string() + ": " +
                c.reason + advice + top.string() + " with " + c.needs + "\n";
            EXPECT_EQ(preview.exit_status, 1);
            EXPECT_EQ(preview.standard_error, "dirsweep-preview: " + message);
            EXPECT_EQ(swept.exit_status, 1);
            EXPECT_EQ(swept.standard_error, "dirsweep-sorted: " + message);
            EXPECT_TRUE(fs::exists(folder / "Film [CZ].srt"));
            EXPECT_EQ(names_in(top), before) << "the drive was not left as it was";
        }
    }
}

// Another file renamed onto the name while the file is being moved (a download finishing):
// what arrives in the trash or the holding folder is not the file judged, and goes back without
// replacing anything, refused; nothing is ever unlinked in the swept folder. With a rename that
// refuses to replace, and where the file system has none (NFS, sshfs, ntfs-3g: renameat2 says
// EINVAL), the other file arriving before the move begins or once it has begun.
TEST_F(NativeTrash, AFileThatTakesTheNameDuringTheMoveGoesBackAndIsReported)
{
    box.files({"F [x].a"});
    const fs::path held = box.base() / "held";
    fs::create_directory(held);
    fs::permissions(held, fs::perms(0700));
    const std::string step =
        "mv " + quoted(box.base() / "other") + " " + quoted(in_work("F [x].b"));
    struct Case {
        const char* calls;    // the step comes just before the first of these on the name
        const char* refused;  // a call that fails with EINVAL
    };
    for (const std::string& move : {"-t"s, "--move-to=" + held.string()}) {
        for (const Case c : {Case{"unlinkat,renameat,renameat2", ""},
                             Case{"unlinkat,renameat,renameat2", "renameat2"},
                             Case{"unlinkat,renameat", "renameat2"}}) {
            SCOPED_TRACE(move + " " + c.calls + " refused: " + c.refused);
            box.files({"F [x].b"});
            std::ofstream(box.base() / "other") << "other bytes";
            const ProcessResult swept =
                box.sweep_sorted({"-v", move}, shimmed(at_home(), c.calls, "F [x].b", step,
                                                       c.refused, *c.refused == 0 ? 0 : EINVAL));
            EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
            EXPECT_EQ(swept.standard_output, "");
            EXPECT_EQ(swept.standard_error, messages({"F [x].b"}) + "dirsweep-sorted: 0 " +
                                                (move == "-t" ? "trashed" : "moved") +
                                                ", 1 refused, 1 kept\n");
            ASSERT_TRUE(fs::exists(in_work("F [x].b"))) << "the file that took the name is lost";
            EXPECT_EQ(read_whole(in_work("F [x].b")), "other bytes");
            EXPECT_EQ(trashed_files(home_trash()).size(), 0U);
            EXPECT_EQ(names_in(home_trash() / "files").size(), 0U);
            EXPECT_EQ(names_in(held), std::set<std::string>{}) << "the holding folder kept some";
        }
    }
}

// A record that cannot be written (a failing disk): the file stays where it was, its record
// is taken back, and the reason is said; into the trash and into a holding folder alike.
TEST_F(NativeTrash, AMoveWhoseRecordCannotBeWrittenLeavesItsFile)
{
    const fs::path held = box.base() / "held";
    fs::create_directory(held);
    fs::permissions(held, fs::perms(0700));
    struct Case {
        std::string option;
        std::string word;
        const char* writes_first;  // what is written whole before the failing write
    };
    for (const Case& c :
         {Case{"-t", "trashed", "0"}, Case{"--move-to=" + held.string(), "moved", "1"}}) {
        SCOPED_TRACE(c.option);
        box.files({"F [x].a", "F [x].b"});
        ProcessOptions options = shimmed(at_home(), "", "", "", "write", EIO);
        options.environment.emplace_back("DIRSWEEP_SHIM_WRITES", c.writes_first);
        const ProcessResult swept = box.sweep_sorted({c.option}, options);
        EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
        EXPECT_EQ(swept.standard_error, "dirsweep-sorted: F [x].b: not " + c.word + ": " +
                                            std::strerror(EIO) + "\n" + messages({"F [x].b"}));
        EXPECT_EQ(read_whole(in_work("F [x].b")), "F [x].b");
        EXPECT_EQ(names_in(home_trash() / "info"), std::set<std::string>{});
        EXPECT_EQ(names_in(held), std::set<std::string>{});
    }
}

// One sweep, one time: every info file it writes gives the sweep's time, though the sweep spans
// seconds (here a second passes as the first file is moved, before the next is begun).
TEST_F(NativeTrash, EveryFileOfOneSweepGetsTheSweepsDeletionDate)
{
    box.files({"S [x].a", "S [x].b", "S [x].c"});
    const ProcessResult swept =
        box.sweep_sorted({"-t"}, shimmed(at_home(), "renameat2", "S [x].b", "sleep 1.2"));
    EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
    std::set<std::string> dates;
    for (const std::string& info : names_in(home_trash() / "info")) {
        const std::string text = read_whole(home_trash() / "info" / info);
        const std::size_t at = text.find("\nDeletionDate=");
        ASSERT_NE(at, std::string::npos) << text;
        dates.insert(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
    }
    EXPECT_EQ(names_in(home_trash() / "info").size(), 2U);
    EXPECT_EQ(dates.size(), 1U) << ::testing::PrintToString(dates);
}

// A file system gone read-only between the info file and the rename (its driver met an error):
// the file stays, and the record that cannot be taken back is named.
TEST_F(NativeTrash, ARecordThatCannotBeTakenBackIsNamed)
{
    box.files({"F [x].a", "F [x].b"});
    const std::string read_only = std::to_string(EROFS);
    const ProcessResult swept = box.sweep_sorted(
        {"-t"},
        shimmed(at_home(), "", "", "", "renameat2:" + read_only + ",unlinkat:" + read_only));
    const fs::path record = home_trash() / "info/F [x].b.trashinfo";
    EXPECT_EQ(swept.exit_status, 0);
    EXPECT_EQ(swept.standard_error,
              "dirsweep-sorted: " + record.string() +
                  ": a record left in the trash for a file that stayed: Read-only file system\n" +
                  messages({"F [x].b"}));
    EXPECT_TRUE(fs::exists(in_work("F [x].b")));
    EXPECT_TRUE(fs::exists(record));
}

// Root sweeping with a user's HOME makes nothing in that user's home; a home trash that is a
// link is not used, and the preview says so as the sweep does.
TEST_F(PosixTrash, ATrashThatCannotBeUsedMovesNothingAndThePreviewSaysSo)
{
    struct Case {
        const char* what;
        std::function<void()> set_up;
        fs::path folder;
        fs::path concerned;
        const char* reason;
    };
    const fs::path elsewhere = box.base() / "elsewhere";
    std::vector<Case> cases = {
        {"a home trash that is a link",
         [&] {
             fs::create_directories(home() / ".local/share");
             fs::create_directories(elsewhere / "files");
             fs::create_directories(elsewhere / "info");
             fs::create_directory_symlink(elsewhere, home_trash());
         },
         box.work(), home_trash(),
         "a link or a file, where the trash must be a folder of this user's"},
        // Others may read a home trash, as desktops make it, but none may write its records.
        {"a home trash others may write in",
         [&] {
             fs::create_directories(home_trash() / "files");
             fs::create_directories(home_trash() / "info");
             fs::permissions(home_trash() / "info", fs::perms(0777));
         },
         box.work(), home_trash() / "info",
         "others may write in it, where the trash must be writable by this user alone"},
    };
    if (geteuid() == 0) {
        cases.push_back(
            {"root with a user's HOME",
             [&] { ASSERT_EQ(chown(home().c_str(), unprivileged_id, unprivileged_id), 0); },
             box.work(), home(),
             "would be made in another user's folder, which this user leaves alone"});
    }
    box.files({"F [x].a", "F [x].b"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home());
        fs::remove_all(elsewhere);
        fs::create_directory(home());
        c.set_up();
        const std::string reason = c.folder.string() +
                                   ": no trash on this file system: " + c.concerned.string() +
                                   ": " + c.reason + "\n";
        const ProcessResult preview = box.preview({"-t", c.folder.string()}, at_home());
        EXPECT_EQ(preview.exit_status, 1);
        EXPECT_EQ(preview.standard_error, "dirsweep-preview: " + reason);
        const ProcessResult swept = box.sweep_sorted({"-t", c.folder.string()}, at_home());
        EXPECT_EQ(swept.exit_status, 1);
        EXPECT_EQ(swept.standard_error, "dirsweep-sorted: " + reason);
        EXPECT_TRUE(fs::exists(c.folder / "F [x].b"));
        EXPECT_EQ(names_in(elsewhere / "files"), std::set<std::string>{});
        if (geteuid() == 0 && c.concerned == home()) {
            EXPECT_FALSE(fs::exists(home() / ".local")) << "made in the user's home";
        }
    }
}

// A trash's files/ or info/, or a folder inside one, however it is reached (here directly, and
// through a bind mount of files/ elsewhere), is never swept: a deletion would leave records of
// files that are gone, and a move would nest a trash in the trash. The home trash and the trash
// at the top of the folder's file system alike.
TEST_F(NativeTrash, AFolderOfATrashIsNeverSweptHoweverItIsReached)
{
    if (const char* reason = why_no_mount()) {
        GTEST_SKIP() << reason;
    }
    const fs::path top = box.base() / "disk";
    const Mounted tmpfs(top, {"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs"});
    ASSERT_TRUE(tmpfs.mounted());
    const fs::path top_trash = top / ".Trash-0";
    const fs::path bound = box.base() / "bound";
    fs::create_directory(bound);
    for (const fs::path& trash : {home_trash(), top_trash}) {
        fs::create_directories(trash / "files/w");
        fs::create_directories(trash / "info");
        fs::permissions(trash, fs::perms(0700));
        for (const fs::path& folder : {trash / "files", trash / "files/w", trash / "info"}) {
            for (const std::string name : {"F [x].a", "F [x].b"}) {
                std::ofstream(folder / name) << name;
            }
        }
    }
    struct Reached {
        fs::path folder;
        std::vector<ProcessOptions::BindMount> mounts;
    };
    const std::vector<Reached> ways = {
        {home_trash() / "files", {}},
        {home_trash() / "files/w", {}},
        {home_trash() / "info", {}},
        {top_trash / "files/w", {}},
        {bound, {{.source = home_trash() / "files", .target = bound}}},
        {bound / "w", {{.source = top_trash / "files", .target = bound}}},
    };
    const std::string reason =
        ": a trash of this user's or a folder inside one, whose records a sweep there would "
        "break\n";
    for (const Reached& way : ways) {
        SCOPED_TRACE(way.folder.string());
        ProcessOptions options = at_home();
        options.bind_mounts = way.mounts;
        options.working_directory = box.base();
        // Moved or deleted, and the preview of either.
        for (const std::string flag : {"-t", "-s"}) {
            const std::vector<std::string> args = {flag, way.folder.string()};
            const ProcessResult swept =
                box.sweep_sorted(flag == "-t" ? args : std::vector{way.folder.string()}, options);
            EXPECT_EQ(swept.exit_status, 1);
            EXPECT_EQ(swept.standard_error, "dirsweep-sorted: " + way.folder.string() + reason);
            const ProcessResult shown = box.preview(args, options);
            EXPECT_EQ(shown.exit_status, 1);
            EXPECT_EQ(shown.standard_error, "dirsweep-preview: " + way.folder.string() + reason);
        }
    }
    for (const fs::path& trash : {home_trash(), top_trash}) {
        EXPECT_TRUE(fs::exists(trash / "files/F [x].b"));
        EXPECT_TRUE(fs::exists(trash / "files/w/F [x].b"));
        EXPECT_TRUE(fs::exists(trash / "info/F [x].b"));
        EXPECT_FALSE(fs::exists(trash / "files/.Trash-0"));
    }
}

// A folder reached through a bind mount (of a folder of the home's own file system): its files
// cannot be renamed out of that mount, so they go to the trash at its mount point, which the
// desktop's tools find, and the preview says so.
TEST_F(NativeTrash, AFolderReachedThroughABindMountUsesTheTrashAtThatMount)
{
    if (const char* reason = why_no_mount()) {
        GTEST_SKIP() << reason;
    }
    const fs::path data = box.base() / "data";
    const fs::path bound = box.base() / "bound";
    fs::create_directories(data / "w");
    fs::create_directory(bound);
    for (const std::string name : {"F [x].a", "F [x].b"}) {
        std::ofstream(data / "w" / name) << name;
    }
    ProcessOptions options = at_home();
    options.bind_mounts = {{.source = data, .target = bound}};
    options.working_directory = box.base();
    const fs::path folder = bound / "w";
    const ProcessResult preview = box.preview({"-t", folder.string()}, options);
    EXPECT_EQ(preview.exit_status, 0);
    EXPECT_NE(preview.standard_error.find("the files would go to " + (bound / ".Trash-0").string() +
                                          " (made at the first move)\n"),
              std::string::npos)
        << preview.standard_error;
    const ProcessResult swept = box.sweep_sorted({"-tv", folder.string()}, options);
    EXPECT_EQ(swept.exit_status, 0);
    EXPECT_EQ(swept.standard_error, "dirsweep-sorted: 1 trashed (7 B), 0 refused, 1 kept\n");
    EXPECT_EQ(swept.standard_output, "trashed F [x].b\n");
    const auto held = trashed_files(data / ".Trash-0");
    ASSERT_EQ(held.size(), 1U);
    EXPECT_EQ(held.begin()->first, "w/F [x].b");
    EXPECT_FALSE(fs::exists(home() / ".local")) << "the home trash was used";

    ProcessOptions listing = options;
    listing.capture_directory = box.base();
    const ProcessResult listed = run_process({"trash-list"}, listing);
    EXPECT_EQ(listed.exit_status, 0) << listed.standard_error;
    EXPECT_NE(listed.standard_output.find(" " + (folder / "F [x].b").string() + "\n"),
              std::string::npos)
        << listed.standard_output;
}

// A btrfs subvolume that is not mounted on its own has a device of its own, and its files
// cannot be renamed out of it: they go to the trash at its root, which the preview names as
// one that desktop trash views do not show.
TEST_F(NativeTrash, ABtrfsSubvolumesFilesGoToItsOwnTrashAndThePreviewSaysWhere)
{
    if (const char* reason = why_no_mount()) {
        GTEST_SKIP() << reason;
    }
    const fs::path image = box.base() / "btrfs.img";
    ASSERT_TRUE(made_image(image, 256U << 20U, {"mkfs.btrfs", "-q", "-f"}));
    const fs::path top = box.base() / "btrfs";
    const Mounted btrfs(top, {"mount", "-o", "loop", image.string()});
    ASSERT_TRUE(btrfs.mounted());
    ASSERT_TRUE(run_quietly({"btrfs", "-q", "subvolume", "create", (top / "vol").string()}));
    const fs::path folder = top / "vol/w";
    fs::create_directories(folder);
    for (const std::string name : {"F [x].a", "F [x].b"}) {
        std::ofstream(folder / name) << name;
    }
    const fs::path trash = top / "vol/.Trash-0";
    const ProcessResult preview = box.preview({"-t", folder.string()}, at_home());
    EXPECT_EQ(preview.exit_status, 0);
    EXPECT_NE(preview.standard_error.find(
                  "the files would go to " + trash.string() +
                  " (made at the first move) (a btrfs subvolume's own trash, which desktop trash "
                  "views do not show)\n"),
              std::string::npos)
        << preview.standard_error;
    const ProcessResult swept = box.sweep_sorted({"-t", folder.string()}, at_home());
    EXPECT_EQ(swept.exit_status, 0);
    EXPECT_EQ(swept.standard_error, "");
    const auto held = trashed_files(trash);
    ASSERT_EQ(held.size(), 1U);
    EXPECT_EQ(held.begin()->first, "w/F [x].b");

    // A tree's sweep over the subvolume and beside it fills both trashes; its undo reads both.
    const fs::path beside = top / "lib";
    fs::create_directories(beside);
    for (const std::string name : {"G [x].a", "G [x].b"}) {
        std::ofstream(beside / name) << name;
        std::ofstream(folder / ("H" + name.substr(1))) << name;
    }
    const ProcessResult tree = box.sweep_sorted({"-r", "-t", top.string()}, at_home());
    EXPECT_EQ(tree.exit_status, 0) << tree.standard_error;
    EXPECT_FALSE(fs::exists(beside / "G [x].b") || fs::exists(folder / "H [x].b"));
    const ProcessResult restored = box.restore({"-r", "--last", top.string()}, at_home());
    EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
    EXPECT_TRUE(fs::exists(beside / "G [x].b"));
    EXPECT_TRUE(fs::exists(folder / "H [x].b")) << "the subvolume's trash was not read";
}

// With --prefer, the member chosen stays and the others move, as the preview said; Wine keeps
// its Recycle Bin in the home trash too.
TEST_F(Trash, APreferredMemberStaysAndTheOthersMoveAsThePreviewSaid)
{
    fs::create_directories(home() / ".local/share");
    box.files({"T [!] (1).zip", "T [!].7z", "T [!].zip", "V [x].avi", "V [x].mkv"});
    const std::vector<std::string> chosen = {"--prefer=].zip,.mkv", "-t"};
    std::vector<std::string> shown_arguments = chosen;
    shown_arguments.emplace_back("-0");
    const ProcessResult shown = box.preview(shown_arguments, at_home());
    EXPECT_EQ(shown.exit_status, 0) << shown.standard_error;
    std::set<std::string> to_trash;
    for (const Record& record : preview_records(shown.standard_output)) {
        if (record.fate == "trash") {
            to_trash.insert(record.name);
        }
    }
    EXPECT_EQ(to_trash, (std::set<std::string>{"T [!] (1).zip", "T [!].7z", "V [x].avi"}));
    std::vector<std::string> swept_arguments = chosen;
    swept_arguments.emplace_back("-0");
    const ProcessResult swept = box.sweep_sorted(swept_arguments, at_home());
    EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
    std::set<std::string> trashed;
    for (const Record& record : preview_records(swept.standard_output)) {
        EXPECT_EQ(record.fate, "trashed");
        trashed.insert(record.name);
    }
    EXPECT_EQ(trashed, to_trash);
    EXPECT_EQ(names_in(home_trash() / "files"), to_trash);
    EXPECT_EQ(box.names_with_dots(), (std::set<std::string>{".", "..", "T [!].zip", "V [x].mkv"}));
}

// Wine keeps the Recycle Bin in the home trash of the Linux user, and this case's home is its
// own.
TEST_F(WindowsTrash, CandidatesArriveInTheRecycleBinAndANameNoPlainPathNamesIsRefused)
{
    // Wine makes the trash where it is missing, but not the folders above it.
    fs::create_directories(home() / ".local/share");
    // A plain path drops the trailing dot: "twin [x].txt." would name the file kept.
    box.files({"Film [CZ].avi", "Film [CZ].srt", "twin [x].txt", "twin [x].txt."});
    const ProcessResult preview = box.preview({"-t0"}, at_home());
    EXPECT_EQ(preview.exit_status, 0) << preview.standard_error;
    EXPECT_EQ(preview.standard_output,
              "keep\t.\0keep\t..\0keep\tFilm [CZ].avi\0trash\tFilm [CZ].srt\0"
              "keep\ttwin [x].txt\0refuse\ttwin [x].txt.\0"s);
    EXPECT_NE(preview.standard_error.find("the files would go to the Recycle Bin of drive Z:\\"),
              std::string::npos)
        << preview.standard_error;
    // Refused for its name, though Wine, which drops the dot from the final path, would refuse
    // it as a link too.
    const ProcessResult shown = box.preview({"-t"}, at_home());
    EXPECT_NE(shown.standard_output.find("refuse: bad name   twin [x].txt.\r\n"), std::string::npos)
        << shown.standard_output;

    const ProcessResult swept = box.sweep_sorted({"--trash", "-v"}, at_home());
    EXPECT_EQ(swept.exit_status, 0);
    EXPECT_EQ(swept.standard_output, "trashed Film [CZ].srt\r\n");
    EXPECT_EQ(swept.standard_error, messages({"twin [x].txt."}) +
                                        "dirsweep-sorted: 1 trashed (13 B), 1 refused, 2 kept\r\n");
    EXPECT_EQ(read_whole(home_trash() / "files" / "Film [CZ].srt"), "Film [CZ].srt");
    EXPECT_FALSE(box.exists("Film [CZ].srt"));
    for (const std::string name : {"Film [CZ].avi", "twin [x].txt", "twin [x].txt."}) {
        EXPECT_EQ(read_whole(in_work(name)), name);
    }
}

TEST_F(WindowsTrash, ARecycleBinThatTakesNothingIsAFailureNotASuccess)
{
    box.files({"Film [CZ].avi", "Film [CZ].srt"});
    // One that cannot be read: nothing is tried.
    fs::create_directories(home() / ".local/share");
    std::ofstream(home_trash()) << "not a folder";
    const ProcessResult unreadable = box.sweep_sorted({"-tv"}, at_home());
    EXPECT_EQ(unreadable.exit_status, 1);
    EXPECT_EQ(unreadable.standard_output, "");
    EXPECT_EQ(unreadable.standard_error,
              "dirsweep-sorted: .: no trash on this file system: the Recycle Bin of drive Z:\\ "
              "cannot be read, so a move could not be told from a deletion for good" +
                  target().line_end());
    EXPECT_TRUE(box.exists("Film [CZ].srt"));

    // One that can be read and not written: each file stays, and says so.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to mount the trash read-only";
    }
    fs::remove(home_trash());
    fs::create_directories(home_trash() / "files");
    fs::create_directories(home_trash() / "info");
    // Mounted for every process, since Wine's server makes and renames the files.
    const Mounted bound(home_trash(), {"mount", "--bind", home_trash().string()});
    ASSERT_TRUE(bound.mounted());
    ASSERT_TRUE(run_quietly({"mount", "-o", "remount,bind,ro", home_trash().string()}));
    const ProcessResult refused = box.sweep_sorted({"-tv"}, at_home());
    EXPECT_EQ(refused.exit_status, 0);
    EXPECT_EQ(refused.standard_output, "");
    EXPECT_EQ(refused.standard_error,
              messages({"Film [CZ].srt"}) + "dirsweep-sorted: 0 trashed, 1 refused, 1 kept\r\n");
    EXPECT_EQ(read_whole(in_work("Film [CZ].srt")), "Film [CZ].srt");
    EXPECT_EQ(names_in(home_trash() / "files"), std::set<std::string>{});
}

// A path of the sandbox as a Windows program names it.
std::string windows_path_of(const fs::path& path)
{
    std::string named = "Z:" + path.string();
    std::replace(named.begin(), named.end(), '/', '\\');
    return named;
}

// The shell takes plain paths, which drop a trailing dot or space from every part of a path and
// take a device's name for the device: a folder whose plain path would name another moves
// nothing, and a file named so stays; a link is never handed to the shell, which would move its
// target.
TEST_F(WindowsTrash, WhatThePlainPathsWouldNameOtherwiseIsNeverHandedToTheShell)
{
    fs::create_directories(home() / ".local/share");
    for (const char* folder : {"B.", "B", "P./sub", "P/sub", "Q..", "Q", "COM1", "NUL .x"}) {
        fs::create_directories(box.work() / folder);
        for (const std::string name : {"A [x].avi", "A [x].srt"}) {
            std::ofstream(box.work() / folder / name) << name;
        }
    }
    const std::string reason =
        ": no trash on this file system: a part of its path ends in a dot or a space or is a "
        "device's name, so the Recycle Bin's plain paths would name another folder\r\n";
    for (const char* folder : {"B.", "P./sub", "Q..", "COM1", "NUL .x"}) {
        SCOPED_TRACE(folder);
        const std::string given = R"(\\?\)" + windows_path_of(box.work() / folder);
        const ProcessResult preview = box.preview({"-t", given}, at_home());
        EXPECT_EQ(preview.exit_status, 1);
        EXPECT_TRUE(preview.standard_error.ends_with(reason)) << preview.standard_error;
        const ProcessResult swept = box.sweep_sorted({"-tv", given}, at_home());
        EXPECT_EQ(swept.exit_status, 1);
        EXPECT_EQ(swept.standard_output, "");
        EXPECT_TRUE(swept.standard_error.ends_with(reason)) << swept.standard_error;
    }
    for (const char* folder : {"B.", "B", "P./sub", "P/sub", "Q..", "Q", "COM1", "NUL .x"}) {
        EXPECT_TRUE(fs::exists(box.work() / folder / "A [x].srt")) << folder;
    }

    // Files: a device's name, and a link (Wine lists a file link as a plain file).
    std::ofstream(box.base() / "target.exe") << "the target";
    box.files({"COM1.[x].a", "COM1.[x].b", "NUL .[x].a", "NUL .[x].b", "Setup [x].txt"});
    fs::create_symlink("../target.exe", box.work() / "Setup [x].zip");
    const ProcessResult preview = box.preview({"-t0"}, at_home());
    EXPECT_EQ(preview.exit_status, 0) << preview.standard_error;
    std::map<std::string, std::string> fates;
    for (const auto& [fate, name] : preview_records(preview.standard_output)) {
        fates[name] = fate;
    }
    for (const char* name : {"COM1.[x].b", "NUL .[x].b", "Setup [x].zip"}) {
        EXPECT_EQ(fates[name], "refuse") << name;
    }
    const ProcessResult shown = box.preview({"-t"}, at_home());
    EXPECT_NE(shown.standard_output.find("refuse: link       Setup [x].zip\r\n"), std::string::npos)
        << shown.standard_output;
    const ProcessResult swept = box.sweep_sorted({"-tv"}, at_home());
    EXPECT_EQ(swept.exit_status, 0);
    EXPECT_EQ(swept.standard_output, "");
    EXPECT_EQ(swept.standard_error, messages({"COM1.[x].b", "NUL .[x].b", "Setup [x].zip"}) +
                                        "dirsweep-sorted: 0 trashed, 3 refused, 11 kept\r\n");
    EXPECT_EQ(read_whole(box.base() / "target.exe"), "the target");
    EXPECT_TRUE(fs::is_symlink(box.work() / "Setup [x].zip"));
    for (const char* name : {"COM1.[x].b", "NUL .[x].b"}) {
        EXPECT_TRUE(box.exists(name)) << name;
    }
}

// Two files whose names differ only in case: each is judged gone by its own identity, not by a
// lookup that ignores case and finds the other.
TEST_F(WindowsTrash, AMovedFileIsNotTakenForOneWhoseNameDiffersOnlyInCase)
{
    fs::create_directories(home() / ".local/share");
    box.files({"K [x].a", "K [x].AVI", "K [x].avi"});
    const ProcessResult swept = box.sweep_sorted({"-tv"}, at_home());
    EXPECT_EQ(swept.exit_status, 0);
    EXPECT_EQ(swept.standard_error, "dirsweep-sorted: 2 trashed (18 B), 0 refused, 1 kept\r\n");
    EXPECT_NE(swept.standard_output.find("trashed K [x].AVI\r\n"), std::string::npos)
        << swept.standard_output;
    EXPECT_NE(swept.standard_output.find("trashed K [x].avi\r\n"), std::string::npos)
        << swept.standard_output;
    EXPECT_FALSE(box.exists("K [x].AVI") || box.exists("K [x].avi"));
}

// A full Recycle Bin drops its oldest items as it takes one, so its count need not rise: the
// file is gone from the folder, and that is all that is known (the test build's bin, since
// Wine's never drops an item).
TEST_F(WindowsTrash, AMoveThatTheBinsCountDoesNotShowIsReportedAsUnconfirmed)
{
    ASSERT_FALSE(target().faults.empty()) << "--faults names the programs built with faults";
    fs::create_directories(home() / ".local/share");
    box.files({"G [x].a", "G [x].b", "G [x].c"});
    setenv("DIRSWEEP_BIN_FAULT", "full", 1);
    const ProcessResult swept =
        box.run(target().faults + "/dirsweep-sorted-faults.exe", {"-tv"}, at_home());
    unsetenv("DIRSWEEP_BIN_FAULT");
    EXPECT_EQ(swept.exit_status, 1);
    EXPECT_EQ(swept.standard_output, "");
    EXPECT_EQ(swept.standard_error,
              "dirsweep-sorted: G [x].b: gone from the folder, but its arrival in the Recycle "
              "Bin could not be confirmed (a full one drops its oldest items); nothing more is "
              "moved\r\n"
              "dirsweep-sorted: 1 trashed (7 B), 0 refused, 2 kept\r\n");
    EXPECT_EQ(read_whole(home_trash() / "files" / "G [x].b"), "G [x].b");
    EXPECT_TRUE(box.exists("G [x].c"));
}

TEST_F(WindowsTrash, OnlyDirsweepSortedImportsTheShell)
{
    const auto imports = [this](const std::string& program) {
        const ProcessResult dump =
            run_process({"x86_64-w64-mingw32-objdump", "-p", program},
                        {.working_directory = box.base(), .capture_directory = box.base()});
        EXPECT_EQ(dump.exit_status, 0) << dump.standard_error;
        std::set<std::string> names;
        const std::regex dll("DLL Name: (\\S+)");
        for (auto match = std::sregex_iterator(dump.standard_output.begin(),
                                               dump.standard_output.end(), dll);
             match != std::sregex_iterator(); ++match) {
            names.insert((*match)[1].str());
        }
        return names;
    };
    const std::set<std::string> base = {"KERNEL32.dll", "msvcrt.dll"};
    EXPECT_EQ(imports(target().program), base);
    EXPECT_EQ(imports(target().preview), base);
    EXPECT_EQ(imports(target().restore), base);
    EXPECT_EQ(imports(target().sorted),
              (std::set<std::string>{"KERNEL32.dll", "msvcrt.dll", "SHELL32.dll"}));
}

}  // namespace
}  // namespace dirsweep::testing
