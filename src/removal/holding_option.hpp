#pragma once

// --move-to=DIR, the same in dirsweep-sorted and dirsweep-preview: its row, and its clash with
// --trash. Where the files go is holding.hpp's.

#include <span>

#include "programs/command_line.hpp"
#include "removal/holding.hpp"
#include "text/messages.hpp"

namespace dirsweep {

struct HoldingOption {
    OptionValues move_to;

    // The holding folder given, or null.
    [[nodiscard]] const NameChar* holding_folder() const noexcept
    {
        return move_to.all().empty() ? nullptr : move_to.all().front();
    }
};

template <typename Options>
inline constexpr Option<Options> move_to_option = {
    .name = "move-to",
    .help =
        "move the files into DIR, a folder on the same file\nsystem, instead of deleting "
        "them: into a folder of\nthe sweep's own there, beside a record that\n"
        "dirsweep-restore --from=DIR reads",
    .values = &Options::move_to,
    .value_name = "DIR",
    .once = true,
};

// The files go to one place: the trash or the holding folder.
inline constexpr Clash trash_or_holding = {"trash", "move-to", UsageError::trash_and_move_to};

}  // namespace dirsweep
