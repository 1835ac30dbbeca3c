// The Windows half of holding.hpp: not built yet. Every holding folder is refused before the
// swept folder is opened, so nothing moves and nothing is deleted in its place.

#include "holding.hpp"

#include <cerrno>

namespace dirsweep {

class Holding {};

Holding* open_holding(const wchar_t* /*path*/, Failure& failure) noexcept
{
    failure = Failure::of_system(ENOSYS);
    return nullptr;
}

bool prepare_holding(Holding& /*holding*/, const Directory& /*directory*/, bool /*look_only*/,
                     PathText& /*place*/, Failure& failure) noexcept
{
    failure = Failure::of_system(ENOSYS);
    return false;
}

Removal hold_entry(Holding& /*holding*/, Directory& /*directory*/, const wchar_t* /*name*/,
                   FileIdentity /*identity*/, std::uint64_t* /*size*/) noexcept
{
    return {.error = ENOSYS};
}

Failure close_holding(Holding* holding) noexcept
{
    delete holding;
    return {};
}

}  // namespace dirsweep
