// A tree's sweep (-r) end to end: every folder ends as a sweep started in it would leave it,
// the preview's records name what goes, links and other mounts are left alone, and a tree
// trashed in one command comes back in one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/trash_fixture.hpp"

namespace dirsweep::testing {
namespace {

using namespace std::string_literals;

using Tree = TrashAt<Place::everywhere>;
using NativeTree = TrashAt<Place::native>;
using PosixTree = TrashAt<Place::posix>;
using WindowsTree = TrashAt<Place::windows>;

// Every entry below `folder` and what it holds: a file's bytes, a folder's mark, a link's text.
std::map<std::string, std::string> contents_of(const fs::path& folder)
{
    std::map<std::string, std::string> held;
    for (auto entry = fs::recursive_directory_iterator(folder);
         entry != fs::recursive_directory_iterator(); ++entry) {
        const std::string name = fs::relative(entry->path(), folder).string();
        if (entry->is_symlink()) {
            held[name] = "<link to " + fs::read_symlink(entry->path()).string() + ">";
        } else if (entry->is_directory()) {
            held[name] = "<folder>";
        } else {
            held[name] = read_whole(entry->path());
        }
    }
    return held;
}

// Files of the names given, below `top`, each holding its own path.
void make_files(const fs::path& top, const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        fs::create_directories((top / path).parent_path());
        std::ofstream(top / path) << path;
    }
}

// A small library: films with sidecars, extras, a folder named like a group beside its
// members, a name that repeats one in another folder, and folders within folders.
const std::vector<std::string> library = {
    "Heat (1995) [1080p].mkv",
    "Heat (1995) [1080p].srt",
    "Films/Heat (1995)/Heat (1995) [1080p].mkv",
    "Films/Heat (1995)/Heat (1995) [1080p].en.srt",
    "Films/Heat (1995)/Heat (1995) [1080p].srt",
    "Films/Heat (1995)/extras/Trailer [en].mkv",
    "Films/Heat (1995)/extras/Trailer [en].webm",
    "Films/Alien [1979].avi",
    "Films/Alien [1979] extras/Alien [1979].avi",
    "Films/Alien [1979] extras/Alien [1979].srt",
    "Music/Album [2001]/01 Song [live].flac",
    "Music/Album [2001]/01 Song [live].mp3",
    "Music/Album [2001]/cover [front].jpg",
    "Music/Album [2002]/cover [front].jpg",
    "Music/Album [2002]/cover [front].png",
};

// The deleted names of a sweep's or the preview's records for scripts, as a set.
std::set<std::string> with_verb(const std::string& records, const std::string& verb)
{
    std::set<std::string> names;
    for (const std::string& record : split_records(records)) {
        if (record.starts_with(verb + "\t")) {
            names.insert(record.substr(verb.size() + 1));
        }
    }
    return names;
}

TEST_F(Tree, EachFolderEndsAsASweepStartedInItWouldLeaveIt)
{
    const fs::path tree = box.work() / "tree";
    const fs::path alone = box.work() / "alone";
    make_files(tree, library);
    make_files(alone, library);

    // Each folder of the second copy swept by a run started in it.
    std::vector<fs::path> folders = {alone};
    for (const auto& entry : fs::recursive_directory_iterator(alone)) {
        if (entry.is_directory()) {
            folders.push_back(entry.path());
        }
    }
    for (const fs::path& folder : folders) {
        const ProcessResult swept = box.sweep_sorted({"-y", folder.string()});
        ASSERT_EQ(swept.exit_status, 0) << folder << swept.standard_error;
    }

    const ProcessResult shown = box.preview({"-r", "-0", "tree"});
    ASSERT_EQ(shown.exit_status, 0) << shown.standard_error;
    const ProcessResult swept = box.sweep_sorted({"-r", "-0", "-y", "tree"});
    ASSERT_EQ(swept.exit_status, 0) << swept.standard_error;
    EXPECT_EQ(contents_of(tree), contents_of(alone));
    // What the preview said would go is what went, by the same paths.
    const std::set<std::string> deleted = with_verb(swept.standard_output, "deleted");
    EXPECT_EQ(with_verb(shown.standard_output, "delete"), deleted);
    const std::string separator = target().windows ? "\\" : "/";
    EXPECT_TRUE(deleted.contains("Films" + separator + "Heat (1995)" + separator + "extras" +
                                 separator + "Trailer [en].webm"));
    EXPECT_EQ(deleted.size(), 8U);
    EXPECT_EQ(swept.standard_error,
              "dirsweep-sorted: 8 deleted (284 B), 0 refused, 14 kept, in 8 folders" +
                  target().line_end());
}

TEST_F(Tree, AHoldingFolderTakesATreeAtItsPathsAndGivesItBackInOneCommand)
{
    const fs::path tree = box.work() / "tree";
    const fs::path held = box.work() / "held";
    make_files(tree, library);
    fs::create_directory(held);
    fs::permissions(held, fs::perms::owner_all);
    const auto before = contents_of(tree);
    const ProcessResult swept = box.sweep_sorted({"-r", "-0", "--move-to=held", "tree"});
    ASSERT_EQ(swept.exit_status, 0) << swept.standard_error;
    const std::set<std::string> moved = with_verb(swept.standard_output, "moved");
    EXPECT_EQ(moved.size(), 8U);
    // One sweep's folder and its record, each file at its path from the folder swept.
    const std::set<std::string> sweeps = names_in(held);
    ASSERT_EQ(sweeps.size(), 2U);
    const fs::path sweep = held / *sweeps.begin();
    EXPECT_EQ(read_whole(sweep / "Films/Heat (1995)/extras/Trailer [en].webm"),
              "Films/Heat (1995)/extras/Trailer [en].webm");
    EXPECT_TRUE(fs::exists(held / (*sweeps.begin() + ".record")));

    // A sweep of a tree that holds the holding folder never enters a sweep's folder, told by
    // its record; a folder beside it whose record is no holding record is swept as any other.
    make_files(sweep, {"Held [x].a", "Held [x].b"});
    make_files(held / "decoy", {"Decoy [x].a", "Decoy [x].b"});
    std::ofstream(held / "decoy.record") << "not a holding record\n";
    const ProcessResult over = box.sweep_sorted({"-r", "-0", "."});
    ASSERT_EQ(over.exit_status, 0) << over.standard_error;
    EXPECT_EQ(with_verb(over.standard_output, "not entered: holding folder"),
              std::set<std::string>{cat("held", target().windows ? "\\" : "/", *sweeps.begin())});
    EXPECT_TRUE(fs::exists(sweep / "Held [x].b"));
    EXPECT_FALSE(fs::exists(held / "decoy/Decoy [x].b"));
    fs::remove(sweep / "Held [x].a");
    fs::remove(sweep / "Held [x].b");
    fs::remove_all(held / "decoy");
    fs::remove(held / "decoy.record");

    const ProcessResult restored = box.restore({"-r", "--from=held", "tree"});
    EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
    EXPECT_EQ(contents_of(tree), before);
    EXPECT_TRUE(names_in(held).empty());
}

// Deeper than a path Wine starts in: branches that part at many depths, some deeper than 64
// folders, each file held at its own path and given back.
TEST_F(PosixTree, ADeepTreesFilesAreHeldEachAtItsOwnPath)
{
    const fs::path tree = box.work() / "tree";
    const fs::path held = box.work() / "held";
    std::vector<std::string> paths;
    std::string trunk = "t";
    for (int level = 1; level <= 72; ++level) {
        trunk.append("/").append(std::to_string(level));
        if (level % 9 == 0 || level >= 62) {
            // A file where the trunk goes on, and a branch beside the folder after it.
            paths.push_back(trunk + "/Same [x].a");
            paths.push_back(trunk + "/Same [x].b");
            paths.push_back(trunk + "/side/Same [x].a");
            paths.push_back(trunk + "/side/Same [x].b");
        }
    }
    make_files(tree, paths);
    fs::create_directory(held);
    fs::permissions(held, fs::perms::owner_all);
    const auto before = contents_of(tree);
    const ProcessResult swept = box.sweep_sorted({"-r", "-0", "--move-to=held", "tree"});
    ASSERT_EQ(swept.exit_status, 0) << swept.standard_error;
    const std::set<std::string> sweeps = names_in(held);
    ASSERT_EQ(sweeps.size(), 2U);
    std::size_t arrived = 0;
    for (const std::string& path : paths) {
        if (path.ends_with(".b")) {
            EXPECT_EQ(read_whole(held / *sweeps.begin() / path), path);
            ++arrived;
        }
    }
    EXPECT_EQ(with_verb(swept.standard_output, "moved").size(), arrived);
    const ProcessResult restored = box.restore({"-r", "--from=held", "tree"});
    EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
    EXPECT_EQ(contents_of(tree), before);
}

TEST_F(NativeTree, ALibraryIsSweptPreviewedAndRestoredInOneCommandEachAndLeavesMountsAndLinks)
{
    const char* no_mount = why_no_mount();
    if (no_mount != nullptr && in_ci()) {
        FAIL() << no_mount;
    }
    // On a file system of its own where root may mount one: its top directory's trash, and
    // mounts below the library; else in the sandbox, with the home trash.
    const fs::path image = box.base() / "ext4.img";
    const fs::path top = box.base() / "ext4";
    std::optional<Mounted> ext4;
    if (no_mount == nullptr) {
        ASSERT_TRUE(made_image(image, std::uintmax_t{128} << 20U, {"mkfs.ext4", "-q", "-F"}));
        ext4.emplace(top, std::vector<std::string>{"mount", "-o", "loop", image.string()});
        ASSERT_TRUE(ext4->mounted());
    }
    const fs::path films = (no_mount == nullptr ? top : box.work()) / "Films";
    std::vector<std::string> paths;
    for (int film = 0; film < 500; ++film) {
        const std::string name = "Film " + std::to_string(film) + " (2001)";
        for (const char* ending : {".mkv", ".en.srt", ".srt"}) {
            paths.push_back(cat(name, "/", name, " [1080p]", ending));
        }
    }
    // Forty levels down, each with a pair.
    std::string deep = "Deep";
    for (int level = 0; level < 40; ++level) {
        deep += "/level " + std::to_string(level);
        paths.push_back(deep + "/Same [x].a");
        paths.push_back(deep + "/Same [x].b");
    }
    make_files(films, paths);
    // A link to a folder elsewhere, whose pair is never the tree's.
    const fs::path elsewhere = box.base() / "elsewhere";
    make_files(elsewhere, {"Other [x].a", "Other [x].b"});
    fs::create_directory_symlink(elsewhere, films / "link to elsewhere");
    std::optional<Mounted> tmpfs;
    std::optional<Mounted> bound;
    if (no_mount == nullptr) {
        tmpfs.emplace(films / "mounted", std::vector<std::string>{"mount", "-t", "tmpfs", "tmpfs"});
        ASSERT_TRUE(tmpfs->mounted());
        make_files(films / "mounted", {"Mounted [x].a", "Mounted [x].b"});
        // The tree bound inside itself: entered, it would never end.
        bound.emplace(films / "again", std::vector<std::string>{"mount", "--bind", films.string()});
        ASSERT_TRUE(bound->mounted());
    }
    const auto before = contents_of(films / "Film 7 (2001)");
    const auto elsewhere_before = contents_of(elsewhere);

    const ProcessResult shown = box.preview({"-r", "-t", "-0", films.string()}, at_home());
    ASSERT_EQ(shown.exit_status, 0) << shown.standard_error;
    const ProcessResult swept =
        box.sweep_sorted({"-r", "--trash", "-0", films.string()}, at_home());
    ASSERT_EQ(swept.exit_status, 0) << swept.standard_error;
    const std::set<std::string> trashed = with_verb(swept.standard_output, "trashed");
    EXPECT_EQ(with_verb(shown.standard_output, "trash"), trashed);
    EXPECT_EQ(trashed.size(), 500U * 2 + 40);
    EXPECT_TRUE(trashed.contains(deep + "/Same [x].b"));
    EXPECT_EQ(names_in(films / "Film 7 (2001)"),
              std::set<std::string>{"Film 7 (2001) [1080p].en.srt"});
    EXPECT_EQ(contents_of(elsewhere), elsewhere_before);
    EXPECT_TRUE(
        with_verb(swept.standard_output, "not entered: link").contains("link to elsewhere"));
    if (no_mount == nullptr) {
        EXPECT_EQ(names_in(films / "mounted"),
                  (std::set<std::string>{"Mounted [x].a", "Mounted [x].b"}));
        EXPECT_EQ(with_verb(swept.standard_output, "not entered: other mount"),
                  (std::set<std::string>{"again", "mounted"}));
        // Every file went to the trash at the top of its own file system, with one date.
        const auto held = trashed_files(top / (".Trash-" + std::to_string(geteuid())));
        EXPECT_EQ(held.size(), trashed.size());
    }

    const ProcessResult restored = box.restore({"-r", "--last", films.string()}, at_home());
    EXPECT_EQ(restored.exit_status, 0) << restored.standard_error;
    EXPECT_EQ(restored.standard_error, "");
    EXPECT_EQ(contents_of(films / "Film 7 (2001)"), before);
    EXPECT_EQ(names_in(films / deep), (std::set<std::string>{"Same [x].a", "Same [x].b"}));
    if (no_mount != nullptr) {
        GTEST_SKIP() << "no mount below the tree is tried: " << no_mount;
    }
}

TEST_F(NativeTree, AWalkStoppedMidwayIsFinishedByASecondRun)
{
    const fs::path tree = box.work() / "tree";
    const fs::path whole = box.work() / "whole";
    make_files(tree, library);
    make_files(whole, library);
    ASSERT_EQ(box.sweep_sorted({"-r", "whole"}).exit_status, 0);
    // Stopped at a removal in a folder of the middle, with folders after it still to sweep.
    const ProcessResult stopped = box.sweep_sorted(
        {"-r", "-0", "tree"}, shimmed({}, "unlinkat", "Trailer [en].webm", "kill -TERM $PPID"));
    EXPECT_EQ(stopped.exit_status, 128 + SIGTERM) << stopped.standard_error;
    const std::set<std::string> first = with_verb(stopped.standard_output, "deleted");
    EXPECT_TRUE(first.contains("Films/Heat (1995)/extras/Trailer [en].webm"));
    EXPECT_FALSE(first.contains("Music/Album [2002]/cover [front].png"));
    EXPECT_NE(contents_of(tree), contents_of(whole));
    const ProcessResult finished = box.sweep_sorted({"-r", "-0", "tree"});
    EXPECT_EQ(finished.exit_status, 0) << finished.standard_error;
    EXPECT_TRUE(with_verb(finished.standard_output, "deleted")
                    .contains("Music/Album [2002]/cover [front].png"));
    EXPECT_EQ(contents_of(tree), contents_of(whole));
}

// Goes down `levels` folders named `level` from `top`, by descriptors alone (no path names so
// deep a folder), calling `at` in each with its descriptor; false where one is missing.
template <typename At>
bool down(const fs::path& top, int levels, const std::string& level, At at)
{
    int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int depth = 0; folder >= 0 && depth < levels; ++depth) {
        const int below = openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY);
        close(folder);
        folder = below;
        if (folder >= 0) {
            at(folder);
        }
    }
    const bool reached = folder >= 0;
    if (reached) {
        close(folder);
    }
    return reached;
}

