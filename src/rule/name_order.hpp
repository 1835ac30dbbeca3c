#pragma once

// The order in which NTFS lists a folder's names: "." and ".." first, then the others as the
// platform's comparison orders them. Windows compares them itself; elsewhere an upcase table is
// built from the platform's case mapping (posix/name_order.cpp, ntfs_order.hpp).

#include "system/dot_entries.hpp"
#include "system/name.hpp"

namespace dirsweep {

class NameOrder;

// Null when memory is short.
[[nodiscard]] NameOrder* make_name_order() noexcept;
void free_name_order(NameOrder* order) noexcept;

// Below, equal or above 0 as `a` sorts before, with or after `b`, neither being "." nor "..".
[[nodiscard]] int compare_names(const NameOrder& order, const NameChar* a,
                                const NameChar* b) noexcept;

// Whether the UTF-16 units `a` and `b` are the same in NTFS's upper case, as it compares names.
[[nodiscard]] bool same_in_upper_case(const NameOrder& order, char16_t a, char16_t b) noexcept;

// Whether NTFS lists `a` before `b`.
[[nodiscard]] inline bool sorts_before(const NameOrder& order, const NameChar* a,
                                       const NameChar* b) noexcept
{
    const int rank_a = dot_rank(a);
    const int rank_b = dot_rank(b);
    if (rank_a != rank_b || rank_a < 2) {
        return rank_a < rank_b;
    }
    return compare_names(order, a, b) < 0;
}

}  // namespace dirsweep
