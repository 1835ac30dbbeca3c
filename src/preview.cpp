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
    "                   the listing), bad name (Windows: no path names it exactly)\n"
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

void append_count(unsigned long count, LineBuffer& line) noexcept
{
    std::array<char, 24> figure{};
    const int length = std::snprintf(figure.data(), figure.size(), "%lu", count);
    line.append(std::string_view(figure.data(), length > 0 ? std::size_t(length) : 0));
}

// "12.3 GiB", or "512 B".
void append_size(std::uint64_t bytes, LineBuffer& line) noexcept
{
    constexpr std::array<std::string_view, 5> units = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    auto scaled = static_cast<double>(bytes);
    while (scaled >= 1024.0 && unit + 1 < units.size()) {
        scaled /= 1024.0;
        ++unit;
    }
    std::array<char, 32> figure{};
    const int length = unit == 0 ? std::snprintf(figure.data(), figure.size(), "%llu",
                                                 static_cast<unsigned long long>(bytes))
                                 : std::snprintf(figure.data(), figure.size(), "%.1f", scaled);
    line.append(std::string_view(figure.data(), length > 0 ? std::size_t(length) : 0));
    line.append(' ');
    line.append(units[unit]);
}

// "K kept, D to delete (SIZE), R refused, not counting . and .. (the folder's own entries)".
void say_summary(const Counts& counts, bool to_trash, bool broken_off)
{
    LineBuffer line;
    append_count(counts.kept, line);
    line.append(" kept, ");
    append_count(counts.to_delete.count, line);
    line.append(to_trash ? " to trash" : " to delete");
    if (counts.to_delete.count != 0) {
        line.append(" (");
        append_size(counts.bytes_to_delete, line);
        line.append(")");
    }
    line.append(", ");
    append_count(counts.refused, line);
    line.append(" refused");
    if (counts.dots == 2) {
        line.append(", not counting . and .. (the folder's own entries)");
    } else if (counts.dots != 0) {
        line.append(", not counting ");
        append_count(counts.dots, line);
        line.append(counts.dots == 1 ? " entry named . or .." : " entries named . or ..");
    }
    if (broken_off) {
        line.append(" before the listing broke off");
    }
    say(program, line.text());
}

// What a sorted sweep of the folder would remove, from a second walk of its listing; false
// when that listing cannot be read whole.
bool sorted_removals(Directory& directory, Removals& removals)
{
    restart_listing(directory);
    NameList list;
    if (read_sorted_listing(directory, list) != 0) {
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
    Directory* directory = open_directory(options.directory);
    if (directory == nullptr) {
        say_failure(program, options.directory, errno);
        return exit_failure;
    }
    const bool sorted = options.sorted || options.trash;
    // As the sweep, which moves nothing where the files have no trash.
    LineBuffer trash_place;
    if (options.trash && !find_trash(*directory, trash_place)) {
        LineBuffer line;
        line.append("no trash on this file system: ");
        line.append(trash_place.text());
        say_about(program, options.directory, line.text());
        (void)close_directory(directory);
        return exit_failure;
    }
    Counts counts;
    int write_error = 0;
    int listing_failure = 0;
    if (sorted) {
        // A sorted sweep deletes nothing unless it read the whole listing, so neither is
        // anything shown.
        NameList list;
        listing_failure = read_sorted_listing(*directory, list);
        if (listing_failure == 0) {
            write_error = show_fates(
                options, *directory, SortedNames(list),
                [&list](const NameChar* name) { return list.identity_of(name); }, counts);
        }
    } else {
        write_error = show_fates(
            options, *directory, [directory] { return read_name(*directory); },
            [](const NameChar* /*name*/) { return no_identity; }, counts);
        listing_failure = listing_error(*directory);
    }
    // The listing's order decides what dirsweep keeps: where a sorted sweep would remove other
    // files, the summary says so.
    Removals sorted_sweep;
    const bool sorted_sweep_known = !sorted && write_error == 0 && listing_failure == 0 &&
                                    sorted_removals(*directory, sorted_sweep);
    const int close_error = close_directory(directory) == 0 ? 0 : errno;
    if (write_error != 0) {
        say_output_failure(program, write_error);
        return exit_failure;
    }
    if (!sorted || listing_failure == 0) {
        say_summary(counts, options.trash, listing_failure != 0);
    }
    if (sorted_sweep_known && sorted_sweep != counts.to_delete) {
        LineBuffer line;
        line.append("dirsweep-sorted would delete ");
        append_count(sorted_sweep.count, line);
        line.append(" (see dirsweep-preview --sorted)");
        say(program, line.text());
    }
    if (options.trash && listing_failure == 0) {
        LineBuffer line;
        line.append("the files would go to ");
        line.append(trash_place.text());
        say(program, line.text());
    }
    if (listing_failure != 0 || close_error != 0) {
        say_failure(program, options.directory,
                    listing_failure != 0 ? listing_failure : close_error);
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
