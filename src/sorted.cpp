// dirsweep-sorted [DIRECTORY]: dirsweep's sweep, in the order NTFS lists names, on any file
// system. It reads the whole listing first, sorts it, and only then deletes.

#include <array>
#include <cerrno>
#include <string_view>

#include "command_line.hpp"
#include "directory.hpp"
#include "failure_message.hpp"
#include "output.hpp"
#include "sorted_listing.hpp"
#include "sweep.hpp"
#include "version.hpp"

namespace dirsweep {
namespace {

constexpr Program program = {
    "dirsweep-sorted",
    "Sweeps DIRECTORY (the working directory when none is given) as dirsweep does,\n"
    "but meets its names in the order NTFS lists them, whatever the file system:\n"
    "after each name kept, every later name that repeats it up to its last ']' is\n"
    "deleted. The whole listing is read and sorted first; if it cannot be read\n"
    "whole, nothing is deleted. Directories and read-only files are never deleted;\n"
    "each deletion that fails is reported as \"nelze smazat: NAME\".\n"
    "Look first with: dirsweep-preview --sorted [DIRECTORY]\n",
    "Exit status: 0 when the whole listing was read, however many deletions failed;\n"
    "1 when the folder cannot be entered or read whole; 2 for a bad option or a\n"
    "second directory.\n",
};

using Options = CommonOptions;

constexpr std::array<Option<Options>, 2> options_table = {{
    help_option<Options>,
    version_option<Options>,
}};

// The sweep of the folder in NTFS order; the exit status.
int sweep_sorted(const Options& options)
{
    // A message that cannot be written must not end the sweep.
    ignore_closed_pipes();
    Directory* directory = open_directory(options.directory);
    if (directory == nullptr) {
        say_failure(program, options.directory, errno);
        return exit_failure;
    }
    NameList list;
    const int unread = read_sorted_listing(*directory, list);
    if (unread == 0) {
        sweep<NameChar, max_name_length>(
            SortedNames(list),
            [directory, &list](const NameChar* name) {
                return delete_entry(*directory, name, list.identity_of(name));
            },
            report_failed_deletion);
    }
    const int close_error = close_directory(directory) == 0 ? 0 : errno;
    if (unread != 0 || close_error != 0) {
        say_failure(program, options.directory, unread != 0 ? unread : close_error);
        return exit_failure;
    }
    return 0;
}

int run(int count, NameChar** arguments)
{
    Options options;
    if (!parse_command_line<Options>(program, options_table, count, arguments, options)) {
        return exit_usage;
    }
    int status = 0;
    return ready_to_work<Options>(program, options_table, options, version, licence, status)
               ? sweep_sorted(options)
               : status;
}

}  // namespace
}  // namespace dirsweep

#ifdef _WIN32
// The wide entry point, so that a directory named outside the ANSI code page arrives whole.
int wmain(int count, wchar_t** arguments)
{
    return dirsweep::run(count, arguments);
}
#else
int main(int count, char** arguments)
{
    return dirsweep::run(count, arguments);
}
#endif
