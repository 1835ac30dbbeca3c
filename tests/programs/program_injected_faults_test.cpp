// Faults a real file system raises, injected by a FUSE folder (fault_fs.cpp) that serves the
// sandbox: a listing in an order of the test's choosing, status calls and deletions that fail,
// a listing that breaks off, a name listed twice, and a mount that disconnects mid-sweep.
//
// Wine reads the folder through the same kernel but hides most of these faults from the
// program, and those cases are skipped under Wine:
// - it reads the whole listing into a cache of its own, sorted, at the first read, and takes a
//   listing that breaks off for its end;
// - it reports a deletion as done when the status call fails, and it deletes a file by marking
//   it and unlinking it when the handle closes, so an unlink that fails then is reported as
//   success too.
// What it passes through is the order (sorted as NTFS sorts) and a name listed twice.

#include "support/fault_folder.hpp"
#include "support/trash_fixture.hpp"

namespace dirsweep::testing {
namespace {

using namespace std::string_literals;

// Sorted as NTFS lists them (letters compared in upper case), so that Wine, which sorts the
// same way, meets the same order.
TEST_F(InjectedFaults, ASortedListingHasTheExactOutcome)
{
    const FaultFolder folder(box,
                             "dir .\ndir ..\n"
                             "file A.txt\nfile B [x] (2).txt\nfile B [x].jpg\nfile B [x].txt\n"
                             "file C.txt\nfile Film [CZ].avi\nfile Film [CZ].srt\n"
                             "readonly Film [CZ].txt\ndir Film [CZ]_extras\nfile Foto.jpg\n"
                             "file G [x].a\nreadonly G [x].b [y]\nfile G [x].c\n"
                             "file notes.txt\nfile notes.txt.bak\n"
                             "file S [x].a\nfile s [x].b\nfile S [X].c\nfile ]x.a\nfile ]x.b\n");
    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    // A refused "G [x].b [y]" does not become the reference, so "G [x].c" still repeats
    // "G [x].a"; letter case counts.
    EXPECT_EQ(result.standard_error,
              messages({"Film [CZ].txt", "Film [CZ]_extras", "G [x].b [y]"}));
    EXPECT_EQ(folder.deleted(),
              (std::vector<std::string>{"B [x].jpg", "B [x].txt", "Film [CZ].srt", "G [x].c"}));
}

TEST_F(PosixInjectedFaults, AFailedStatusCallOrDeletionIsOneMessageAndTheWalkGoesOn)
{
    struct Fault {
        const char* operation;
        int error;
    };
    for (const Fault fault :
         {Fault{"getattr", EIO}, Fault{"getattr", EACCES}, Fault{"getattr", ENOENT},
          Fault{"unlink", EIO}, Fault{"unlink", EACCES}, Fault{"unlink", EBUSY},
          Fault{"unlink", ENOENT}}) {
        SCOPED_TRACE(std::string(fault.operation) + " failing with " + std::strerror(fault.error));
        const Sandbox own;
        const FaultFolder folder(own, files_script({"G [x].1", "G [x].2", "G [x].3", "G [x].4"}) +
                                          "fail " + fault.operation + " " +
                                          std::to_string(fault.error) + " G [x].2\n");
        const ProcessResult result = own.sweep();
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.standard_output, "");
        EXPECT_EQ(result.standard_error, messages({"G [x].2"}));
        EXPECT_EQ(folder.deleted(), (std::vector<std::string>{"G [x].3", "G [x].4"}));
    }
}

// The first message raises SIGPIPE; the deletions after it must still happen.
TEST_F(PosixInjectedFaults, AMessageToAPipeNobodyReadsChangesNothing)
{
    const std::string script = files_script({"G [x]"}) + "readonly G [x].1\nfile G [x].2\n";
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "dirsweep-sorted" : "dirsweep");
        const Sandbox own;
        const FaultFolder folder(own, script);
        const ProcessOptions closed = {.standard_error = ProcessOptions::ErrorStream::closed_pipe};
        const ProcessResult result = sorted ? own.sweep_sorted({}, closed) : own.sweep({}, closed);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(folder.deleted(), (std::vector<std::string>{"G [x].2"}));
    }
}