TEST_F(NativeTree, AFolderDeeperThanAPathCanNameIsSweptAll)
{
    // Fifty levels of a hundred-character name: more than PATH_MAX from the top.
    const std::string level(100, 'd');
    int made = open(box.work().c_str(), O_RDONLY | O_DIRECTORY);
    for (int depth = 0; made >= 0 && depth < 50; ++depth) {
        ASSERT_EQ(mkdirat(made, level.c_str(), 0755), 0);
        const int below = openat(made, level.c_str(), O_RDONLY | O_DIRECTORY);
        close(made);
        made = below;
        for (const char* name : {"Z [x].a", "Z [x].b"}) {
            close(openat(made, name, O_WRONLY | O_CREAT, 0644));
        }
    }
    ASSERT_GE(made, 0);
    close(made);
    const ProcessResult swept = box.sweep_sorted({"-r", "-0"});
    EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
    const std::set<std::string> deleted = with_verb(swept.standard_output, "deleted");
    EXPECT_EQ(deleted.size(), 50U);
    EXPECT_GT(deleted.rbegin()->size(), std::size_t{PATH_MAX});
    int left = 0;
    EXPECT_TRUE(down(box.work(), 50, level, [&](int folder) {
        struct stat status {};
        left += fstatat(folder, "Z [x].a", &status, 0) == 0 ? 1 : 0;
        left += fstatat(folder, "Z [x].b", &status, 0) == 0 ? 100 : 0;
    }));
    EXPECT_EQ(left, 50);
    // Rebuilt by descriptors, as the sandbox's own removal goes by paths.
    EXPECT_TRUE(run_quietly({"rm", "-rf", (box.work() / level).string()}));
}

