#pragma once

// How a sweep removes a file: it deletes it, or moves it into the trash. The programs hold one
// remover and never ask which: a preview judges with it as the sweep would, without a trash
// opened.

#include <cstdint>

#include "directory.hpp"
#include "name.hpp"
#include "survivor.hpp"
#include "trash.hpp"

namespace dirsweep {

class Remover {
public:
    // One that deletes.
    Remover() noexcept = default;

    // One that moves into the trash: into `trash`, or for a preview into none.
    [[nodiscard]] static Remover to_trash(Trash* trash) noexcept { return Remover(trash); }

    [[nodiscard]] bool trashes() const noexcept { return trashes_; }

    // The fate it gives a file it may remove.
    [[nodiscard]] Fate fate() const noexcept { return trashes_ ? Fate::trash : Fate::remove; }

    // Why `name` may not be removed so, or Refusal::none; `size` as for refusal().
    [[nodiscard]] Refusal judge(Directory& directory, const NameChar* name, FileIdentity identity,
                                std::uint64_t* size) const noexcept
    {
        return trashes_ ? trash_refusal(directory, name, identity, size)
                        : refusal(directory, name, identity, size);
    }

    // Removes `name` unless it is refused, judged as it is just before it goes; `size` as for
    // delete_entry. Only a remover with a trash opened moves anything into it.
    [[nodiscard]] Removal remove(Directory& directory, const NameChar* name, FileIdentity identity,
                                 std::uint64_t* size) const noexcept
    {
        if (!trashes_) {
            return delete_entry(directory, name, identity, size);
        }
        return trash_ != nullptr ? trash_entry(*trash_, directory, name, identity, size)
                                 : Removal{};
    }

    // The trash it moves into, or null.
    [[nodiscard]] const Trash* trash() const noexcept { return trash_; }

private:
    explicit Remover(Trash* trash) noexcept : trashes_(true), trash_(trash) {}

    bool trashes_ = false;
    Trash* trash_ = nullptr;
};

}  // namespace dirsweep
