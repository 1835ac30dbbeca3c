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
#include <type_traits>

#include "programs/exit_status.hpp"
#include "system/name.hpp"
#include "system/output.hpp"
#include "text/messages.hpp"
#include "text/shown_name.hpp"
#include "text/standard_output.hpp"

namespace dirsweep {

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

// The values an option was given, as they stand in the command line, in their order. Given
// more often than there is room for is a usage error.
struct OptionValues {
    static constexpr std::size_t room = 64;
    std::array<const NameChar*, room> given{};
    std::size_t count = 0;

    [[nodiscard]] std::span<const NameChar* const> all() const noexcept
    {
        return {given.data(), count};
    }
};

// One row of a program's options: `-letter` (none when 0) or `--name` sets `flag`, or, for an
// option that takes a value, adds the value to `values` (`--name=VALUE`, `--name VALUE`,
// `-lVALUE`, `-l VALUE`, the letter last in a bundle). `help` is its text in --help, a line
// each, the first without a line break before it; `value_name` names the value there and in the
// usage line. An option that is `once` takes one value at most: given again, it is a usage error.
template <typename Options>
struct Option {
    char letter = 0;
    std::string_view name;
    bool Options::*flag = nullptr;
    std::string_view help;
    OptionValues Options::*values = nullptr;
    std::string_view value_name{};
    bool once = false;
};

// Two options of a table that do not go together, by their long names: given both, the usage
// error `error`, which names `second` as `named` says.
struct Clash {
    enum class Named : unsigned char { not_at_all, long_form, by_letter };
    std::string_view first;
    std::string_view second;
    UsageError error;
    Named named = Named::not_at_all;
};

// An option's name as a usage error shows it: "--name", or "-l" by its letter; ended by a 0.
class OptionName {
public:
    explicit OptionName(std::string_view name, char letter = 0) noexcept
    {
        std::size_t at = 0;
        text_[at++] = '-';
        if (letter != 0) {
            text_[at++] = static_cast<NameChar>(letter);
            return;
        }
        text_[at++] = '-';
        for (const char c : name.substr(0, text_.size() - 3)) {
            text_[at++] = static_cast<NameChar>(c);
        }
    }
    [[nodiscard]] const NameChar* c_str() const noexcept { return text_.data(); }

private:
    std::array<NameChar, 32> text_{};
};

// The rows of several tables, one after another, as one table: a program's own rows and the
// groups of rows it shares with another.
template <typename Row, std::size_t... Sizes>
constexpr std::array<Row, (Sizes + ...)> joined(const std::array<Row, Sizes>&... tables) noexcept
{
    std::array<Row, (Sizes + ...)> all{};
    std::size_t at = 0;
    ((std::copy(tables.begin(), tables.end(), all.begin() + at), at += Sizes), ...);
    return all;
}

// The rows every program ends its table with.
template <typename Options>
inline constexpr Option<Options> help_option = {'h', "help", &Options::help, "show this text"};
template <typename Options>
inline constexpr Option<Options> version_option = {0, "version", &Options::version,
                                                   "show the version"};

// Whether `argument` starts with `text`.
inline bool starts_with(const NameChar* argument, std::string_view text) noexcept
{
    std::size_t i = 0;
    while (i < text.size() && argument[i] == static_cast<NameChar>(text[i])) {
        ++i;
    }
    return i == text.size();
}

inline bool equals(const NameChar* argument, std::string_view text) noexcept
{
    return starts_with(argument, text) && argument[text.size()] == 0;
}

template <typename Options>
bool answers_alone(const Option<Options>& option) noexcept
{
    return option.flag != nullptr && (option.flag == help_option<Options>.flag ||
                                      option.flag == version_option<Options>.flag);
}

// "--name" or "--name=VALUE".
template <typename Options, typename Text>
void append_long_form(const Option<Options>& option, Text& line) noexcept
{
    line.append("--");
    line.append(option.name);
    if (option.values != nullptr) {
        line.append('=');
        line.append(option.value_name);
    }
}

// "usage: PROGRAM [-0 | --null] ... [DIRECTORY]": the options that go with the work, and the
// operand. --help and --version are answered alone, and --help names them.
template <typename Options, typename Text>
void append_usage(const Program& program, std::span<const Option<Options>> options,
                  Text& line) noexcept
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
            if (option.values != nullptr) {
                line.append(' ');
                line.append(option.value_name);
            }
            line.append(" | ");
        }
        append_long_form(option, line);
        line.append(']');
    }
    line.append(" [DIRECTORY]");
}

