// The POSIX half of holding.hpp: a holding folder on the swept folder's own mount, this user's
// and writable by no one else. Each sweep makes a folder of its own there (mode 700) and its
// record beside it; each file's line is written whole before the file is renamed, without
// replacing anything, and taken back when the move fails. One fsync makes the record durable at
// the end.

#include "removal/holding.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>

#include "posix/directory_record.hpp"
#include "posix/file_steps.hpp"
#include "posix/holding_place.hpp"
#include "posix/mounts.hpp"
#include "posix/rename.hpp"
#include "posix/trash_location.hpp"
#include "posix/trust.hpp"
#include "removal/guarded_move.hpp"
#include "removal/holding_record.hpp"

namespace dirsweep {

// The folders made in the sweep's folder for the folders below the prepared one, held open along
// the path made last: a tree's walk goes depth first, so each is made and opened once, and a
// folder's files find their parent's folder open.
struct MadeFolders {
    static constexpr std::size_t kept_levels = 64;
    std::array<int, kept_levels> open{};          // open[i]: the folder at depth i + 1 of `path`
    std::array<std::size_t, kept_levels> ends{};  // ends[i]: where that folder's part ends
    std::size_t levels = 0;
    Path path{};      // the path of the levels open, from the sweep's folder
    int deeper = -1;  // a destination below the levels kept, opened for its folder alone
};

class Holding {
public:
    int holding = -1;  // the holding folder
    int sweep = -1;    // this sweep's folder in it
    int record = -1;   // its record, written at its end
    int folder = -1;   // the swept folder, whose names are moved relative to it
    // Where they go: the sweep's folder, or for a folder below the one prepared, its folder at
    // the same path in the sweep's, made at the first move (-1 until then).
    int destination = -1;
    MadeFolders made;
    std::array<char, 64> sweep_name{};  // as holding_record::SweepNames has them
    std::array<char, 80> record_name{};
    Path folder_from_top{};    // the swept folder's path from the top of its file system
    Path prepared_from_top{};  // the prepared folder's, which the sweep's folder stands for
    Path below{};              // the swept folder's path from the prepared one; empty: it
    off_t record_size = 0;     // what has been written to it: it is this sweep's alone
    bool moved = false;
    // Where the holding folder is, as the prepared folder's judgement found it: each folder
    // below that one is on the same mount (a tree's walk enters no other), and need only be on
    // the same device (a btrfs subvolume is not).
    dev_t device = 0;
};

namespace {

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Why the holding folder open as `holding` may not take the files of the folder open as
// `folder`, or no failure.
Failure judged(int holding, int folder) noexcept
{
    struct stat held {};
    struct stat swept {};
    if (fstat(holding, &held) != 0 || fstat(folder, &swept) != 0) {
        return Failure::of_system(errno);
    }
    std::uint64_t held_mount = 0;
    std::uint64_t swept_mount = 0;
    const bool mounts_known =
        mount_id(holding, "", held_mount) && mount_id(folder, "", swept_mount);
    if (held.st_dev != swept.st_dev || (mounts_known && held_mount != swept_mount)) {
        return {Cause::holding_elsewhere, 0};
    }
    if (any_folder_up(holding, held, [&](const struct stat& at) {
            return at.st_dev == swept.st_dev && at.st_ino == swept.st_ino;
        })) {
        return {Cause::holding_inside, 0};
    }
    switch (trust_of(held)) {
        case Trust::not_own:
            return {Cause::holding_not_own, 0};
        case Trust::open:
            return {Cause::holding_open, 0};
        case Trust::trusted:
            break;
    }
    return {};
}

// The identity of the top directory of the folder's file system, as the record gives it: the
// file system's ID and the top's inode, which a remount elsewhere keeps.
bool top_identity(const char* top, std::array<char, 64>& text) noexcept
{
    struct statfs system {};
    struct stat status {};
    if (statfs(top, &system) != 0 || stat(top, &status) != 0) {
        return false;
    }
    std::array<unsigned, 2> id{};
    static_assert(sizeof(id) == sizeof(system.f_fsid));
    std::memcpy(id.data(), &system.f_fsid, sizeof(id));
    const int length = std::snprintf(text.data(), text.size(), "%08x%08x:%llu", id[0], id[1],
                                     static_cast<unsigned long long>(status.st_ino));
    return length > 0 && std::size_t(length) < text.size();
}

}  // namespace

bool place_from_top(const Directory& directory, Path& from_top_path, std::array<char, 64>& identity,
                    PathText& concerned, Failure& failure) noexcept
{
    Place found;
    if (!find_place(directory, found, failure, concerned)) {
        return false;
    }
    // The top of the folder's own file system, whatever trash the folder would use.
    struct stat folder {};
    Mount mount;
    mount.id_known = mount_id(directory.descriptor, "", mount.id);
    find_mount_point(found.folder.data(), mount);
    const std::size_t top_length =
        fstat(directory.descriptor, &folder) == 0 ? top_length_of(found.folder, folder, mount) : 0;
    const std::string_view whole(found.folder.data());
    Path top{};
    std::string_view from_top = whole.substr(std::min(top_length, whole.size()));
    if (from_top.starts_with('/')) {
        from_top.remove_prefix(1);
    }
    if (top_length == 0 || !compose(top, {whole.substr(0, top_length)}) ||
        !compose(from_top_path, {from_top}) || !top_identity(top.data(), identity)) {
        concerned.assign(whole);
        failure = Failure::of_system(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

namespace {

// Makes this sweep's folder and record in the holding folder, the first free name of the
// second the sweep began at; writes the record's header. False, with errno set.
bool make_sweep(Holding& holding, const std::tm& when, std::string_view header) noexcept
{
    return holding_record::make_sweep_named(when, [&](const holding_record::SweepNames& names) {
        holding.sweep_name = names.folder;
        holding.record_name = names.record;
        if (mkdirat(holding.holding, holding.sweep_name.data(), 0700) != 0) {
            return false;
        }
        holding.record =
            openat(holding.holding, holding.record_name.data(),
                   O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Locked for the whole sweep, so that no restore rewrites it while lines are added;
        // where the file system has no locks, the sweep goes on all the same.
        if (holding.record >= 0) {
            (void)flock(holding.record, LOCK_EX);
            holding.sweep = openat(holding.holding, holding.sweep_name.data(), folder_flags);
        }
        if (holding.record >= 0 && holding.sweep >= 0 && write_whole(holding.record, header)) {
            holding.record_size = static_cast<off_t>(header.size());
            return true;
        }
        const int error = errno;
        if (holding.record >= 0) {
            close(holding.record);
            holding.record = -1;
            (void)unlinkat(holding.holding, holding.record_name.data(), 0);
        }
        if (holding.sweep >= 0) {
            close(holding.sweep);
            holding.sweep = -1;
        }
        (void)unlinkat(holding.holding, holding.sweep_name.data(), AT_REMOVEDIR);
        errno = error;
        return false;
    });
}

}  // namespace

int open_holding_folder_descriptor(const char* path, Failure& failure) noexcept
{
    const int folder = open(path, folder_flags);
    if (folder < 0) {
        failure = errno == ELOOP || errno == ENOTDIR ? Failure{Cause::holding_not_a_folder, 0}
                                                     : Failure::of_system(errno);
    }
    return folder;
}

Holding* open_holding(const char* path, Failure& failure) noexcept
{
    const int folder = open_holding_folder_descriptor(path, failure);
    if (folder < 0) {
        return nullptr;
    }
    return state_of_open(folder, &Holding::holding, close, failure);
}

bool prepare_holding(Holding& holding, const Directory& directory, bool look_only, PathText& place,
                     Failure& failure) noexcept
{
    failure = judged(holding.holding, directory.descriptor);
    if (failure.failed()) {
        return false;
    }
    holding.device = directory.folder_device;
    holding.folder = directory.descriptor;
    std::array<char, 64> identity{};
    if (!place_from_top(directory, holding.folder_from_top, identity, place, failure)) {
        return false;
    }
    const std::string_view from_top(holding.folder_from_top.data());
    if (look_only) {
        return true;
    }
    const std::time_t now = std::time(nullptr);
    std::tm when{};
    std::array<char, std::size_t{4} * PATH_MAX> header{};
    std::size_t header_length = 0;
    if (localtime_r(&now, &when) != nullptr) {
        header_length = holding_record::header_text(identity.data(), when, from_top, header);
    }
    if (header_length == 0 || !make_sweep(holding, when, {header.data(), header_length})) {
        failure = Failure::of_system(header_length == 0 ? ENAMETOOLONG : errno);
        return false;
    }
    holding.prepared_from_top = holding.folder_from_top;
    holding.destination = holding.sweep;
    return true;
}

namespace {

// The first part of `rest`, taken off it with the slash after it.
std::string_view next_part(std::string_view& rest) noexcept
{
    const std::size_t slash = std::min(rest.find('/'), rest.size());
    const std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(std::min(slash + 1, rest.size()));
    return part;
}

// Closes the folders made below the first `levels` of the path made last.
void close_made(MadeFolders& made, std::size_t levels) noexcept
{
    if (made.deeper >= 0) {
        close(made.deeper);
        made.deeper = -1;
    }
    while (made.levels > levels) {
        close(made.open[--made.levels]);
    }
    made.path[levels == 0 ? 0 : made.ends[levels - 1]] = 0;
}

// Makes the folders of `below` in the sweep's folder where they are missing, and opens the last:
// the destination of the files of the folder at that path. The folders it shares with the path
// made last are open already. -1, with errno set.
int made_below(Holding& holding) noexcept
{
    MadeFolders& made = holding.made;
    std::string_view rest(holding.below.data());
    std::string_view before(made.path.data());
    std::size_t shared = 0;
    while (shared < made.levels && !rest.empty()) {
        std::string_view ahead = rest;
        if (next_part(ahead) != next_part(before)) {
            break;
        }
        rest = ahead;
        ++shared;
    }
    close_made(made, shared);
    int folder = shared == 0 ? holding.sweep : made.open[shared - 1];
    while (!rest.empty()) {
        const std::string_view part = next_part(rest);
        std::array<char, NAME_MAX + 1> name{};
        part.copy(name.data(), std::min(part.size(), std::size_t{NAME_MAX}));
        const int next = mkdirat(folder, name.data(), 0700) == 0 || errno == EEXIST
                             ? openat(folder, name.data(), folder_flags)
                             : -1;
        const int error = errno;
        if (folder == made.deeper) {
            close(folder);
            made.deeper = -1;
        }
        if (next < 0) {
            errno = error;
            return -1;
        }
        const std::string_view path(made.path.data());
        if (made.levels < made.open.size() &&
            compose(made.path, {path, path.empty() ? "" : "/", part})) {
            made.ends[made.levels] = std::strlen(made.path.data());
            made.open[made.levels++] = next;
        } else {
            made.deeper = next;
        }
        folder = next;
    }
    return folder;
}

}  // namespace

bool hold_files_of(Holding& holding, const Directory& directory, const char* path,
                   Failure& failure) noexcept
{
    // The prepared folder again is judged again; a folder below it, whose tree was judged with
    // it, by its device alone.
    failure = path == nullptr ? judged(holding.holding, directory.descriptor)
              : directory.folder_device != holding.device ? Failure{Cause::holding_elsewhere, 0}
                                                          : Failure{};
    if (failure.failed()) {
        return false;
    }
    holding.destination = -1;
    holding.folder = directory.descriptor;
    const std::string_view below = path == nullptr ? std::string_view() : path;
    const std::string_view prepared(holding.prepared_from_top.data());
    if (!compose(holding.below, {below}) ||
        !compose(holding.folder_from_top,
                 {prepared, prepared.empty() || below.empty() ? "" : "/", below})) {
        failure = Failure::of_system(ENAMETOOLONG);
        return false;
    }
    if (below.empty()) {
        holding.destination = holding.sweep;
    }
    return true;
}

namespace {

// The steps of a move into the holding folder (guarded_move.hpp): the entry judged by its
// status, its line appended whole to the sweep's record, and the entry renamed into the sweep's
// folder (or the folder below it at the swept folder's path, made at the first move); a line
// taken back is cut off the record again.
class HoldingMove {
public:
    struct Judged {
        Removal removal;
        EntryStatus status;
        off_t before = 0;  // the record's size before the line
    };

    explicit HoldingMove(Holding& holding) noexcept : holding_(holding) {}

    static Judged judge(Directory& directory, const char* name, FileIdentity identity,
                        std::uint64_t* size, const EntryStatus* now) noexcept
    {
        Judged judged;
        judged.removal.refusal =
            judged_by_status(directory, name, identity, size, now, judged.status);
        return judged;
    }

    bool write_record(Judged& judged, const char* name, int /*attempt*/) noexcept
    {
        std::array<char, 3 * (PATH_MAX + NAME_MAX) + 16> line{};
        const std::size_t length =
            holding_record::path_line(holding_.folder_from_top.data(), name, line);
        if (length == 0) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (holding_.destination < 0) {
            holding_.destination = made_below(holding_);
            if (holding_.destination < 0) {
                return false;
            }
        }
        judged.before = holding_.record_size;
        holding_.record_size += static_cast<off_t>(length);
        if (write_whole(holding_.record, {line.data(), length})) {
            return true;
        }
        const int error = errno;
        (void)undo_record(judged);
        errno = error;
        return false;
    }

    bool move(Judged& /*judged*/, const char* name) const noexcept
    {
        return move_out_without_replacing(holding_.folder, name, holding_.destination, name);
    }

    bool arrived_as_judged(const Judged& judged, const char* name) const noexcept
    {
        struct stat arrived {};
        const bool as_judged =
            fstatat(holding_.destination, name, &arrived, AT_SYMLINK_NOFOLLOW) == 0 &&
            arrived.st_ino == judged.status.identity;
        holding_.moved = holding_.moved || as_judged;
        return as_judged;
    }

    bool put_back(Judged& /*judged*/, const char* name) const noexcept
    {
        if (rename_without_replacing(holding_.destination, name, holding_.folder, name)) {
            return true;
        }
        holding_.moved = true;  // it stays held, as its line says
        return false;
    }

    // Where its line cannot be cut off, it stays: a restore says that its file is missing,
    // which fails nothing.
    bool undo_record(Judged& judged) const noexcept
    {
        struct stat record {};
        if (ftruncate(holding_.record, judged.before) == 0) {
            holding_.record_size = judged.before;
        } else if (fstat(holding_.record, &record) == 0) {
            holding_.record_size = record.st_size;
        }
        return true;
    }

    static void release(Judged& /*judged*/) noexcept {}

private:
    Holding& holding_;
};

}  // namespace

Removal hold_entry(Holding& holding, Directory& directory, const char* name, FileIdentity identity,
                   std::uint64_t* size, const EntryStatus* now) noexcept
{
    HoldingMove place(holding);
    return move_with_record(place, directory, name, identity, size, now);
}

bool is_held_sweep(Directory& parent, const char* name) noexcept
{
    constexpr std::string_view suffix = holding_record::record_suffix;
    const std::string_view folder(name);
    std::array<char, NAME_MAX + 1> record{};
    if (folder.size() + suffix.size() >= record.size()) {
        return false;  // no name beside it can hold its record
    }
    suffix.copy(record.data() + folder.copy(record.data(), folder.size()), suffix.size());
    // Not blocking: a FIFO by that name must not hold the sweep up.
    const int file =
        openat(parent.descriptor, record.data(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    std::array<char, holding_record::first_line.size()> start{};
    const ssize_t got = read(file, start.data(), start.size());
    close(file);
    return got == static_cast<ssize_t>(start.size()) &&
           std::string_view(start.data(), start.size()) == holding_record::first_line;
}

Failure close_holding(Holding* holding) noexcept
{
    Failure failure;
    if (holding->record >= 0) {
        if (holding->moved) {
            if (fsync(holding->record) != 0) {
                failure = Failure::of_system(errno);
            }
        } else {
            // Nothing moved: the holding folder is left as it was.
            (void)unlinkat(holding->holding, holding->record_name.data(), 0);
            (void)unlinkat(holding->holding, holding->sweep_name.data(), AT_REMOVEDIR);
        }
        if (close(holding->record) != 0 && !failure.failed()) {
            failure = Failure::of_system(errno);
        }
    }
    close_made(holding->made, 0);
    for (const int open : {holding->sweep, holding->holding}) {
        if (open >= 0) {
            close(open);
        }
    }
    delete holding;
    return failure;
}

}  // namespace dirsweep
