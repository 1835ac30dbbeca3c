#pragma once

// --move-to=DIR, the same in dirsweep-sorted and dirsweep-preview: its row, and the check of its
// value that the parsing cannot make. Where the files go is holding.hpp's.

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
};

// Whether --move-to is given once at most, and not with --trash. False after the usage error,
// said.
template <typename Options>
bool holding_option_is_sound(const Program& program, std::span<const Option<Options>> table,
                             const Options& options) noexcept
{
    static constexpr NameChar named[] = {'-', '-', 'm', 'o', 'v', 'e', '-', 't', 'o', 0};
    if (options.move_to.all().size() > 1) {
        detail::say_usage_error(program, table, UsageError::too_many_values, named);
        return false;
    }
    if (options.trash && options.holding_folder() != nullptr) {
        detail::say_usage_error(program, table, UsageError::trash_and_move_to, nullptr);
        return false;
    }
    return true;
}

}  // namespace dirsweep
