// The POSIX half of directory.hpp: a folder's listing, read from its descriptor, and status
// calls and deletions relative to it. Only the file system lives here;
// what the programs write goes through posix/output.cpp.

#include "system/directory.hpp"
#include "posix/directory_record.hpp"
#include "system/dot_entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace dirsweep {

namespace {

// Whether the working directory, whose status is `status`, was removed. A removed directory has
// no links left, but some FUSE file systems give 0 links for every directory; the kernel also
// stops naming a removed working directory, and only the two together tell that it is gone.
bool working_directory_removed(const struct stat& status) noexcept
{
    if (status.st_nlink != 0) {
        return false;
    }
    std::array<char, PATH_MAX> path{};
    return getcwd(path.data(), path.size()) == nullptr && errno == ENOENT;
}

}  // namespace

bool mount_id(int file, const char* path, std::uint64_t& id) noexcept
{
    struct statx status {};
    const int flags = path[0] == 0 ? AT_EMPTY_PATH : 0;
    if (statx(file, path, flags, STATX_MNT_ID, &status) != 0 ||
        (status.stx_mask & STATX_MNT_ID) == 0) {
        return false;
    }
    id = status.stx_mnt_id;
    return true;
}

namespace {

// What a folder entered is, by one statx: its identity and device, and its mount where the
// kernel gives one.
struct FolderStatus {
    ino_t identity = 0;
    dev_t device = 0;
    std::uint64_t mount = 0;
    bool mount_known = false;
};
bool folder_status(int descriptor, FolderStatus& status) noexcept
{
    struct statx found {};
    if (statx(descriptor, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_MNT_ID, &found) != 0) {
        return false;
    }
    status = {.identity = found.stx_ino,
              .device = makedev(found.stx_dev_major, found.stx_dev_minor),
              .mount = found.stx_mnt_id,
              .mount_known = (found.stx_mask & STATX_MNT_ID) != 0};
    return true;
}

// A Directory for the open folder `descriptor`, whose status is `status`; null, with the folder
// closed, when memory is short.
Directory* held(int descriptor, const struct stat& status, Failure& failure,
                const std::uint64_t* mount = nullptr) noexcept
{
    // malloc, not the nothrow operator new: that one brings along libstdc++'s exception
    // machinery and its demangler, which dirsweep, built without exceptions, has no use for.
    void* memory = std::malloc(sizeof(Directory));  // NOLINT(cppcoreguidelines-no-malloc)
    if (memory == nullptr) {
        failure = Failure::of_system(ENOMEM);
        close(descriptor);
        return nullptr;
    }
    std::uint64_t id = mount != nullptr ? *mount : 0;
    const bool known = mount != nullptr || mount_id(descriptor, "", id);
    return new (memory) Directory{.descriptor = descriptor,
                                  .folder_identity = status.st_ino,
                                  .folder_device = status.st_dev,
                                  .mount = id,
                                  .mount_known = known};
}

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

}  // namespace

Directory* open_directory(const char* path, Failure& failure) noexcept
{
    // Entered, so that the paths the programs write for it are relative to it, and so that its
    // removal can be told from its path (working_directory_removed).
    if (path != nullptr && chdir(path) != 0) {
        failure = Failure::of_system(errno);
        return nullptr;
    }
    const int descriptor = open(".", folder_flags);
    if (descriptor < 0) {
        failure = Failure::of_system(errno);
        return nullptr;
    }
    // A removed directory still opens; it counts as gone.
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || working_directory_removed(status)) {
        failure = Failure::of_system(errno);
        close(descriptor);
        return nullptr;
    }
    return held(descriptor, status, failure);
}

Directory* open_subdirectory(Directory& parent, const char* name, FileIdentity listed,
                             Unentered& unentered, Failure& failure) noexcept
{
    unentered = Unentered::none;
    // O_NOFOLLOW: a link that took the folder's name since the listing is never followed.
    const int descriptor = openat(parent.descriptor, name, folder_flags | O_NOFOLLOW);
    if (descriptor < 0) {
        // With O_DIRECTORY, Linux refuses a link as not a folder (ENOTDIR): its status tells.
        struct stat entry {};
        if (errno == ELOOP || (errno == ENOTDIR &&
                               fstatat(parent.descriptor, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                               S_ISLNK(entry.st_mode))) {
            unentered = Unentered::link;
        } else if (errno == ENOTDIR) {
            unentered = Unentered::replaced;
        } else {
            failure = Failure::of_system(errno);
        }
        return nullptr;
    }
    FolderStatus status;
    const bool read = folder_status(descriptor, status);
    const bool mount_known = read && parent.mount_known && status.mount_known;
    if (read &&
        (mount_known ? status.mount != parent.mount : status.device != parent.folder_device)) {
        unentered = Unentered::other_mount;
    } else if (read && listed != no_identity && status.identity != listed) {
        unentered = Unentered::replaced;
    } else if (!read) {
        failure = Failure::of_system(errno);
    }
    if (failure.failed() || unentered != Unentered::none) {
        close(descriptor);
        return nullptr;
    }
    struct stat entered {};
    entered.st_ino = status.identity;
    entered.st_dev = status.device;
    Directory* const directory =
        held(descriptor, entered, failure, mount_known ? &status.mount : nullptr);
    if (directory != nullptr) {
        directory->removal_order = parent.removal_order;  // the same mount
    }
    return directory;
}

bool leads_to_folder(Directory& directory, const char* name) noexcept
{
    struct stat target {};
    return fstatat(directory.descriptor, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
}

void allow_many_open_folders() noexcept
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)setrlimit(RLIMIT_NOFILE, &limit);
    }
}

