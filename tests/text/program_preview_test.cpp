// dirsweep-preview against dirsweep: what the preview shows is what the sweep then does, and the
// preview itself changes nothing.

#include <array>
#include <csignal>
#include <cstring>
#include <iterator>
#include <map>
#include <tuple>

#include "support/program_fixture.hpp"

namespace dirsweep::testing {
namespace {

// Splits at the platform's line end and drops it from each line. Text after the last line end is
// not returned but fails the check, so a caller cannot miss an unfinished line. Empty output gives
// no lines.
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

// Every entry's kind, mode, modification and change time, by name, and the folder's own.
using Snapshot = std::map<std::string, std::tuple<unsigned, long, long, long, long>>;
// The folder's own entry goes under ".", a key no other entry can take, as directory_iterator
// skips the dot entries. Access times are left out on purpose: merely listing a folder may update
// them, and that is not a change the preview must avoid.
Snapshot snapshot(const Sandbox& box)
{
    Snapshot all;
    const auto take = [&](const fs::path& path, const std::string& key) {
        // lstat describes a link itself rather than what it points to. The zeroed structure gives
        // a failed call a fixed value, besides the failure reported.
        struct stat status {};
        EXPECT_EQ(lstat(path.c_str(), &status), 0);
        all[key] = {status.st_mode, status.st_mtim.tv_sec, status.st_mtim.tv_nsec,
                    status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
    };
    take(box.work(), ".");
    for (const auto& entry : fs::directory_iterator(box.work())) {
        take(entry.path(), entry.path().filename().string());
    }
    return all;
}

// What the test knows of a folder's entries, apart from the tool.
struct Kinds {
    // Names the test made as directories. "." and ".." need not be listed, because expected_fates
    // counts them as directories itself.
    std::set<std::string> directories;
    // Files made without write permission, whose deletion must be refused once they are
    // candidates.
    std::set<std::string> read_only;
};

// The fate the preview must show for each entry, for people, from the rule and the kinds alone.
std::vector<std::string> expected_fates(const std::vector<std::string>& order,
                                        const ExpectedSweep& expected, const Kinds& kinds)
{
    const std::set<std::string> requested(expected.deletion_requests.begin(),
                                          expected.deletion_requests.end());
    // Runs parallel to the listing: fates[i] belongs to order[i], and the callers index both with
    // the same number.
    std::vector<std::string> fates;
    for (const std::string& name : order) {
        const bool directory = name == "." || name == ".." || kinds.directories.contains(name);
        // Being a candidate is decided first, and only then does the kind matter. A read-only file
        // that opens its group is therefore plain "keep", while a directory shows its kind whether
        // kept or refused.
        if (!requested.contains(name)) {
            fates.emplace_back(directory ? "keep: directory" : "keep");
        } else if (directory) {
            fates.emplace_back("refuse: directory");
        } else if (kinds.read_only.contains(name)) {
            fates.emplace_back("refuse: read-only");
        } else {
            fates.emplace_back("delete");
        }
    }
    return fates;
}

// Cuts off the reason or kind, as records for scripts do: "refuse: read-only" gives "refuse".
// Without a colon find returns npos and the fate comes back whole.
std::string bare(const std::string& fate)
{
    return fate.substr(0, fate.find(':'));
}

// Previews the sandbox in both forms and checks every record and the summary against the rule,
// checks that nothing changed, then sweeps it and checks the outcome against the same rule.
// Gives the fates, so that a case can say which it must have met.
std::vector<std::string> expect_preview_as_the_rule_says(const Sandbox& box, const Kinds& kinds)
{
    // Must be taken before the first preview, as it is what the folder is compared with
    // afterwards.
    const Snapshot before = snapshot(box);
    // The listing is read once and serves the previews and the sweep alike, so all of them are
    // held to one order. This works because nothing adds or removes entries until the sweep.
    const std::vector<std::string> order = box.listing();
    const auto refuses = [&](const std::string& name) {
        return kinds.directories.contains(name) || kinds.read_only.contains(name);
    };
    const ExpectedSweep expected = expected_sweep(order, refuses);
    std::vector<std::string> fates = expected_fates(order, expected, kinds);

    const ProcessResult for_scripts = box.preview({"-0"});
    EXPECT_EQ(for_scripts.exit_status, 0) << for_scripts.standard_error;
    const std::vector<Record> got = preview_records(for_scripts.standard_output);
    EXPECT_EQ(got.size(), order.size());
    // Both sizes bound the loop because the check above reports a difference but does not stop the
    // test.
    for (std::size_t i = 0; i < got.size() && i < order.size(); ++i) {
        EXPECT_EQ(got[i].name, order[i]);
        EXPECT_EQ(got[i].fate, bare(fates[i])) << order[i];
    }
    const ProcessResult for_people = box.preview({});
    EXPECT_EQ(for_people.exit_status, 0);
    const std::vector<std::string> shown = lines(for_people.standard_output);
    EXPECT_EQ(shown.size(), order.size());
    for (std::size_t i = 0; i < shown.size() && i < fates.size(); ++i) {
        // Checks the fate column only, padded to 19. The longest fates here have 17 characters;
        // one longer than 19 would make the unsigned subtraction wrap.
        EXPECT_EQ(shown[i].substr(0, 19), fates[i] + std::string(19 - fates[i].size(), ' '))
            << order[i];
    }
    // Compares bare fates, so "keep" counts the kept directories too, and "refuse" counts refusals
    // for either reason.
    const auto count = [&](const char* fate) {
        return std::count_if(fates.begin(), fates.end(),
                             [&](const std::string& f) { return bare(f) == fate; });
    };
    // The dot entries are counted among the kept above, yet the summary leaves them out, so their
    // number is subtracted there.
    const long dots = std::count_if(order.begin(), order.end(), [](const std::string& name) {
        return name == "." || name == "..";
    });
    // Names and sizes have to be gathered now, while the files still exist. The names also go to
    // sorted_hint, which compares them with what a sorted sweep would delete.
    std::set<std::string> deleted;
    std::uintmax_t bytes = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (fates[i] == "delete") {
            deleted.insert(order[i]);
            // Only regular files add to the size, and symlink_status keeps a link from being
            // counted as its target.
            bytes += fs::is_regular_file(fs::symlink_status(box.work() / order[i]))
                         ? fs::file_size(box.work() / order[i])
                         : 0;
        }
    }
    // The files hold their own names: what would go stays under a KiB, shown in bytes.
    EXPECT_LT(bytes, 1024U);
    // With nothing to delete the summary has no brackets at all, rather than a size of zero.
    const std::string size = deleted.empty() ? "" : " (" + std::to_string(bytes) + " B)";
    EXPECT_EQ(dots, 2) << "every listing here has . and ..";
    EXPECT_EQ(for_people.standard_error,
              "dirsweep-preview: " + std::to_string(count("keep") - dots) + " kept, " +
                  std::to_string(count("delete")) + " to delete" + size + ", " +
                  std::to_string(count("refuse")) +
                  " refused, not counting . and .. (the folder's own entries)" +
                  target().line_end() + sorted_hint(box, deleted));
    // By now three previews have run: for scripts, for people, and the sorted one inside
    // sorted_hint. This comparison covers them all and has to come before the sweep, which does
    // change the folder.
    EXPECT_EQ(snapshot(box), before) << "the preview changed the folder";

    // The sweep is held to the same expectation as the preview, which is what ties the two
    // programs together: messages for the refused entries in listing order, and the rest of the
    // candidates gone.
    const ProcessResult swept = box.sweep();
    EXPECT_EQ(swept.exit_status, 0);
    EXPECT_EQ(swept.standard_error, messages(expected.refusals));
    expect_entries_as_swept(box, order, expected);
    return fates;
}

using Preview = Program;
using PosixPreview = PosixProgram;
using NativePreview = NativeProgram;

// Each folder is one group of four or more of each kind that matters, and "." and "..": they
// split a group into three runs at most, so whatever the order, each kind has a member that is
// a candidate.
struct Folder {
    // Shown with any failure, to tell which folder of the table it came from.
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> read_only;
    std::vector<std::string> directories;
    // A folder whose names the platform cannot hold is skipped there, without failing the case.
    Place place = Place::everywhere;
};

void expect_folders_previewed_as_the_rule_says(const std::vector<Folder>& folders)
{
    for (const Folder& folder : folders) {
        if (!runs_here(folder.place)) {
            continue;
        }
        SCOPED_TRACE(folder.what);
        // A sandbox for each folder, since entries left by one sweep would show up in the next
        // one's listing and counts.
        const Sandbox own;
        own.files(folder.files);
        Kinds kinds;
        // Each kind is noted as its entry is made, so the expectation rests on what the test
        // created and not on what the tool reports.
        for (const std::string& name : folder.read_only) {
            own.file(name, 0444);
            kinds.read_only.insert(name);
        }
        for (const std::string& name : folder.directories) {
            own.directory(name);
            kinds.directories.insert(name);
        }
        std::vector<std::string> fates = expect_preview_as_the_rule_says(own, kinds);
        // Without these checks a folder in which no candidate turned up would pass and prove
        // nothing. In the mixed folder 12 entries form one group, and at most 3 of them open a
        // run. Even if all 3 were plain files, the fourth plain file would still be deleted.
        EXPECT_NE(std::find(fates.begin(), fates.end(), "delete"), fates.end());
        if (!kinds.read_only.empty()) {
            EXPECT_NE(std::find(fates.begin(), fates.end(), "refuse: read-only"), fates.end());
        }
    }
}

TEST_F(Preview, ShowsWhatTheRuleSaysAndChangesNothing)
{
    // 251 bytes and a four-byte ending such as "].a1" make 255. Four files that each hold such a
    // name come to 1020 bytes, so even this folder stays under the 1024 that the size check
    // allows.
    const std::string long_stem(251, 'n');
    expect_folders_previewed_as_the_rule_says({
        {"files, directories and read-only files",
         {"Film [CZ].avi", "Film [CZ].srt", "Film [CZ].nfo", "Film [CZ].jpg"},
         {"Film [CZ].txt", "Film [CZ].sub", "Film [CZ].idx", "Film [CZ].ass"},
         {"Film [CZ] extras", "Film [CZ] old", "Film [CZ] new", "Film [CZ] 2"}},
        {"255-byte names",
         {long_stem + "].a1", long_stem + "].b2", long_stem + "].c3", long_stem + "].d4"},
         {},
         {}},
        {"names outside every ANSI code page",
         {"Чай [б].a", "Чай [б].b", "Чай [б].c", "Чай [б].d"},
         {},
         {}},
        {"a newline, which a Windows file system cannot hold",
         {"line\nbreak [x].a", "line\nbreak [x].b", "line\nbreak [x].c", "line\nbreak [x].d"},
         {},
         {},
         Place::posix},
    });
}

struct ShownName {
    // The bytes the file is created with, which the form for scripts must give back unchanged.
    std::string raw;
    // The same name as people must see it, without the fate column before it.
    std::string shown;
    Place place = Place::everywhere;  // Place::posix: a name a Windows file system cannot hold
};

// Drops the names this platform cannot hold and keeps the rest in the table's order.
std::vector<ShownName> here_only(const std::vector<ShownName>& names)
{
    std::vector<ShownName> here;
    std::copy_if(names.begin(), names.end(), std::back_inserter(here),
                 [](const ShownName& name) { return runs_here(name.place); });
    return here;
}

void expect_names_escaped_for_people_and_raw_for_scripts(const Sandbox& box,
                                                         const std::vector<ShownName>& table)
{
    const std::vector<ShownName> names = here_only(table);
    // Sets, because the listing's order is not known. Every file is expected to be kept, so no two
    // names in a table may belong to one group; otherwise one of them could show as "delete".
    std::set<std::string> shown_lines = {"keep: directory    .", "keep: directory    .."};
    std::set<std::string> raw_names = {".", ".."};
    for (const ShownName& name : names) {
        box.file(name.raw);
        shown_lines.insert("keep               " + name.shown);
        raw_names.insert(name.raw);
    }

    const ProcessResult for_people = box.preview({});
    EXPECT_EQ(for_people.exit_status, 0);
    const std::vector<std::string> got = lines(for_people.standard_output);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), shown_lines);
    // The set comparison hides a line printed twice; the count does not.
    EXPECT_EQ(got.size(), shown_lines.size());

