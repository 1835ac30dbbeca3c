#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace dirsweep {

// The last kept name, and the part of it that a later name has to repeat to be deleted: every
// character before its last ']'.
template <typename Char, std::size_t MaxNameLength>
class ReferenceName {
public:
    using View = std::basic_string_view<Char>;

    void assign(View name) noexcept
    {
        // A name too long to hold whole is never taken for itself met again.
        name.copy(name_.data(), MaxNameLength);
        name_length_ = name.size() <= MaxNameLength ? name.size() : 0;
        const std::size_t bracket = name.rfind(Char{']'});
        // Without a ']' there is nothing to repeat. A ']' in first place leaves an empty prefix,
        // which every name would repeat: that would delete everything after it, so it matches
        // nothing. A prefix too long to hold is never cut short, for a shorter one could match
        // names the whole one does not.
        if (bracket == View::npos || bracket == 0 || bracket > MaxNameLength) {
            length_ = 0;
            return;
        }
        length_ = bracket;
    }

    [[nodiscard]] bool is_repeated_by(View candidate) const noexcept
    {
        return length_ != 0 && candidate.starts_with(View{name_.data(), length_});
    }

    // A listing may yield an entry twice (a folder changed while it was listed, some network
    // and FUSE file systems); the kept file met again is no repeat of itself.
    [[nodiscard]] bool is_itself(View candidate) const noexcept
    {
        return name_length_ != 0 && candidate == View{name_.data(), name_length_};
    }

private:
    std::array<Char, MaxNameLength> name_{};
    std::size_t name_length_ = 0;
    std::size_t length_ = 0;  // of the prefix, at the start of the name
};

// Walks one listing. `next_name()` yields each entry's zero-terminated name, and null once the
// listing ends or fails; a name stays valid until the next call. The first name becomes the
// reference. Each later name either repeats the current reference and goes to `repeat(name)`,
// leaving the reference as it was, or becomes the reference itself and goes to `keep(name)`.
// The reference's own name met again goes to `keep(name)` too, and changes nothing.
template <typename Char, std::size_t MaxNameLength, typename NextName, typename Keep,
          typename Repeat>
void walk(NextName next_name, Keep keep, Repeat repeat)
{
    const Char* name = next_name();
    if (name == nullptr) {
        return;
    }
    ReferenceName<Char, MaxNameLength> reference;
    reference.assign(name);
    keep(name);
    while ((name = next_name()) != nullptr) {
        if (reference.is_repeated_by(name)) {
            if (reference.is_itself(name)) {
                keep(name);
            } else {
                repeat(name);
            }
        } else {
            reference.assign(name);
            keep(name);
        }
    }
}

// The sweep: each repeat goes to `delete_entry(name)`, which answers whether it is gone, and a
// failed deletion to `report_failure(name)`.
template <typename Char, std::size_t MaxNameLength, typename NextName, typename DeleteEntry,
          typename ReportFailure>
void sweep(NextName next_name, DeleteEntry delete_entry, ReportFailure report_failure)
{
    walk<Char, MaxNameLength>(
        next_name, [](const Char* /*kept*/) {},
        [&](const Char* name) {
            if (!delete_entry(name)) {
                report_failure(name);
            }
        });
}

}  // namespace dirsweep
