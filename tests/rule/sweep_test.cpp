/*
 * Feeds made-up listings to the sweep rule and checks which names it asks to delete and which
 * failed deletions it reports. One table of cases serves two tests: the first runs sweep through
 * sweep_listing, which records both callbacks, and the second runs walk directly and expects its
 * repeats to equal the same deletion requests. Two more tests use what the table does not: a
 * capacity smaller than the prefix, and wide characters. The names are handed over as pointers
 * into the listing's own strings, so a listing must outlive the call that goes through it.
 */
#include "rule/sweep.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace {

// Both vectors keep the order of the callbacks, so comparing them checks order and repetition as
// well as content.
struct Recorded {
    std::vector<std::string> deletion_requests;
    std::vector<std::string> reports;
};

// Capacity goes straight to sweep, so a test can lower it to get a prefix that does not fit.
// `refused` holds the names whose deletion is to fail.
template <std::size_t Capacity = NAME_MAX>
Recorded sweep_listing(const std::vector<std::string>& listing,
                       const std::set<std::string>& refused = {})
{
    Recorded recorded;
    // Captured by reference and advanced once per name; at the end it stays put, so asking again
    // after the null pointer gives null again.
    std::size_t next = 0;
    dirsweep::sweep<char, Capacity>(
        [&]() -> const char* { return next < listing.size() ? listing[next++].c_str() : nullptr; },
        [&](const char* name) {
            // Recorded before the answer is given, so a refused name stands among the requests
            // too, and again among the reports once the sweep reports it.
            recorded.deletion_requests.emplace_back(name);
            return !refused.contains(name);
        },
        [&](const char* name) { recorded.reports.emplace_back(name); });
    return recorded;
}

// The table fills this by position, so the order of the fields matters: the three vectors of
// strings could be swapped without the compiler noticing.
struct Case {
    const char* what;
    std::vector<std::string> listing;
    std::set<std::string> refused;
    std::vector<std::string> deletion_requests;
    std::vector<std::string> reports;
};

std::string repeated(char c, std::size_t count)
{
    return std::string(count, c);
}

// The table is built on the first call and then shared by reference, so both tests see the same
// cases.
const std::vector<Case>& cases()
{
    // In "Film [CZ].avi" the last bracket is at index 8, so the eight characters before it, "Film
    // [CZ", are what a later name must begin with. "Film [CZ].srt" does and is requested;
    // "Foto.jpg" does not and becomes the next reference.
    static const std::vector<Case> table = {
        {"a group after its first name goes",
         {"Film [CZ].avi", "Film [CZ].srt", "Film [CZ].txt", "Foto.jpg"},
         {},
         {"Film [CZ].srt", "Film [CZ].txt"},
         {}},
        {"the listing order decides which related name survives",
         {"A.txt", "B [x] (2).txt", "B [x].jpg", "B [x].txt", "C.txt"},
         {},
         {"B [x].jpg", "B [x].txt"},
         {}},
        {"the closing bracket itself is not compared",
         {"Song [Live].mp3", "Song [Live 2].mp3", "Song [Live].wav"},
         {},
         {"Song [Live 2].mp3", "Song [Live].wav"},
         {}},
        {"only the last bracket counts, and a non-match becomes the reference",
         {"A [1] B [2].txt", "A [1] B [3].txt", "A [1] B [3].srt", "A [1] B [2].srt"},
         {},
         {"A [1] B [3].srt"},
         {}},
        {"brackets in the candidate play no part",
         {"A [1].txt", "A [1]]]].txt", "A [1"},
         {},
         {"A [1]]]].txt", "A [1"},
         {}},
        {"a reference without a bracket matches nothing",
         {"notes.txt", "notes.txt.bak", "notes.txt.bak2"},
         {},
         {},
         {}},
        {"letter case matters", {"Film [CZ].avi", "film [CZ].avi", "FILM [CZ].avi"}, {}, {}, {}},
        {"a candidate shorter than the prefix does not match",
         {"Film [CZ].avi", "Film [C", "Film"},
         {},
         {},
         {}},
        {"a repeat after a non-matching name stays",
         {"A [x].txt", "B.txt", "A [x] 2.txt"},
         {},
         {},
         {}},
        {"a failed deletion is reported and keeps the reference in force",
         {"B [x].txt", "B [x] old", "B [x].srt", "C.txt"},
         {"B [x] old"},
         {"B [x] old", "B [x].srt"},
         {"B [x] old"}},
        {"a failed deletion whose own last bracket differs does not become the reference",
         {"A [x].txt", "A [x] [y].txt", "A [x].srt"},
         {"A [x] [y].txt"},
         {"A [x] [y].txt", "A [x].srt"},
         {"A [x] [y].txt"}},
        {"the kept name listed again is the kept file met again, not a repeat",
         {"D [x].a", "D [x].a", "D [x].b", "D [x].b"},
         {},
         {"D [x].b", "D [x].b"},
         {}},
        {"a name listed twice that is no reference is a repeat both times",
         {"D [x].a", "D [x].b", "D [x].b", "D [x].c"},
         {},
         {"D [x].b", "D [x].b", "D [x].c"},
         {}},
        {"every failure is reported once, in listing order",
         {"R [1].a", "R [1].b", "R [1].c", "R [1].d"},
         {"R [1].b", "R [1].d"},
         {"R [1].b", "R [1].c", "R [1].d"},
         {"R [1].b", "R [1].d"}},
        {"a non-matching directory is a reference like any name",
         {"B [x]", "B [x] (2).txt", "B [x].txt"},
         {},
         {"B [x] (2).txt", "B [x].txt"},
         {}},
        {"the first entry is never compared, and dot entries pass as references",
         {"A [1].txt", ".", "..", "A [1].txt.bak"},
         {},
         {},
         {}},
        {"a first entry that repeats nothing is still the first reference",
         {"]", "].txt", "x"},
         {},
         {},
         {}},
        {"an empty prefix matches nothing, not everything",
         {"]leading.txt", "]other.txt", "anything", "Film [CZ].avi", "Film [CZ].srt"},
         {},
         {"Film [CZ].srt"},
         {}},
        {"an empty listing", {}, {}, {}, {}},
        {"a single entry", {"Film [CZ].avi"}, {}, {}, {}},
        {"names of 249 bytes are compared whole",
         {repeated('a', 240) + "] 12.txt", repeated('a', 240) + "] 34.txt",
          repeated('a', 239) + "b] 1.txt"},
         {},
         {repeated('a', 240) + "] 34.txt"},
         {}},
        {"names of 255 bytes are compared whole, past byte 250",
         {repeated('n', 251) + "].a1", repeated('n', 250) + "m].a1", repeated('n', 250) + "m].b2",
          repeated('n', 251) + "].b2"},
         {},
         {repeated('n', 250) + "m].b2"},
         {}},
    };
    return table;
}