TEST_F(PosixInjectedFaults, AListingThatBreaksOffFailsAndTouchesNothingAfterTheBreak)
{
    const std::vector<std::string> names = {"G [x].0", "G [x].1", "G [x].2", "G [x].3",
                                            "G [x].4", "G [x].5", "G [x].6"};
    struct Break {
        std::size_t after;  // entries listed, "." and ".." included
        int error;
        std::vector<std::string> deleted;
    };
    for (const Break& at :
         {Break{0, EIO, {}}, Break{3, EIO, {}}, Break{5, EIO, {"G [x].1", "G [x].2"}},
          Break{6, ENOTCONN, {"G [x].1", "G [x].2", "G [x].3"}}}) {
        SCOPED_TRACE("after " + std::to_string(at.after) + " entries, " + std::strerror(at.error));
        const Sandbox own;
        const FaultFolder folder(own, files_script(names) + "break-listing " +
                                          std::to_string(at.after) + " " +
                                          std::to_string(at.error) + "\n");
        const ProcessResult result = own.sweep();
        EXPECT_EQ(result.exit_status, 255);  // -1, as a POSIX shell sees it
        EXPECT_EQ(result.standard_output + result.standard_error, "");
        EXPECT_EQ(folder.deleted(), at.deleted);
        const std::size_t listed_files = at.after > 2 ? at.after - 2 : 0;
        const std::set<std::string> touched = folder.touched();
        for (std::size_t i = listed_files; i < names.size(); ++i) {
            EXPECT_FALSE(touched.contains(names[i])) << names[i];
        }
    }
}

TEST_F(PosixInjectedFaults, ThePreviewOfAListingThatBreaksOffShowsWhatWasMetAndFails)
{
    const FaultFolder folder(box, files_script({"G [x].0", "G [x].1", "G [x].2", "G [x].3"}) +
                                      "break-listing 4 " + std::to_string(EIO) + "\n");
    const ProcessResult result = box.preview({"-0"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, "keep\t.\0keep\t..\0keep\tG [x].0\0delete\tG [x].1\0"s);
    EXPECT_EQ(result.standard_error,
              "dirsweep-preview: 1 kept, 1 to delete (0 B), 0 refused, not counting . and .. "
              "(the folder's own entries) before the listing broke off\n"
              "dirsweep-preview: .: " +
                  std::string(std::strerror(EIO)) + "\n");
    EXPECT_TRUE(folder.deleted().empty());
}

TEST_F(PosixInjectedFaults, ADisconnectMidSweepReportsEachLaterCandidateAndFails)
{
    std::vector<std::string> names;
    names.reserve(12);
    for (int i = 0; i < 12; ++i) {
        names.push_back("G [x]." + std::to_string(100 + i));
    }
    // The listing is an operation or two and each deletion four (three status reads, the
    // program's and the kernel's lookups, then the unlink): this falls about four deletions in,
    // with room for a runner's own look into the folder (valgrind's .valgrindrc) and more
    // lookups under load.
    const FaultFolder folder(box, files_script(names) + "disconnect 20\n");
    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.standard_output, "");

    // Every candidate is deleted or reported, never both: the deleted ones come first, and
    // every one after the disconnect is reported once.
    const std::vector<std::string> deleted = folder.deleted();
    const std::vector<std::string> candidates(names.begin() + 1, names.end());
    ASSERT_LT(deleted.size(), candidates.size());
    EXPECT_FALSE(deleted.empty());
    EXPECT_TRUE(std::equal(deleted.begin(), deleted.end(), candidates.begin()));
    EXPECT_EQ(result.standard_error,
              messages({candidates.begin() + static_cast<std::ptrdiff_t>(deleted.size()),
                        candidates.end()}));
}

