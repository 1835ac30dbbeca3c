// dirsweep-preview [-0] [-s] [-t] [DIRECTORY]: shows what dirsweep (or dirsweep-sorted) would do in
// a directory, entry by entry in the order the sweep meets them, and deletes nothing.

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "command_line.hpp"
#include "directory.hpp"
#include "dot_entries.hpp"
#include "output.hpp"
#include "preview_format.hpp"
#include "programs.hpp"
#include "sorted_listing.hpp"
#include "sweep.hpp"
#include "trash.hpp"
#include "version.hpp"

namespace dirsweep {
namespace {

struct Options : CommonOptions {
    bool for_scripts = false;
    bool sorted = false;
    bool trash = false;
};

constexpr Program program = {
    "dirsweep-preview",
    "Shows what dirsweep would do in DIRECTORY (the working directory when none is\n"
    "given), one entry a line in the listing order, and deletes nothing. dirsweep\n"
    "itself reads no arguments: run it in the folder. Each entry's fate comes first:\n"
    "  keep             it becomes the name that later names are compared with\n"
    "  keep: KIND       the same, for what is not a plain file: keep: directory,\n"
    "                   keep: link, keep: special (a device, a FIFO, a socket)\n"
    "  delete           dirsweep would delete it\n"
    "  trash            dirsweep-sorted --trash would move it into the trash\n"
    "  refuse: REASON   dirsweep would try and be refused, for REASON:\n"
    "                   directory, read-only, no status (its status cannot be\n"
    "                   read), replaced (sorted: another file took its name since\n"
    "                   the listing), bad name (Windows: no path names it exactly),\n"
    "                   link (Windows, --trash: the shell would move its target)\n"
    "A deletion that only trying can refuse (a folder you may not write, a file held\n"
    "open) is shown as delete. Names are escaped to show on one line. A summary goes\n"
    "to standard error.\n",
    "Exit status: 0 when the whole listing was shown; 1 when the folder cannot be\n"
    "entered or listed, its listing broke off, or the output cannot be written;\n"
    "2 for a bad option or a second directory.\n",
};

constexpr std::array<Option<Options>, 5> options_table = {{
    {'0', "null", &Options::for_scripts,
     "for scripts: the bare fate, a tab and the name as it is, ended\nby a NUL byte"},
    {'s', "sorted", &Options::sorted,
     "what dirsweep-sorted would do: the names in the order NTFS\nlists them, whatever the file "
     "system"},
    {'t', "trash", &Options::trash,
     "what dirsweep-sorted --trash would do: as --sorted, with the\nfate trash, and where the "
     "files would go"},
    help_option<Options>,
    version_option<Options>,
}};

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

struct Counts {
    unsigned long kept = 0;
    Removals to_delete;
    std::uint64_t bytes_to_delete = 0;
    unsigned long refused = 0;
    unsigned long dots = 0;  // "." and "..", kept as every listing's own entries
};

// What a sorted sweep of the folder would remove, from a second walk of its listing; false
// when that listing cannot be read whole.
bool sorted_removals(Directory& directory, Removals& removals)
{
    restart_listing(directory);
    NameList list;
    if (read_sorted_listing(directory, list).failed()) {
        return false;
    }
    walk<NameChar, max_name_length>(
        SortedNames(list), [](const NameChar* /*kept*/) {},
        [&](const NameChar* name) {
            if (refusal(directory, name, list.identity_of(name)) == Refusal::none) {
                removals.add(name);
            }
        });
    return true;
}

// Walks the names `next_name` yields as a sweep would and writes each entry's fate. A write that
// fails ends the walk at once: nothing after it could be shown. The errno of that write, or 0.
template <typename NextName, typename IdentityOf>
int show_fates(const Options& options, Directory& directory, NextName next_name,
               IdentityOf identity_of, Counts& counts)
{
    int write_error = 0;
    LineBuffer line;
    std::array<char, max_name_utf8_size> utf8{};
    const auto show = [&](Fate fate, Refusal reason, EntryKind kind, const NameChar* name) {
        format_record(fate, reason, kind, name_as_utf8(name, utf8), options.for_scripts, line_end(),
                      line);
        if (!write_output(line.text())) {
            write_error = errno != 0 ? errno : EIO;
        }
    };
    walk<NameChar, max_name_length>(
        [&] { return write_error == 0 ? next_name() : nullptr; },
        [&](const NameChar* name) {
            ++(is_dot_entry(name) ? counts.dots : counts.kept);
            show(Fate::keep, Refusal::none, entry_kind(directory, name), name);
        },
        [&](const NameChar* name) {
            const FileIdentity identity = identity_of(name);
            std::uint64_t size = 0;
            const Refusal reason = options.trash ? trash_refusal(directory, name, identity, &size)
                                                 : refusal(directory, name, identity, &size);
            const Fate removal = options.trash ? Fate::trash : Fate::remove;
            if (reason == Refusal::none) {
                counts.to_delete.add(name);
                counts.bytes_to_delete += size;
            } else {
                ++counts.refused;
            }
            show(reason == Refusal::none ? removal : Fate::refuse, reason, EntryKind::file, name);
        });
    if (write_error == 0 && !flush_output()) {
        write_error = errno;
    }
    return write_error;
}

// Shows the folder's fates in its listing order, or sorted; the exit status: a
// failure when the listing could not be read or broke off, or the output could not be written.
int preview_directory(const Options& options)
{
    Failure failure;
    Directory* directory = open_directory(options.directory, failure);
    if (directory == nullptr) {
        say_failure(program.name, options.directory, failure);
        return exit_failure;
    }
    const bool sorted = options.sorted || options.trash;
    // As the sweep, which moves nothing where the files have no trash.
    TrashPlace trash_place;
    if (Failure why; options.trash && !find_trash(*directory, trash_place, why)) {
        say_no_trash(program.name, options.directory, trash_place, why);
        (void)close_directory(directory);
        return exit_failure;
    }
    Counts counts;
    int write_error = 0;
    Failure listing;
    if (sorted) {
        // A sorted sweep deletes nothing unless it read the whole listing, so neither is
        // anything shown.
        NameList list;
        listing = read_sorted_listing(*directory, list);
        if (!listing.failed()) {
            write_error = show_fates(
                options, *directory, SortedNames(list),
                [&list](const NameChar* name) { return list.identity_of(name); }, counts);
        }
    } else {
        write_error = show_fates(
            options, *directory, [directory] { return read_name(*directory); },
            [](const NameChar* /*name*/) { return no_identity; }, counts);
        listing = listing_failure(*directory);
    }
    // The listing's order decides what dirsweep keeps: where a sorted sweep would remove other
    // files, the summary says so.
    Removals sorted_sweep;
    const bool sorted_sweep_known = !sorted && write_error == 0 && !listing.failed() &&
                                    sorted_removals(*directory, sorted_sweep);
    const Failure closed = close_directory(directory);
    if (write_error != 0) {
        say_output_failure(program.name, write_error);
        return exit_failure;
    }
    if (!sorted || !listing.failed()) {
        say_summary(program.name, {.kept = counts.kept,
                                   .removed = counts.to_delete.count,
                                   .bytes_removed = counts.bytes_to_delete,
                                   .refused = counts.refused,
                                   .dots = counts.dots,
                                   .to_trash = options.trash,
                                   .broken_off = listing.failed()});
    }
    if (sorted_sweep_known && sorted_sweep != counts.to_delete) {
        say_sorted_sweep_differs(program.name, sorted_sweep.count);
    }
    if (options.trash && !listing.failed()) {
        say_trash_place(program.name, trash_place);
    }
    if (listing.failed() || closed.failed()) {
        say_failure(program.name, options.directory, listing.failed() ? listing : closed);
        return exit_failure;
    }
    return 0;
}

}  // namespace

int run_dirsweep_preview(int count, NameChar** arguments)
{
    Options options;
    if (!parse_command_line<Options>(program, options_table, count, arguments, options)) {
        return exit_usage;
    }
    int status = 0;
    return ready_to_work<Options>(program, options_table, options, version, licence, status)
               ? preview_directory(options)
               : status;
}

}  // namespace dirsweep
