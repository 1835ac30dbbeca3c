// dirsweep-restore [-n] [--last | --since=TIME] [-v] [-0] [DIRECTORY]: puts back into a folder
// the files that its trashes hold from it, each by one rename that replaces nothing, and only
// then removes its info file. It looks where dirsweep-sorted --trash puts them, and reads what
// a desktop or another tool trashed from the folder there too.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "directory.hpp"
#include "exit_status.hpp"
#include "messages.hpp"
#include "output.hpp"
#include "posix/directory_record.hpp"
#include "posix/rename.hpp"
#include "posix/trash_format.hpp"
#include "posix/trash_place.hpp"
#include "programs.hpp"
#include "record_log.hpp"
#include "restore_plan.hpp"
#include "standard_output.hpp"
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
};

constexpr std::array<Option<Options>, 7> options_table = {{
    {'n', "dry-run", &Options::dry_run,
     "show what would become of each file, and change\nnothing: a fate, then the name"},
    {0, "last", &Options::last,
     "only the last sweep's files: those with the latest\ndeletion time among the folder's"},
    {.name = "since",
     .help = "only the files trashed at or after TIME, in local\ntime: YYYY-MM-DDThh:mm:ss or "
             "YYYY-MM-DD",
     .values = &Options::since,
     .value_name = "TIME"},
    {'v', "verbose", &Options::verbose,
     "write \"restored NAME\" on standard output for each\nfile put back"},
    {'0', "null", &Options::for_scripts,
     "records for scripts (implies --verbose): the verb or\nthe fate, a tab and the name as it "
     "is, ended by a\nNUL byte"},
    help_option<Options>,
    version_option<Options>,
}};

constexpr std::string_view info_suffix = trash_format::info_suffix;

// The path of `name` in the trash's `part` ("files" or "info").
std::string trash_path(const HeldTrash& trash, std::string_view part, std::string_view name)
{
    std::string path(trash.path.data());
    path.append("/").append(part).append("/").append(name);
    return path;
}

// Whether a Path= names an entry directly in the folder: compared as written, and where that
// differs, as the path its folder has without links, the last one found kept for the next.
class FolderMatch {
public:
    explicit FolderMatch(const FolderTrashes& trashes) : folder_(trashes.folder.data()) {}

    // The entry's name in the folder when `path` (decoded, absolute) names one there; else empty.
    std::string_view name_in_folder(std::string_view path)
    {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string_view::npos) {
            return {};
        }
        const std::string_view name = path.substr(slash + 1);
        const std::string_view parent = path.substr(0, slash == 0 ? 1 : slash);
        if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) {
            return {};
        }
        if (parent == folder_) {
            return name;
        }
        if (parent != last_parent_) {
            last_parent_.assign(parent);
            std::array<char, PATH_MAX> canonical{};
            last_matched_ = realpath(last_parent_.c_str(), canonical.data()) != nullptr &&
                            std::string_view(canonical.data()) == folder_;
        }
        return last_matched_ ? name : std::string_view();
    }

private:
    std::string_view folder_;
    std::string last_parent_;
    bool last_matched_ = false;
};

// What the trashes hold from other folders: how many records, and the newest one's folder.
struct OtherFolders {
    std::uint64_t records = 0;
    TrashDate newest{};
    std::string newest_folder;
};

