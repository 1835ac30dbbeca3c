#pragma once

// How a sweep removes a file: it deletes it, moves it into the trash, or moves it into a
// holding folder. The programs hold one remover and never ask which: a preview judges with it
// as the sweep would, with nothing opened.

#include <cstdint>

#include "choice/survivor.hpp"
#include "removal/holding.hpp"
#include "removal/trash.hpp"
#include "system/directory.hpp"
#include "system/name.hpp"

namespace dirsweep {

enum class RemovalKind : unsigned char { deletion, trash, holding };

class Remover {
public:
    // One that deletes.
    Remover() noexcept = default;

    // One that moves into the trash: into `trash`, or for a preview into none.
    [[nodiscard]] static Remover to_trash(Trash* trash) noexcept
    {
        Remover remover;
        remover.kind_ = RemovalKind::trash;
        remover.trash_ = trash;
        return remover;
    }

    // One that moves into a holding folder: into `holding`, or for a preview into none.
    [[nodiscard]] static Remover to_holding(Holding* holding) noexcept
    {
        Remover remover;
        remover.kind_ = RemovalKind::holding;
        remover.holding_ = holding;
        return remover;
    }

    [[nodiscard]] RemovalKind kind() const noexcept { return kind_; }
    [[nodiscard]] bool deletes() const noexcept { return kind_ == RemovalKind::deletion; }

    // The fate it gives a file it may remove.
    [[nodiscard]] Fate fate() const noexcept
    {
        switch (kind_) {
            case RemovalKind::trash:
                return Fate::trash;
            case RemovalKind::holding:
                return Fate::move;
            case RemovalKind::deletion:
                break;
        }
        return Fate::remove;
    }

    // Why `name` may not be removed so, or Refusal::none; `size` and `now` as for refusal().
    [[nodiscard]] Refusal judge(Directory& directory, const NameChar* name, FileIdentity identity,
                                std::uint64_t* size,
                                const EntryStatus* now = nullptr) const noexcept
    {
        return kind_ == RemovalKind::trash ? trash_refusal(directory, name, identity, size, now)
                                           : refusal(directory, name, identity, size, now);
    }

    // Removes `name` unless it is refused, judged as it is just before it goes; `size` and `now`
    // as for delete_entry. Only a remover with a trash or a holding folder opened moves anything.
    [[nodiscard]] Removal remove(Directory& directory, const NameChar* name, FileIdentity identity,
                                 std::uint64_t* size,
                                 const EntryStatus* now = nullptr) const noexcept
    {
        switch (kind_) {
            case RemovalKind::trash:
                return trash_ != nullptr
                           ? trash_entry(*trash_, directory, name, identity, size, now)
                           : Removal{};
            case RemovalKind::holding:
                return holding_ != nullptr
                           ? hold_entry(*holding_, directory, name, identity, size, now)
                           : Removal{};
            case RemovalKind::deletion:
                break;
        }
        return delete_entry(directory, name, identity, size, now);
    }

    // The trash it moves into, or null.
    [[nodiscard]] const Trash* trash() const noexcept { return trash_; }

private:
    RemovalKind kind_ = RemovalKind::deletion;
    Trash* trash_ = nullptr;
    Holding* holding_ = nullptr;
};

}  // namespace dirsweep