// The width of an option's long form after "--": "name", or "name=VALUE".
template <typename Options>
std::size_t long_form_width(const Option<Options>& option) noexcept
{
    return option.name.size() + (option.values != nullptr ? 1 + option.value_name.size() : 0);
}

// One option's lines in --help: "  -s, --sorted   text", the later lines of the text under its
// first, and the texts of all options in one column past the longest long form, `name_width`.
template <typename Options, typename Text>
void append_option_help(const Option<Options>& option, std::size_t name_width, Text& line) noexcept
{
    const auto pad = [&line](std::size_t spaces) {
        for (std::size_t i = 0; i < spaces; ++i) {
            line.append(' ');
        }
    };
    line.append("  ");
    if (option.letter != 0) {
        line.append('-');
        line.append(option.letter);
        line.append(", ");
    } else {
        pad(4);
    }
    append_long_form(option, line);
    pad(name_width - long_form_width(option) + 3);
    const std::size_t column = 2 + 4 + 2 + name_width + 3;
    std::string_view help = option.help;
    for (std::size_t end = help.find('\n'); end != std::string_view::npos; end = help.find('\n')) {
        line.append(help.substr(0, end + 1));
        pad(column);
        help.remove_prefix(end + 1);
    }
    line.append(help);
    line.append('\n');
}

// The text --help writes: the usage line, the description, every option, and the exit status.
template <typename Options, typename Text>
void append_help(const Program& program, std::span<const Option<Options>> options,
                 Text& text) noexcept
{
    append_usage(program, options, text);
    text.append('\n');
    text.append(program.description);
    std::size_t name_width = 0;
    for (const Option<Options>& option : options) {
        name_width = std::max(name_width, long_form_width(option));
    }
    for (const Option<Options>& option : options) {
        append_option_help(option, name_width, text);
    }
    append_option_help(Option<Options>{.name = "",
                                       .help = "what follows is the directory, even if it "
                                               "starts\nwith '-'"},
                       name_width, text);
    text.append(program.exit_status);
}