    // Uses the long spelling of -0, so that both spellings are exercised in this file.
    const ProcessResult for_scripts = box.preview({"--null"});
    EXPECT_EQ(for_scripts.exit_status, 0);
    std::set<std::string> raw;
    for (const Record& record : preview_records(for_scripts.standard_output)) {
        EXPECT_EQ(record.fate, "keep");
        raw.insert(record.name);
    }
    EXPECT_EQ(raw, raw_names);
}

TEST_F(Preview, ShowsNamesEscapedForPeopleAndRawForScripts)
{
    // 255 bytes of plain letters must appear in full after the 19 columns, neither escaped nor
    // cut.
    const std::string long_name = std::string(251, 'n') + "].a1";
    expect_names_escaped_for_people_and_raw_for_scripts(
        box, {{"-rf [x]", "-rf [x]"},
              {long_name, long_name},
              {"Čaj [x]", "Čaj [x]"},
              {"line\nbreak [x].a", "line\\nbreak [x].a", Place::posix},
              {"\xff\xfe [x].b", "\\xff\\xfe [x].b", Place::posix},
              {"back\\slash", "back\\\\slash", Place::posix}});
}

// The lines a program run on a pseudo-terminal in the sandbox sent to the terminal.
std::vector<std::string> terminal_lines(const Sandbox& box, const std::string& program)
{
    // Lines are split at "\r\n" whatever the program writes, because a terminal by default turns
    // each "\n" it is sent into that pair.
    const ProcessResult result = run_on_a_terminal(box, program);
    EXPECT_EQ(result.exit_status, 0);
    std::vector<std::string> all;
    std::size_t start = 0;
    const std::string& out = result.standard_output;
    for (auto at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", start)) {
        all.push_back(out.substr(start, at - start));
        start = at + 2;
    }
    EXPECT_EQ(start, out.size()) << "a line without its end: " << out;
    return all;
}

