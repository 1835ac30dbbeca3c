// The POSIX half of trash.hpp: the freedesktop.org trash. A file goes to the home trash when it
// is on that trash's device, else to the trash at the top of its own file system; it is only
// ever renamed, so nothing is copied, and a file that cannot be renamed stays where it is.
// Each move first reserves its info file (O_EXCL), writes it whole, and only then renames the
// file without replacing anything; a move that fails takes its info file back.

#include "trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>
#include <span>
#include <string_view>

namespace dirsweep {

namespace {

using Path = std::array<char, PATH_MAX>;

// A name in files/ and its info file's name in info/ each fit in NAME_MAX bytes.
constexpr std::string_view info_suffix = ".trashinfo";
constexpr std::size_t longest_trashed_name = NAME_MAX - info_suffix.size();

// The trash's place, as found for a folder: its path, and what Path= starts with.
struct Place {
    Path trash{};
    Path folder{};
    // The length of the top directory's path at the start of `folder`: Path= is relative to it.
    // Zero for the home trash, whose Path= is absolute.
    std::size_t top_length = 0;
    bool exists = false;  // false: it is made at the first move
};

// `parts` one after another into `path`; false when they do not fit.
bool compose(Path& path, std::initializer_list<std::string_view> parts) noexcept
{
    std::size_t length = 0;
    for (const std::string_view part : parts) {
        if (part.size() >= path.size() - length) {
            return false;
        }
        part.copy(path.data() + length, part.size());
        length += part.size();
    }
    path[length] = 0;
    return true;
}

// The home trash: $XDG_DATA_HOME/Trash, or ~/.local/share/Trash; false when neither is set
// to an absolute path.
bool home_trash(Path& path) noexcept
{
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && data_home[0] == '/') {
        return compose(path, {data_home, "/Trash"});
    }
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] == '/' && compose(path, {home, "/.local/share/Trash"});
}

// The device of `path`, or of the nearest folder above it that exists: where it would be made.
bool device_of(const Path& path, dev_t& device) noexcept
{
    Path probe = path;
    for (;;) {
        struct stat status {};
        if (stat(probe.data(), &status) == 0) {
            device = status.st_dev;
            return true;
        }
        char* const slash = std::strrchr(probe.data(), '/');
        if (errno != ENOENT || slash == nullptr || (slash == probe.data() && slash[1] == 0)) {
            return false;
        }
        // The folder above: "/a/b" becomes "/a", and "/a" becomes "/".
        slash[slash == probe.data() ? 1 : 0] = 0;
    }
}

// The length of the top directory's path at the start of `folder`, the folder of `device`: the
// highest folder above it on the same device.
std::size_t top_directory_length(const Path& folder, dev_t device) noexcept
{
    Path parent = folder;
    std::size_t top = std::strlen(folder.data());
    while (top > 1) {
        std::size_t end = top;
        while (end > 0 && folder[end - 1] != '/') {
            --end;
        }
        const std::size_t parent_length = end > 1 ? end - 1 : 1;
        parent[parent_length] = 0;
        struct stat status {};
        if (stat(parent.data(), &status) != 0 || status.st_dev != device) {
            break;
        }
        top = parent_length;
    }
    return top;
}

// Whether `path` is a trash folder of this user's, which a link or another user's folder in its
// place is not.
bool is_own_folder(const char* path, bool& exists) noexcept
{
    struct stat status {};
    if (lstat(path, &status) != 0) {
        exists = false;
        return errno == ENOENT;
    }
    exists = true;
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid()) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

void say_path_problem(const char* path, int error, LineBuffer& reason) noexcept
{
    append_escaped(path, reason);
    reason.append(": ");
    reason.append(std::strerror(error));
}

