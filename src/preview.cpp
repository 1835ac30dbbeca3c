// dirsweep-preview [-0] [DIRECTORY]: shows what dirsweep would do in a directory, entry by
// entry in the listing order, and deletes nothing.

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform.hpp"
#include "preview_format.hpp"
#include "sweep.hpp"
#include "version.hpp"

namespace dirsweep {
namespace {

constexpr std::string_view usage = "usage: dirsweep-preview [-0 | --null] [DIRECTORY]";
constexpr std::string_view help =
    "Shows what dirsweep would do in DIRECTORY (the working directory when none is\n"
    "given), one entry a line in the listing order, and deletes nothing. dirsweep\n"
    "itself reads no arguments: run it in the folder. Each entry's fate comes first:\n"
    "  keep             it becomes the name that later names are compared with\n"
    "                   (keep: directory, keep: link for what is not a plain file)\n"
    "  delete           dirsweep would delete it\n"
    "  refuse: REASON   dirsweep would try and be refused: a directory, a read-only\n"
    "                   file, or one whose status cannot be read\n"
    "A deletion that only trying can refuse (a folder you may not write, a file held\n"
    "open) is shown as delete. Names are escaped to show on one line. A summary goes\n"
    "to standard error.\n"
    "  -0, --null   for scripts: the bare fate, a tab and the name as it is, ended by\n"
    "               a NUL byte\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "  --           what follows is the directory, even if it starts with '-'\n"
    "Exit status: 0 when the whole listing was shown; 1 when the folder cannot be\n"
    "entered or listed, its listing broke off, or the output cannot be written;\n"
    "2 for a bad option or a second directory.\n";
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

#ifdef _WIN32
constexpr std::string_view line_end = "\r\n";
#else
constexpr std::string_view line_end = "\n";
#endif

struct Options {
    bool for_scripts = false;
    bool help = false;
    bool version = false;
    const NameChar* directory = nullptr;  // as given; null for the working directory
};

bool equals(const NameChar* argument, std::string_view text)
{
    std::size_t i = 0;
    for (; i < text.size() && argument[i] != 0; ++i) {
        if (argument[i] != static_cast<NameChar>(text[i])) {
            return false;
        }
    }
    return argument[i] == 0 && i == text.size();
}

// A path or an argument, as UTF-8 and on one line, for a message.
void append_shown(const NameChar* text, LineBuffer& line)
{
    constexpr std::size_t longest_path = 16384;  // 4096 UTF-16 units of 4 bytes at most
    std::array<char, longest_path> utf8{};
    append_escaped(name_as_utf8(text, utf8), line);
}

void say(const LineBuffer& line)
{
    write_message(line.text());
}

// "dirsweep-preview: DIRECTORY: reason". The user who named no directory typed no path, and is
// told of the working directory in words.
void say_failure(const NameChar* directory, int error)
{
    LineBuffer line;
    line.append("dirsweep-preview: ");
    if (directory == nullptr && error == ENOENT) {
        line.append("the working directory no longer exists\n");
        say(line);
        return;
    }
    static constexpr NameChar here[] = {'.', 0};
    append_shown(directory != nullptr ? directory : here, line);
    line.append(": ");
    line.append(error != 0 ? std::strerror(error) : "cannot be opened");
    line.append('\n');
    say(line);
}

// "dirsweep-preview: standard output: reason", for a write that failed with `error`.
void say_output_failure(int error)
{
    LineBuffer line;
    line.append("dirsweep-preview: standard output: ");
    line.append(error != 0 ? std::strerror(error) : "cannot be written");
    line.append('\n');
    say(line);
}

// The options, or false after a usage error on standard error.
bool parse(int count, NameChar** arguments, Options& options)
{
    bool operands_only = false;
    for (int i = 1; i < count; ++i) {
        const NameChar* argument = arguments[i];
        LineBuffer line;
        if (!operands_only && argument[0] == '-' && argument[1] != 0) {
            if (equals(argument, "--")) {
                operands_only = true;
            } else if (equals(argument, "-0") || equals(argument, "--null")) {
                options.for_scripts = true;
            } else if (equals(argument, "--help")) {
                options.help = true;
            } else if (equals(argument, "--version")) {
                options.version = true;
            } else {
                line.append("dirsweep-preview: unknown option ");
                append_shown(argument, line);
                line.append("; ");
                line.append(usage);
                line.append('\n');
                say(line);
                return false;
            }
        } else if (options.directory != nullptr) {
            line.append("dirsweep-preview: one directory at most; ");
            line.append(usage);
            line.append('\n');
            say(line);
            return false;
        } else {
            options.directory = argument;
        }
    }
    return true;
}

struct Counts {
    unsigned long kept = 0;
    unsigned long to_delete = 0;
    unsigned long refused = 0;
    unsigned long dots = 0;  // "." and "..", kept as every listing's own entries
};

bool is_dot_entry(const NameChar* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

void say_summary(const Counts& counts, bool broken_off)
{
    LineBuffer summary;
    std::array<char, 128> figures{};
    const int length = std::snprintf(figures.data(), figures.size(),
                                     "%lu kept, %lu to delete, %lu refused, %lu of . and ..",
                                     counts.kept, counts.to_delete, counts.refused, counts.dots);
    summary.append("dirsweep-preview: ");
    summary.append(std::string_view(figures.data(), length > 0 ? std::size_t(length) : 0));
    summary.append(broken_off ? " before the listing broke off\n" : "\n");
    say(summary);
}

// Walks the working directory as a sweep would and writes each entry's fate; the exit status,
// a failure when the listing could not be read or broke off, or the output could not be written.
// A write that fails ends the walk at once: nothing after it could be shown.
int show_fates(const Options& options)
{
    Directory* directory = open_working_directory();
    if (directory == nullptr) {
        say_failure(options.directory, errno);
        return exit_failure;
    }
    Counts counts;
    int write_error = 0;
    bool written = true;
    LineBuffer line;
    std::array<char, 4 * (max_name_length + 1)> utf8{};
    const auto show = [&](Fate fate, Refusal reason, EntryKind kind, const NameChar* name) {
        format_record(fate, reason, kind, name_as_utf8(name, utf8), options.for_scripts, line_end,
                      line);
        if (!write_output(line.text())) {
            write_error = errno;
            written = false;
        }
    };
    walk<NameChar, max_name_length>(
        [&] { return written ? read_name(*directory) : nullptr; },
        [&](const NameChar* name) {
            ++(is_dot_entry(name) ? counts.dots : counts.kept);
            show(Fate::keep, Refusal::none, entry_kind(*directory, name), name);
        },
        [&](const NameChar* name) {
            const Refusal reason = refusal(*directory, name);
            ++(reason == Refusal::none ? counts.to_delete : counts.refused);
            show(reason == Refusal::none ? Fate::remove : Fate::refuse, reason, EntryKind::file,
                 name);
        });
    const int broken_off = listing_error(*directory);
    const int close_error = close_directory(directory) == 0 ? 0 : errno;
    if (written && std::fflush(stdout) != 0) {
        write_error = errno;
        written = false;
    }
    if (!written) {
        say_output_failure(write_error);
        return exit_failure;
    }
    say_summary(counts, broken_off != 0);
    if (broken_off != 0 || close_error != 0) {
        say_failure(options.directory, broken_off != 0 ? broken_off : close_error);
        return exit_failure;
    }
    return 0;
}

int preview(int count, NameChar** arguments)
{
    Options options;
    if (!parse(count, arguments, options)) {
        return exit_usage;
    }
    if (options.help || options.version) {
        LineBuffer text;
        if (options.help) {
            text.append(usage);
            text.append('\n');
            text.append(help);
        } else {
            text.append("dirsweep-preview ");
            text.append(version);
            text.append('\n');
        }
        if (!write_output(text.text()) || std::fflush(stdout) != 0) {
            say_output_failure(errno);
            return exit_failure;
        }
        return 0;
    }
    if (options.directory != nullptr && !change_directory(options.directory)) {
        say_failure(options.directory, errno);
        return exit_failure;
    }
    return show_fates(options);
}

}  // namespace
}  // namespace dirsweep

#ifdef _WIN32
// The wide entry point, so that a directory named outside the ANSI code page arrives whole.
int wmain(int count, wchar_t** arguments)
{
    return dirsweep::preview(count, arguments);
}
#else
int main(int count, char** arguments)
{
    return dirsweep::preview(count, arguments);
}
#endif