// Names that would break a line, rewrite it, drive the terminal, or pass for another name. Both
// programs show them escaped on a screen, each on one line; redirected, dirsweep's message keeps
// the bytes as they are, and so does the preview's form for scripts.
void expect_names_shown_safely_on_a_screen(const Sandbox& box, const std::vector<ShownName>& table)
{
    const std::vector<ShownName> names = here_only(table);
    std::map<std::string, std::string> shown;
    for (const ShownName& name : names) {
        // Read-only files make every candidate a refusal, so each gives a message and none is
        // deleted. The same folder can then serve both previews, the redirected sweep and the
        // sweep on a terminal, one after another.
        box.file(name.raw, 0444);
        shown[name.raw] = name.shown;
    }
    // The listing includes the dot entries, and the lookup with at() below throws for a name that
    // is missing.
    shown["."] = ".";
    shown[".."] = "..";
    const std::vector<std::string> order = box.listing();
    const ExpectedSweep expected = expected_sweep(order, [](const std::string&) { return true; });
    // With no refusal, the expected and actual messages would both be empty and the comparisons
    // below would pass without testing anything.
    ASSERT_FALSE(expected.refusals.empty()) << "no message was due";

    std::vector<std::string> expected_lines;
    for (const std::string& name : order) {
        const bool refused = std::find(expected.refusals.begin(), expected.refusals.end(), name) !=
                             expected.refusals.end();
        // Each fate is already padded to the 19 columns: 17 + 2, 15 + 4 and 4 + 15.
        const std::string fate = refused                         ? "refuse: read-only  "
                                 : (name == "." || name == "..") ? "keep: directory    "
                                                                 : "keep               ";
        expected_lines.push_back(fate + shown.at(name));
    }
    const ProcessResult for_people = box.preview({});
    EXPECT_EQ(for_people.exit_status, 0);
    // The lines are compared in the listing's order, so a name shown beside another entry's fate
    // fails as well.
    EXPECT_EQ(lines(for_people.standard_output), expected_lines);

    const ProcessResult for_scripts = box.preview({"--null"});
    std::vector<std::string> raw;
    for (const Record& record : preview_records(for_scripts.standard_output)) {
        raw.push_back(record.name);
    }
    EXPECT_EQ(raw, order);

    // Redirected, the Windows program writes the ANSI code page
    // (tests/windows/program_windows_test.cpp); its console is tested there too.
    const ProcessResult redirected = box.sweep();
    EXPECT_EQ(redirected.exit_status, 0);
    if (!target().windows) {
        EXPECT_EQ(redirected.standard_error, messages(expected.refusals));
        std::vector<std::string> on_screen;
        for (const std::string& name : expected.refusals) {
            // Has no line end, because terminal_lines strips it from what it returns.
            on_screen.push_back("nelze smazat: " + shown.at(name));
        }
        EXPECT_EQ(terminal_lines(box, target().program), on_screen);
    }
}

