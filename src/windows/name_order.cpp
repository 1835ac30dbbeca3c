// The Windows half of name_order.hpp: the system compares names itself, in upper case as NTFS
// does, and then by their own units for names that differ only in letter case. Only the
// comparison of names lives here.

#include <windows.h>

#include <initializer_list>
#include <new>

#include "rule/name_order.hpp"

namespace dirsweep {

class NameOrder {};

NameOrder* make_name_order() noexcept
{
    return new (std::nothrow) NameOrder;
}

void free_name_order(NameOrder* order) noexcept
{
    delete order;
}

int compare_names(const NameOrder& /*order*/, const wchar_t* a, const wchar_t* b) noexcept
{
    for (const BOOL ignore_case : {TRUE, FALSE}) {
        const int result = CompareStringOrdinal(a, -1, b, -1, ignore_case);
        if (result != CSTR_EQUAL) {
            return result == CSTR_LESS_THAN ? -1 : 1;
        }
    }
    return 0;
}

bool same_in_upper_case(const NameOrder& /*order*/, char16_t a, char16_t b) noexcept
{
    const auto unit_a = static_cast<wchar_t>(a);
    const auto unit_b = static_cast<wchar_t>(b);
    return CompareStringOrdinal(&unit_a, 1, &unit_b, 1, TRUE) == CSTR_EQUAL;
}

}  // namespace dirsweep
