#include "directory.hpp"
#include "failure_message.hpp"
#include "sweep.hpp"

// Prunes the working directory. It takes no arguments on purpose: there is nothing to choose.
int main()
{
    using namespace dirsweep;

    Directory* directory = open_working_directory();
    if (directory == nullptr) {
        return -1;
    }
    sweep<NameChar, max_name_length>(
        [directory] { return read_name(*directory); },
        [directory](const NameChar* name) { return delete_entry(*directory, name); },
        report_failed_deletion);
    // What was met before a listing broke off stays swept, but the pass is not complete, and
    // the status must not say it was.
    const bool broken_off = listing_error(*directory) != 0;
    const int closed = close_directory(directory);
    return broken_off ? -1 : closed;
}
