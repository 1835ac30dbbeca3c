#pragma once

// What the programs that read a command line share: a table of each program's options, which
// drives the parsing, the usage line and --help, and one directory operand.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "messages.hpp"
#include "name.hpp"
#include "output.hpp"
#include "shown_name.hpp"

namespace dirsweep {

inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

struct Program {
    std::string_view name;         // "dirsweep-preview"
    std::string_view description;  // what --help says before the options
    std::string_view exit_status;  // what --help says after them
};

struct CommonOptions {
    bool help = false;
    bool version = false;
    const NameChar* directory = nullptr;  // as given; null for the working directory
};

// One row of a program's options: `-letter` (none when 0) or `--name` sets `flag`. `help` is its
// text in --help, a line each, the first without a line break before it.
template <typename Options>
struct Option {
    char letter = 0;
    std::string_view name;
    bool Options::*flag = nullptr;
    std::string_view help;
};

// The rows every program ends its table with.
template <typename Options>
inline constexpr Option<Options> help_option = {'h', "help", &Options::help, "show this text"};
template <typename Options>
inline constexpr Option<Options> version_option = {0, "version", &Options::version,
                                                   "show the version"};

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

template <typename Options>
bool answers_alone(const Option<Options>& option) noexcept
{
    return option.flag == help_option<Options>.flag || option.flag == version_option<Options>.flag;
}

// "usage: PROGRAM [-0 | --null] ... [DIRECTORY]": the options that go with the work, and the
// operand. --help and --version are answered alone, and --help names them.
template <typename Options>
void append_usage(const Program& program, std::span<const Option<Options>> options,
                  LineBuffer& line) noexcept
{
    line.append("usage: ");
    line.append(program.name);
    for (const Option<Options>& option : options) {
        if (answers_alone(option)) {
            continue;
        }
        line.append(" [");
        if (option.letter != 0) {
            line.append('-');
            line.append(option.letter);
            line.append(" | ");
        }
        line.append("--");
        line.append(option.name);
        line.append(']');
    }
    line.append(" [DIRECTORY]");
}

// One option's lines in --help: "  -s, --sorted   text", the later lines of the text under its
// first, and the texts of all options in one column past the longest `name_width`.
inline void append_option_help(char letter, std::string_view name, std::string_view help,
                               std::size_t name_width, LineBuffer& line) noexcept
{
    const auto pad = [&line](std::size_t spaces) {
        for (std::size_t i = 0; i < spaces; ++i) {
            line.append(' ');
        }
    };
    line.append("  ");
    if (letter != 0) {
        line.append('-');
        line.append(letter);
        line.append(", ");
    } else {
        pad(4);
    }
    line.append("--");
    line.append(name);
    pad(name_width - name.size() + 3);
    const std::size_t column = 2 + 4 + 2 + name_width + 3;
    for (std::size_t end = help.find('\n'); end != std::string_view::npos; end = help.find('\n')) {
        line.append(help.substr(0, end + 1));
        pad(column);
        help.remove_prefix(end + 1);
    }
    line.append(help);
    line.append('\n');
}

// The text --help writes: the usage line, the description, every option, and the exit status.
template <typename Options>
void append_help(const Program& program, std::span<const Option<Options>> options,
                 LineBuffer& text) noexcept
{
    append_usage(program, options, text);
    text.append('\n');
    text.append(program.description);
    std::size_t name_width = 0;
    for (const Option<Options>& option : options) {
        name_width = std::max(name_width, option.name.size());
    }
    for (const Option<Options>& option : options) {
        append_option_help(option.letter, option.name, option.help, name_width, text);
    }
    append_option_help(0, "", "what follows is the directory, even if it starts with '-'",
                       name_width, text);
    text.append(program.exit_status);
}

namespace detail {

template <typename Options>
void say_usage_error(const Program& program, std::span<const Option<Options>> options,
                     UsageError error, const NameChar* argument) noexcept
{
    LineBuffer usage;
    append_usage(program, options, usage);
    dirsweep::say_usage_error(program.name, error, argument, usage.text());
}

// The row whose long name is `name` (what follows "--"), or null.
template <typename Options>
const Option<Options>* long_option(std::span<const Option<Options>> options,
                                   const NameChar* name) noexcept
{
    for (const Option<Options>& option : options) {
        if (equals(name, option.name)) {
            return &option;
        }
    }
    return nullptr;
}

// The row for the letter `letter`, or null.
template <typename Options>
const Option<Options>* short_option(std::span<const Option<Options>> options,
                                    NameChar letter) noexcept
{
    for (const Option<Options>& option : options) {
        if (option.letter != 0 && letter == static_cast<NameChar>(option.letter)) {
            return &option;
        }
    }
    return nullptr;
}

}  // namespace detail

// Reads the command line by the program's table of options: `--name`, `-l` and bundled letters
// (`-0s`), "--", and one directory. False after a usage error, said on standard error.
template <typename Options>
bool parse_command_line(const Program& program, std::span<const Option<Options>> table, int count,
                        NameChar** arguments, Options& options)
{
    bool operands_only = false;
    for (int i = 1; i < count; ++i) {
        const NameChar* argument = arguments[i];
        if (operands_only || argument[0] != '-' || argument[1] == 0) {
            if (options.directory != nullptr) {
                detail::say_usage_error(program, table, UsageError::second_directory, nullptr);
                return false;
            }
            options.directory = argument;
        } else if (equals(argument, "--")) {
            operands_only = true;
        } else if (argument[1] == '-') {
            const Option<Options>* option = detail::long_option(table, argument + 2);
            if (option == nullptr) {
                detail::say_usage_error(program, table, UsageError::unknown_option, argument);
                return false;
            }
            options.*(option->flag) = true;
        } else {
            for (const NameChar* letter = argument + 1; *letter != 0; ++letter) {
                const Option<Options>* option = detail::short_option(table, *letter);
                if (option == nullptr) {
                    const NameChar alone[] = {'-', *letter, 0};
                    detail::say_usage_error(program, table, UsageError::unknown_option, alone);
                    return false;
                }
                options.*(option->flag) = true;
            }
        }
    }
    return true;
}

// Writes the text that --help or --version asks for; the exit status.
template <typename Options>
int show_help_or_version(const Program& program, std::span<const Option<Options>> table,
                         const Options& options, std::string_view version,
                         std::string_view licence) noexcept
{
    LineBuffer text;
    if (options.help) {
        append_help(program, table, text);
    } else {
        text.append(program.name);
        text.append(' ');
        text.append(version);
        text.append('\n');
        text.append(licence);
    }
    if (!write_output(text.text()) || !flush_output()) {
        say_output_failure(program.name, errno);
        return exit_failure;
    }
    return 0;
}

// What such a program does once its command line is read: answers --help or --version. True
// when it goes on to its work; false with its exit status.
template <typename Options>
bool ready_to_work(const Program& program, std::span<const Option<Options>> table,
                   const Options& options, std::string_view version, std::string_view licence,
                   int& status) noexcept
{
    if (options.help || options.version) {
        status = show_help_or_version(program, table, options, version, licence);
        return false;
    }
    return true;
}

}  // namespace dirsweep
