// dirsweep-preview against dirsweep: what the preview shows is what the sweep then does, and the
// preview itself changes nothing.

#include <map>
#include <tuple>

#include "program_fixture.hpp"

namespace dirsweep::testing {
namespace {

// One record of the preview's output for scripts. The fate is the text before the first tab, and
// the name is everything after it, byte for byte, with no escaping undone.
struct Record {
    std::string fate;
    std::string name;
};

// The records of the form for scripts: the fate, a tab, the name, a NUL byte.
std::vector<Record> records(const std::string& out)
{
    std::vector<Record> all;
    std::size_t start = 0;
    // Each pass takes the bytes from start up to the next NUL. For "keep", tab, "a", NUL, the NUL
    // is at 6, so the record is the first six bytes and the next search starts at 7.
    for (auto end = out.find('\0'); end != std::string::npos; end = out.find('\0', start)) {
        const std::string record = out.substr(start, end - start);
        // Only the first tab separates, so a name that has a tab of its own, such as the
        // "tab\t[x]" used below, stays whole.
        const auto tab = record.find('\t');
        // This check does not stop the loop. Without a tab, npos + 1 wraps to 0, so both fields
        // get the whole record and neither substr throws.
        EXPECT_NE(tab, std::string::npos) << record;
        all.push_back({record.substr(0, tab), record.substr(tab + 1)});
        start = end + 1;
    }
    // After the last NUL, start equals the size of the output. Bytes left over mean an unfinished
    // last record; empty output passes with 0 on both sides.
    EXPECT_EQ(start, out.size()) << "a record without its NUL byte";
    return all;
}

// Splits the output for people at the target's own line end, which is not part of the returned
// lines. Text after the last line end is not returned but fails the check below.
std::vector<std::string> lines(const std::string& out)
{
    std::vector<std::string> all;
    const std::string end = target().line_end();
    std::size_t start = 0;
    for (auto at = out.find(end); at != std::string::npos; at = out.find(end, start)) {
        all.push_back(out.substr(start, at - start));
        start = at + end.size();
    }
    EXPECT_EQ(start, out.size()) << "a line without its end";
    return all;
}

// Every entry's kind, mode and modification time, by name.
using Snapshot = std::map<std::string, std::tuple<unsigned, long, long>>;
Snapshot snapshot(const Sandbox& box)
{
    Snapshot all;
    // The iterator leaves out "." and ".." and does not descend, so the snapshot covers just the
    // direct entries of the work folder.
    for (const auto& entry : fs::directory_iterator(box.work())) {
        struct stat status {};
        // lstat describes a symbolic link itself rather than the file it points to.
        EXPECT_EQ(lstat(entry.path().c_str(), &status), 0);
        all[entry.path().filename().string()] = {status.st_mode, status.st_mtim.tv_sec,
                                                 status.st_mtim.tv_nsec};
    }
    return all;
}

// Previews the sandbox, checks that nothing changed, then sweeps it: the names shown as delete
// are exactly those gone, those shown as refuse exactly those reported.
void expect_preview_then_sweep_agree(const Sandbox& box)
{
    const Snapshot before = snapshot(box);
    // Taken while the folder is still full: it is the order the preview must match, and later the
    // list of names to look for after the sweep.
    const std::vector<std::string> order = box.listing();
    const ProcessResult shown = box.preview({"-0"});
    EXPECT_EQ(shown.exit_status, 0) << shown.standard_error;
    EXPECT_EQ(snapshot(box), before) << "the preview changed the folder";

    std::vector<std::string> met;
    std::vector<std::string> refused;
    std::set<std::string> deleted;
    for (const Record& record : records(shown.standard_output)) {
        met.push_back(record.name);
        if (record.fate == "refuse") {
            refused.push_back(record.name);
        } else if (record.fate == "delete") {
            deleted.insert(record.name);
        } else {
            EXPECT_EQ(record.fate, "keep") << record.name;
        }
    }
    // Comparing whole vectors also catches an entry that is missing or shown twice, which the set
    // of deleted names would hide.
    EXPECT_EQ(met, order) << "the preview met the entries in another order";
    // rfind with position 0 can match only at the very start, so this means "begins with". A
    // successful preview must also write to standard error.
    EXPECT_EQ(shown.standard_error.rfind("dirsweep-preview: ", 0), 0U) << shown.standard_error;

    // The sweep comes last because it really deletes; the snapshot comparison has to be over by
    // then.
    const ProcessResult swept = box.sweep();
    EXPECT_EQ(swept.exit_status, 0);
    // The refused names are in the order the preview met them, so the sweep must report them in
    // that same order.
    EXPECT_EQ(swept.standard_error, messages(refused));
    for (const std::string& name : order) {
        if (name != "." && name != "..") {
            // Works both ways: a name shown as delete must be gone, and one shown as keep or
            // refuse must still be there.
            EXPECT_EQ(box.exists(name), !deleted.contains(name)) << "'" << name << "'";
        }
    }
}

class Preview : public Program {
protected:
    void SetUp() override
    {
        Program::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // preview program.
        ASSERT_FALSE(target().preview.empty()) << "--preview names dirsweep-preview";
    }
};

TEST_F(Preview, ShowsWhatTheSweepThenDoes)
{
    struct Folder {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> read_only;
        std::vector<std::string> directories;
        bool posix_only = false;
    };
    // 251 bytes plus the four of "].a1" make a name of 255 bytes.
    const std::string long_stem(251, 'n');
    const std::vector<Folder> folders = {
        {"groups, a directory and read-only files",
         {"Film [CZ].avi", "Film [CZ].srt", "Film [CZ].nfo", "Foto.jpg", "]x.a", "]x.b",
          "notes.txt", "notes.txt.bak", "B [x] (2).txt", "B [x].jpg", "B [x].txt"},
         {"Film [CZ].txt", "B [x].ro"},
         {"Film [CZ] extras", "B [x] old"}},
        {"255-byte names and a leading dash",
         {long_stem + "].a1", long_stem + "].b2", long_stem + "].c3", "-rf [x].a", "-rf [x].b",
          "-rf [x]"},
         {},
         {}},
        {"a newline and bytes that are not UTF-8",
         {"line\nbreak [x].a", "line\nbreak [x].b", "\xff\xfe [x].a", "\xff\xfe [x].b", "tab\t[x]",
          "tab\t[x].2"},
         {},
         {},
         true},
        {"names outside every ANSI code page",
         {"Čaj [x].avi", "Čaj [x].srt", "Caj [x].srt", "Чай [б].a", "Чай [б].b"},
         {},
         {}},
    };
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.what);
        // Skips just this row, where GTEST_SKIP would end the whole test and lose the rows after
        // it.
        if (folder.posix_only && target().windows) {
            continue;
        }
        // A fresh sandbox for each row, since the sweep changes the folder and leftovers would
        // join the next row's entries.
        const Sandbox own;
        own.files(folder.files);
        for (const std::string& name : folder.read_only) {
            own.file(name, 0444);
        }
        for (const std::string& name : folder.directories) {
            own.directory(name);
        }
        expect_preview_then_sweep_agree(own);
    }
}

