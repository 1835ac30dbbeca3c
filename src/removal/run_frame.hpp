#pragma once

// The frame of a run over a folder in NTFS order, dirsweep-sorted's sweep or plan's apply, or
// the preview that shows one: the holding folder and the folder opened and closed, the order,
// patterns, progress and exit status that its folders share, and for each folder the one
// decision of where its files go and by which remover.

#include <ctime>
#include <string_view>

#include "choice/choice_options.hpp"
#include "programs/exit_status.hpp"
#include "removal/holding.hpp"
#include "removal/remover.hpp"
#include "removal/trash.hpp"
#include "rule/sorted_listing.hpp"
#include "system/directory.hpp"
#include "system/failure.hpp"
#include "system/name.hpp"
#include "tree/progress.hpp"

namespace dirsweep {

// How a run reaches a folder's trash: a sweep opens it into `opened`, its moves dated `at`, and
// takes over the trash it opened for the folder before (`opened` as given) where that one serves;
// a preview, which must not link the shell's Recycle Bin, only finds where it is (`opened` left
// null). False with why, `place` being where it would be.
using TrashReach = bool (*)(const Directory& directory, std::time_t at, Trash*& opened,
                            TrashPlace& place, Failure& why) noexcept;
// How a run lets go of the trash it opened last.
using TrashRelease = void (*)(Trash* trash) noexcept;

// What a run asks of its frame, from its options.
struct FrameAsks {
    std::string_view program;
    const NameChar* holding_folder = nullptr;  // --move-to, as given
    SurvivorRules rules;                       // whose patterns are noted
    TrashReach trash = nullptr;                // --trash: how each folder's trash is reached
    TrashRelease release_trash = nullptr;      // and let go of, where it opens one
    bool look_only = false;                    // a preview: nothing is made
    // A folder that is a trash's, or inside one, is refused: only a preview of dirsweep's own
    // order, which sweeps where it is started, shows one.
    bool refuses_a_trash = true;
    bool shows_progress = false;  // a line on a terminal may say how far the run is
};

class RunFrame {
public:
    explicit RunFrame(const FrameAsks& asks) noexcept;
    // What `close` did not close is closed without a word.
    ~RunFrame();
    RunFrame(const RunFrame&) = delete;
    RunFrame& operator=(const RunFrame&) = delete;
    RunFrame(RunFrame&&) = delete;
    RunFrame& operator=(RunFrame&&) = delete;

    // Opens the holding folder given, first, so that a relative path is the caller's; then the
    // folder at `folder`, which messages name so. False after saying why, the exit status
    // failed.
    [[nodiscard]] bool open(const NameChar* folder);

    // Once open.
    [[nodiscard]] Directory& directory() noexcept { return *directory_; }
    [[nodiscard]] const NameOrder& order() const noexcept { return *order_.get(); }
    [[nodiscard]] MatchedPatterns& patterns() noexcept { return patterns_; }
    [[nodiscard]] Progress& progress() noexcept { return progress_; }
    [[nodiscard]] ExitStatus& status() noexcept { return status_; }
    [[nodiscard]] RemovalKind removal_kind() const noexcept;

    // Makes the holding folder ready for the run's top folder `top`, whose record names each
    // folder below it, where it is not yet; true without a holding folder. False after saying
    // why, the exit status failed.
    [[nodiscard]] bool hold_from(const Directory& top);

    // Settles where the files of `directory` go before the first of them moves: `remover` (with
    // --trash, its trash is the frame's, which it closes), and where that trash is in `place`.
    // The top folder's holding is made ready first. `below` is the folder's path from the top,
    // null for the top, `shown` how messages name it. False after saying why its files have
    // nowhere to go, the exit status failed.
    [[nodiscard]] bool prepare(const Directory& directory, const NameChar* below,
                               const NameChar* shown, Remover& remover,
                               TrashPlace* place = nullptr);

    // Closes the run: the holding folder's record made sure (said, the exit status failed,
    // where it is not), then the folder. Why closing the folder failed.
    [[nodiscard]] Failure close();

private:
    FrameAsks asks_;
    std::time_t started_ = std::time(nullptr);  // what each move into the trash is dated
    ExitStatus status_;
    HeldNameOrder order_;
    MatchedPatterns patterns_;
    Progress progress_;
    Holding* holding_ = nullptr;
    bool holding_ready_ = false;
    Trash* trash_ = nullptr;  // the trash of the last folder prepared, which the next may share
    Directory* directory_ = nullptr;
};

}  // namespace dirsweep