TEST_F(InjectedFaults, ANameListedTwiceIsAFailedDeletionTheSecondTime)
{
    const FaultFolder folder(box, files_script({"D [x].a", "D [x].b", "D [x].b", "D [x].c"}));
    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, messages({"D [x].b"}));
    EXPECT_EQ(folder.deleted(), (std::vector<std::string>{"D [x].b", "D [x].c"}));
}

TEST_F(InjectedFaults, TheKeptNameListedAgainIsLeftAlone)
{
    const FaultFolder folder(box, files_script({"D [x].a", "D [x].a", "D [x].b"}));
    const ProcessResult shown = box.preview({"-0"});
    EXPECT_EQ(shown.standard_output,
              "keep\t.\0keep\t..\0keep\tD [x].a\0keep\tD [x].a\0delete\tD [x].b\0"s);
    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output + result.standard_error, "");
    EXPECT_EQ(folder.deleted(), (std::vector<std::string>{"D [x].b"}));
}

// Some FUSE file systems give every directory 0 links, as a removed one has.
TEST_F(InjectedFaults, AFolderThatCountsNoLinksIsSweptAsAnyOther)
{
    const std::string script = files_script({"G [x].0", "G [x].1", "G [x].2"}) + "folder-links 0\n";
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "dirsweep-sorted" : "dirsweep");
        const Sandbox own;
        const FaultFolder folder(own, script);
        const ProcessResult result = sorted ? own.sweep_sorted() : own.sweep();
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.standard_output + result.standard_error, "");
        EXPECT_EQ(folder.deleted(), (std::vector<std::string>{"G [x].1", "G [x].2"}));
    }
    const Sandbox own;
    const FaultFolder folder(own, script);
    const ProcessResult shown = own.preview({"-0"});
    EXPECT_EQ(shown.exit_status, 0);
    EXPECT_EQ(shown.standard_output,
              "keep\t.\0keep\t..\0keep\tG [x].0\0delete\tG [x].1\0delete\tG [x].2\0"s);
}

// In the listing's order the preview also tells whether a sorted sweep would delete other
// files, and how many; where the listing is in NTFS order already, it says nothing more.
TEST_F(PosixInjectedFaults, ThePreviewSaysWhenASortedSweepWouldDeleteOtherFiles)
{
    struct Case {
        std::vector<std::string> listing;
        const char* hint;  // after the summary
    };
    const Case cases[] = {
        {{"F [x].a", "F [x].b", "G [y].a", "G [y].b"}, ""},
        // Apart, the group is kept whole.
        {{"F [x].b", "G [y].a", "F [x].a"},
         "dirsweep-preview: dirsweep-sorted would delete 1 (see dirsweep-preview --sorted)\n"},
        // As many deletions, of other files: F [x].a goes here, F [x].b sorted.
        {{"F [x].b", "F [x].a", "G [y].a", "G [y].b"},
         "dirsweep-preview: dirsweep-sorted would delete 2 (see dirsweep-preview --sorted)\n"},
    };
    for (const Case& c : cases) {
        const Sandbox own;
        const FaultFolder folder(own, files_script(c.listing));
        const ProcessResult shown = own.preview({"-0"});
        EXPECT_EQ(shown.exit_status, 0);
        const std::string summary =
            shown.standard_error.substr(0, shown.standard_error.find('\n') + 1);
        EXPECT_EQ(shown.standard_error, summary + c.hint) << c.listing.front();
    }
}