TEST_F(Preview, BothProgramsShowNamesOnAScreenSafely)
{
    // All names but " E [x]" have the same bytes before their last ']' and form one group. Without
    // the names marked posix it has 10 members, so by the rule of three runs at least 7 are
    // refused, whatever the order. The name with the leading space is a group of its own and is
    // kept.
    expect_names_shown_safely_on_a_screen(
        box, {
                 {"E [x]", "E [x]"},
                 {"E [x] ", "E [x]\\x20"},
                 {" E [x]", "\\x20E [x]"},
                 {"E [x]\u00a0", "E [x]\\u00a0"},
                 {"E [x]\u200b.txt", "E [x]\\u200b.txt"},
                 {"E [x]\u2028", "E [x]\\u2028"},
                 {"E [x]\u2029", "E [x]\\u2029"},
                 {"E [x]\u202etxt\u202c.exe", "E [x]\\u202etxt\\u202c.exe"},
                 {"E [x]\ufe0f", "E [x]\\ufe0f"},
                 {"E [x]\u034f", "E [x]\\u034f"},
                 {"E [x]\U000e0100", "E [x]\\U000e0100"},
                 {"E [x]\nfake", "E [x]\\nfake", Place::posix},
                 {"E [x]\rfake", "E [x]\\rfake", Place::posix},
                 {"E [x]\x1b[2Jfake", "E [x]\\x1b[2Jfake", Place::posix},
             });
}

