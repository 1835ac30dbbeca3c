// The POSIX half of find_trash in trash.hpp, and the trash that posix/trash.cpp moves files to
// and dirsweep-restore reads: the folders of the trash that posix/trash_location.cpp finds, in a
// shared .Trash at a top directory where it may be used, else in .Trash-UID. Each is judged on
// the descriptor it is opened by, after it was made or found, so that nothing another user made
// in its place between a check and a use is ever used.

#include "posix/trash_place.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>

#include "posix/file_steps.hpp"
#include "posix/mounts.hpp"
#include "posix/trash_format.hpp"
#include "posix/trash_location.hpp"
#include "posix/trust.hpp"
#include "removal/trash.hpp"

namespace dirsweep {

namespace {

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A top directory is only looked into, by name: a user may enter one that he may not list
// (mode 711), and his trash there is his all the same.
constexpr int top_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Whether the file system of the open file `file` is one whose mount decides every folder's
// owner and mode, as FAT, exFAT and NTFS drives are through their usual drivers (FUSE ones
// included): a folder's mode there says nothing of how it was made.
bool mount_decides_modes(int file) noexcept
{
    constexpr std::array<decltype(statfs::f_type), 5> kinds = {
        0x4d44,      // FAT
        0x2011BAB0,  // exFAT
        0x5346544e,  // NTFS
        0x7366746e,  // NTFS, the ntfs3 driver
        0x65735546,  // FUSE, through which exfat-fuse, fusefat and ntfs-3g mount
    };
    struct statfs system {};
    return fstatfs(file, &system) == 0 &&
           std::find(kinds.begin(), kinds.end(), system.f_type) != kinds.end();
}

// Whether the open trash folder `folder` is this user's and, where `private_folder`, closed to
// everyone else, or as closed as its drive allows: where `change` allows, 0700 is set on it and
// read back, and a mode that could have been kept is put back as found.
Failure judged(int folder, bool private_folder, TrashChange change) noexcept
{
    struct stat status {};
    if (fstat(folder, &status) != 0) {
        return Failure::of_system(errno);
    }
    const bool own = status.st_uid == geteuid();
    if (!private_folder) {
        // The home trash may be read by others, as desktops make it, but never written: its
        // records say what a restore puts where. Where the mount decides every mode, the mount's
        // owner is what counts.
        if (!own) {
            return {Cause::not_own_folder, 0};
        }
        return trust_of(status) == Trust::open && !mount_decides_modes(folder)
                   ? Failure{Cause::trash_writable, 0}
                   : Failure{};
    }
    const unsigned found = status.st_mode & 07777U;
    unsigned after = found;
    if (!own || (found & 077U) == 0) {
        // Nothing to learn: another user's folder is refused, a private one used.
    } else if (change == TrashChange::nothing) {
        after = mount_decides_modes(folder) ? found : 0700U;
    } else if (fchmod(folder, 0700) != 0) {
        if (errno != EPERM) {  // EPERM: a driver that refuses modes rather than ignore them
            return Failure::of_system(errno);
        }
    } else if (fstat(folder, &status) != 0) {
        return Failure::of_system(errno);
    } else {
        after = status.st_mode & 07777U;
    }
    const Cause cause = trash_format::top_trash_cause(own, found, after);
    if (cause != Cause::none && after != found) {
        (void)fchmod(folder, found);
    }
    return {cause, 0};
}

Failure open_failure(int error) noexcept
{
    // What O_NOFOLLOW and O_DIRECTORY refuse: a link, or a file, in the folder's place.
    return error == ELOOP || error == ENOTDIR ? Failure{Cause::not_a_folder, 0}
                                              : Failure::of_system(error);
}

// Opens the trash folder `name` in `parent`, made first where `change` says so, and judged; -1,
// with no failure, when it is missing and was not made. A folder made here and then refused is
// removed again; `made` says whether one was made and kept.
int open_folder(int parent, const char* name, TrashChange change, bool private_folder,
                Failure& failure, bool* made = nullptr) noexcept
{
    const bool make = change == TrashChange::folders;
    bool made_here = false;
    if (make) {
        made_here = mkdirat(parent, name, 0700) == 0;
        if (!made_here && errno != EEXIST) {
            failure = Failure::of_system(errno);
            return -1;
        }
    }
    const int folder = openat(parent, name, folder_flags);
    if (folder < 0) {
        if (errno != ENOENT || make) {
            failure = open_failure(errno);
        }
        return -1;
    }
    failure = judged(folder, private_folder, change);
    if (failure.failed()) {
        close(folder);
        if (made_here) {
            (void)unlinkat(parent, name, AT_REMOVEDIR);
        }
        return -1;
    }
    if (made != nullptr) {
        *made = made_here;
    }
    return folder;
}

bool writable(int folder) noexcept
{
    return faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// Makes `path` and the folders above it that are missing, each for this user alone.
bool make_folders(Path& path) noexcept
{
    const std::size_t length = std::strlen(path.data());
    for (std::size_t end = 1; end <= length; ++end) {
        if (end < length && path[end] != '/') {
            continue;
        }
        const char kept = path[end];
        path[end] = 0;
        const bool made = mkdir(path.data(), 0700) == 0 || errno == EEXIST;
        path[end] = kept;
        if (!made) {
            return false;
        }
    }
    return true;
}

// The home trash's own folder, made where `make` says so: never inside a folder of another
// user's (root with a user's HOME must not leave root's folders there). -1 with no failure
// when it is missing and was not made.
int open_home_trash(Place& place, bool make, Failure& failure, PathText& concerned) noexcept
{
    Path existing = place.trash;
    struct stat status {};
    if (!nearest_existing(existing, status)) {
        concerned.assign(existing.data());
        failure = Failure::of_system(errno);
        return -1;
    }
    if (std::strcmp(existing.data(), place.trash.data()) != 0) {
        const int error = status.st_uid != geteuid()                  ? -1
                          : access(existing.data(), W_OK | X_OK) != 0 ? errno
                          : make && !make_folders(place.trash)        ? errno
                                                                      : 0;
        if (error != 0) {
            concerned.assign(error < 0 ? existing.data() : place.trash.data());
            failure = error < 0 ? Failure{Cause::others_folder, 0} : Failure::of_system(error);
            return -1;
        }
        if (!make) {
            return -1;
        }
    }
    const int trash = open(place.trash.data(), folder_flags);
    failure = trash < 0 ? open_failure(errno) : judged(trash, false, TrashChange::nothing);
    if (failure.failed()) {
        concerned.assign(place.trash.data());
        if (trash >= 0) {
            close(trash);
        }
        return -1;
    }
    return trash;
}

// ".Trash-UID", the name of this user's own trash at a top directory; the UID starts at
// `uid_at`.
constexpr std::size_t uid_at = 7;
std::array<char, 32> own_trash_name() noexcept
{
    std::array<char, 32> name{};
    std::copy_n(".Trash-", uid_at, name.data());
    *std::to_chars(name.data() + uid_at, name.data() + name.size() - 1, geteuid()).ptr = 0;
    return name;
}

// The top directory's shared .Trash, open, where it is a real folder with the sticky bit, as
// it must be to be used; else -1.
int open_shared_trash(int top_folder) noexcept
{
    struct stat status {};
    if (fstatat(top_folder, ".Trash", &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(status.st_mode) || (status.st_mode & S_ISVTX) == 0) {
        return -1;
    }
    return openat(top_folder, ".Trash", folder_flags);
}

// The trash at the top directory, made where `change` says so: this user's folder in a shared
// .Trash (a real folder with the sticky bit) where there is one or it may be made, else
// .Trash-UID. -1 with no failure when it is missing and was not made.
// Where the trash at the top was refused, or for a preview would be, on a drive whose mount
// decides every folder's owner and mode: the mount options that would make it usable, judged
// from the top directory, whose owner and mode every folder made there gets.
void advise(Place& place) noexcept
{
    Path top{};
    if (!compose(top, {{place.folder.data(), place.top_length}})) {
        return;
    }
    const int top_folder = open(top.data(), top_flags);
    struct stat status {};
    const bool read = top_folder >= 0 && fstat(top_folder, &status) == 0;
    const bool decides = read && mount_decides_modes(top_folder);
    if (top_folder >= 0) {
        close(top_folder);
    }
    if (!decides) {
        return;
    }
    place.advice.user = geteuid();
    place.advice.owner = status.st_uid != geteuid();
    place.advice.closed = (status.st_mode & 022U) != 0;
    if (place.advice.owner || place.advice.closed) {
        place.advice.top.assign(top.data());
    }
}

// For a preview, where the trash at the top is missing: whether the folder a sweep would make
// there could be used. On a drive whose mount decides every folder's owner and mode it gets the
// top directory's; elsewhere it is made this user's and private.
Failure judged_as_made(int top_folder) noexcept
{
    struct stat status {};
    if (!mount_decides_modes(top_folder) || fstat(top_folder, &status) != 0) {
        return {};
    }
    const unsigned mode = status.st_mode & 07777U;
    return {trash_format::top_trash_cause(status.st_uid == geteuid(), mode, mode), 0};
}

int open_top_trash(Place& place, TrashChange change, Failure& failure, PathText& concerned) noexcept
{
    const std::string_view top(place.folder.data(), place.top_length);
    const std::string_view separator = place.top_length == 1 ? "" : "/";
    const std::array<char, 32> own_name = own_trash_name();
    const char* const uid_digits = own_name.data() + uid_at;
    const std::string_view uid(uid_digits);
    Path top_path{};
    if (!compose(top_path, {top}) || !compose(place.trash, {top, separator, own_name.data()})) {
        concerned.assign(place.folder.data());
        failure = Failure::of_system(ENAMETOOLONG);
        return -1;
    }
    const int top_folder = open(top_path.data(), top_flags);
    if (top_folder < 0) {
        concerned.assign(top_path.data());
        failure = Failure::of_system(errno);
        return -1;
    }
    if (const int shared = open_shared_trash(top_folder); shared >= 0) {
        const bool may_make = writable(shared);
        Failure unusable;
        const int own =
            open_folder(shared, uid_digits,
                        change == TrashChange::folders && !may_make ? TrashChange::modes : change,
                        true, unusable, &place.made);
        close(shared);
        if (own >= 0 || (!unusable.failed() && may_make)) {
            close(top_folder);
            (void)compose(place.trash, {top, separator, ".Trash/", uid});
            return own;
        }
    }
    const int own = open_folder(top_folder, own_name.data(), change, true, failure, &place.made);
    if (own < 0 && !failure.failed()) {
        failure = !writable(top_folder)            ? Failure::of_system(errno)
                  : change == TrashChange::nothing ? judged_as_made(top_folder)
                                                   : Failure{};
    }
    if (failure.failed()) {
        concerned.assign(place.trash.data());
    }
    close(top_folder);
    return own;
}

// The folders of this user's trashes that a folder on `device` could be: the home trash, and
// .Trash/UID and .Trash-UID at the top of every mount of the device and at `top`, each with its
// files/ and info/, by identity.
class TrashFolderIdentities {
public:
    TrashFolderIdentities(dev_t device, std::string_view top) noexcept
    {
        if (Path home{}; home_trash(home)) {
            add_trash(home.data(), "");
        }
        const std::array<char, 32> own_name = own_trash_name();
        Path shared{};
        if (!compose(shared, {".Trash/", own_name.data() + uid_at})) {
            return;
        }
        const auto add_top = [&](std::string_view point) {
            add_trash(point, own_name.data());
            add_trash(point, shared.data());
        };
        add_top(top);
        for_each_mount_line([&](std::string_view line) {
            std::uint64_t id = 0;
            Path point{};
            unsigned major_number = 0;
            unsigned minor_number = 0;
            if (trash_format::parse_mount_line(line, id, point) &&
                trash_format::parse_mount_device(line, major_number, minor_number) &&
                makedev(major_number, minor_number) == device) {
                add_top(point.data());
            }
        });
    }

    [[nodiscard]] bool holds(const struct stat& folder) const noexcept
    {
        return std::any_of(held_.begin(), held_.begin() + long(count_), [&](const Identity& one) {
            return one.device == folder.st_dev && one.inode == folder.st_ino;
        });
    }

    template <typename Visit>
    void each(Visit visit) const noexcept
    {
        for (std::size_t at = 0; at < count_; ++at) {
            visit(held_[at].device, held_[at].inode);
        }
    }

private:
    struct Identity {
        dev_t device;
        ino_t inode;
    };

    // The trash `name` in the folder `top` ("" for `top` itself), and its files/ and info/.
    void add_trash(std::string_view top, std::string_view name) noexcept
    {
        const std::string_view separator = top.ends_with('/') || name.empty() ? "" : "/";
        for (const std::string_view part : {"", "/files", "/info"}) {
            Path path{};
            struct stat status {};
            if (count_ < held_.size() && compose(path, {top, separator, name, part}) &&
                stat(path.data(), &status) == 0 && S_ISDIR(status.st_mode)) {
                held_[count_++] = {status.st_dev, status.st_ino};
            }
        }
    }

    std::array<Identity, 96> held_{};
    std::size_t count_ = 0;
};

}  // namespace

namespace {

// Calls `use(trashes, folder)` with the trash folders that a folder of `directory`'s file system
// could be, and the folder's status; false where its path cannot be read, else what `use` says.
template <typename Use>
bool with_trash_folders(const Directory& directory, Use use) noexcept
{
    struct stat folder {};
    Path path{};
    if (!folder_path(directory, path, folder)) {
        return false;
    }
    Mount mount;
    mount.id_known = mount_id(directory.descriptor, "", mount.id);
    find_mount_point(path.data(), mount);
    const TrashFolderIdentities trashes(folder.st_dev,
                                        {path.data(), top_length_of(path, folder, mount)});
    return use(trashes, folder);
}

}  // namespace

bool in_a_trash(const Directory& directory) noexcept
{
    return with_trash_folders(
        directory, [&](const TrashFolderIdentities& trashes, const struct stat& folder) {
            return any_folder_up(directory.descriptor, folder,
                                 [&](const struct stat& at) { return trashes.holds(at); });
        });
}

bool is_home_trash(Directory& parent, const char* name) noexcept
{
    if (std::string_view(name) != "Trash") {
        return false;
    }
    const int trash = openat(parent.descriptor, name, folder_flags);
    const int files = trash < 0 ? -1 : openat(trash, "files", O_PATH | O_DIRECTORY | O_NOFOLLOW);
    const int info = trash < 0 ? -1 : openat(trash, "info", folder_flags);
    DIR* const listing = info < 0 || files < 0 ? nullptr : fdopendir(info);
    bool layout = listing != nullptr;
    errno = 0;
    while (layout) {
        const dirent* entry = readdir(listing);
        if (entry == nullptr) {
            layout = errno == 0;
            break;
        }
        const std::string_view info_name(entry->d_name);
        layout = info_name == "." || info_name == ".." ||
                 (info_name.ends_with(trash_format::info_suffix) &&
                  info_name.size() > trash_format::info_suffix.size());
    }
    if (listing != nullptr) {
        closedir(listing);
    } else if (info >= 0) {
        close(info);
    }
    for (const int open : {files, trash}) {
        if (open >= 0) {
            close(open);
        }
    }
    return layout;
}

TrashIdentities trash_identities(const Directory& top) noexcept
{
    TrashIdentities found;
    (void)with_trash_folders(
        top, [&](const TrashFolderIdentities& trashes, const struct stat& /*folder*/) {
            trashes.each([&](dev_t device, ino_t inode) {
                if (found.count < found.held.size()) {
                    found.held[found.count++] = {.volume = static_cast<std::uint64_t>(device),
                                                 .index = static_cast<std::uint64_t>(inode)};
                }
            });
            return true;
        });
    return found;
}

bool settle_trash(const Directory& directory, TrashChange change, Place& place,
                  TrashFolders& folders, Failure& failure, PathText& concerned) noexcept
{
    if (!find_place(directory, place, failure, concerned)) {
        return false;
    }
    const bool top = place.top_length != 0;
    const int trash =
        top ? open_top_trash(place, change, failure, concerned)
            : open_home_trash(place, change == TrashChange::folders, failure, concerned);
    place.exists = trash >= 0;
    if (trash < 0) {
        if (top && failure.failed()) {
            advise(place);
        }
        return !failure.failed();
    }
    bool made_files = false;
    const auto fail = [&](const char* name, Failure why) {
        Path path{};
        (void)compose(path, {place.trash.data(), name});
        concerned.assign(name[0] == 0 ? place.trash.data() : path.data());
        failure = why;
        close_folders(folders);
        if (made_files) {
            (void)unlinkat(trash, "files", AT_REMOVEDIR);
        }
        close(trash);
        if (place.made) {
            (void)rmdir(place.trash.data());
        }
        if (top) {
            advise(place);
        }
        return false;
    };
    folders.files = open_folder(trash, "files", change, top, failure, &made_files);
    if (failure.failed()) {
        return fail("/files", failure);
    }
    folders.info = open_folder(trash, "info", change, top, failure);
    if (failure.failed()) {
        return fail("/info", failure);
    }
    close(trash);
    return true;
}

void close_folders(TrashFolders& folders) noexcept
{
    for (int* folder : {&folders.files, &folders.info}) {
        if (*folder >= 0) {
            close(*folder);
            *folder = -1;
        }
    }
}

namespace {

// The trash open as `trash`, whose files/ and info/ are opened and judged into `held`; closed.
// False when it holds no info/, and so nothing to restore.
bool hold(int trash, bool top, HeldTrash& held) noexcept
{
    held.folders.info = open_folder(trash, "info", TrashChange::modes, top, held.failure);
    if (held.folders.info >= 0) {
        held.folders.files = open_folder(trash, "files", TrashChange::modes, top, held.failure);
    }
    close(trash);
    if (held.failure.failed()) {
        close_folders(held.folders);
        return true;
    }
    return held.folders.info >= 0;
}

// This user's trashes at the top directory of the folder whose path is `folder`, into `trashes`.
void find_top_trashes(const Path& folder, std::size_t top_length, FolderTrashes& trashes) noexcept
{
    const std::string_view top(folder.data(), top_length);
    const std::string_view separator = top_length == 1 ? "" : "/";
    const std::array<char, 32> own_name = own_trash_name();
    const std::string_view uid(own_name.data() + uid_at);
    Path top_path{};
    if (!compose(top_path, {top})) {
        return;
    }
    const int top_folder = open(top_path.data(), top_flags);
    if (top_folder < 0) {
        HeldTrash& held = trashes.held[trashes.count++];
        held = HeldTrash{};
        held.path = top_path;
        held.top_length = top_length;
        held.top = top_path;
        held.failure = Failure::of_system(errno);
        return;
    }
    const auto add = [&](int parent, const char* name, std::string_view path_tail) {
        HeldTrash& held = trashes.held[trashes.count];
        held = HeldTrash{};
        held.top_length = top_length;
        held.top = top_path;
        const int trash = open_folder(parent, name, TrashChange::modes, true, held.failure);
        if ((trash >= 0 && hold(trash, true, held)) || held.failure.failed()) {
            (void)compose(held.path, {top, separator, path_tail});
            ++trashes.count;
        }
    };
    if (const int shared = open_shared_trash(top_folder); shared >= 0) {
        Path tail{};
        (void)compose(tail, {".Trash/", uid});
        add(shared, uid.data(), tail.data());
        close(shared);
    }
    add(top_folder, own_name.data(), own_name.data());
    close(top_folder);
}

}  // namespace

bool find_folder_trashes(const Directory& directory, FolderTrashes& trashes,
                         Failure& failure) noexcept
{
    struct stat folder {};
    if (!folder_path(directory, trashes.folder, folder)) {
        failure = Failure::of_system(errno);
        return false;
    }
    Mount mount;
    mount.id_known = mount_id(directory.descriptor, "", mount.id);
    find_mount_point(trashes.folder.data(), mount);
    trashes.count = 0;
    if (Path home{}; home_trash(home) && on_the_folders_mount(home, folder, mount)) {
        HeldTrash& held = trashes.held[0];
        held = HeldTrash{};
        held.path = home;
        const int trash = open(home.data(), folder_flags);
        if (trash < 0 && errno != ENOENT) {
            held.failure = open_failure(errno);
        } else if (trash >= 0) {
            held.failure = judged(trash, false, TrashChange::modes);
        }
        if (held.failure.failed()) {
            if (trash >= 0) {
                close(trash);
            }
            ++trashes.count;
        } else if (trash >= 0 && hold(trash, false, held)) {
            ++trashes.count;
        }
    }
    find_top_trashes(trashes.folder, top_length_of(trashes.folder, folder, mount), trashes);
    trashes.descriptor = directory.descriptor;
    return true;
}

namespace {

// Each folder below `folder` (whose path is `path`, whose status is `status`) on its mount, to
// `depth` levels: where one is on another device than the folder above it, it is the top of a
// subvolume, and its trashes are added. Links and other mounts are never entered, nor trashes.
void add_subvolume_trashes(int folder, const struct stat& status, std::uint64_t mount,
                           std::string& path, unsigned depth, FolderTrashes& trashes)
{
    const int listed = dup(folder);
    DIR* const listing = listed < 0 ? nullptr : fdopendir(listed);
    if (listing == nullptr) {
        if (listed >= 0) {
            close(listed);
        }
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || name.starts_with(".Trash") ||
            (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)) {
            continue;
        }
        const int below = openat(folder, entry->d_name, folder_flags);
        struct stat below_status {};
        std::uint64_t below_mount = 0;
        if (below < 0 || fstat(below, &below_status) != 0 ||
            (mount_id(below, "", below_mount) && below_mount != mount)) {
            if (below >= 0) {
                close(below);
            }
            continue;
        }
        const std::size_t length = path.size();
        path.append("/").append(name);
        if (below_status.st_dev != status.st_dev && trashes.count + 2 <= trashes.held.size()) {
            Path top{};
            if (compose(top, {path})) {
                find_top_trashes(top, path.size(), trashes);
            }
        }
        if (depth > 0) {
            add_subvolume_trashes(below, below_status, mount, path, depth - 1, trashes);
        }
        path.resize(length);
        close(below);
    }
    closedir(listing);
}

}  // namespace

void find_subvolume_trashes(FolderTrashes& trashes) noexcept
{
    constexpr decltype(statfs::f_type) btrfs = 0x9123683E;
    constexpr unsigned deepest = 64;
    struct statfs system {};
    struct stat status {};
    std::uint64_t mount = 0;
    if (trashes.descriptor < 0 || fstatfs(trashes.descriptor, &system) != 0 ||
        system.f_type != btrfs || fstat(trashes.descriptor, &status) != 0 ||
        !mount_id(trashes.descriptor, "", mount)) {
        return;
    }
    try {
        std::string path(trashes.folder.data());
        if (path == "/") {
            path.clear();
        }
        add_subvolume_trashes(trashes.descriptor, status, mount, path, deepest, trashes);
    } catch (const std::bad_alloc&) {
        // The trashes found so far are read; a restore names what it cannot put back.
    }
}

Refusal trash_refusal(Directory& directory, const char* name, FileIdentity identity,
                      std::uint64_t* size, const EntryStatus* now) noexcept
{
    return refusal(directory, name, identity, size, now);
}

bool find_trash(const Directory& directory, TrashPlace& place, Failure& failure) noexcept
{
    Place found;
    TrashFolders folders;
    const bool settled =
        settle_trash(directory, TrashChange::nothing, found, folders, failure, place.path);
    place.advice = found.advice;
    if (!settled) {
        return false;
    }
    close_folders(folders);
    place.path.assign(found.trash.data());
    place.exists = found.exists;
    place.subvolume = found.subvolume;
    return true;
}

}  // namespace dirsweep
