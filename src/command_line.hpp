#pragma once

// What the programs that read a command line share: the options every one of them takes, one
// directory operand, and their messages, "PROGRAM: ..." on standard error.

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform.hpp"
#include "shown_name.hpp"

namespace dirsweep {

inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

struct Program {
    std::string_view name;   // "dirsweep-preview"
    std::string_view usage;  // "usage: dirsweep-preview [-0 | --null] [DIRECTORY]"
};

struct CommonOptions {
    bool help = false;
    bool version = false;
    const NameChar* directory = nullptr;  // as given; null for the working directory
};

inline bool equals(const NameChar* argument, std::string_view text) noexcept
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
inline void append_shown(const NameChar* text, LineBuffer& line) noexcept
{
    constexpr std::size_t longest_path = 16384;  // 4096 UTF-16 units of 4 bytes at most
    std::array<char, longest_path> utf8{};
    append_escaped(name_as_utf8(text, utf8), line);
}

// "PROGRAM: " and `text`, as one line on standard error.
inline void say(const Program& program, std::string_view text) noexcept
{
    LineBuffer line;
    line.append(program.name);
    line.append(": ");
    line.append(text);
    line.append('\n');
    write_message(line.text());
}

// "PROGRAM: DIRECTORY: reason". The user who named no directory typed no path, and is told of
// the working directory in words.
inline void say_failure(const Program& program, const NameChar* directory, int error) noexcept
{
    if (directory == nullptr && error == ENOENT) {
        say(program, "the working directory no longer exists");
        return;
    }
    static constexpr NameChar here[] = {'.', 0};
    LineBuffer line;
    append_shown(directory != nullptr ? directory : here, line);
    line.append(": ");
    line.append(error != 0 ? std::strerror(error) : "cannot be opened");
    say(program, line.text());
}

// "PROGRAM: standard output: reason", for a write that failed with `error`.
inline void say_output_failure(const Program& program, int error) noexcept
{
    LineBuffer line;
    line.append("standard output: ");
    line.append(error != 0 ? std::strerror(error) : "cannot be written");
    say(program, line.text());
}

// Reads the command line: --help, --version, "--", one directory, and the program's own options,
// which `take_option(argument)` accepts by returning true. False after a usage error, said on
// standard error.
template <typename TakeOption>
bool parse_command_line(const Program& program, int count, NameChar** arguments,
                        CommonOptions& options, TakeOption take_option)
{
    bool operands_only = false;
    for (int i = 1; i < count; ++i) {
        const NameChar* argument = arguments[i];
        LineBuffer line;
        if (!operands_only && argument[0] == '-' && argument[1] != 0) {
            if (equals(argument, "--")) {
                operands_only = true;
            } else if (equals(argument, "--help")) {
                options.help = true;
            } else if (equals(argument, "--version")) {
                options.version = true;
            } else if (!take_option(argument)) {
                line.append("unknown option ");
                append_shown(argument, line);
                line.append("; ");
                line.append(program.usage);
                say(program, line.text());
                return false;
            }
        } else if (options.directory != nullptr) {
            line.append("one directory at most; ");
            line.append(program.usage);
            say(program, line.text());
            return false;
        } else {
            options.directory = argument;
        }
    }
    return true;
}

// Writes the text that --help or --version asks for; the exit status.
inline int show_help_or_version(const Program& program, const CommonOptions& options,
                                std::string_view help, std::string_view version,
                                std::string_view licence) noexcept
{
    LineBuffer text;
    if (options.help) {
        text.append(program.usage);
        text.append('\n');
        text.append(help);
    } else {
        text.append(program.name);
        text.append(' ');
        text.append(version);
        text.append('\n');
        text.append(licence);
    }
    if (!write_output(text.text()) || std::fflush(stdout) != 0) {
        say_output_failure(program, errno);
        return exit_failure;
    }
    return 0;
}

// What such a program does once its command line is read: answers --help or --version, or
// enters the directory given. True when it goes on to its work; false with its exit status.
inline bool ready_to_work(const Program& program, const CommonOptions& options,
                          std::string_view help, std::string_view version, std::string_view licence,
                          int& status) noexcept
{
    if (options.help || options.version) {
        status = show_help_or_version(program, options, help, version, licence);
        return false;
    }
    if (options.directory != nullptr && !change_directory(options.directory)) {
        say_failure(program, options.directory, errno);
        status = exit_failure;
        return false;
    }
    return true;
}

}  // namespace dirsweep