TEST_F(Preview, ShowsNamesEscapedForPeopleAndRawForScripts)
{
    struct Name {
        std::string raw;
        std::string shown;
        bool posix_only;
    };
    const std::string long_name = std::string(251, 'n') + "].a1";
    const std::vector<Name> names = {
        {"line\nbreak [x].a", "line\\nbreak [x].a", true},
        {"\xff\xfe [x].b", "\\xff\\xfe [x].b", true},
        {"back\\slash", "back\\\\slash", true},
        {"-rf [x]", "-rf [x]", false},
        {long_name, long_name, false},
        {"Čaj [x]", "Čaj [x]", false},
    };
    // Sets, because the order in which the folder lists its entries is not fixed here.
    std::set<std::string> shown_lines;
    std::set<std::string> raw_names = {".", ".."};
    for (const Name& name : names) {
        if (name.posix_only && target().windows) {
            continue;
        }
        box.file(name.raw);
        shown_lines.insert("keep               " + name.shown);
        raw_names.insert(name.raw);
    }
    shown_lines.insert("keep               .");
    shown_lines.insert("keep               ..");

    const ProcessResult for_people = box.preview({});
    EXPECT_EQ(for_people.exit_status, 0);
    const std::vector<std::string> got = lines(for_people.standard_output);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), shown_lines);
    // The set comparison alone would accept a line printed twice; the count does not.
    EXPECT_EQ(got.size(), shown_lines.size());

    const ProcessResult for_scripts = box.preview({"--null"});
    EXPECT_EQ(for_scripts.exit_status, 0);
    std::set<std::string> raw;
    for (const Record& record : records(for_scripts.standard_output)) {
        EXPECT_EQ(record.fate, "keep");
        raw.insert(record.name);
    }
    EXPECT_EQ(raw, raw_names);
}

