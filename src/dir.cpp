#include "platform.hpp"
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
    return close_directory(directory);
}