// Every kind of entry, met as a candidate and as a reference, in an order the test chooses; the
// records the preview shows for people are checked against a statement of their own.
TEST_F(PosixInjectedFaults, EveryKindOfEntryMeetsItsFate)
{
    const FaultFolder folder(box,
                             "dir .\ndir ..\n"
                             "file K [x].file\ndir K [x].dir\nlink K [x].link\nfifo K [x].fifo\n"
                             "untyped file K [x].untyped\nuntyped dir K [x].untyped dir\n"
                             "readonly K [x].ro\nfile K [x].nostatus\n"
                             "dir L [d]\nfile L [d].after\nlink M [l]\nfile M [l].after\n"
                             "fifo N [f]\nfile N [f].after\nuntyped dir O [u]\nfile O [u].after\n"
                             "fail getattr " +
                                 std::to_string(EIO) + " K [x].nostatus\n");
    const ProcessResult shown = box.preview({});
    EXPECT_EQ(shown.exit_status, 0);
    EXPECT_EQ(shown.standard_output,
              "keep: directory    .\n"
              "keep: directory    ..\n"
              "keep               K [x].file\n"
              "refuse: directory  K [x].dir\n"
              "delete             K [x].link\n"
              "delete             K [x].fifo\n"
              "delete             K [x].untyped\n"
              "refuse: directory  K [x].untyped dir\n"
              "refuse: read-only  K [x].ro\n"
              "refuse: no status  K [x].nostatus\n"
              "keep: directory    L [d]\n"
              "delete             L [d].after\n"
              "keep: link         M [l]\n"
              "delete             M [l].after\n"
              "keep: special      N [f]\n"
              "delete             N [f].after\n"
              "keep: directory    O [u]\n"
              "delete             O [u].after\n");
    // Sorted, K [x].dir comes first and takes the group, K [x].file too.
    EXPECT_EQ(shown.standard_error,
              "dirsweep-preview: 5 kept, 7 to delete (0 B), 4 refused, not counting . and .. "
              "(the folder's own entries)\n"
              "dirsweep-preview: dirsweep-sorted would delete 8 (see dirsweep-preview --sorted)\n");
    EXPECT_TRUE(folder.deleted().empty()) << "the preview deleted something";

    const ProcessResult result = box.sweep();
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error,
              messages({"K [x].dir", "K [x].untyped dir", "K [x].ro", "K [x].nostatus"}));
    EXPECT_EQ(folder.deleted(),
              (std::vector<std::string>{"K [x].link", "K [x].fifo", "K [x].untyped", "L [d].after",
                                        "M [l].after", "N [f].after", "O [u].after"}));
}

// Where the listing types neither "." nor ".." (as FUSE drives list them), they are still the
// folder and its parent: no status call asks what they are, and the group is swept as any.
TEST_F(NativeInjectedFaults, TheFoldersOwnEntriesListedWithoutATypeAreNotLookedAt)
{
    for (const std::string own : {".", ".."}) {
        SCOPED_TRACE(own);
        const Sandbox own_box;
        const FaultFolder folder(own_box,
                                 "untyped dir .\nuntyped dir ..\nfile G [x].a\n"
                                 "file G [x].b\n");
        const fs::path looked = own_box.base() / "looked";
        const ProcessResult result = own_box.sweep_sorted(
            {}, shimmed({}, "fstatat", own, "touch '" + looked.string() + "'"));
        EXPECT_EQ(result.exit_status, 0) << result.standard_error;
        EXPECT_EQ(folder.deleted(), std::vector<std::string>{"G [x].b"});
        EXPECT_FALSE(fs::exists(looked)) << "a status call asked what " << own << " is";
    }
    // The preview, which reads each kept member it shows, shows them as folders unread.
    for (const std::string own : {".", ".."}) {
        SCOPED_TRACE(own);
        const Sandbox own_box;
        const FaultFolder folder(own_box, "untyped dir .\nuntyped dir ..\nfile G [x].a\n");
        const fs::path looked = own_box.base() / "looked";
        const ProcessResult shown =
            own_box.preview({"--sorted", "--plan=" + (own_box.base() / "plan").string()},
                            shimmed({}, "fstatat", own, "touch '" + looked.string() + "'"));
        EXPECT_EQ(shown.exit_status, 0) << shown.standard_error;
        EXPECT_EQ(shown.standard_output.substr(0, shown.standard_output.find("G [x]")),
                  "keep: directory    .\nkeep: directory    ..\nkeep               ");
        EXPECT_FALSE(fs::exists(looked)) << "the preview asked what " << own << " is";
    }
}

}  // namespace
}  // namespace dirsweep::testing