TEST_F(Preview, AnOutputThatCannotBeWrittenEndsItWithTheReason)
{
    box.files({"P [x].a", "P [x].b", "P [x].c"});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-0"},
          std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"}}) {
        // An empty argument list has no front() to take, hence the separate wording.
        SCOPED_TRACE(args.empty() ? "no option" : args.front());
        const ProcessResult result = box.preview(args, {.standard_output_full = true});
        EXPECT_EQ(result.exit_status, 1);
        // The whole of standard error is compared, so no summary may follow the reason. The
        // system's wording comes from strerror, so the test does not fix it.
        EXPECT_EQ(result.standard_error,
                  "dirsweep-preview: standard output: " + std::string(std::strerror(ENOSPC)) +
                      target().line_end());
    }
    EXPECT_TRUE(box.exists("P [x].c"));
}

// As a filter ends when its reader has gone: by SIGPIPE, quietly. Under a runner the signal
// reaches the runner first.
TEST_F(NativePreview, APipeClosedByItsReaderEndsItQuietly)
{
    box.files({"P [x].a", "P [x].b", "P [x].c"});
    const std::set<std::string> before = box.names_with_dots();
    const ProcessResult result = box.preview({}, {.standard_output_closed_pipe = true});
    // A program ended by a signal is reported the way a shell does it, as 128 plus the signal's
    // number: 141 where SIGPIPE is 13.
    EXPECT_EQ(result.exit_status, 128 + SIGPIPE);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(box.names_with_dots(), before);
}

