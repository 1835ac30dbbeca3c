// The removal of one file and where a folder's files go, for dirsweep-sorted's sweep and apply.

#include "programs/sorted_run.hpp"

#include <cerrno>
#include <ctime>

#include "system/output.hpp"
#include "text/failure_message.hpp"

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

// A sweep's trash is opened, its moves dated when the run began, or taken over from the folder
// before.
bool open_its_trash(const Directory& directory, std::time_t at, Trash*& opened, TrashPlace& place,
                    Failure& why) noexcept
{
    opened = open_trash(directory, at, place, why, opened);
    return opened != nullptr;
}

}  // namespace

bool remove_entry(SweepRun& run, Directory& directory, const Remover& remover, const NameChar* name,
                  FileIdentity identity, const NameChar* shown, const EntryStatus* now)
{
    Tally* const tally = run.tally;
    Progress& progress = run.frame.progress();
    // Weighed only for the summary and the progress, since on Windows that costs a query per
    // file.
    const bool weighed = tally != nullptr || progress.shown();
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
        ++tally->refused;
    } else if (tally != nullptr) {
        ++tally->removed;
        tally->bytes_removed += size;
    }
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
        if (full || run.said.first(removal.error)) {
            say_removal_failed(program.name, shown, remover.kind(), removal.error, full);
        }
        report_failed_deletion(shown);
        if (full) {
            run.frame.status().fail();
            return false;
        }
    } else {
        report_failed_deletion(shown);
    }
    return true;
}

bool asks(const Options& options) noexcept
{
    return !options.yes && !options.trash && options.holding_folder() == nullptr && can_ask();
}

bool answered_yes(const Options& options, std::uint64_t files, std::uint64_t bytes)
{
    // How long the question waits for its answer: a console of a scheduled task that nobody
    // sees gets none.
    constexpr int answer_within_seconds = 60;
    if (files == 0) {
        return true;
    }
    // No key typed before the question answers it.
    discard_typed_ahead();
    ask_to_delete_for_good(program.name, options.directory, files, bytes);
    const Answer answer = answer_within(answer_within_seconds);
    if (answer != Answer::yes) {
        say_nothing_deleted(program.name, answer == Answer::no);
    }
    return answer == Answer::yes;
}

bool sums_up(const Options& options) noexcept
{
    return options.verbose || options.for_scripts || (!options.quiet && standard_error_is_screen());
}

SortedFrame::SortedFrame(const Options& options, bool shows_progress) noexcept
    : options_(options),
      frame_(FrameAsks{.program = program.name,
                       .holding_folder = options.holding_folder(),
                       .rules = options.rules(),
                       .trash = options.trash ? open_its_trash : nullptr,
                       .release_trash = close_trash,
                       .shows_progress = shows_progress}),
      log_(options.verbose, options.for_scripts),
      run_{.options = options,
           .frame = frame_,
           .log = log_,
           .tally = sums_up(options) ? &tally_ : nullptr}
{
}

bool SortedFrame::open(const NameChar* folder)
{
    shown_ = folder;
    return frame_.open(folder);
}

int SortedFrame::finish(bool summary, bool unmatched, Failure failure)
{
    frame_.progress().clear();
    const int log_error = log_.finish();
    if (summary && run_.tally != nullptr) {
        say_sweep_summary(program.name, tally_, frame_.removal_kind());
    }
    if (unmatched) {
        frame_.patterns().say_unmatched(program.name, options_.rules());
    }
    if (const Failure closed = frame_.close(); !failure.failed()) {
        failure = closed;
    }
    if (failure.failed()) {
        say_failure(program.name, shown_, failure);
        status().fail();
    } else if (log_error != 0) {
        say_output_failure(program.name, log_error);
        status().fail();
    }
    return status().code();
}

}  // namespace dirsweep::sorted
