#pragma once

// Where the files of a swept folder go, settled before the first of them moves: one check for
// dirsweep-sorted's runs and for the preview that shows them, so that the preview refuses a
// folder exactly where the sweep would.

#include <string_view>

#include "directory.hpp"
#include "failure.hpp"
#include "holding.hpp"
#include "messages.hpp"
#include "name.hpp"
#include "trash.hpp"

namespace dirsweep {

// What a run asks of the places its files go.
struct FilesGo {
    bool trash = false;              // --trash
    Holding* holding = nullptr;      // --move-to, opened
    const NameChar* holding_path{};  // as given, for messages
    bool look_only = false;          // a preview: nothing is made
};

// Why a folder's files have nowhere to go, to be said.
struct NoPlace {
    enum class Kind : unsigned char { none, trash, holding, holding_below } kind = Kind::none;
    Failure why{};
    TrashPlace trash_place{};
    PathText holding_place{};
};

// Settles where the files of `directory` go: with --trash its trash, by `trash_of(directory,
// place, why)` (the sweep opens it, the preview only finds it: find_trash); with a holding folder,
// that it may hold them, `below` being the folder's path from the top (null for the top), the top's
// folder prepared once (`prepared`). Why they may not, or Kind::none.
template <typename TrashOf>
[[nodiscard]] NoPlace settle_where_files_go(const FilesGo& go, const Directory& directory,
                                            const NameChar* below, bool& prepared,
                                            TrashOf trash_of) noexcept
{
    NoPlace no;
    if (go.trash) {
        no.kind = trash_of(directory, no.trash_place, no.why) ? NoPlace::Kind::none
                                                              : NoPlace::Kind::trash;
    } else if (go.holding != nullptr && (below != nullptr || prepared)) {
        no.kind = hold_files_of(*go.holding, directory, below, no.why)
                      ? NoPlace::Kind::none
                      : NoPlace::Kind::holding_below;
    } else if (go.holding != nullptr) {
        prepared = prepare_holding(*go.holding, directory, go.look_only, no.holding_place, no.why);
        no.kind = prepared ? NoPlace::Kind::none : NoPlace::Kind::holding;
    }
    return no;
}

// Says why the files of the folder shown as `shown` have nowhere to go.
inline void say_no_place(std::string_view program, const NameChar* shown, const FilesGo& go,
                         const NoPlace& no) noexcept
{
    switch (no.kind) {
        case NoPlace::Kind::none:
            return;
        case NoPlace::Kind::trash:
            say_no_trash(program, shown, no.trash_place, no.why);
            return;
        case NoPlace::Kind::holding_below:
            say_failure(program, shown, no.why);
            return;
        case NoPlace::Kind::holding:
            say_no_holding(program, go.holding_path, no.holding_place, no.why);
            return;
    }
}

}  // namespace dirsweep