// A runner cannot start in a removed directory.
TEST_F(NativePreview, ARemovedWorkingDirectoryIsNamedInWords)
{
    const ProcessResult result = box.preview({}, {.remove_working_directory = true});
    EXPECT_EQ(result.exit_status, 1);
    // The failure must come before any record is written, even those for the dot entries.
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, "dirsweep-preview: the working directory no longer exists\n");
}

TEST_F(Preview, FollowsTheConventionsOfACommand)
{
    // Status 2 stands for a wrong command line and 1 for a folder that cannot be previewed. "-0x"
    // is taken apart into letters, so the message names only the x. After "--" the same "-x" is a
    // folder's name, and its absence gives 1 instead of 2.
    expect_command_answers(
        box,
        {
            {{"--help"}, 0, "usage: dirsweep-preview [-0 | --null] ", nullptr},
            {{"-h"}, 0, "usage: dirsweep-preview [-0 | --null] ", nullptr},
            {{"--version"}, 0, "dirsweep-preview 1.", nullptr},
            {{"-x"}, 2, nullptr, "dirsweep-preview: unknown option -x; usage: "},
            {{"-0x"}, 2, nullptr, "dirsweep-preview: unknown option -x; usage: "},
            {{"--all", "."}, 2, nullptr, "dirsweep-preview: unknown option --all; usage: "},
            {{".", "."}, 2, nullptr, "dirsweep-preview: one directory at most; usage: "},
            {{"missing"}, 1, nullptr, "dirsweep-preview: missing: "},
            {{"--", "-x"}, 1, nullptr, "dirsweep-preview: -x: "},
        },
        [&](const std::vector<std::string>& args) { return box.preview(args); });
    // Short options bundled: records for scripts, in sorted order.
    const ProcessResult bundled = box.preview({"-s0"});
    EXPECT_EQ(bundled.exit_status, 0);
    // The length is given because the text holds NULs, at the first of which a plain literal would
    // end: 7 + 8 + 13 + 15 = 43 bytes. The two files are those that expect_command_answers made,
    // still in place after its calls.
    EXPECT_EQ(bundled.standard_output,
              std::string("keep\t.\0keep\t..\0keep\tP [x].a\0delete\tP [x].b\0", 43));
}

