// The POSIX half of name_order.hpp: NTFS order for names held as UTF-8 bytes, read as UTF-16 and
// compared through an upcase table built from ICU's simple upper-case mapping, as NTFS's own
// table holds Unicode's. Only the comparison of names lives here.

#include <unicode/uchar.h>

#include <new>

#include "rule/name_order.hpp"
#include "rule/ntfs_order.hpp"

namespace dirsweep {

class NameOrder {
public:
    UpcaseTable upcase{};
};

NameOrder* make_name_order() noexcept
{
    auto* order = new (std::nothrow) NameOrder;
    if (order != nullptr) {
        fill_upcase_table(order->upcase, [](char32_t code) {
            return static_cast<char32_t>(u_toupper(static_cast<UChar32>(code)));
        });
    }
    return order;
}

void free_name_order(NameOrder* order) noexcept
{
    delete order;
}

int compare_names(const NameOrder& order, const char* a, const char* b) noexcept
{
    return compare_in_ntfs_order(a, b, order.upcase);
}

bool same_in_upper_case(const NameOrder& order, char16_t a, char16_t b) noexcept
{
    return order.upcase[a] == order.upcase[b];
}

}  // namespace dirsweep