// Reads the info files of trash `index` into `entries`: each of a file from the folder, and each
// that cannot be read or is not whole, as it may be one; the others are counted in `others`.
// False when info/ cannot be listed, with errno set.
bool read_trash(const FolderTrashes& trashes, std::uint8_t index, FolderMatch& match,
                std::vector<TrashedEntry>& entries, OtherFolders& others)
{
    const HeldTrash& trash = trashes.held[index];
    const int listing = dup(trash.folders.info);
    DIR* stream = listing < 0 ? nullptr : fdopendir(listing);
    if (stream == nullptr) {
        if (listing >= 0) {
            close(listing);
        }
        return false;
    }
    // Room for an info file whose Path= is the longest that an encoded path may be.
    std::array<char, 3 * PATH_MAX + 256> text{};
    std::array<char, PATH_MAX> path{};
    const std::string_view top(trashes.folder.data(), trash.top_length);
    for (;;) {
        errno = 0;  // readdir's end leaves it as it is; its failure sets it
        const dirent* entry = readdir(stream);
        if (entry == nullptr) {
            break;
        }
        const std::string_view info_name(entry->d_name);
        if (!info_name.ends_with(info_suffix) || info_name.size() == info_suffix.size()) {
            continue;
        }
        const std::string_view stem = info_name.substr(0, info_name.size() - info_suffix.size());
        const auto unreadable = [&](int error) {
            entries.push_back({.name = trash_path(trash, "info", info_name),
                               .trashed = std::string(stem),
                               .trash = index,
                               .fate = RestoreFate::unreadable,
                               .error = error});
        };
        // files/. and files/.. are no trashed files, but files/ and the trash itself.
        if (stem == "." || stem == "..") {
            unreadable(0);
            continue;
        }
        // Not blocking on a FIFO in the info file's place, which then reads as empty.
        const int info = openat(trash.folders.info, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (info < 0) {
            unreadable(errno);
            continue;
        }
        // A short read of a regular file is its end; a whole buffer is a record too long to be
        // one, and a part of one is not whole: either way it stays.
        const ssize_t got = read(info, text.data(), text.size());
        const int read_error = errno;
        struct stat written {};
        const std::int64_t recorded =
            fstat(info, &written) == 0
                ? static_cast<std::int64_t>(written.st_mtim.tv_sec) * 1'000'000'000 +
                      written.st_mtim.tv_nsec
                : 0;
        close(info);
        trash_format::InfoFields fields;
        if (got < 0 || std::size_t(got) == text.size() ||
            !trash_format::parse_info({text.data(), std::size_t(got)}, fields)) {
            unreadable(got < 0 ? read_error : 0);
            continue;
        }
        // A relative Path= is relative to the top directory whose trash this is.
        std::size_t length = 0;
        if (!fields.path.starts_with('/')) {
            if (trash.top_length == 0) {
                continue;  // not a path a home trash may hold: not one of the folder's
            }
            top.copy(path.data(), top.size());
            length = top.size();
            if (top != "/") {
                path[length++] = '/';
            }
        }
        const std::size_t decoded = trash_format::percent_decoded(
            fields.path, std::span<char>(path.data() + length, path.size() - length - 1));
        if (decoded == std::string_view::npos) {
            unreadable(0);
            continue;
        }
        const std::string_view whole(path.data(), length + decoded);
        const std::string_view name = match.name_in_folder(whole);
        const bool dated = trash_format::starts_with_date(fields.date);
        if (name.empty()) {
            ++others.records;
            TrashDate date{};
            if (dated) {
                std::copy_n(fields.date.data(), date.size(), date.data());
            }
            if (others.records == 1 || dated_before(others.newest, date)) {
                others.newest = date;
                others.newest_folder.assign(
                    whole.substr(0, std::max<std::size_t>(1, whole.rfind('/'))));
            }
            continue;
        }
        if (!dated) {
            unreadable(0);
            continue;
        }
        TrashedEntry found{.name = std::string(name),
                           .trashed = std::string(stem),
                           .recorded = recorded,
                           .trash = index};
        std::copy_n(fields.date.data(), found.date.size(), found.date.data());
        entries.push_back(std::move(found));
    }
    const int error = errno;
    closedir(stream);
    errno = error;
    return error == 0;
}

bool present(int folder, const std::string& name) noexcept
{
    struct stat status {};
    return folder >= 0 && fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// The fate a restore would meet, for a dry run: its name taken, or its file missing.
RestoreFate foreseen(const FolderTrashes& trashes, const Directory& directory,
                     const TrashedEntry& entry) noexcept
{
    if (entry.fate != RestoreFate::restore) {
        return entry.fate;
    }
    if (!present(trashes.held[entry.trash].folders.files, entry.trashed)) {
        return RestoreFate::missing;
    }
    return present(directory.descriptor, entry.name) ? RestoreFate::taken : RestoreFate::restore;
}

// Writes what would become of each entry; the errno of a write that failed, or 0.
int show_plan(const FolderTrashes& trashes, const Directory& directory,
              const std::vector<TrashedEntry>& entries, bool for_scripts)
{
    std::uint64_t back = 0;
    StandardOutput output;
    LineBuffer line;
    for (const TrashedEntry& entry : entries) {
        const RestoreFate fate = foreseen(trashes, directory, entry);
        back += fate == RestoreFate::restore ? 1 : 0;
        format_restore_record(fate, entry.name, for_scripts, line_end(), line);
        output.write(line.text());
    }
    say_restore_summary(program.name, back, entries.size() - back);
    return output.finish();
}

// Puts back `entry` if it may come back, or says why it stays; false when it stays, or its
// record could not be removed. A record whose file is missing from the trash is no failure: one
// written before `started` (a time as file systems give it) is of a move that never happened,
// and is removed; a later one may be another program's, about to move its file.
bool put_back(const FolderTrashes& trashes, const Directory& directory, const TrashedEntry& entry,
              std::int64_t started, RecordLog& log)
{
    const HeldTrash& trash = trashes.held[entry.trash];
    const auto stays = [&](Staying why, std::string_view where = {}, Failure failure = {}) {
        say_staying(program.name, entry.name, why, where, failure);
        return false;
    };
    const std::string info_name = entry.trashed + std::string(info_suffix);
    switch (entry.fate) {
        case RestoreFate::restore:
            break;
        case RestoreFate::twice:
            return stays(entry.at_once ? Staying::twice_at_once : Staying::twice,
                         trash_path(trash, "files", entry.trashed));
        case RestoreFate::unreadable:
            return stays(Staying::unreadable, {},
                         entry.error != 0 ? Failure::of_system(entry.error) : Failure{});
        case RestoreFate::taken:
        case RestoreFate::missing:
            break;
    }
    const int files = trash.folders.files;
    if (files < 0 || !rename_without_replacing(files, entry.trashed.c_str(), directory.descriptor,
                                               entry.name.c_str())) {
        const int error = files < 0 ? ENOENT : errno;
        if (error == EEXIST) {
            return stays(Staying::taken);
        }
        if (error == ENOENT && !present(files, entry.trashed)) {
            const bool orphan =
                entry.recorded < started && unlinkat(trash.folders.info, info_name.c_str(), 0) == 0;
            (void)stays(orphan ? Staying::missing_removed : Staying::missing,
                        trash_path(trash, "info", info_name));
            return true;
        }
        return stays(Staying::failed, {}, Failure::of_system(error));
    }
    log.record("restored", entry.name.c_str());
    if (unlinkat(trash.folders.info, info_name.c_str(), 0) != 0) {
        return stays(Staying::record_left, trash_path(trash, "info", info_name),
                     Failure::of_system(errno));
    }
    return true;
}

// Now, as file systems time what is written: their clock, which may lag the precise one.
std::int64_t now_as_file_systems_time_it() noexcept
{
    struct timespec now {};
    (void)clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The restore of the folder; the exit status.
int restore(const Options& options, const RestoreScope& scope)
{
    const std::int64_t started = now_as_file_systems_time_it();
    ignore_closed_pipes();
    defer_stop_requests();
    ExitStatus status;
    Failure failure;
    Directory* directory = open_directory(options.directory, failure);
    if (directory == nullptr) {
        say_failure(program.name, options.directory, failure);
        status.fail();
        return status.code();
    }
    FolderTrashes trashes;
    if (!find_folder_trashes(*directory, trashes, failure)) {
        say_failure(program.name, options.directory, failure);
        (void)close_directory(directory);
        status.fail();
        return status.code();
    }
    std::vector<TrashedEntry> entries;
    OtherFolders others;
    FolderMatch match(trashes);
    for (std::size_t index = 0; index < trashes.count; ++index) {
        const HeldTrash& trash = trashes.held[index];
        const Failure why =
            trash.failure.failed() ? trash.failure
            : read_trash(trashes, static_cast<std::uint8_t>(index), match, entries, others)
                ? Failure{}
                : Failure::of_system(errno);
        if (why.failed()) {
            say_staying(program.name, trash.path.data(), Staying::trash, {}, why);
            status.fail();
        }
    }
    plan_restore(entries, scope);
    int output_error = 0;
    if (entries.empty()) {
        say_nothing_to_restore(program.name, options.directory,
                               scope.since_given
                                   ? std::string_view(scope.since.data(), scope.since.size())
                                   : std::string_view(),
                               others.records, others.newest_folder);
    } else if (options.dry_run) {
        output_error = show_plan(trashes, *directory, entries, options.for_scripts);
    } else {
        RecordLog log(options.verbose, options.for_scripts);
        for (const TrashedEntry& entry : entries) {
            if (stop_requested() != 0) {
                break;  // the rest stays in the trash, as it is
            }
            if (!put_back(trashes, *directory, entry, started, log)) {
                status.fail();
            }
        }
        output_error = log.finish();
    }
    for (std::size_t index = 0; index < trashes.count; ++index) {
        close_folders(trashes.held[index].folders);
    }
    (void)close_directory(directory);
    if (output_error != 0) {
        say_output_failure(program.name, output_error);
        status.fail();
    }
    return status.code();
}

// The scope the options give; false after a usage error, said.
bool scope_of(const Options& options, RestoreScope& scope)
{
    const auto refuse = [&](UsageError error, const char* argument) {
        detail::say_usage_error<Options>(program, options_table, error, argument);
        return false;
    };
    const std::span<const NameChar* const> since = options.since.all();
    if (since.size() > 1) {
        return refuse(UsageError::too_many_values, "--since");
    }
    if (!since.empty() && options.last) {
        return refuse(UsageError::last_and_since, nullptr);
    }
    scope.last = options.last;
    scope.since_given = !since.empty();
    if (scope.since_given && !trash_format::parse_since(since.front(), scope.since)) {
        return refuse(UsageError::bad_time, "--since");
    }
    return true;
}

}  // namespace

int run_dirsweep_restore(int count, NameChar** arguments)
{
    Options options;
    RestoreScope scope;
    if (!parse_command_line<Options>(program, options_table, count, arguments, options) ||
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
