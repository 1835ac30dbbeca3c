// The POSIX half of trash.hpp: the freedesktop.org trash. A file goes to the home trash when it
// is on that trash's device, else to the trash at the top of its own file system; it is only
// ever renamed, so nothing is copied, and a file that cannot be renamed stays where it is.
// Each move first reserves its info file (O_EXCL), writes it whole, and only then renames the
// file without replacing anything; a move that fails takes its info file back. Where the trash
// is, is found in posix/trash_place.cpp.

#include "trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>
#include <span>
#include <string_view>

#include "posix/trash_format.hpp"
#include "posix/trash_place.hpp"

namespace dirsweep {

namespace {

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

}  // namespace

class Trash {
public:
    int files = -1;
    int info = -1;
    int folder = -1;  // the swept folder's descriptor, which its names are moved relative to
    // Path= before the name: the folder's path, encoded, ended by '/' (empty for the top
    // directory itself).
    std::array<char, 3 * PATH_MAX + 2> path_prefix{};
    std::size_t prefix_length = 0;
    std::uint64_t state = 0;  // for the other names that a taken one is given

    // A mark for another name, met again only by chance, not by a search through .2, .3, ...
    std::uint32_t next_mark() noexcept
    {
        // xorshift64
        state ^= state << 13U;
        state ^= state >> 7U;
        state ^= state << 17U;
        return static_cast<std::uint32_t>(state & 0xFFFFFFFFU) | 1U;
    }
};

Trash* open_trash(const Directory& directory, TrashPlace& trash_place, Failure& failure) noexcept
{
    Place place;
    if (!find_place(directory, place, failure, trash_place.path)) {
        return nullptr;
    }
    const auto fail = [&](int error) {
        trash_place.path.assign(place.trash.data());
        failure = Failure::of_system(error);
        return nullptr;
    };
    if (!make_folders(place.trash)) {
        return fail(errno);
    }
    const int trash = open(place.trash.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (trash < 0) {
        return fail(errno);
    }
    auto* opened = new (std::nothrow) Trash;
    if (opened == nullptr) {
        close(trash);
        return fail(ENOMEM);
    }
    opened->folder = directory.descriptor;
    opened->files = open_trash_folder(trash, "files");
    opened->info = opened->files < 0 ? -1 : open_trash_folder(trash, "info");
    const int error = errno;
    close(trash);
    if (opened->info < 0) {
        close_trash(opened);
        return fail(error);
    }
    // The folder's path from the top directory (without the '/' after it), or its whole path.
    std::string_view folder(place.folder.data());
    folder.remove_prefix(std::min(folder.size(), place.top_length));
    if (place.top_length != 0 && folder.starts_with('/')) {
        folder.remove_prefix(1);
    }
    char* out =
        trash_format::append_encoded(folder, opened->path_prefix.data(),
                                     opened->path_prefix.data() + opened->path_prefix.size() - 1);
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

// Renames the folder's `name` to `trashed` in files/ without replacing what is there: EEXIST
// when the name is taken.
bool move_without_replacing(const Trash& trash, const char* name, const char* trashed) noexcept
{
#ifdef RENAME_NOREPLACE
    if (renameat2(trash.folder, name, trash.files, trashed, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
#endif
    // A file system without a rename that refuses to replace: a new link fails on a taken name.
    if (linkat(trash.folder, name, trash.files, trashed, 0) != 0) {
        return false;
    }
    if (unlinkat(trash.folder, name, 0) != 0) {
        const int error = errno;
        (void)unlinkat(trash.files, trashed, 0);
        errno = error;
        return false;
    }
    return true;
}

}  // namespace

Removal trash_entry(Trash& trash, Directory& directory, const char* name,
                    FileIdentity identity) noexcept
{
    if (const Refusal refused = trash_refusal(directory, name, identity);
        refused != Refusal::none) {
        return {.refusal = refused};
    }
    std::array<char, 3 * (PATH_MAX + NAME_MAX) + 64> text{};
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    const std::size_t text_length =
        localtime_r(&now, &local) == nullptr
            ? 0
            : trash_format::info_text({trash.path_prefix.data(), trash.prefix_length}, name, local,
                                      text);
    if (text_length == 0) {
        return {.error = ENAMETOOLONG};
    }
    // A few tries at a free name; each taken one is met only by chance.
    constexpr int tries = 8;
    for (int attempt = 0; attempt < tries; ++attempt) {
        std::array<char, NAME_MAX + 1> trashed{};
        trash_format::candidate_name(name, attempt == 0 ? 0 : trash.next_mark(), trashed);
        std::array<char, NAME_MAX + 1> info_name{};
        const std::size_t length = std::strlen(trashed.data());
        std::copy_n(trashed.data(), length, info_name.data());
        trash_format::info_suffix.copy(info_name.data() + length, trash_format::info_suffix.size());
        const int info = openat(trash.info, info_name.data(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (info < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return {.error = errno};
        }
        const bool written = write_whole(info, std::string_view(text.data(), text_length));
        if (close(info) == 0 && written && move_without_replacing(trash, name, trashed.data())) {
            return {.outcome = Outcome::removed};
        }
        const int error = errno;
        (void)unlinkat(trash.info, info_name.data(), 0);
        if (error != EEXIST) {
            return {.error = error};
        }
    }
    return {.error = EEXIST};
}

void close_trash(Trash* trash) noexcept
{
    for (const int folder : {trash->files, trash->info}) {
        if (folder >= 0) {
            (void)close(folder);
        }
    }
    delete trash;
}

}  // namespace dirsweep
