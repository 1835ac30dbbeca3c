// The order NTFS lists names in, as the POSIX programs sort them: names as UTF-8 bytes, the case
// mapping from ICU.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "rule/name_order.hpp"
#include "rule/ntfs_order.hpp"

namespace {

// Sorts its own copy of the names with std::sort and dirsweep::sorts_before, so the caller's
// vector keeps its order. The order object is made and freed within each call, and the comparator
// borrows it by reference, so it must outlive the sort.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    dirsweep::NameOrder* order = dirsweep::make_name_order();
    EXPECT_NE(order, nullptr);
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return dirsweep::sorts_before(*order, a.c_str(), b.c_str());
    });
    dirsweep::free_name_order(order);
    return names;
}

TEST(NtfsOrder, SortsAsNtfsLists)
{
    struct Case {
        const char* what;
        std::vector<std::string> in_order;
    };
    // Each list is the whole expected order. In the last "À, à, Á" name the lone 0xC3 becomes
    // 0xDCC3, so it follows Á (0x00C1); its literal is split because "\xc3A" would read as one
    // longer hex escape.
    const std::vector<Case> cases = {
        {"dots first, then letters compared in upper case",
         {".", "..", "a [x].1", "B [x].2", "b [x].3", "C"}},
        {"a name that differs only in case: the upper-cased tie goes by the units, A before a",
         {"A.txt", "a.txt", "AB.txt", "ab.txt"}},
        {"punctuation by its units: space, dot, digits, letters, '[', ']', '_', '~'",
         {"x y", "x.y", "x0", "x9", "xA", "xa_", "x[", "x]", "x_", "x~"}},
        {"'_' sorts after upper-cased letters, though in bytes it comes before 'a'",
         {"B.txt", "b_.txt", "_a", "~a"}},
        {"Czech letters after ASCII, each beside its capital, the capital first on a tie",
         {"Zebra", "č [x].1", "Č [x].2", "Ř", "ř", "š", "Ž [x].1", "ž [x].2"}},
        {"Greek and Cyrillic in upper case; Windows keeps the final sigma as it is",
         {"α", "Β", "γ", "Σ", "σ", "Ω", "ς", "б", "В", "я"}},
        {"a supplementary character by its surrogate units, before U+E000 and above",
         {"\xed\x9f\xbf", "\xf0\x9f\x98\x80", "\xee\x80\x80", "\xef\xbf\xbd"}},
        {"a byte that is not UTF-8 sorts as 0xDC00 + the byte",
         {"z", "\xed\x9f\xbf", "\x80", "\xff", "\xee\x80\x80"}},
        {"names that part within a character: À, à, Á share their first byte",
         {"x\xc3\x80", "x\xc3\xa0", "x\xc3\x81",
          "x\xc3"
          "A"}},
        {"the long s and the titlecase digraphs keep their own units, as Windows keeps them",
         {"S", "s", "\xc5\x9f", "\xc5\xbf", "\xc7\x84", "\xc7\x86", "\xc7\x85"}},
    };
    // One generator serves all cases in turn, so adding or resizing a case also changes the
    // shuffles of those after it.
    std::mt19937 shuffle(12345);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same cases every run
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names = c.in_order;
        std::shuffle(names.begin(), names.end(), shuffle);
        // Names that differ only in case must not compare equal: the result would then depend on
        // the shuffle.
        EXPECT_EQ(sorted(names), c.in_order);
    }
}

TEST(NtfsOrder, ReadsEveryNameAsUtf16Units)
{
    struct Case {
        const char* name;
        std::vector<int> units;
    };
    // U+1F600 less 0x10000 is 0xF600, which splits into 0xD800 + 0x3D and 0xDC00 + 0x200. In the
    // third name 0xC3 opens a sequence that never continues, so it stands alone as 0xDCC3.
    const std::vector<Case> cases = {
        {"a\xc4\x8d", {'a', 0x010D}},
        {"\xf0\x9f\x98\x80", {0xD83D, 0xDE00}},
        {"\xff\xc3", {0xDCFF, 0xDCC3}},
        {"\xed\xa0\x80", {0xDCED, 0xDCA0, 0xDC80}},  // an encoded surrogate is not UTF-8
        {"", {}},
    };
    for (const Case& c : cases) {
        dirsweep::Utf16Units units(c.name);
        std::vector<int> read;
        // A negative value marks the end, so units are held as int; the empty name ends at once
        // and leaves the list empty.
        for (int unit = units.next(); unit >= 0; unit = units.next()) {
            read.push_back(unit);
        }
        EXPECT_EQ(read, c.units) << c.name;
    }
}

}  // namespace