namespace detail {

template <typename Options>
void say_usage_error(const Program& program, std::span<const Option<Options>> options,
                     UsageError error, const NameChar* argument, const NameChar* value = nullptr,
                     std::string_view value_name = {}) noexcept
{
    LineBuffer usage;
    append_usage(program, options, usage);
    dirsweep::say_usage_error(program.name, error, argument, usage.text(), value, value_name);
}

// The row whose long name is `name` (what follows "--", up to an '=' if there is one), or null.
template <typename Options>
const Option<Options>* long_option(std::span<const Option<Options>> options,
                                   const NameChar* name) noexcept
{
    for (const Option<Options>& option : options) {
        const std::size_t end = option.name.size();
        if (starts_with(name, option.name) && (name[end] == 0 || name[end] == '=')) {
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

// On Windows, where no name holds a '"': a folder given quoted with a trailing backslash
// ("Moje Filmy\") arrives ending in a '"', as the backslash keeps the closing quote, and is
// the folder without it; a '"' anywhere else is what that quote took in besides ("Moje Filmy\"
// -t arrives as one argument), and false. Elsewhere a '"' is part of a name.
inline bool drop_quote_of_trailing_backslash(NameChar* directory) noexcept
{
    if constexpr (sizeof(NameChar) > 1) {
        std::basic_string_view<NameChar> given(directory);
        const std::size_t quote = given.find(NameChar{'"'});
        if (quote == given.size() - 1 && quote > 0) {
            directory[quote] = 0;
        } else if (quote != std::basic_string_view<NameChar>::npos) {
            return false;
        }
    }
    return true;
}

// Whether a separate value looks like an option: one forgotten, the next option would be taken
// for it ("-p -t" would sweep without the trash). A value that begins with '-' is given joined
// to its option instead ("--prefer=-x", "-p-x").
inline bool is_option_like(const NameChar* value) noexcept
{
    return value != nullptr && value[0] == '-';
}

// Adds `value`, given to `option`, to its values; the usage error it makes, if any. Not inlined:
// into a program none of whose options takes a value, GCC would see the member that is never
// reached and warn of it.
template <typename Options>
[[gnu::noinline]] bool take_value(const Option<Options>& option, const NameChar* value,
                                  Options& options, UsageError& error) noexcept
{
    if (option.values == nullptr) {
        error = UsageError::unwanted_value;
        return false;
    }
    OptionValues& values = options.*(option.values);
    if (value == nullptr) {
        error = UsageError::missing_value;
    } else if (value[0] == 0) {
        error = UsageError::empty_value;
    } else if (values.count == OptionValues::room) {
        error = UsageError::too_many_values;
    } else {
        values.given[values.count++] = value;
        return true;
    }
    return false;
}

}  // namespace detail

namespace detail {

// The row whose long name is `name`, which the table holds.
template <typename Options>
const Option<Options>& row_named(std::span<const Option<Options>> table,
                                 std::string_view name) noexcept
{
    return *std::find_if(table.begin(), table.end(),
                         [&](const Option<Options>& row) { return row.name == name; });
}

template <typename Options>
bool is_given(const Option<Options>& row, const Options& options) noexcept
{
    return row.flag != nullptr ? options.*(row.flag) : (options.*(row.values)).count != 0;
}

// Whether the options given are as the table allows: each option that is `once` given once at
// most, and no two of a clash together. False after the usage error, said.
template <typename Options>
bool given_as_allowed(const Program& program, std::span<const Option<Options>> table,
                      std::span<const Clash> clashes, const Options& options) noexcept
{
    for (const Option<Options>& row : table) {
        if (row.once && (options.*(row.values)).count > 1) {
            say_usage_error(program, table, UsageError::too_many_values,
                            OptionName(row.name).c_str());
            return false;
        }
    }
    const auto both_given = [&](const Clash& clash) {
        return is_given(row_named(table, clash.first), options) &&
               is_given(row_named(table, clash.second), options);
    };
    if (const auto clash = std::find_if(clashes.begin(), clashes.end(), both_given);
        clash != clashes.end()) {
        const Option<Options>& second = row_named(table, clash->second);
        const OptionName named(second.name,
                               clash->named == Clash::Named::by_letter ? second.letter : 0);
        say_usage_error(program, table, clash->error,
                        clash->named == Clash::Named::not_at_all ? nullptr : named.c_str());
        return false;
    }
    return true;
}

}  // namespace detail

// Whether `argument` is Windows' own help switch, "/?", which every Windows console program
// answers with its help; no Windows path holds a '?', and elsewhere it is a folder's path.
inline bool is_windows_help_switch(const NameChar* argument) noexcept
{
    return std::is_same_v<NameChar, wchar_t> && equals(argument, "/?");
}

// Reads the command line by the program's table of options: `--name`, `--name=VALUE`, `--name
// VALUE`, `-l`, `-lVALUE`, `-l VALUE` and bundled letters (`-0s`, `-tp .mkv`), "--", and one
// directory, and on Windows "/?" for --help. A separate VALUE never begins with '-'; an option
// that is `once` is given once at most, and no two options of one of `clashes` together. False
// after a usage error, said on standard error.
template <typename Options>
bool parse_command_line(const Program& program, std::span<const Option<Options>> table, int count,
                        NameChar** arguments, Options& options, std::span<const Clash> clashes = {})
{
    bool operands_only = false;
    // The usage error, and the option as the user should see it named.
    const auto refuse = [&](UsageError error, const NameChar* shown) {
        detail::say_usage_error(program, table, error, shown);
        return false;
    };
    const auto refuse_value = [&](const NameChar* shown, const NameChar* value,
                                  const Option<Options>& option) {
        detail::say_usage_error(program, table, UsageError::value_is_option, shown, value,
                                option.value_name);
        return false;
    };
    for (int i = 1; i < count; ++i) {
        const NameChar* argument = arguments[i];
        const NameChar* const following = i + 1 < count ? arguments[i + 1] : nullptr;
        if (!operands_only && is_windows_help_switch(argument)) {
            options.help = true;
        } else if (operands_only || argument[0] != '-' || argument[1] == 0) {
            if (options.directory != nullptr) {
                return refuse(UsageError::second_directory, nullptr);
            }
            if (!detail::drop_quote_of_trailing_backslash(arguments[i])) {
                return refuse(UsageError::quote_in_directory, argument);
            }
            options.directory = argument;
        } else if (equals(argument, "--")) {
            operands_only = true;
        } else if (argument[1] == '-') {
            const Option<Options>* option = detail::long_option(table, argument + 2);
            if (option == nullptr) {
                return refuse(UsageError::unknown_option, argument);
            }
            // The option's name, without a value that came with it.
            std::array<NameChar, 64> named{};
            std::copy_n(argument, std::min<std::size_t>(2 + option->name.size(), named.size() - 1),
                        named.data());
            const NameChar* equals_sign = argument + 2 + option->name.size();
            if (option->values == nullptr) {
                if (*equals_sign == '=') {
                    return refuse(UsageError::unwanted_value, named.data());
                }
                options.*(option->flag) = true;
                continue;
            }
            const NameChar* value = *equals_sign == '=' ? equals_sign + 1 : following;
            if (*equals_sign != '=') {
                ++i;  // the value is the next argument
                if (detail::is_option_like(value)) {
                    return refuse_value(named.data(), value, *option);
                }
            }
            if (UsageError error{}; !detail::take_value(*option, value, options, error)) {
                return refuse(error, named.data());
            }
        } else {
            for (const NameChar* letter = argument + 1; *letter != 0; ++letter) {
                const Option<Options>* option = detail::short_option(table, *letter);
                const NameChar alone[] = {'-', *letter, 0};
                if (option == nullptr) {
                    return refuse(UsageError::unknown_option, alone);
                }
                if (option->values == nullptr) {
                    options.*(option->flag) = true;
                    continue;
                }
                // The rest of the bundle is the value, or else the next argument is.
                const NameChar* value = letter[1] != 0 ? letter + 1 : following;
                if (letter[1] == 0) {
                    ++i;
                    if (detail::is_option_like(value)) {
                        return refuse_value(alone, value, *option);
                    }
                }
                if (UsageError error{}; !detail::take_value(*option, value, options, error)) {
                    return refuse(error, alone);
                }
                break;
            }
        }
    }
    return detail::given_as_allowed(program, table, clashes, options);
}

// Writes the text that --help or --version asks for; the exit status.
template <typename Options>
int show_help_or_version(const Program& program, std::span<const Option<Options>> table,
                         const Options& options, std::string_view version,
                         std::string_view licence) noexcept
{
    // Written as it is made: --help is longer than a line's buffer.
    StandardOutput output;
    struct {
        StandardOutput& output;
        void append(std::string_view piece) noexcept { output.write(piece); }
        void append(char c) noexcept { output.write(std::string_view(&c, 1)); }
    } text{output};
    if (options.help) {
        append_help(program, table, text);
    } else {
        text.append(program.name);
        text.append(' ');
        text.append(version);
        text.append('\n');
        text.append(licence);
    }
    if (const int error = output.finish(); error != 0) {
        say_output_failure(program.name, error);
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
