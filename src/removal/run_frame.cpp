// The frame of a run in NTFS order: what is opened and closed once a run, and where each
// folder's files go.

#include "removal/run_frame.hpp"

#include <cerrno>

#include "text/messages.hpp"

namespace dirsweep {

// Nothing is opened here; open() does that. removal_kind() already reads asks_ while progress_ is
// being built, so asks_ has to be declared before progress_ in the class: members are initialised
// in declaration order, not in the order of this list.
RunFrame::RunFrame(const FrameAsks& asks) noexcept
    : asks_(asks),
      patterns_(asks.rules),
      progress_(asks.program, asks.shows_progress, removal_kind())
{
}

// Releases what a run that ended without close() still holds, failures dropped. close() sets each
// pointer to null after releasing it, so nothing is released twice.
RunFrame::~RunFrame()
{
    if (trash_ != nullptr) {
        asks_.release_trash(trash_);
    }
    if (directory_ != nullptr) {
        (void)close_directory(directory_);
    }
    if (holding_ != nullptr) {
        (void)close_holding(holding_);
    }
}

// Where both are asked for, the trash wins over the holding folder; prepare() tests them in the
// same order, so the two agree.
RemovalKind RunFrame::removal_kind() const noexcept
{
    return asks_.trash != nullptr            ? RemovalKind::trash
           : asks_.holding_folder != nullptr ? RemovalKind::holding
                                             : RemovalKind::deletion;
}

bool RunFrame::open(const NameChar* folder)
{
    Failure failure;
    if (asks_.holding_folder != nullptr) {
        holding_ = open_holding(asks_.holding_folder, failure);
        if (holding_ == nullptr) {
            say_no_holding(asks_.program, asks_.holding_folder, PathText{}, failure);
            status_.fail();
            return false;
        }
    }
    directory_ = open_directory(folder, failure);
    if (directory_ == nullptr) {
        say_failure(asks_.program, folder, failure);
        status_.fail();
        return false;
    }
    // From here the folder is already open: a failure below returns false with directory_ still
    // set, left to close() or the destructor.
    if (order_.get() == nullptr) {
        failure = Failure::of_system(ENOMEM);
    } else if (asks_.refuses_a_trash && in_a_trash(*directory_)) {
        failure = {Cause::inside_trash, 0};
    }
    if (failure.failed()) {
        say_failure(asks_.program, folder, failure);
        status_.fail();
        return false;
    }
    return true;
}

// Prepares the holding folder once: later calls return true at once, as does a run without one.
// After a failure holding_ready_ stays false, so another call would try again.
bool RunFrame::hold_from(const Directory& top)
{
    if (holding_ == nullptr || holding_ready_) {
        return true;
    }
    PathText place;
    Failure why;
    holding_ready_ = prepare_holding(*holding_, top, asks_.look_only, place, why);
    if (!holding_ready_) {
        progress_.clear();
        say_no_holding(asks_.program, asks_.holding_folder, place, why);
        status_.fail();
    }
    return holding_ready_;
}

bool RunFrame::prepare(const Directory& directory, const NameChar* below, const NameChar* shown,
                       Remover& remover, TrashPlace* place)
{
    // Starts as a remover that deletes, and stays so on every false return: the caller must not
    // remove anything with it then.
    remover = Remover();
    Failure why;
    if (asks_.trash != nullptr) {
        TrashPlace found;
        const bool reached = asks_.trash(directory, started_, trash_, found, why);
        // Copied before the result is tested, so the caller has the place found even where the
        // trash could not be reached.
        if (place != nullptr) {
            *place = found;
        }
        if (!reached) {
            progress_.clear();
            say_no_trash(asks_.program, shown, found, why);
            status_.fail();
            return false;
        }
        remover = Remover::to_trash(trash_);
        return true;
    }
    if (holding_ == nullptr) {
        return true;
    }
    // If hold_from() already ran for the top, even the first prepare() takes the other branch,
    // where a null `below` means the top folder again.
    if (!holding_ready_) {
        // The top folder, first: the holding folder's record names each folder below it.
        if (!hold_from(directory)) {
            return false;
        }
    } else if (!hold_files_of(*holding_, directory, below, why)) {
        progress_.clear();
        say_failure(asks_.program, shown, why);
        status_.fail();
        return false;
    }
    // A preview's remover only judges: it has no holding folder to move into.
    remover = Remover::to_holding(asks_.look_only ? nullptr : holding_);
    return true;
}

Failure RunFrame::close()
{
    if (trash_ != nullptr) {
        asks_.release_trash(trash_);
        trash_ = nullptr;
    }
    if (holding_ != nullptr) {
        // A preview made nothing in it to make sure of.
        if (const Failure unsure = close_holding(holding_); unsure.failed() && !asks_.look_only) {
            progress_.clear();
            say_holding_record_unsure(asks_.program, asks_.holding_folder, unsure);
            status_.fail();
        }
        holding_ = nullptr;
    }
    // Only the folder's own close failure is returned; the record's was said above and went into
    // status_. A second call finds every pointer null and returns no failure.
    const Failure closed = directory_ != nullptr ? close_directory(directory_) : Failure{};
    directory_ = nullptr;
    return closed;
}

}  // namespace dirsweep
