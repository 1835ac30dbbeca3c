// The removal of one file and where a folder's files go, for dirsweep-sorted's sweep and apply.

#include "sorted_run.hpp"

#include <cerrno>

#include "failure_message.hpp"
#include "files_place.hpp"
#include "output.hpp"

namespace dirsweep::sorted {
namespace {

// Whether a move failed for want of room where it goes: no space left, or no quota.
constexpr bool takes_no_more(int error) noexcept
{
#ifdef EDQUOT
    if (error == EDQUOT) {
        return true;
    }
#endif
    return error == ENOSPC;
}

}  // namespace

// Returns whether the sweep may go on to the next file. An ordinary refusal or failure returns
// true, so one stubborn file does not end the sweep. False comes from a file that is gone without
// a confirmed place in the trash, and from a trash or holding folder with no room left.
bool remove_entry(SweepRun& run, Directory& directory, const Remover& remover, const NameChar* name,
                  FileIdentity identity, const NameChar* shown, const EntryStatus* now)
{
    Tally* const tally = run.tally;
    Progress& progress = run.progress;
    // Weighed only for the summary and the progress, since on Windows that costs a query per
    // file.
    const bool weighed = tally != nullptr || progress.shown();
    // Stays 0 when neither the tally nor the progress wants sizes, since the remover is then given
    // a null pointer.
    std::uint64_t size = 0;
    const Removal removal =
        remover.remove(directory, name, identity, weighed ? &size : nullptr, now);
    if (removal.outcome != Outcome::stayed) {
        progress.removed(size);
    } else {
        progress.clear();
    }
    // What is gone from the folder counts as removed, though the sweep stops after it.
    if (tally != nullptr && removal.outcome == Outcome::stayed) {
        // Counts each file that stayed, so a call that failed lands here as well as a refusal made
        // before any call.
        ++tally->refused;
    } else if (tally != nullptr) {
        ++tally->removed;
        tally->bytes_removed += size;
    }
    // The order of these tests matters: a removal that carries both a record_error and an error is
    // told by its record_error alone, and the sweep goes on.
    if (removal.removed()) {
        run.log.record(removed_word(remover.kind()), shown);
    } else if (removal.record_error != 0) {
        progress.clear();
        say_record_left(program.name, left_record(*remover.trash()), removal.record_error);
        report_failed_deletion(shown);
    } else if (removal.outcome == Outcome::gone_for_good ||
               removal.outcome == Outcome::unconfirmed) {
        progress.clear();
        (removal.outcome == Outcome::gone_for_good ? say_gone_for_good : say_unconfirmed)(
            program.name, shown);
        return false;
    } else if (removal.error != 0) {
        // A trash or holding folder that can take no more ends the moves, as a holding folder
        // that cannot take a sweep's folder does: each move after would fail the same way.
        const bool full = remover.kind() != RemovalKind::deletion && takes_no_more(removal.error);
        progress.clear();
        // `full` is tested first, so the message that ends the sweep is given even if the same
        // errno was met before. A move failing with ENOSPC is reported and returns false; one
        // failing with EACCES goes through `said` and returns true.
        if (full || run.said.first(removal.error)) {
            say_removal_failed(program.name, shown, remover.kind(), removal.error, full);
        }
        report_failed_deletion(shown);
        if (full) {
            run.status.fail();
            return false;
        }
    } else {
        // Reached when the file stayed and no errno came with it, as when it was refused before
        // any call.
        report_failed_deletion(shown);
    }
    return true;
}

RemovalKind run_removal_kind(const Options& options) noexcept
{
    // The trash wins where both it and a holding folder are given; deletion is left for when
    // neither is.
    return options.trash                         ? RemovalKind::trash
           : options.holding_folder() != nullptr ? RemovalKind::holding
                                                 : RemovalKind::deletion;
}

// On success `remover` is ready for this folder, and `trash` is non-null only if files go to a
// trash. On failure the run's status is marked and `remover` is left as it was.
bool prepare_removal(SweepRun& run, const Directory& directory, const NameChar* below,
                     const NameChar* shown, Remover& remover, Trash*& trash)
{
    const FilesGo go{.trash = run.options.trash,
                     .holding = run.holding,
                     .holding_path = run.options.holding_folder()};
    // Cleared first because the choice of remover below reads it: a pointer left from an earlier
    // folder would send this folder's files to that folder's trash.
    trash = nullptr;
    const auto open_its_trash = [&](const Directory& folder, TrashPlace& place, Failure& why) {
        trash = open_trash(folder, run.swept_at, place, why);
        return trash != nullptr;
    };
    if (const NoPlace no =
            settle_where_files_go(go, directory, below, run.holding_prepared, open_its_trash);
        no.kind != NoPlace::Kind::none) {
        run.progress.clear();
        say_no_place(program.name, shown, go, no);
        run.status.fail();
        return false;
    }
    remover = trash != nullptr         ? Remover::to_trash(trash)
              : run.holding != nullptr ? Remover::to_holding(run.holding)
                                       : Remover();
    return true;
}

bool sums_up(const Options& options) noexcept
{
    // `quiet` only silences the summary that a screen gets by default: quiet with verbose still
    // sums up, quiet alone does not, and with no option set it depends on standard error being a
    // screen.
    return options.verbose || options.for_scripts || (!options.quiet && standard_error_is_screen());
}

SortedFrame::SortedFrame(const Options& options, bool shows_progress) noexcept
    : options_(options),
      log_(options.verbose, options.for_scripts),
      patterns_(options.rules()),
      progress_(program.name, shows_progress, run_removal_kind(options))
{
}

SortedFrame::~SortedFrame()
{
    // Closes what is still open when `open` failed partway or `finish` was not called. `finish`
    // nulls both pointers, so nothing is closed twice.
    if (directory_ != nullptr) {
        (void)close_directory(directory_);
    }
    if (holding_ != nullptr) {
        (void)close_holding(holding_);
    }
}

bool SortedFrame::open(const NameChar* folder)
{
    shown_ = folder;
    // Comes before open_directory, which on POSIX enters `folder` and so changes what a relative
    // path means.
    if (!open_given_holding(program.name, options_, holding_)) {
        status_.fail();
        return false;
    }
    Failure failure;
    directory_ = open_directory(folder, failure);
    if (directory_ == nullptr) {
        say_failure(program.name, folder, failure);
        status_.fail();
        return false;
    }
    if (order_.get() == nullptr) {
        say_failure(program.name, folder, Failure::of_system(ENOMEM));
        status_.fail();
        return false;
    }
    // The tally pointer leads into this frame, so the frame must stay where it is while the run is
    // used. A null tally tells remove_entry to count nothing.
    run_.emplace(SweepRun{.options = options_,
                          .order = *order_.get(),
                          .holding = holding_,
                          .log = log_,
                          .tally = sums_up(options_) ? &tally_ : nullptr,
                          .patterns = patterns_,
                          .status = status_,
                          .progress = progress_});
    return true;
}

// Call only after `open` returned true, since the run and the open folder are used unchecked. One
// failure of the folder or the log is said at the end: the caller's `failure` first, then that of
// closing the folder, then the log's.
int SortedFrame::finish(bool summary, bool unmatched, Failure failure)
{
    progress_.clear();
    const int log_error = log_.finish();
    if (summary && run_->tally != nullptr) {
        say_sweep_summary(program.name, tally_, run_removal_kind(options_));
    }
    if (unmatched) {
        patterns_.say_unmatched(program.name, options_.rules());
    }
    if (holding_ != nullptr) {
        if (const Failure unsure = close_holding(holding_); unsure.failed()) {
            say_holding_record_unsure(program.name, options_.holding_folder(), unsure);
            status_.fail();
        }
        holding_ = nullptr;
    }
    // The close stands in the initializer so that it happens even when `failure` is already set;
    // its own result is then dropped in favour of the earlier one.
    if (const Failure closed = close_directory(directory_); !failure.failed()) {
        failure = closed;
    }
    directory_ = nullptr;
    if (failure.failed()) {
        say_failure(program.name, shown_, failure);
        status_.fail();
    } else if (log_error != 0) {
        say_output_failure(program.name, log_error);
        status_.fail();
    }
    return status_.code();
}

}  // namespace dirsweep::sorted