FolderIdentity folder_identity(const Directory& directory) noexcept
{
    return {.volume = static_cast<std::uint64_t>(directory.folder_device),
            .index = static_cast<std::uint64_t>(directory.folder_identity)};
}

bool is_top_of_mount(const Directory& directory) noexcept
{
    struct stat parent {};
    if (fstatat(directory.descriptor, "..", &parent, 0) != 0) {
        return false;
    }
    if (parent.st_ino == directory.folder_identity && parent.st_dev == directory.folder_device) {
        return true;  // the root
    }
    std::uint64_t mount = 0;
    if (directory.mount_known && mount_id(directory.descriptor, "..", mount)) {
        return mount != directory.mount || parent.st_dev != directory.folder_device;
    }
    return parent.st_dev != directory.folder_device;
}

const char* read_name(Directory& directory) noexcept
{
    if (directory.next >= directory.listed) {
        // Linux fails the read of a removed folder with ENOENT, names read before its removal
        // having been met already.
        directory.read_from = true;
        const ssize_t got =
            getdents64(directory.descriptor, directory.listing.data(), directory.listing.size());
        directory.entry = nullptr;
        directory.listed = got > 0 ? std::size_t(got) : 0;
        directory.next = 0;
        if (got <= 0) {
            directory.error = got < 0 ? errno : 0;
            return nullptr;
        }
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the kernel's records
    directory.entry = reinterpret_cast<const dirent64*>(directory.listing.data() + directory.next);
    directory.next += directory.entry->d_reclen;
    const char* name = directory.entry->d_name;
    if (name[0] == '.' && name[1] == 0) {
        directory.dot_listed_as_itself = directory.entry->d_ino == directory.folder_identity;
    }
    return name;
}

FileIdentity listed_identity(const Directory& directory) noexcept
{
    return directory.entry != nullptr ? directory.entry->d_ino : no_identity;
}

namespace {

// What a listing's or a status's file type says the entry is.
EntryKind kind_of_type(unsigned char type) noexcept
{
    switch (type) {
        case DT_REG:
            return EntryKind::file;
        case DT_DIR:
            return EntryKind::directory;
        case DT_LNK:
            return EntryKind::link;
        default:
            return EntryKind::other;
    }
}

}  // namespace

bool listed_kind(const Directory& directory, EntryKind& kind) noexcept
{
    if (directory.entry == nullptr) {
        return false;
    }
    // "." and ".." are the folder and its parent, where a FUSE file system lists them untyped.
    if (directory.entry->d_type == DT_UNKNOWN && !is_dot_entry(directory.entry->d_name)) {
        return false;
    }
    kind = directory.entry->d_type == DT_UNKNOWN ? EntryKind::directory
                                                 : kind_of_type(directory.entry->d_type);
    return true;
}

bool listed_identities_hold(const Directory& directory) noexcept
{
    return directory.dot_listed_as_itself;
}

Failure listing_failure(const Directory& directory) noexcept
{
    return directory.error != 0 ? Failure::of_system(directory.error) : Failure{};
}

namespace {

// The listing's own record of `name`, when it is the name just read; null for a name met out of
// the listing's order.
const dirent64* listed_now(const Directory& directory, const char* name) noexcept
{
    return directory.entry != nullptr && name == directory.entry->d_name ? directory.entry
                                                                         : nullptr;
}

}  // namespace

EntryStatus entry_status(Directory& directory, const char* name) noexcept
{
    struct stat status {};
    if (fstatat(directory.descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return {};
    }
    constexpr mode_t any_write = S_IWUSR | S_IWGRP | S_IWOTH;
    const EntryKind kind = kind_of_type(static_cast<unsigned char>(IFTODT(status.st_mode)));
    const bool sized = kind == EntryKind::file || kind == EntryKind::link;
    return {.read = true,
            .kind = kind,
            .size = sized ? static_cast<std::uint64_t>(status.st_size) : 0,
            .identity = status.st_ino,
            .modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                        status.st_mtim.tv_nsec,
            .changed = static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 +
                       status.st_ctim.tv_nsec,
            .read_only = (status.st_mode & any_write) == 0};
}

std::int64_t modified_seconds(std::int64_t modified) noexcept
{
    return modified / 1'000'000'000;
}

FileIdentity link_target(Directory& directory, const char* name) noexcept
{
    struct stat target {};
    if (fstatat(directory.descriptor, name, &target, 0) != 0 ||
        target.st_dev != directory.folder_device || S_ISDIR(target.st_mode)) {
        return no_identity;
    }
    return target.st_ino;
}

FileIdentity own_identity(Directory& directory, const char* name, std::int64_t* changed) noexcept
{
    const EntryStatus status = entry_status(directory, name);
    if (changed != nullptr) {
        *changed = status.changed;
    }
    return status.identity;
}

// Another name of a file takes nothing with it when it goes: only a link stands for a file.
bool may_stand_for_another(EntryKind kind) noexcept
{
    return kind == EntryKind::link;
}

bool linked_name(Directory& directory, const char* name, std::span<char> linked) noexcept
{
    const ssize_t length = readlinkat(directory.descriptor, name, linked.data(), linked.size() - 1);
    if (length <= 0 || std::size_t(length) >= linked.size() - 1) {
        return false;
    }
    std::string_view text(linked.data(), std::size_t(length));
    while (text.starts_with("./")) {
        text.remove_prefix(2);
    }
    if (text.empty() || text == "." || text == ".." || text.find('/') != std::string_view::npos) {
        return false;
    }
    std::memmove(linked.data(), text.data(), text.size());
    linked[text.size()] = 0;
    return true;
}

std::size_t read_file_start(Directory& directory, const char* name, std::span<char> into) noexcept
{
    const int file =
        openat(directory.descriptor, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        return 0;
    }
    struct stat status = {};
    std::size_t length = 0;
    bool whole = fstat(file, &status) == 0 && S_ISREG(status.st_mode);
    while (whole && length < into.size()) {
        const ssize_t got = read(file, into.data() + length, into.size() - length);
        if (got == 0) {
            break;
        }
        whole = got > 0;
        length += whole ? std::size_t(got) : 0;
    }
    (void)close(file);
    return whole ? length : 0;
}

Refusal refusal(Directory& directory, const char* name, FileIdentity identity, std::uint64_t* size,
                const EntryStatus* now) noexcept
{
    // The listing often says which entries are directories, and saves the status call for them.
    const dirent64* listed = listed_now(directory, name);
    if (now == nullptr && listed != nullptr && listed->d_type == DT_DIR) {
        return Refusal::directory;
    }
    const EntryStatus status = now != nullptr ? *now : entry_status(directory, name);
    if (size != nullptr && status.read) {
        *size = status.kind == EntryKind::file ? status.size : 0;
    }
    return refusal_from(status, identity);
}

EntryKind entry_kind(Directory& directory, const char* name) noexcept
{
    EntryKind kind = EntryKind::file;
    if (listed_now(directory, name) != nullptr && listed_kind(directory, kind)) {
        return kind;
    }
    const EntryStatus status = entry_status(directory, name);
    return status.read ? status.kind : EntryKind::file;
}

Removal delete_entry(Directory& directory, const char* name, FileIdentity identity,
                     std::uint64_t* size, const EntryStatus* now) noexcept
{
    if (const Refusal refused = refusal(directory, name, identity, size, now);
        refused != Refusal::none) {
        return {.refusal = refused};
    }
    // Without AT_REMOVEDIR, unlinkat refuses a directory too, even one that took this name
    // after the status call.
    if (unlinkat(directory.descriptor, name, 0) != 0) {
        return {.error = errno};
    }
    return {.outcome = Outcome::removed};
}

bool removes_faster_by_identity(Directory& directory) noexcept
{
    using Order = Directory::Order;
    if (directory.removal_order == Order::unknown) {
        // The magic numbers of statfs(2).
        constexpr unsigned long ext4 = 0xEF53;
        constexpr unsigned long xfs = 0x58465342;
        struct statfs status {};
        if (fstatfs(directory.descriptor, &status) != 0) {
            return false;
        }
        const auto kind = static_cast<unsigned long>(status.f_type);
        directory.removal_order = kind == ext4 || kind == xfs ? Order::by_identity : Order::by_name;
    }
    return directory.removal_order == Order::by_identity;
}

void restart_listing(Directory& directory) noexcept
{
    if (directory.read_from) {
        (void)lseek(directory.descriptor, 0, SEEK_SET);
    }
    directory.read_from = false;
    directory.entry = nullptr;
    directory.listed = 0;
    directory.next = 0;
    directory.error = 0;
    directory.dot_listed_as_itself = false;
}

Failure close_directory(Directory* directory) noexcept
{
    const Failure failure =
        close(directory->descriptor) == 0 ? Failure{} : Failure::of_system(errno);
    directory->~Directory();
    std::free(directory);  // NOLINT(cppcoreguidelines-no-malloc): as it was allocated
    return failure;
}

}  // namespace dirsweep