// A home trash in the tree, whoever's it is (root sweeping /home meets every user's), is passed
// over as the trashes at a mount's top are: its files and their records are that user's undo.
// A folder merely named Trash, whose info/ holds anything but records, is swept as any other.
TEST_F(PosixTree, AHomeTrashInTheTreeIsNeverEntered)
{
    const fs::path homes = box.work() / "homes";
    make_files(homes,
               {"bob/.local/share/Trash/files/G [x].1", "bob/.local/share/Trash/files/G [x].2",
                "bob/.local/share/Trash/info/G [x].1.trashinfo",
                "bob/.local/share/Trash/info/G [x].2.trashinfo", "bob/notes/Trash/files/N [x].1",
                "bob/notes/Trash/files/N [x].2", "bob/notes/Trash/info/N [x].txt"});
    fs::create_directories(homes / "ann/.local/share/Trash/files");
    fs::create_directories(homes / "ann/.local/share/Trash/info");
    make_files(homes / "ann/.local/share/Trash/files", {"A [x].1", "A [x].2"});
    const auto before = contents_of(homes / "bob/.local/share/Trash");
    const ProcessResult shown = box.preview({"-r", "-0", homes.string()});
    const ProcessResult swept = box.sweep_sorted({"-r", "-0", homes.string()});
    ASSERT_EQ(swept.exit_status, 0) << swept.standard_error;
    for (const ProcessResult* run : {&shown, &swept}) {
        EXPECT_EQ(with_verb(run->standard_output, "not entered: trash"),
                  (std::set<std::string>{"ann/.local/share/Trash", "bob/.local/share/Trash"}));
    }
    EXPECT_EQ(contents_of(homes / "bob/.local/share/Trash"), before);
    EXPECT_EQ(names_in(homes / "ann/.local/share/Trash/files"),
              (std::set<std::string>{"A [x].1", "A [x].2"}));
    EXPECT_EQ(names_in(homes / "bob/notes/Trash/files"), std::set<std::string>{"N [x].1"});
}

