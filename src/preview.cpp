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
    "Shows what dirsweep would do in DIRECTORY (the working directory when none is given), one\n"
    "entry a line in the listing order, and deletes nothing. Each entry's fate comes first:\n"
    "  keep               it becomes the name that later names are compared with\n"
    "  delete             dirsweep would delete it\n"
    "  refuse: REASON     dirsweep would try, and be refused (a directory, a read-only file)\n"
    "A deletion that only trying can refuse (a folder you may not write, a file held open) is\n"
    "shown as delete. A summary goes to standard error.\n"
    "  -0, --null   for scripts: the fate, a tab and the name as it is, ended by a NUL byte\n"
    "  --help       show this text\n"
    "  --version    show the version\n";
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
    const NameChar* directory = nullptr;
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
    // Nothing more can be done about a message that cannot be written.
    (void)std::fwrite(line.text().data(), 1, line.text().size(), stderr);
}

// "dirsweep-preview: DIRECTORY: reason"
void say_failure(const NameChar* directory, int error)
{
    LineBuffer line;
    line.append("dirsweep-preview: ");
    append_shown(directory, line);
    line.append(": ");
    line.append(error != 0 ? std::strerror(error) : "cannot be opened");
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
};

// Walks the working directory as a sweep would and writes each entry's fate; the exit status,
// a failure when the listing could not be read or broke off, or the output could not be written.
int show_fates(const Options& options, const NameChar* shown_directory)
{
    Directory* directory = open_working_directory();
    if (directory == nullptr) {
        say_failure(shown_directory, errno);
        return exit_failure;
    }
    Counts counts;
    bool written = true;
    LineBuffer line;
    std::array<char, 4 * (max_name_length + 1)> utf8{};
    const auto show = [&](Fate fate, Refusal reason, const NameChar* name) {
        format_record(fate, reason, name_as_utf8(name, utf8), options.for_scripts, line_end, line);
        written = write_output(line.text()) && written;
    };
    walk<NameChar, max_name_length>([directory] { return read_name(*directory); },
                                    [&](const NameChar* name) {
                                        ++counts.kept;
                                        show(Fate::keep, Refusal::none, name);
                                    },
                                    [&](const NameChar* name) {
                                        const Refusal reason = refusal(*directory, name);
                                        if (reason == Refusal::none) {
                                            ++counts.to_delete;
                                            show(Fate::remove, reason, name);
                                        } else {
                                            ++counts.refused;
                                            show(Fate::refuse, reason, name);
                                        }
                                    });
    const int broken_off = listing_error(*directory);
    const int close_error = close_directory(directory) == 0 ? 0 : errno;
    written = std::fflush(stdout) == 0 && written;

    LineBuffer summary;
    std::array<char, 96> figures{};
    const int length =
        std::snprintf(figures.data(), figures.size(), "%lu kept, %lu to delete, %lu refused",
                      counts.kept, counts.to_delete, counts.refused);
    summary.append("dirsweep-preview: ");
    summary.append(std::string_view(figures.data(), length > 0 ? std::size_t(length) : 0));
    summary.append(broken_off != 0 ? " before the listing broke off\n" : "\n");
    say(summary);
    if (broken_off != 0 || close_error != 0) {
        say_failure(shown_directory, broken_off != 0 ? broken_off : close_error);
        return exit_failure;
    }
    if (!written) {
        LineBuffer failure;
        failure.append("dirsweep-preview: standard output: cannot be written\n");
        say(failure);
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
        return write_output(text.text()) && std::fflush(stdout) == 0 ? 0 : exit_failure;
    }
    static constexpr NameChar here[] = {'.', 0};
    const NameChar* directory = options.directory != nullptr ? options.directory : here;
    if (!change_directory(directory)) {
        say_failure(directory, errno);
        return exit_failure;
    }
    return show_fates(options, directory);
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
