#pragma once

// Every message the programs write on standard error, "PROGRAM: ...", worded here from the values
// that say what happened, so that a message is changed in one place. The one message of a sweep,
// "nelze smazat: NAME", is in failure_message.hpp.

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "plan/plan_format.hpp"
#include "removal/remover.hpp"
#include "removal/trash.hpp"
#include "system/failure.hpp"
#include "system/name.hpp"
#include "system/output.hpp"
#include "text/shown_name.hpp"
#include "text/tally.hpp"

namespace dirsweep {

// What dirsweep says to any argument before it reads or deletes anything.
inline constexpr std::string_view takes_no_arguments =
    "dirsweep: takes no arguments, and sweeps the folder it is started in; for another folder "
    "use dirsweep-sorted DIRECTORY, and look first with dirsweep-preview\n";

// A path or an argument, as UTF-8 and on one line.
inline void append_shown(const NameChar* text, LineBuffer& line) noexcept
{
    std::array<char, longest_path_utf8_size> utf8{};
    append_escaped_path(name_as_utf8(text, utf8), line);
}

// "PROGRAM: " and `text`, as one line on standard error.
inline void say(std::string_view program, std::string_view text) noexcept
{
    LineBuffer line;
    line.append(program);
    line.append(": ");
    line.append(text);
    line.end_line("\n");
    write_message(line.text());
}

// "PROGRAM: DIRECTORY: text", the directory as given, or "." for the working directory; also
// "PROGRAM: NAME: text", for an entry.
inline void say_about(std::string_view program, const NameChar* directory,
                      std::string_view text) noexcept
{
    static constexpr NameChar here[] = {'.', 0};
    LineBuffer line;
    if (directory != nullptr && directory[0] == 0) {
        line.append("\"\"");  // an empty operand, which would show as nothing
    } else {
        append_shown(directory != nullptr ? directory : here, line);
    }
    line.append(": ");
    line.append(text);
    say(program, line.text());
}

// The words for a failure, without the path it concerns.
inline std::string_view reason_text(const Failure& failure) noexcept
{
    switch (failure.cause) {
        case Cause::none:
            break;
        case Cause::system:
            return failure.error != 0 ? std::strerror(failure.error) : "cannot be opened";
        case Cause::system_folder:
            return "the Windows directory or a system directory, which is never swept";
        case Cause::identity_unread:
            return "its identity cannot be read, so it cannot be told from the Windows directory "
                   "or a system directory, which are never swept";
        case Cause::not_a_folder:
            return "a link or a file, where the trash must be a folder of this user's";
        case Cause::not_own_folder:
            return "another user's folder, where the trash must be this user's";
        case Cause::open_to_others:
            return "open to other users, where the trash must be for this user alone (mode 700)";
        case Cause::trash_writable:
            return "others may write in it, where the trash must be writable by this user alone";
        case Cause::others_folder:
            return "would be made in another user's folder, which this user leaves alone";
        case Cause::inside_trash:
            return "a trash of this user's or a folder inside one, whose records a sweep there "
                   "would break";
        case Cause::no_drive_letter:
            return "a folder that is not on a drive with a letter, which has no Recycle Bin";
        case Cause::network_drive:
            return "a network drive, which has no Recycle Bin";
        case Cause::removable_drive:
            return "a removable drive, which has no Recycle Bin";
        case Cause::other_drive:
            return "a drive of a kind that has no Recycle Bin";
        case Cause::bin_unreadable:
            return "cannot be read, so a move could not be told from a deletion for good";
        case Cause::holding_not_a_folder:
            return "a link or a file, where the files must go to a folder";
        case Cause::holding_elsewhere:
            return "on another file system, where a file could only be copied";
        case Cause::holding_inside:
            return "the swept folder or a folder inside it";
        case Cause::holding_not_own:
            return "another user's folder, where the files must go to one of this user's";
        case Cause::holding_open:
            return "others may write in it, where the files must go to a folder only this user "
                   "may change";
        case Cause::records_not_own:
            return "another user's folder, whose records could put anything anywhere, so none "
                   "is read";
        case Cause::records_open:
            return "others may write in it, so anyone could have written its records, and none "
                   "is read";
        case Cause::recycle_bin_restores:
            return "the Recycle Bin puts back what it holds itself: open it, sort it by Original "
                   "Location and then Date Deleted, select the sweep's files and choose Restore "
                   "the selected items; dirsweep-restore --from=DIR puts back a holding folder's";
        case Cause::folder_link:
            return "a link, which is never followed";
        case Cause::folder_other_mount:
            return "another mount, which is never entered";
        case Cause::folder_replaced:
            return "no longer a folder";
        case Cause::not_a_plan:
            return "there and no plan, so it is left as it is";
        case Cause::plan_elsewhere:
            return "not the folder the plan was made for (its identity differs), so nothing "
                   "is applied";
        case Cause::plan_unreadable:
            return "too large to read";
        case Cause::plan_changed:
            return "changed while it was applied, so the rest of it is not applied";
        case Cause::plan_not_own:
            return "another user's file, so its plan could be his; it is neither written nor read";
        case Cause::plan_open:
            return "others may write in it, so its plan could be theirs; it is neither written "
                   "nor read";
        case Cause::inexact_folder:
            return "a part of its path ends in a dot or a space or is a device's name, so the "
                   "Recycle Bin's plain paths would name another folder";
    }
    return "";
}

// "PROGRAM: DIRECTORY: reason". The user who named no directory typed no path, and is told of
// the working directory in words.
inline void say_failure(std::string_view program, const NameChar* directory,
                        const Failure& failure) noexcept
{
    if (directory == nullptr && failure.cause == Cause::system && failure.error == ENOENT) {
        say(program, "the working directory no longer exists");
        return;
    }
    say_about(program, directory, reason_text(failure));
}

// "PROGRAM: standard output: reason", for a write that failed with `error`.
inline void say_output_failure(std::string_view program, int error) noexcept
{
    LineBuffer line;
    line.append("standard output: ");
    line.append(error != 0 ? std::strerror(error) : "cannot be written");
    say(program, line.text());
}

// "; this drive's mount decides every folder's owner and mode: mount TOP with OPTIONS for a
// trash", where the trash was refused on such a drive.
inline void append_mount_advice(const MountAdvice& advice, LineBuffer& line) noexcept
{
    if (advice.top.view().empty()) {
        return;
    }
    line.append("; this drive's mount decides every folder's owner and mode: mount ");
    append_escaped_path(advice.top.view(), line);
    line.append(" with ");
    if (advice.owner) {
        std::array<char, 16> digits{};
        const char* const end =
            std::to_chars(digits.data(), digits.data() + digits.size(), advice.user).ptr;
        line.append("uid=");
        line.append({digits.data(), std::size_t(end - digits.data())});
    }
    if (advice.owner && advice.closed) {
        line.append(" and ");
    }
    if (advice.closed) {
        line.append("umask=0077 (FAT and exFAT: or dmask=0022)");
    }
    line.append(" for a trash");
}

// "PROGRAM: DIRECTORY: no trash on this file system: PATH: reason", and for a drive whose mount
// decides every folder's mode, the mount options it needs.
inline void say_no_trash(std::string_view program, const NameChar* directory,
                         const TrashPlace& place, const Failure& failure) noexcept
{
    LineBuffer line;
    line.append("no trash on this file system: ");
    if (failure.cause == Cause::bin_unreadable) {
        line.append("the Recycle Bin of drive ");
        line.append(place.path.view());
        line.append(' ');
    } else if (!place.path.view().empty()) {
        append_escaped_path(place.path.view(), line);
        line.append(": ");
    }
    line.append(reason_text(failure));
    append_mount_advice(place.advice, line);
    say_about(program, directory, line.text());
}

// "PROGRAM: DIR: cannot hold the files: reason", DIR the holding folder as given, and where
// the failure concerns another path, that path.
inline void say_no_holding(std::string_view program, const NameChar* holding,
                           const PathText& concerned, const Failure& failure) noexcept
{
    LineBuffer line;
    line.append("cannot hold the files: ");
    if (!concerned.view().empty()) {
        append_escaped_path(concerned.view(), line);
        line.append(": ");
    }
    line.append(reason_text(failure));
    say_about(program, holding, line.text());
}

// "PROGRAM: the files would go to a folder of the sweep's own in DIR".
inline void say_holding_place(std::string_view program, const NameChar* holding) noexcept
{
    LineBuffer line;
    line.append("the files would go to a folder of the sweep's own in ");
    append_shown(holding, line);
    say(program, line.text());
}

// "PROGRAM: DIR: the record of the sweep's files may not be kept: reason": it could not be
// made durable.
inline void say_holding_record_unsure(std::string_view program, const NameChar* holding,
                                      const Failure& failure) noexcept
{
    LineBuffer line;
    line.append("the record of the moved files may not be kept: ");
    line.append(reason_text(failure));
    say_about(program, holding, line.text());
}

// Where the files go, as the preview says it.
inline void append_trash_place(const TrashPlace& place, LineBuffer& line) noexcept
{
    if (place.recycle_bin) {
        line.append("the Recycle Bin of drive ");
        line.append(place.path.view());
        return;
    }
    append_escaped_path(place.path.view(), line);
    if (!place.exists) {
        line.append(" (made at the first move)");
    }
    if (place.subvolume) {
        line.append(" (a btrfs subvolume's own trash, which desktop trash views do not show)");
    }
}

// "PROGRAM: the files would go to PLACE".
inline void say_trash_place(std::string_view program, const TrashPlace& place) noexcept
{
    LineBuffer line;
    line.append("the files would go to ");
    append_trash_place(place, line);
    say(program, line.text());
}

// "PROGRAM: NAME: deleted for good, ...": the shell said it failed, and the file is gone.
inline void say_gone_for_good(std::string_view program, const NameChar* name) noexcept
{
    say_about(program, name,
              "deleted for good, not taken by the Recycle Bin; nothing more is moved");
}

// "PROGRAM: NAME: stays: KEPT, which its group keeps, is no longer the file chosen".
inline void say_kept_changed(std::string_view program, const NameChar* name,
                             const NameChar* kept) noexcept
{
    LineBuffer line;
    line.append("stays: ");
    append_shown(kept, line);
    line.append(", which its group keeps, is no longer the file chosen");
    say_about(program, name, line.text());
}

// "PROGRAM: NAME: stays: ...", for a file the question did not count: it came since.
inline void say_not_counted(std::string_view program, const NameChar* name) noexcept
{
    say_about(program, name, "stays: it was not there when the question counted the files");
}

// "PROGRAM: --protect 'PATTERN' matches no name in the folder", and where the pattern holds a
// comma, that a comma is part of a pattern (as it is not of --prefer's list).
inline void say_unmatched_pattern(std::string_view program, std::string_view option,
                                  const NameChar* pattern) noexcept
{
    LineBuffer line;
    line.append(option);
    line.append(" '");
    append_shown(pattern, line);
    line.append("' matches no name in the folder");
    if (std::basic_string_view<NameChar>(pattern).find(NameChar{','}) !=
        std::basic_string_view<NameChar>::npos) {
        line.append(" (a comma is part of a pattern: one pattern per option)");
    }
    say(program, line.text());
}

// "PROGRAM: PATH: a record left in the trash for a file that stayed: reason".
inline void say_record_left(std::string_view program, const PathText& record, int error) noexcept
{
    LineBuffer line;
    append_escaped_path(record.view(), line);
    line.append(": a record left in the trash for a file that stayed: ");
    line.append(std::strerror(error));
    say(program, line.text());
}

// "PROGRAM: NAME: gone from the folder, ...": the Recycle Bin's count did not rise.
inline void say_unconfirmed(std::string_view program, const NameChar* name) noexcept
{
    say_about(program, name,
              "gone from the folder, but its arrival in the Recycle Bin could not be confirmed (a "
              "full one drops its oldest items); nothing more is moved");
}

// What is wrong with a command line.
enum class UsageError {
    second_directory,
    unknown_option,  // the argument is the option as given
    missing_value,   // the argument is the option that needs one
    empty_value,
    unwanted_value,  // a flag given a value with "="
    too_many_values,
    empty_ending,         // the argument is the option whose list holds one
    groups_for_scripts,   // --groups, a view for people, with --null
    last_and_since,       // dirsweep-restore's two scopes together
    trash_and_move_to,    // two places for the files at once
    apply_and_choice,     // --apply, whose plan decided, beside an option that decides
    apply_and_directory,  // --apply, whose plan names the folder, beside a directory
    bad_time,             // the argument is the option whose value is not a time
    value_is_option,      // the option's separate value, `value`, begins with '-'
    separator_in_name,    // the option's value, `value`, holds what no name can: a separator
    quote_in_directory,   // Windows: the argument, a directory, holds a '"' a backslash kept
    review_off_terminal,  // -i, whose questions need a person, without a terminal
    review_needs_plan,    // the preview's -i, whose answers make a plan, without --plan
    review_and_apply,     // -i beside --apply, whose plan is answered already
};

// "PROGRAM: what is wrong; USAGE". Where a value is at fault, `value` is it, and `value_name`
// names what the option needs.
inline void say_usage_error(std::string_view program, UsageError error, const NameChar* argument,
                            std::string_view usage, const NameChar* value = nullptr,
                            std::string_view value_name = {}) noexcept
{
    // The words before the argument and after it.
    const auto wording = [error]() -> std::pair<std::string_view, std::string_view> {
        switch (error) {
            case UsageError::second_directory:
                return {"one directory at most", ""};
            case UsageError::unknown_option:
                return {"unknown option ", ""};
            case UsageError::missing_value:
                return {"option ", " needs a value"};
            case UsageError::empty_value:
                return {"option ", " needs a value that is not empty"};
            case UsageError::unwanted_value:
                return {"option ", " takes no value"};
            case UsageError::too_many_values:
                return {"option ", " given too often"};
            case UsageError::empty_ending:
                return {"option ", " needs endings that are not empty"};
            case UsageError::groups_for_scripts:
                return {"options --groups and --null do not go together", ""};
            case UsageError::last_and_since:
                return {"options --last and --since do not go together", ""};
            case UsageError::trash_and_move_to:
                return {"options --trash and --move-to do not go together", ""};
            case UsageError::apply_and_choice:
                return {"option --apply takes what its plan decided: no ", " beside it"};
            case UsageError::apply_and_directory:
                return {"option --apply works on the folder its plan names: no directory beside it",
                        ""};
            case UsageError::bad_time:
                return {"option ", " needs a time as YYYY-MM-DDThh:mm:ss or YYYY-MM-DD"};
            case UsageError::value_is_option:
                return {"option ", " needs "};
            case UsageError::quote_in_directory:
                return {"the directory ",
                        " holds a '\"', which no name can: a backslash before a closing quote "
                        "(\"D:\\Films\\\") keeps the quote and what follows; end the "
                        "folder without it (\"D:\\Films\")"};
            case UsageError::separator_in_name:
                return {"option ", " is about names in the folder, and no name holds "};
            case UsageError::review_off_terminal:
                return {
                    "option --interactive asks on a terminal: standard input and error must "
                    "be one",
                    ""};
            case UsageError::review_needs_plan:
                return {"option --interactive writes its answers as a plan: give --plan=FILE", ""};
            case UsageError::review_and_apply:
                return {"options --interactive and --apply do not go together", ""};
        }
        return {"", ""};
    }();
    LineBuffer line;
    line.append(wording.first);
    if (argument != nullptr) {
        append_shown(argument, line);
    }
    line.append(wording.second);
    if (error == UsageError::value_is_option) {
        // The value forgotten, the next option is taken for it: "-p -t".
        line.append(value_name);
        line.append("; '");
        append_shown(value, line);
        line.append("' is an option (give a value that begins with - as ");
        append_shown(argument, line);
        line.append(argument[1] == '-' ? "=VALUE)" : "VALUE)");
    } else if (error == UsageError::separator_in_name) {
        const NameChar* separator = value;
        while (*separator != 0 && !is_path_separator(*separator)) {
            ++separator;
        }
        line.append(*separator == '/' ? "'/'" : "'\\'");
        line.append(": '");
        append_shown(value, line);
        line.append("' (the folder to sweep is given as DIRECTORY, after the options)");
    }
    line.append("; ");
    line.append(usage);
    say(program, line.text());
}

inline void append_count(std::uint64_t count, LineBuffer& line) noexcept
{
    std::array<char, 24> figure{};
    const int length =
        std::snprintf(figure.data(), figure.size(), "%llu", static_cast<unsigned long long>(count));
    line.append(std::string_view(figure.data(), length > 0 ? std::size_t(length) : 0));
}

// "12.3 GiB", or "512 B".
inline void append_size(std::uint64_t bytes, LineBuffer& line) noexcept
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

// "N WHAT (SIZE)", or "0 WHAT" with no size.
inline void append_removed(std::uint64_t count, std::uint64_t bytes, std::string_view what,
                           LineBuffer& line) noexcept
{
    append_count(count, line);
    line.append(what);
    if (count != 0) {
        line.append(" (");
        append_size(bytes, line);
        line.append(")");
    }
}

// The line a tree's walk keeps rewriting on a terminal: "PROGRAM: N folders, N entries, N
// deleted (SIZE)", with the word of `kind`.
inline void format_progress(std::string_view program, std::uint64_t folders, std::uint64_t entries,
                            std::uint64_t removed, std::uint64_t bytes, RemovalKind kind,
                            LineBuffer& line) noexcept
{
    line.clear();
    line.append(program);
    line.append(": ");
    append_count(folders, line);
    line.append(folders == 1 ? " folder, " : " folders, ");
    append_count(entries, line);
    line.append(entries == 1 ? " entry, " : " entries, ");
    constexpr std::array<std::string_view, 3> words = {" deleted", " trashed", " moved"};
    append_removed(removed, bytes, words[std::size_t(kind)], line);
}

// ", in N folders" after a summary of a tree's sweep (-r), which counts the folders.
inline void append_folders(std::uint64_t folders, LineBuffer& line) noexcept
{
    if (folders != 0) {
        line.append(", in ");
        append_count(folders, line);
        line.append(folders == 1 ? " folder" : " folders");
    }
}

// "PROGRAM: K kept, D to delete (SIZE), R refused, not counting . and .. (the folder's own
// entries)", and where the preview counted them, "PROGRAM: N groups keep another member than
// their first" and "PROGRAM: N groups keep a file smaller than one they delete (see --groups)".
inline void say_preview_summary(std::string_view program, const Tally& tally, RemovalKind kind,
                                bool broken_off) noexcept
{
    LineBuffer line;
    append_count(tally.kept, line);
    line.append(" kept, ");
    constexpr std::array<std::string_view, 3> words = {" to delete", " to trash", " to move"};
    append_removed(tally.removed, tally.bytes_removed, words[std::size_t(kind)], line);
    line.append(", ");
    append_count(tally.refused, line);
    line.append(" refused");
    if (tally.dots == 2) {
        line.append(", not counting . and .. (the folder's own entries)");
    } else if (tally.folders != 0 && tally.dots == 2 * tally.folders) {
        line.append(", not counting . and .. (each folder's own entries)");
    } else if (tally.dots != 0) {
        line.append(", not counting ");
        append_count(tally.dots, line);
        line.append(tally.dots == 1 ? " entry named . or .." : " entries named . or ..");
    }
    append_folders(tally.folders, line);
    if (broken_off) {
        line.append(" before the listing broke off");
    }
    say(program, line.text());
    if (const std::uint64_t groups = tally.other_member_kept; groups != 0) {
        line.clear();
        append_count(groups, line);
        line.append(groups == 1 ? " group keeps another member than its first"
                                : " groups keep another member than their first");
        say(program, line.text());
    }
    if (const std::uint64_t groups = tally.smaller_kept; groups != 0) {
        line.clear();
        append_count(groups, line);
        line.append(groups == 1 ? " group keeps a file smaller than one it "
                                : " groups keep a file smaller than one they ");
        constexpr std::array<std::string_view, 3> one = {"deletes", "trashes", "moves"};
        constexpr std::array<std::string_view, 3> more = {"delete", "trash", "move"};
        line.append((groups == 1 ? one : more)[std::size_t(kind)]);
        line.append(" (see --groups)");
        say(program, line.text());
    }
}

// The word that logs a file removed: "deleted", "trashed" or "moved".
inline std::string_view removed_word(RemovalKind kind) noexcept
{
    constexpr std::array<std::string_view, 3> words = {"deleted", "trashed", "moved"};
    return words[std::size_t(kind)];
}

// The reasons of failed removals that a run has said: each is said once, with the first file
// it failed, beside the "nelze smazat" line of each that scripts read.
class SaidReasons {
public:
    // Whether `error` is said for the first time now.
    [[nodiscard]] bool first(int error) noexcept
    {
        if (std::ranges::count(std::span<const int>(said_.data(), count_), error) != 0) {
            return false;
        }
        if (count_ < said_.size()) {
            said_[count_++] = error;
        }
        return true;
    }

private:
    std::array<int, 32> said_{};
    std::size_t count_ = 0;
};

// "PROGRAM: NAME: not trashed: REASON", the first time a removal fails with that reason; where
// the trash or the holding folder can take no more, "...; nothing more is moved".
inline void say_removal_failed(std::string_view program, const NameChar* name, RemovalKind kind,
                               int error, bool ends_the_moves) noexcept
{
    LineBuffer line;
    line.append("not ");
    line.append(removed_word(kind));
    line.append(": ");
    line.append(std::strerror(error));
    if (ends_the_moves) {
        line.append(kind == RemovalKind::trash
                        ? "; the trash can take no more, so nothing more is moved"
                        : "; the holding folder can take no more, so nothing more is moved");
    }
    say_about(program, name, line.text());
}

// The word before a subfolder that a tree's sweep did not enter, in its log and its preview.
inline std::string_view passed_over_word(PassedOver why) noexcept
{
    switch (why) {
        case PassedOver::link:
            return "not entered: link";
        case PassedOver::other_mount:
            return "not entered: other mount";
        case PassedOver::replaced:
            return "not entered: no longer a folder";
        case PassedOver::seen:
            return "not entered: entered already";
        case PassedOver::trash:
            return "not entered: trash";
        case PassedOver::holding:
            break;
    }
    return "not entered: holding folder";
}

// "PROGRAM: D deleted (SIZE), R refused, K kept", or "D trashed ...", as a sweep's log ends.
inline void say_sweep_summary(std::string_view program, const Tally& tally,
                              RemovalKind kind) noexcept
{
    LineBuffer line;
    constexpr std::array<std::string_view, 3> words = {" deleted", " trashed", " moved"};
    append_removed(tally.removed, tally.bytes_removed, words[std::size_t(kind)], line);
    line.append(", ");
    append_count(tally.refused, line);
    line.append(" refused, ");
    append_count(tally.kept, line);
    line.append(" kept");
    append_folders(tally.folders, line);
    say(program, line.text());
}

// "PROGRAM: dirsweep-sorted would delete N (see dirsweep-preview --sorted)".
inline void say_sorted_sweep_differs(std::string_view program, std::uint64_t removed) noexcept
{
    LineBuffer line;
    line.append("dirsweep-sorted would delete ");
    append_count(removed, line);
    line.append(" (see dirsweep-preview --sorted)");
    say(program, line.text());
}

// "PROGRAM: delete N files (SIZE) for good from DIRECTORY? [y/N] ", with no line end: the
// answer ends the line.
inline void ask_to_delete_for_good(std::string_view program, const NameChar* directory,
                                   std::uint64_t files, std::uint64_t bytes) noexcept
{
    LineBuffer line;
    line.append(program);
    line.append(": delete ");
    append_count(files, line);
    line.append(files == 1 ? " file (" : " files (");
    append_size(bytes, line);
    line.append(") for good from ");
    const NameChar here[] = {'.', 0};
    append_shown(directory != nullptr ? directory : here, line);
    line.append("? [y/N] ");
    write_message(line.text());
}

// "PROGRAM: nothing deleted", after a question answered otherwise than yes; where no answer
// came (none in time, or the input ended), on a line of its own and saying so.
inline void say_nothing_deleted(std::string_view program, bool answered) noexcept
{
    if (!answered) {
        write_message("\n");
    }
    say(program, answered ? "nothing deleted" : "no answer: nothing deleted");
}

// Why a file that dirsweep-restore would put back stays in the trash, as it reports it.
enum class Staying {
    taken,            // a file of that name is in the folder
    twice,            // trashed again later; `where` is this one's path in the trash
    twice_at_once,    // trashed more than once at one moment; `where` as for twice
    unreadable,       // its info file, the name, cannot be read or is not whole
    missing,          // `where` is its info file, whose file files/ does not hold
    missing_removed,  // the same, a record of a move that never happened, removed
    failed,           // the rename failed with `error`
    record_left,      // put back, but its info file `where` could not be removed (`error`)
    trash,            // the trash `name` cannot be read: `failure` (or `error`) says why
    no_folder,        // its folder `where` below the one restored cannot be entered: `failure`
    in_use,           // its record is locked by a sweep still running
};

// Where the files a restore puts back are held, as its messages word it.
struct HeldWords {
    std::string_view place;   // "the trash"
    std::string_view verb;    // "trashed"
    std::string_view record;  // "trash record"
};
inline constexpr HeldWords in_the_trash = {"the trash", "trashed", "trash record"};
inline constexpr HeldWords in_the_holding_folder = {"the holding folder", "moved", "record"};

// "dirsweep-restore: NAME: ...", the name escaped.
inline void say_staying(std::string_view program, std::string_view name, Staying why,
                        std::string_view where, Failure failure,
                        const HeldWords& held = in_the_trash) noexcept
{
    LineBuffer line;
    append_escaped_path(name, line);
    line.append(": ");
    const auto where_and = [&](std::string_view before, std::string_view after) {
        line.append(before);
        append_escaped_path(where, line);
        line.append(after);
    };
    switch (why) {
        case Staying::taken:
            line.append("a file of that name is in the folder; it stays in ");
            line.append(held.place);
            break;
        case Staying::twice:
            line.append(held.verb);
            line.append(" again later, and the later one comes back; this one stays in ");
            line.append(held.place);
            where_and(" as ", "");
            break;
        case Staying::unreadable:
            line.append("a ");
            line.append(held.record);
            line.append(" that cannot be read or is not whole; it stays as it is");
            if (failure.failed()) {
                line.append(": ");
                line.append(reason_text(failure));
            }
            break;
        case Staying::twice_at_once:
            line.append(held.verb);
            line.append(
                " more than once at the same moment, so none of them comes back; this one "
                "stays in ");
            line.append(held.place);
            where_and(" as ", "");
            break;
        case Staying::missing:
            line.append("its file is missing from ");
            line.append(held.place);
            where_and("; its record ", " stays as it is");
            break;
        case Staying::missing_removed:
            line.append("its file is missing from ");
            line.append(held.place);
            where_and("; its record ", ", of a move that never happened, is removed");
            break;
        case Staying::in_use:
            line.append("a sweep still running holds its ");
            line.append(held.record);
            line.append("; it stays as it is");
            break;
        case Staying::no_folder:
            where_and("its folder ", " cannot be entered: ");
            line.append(reason_text(failure));
            line.append("; it stays in ");
            line.append(held.place);
            break;
        case Staying::failed:
            line.append("cannot be put back: ");
            line.append(reason_text(failure));
            line.append("; it stays in ");
            line.append(held.place);
            break;
        case Staying::record_left:
            line.append("put back, but its ");
            line.append(held.record);
            where_and(" ", " could not be removed: ");
            line.append(reason_text(failure));
            break;
        case Staying::trash:
            line.append(held.place);
            line.append(" cannot be read: ");
            line.append(reason_text(failure));
            break;
    }
    say(program, line.text());
}

// "dirsweep-restore: DIRECTORY: the trash holds no file from this folder" (trashed at or after
// `since`, where it is given), and where it holds files of other folders, how many and the
// folder of the newest: "; it holds N from other folders, the newest from FOLDER".
inline void say_nothing_to_restore(std::string_view program, const NameChar* directory,
                                   std::string_view since, std::uint64_t others,
                                   std::string_view newest_folder,
                                   const HeldWords& held = in_the_trash) noexcept
{
    LineBuffer line;
    line.append(held.place);
    line.append(" holds no file from this folder");
    if (!since.empty()) {
        line.append(' ');
        line.append(held.verb);
        line.append(" at or after ");
        line.append(since);
    }
    if (others != 0) {
        line.append("; it holds ");
        append_count(others, line);
        line.append(" from other folders, the newest from ");
        append_escaped_path(newest_folder, line);
    }
    say_about(program, directory, line.text());
}

// "dirsweep-restore: N restored, M stayed in the trash", after a restore.
inline void say_restored_summary(std::string_view program, std::uint64_t restored,
                                 std::uint64_t stayed,
                                 const HeldWords& held = in_the_trash) noexcept
{
    LineBuffer line;
    append_count(restored, line);
    line.append(" restored, ");
    append_count(stayed, line);
    line.append(" stayed in ");
    line.append(held.place);
    say(program, line.text());
}

// "dirsweep-restore: N would come back, M would stay in the trash", after a dry run.
inline void say_restore_summary(std::string_view program, std::uint64_t back, std::uint64_t staying,
                                const HeldWords& held = in_the_trash) noexcept
{
    LineBuffer line;
    append_count(back, line);
    line.append(" would come back, ");
    append_count(staying, line);
    line.append(" would stay in ");
    line.append(held.place);
    say(program, line.text());
}

// The words for a plan's fault, as "line N: " says them.
inline std::string_view plan_fault_text(plan::Fault fault) noexcept
{
    switch (fault) {
        case plan::Fault::none:
            break;
        case plan::Fault::empty:
            return "empty";
        case plan::Fault::not_a_plan:
            return "not a plan (its first line is not \"# dirsweep plan 2\")";
        case plan::Fault::other_version:
            return "a plan of another version";
        case plan::Fault::no_folder:
            return "no folder or identity in its header";
        case plan::Fault::no_record:
            return "not a record (fate, group, identity, size, time, check and name, between tabs)";
        case plan::Fault::control:
            return "a control character or a line break as it is: a name holds one escaped";
        case plan::Fault::not_utf8:
            return "a byte that is not UTF-8 (saved in another encoding?)";
        case plan::Fault::bad_name:
            return R"(a name that is empty, ".", "..", absolute or escaped wrongly)";
        case plan::Fault::damaged:
            return "a removal whose check is not its line's: the line is damaged";
        case plan::Fault::split_group:
            return "a group whose members are in two folders";
        case plan::Fault::cut_short:
            return "no \"# end\" line: the plan is not whole";
        case plan::Fault::after_end:
            return "a line after \"# end\"";
    }
    return "";
}

// "PROGRAM: PLAN: line N: REASON; nothing is applied", where the plan is refused whole.
inline void say_plan_fault(std::string_view program, const NameChar* plan_path,
                           const plan::ReadFault& fault) noexcept
{
    LineBuffer line;
    if (fault.line != 0) {
        line.append("line ");
        append_count(fault.line, line);
        line.append(": ");
    }
    line.append(plan_fault_text(fault.fault));
    line.append("; nothing is applied");
    say_about(program, plan_path, line.text());
}

// "PROGRAM: PLAN: ...", once, where a plan of version 1 is applied.
inline void say_plan_checks_less(std::string_view program, const NameChar* plan_path) noexcept
{
    say_about(program, plan_path,
              "a plan of version 1, which holds no change times: a file replaced by one of the "
              "same size and times is not told; a plan written anew checks more");
}

// Why an entry a plan removes stays when the plan is applied.
enum class PlanStay : unsigned char { changed, missing, survivor_gone, regrouped, link_target };

// The record for scripts of an entry that stays so: "stay: changed" and the like.
inline std::string_view plan_stay_word(PlanStay stay) noexcept
{
    switch (stay) {
        case PlanStay::changed:
            return "stay: changed";
        case PlanStay::missing:
            return "stay: missing";
        case PlanStay::survivor_gone:
            return "stay: survivor gone";
        case PlanStay::regrouped:
            return "stay: regrouped";
        case PlanStay::link_target:
            return "stay: link target";
    }
    return "stay";
}

// "PROGRAM: NAME: stays: REASON", for an entry the plan removes that a check keeps; `reviewed`:
// the plan is the answers of -i, whose questions showed the entries.
inline void say_plan_stay(std::string_view program, const NameChar* name, PlanStay stay,
                          bool reviewed = false) noexcept
{
    switch (stay) {
        case PlanStay::changed:
            say_about(program, name,
                      reviewed ? "stays: it changed since it was shown"
                               : "stays: it changed since the plan");
            return;
        case PlanStay::missing:
            say_about(program, name,
                      reviewed ? "stays: it is missing since it was shown"
                               : "stays: it is missing since the plan");
            return;
        case PlanStay::survivor_gone:
            say_about(program, name,
                      reviewed ? "stays: no member of its group that stays is as it was shown"
                               : "stays: no member of its group that stays is as the plan saw it");
            return;
        case PlanStay::regrouped:
            say_about(program, name,
                      reviewed ? "stays: its group is not as it was shown"
                               : "stays: its group is not as the plan saw it");
            return;
        case PlanStay::link_target:
            say_about(program, name, "stays: a link that stays leads to it");
            return;
    }
}

}  // namespace dirsweep
