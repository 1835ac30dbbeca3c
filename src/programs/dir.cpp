#include <string_view>

#include "programs/exit_status.hpp"
#include "programs/programs.hpp"
#include "rule/sweep.hpp"
#include "system/directory.hpp"
#include "system/output.hpp"
#include "text/failure_message.hpp"
#include "text/messages.hpp"

namespace dirsweep {

int run_dirsweep(int count) noexcept
{
    // dirsweep sweeps the folder it is started in and nothing else. A command line is a sign that
    // its user meant something else (--help, a folder to sweep), so it is refused before anything
    // is read or deleted.
    if (count > 1) {
        write_message(takes_no_arguments);
        return exit_usage;
    }
    // A message that cannot be written must not end the sweep.
    ignore_closed_pipes();
    Failure unopened;
    Directory* directory = open_directory(nullptr, unopened);
    if (directory == nullptr) {
        return -1;
    }
    // The file that the reference stands for stays with it: a link is kept for its target.
    ReferenceFile reference;
    walk<NameChar, max_name_length>([directory] { return read_name(*directory); },
                                    [&](const NameChar* name) { reference.set(*directory, name); },
                                    [&](const NameChar* name) {
                                        if (!reference.is_met_in(*directory, name) &&
                                            !delete_entry(*directory, name).removed()) {
                                            report_failed_deletion(name);
                                        }
                                    });
    // What was met before a listing broke off stays swept, but the pass is not complete, and
    // the status must not say it was.
    const bool broken_off = listing_failure(*directory).failed();
    const bool close_failed = close_directory(directory).failed();
    return broken_off || close_failed ? -1 : 0;
}

}  // namespace dirsweep