TEST(Sweep, FollowsTheRuleOnExplicitListings)
{
    for (const Case& c : cases()) {
        // Adds the case's description to a failure message, which would otherwise not tell which
        // row of the table failed.
        SCOPED_TRACE(c.what);
        const Recorded recorded = sweep_listing(c.listing, c.refused);
        EXPECT_EQ(recorded.deletion_requests, c.deletion_requests);
        EXPECT_EQ(recorded.reports, c.reports);
    }
}

// Refusals play no part here, as walk's callbacks return nothing. That the repeats still equal the
// deletion requests shows that a failed deletion does not change which names are repeats.
TEST(Walk, HandsEveryNameOnceInOrderToKeepOrRepeat)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> met;
        std::vector<std::string> repeats;
        std::size_t next = 0;
        dirsweep::walk<char, NAME_MAX>(
            [&]() -> const char* {
                return next < c.listing.size() ? c.listing[next++].c_str() : nullptr;
            },
            [&](const char* name) { met.emplace_back(name); },
            [&](const char* name) {
                // Both callbacks add to `met`, so its equality with the listing proves that each
                // name went to exactly one of them, once and in order.
                met.emplace_back(name);
                repeats.emplace_back(name);
            });
        EXPECT_EQ(met, c.listing);
        EXPECT_EQ(repeats, c.deletion_requests);
    }
}

TEST(Sweep, NeverCutsShortAPrefixTooLongToHold)
{
    // With room for eight characters, "abcdefghij" cannot be held; holding "abcdefgh" instead
    // would delete "abcdefghXY].x", which does not repeat the reference.
    const Recorded recorded =
        sweep_listing<8>({"abcdefghij].a", "abcdefghij].b", "abcdefghXY].x", "abc].1", "abc].2"});
    // "abcdefghij].b" does begin with its reference's ten characters, yet it stays because those
    // ten do not fit in eight. "abc].1" then becomes a reference whose three characters fit, so
    // "abc].2" is requested.
    EXPECT_EQ(recorded.deletion_requests, std::vector<std::string>{"abc].2"});
}

TEST(Sweep, ComparesWideNamesExactly)
{
    // The first two names differ from the last two in their first letter alone, so the third must
    // become a new reference. A comparison that lost the accent would request it as well.
    const std::vector<std::wstring> listing = {L"Čaj [CZ].avi", L"Čaj [CZ].srt", L"Caj [CZ].txt",
                                               L"Caj [CZ].nfo"};
    std::vector<std::wstring> requests;
    std::size_t next = 0;
    dirsweep::sweep<wchar_t, 259>(
        [&]() -> const wchar_t* {
            return next < listing.size() ? listing[next++].c_str() : nullptr;
        },
        [&](const wchar_t* name) {
            requests.emplace_back(name);
            return true;
        },
        [](const wchar_t*) { FAIL() << "nothing was refused"; });
    EXPECT_EQ(requests, (std::vector<std::wstring>{L"Čaj [CZ].srt", L"Caj [CZ].nfo"}));
}

}  // namespace
