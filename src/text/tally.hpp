#pragma once

// What a sweep, or its preview, counts as it goes: every summary that ends a run is written
// from it.

#include <cstdint>

namespace dirsweep {

struct Tally {
    std::uint64_t kept = 0;  // every entry that stays and is not refused, not counting . and ..
    std::uint64_t removed =
        0;  // deleted or trashed (or to be), or gone from the folder all the same
    std::uint64_t bytes_removed = 0;
    std::uint64_t refused = 0;            // each named by "nelze smazat", or to be
    std::uint64_t dots = 0;               // "." and "..", kept as every listing's own entries
    std::uint64_t other_member_kept = 0;  // groups that keep another member than their first
    std::uint64_t smaller_kept = 0;       // groups that keep a file smaller than one they remove
    std::uint64_t ungrouped = 0;          // names no other repeats, not counting "." and ".."
    std::uint64_t folders = 0;            // folders swept, where a tree is (-r)
};

}  // namespace dirsweep
