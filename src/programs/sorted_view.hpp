#pragma once

// The sorted view that dirsweep-preview shows, and that dirsweep-sorted -i asks about: each
// folder's groups as dirsweep-sorted decides them, each member with its fate, shown a line an
// entry or a block a group, and written into a plan.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "choice/survivor.hpp"
#include "plan/plan_writer.hpp"
#include "removal/remover.hpp"
#include "removal/run_frame.hpp"
#include "removal/trash.hpp"
#include "review/review.hpp"
#include "system/directory.hpp"
#include "system/failure.hpp"
#include "system/name.hpp"
#include "text/preview_writer.hpp"
#include "text/tally.hpp"

namespace dirsweep {

// What the view is asked for.
struct ViewAsks {
    std::string_view program;
    const NameChar* directory = nullptr;
    SurvivorRules choice{};
    bool groups = false;
    bool recursive = false;

    [[nodiscard]] const SurvivorRules& rules() const noexcept { return choice; }
};

// Which entries a sweep removes, told apart from another sweep's without holding their names:
// how many, and the sum of their names' hashes, which no order changes.
struct Removals {
    unsigned long count = 0;
    std::uint64_t digest = 0;

    void add(const NameChar* name) noexcept
    {
        // FNV-1a over the name's units.
        std::uint64_t hash = 0xcbf29ce484222325U;
        for (; *name != 0; ++name) {
            hash = (hash ^ static_cast<std::uint64_t>(*name)) * 0x100000001b3U;
        }
        ++count;
        digest += hash;
    }
    bool operator==(const Removals&) const = default;
};

// What the preview counts: the tally its summary is written from, and which names it removes.
struct Counts {
    Tally tally;
    Removals removals;
};

// A removal's fate: delete or trash, or refuse with its reason; counted, with its size.
struct Tried {
    Fate fate = Fate::remove;
    Refusal reason = Refusal::none;
    std::uint64_t size = 0;
};
// A removal judged as the sweep would judge it, counted into `counts`; `now`: the entry's
// status, where it was read just before.
Tried try_removal(const Remover& remover, Directory& directory, const NameChar* name,
                  FileIdentity identity, Counts& counts, const EntryStatus* now = nullptr) noexcept;

// What the sorted view of a folder shares between its steps and its folders.
struct SortedView {
    const ViewAsks& options;
    RunFrame& frame;             // the folders opened, and where each one's files go
    Remover remover{};           // the top folder's
    TrashPlace trash_place{};    // where the top folder's files go, with --trash
    PlanWriter* plan = nullptr;  // with --plan
    Counts counts{};
    Failure listing{};
    // With -i: each group that removes something, held to be asked about.
    std::vector<ReviewedGroup>* review =
        nullptr;  // why the top folder's listing could not be read whole
};

// Opens the folder the view is asked for and settles where its files would go; false after
// saying why, the exit status failed.
[[nodiscard]] bool open_view(SortedView& run);

// A view's trash is only found: nothing moves into it.
[[nodiscard]] bool find_its_trash_only(const Directory& directory, std::time_t at, Trash*& opened,
                                       TrashPlace& place, Failure& why) noexcept;

// Shows the folder given sorted, and with -r every folder below it.
void show_sorted_tree(SortedView& run, PreviewWriter& writer);

// The review (-i): the view made into `plan`, a plan held in memory, shown nothing of, then each
// group that would remove something asked about; the plan's text as the answers make it into
// `text`. Quit where the questions were left, or the listing could not be read whole (said).
[[nodiscard]] ReviewEnd review_view(SortedView& run, PlanWriter& plan, std::string& text,
                                    std::string_view left_unanswered);

}  // namespace dirsweep