// Finds the trash for the working directory, into `place`; false, with why in `reason`.
bool find_place(Place& place, LineBuffer& reason) noexcept
{
    struct stat folder {};
    if (getcwd(place.folder.data(), place.folder.size()) == nullptr || stat(".", &folder) != 0) {
        say_path_problem(".", errno, reason);
        return false;
    }
    dev_t home_device = 0;
    if (home_trash(place.trash) && device_of(place.trash, home_device) &&
        home_device == folder.st_dev) {
        place.top_length = 0;
        struct stat status {};
        place.exists = stat(place.trash.data(), &status) == 0;
        return true;
    }
    place.top_length = top_directory_length(place.folder, folder.st_dev);
    const std::string_view top(place.folder.data(), place.top_length);
    const std::string_view separator = place.top_length == 1 ? "" : "/";
    std::array<char, 16> uid_digits{};
    const char* const uid_end =
        std::to_chars(uid_digits.data(), uid_digits.data() + uid_digits.size(), geteuid()).ptr;
    const std::string_view uid(uid_digits.data(), std::size_t(uid_end - uid_digits.data()));
    // An own folder in a shared .Trash, which must be a real folder with the sticky bit.
    Path shared{};
    struct stat status {};
    if (compose(shared, {top, separator, ".Trash"}) && lstat(shared.data(), &status) == 0 &&
        S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0 &&
        compose(place.trash, {shared.data(), "/", uid}) &&
        is_own_folder(place.trash.data(), place.exists) &&
        (place.exists || access(shared.data(), W_OK | X_OK) == 0)) {
        return true;
    }
    Path top_path{};
    if (!compose(top_path, {top}) || !compose(place.trash, {top, separator, ".Trash-", uid})) {
        say_path_problem(place.folder.data(), ENAMETOOLONG, reason);
        return false;
    }
    if (!is_own_folder(place.trash.data(), place.exists)) {
        append_escaped(place.trash.data(), reason);
        reason.append(": ");
        reason.append(errno == ENOTDIR ? "not a folder of this user's" : std::strerror(errno));
        return false;
    }
    if (!place.exists && access(top_path.data(), W_OK | X_OK) != 0) {
        say_path_problem(place.trash.data(), errno, reason);
        return false;
    }
    return true;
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

// Opens the trash's folder `name`, made if it is missing; a link in its place is not followed.
int open_trash_folder(int trash, const char* name) noexcept
{
    if (mkdirat(trash, name, 0700) != 0 && errno != EEXIST) {
        return -1;
    }
    return openat(trash, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Percent-encodes `bytes` as a URI path does, '/' kept.
void append_encoded(std::string_view bytes, char*& out, const char* end) noexcept
{
    constexpr std::string_view hex = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || std::strchr("-_.~/", byte) != nullptr;
        if (end - out < 3) {
            out = nullptr;
            return;
        }
        if (plain) {
            *out++ = c;
        } else {
            *out++ = '%';
            *out++ = hex[byte >> 4U];
            *out++ = hex[byte & 0xFU];
        }
    }
}

}  // namespace

class Trash {
public:
    int files = -1;
    int info = -1;
    // Path= before the name: the folder's path, encoded, ended by '/' (empty for the top
    // directory itself).
    std::array<char, 3 * PATH_MAX + 2> path_prefix{};
    std::size_t prefix_length = 0;
    std::uint64_t state = 0;  // for the other names that a taken one is given
};

bool find_trash(Directory& /*directory*/, LineBuffer& place) noexcept
{
    Place found;
    LineBuffer reason;
    if (!find_place(found, reason)) {
        place.append(reason.text());
        return false;
    }
    append_escaped(found.trash.data(), place);
    if (!found.exists) {
        place.append(" (made at the first move)");
    }
    return true;
}

Trash* open_trash(Directory& /*directory*/, LineBuffer& reason) noexcept
{
    Place place;
    if (!find_place(place, reason)) {
        return nullptr;
    }
    if (!make_folders(place.trash)) {
        say_path_problem(place.trash.data(), errno, reason);
        return nullptr;
    }
    const int trash = open(place.trash.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    auto* opened = new (std::nothrow) Trash;
    if (trash < 0 || opened == nullptr) {
        say_path_problem(place.trash.data(), trash < 0 ? errno : ENOMEM, reason);
        if (trash >= 0) {
            close(trash);
        }
        delete opened;
        return nullptr;
    }
    opened->files = open_trash_folder(trash, "files");
    opened->info = opened->files < 0 ? -1 : open_trash_folder(trash, "info");
    const int error = errno;
    close(trash);
    if (opened->info < 0) {
        say_path_problem(place.trash.data(), error, reason);
        (void)close_trash(opened);
        return nullptr;
    }
    // The folder's path from the top directory (without the '/' after it), or its whole path.
    std::string_view folder(place.folder.data());
    folder.remove_prefix(std::min(folder.size(), place.top_length));
    if (place.top_length != 0 && folder.starts_with('/')) {
        folder.remove_prefix(1);
    }
    char* out = opened->path_prefix.data();
    append_encoded(folder, out, opened->path_prefix.data() + opened->path_prefix.size() - 1);
    if (out != nullptr && !folder.empty() && !folder.ends_with('/')) {
        *out++ = '/';
    }
    opened->prefix_length = out == nullptr ? 0 : std::size_t(out - opened->path_prefix.data());
    opened->state = static_cast<std::uint64_t>(std::time(nullptr)) ^
                    (static_cast<std::uint64_t>(getpid()) << 32U);
    // The first local time read loads the time zone; later reads in the sweep reuse it.
    tzset();
    return opened;
}

namespace {

// The info file's text for `name`, into `text`; its length, or 0 when it does not fit.
std::size_t info_text(const Trash& trash, const char* name, std::span<char> text) noexcept
{
    constexpr std::string_view head = "[Trash Info]\nPath=";
    char* out = text.data();
    const char* const end = text.data() + text.size();
    head.copy(out, head.size());
    out += head.size();
    const std::string_view prefix(trash.path_prefix.data(), trash.prefix_length);
    prefix.copy(out, prefix.size());
    out += prefix.size();
    append_encoded(name, out, end);
    if (out == nullptr) {
        return 0;
    }
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr) {
        return 0;
    }
    const std::size_t date =
        std::strftime(out, std::size_t(end - out), "\nDeletionDate=%Y-%m-%dT%H:%M:%S\n", &local);
    return date == 0 ? 0 : std::size_t(out + date - text.data());
}

// The next candidate name in files/ for `name`: the name itself when it fits, else (or after a
// taken one) the name with eight random hex digits before its extension, cut short to fit.
void candidate_name(Trash& trash, std::string_view name, bool first, std::span<char> out) noexcept
{
    if (first && name.size() <= longest_trashed_name) {
        name.copy(out.data(), name.size());
        out[name.size()] = 0;
        return;
    }
    // xorshift64: a taken name is met again only by chance, not by a search through .2, .3, ...
    trash.state ^= trash.state << 13U;
    trash.state ^= trash.state >> 7U;
    trash.state ^= trash.state << 17U;
    std::array<char, 10> mark{};
    (void)std::snprintf(mark.data(), mark.size(), "~%08x",
                        static_cast<unsigned>(trash.state & 0xFFFFFFFFU));
    constexpr std::size_t mark_length = 9;
    constexpr std::size_t longest_extension = 16;
    const std::size_t dot = name.rfind('.');
    const std::size_t stem_end =
        dot != std::string_view::npos && dot > 0 && name.size() - dot <= longest_extension
            ? dot
            : name.size();
    const std::string_view extension = name.substr(stem_end);
    std::size_t stem = std::min(stem_end, longest_trashed_name - mark_length - extension.size());
    // Not inside a UTF-8 character.
    while (stem > 0 && stem < stem_end &&
           (static_cast<unsigned char>(name[stem]) & 0xC0U) == 0x80U) {
        --stem;
    }
    char* at = out.data();
    at = std::copy_n(name.data(), stem, at);
    at = std::copy_n(mark.data(), mark_length, at);
    at = std::copy_n(extension.data(), extension.size(), at);
    *at = 0;
}

bool write_whole(int file, std::string_view text) noexcept
{
    while (!text.empty()) {
        const ssize_t written = write(file, text.data(), text.size());
        if (written <= 0) {
            errno = written == 0 ? EIO : errno;
            return false;
        }
        text.remove_prefix(std::size_t(written));
    }
    return true;
}

// Renames the working directory's `name` to `trashed` in files/ without replacing what is
// there: EEXIST when the name is taken.
bool move_without_replacing(const Trash& trash, const char* name, const char* trashed) noexcept
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, name, trash.files, trashed, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
#endif
    // A file system without a rename that refuses to replace: a new link fails on a taken name.
    if (linkat(AT_FDCWD, name, trash.files, trashed, 0) != 0) {
        return false;
    }
    if (unlinkat(AT_FDCWD, name, 0) != 0) {
        const int error = errno;
        (void)unlinkat(trash.files, trashed, 0);
        errno = error;
        return false;
    }
    return true;
}

}  // namespace