// Every fate a record can show, as the records show it.
TEST_F(Preview, TheHelpNamesEveryFate)
{
    const ProcessResult help = box.preview({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    // The trailing spaces and commas matter: "keep " finds the bare fate, which "keep: directory"
    // would not satisfy.
    for (const char* fate :
         {"keep ", "keep: directory", "keep: link", "keep: special", "delete ", "refuse: REASON",
          "directory,", "read-only,", "no status", "replaced", "bad name"}) {
        EXPECT_NE(help.standard_output.find(fate), std::string::npos) << fate;
    }
}

TEST_F(Preview, TakesTheFolderByARelativeOrAnAbsolutePath)
{
    box.files({"P [x].a", "P [x].b", "P [x].c", "Q.txt"});
    // Run without a path, this is the reference the other two runs must match to the byte.
    const ProcessResult here = box.preview({"-0"});
    ASSERT_EQ(here.exit_status, 0);
    EXPECT_NE(here.standard_output, "");
    for (const std::string& path : {std::string("w"), box.work().string()}) {
        SCOPED_TRACE(path);
        // Started in the parent folder, so the relative path has to be resolved from there, and a
        // run that ignored its argument would list the wrong folder.
        const ProcessResult given = box.preview({"-0", path}, {.working_directory = box.base()});
        EXPECT_EQ(given.exit_status, 0) << given.standard_error;
        EXPECT_EQ(given.standard_output, here.standard_output);
    }
}

// Under Wine the program runs as the prefix's owner.
TEST_F(PosixPreview, AFolderThatCannotBeOpenedIsAFailure)
{
    box.file("U [x].a");
    box.file("U [x].b");
    // Write and search permission without read: names inside can be reached, but the folder cannot
    // be listed. The run drops its privileges because root would not be held back by these bits.
    fs::permissions(box.work(), fs::perms(0300));
    const ProcessResult result =
        box.preview({"w"}, {.working_directory = box.base(), .as_unprivileged_user = true});
    // Restored before the checks, so that the folder can be listed again whatever they find.
    fs::permissions(box.work(), fs::perms(0755));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error.rfind("dirsweep-preview: w: ", 0), 0U) << result.standard_error;
    EXPECT_EQ(result.standard_output, "");
    EXPECT_TRUE(box.exists("U [x].b"));
}

// The summary gives the size of what would go, in 64 bits on every build and in both orders: a
// 32-bit size would wrap a file past 4 GiB (here sparse ones).
TEST_F(Preview, TheSummaryGivesTheSizeOfWhatWouldGo)
{
    // Grows by 512 in each round, so the files differ slightly: 5 GiB plus 512, 1024 and 1536
    // bytes. Kept in 32 bits, each would shrink to about 1 GiB, and two of them would show as 2.0
    // GiB instead of 10.0.
    std::uintmax_t size = 5ULL << 30U;
    for (const std::string name : {"Big [x].a", "Big [x].b", "Big [x].c"}) {
        std::ofstream(box.work() / name).close();
        fs::resize_file(box.work() / name, size += 512);
    }
    // Cuts the summary before its refusals. If the count there is not 0, find returns npos, the
    // whole message stays, and the comparison fails.
    const auto summary_start = [](const ProcessResult& shown) {
        return shown.standard_error.substr(0, shown.standard_error.find(", 0 refused"));
    };
    const ProcessResult sorted = box.preview({"--sorted"});
    EXPECT_EQ(sorted.exit_status, 0);
    // Sorted, the dot entries cannot split the group: the first file is kept, and the other two
    // add up to 10 GiB and 2560 bytes, which rounds to 10.0.
    EXPECT_EQ(summary_start(sorted), "dirsweep-preview: 1 kept, 2 to delete (10.0 GiB)")
        << sorted.standard_error;

    // In the listing's order "." and ".." may split the group: any one or two of the files go.
    const ExpectedSweep expected = expected_sweep(box.listing(), refuses_nothing);
    const std::size_t count = expected.deletion_requests.size();
    ASSERT_LE(count, 2U);
    const ProcessResult listed = box.preview({});
    EXPECT_EQ(listed.exit_status, 0);
    // Indexed by the number of deletions, which the assertion above keeps within the three rows.
    // Row 0 is for a listing where both dot entries stand between the files, and it has no size,
    // as nothing would go.
    const std::array<const char*, 3> summaries = {
        "dirsweep-preview: 3 kept, 0 to delete",
        "dirsweep-preview: 2 kept, 1 to delete (5.0 GiB)",
        "dirsweep-preview: 1 kept, 2 to delete (10.0 GiB)",
    };
    EXPECT_EQ(summary_start(listed), summaries.at(count)) << listed.standard_error;
}

}  // namespace
}  // namespace dirsweep::testing
