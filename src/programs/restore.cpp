// dirsweep-restore [-n] [--last | --since=TIME] [-v] [-0] [-q] [DIRECTORY]: puts back into a
// folder the files that its trashes hold from it, each by one rename that replaces nothing, and
// only then removes its info file. It looks where dirsweep-sorted --trash puts them, and reads
// what a desktop or another tool trashed from the folder there too.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "programs/command_line.hpp"
#include "programs/exit_status.hpp"
#include "programs/programs.hpp"
#include "restore/folder_reach.hpp"
#include "restore/holding_records.hpp"
#include "restore/restore_plan.hpp"
#include "restore/restore_source.hpp"
#include "restore/trash_records.hpp"
#include "system/directory.hpp"
#include "system/output.hpp"
#include "text/messages.hpp"
#include "text/record_log.hpp"
#include "text/standard_output.hpp"
#include "version.hpp"

namespace dirsweep {
namespace {

constexpr Program program = {
    "dirsweep-restore",
    "Puts back into DIRECTORY (the working directory when none is given) the files\n"
    "that its trashes hold from it: the home trash, and this user's trash at the top\n"
    "of the folder's file system, where dirsweep-sorted --trash puts them. Each goes\n"
    "back by a rename that replaces nothing, and only then is its record removed; a\n"
    "file whose name is taken in the folder stays in the trash. Of a name trashed\n"
    "more than once, the newest comes back. A folder renamed since is not matched.\n"
    "With --from=DIR, the same from a holding folder (dirsweep-sorted --move-to=DIR).\n"
    "On Windows the Recycle Bin puts back its own files, from its own view.\n"
    "Undo the last sweep with: dirsweep-restore --last [DIRECTORY]\n",
    "Exit status: 0 when every file in scope came back, or there was none; 1 when\n"
    "some stayed in the trash, a trash could not be read, or the output could not be\n"
    "written; 2 for a bad option or a second directory; 128 + the signal when\n"
    "stopped by one. A dry run exits 0 unless a trash could not be read.\n",
};

struct Options : CommonOptions {
    bool dry_run = false;
    bool last = false;
    OptionValues since;
    bool verbose = false;
    bool for_scripts = false;
    bool quiet = false;
    bool recursive = false;
    OptionValues from;
};

constexpr std::array<Option<Options>, 10> options_table = {{
    {'n', "dry-run", &Options::dry_run,
     "show what would become of each file, and change\nnothing: a fate, then the name"},
    {0, "last", &Options::last,
     "only the last sweep's files: those with the latest\ndeletion time among the folder's"},
    {.name = "since",
     .help = "only the files trashed at or after TIME, in local\ntime: YYYY-MM-DDThh:mm:ss or "
             "YYYY-MM-DD",
     .values = &Options::since,
     .value_name = "TIME",
     .once = true},
    {.name = "from",
     .help = "put back what the holding folder DIR holds from the\nfolder "
             "(dirsweep-sorted --move-to=DIR), instead of\nwhat its trashes hold",
     .values = &Options::from,
     .value_name = "DIR",
     .once = true},
    {'v', "verbose", &Options::verbose,
     "write \"restored NAME\" on standard output for each\nfile put back, and a summary line at "
     "the end"},
    {'0', "null", &Options::for_scripts,
     "records for scripts (implies --verbose): the verb or\nthe fate, a tab and the name as it "
     "is, ended by a\nNUL byte"},
    {'q', "quiet", &Options::quiet,
     "no summary line at the end, which a restore writes\non a terminal even without "
     "--verbose"},
    {'r', "recursive", &Options::recursive,
     "also what came from every folder below DIRECTORY\n(dirsweep-sorted -r), each file into its "
     "folder,\nnamed by its path; a folder that is a link or\nanother mount by now receives "
     "nothing"},
    help_option<Options>,
    version_option<Options>,
}};

// The two scopes do not go together.
constexpr std::array<Clash, 1> clashes = {{{"last", "since", UsageError::last_and_since}}};

// How the messages word where the files are held.
constexpr const HeldWords& held_words(const FolderTrashes& /*trashes*/) noexcept
{
    return in_the_trash;
}
constexpr const HeldWords& held_words(const HoldingRecords& /*records*/) noexcept
{
    return in_the_holding_folder;
}

// `path` ('/' between folders) as this platform shows a path, as the sweep shows it: itself on
// POSIX, else a copy in `shown`.
std::string_view shown_path(std::string_view path, std::string& shown)
{
    if (shown_separator == '/') {
        return path;
    }
    shown.assign(path);
    std::replace(shown.begin(), shown.end(), '/', shown_separator);
    return shown;
}

// Whether `entry` is named by its record's path, as shown already: one whose record could not
// be read, or that another restore holds.
bool named_by_record(const TrashedEntry& entry) noexcept
{
    return entry.fate == RestoreFate::unreadable || entry.fate == RestoreFate::in_use;
}

// The name of `entry` as this platform shows it (shown_path).
std::string_view shown_name(const TrashedEntry& entry, std::string& shown)
{
    return named_by_record(entry) ? std::string_view(entry.name) : shown_path(entry.name, shown);
}

// Where an entry goes back to: its folder, reached from the one restored, and the entry named
// by its name there; null, with why in `failure`, where its folder cannot be entered.
struct Destination {
    Directory* folder = nullptr;
    TrashedEntry named;
    std::string_view folder_path;  // from the one restored; empty for that one
};
Destination destination(FolderReach& reach, const TrashedEntry& entry, Failure& failure)
{
    Destination found;
    const std::size_t slash = named_by_record(entry) ? std::string::npos : entry.name.rfind('/');
    found.named = entry;
    if (slash != std::string::npos) {
        found.folder_path = std::string_view(entry.name).substr(0, slash);
        found.named.name = entry.name.substr(slash + 1);
    }
    found.folder = reach.reach(found.folder_path, failure);
    return found;
}

// The fate a restore would meet, for a dry run: its name taken, or its file missing.
template <RestoreSource Source>
RestoreFate foreseen(const Source& source, FolderReach& reach, const TrashedEntry& entry)
{
    if (entry.fate != RestoreFate::restore) {
        return entry.fate;
    }
    if (!holds_file(source, entry)) {
        return RestoreFate::missing;
    }
    Failure failure;
    const Destination to = destination(reach, entry, failure);
    if (to.folder == nullptr) {
        return RestoreFate::no_folder;
    }
    return name_taken(*to.folder, to.named) ? RestoreFate::taken : RestoreFate::restore;
}

// Writes what would become of each entry; the errno of a write that failed, or 0.
template <RestoreSource Source>
int show_plan(const Source& source, FolderReach& reach, const std::vector<TrashedEntry>& entries,
              bool for_scripts)
{
    std::uint64_t back = 0;
    StandardOutput output;
    LineBuffer line;
    std::string shown;
    for (const TrashedEntry& entry : entries) {
        const RestoreFate fate = foreseen(source, reach, entry);
        back += fate == RestoreFate::restore ? 1 : 0;
        format_restore_record(fate, shown_name(entry, shown), for_scripts, line_end(), line);
        output.write(line.text());
    }
    say_restore_summary(program.name, back, entries.size() - back, held_words(source));
    return output.finish();
}

// How long another program may take between writing a trash record and moving its file, in
// the units of TrashedEntry::recorded.
constexpr std::int64_t record_settles_in = std::int64_t{60} * 1'000'000'000;

// Puts back `entry` if it may come back, counted in `restored`, or says why it stays; false when
// it stays, or its record could not be removed. A record whose file is missing from the trash is no
// failure: one written before `started` (as time_of_records_now gives it) is of a move that never
// happened, and is removed; a later one may be another program's, about to move its file.
template <RestoreSource Source>
bool put_back(Source& source, FolderReach& reach, const TrashedEntry& entry, std::int64_t started,
              RecordLog& log, std::uint64_t& restored)
{
    std::string shown;
    const auto stays = [&](Staying why, std::string_view where = {}, Failure failure = {}) {
        say_staying(program.name, shown_name(entry, shown), why, where, failure,
                    held_words(source));
        return false;
    };
    switch (entry.fate) {
        case RestoreFate::restore:
            break;
        case RestoreFate::twice:
            return stays(entry.at_once ? Staying::twice_at_once : Staying::twice,
                         file_path(source, entry));
        case RestoreFate::unreadable:
            return stays(Staying::unreadable, {},
                         entry.error != 0 ? Failure::of_system(entry.error) : Failure{});
        case RestoreFate::in_use:
            return stays(Staying::in_use);
        case RestoreFate::taken:
        case RestoreFate::missing:
        case RestoreFate::no_folder:
            break;
    }
    Failure unreached;
    const Destination to = destination(reach, entry, unreached);
    if (to.folder == nullptr) {
        std::string folder;
        return stays(Staying::no_folder, shown_path(to.folder_path, folder), unreached);
    }
    if (const Failure failure = put_back_file(source, *to.folder, to.named); failure.failed()) {
        if (failure.error == EEXIST) {
            return stays(Staying::taken);
        }
        if (failure.error == ENOENT && !holds_file(source, entry)) {
            // A sweep still moving it holds its record locked; once the lock is ours, no sweep
            // of ours can move the file, but another trash tool, which locks nothing, may be
            // about to: a record is of a move that never happened only once it is a minute old.
            if (!claim_record(source, entry)) {
                return stays(Staying::in_use);
            }
            const bool orphan = entry.recorded < started - record_settles_in &&
                                !holds_file(source, entry) && !drop_record(source, entry).failed();
            (void)stays(orphan ? Staying::missing_removed : Staying::missing,
                        record_path(source, entry));
            return true;
        }
        return stays(Staying::failed, {}, failure);
    }
    ++restored;
    log.record_utf8("restored", shown_name(entry, shown));
    if (const Failure failure = drop_record(source, entry); failure.failed()) {
        return stays(Staying::record_left, record_path(source, entry), failure);
    }
    return true;
}

// Reads the records of every trash into `entries`; false when a trash could not be read, said.
template <RestoreSource Source>
bool read_all_records(Source& source, std::vector<TrashedEntry>& entries, OtherFolders& others)
{
    bool all_read = true;
    for (std::size_t index = 0; index < place_count(source); ++index) {
        if (const Failure why = read_records(source, index, entries, others); why.failed()) {
            say_staying(program.name, place_path(source, index), Staying::trash, {}, why,
                        held_words(source));
            all_read = false;
        }
    }
    return all_read;
}

// Closes the folder, whose listing is never read: its end has nothing to say.
void close_directory_quietly(Directory* directory) noexcept
{
    if (directory != nullptr) {
        (void)close_directory(directory);
    }
}

// The restore of the folder from `source`, the folder's source or a holding folder; the exit
// status.
template <RestoreSource Source>
int restore_from(const Options& options, const RestoreScope& scope, std::int64_t started,
                 Directory& directory, Source& source)
{
    FolderReach reach(directory);
    ExitStatus status;
    std::vector<TrashedEntry> entries;
    OtherFolders others;
    if (!read_all_records(source, entries, others)) {
        status.fail();
    }
    plan_restore(entries, scope);
    int output_error = 0;
    if (entries.empty()) {
        say_nothing_to_restore(program.name, options.directory,
                               scope.since_given
                                   ? std::string_view(scope.since.data(), scope.since.size())
                                   : std::string_view(),
                               others.records, others.newest_folder, held_words(source));
    } else if (options.dry_run) {
        output_error = show_plan(source, reach, entries, options.for_scripts);
    } else {
        RecordLog log(options.verbose, options.for_scripts);
        std::uint64_t restored = 0;
        for (const TrashedEntry& entry : entries) {
            if (stop_requested() != 0) {
                break;  // the rest stays in the trash, as it is
            }
            if (!put_back(source, reach, entry, started, log, restored)) {
                status.fail();
            }
        }
        output_error = log.finish();
        if (options.verbose || options.for_scripts ||
            (!options.quiet && standard_error_is_screen())) {
            say_restored_summary(program.name, restored, entries.size() - restored,
                                 held_words(source));
        }
    }
    if (output_error != 0) {
        say_output_failure(program.name, output_error);
        status.fail();
    }
    return status.code();
}

// The restore of the folder; the exit status.
int restore(const Options& options, const RestoreScope& scope)
{
    const std::int64_t started = time_of_records_now();
    ignore_closed_pipes();
    defer_stop_requests();
    Failure failure;
    const NameChar* const from = options.from.all().empty() ? nullptr : options.from.all().front();
    if (from != nullptr) {
        // Opened first, as a relative path is the caller's.
        HoldingRecords* const records = open_holding_records(from, failure);
        if (records == nullptr) {
            say_failure(program.name, from, failure);
            return exit_failure;
        }
        Directory* const directory = open_directory(options.directory, failure);
        int code = exit_failure;
        if (directory == nullptr || !match_holding_records(*records, *directory, failure)) {
            say_failure(program.name, options.directory, failure);
        } else {
            if (options.recursive) {
                match_holding_below(*records);
            }
            code = restore_from(options, scope, started, *directory, *records);
        }
        if (const Failure unsure = close_holding_records(records); unsure.failed()) {
            say_failure(program.name, from, unsure);
            code = exit_failure;
        }
        close_directory_quietly(directory);
        return code;
    }
    const std::unique_ptr<Directory, decltype(&close_directory_quietly)> directory(
        open_directory(options.directory, failure), close_directory_quietly);
    const std::unique_ptr<FolderTrashes, decltype(&close_folder_trashes)> trashes(
        directory == nullptr ? nullptr : open_folder_trashes(*directory, failure),
        close_folder_trashes);
    if (trashes == nullptr) {
        say_failure(program.name, options.directory, failure);
        return exit_failure;
    }
    if (options.recursive) {
        match_folders_below(*trashes);
    }
    return restore_from(options, scope, started, *directory, *trashes);
}

// The scope the options give; false after a usage error, said.
bool scope_of(const Options& options, RestoreScope& scope)
{
    const std::span<const NameChar* const> since = options.since.all();
    scope.last = options.last;
    scope.since_given = !since.empty();
    std::array<char, 64> text{};
    if (scope.since_given && !parse_since(name_as_utf8(since.front(), text), scope.since)) {
        detail::say_usage_error<Options>(program, options_table, UsageError::bad_time,
                                         OptionName("since").c_str());
        return false;
    }
    return true;
}

}  // namespace

int run_dirsweep_restore(int count, NameChar** arguments)
{
    Options options;
    RestoreScope scope;
    if (!parse_command_line<Options>(program, options_table, count, arguments, options, clashes) ||
        !scope_of(options, scope)) {
        return exit_usage;
    }
    int status = 0;
    if (!ready_to_work<Options>(program, options_table, options, version, licence, status)) {
        return status;
    }
    // Every record is held in memory: where it is short, the restore says so and stops.
    try {
        return restore(options, scope);
    } catch (const std::bad_alloc&) {
        say_failure(program.name, options.directory, Failure::of_system(ENOMEM));
        return exit_failure;
    }
}

}  // namespace dirsweep
