// What a sweep keeps and deletes, for names and entries of every kind.

#include "program_fixture.hpp"

namespace dirsweep::testing {
namespace {

// All five names begin with "Film [CZ", the part before the last ']'. Whichever the file system
// lists first stays, and the other four go.
TEST_F(Program, DeletesTheRepeatsOfAGroup)
{
    const std::vector<std::string> group = {"Film [CZ].avi", "Film [CZ].srt", "Film [CZ].txt",
                                            "Film [CZ] (2).nfo", "Film [CZ].jpg"};
    box.files(group);
    expect_group_swept(box, group, refuses_nothing);
}

TEST_F(Program, KeepsNamesThatRepeatNothing)
{
    // No order lets any of these repeat another's prefix before its last ']'.
    std::vector<std::string> names = {"notes.txt", "notes.txt.bak",   "]lead.txt",
                                      "]lead.srt", "A [1] B [2].txt", "A [1] B [3].txt",
                                      "Foto.jpg"};
    // These names differ from one another in case, and on Windows "Film [CZ].avi" and "film
    // [CZ].avi" would be one file.
    if (!target().windows) {
        names.insert(names.end(), {"Film [CZ].avi", "film [CZ].avi", "FILM [CZ].srt"});
    }
    box.files(names);
    expect_quiet_sweep_keeping_all(box, names);
}

// "Song [Live 2].mp3" repeats "Song [Live].mp3" when it comes after it, since it starts with "Song
// [Live". Listed first, it is the reference, and "Song [Live].mp3" does not start with "Song [Live
// 2". The expectation is therefore worked out from the listing as it stands.
TEST_F(Program, TheListingOrderDecidesWhatSurvives)
{
    box.files({"A.txt", "B [x] (2).txt", "B [x].jpg", "B [x].txt", "C.txt", "Song [Live].mp3",
               "Song [Live 2].mp3", "Song [Live].wav", "A [x].txt", "A [x] 2.txt"});
    expect_sweep_as_listed(box, refuses_nothing);
}

TEST_F(Program, DirectoriesSurviveWithTheirContentsAndAreReported)
{
    box.file("B [x].txt");
    box.file("B [x].srt");
    box.directory("B [x] empty");
    box.directory("B [x] full");
    std::ofstream(box.work() / "B [x] full" / "inside [x].txt") << "kept";
    std::ofstream(box.work() / "B [x] full" / "inside [x].srt") << "kept";
    // The entry's kind is asked of the folder itself, and symlink_status does not follow a link,
    // so a link to a directory would not count as one.
    const auto is_directory = [&](const std::string& name) {
        return fs::is_directory(fs::symlink_status(box.work() / name));
    };
    expect_group_swept(box, {"B [x].txt", "B [x].srt", "B [x] empty", "B [x] full"}, is_directory);
    EXPECT_TRUE(fs::is_directory(box.work() / "B [x] empty"));
    EXPECT_TRUE(fs::exists(box.work() / "B [x] full" / "inside [x].txt"));
    EXPECT_TRUE(fs::exists(box.work() / "B [x] full" / "inside [x].srt"));
}

TEST_F(Program, ReadOnlyFilesSurviveAndAreReported)
{
    // POSIX would let the directory's owner unlink a file whatever the file's own mode, so it is
    // the program that has to refuse these three. Only the 0644 file may go, and it too stays if
    // it is listed first.
    box.file("R [x].a", 0444);
    box.file("R [x].b", 0444);
    box.file("R [x].c", 0400);
    box.file("R [x].d", 0644);
    const std::set<std::string> read_only = {"R [x].a", "R [x].b", "R [x].c"};
    const ExpectedSweep expected =
        expect_group_swept(box, {"R [x].a", "R [x].b", "R [x].c", "R [x].d"},
                           [&](const std::string& name) { return read_only.contains(name); });
    for (const std::string& name : read_only) {
        EXPECT_TRUE(box.exists(name)) << name;
    }
}

TEST_F(Program, HandlesNamesOfEveryShapeWhole)
{
    struct Group {
        const char* what;
        std::vector<std::string> names;
        bool posix_only;
    };
    // 251 bytes and a four-byte ending such as "].a1" make 255, the longest name common file
    // systems take. A buffer one byte short would cut off the ending that tells the four names
    // apart.
    const std::string long_stem(251, 'n');
    const std::string shorter_stem(240, 's');
    const std::vector<Group> groups = {
        {"255-byte names",
         {long_stem + "].a1", long_stem + "].b2", long_stem + "].c3", long_stem + "].d4"},
         false},
        {"249-byte names",
         {shorter_stem + "] 1.txt", shorter_stem + "] 2.txt", shorter_stem + "] 3.txt",
          shorter_stem + "] 4.txt"},
         false},
        {"a leading dash", {"-rf [x].a", "-rf [x].b", "-rf [x] -c", "-rf [x]"}, false},
        {"glob characters", {"* [x].?", "* [x].*", "* [x].[ab]", "* [x]"}, true},
        {"a newline",
         {"line\nbreak [x].a", "line\nbreak [x].b", "line\nbreak [x]\n", "line\nbreak [x]"},
         true},
        {"bytes that are not UTF-8",
         {"\xff\xfe [x].a", "\xff\xfe [x].b", "\xff\xfe [x]\xc3", "\xff\xfe [x]"},
         true},
        {"spaces", {" A  [x] b.txt", " A  [x].c", " A  [x] - d.e", " A  [x]x"}, false},
        {"quotes and trailing spaces",
         {" 'a' \"b\" [x] ", " 'a' \"b\" [x].srt", " 'a' \"b\" [x]", " 'a' \"b\" [x] ;"},
         true},
    };
    for (const Group& group : groups) {
        SCOPED_TRACE(group.what);
        // Windows cannot hold a '*', a '?', a quote, a newline or a trailing space in a name. The
        // loop goes on to the next group instead of skipping the whole test.
        if (group.posix_only && target().windows) {
            continue;
        }
        const Sandbox own;
        own.files(group.names);
        expect_group_swept(own, group.names, refuses_nothing);
    }
}

TEST_F(Program, RemovesASymbolicLinkAsALink)
{
    if (target().windows) {
        GTEST_SKIP() << "symbolic links are a POSIX case";
    }
    // The targets lie outside the swept folder, so the sweep meets only the links, and a link
    // followed by mistake would show as a lost target.
    std::ofstream(box.base() / "target.txt") << "target";
    fs::create_directory(box.base() / "target-dir");
    std::ofstream(box.base() / "target-dir" / "inside") << "inside";
    const std::vector<std::string> group = {"L [x].file", "L [x].link", "L [x].dirlink",
                                            "L [x].dangling"};
    box.file(group[0]);
    fs::create_symlink("../target.txt", box.work() / group[1]);
    fs::create_symlink("../target-dir", box.work() / group[2]);
    // This link leads nowhere, so a status that followed it would fail. The link is still expected
    // to be deleted like any file.
    fs::create_symlink("../missing", box.work() / group[3]);
    // Nothing is refused, not even the link to a directory, although a real directory in its place
    // would be.
    expect_group_swept(box, group, refuses_nothing);
    EXPECT_TRUE(fs::exists(box.base() / "target.txt"));
    EXPECT_TRUE(fs::exists(box.base() / "target-dir" / "inside"));
}

TEST_F(Program, AnEmptyDirectoryIsAQuietPass)
{
    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output + result.standard_error, "");
}

TEST_F(Program, ARemovedWorkingDirectoryCannotBeOpened)
{
    if (!target().runner.empty()) {
        GTEST_SKIP() << "a runner (Wine, valgrind) cannot start quietly in a removed directory";
    }
    // The listing cannot be opened, and the program says so by its exit status alone, as it does
    // for a directory it may not read.
    const ProcessResult result = box.sweep({}, {.remove_working_directory = true});
    EXPECT_EQ(result.exit_status, 255);  // -1, as a POSIX shell sees it
    EXPECT_EQ(result.standard_output + result.standard_error, "");
}

TEST_F(Program, ArgumentsChangeNothing)
{
    const std::vector<std::string> group = {"G [x].a", "G [x].b", "G [x].c", "G [x].d"};
    box.files(group);
    // This name has no ']', so it repeats nothing. Listed between two members of the group it
    // becomes the reference, and the group starts afresh after it, so the number of survivors
    // depends on the listing's order.
    box.file("--help");
    expect_sweep_as_listed(box, refuses_nothing, {"--help", "-n", "G [x].a", "*"});
    EXPECT_TRUE(box.exists("--help"));
}

}  // namespace
}  // namespace dirsweep::testing