TEST_F(PosixTree, AFolderThatCannotBeOpenedIsNamedAndTheWalkGoesOn)
{
    make_files(box.work(),
               {"closed/Shut [x].a", "closed/Shut [x].b", "open/Open [x].a", "open/Open [x].b"});
    // Another user runs it where root runs the tests: they may change the folders, not read one.
    for (const char* folder : {".", "open"}) {
        fs::permissions(box.work() / folder, fs::perms::all);
    }
    fs::permissions(box.work() / "closed", fs::perms::none);
    const ProcessResult swept = box.sweep_sorted({"-r", "-y"}, {.as_unprivileged_user = true});
    fs::permissions(box.work() / "closed", fs::perms::owner_all);
    EXPECT_EQ(swept.exit_status, 1);
    EXPECT_EQ(swept.standard_error, "dirsweep-sorted: closed: "s + std::strerror(EACCES) + "\n");
    EXPECT_EQ(names_in(box.work() / "open"), std::set<std::string>{"Open [x].a"});
    EXPECT_EQ(names_in(box.work() / "closed"), (std::set<std::string>{"Shut [x].a", "Shut [x].b"}));
}

TEST_F(WindowsTree, ALinkToAFolderElsewhereThatWineShowsAsAFolderIsNotEntered)
{
    const fs::path elsewhere = box.base() / "elsewhere";
    make_files(elsewhere, {"Other [x].a", "Other [x].b"});
    make_files(box.work(), {"here/Here [x].a", "here/Here [x].b"});
    fs::create_directory_symlink(elsewhere, box.work() / "link");
    const ProcessResult shown = box.preview({"-r", "-0"});
    EXPECT_EQ(with_verb(shown.standard_output, "not entered: link"), std::set<std::string>{"link"});
    const ProcessResult swept = box.sweep_sorted({"-r", "-0", "-y"});
    EXPECT_EQ(swept.exit_status, 0) << swept.standard_error;
    EXPECT_EQ(with_verb(swept.standard_output, "deleted"),
              std::set<std::string>{"here\\Here [x].b"});
    EXPECT_EQ(names_in(elsewhere), (std::set<std::string>{"Other [x].a", "Other [x].b"}));
}

}  // namespace
}  // namespace dirsweep::testing