Refusal trash_refusal(Directory& directory, const char* name, FileIdentity identity,
                      std::uint64_t* size) noexcept
{
    return refusal(directory, name, identity, size);
}

// The folder is the working directory (open_directory enters it), so its names are moved
// relative to that.
Trashed trash_entry(Trash& trash, Directory& directory, const char* name,
                    FileIdentity identity) noexcept
{
    if (trash_refusal(directory, name, identity) != Refusal::none) {
        return Trashed::stayed;
    }
    std::array<char, 3 * (PATH_MAX + NAME_MAX) + 64> text{};
    const std::size_t text_length = info_text(trash, name, text);
    if (text_length == 0) {
        return Trashed::stayed;
    }
    // A few tries at a free name; each taken one is met only by chance.
    constexpr int tries = 8;
    for (int attempt = 0; attempt < tries; ++attempt) {
        std::array<char, NAME_MAX + 1> trashed{};
        candidate_name(trash, name, attempt == 0, trashed);
        std::array<char, NAME_MAX + 1> info_name{};
        const std::size_t length = std::strlen(trashed.data());
        std::copy_n(trashed.data(), length, info_name.data());
        info_suffix.copy(info_name.data() + length, info_suffix.size());
        const int info = openat(trash.info, info_name.data(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (info < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return Trashed::stayed;
        }
        const bool written = write_whole(info, std::string_view(text.data(), text_length));
        if (close(info) == 0 && written && move_without_replacing(trash, name, trashed.data())) {
            return Trashed::moved;
        }
        const bool taken = errno == EEXIST;
        (void)unlinkat(trash.info, info_name.data(), 0);
        if (!taken) {
            return Trashed::stayed;
        }
    }
    return Trashed::stayed;
}

int close_trash(Trash* trash) noexcept
{
    int result = 0;
    for (const int folder : {trash->files, trash->info}) {
        if (folder >= 0 && close(folder) != 0) {
            result = -1;
        }
    }
    delete trash;
    return result;
}

}  // namespace dirsweep
