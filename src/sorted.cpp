// dirsweep-sorted [DIRECTORY]: dirsweep's sweep, in the order NTFS lists names, on any file
// system. It reads the whole listing first, sorts it, and only then deletes.

#include <cerrno>
#include <string_view>

#include "command_line.hpp"
#include "platform.hpp"
#include "sorted_listing.hpp"
#include "sweep.hpp"
#include "version.hpp"

namespace dirsweep {
namespace {

constexpr Program program = {"dirsweep-sorted", "usage: dirsweep-sorted [DIRECTORY]"};
constexpr std::string_view help =
    "Sweeps DIRECTORY (the working directory when none is given) as dirsweep does,\n"
    "but meets its names in the order NTFS lists them, whatever the file system:\n"
    "after each name kept, every later name that repeats it up to its last ']' is\n"
    "deleted. The whole listing is read and sorted first; if it cannot be read\n"
    "whole, nothing is deleted. Directories and read-only files are never deleted;\n"
    "each deletion that fails is reported as \"nelze smazat: NAME\".\n"
    "Look first with: dirsweep-preview --sorted [DIRECTORY]\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "  --           what follows is the directory, even if it starts with '-'\n"
    "Exit status: 0 when the whole listing was read, however many deletions failed;\n"
    "1 when the folder cannot be entered or read whole; 2 for a bad option or a\n"
    "second directory.\n";

// The sweep of the working directory in NTFS order; the exit status.
int sweep_sorted(const CommonOptions& options)
{
    Directory* directory = open_working_directory();
    if (directory == nullptr) {
        say_failure(program, options.directory, errno);
        return exit_failure;
    }
    NameOrder* order = make_name_order();
    NameList list;
    const int unread = order == nullptr ? ENOMEM : read_sorted_listing(*directory, *order, list);
    free_name_order(order);
    if (unread == 0) {
        sweep<NameChar, max_name_length>(
            SortedNames(list),
            [directory](const NameChar* name) { return delete_entry(*directory, name); },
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
    CommonOptions options;
    if (!parse_command_line(program, count, arguments, options,
                            [](const NameChar* /*argument*/) { return false; })) {
        return exit_usage;
    }
    int status = 0;
    return ready_to_work(program, options, help, version, licence, status) ? sweep_sorted(options)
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