TEST_F(Preview, FollowsTheConventionsOfACommand)
{
    box.files({"P [x].a", "P [x].b"});
    struct Call {
        std::vector<std::string> args;
        int status;
        const char* output_starts;  // null: no output at all
        const char* error_starts;   // null: no message at all
    };
    // Status 2 goes with a wrong command line, 1 with a directory that fails. After "--", "-x" is
    // a directory name, so it gives 1 where a bare "-x" gives 2.
    const std::vector<Call> calls = {
        {{"--help"}, 0, "usage: dirsweep-preview [-0 | --null] [DIRECTORY]", nullptr},
        {{"--version"}, 0, "dirsweep-preview 1.", nullptr},
        {{"-x"}, 2, nullptr, "dirsweep-preview: unknown option -x; usage: "},
        {{"--all", "."}, 2, nullptr, "dirsweep-preview: unknown option --all; usage: "},
        {{".", "."}, 2, nullptr, "dirsweep-preview: one directory at most; usage: "},
        {{"missing"}, 1, nullptr, "dirsweep-preview: missing: "},
        {{"--", "-x"}, 1, nullptr, "dirsweep-preview: -x: "},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.args.front());
        const ProcessResult result = box.preview(call.args);
        EXPECT_EQ(result.exit_status, call.status);
        if (call.output_starts == nullptr) {
            EXPECT_EQ(result.standard_output, "");
        } else {
            EXPECT_EQ(result.standard_output.rfind(call.output_starts, 0), 0U)
                << result.standard_output;
        }
        if (call.error_starts == nullptr) {
            EXPECT_EQ(result.standard_error, "");
        } else {
            EXPECT_EQ(result.standard_error.rfind(call.error_starts, 0), 0U)
                << result.standard_error;
            EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'),
                      1)
                << "one line: " << result.standard_error;
        }
    }
    // The two "P [x]" files outlast all the calls, the failing ones included.
    EXPECT_TRUE(box.exists("P [x].b"));
}

TEST_F(Preview, TakesTheFolderByARelativeOrAnAbsolutePath)
{
    box.files({"P [x].a", "P [x].b", "P [x].c", "Q.txt"});
    const ProcessResult here = box.preview({"-0"});
    ASSERT_EQ(here.exit_status, 0);
    // Without this, two empty outputs would count as equal below.
    EXPECT_NE(here.standard_output, "");
    // "w" is resolved from the base folder, which is why the calls below set the working
    // directory.
    for (const std::string& path : {std::string("w"), box.work().string()}) {
        SCOPED_TRACE(path);
        const ProcessResult given = box.preview({"-0", path}, {.working_directory = box.base()});
        EXPECT_EQ(given.exit_status, 0) << given.standard_error;
        EXPECT_EQ(given.standard_output, here.standard_output);
    }
}

TEST_F(Preview, AFolderThatCannotBeOpenedIsAFailure)
{
    if (target().windows) {
        GTEST_SKIP() << "under Wine the program runs as the prefix's owner";
    }
    box.file("U [x].a");
    box.file("U [x].b");
    // Write and search permission without read: the entries can be reached by name, but the folder
    // cannot be listed.
    fs::permissions(box.work(), fs::perms(0300));
    // Run without privileges because root is not held back by the permission bits.
    const ProcessResult result =
        box.preview({"w"}, {.working_directory = box.base(), .as_unprivileged_user = true});
    // Restored before the checks, so that the folder can be listed again whatever their outcome.
    fs::permissions(box.work(), fs::perms(0755));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error.rfind("dirsweep-preview: w: ", 0), 0U) << result.standard_error;
    EXPECT_EQ(result.standard_output, "");
    EXPECT_TRUE(box.exists("U [x].b"));
}

}  // namespace
}  // namespace dirsweep::testing
