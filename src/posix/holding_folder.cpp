// The POSIX half of holding_folder.hpp: the holding folder open by its descriptor, and every name
// in it reached relative to that, never through a link.

#include "restore/holding_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "posix/directory_record.hpp"
#include "posix/file_steps.hpp"
#include "posix/holding_place.hpp"
#include "posix/rename.hpp"
#include "posix/trust.hpp"
#include "removal/holding_record.hpp"

namespace dirsweep {

class HoldingFolder {
public:
    int folder = -1;
    // The folder in it that the last file put back was held in, kept open for the next, which
    // is most often held beside it: its path from the holding folder, and its descriptor.
    std::string held_in;
    int held = -1;
};

namespace {

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

HoldingFolder* open_holding_folder(const char* path, Failure& failure) noexcept
{
    const int folder = open_holding_folder_descriptor(path, failure);
    if (folder < 0) {
        return nullptr;
    }
    // Its records say what goes where: one that another user may have written is not read.
    struct stat status {};
    const Trust trust = fstat(folder, &status) == 0 ? trust_of(status) : Trust::trusted;
    if (trust != Trust::trusted) {
        close(folder);
        failure = {trust == Trust::not_own ? Cause::records_not_own : Cause::records_open, 0};
        return nullptr;
    }
    return state_of_open(folder, &HoldingFolder::folder, close, failure);
}

bool on_the_folders_system(const HoldingFolder& folder, const Directory& directory) noexcept
{
    struct stat held {};
    struct stat swept {};
    std::uint64_t held_mount = 0;
    std::uint64_t swept_mount = 0;
    return fstat(folder.folder, &held) == 0 && fstat(directory.descriptor, &swept) == 0 &&
           held.st_dev == swept.st_dev &&
           (!mount_id(folder.folder, "", held_mount) ||
            !mount_id(directory.descriptor, "", swept_mount) || held_mount == swept_mount);
}

bool folder_from_top(const Directory& directory, std::string& from_top, std::string& identity,
                     Failure& failure)
{
    // place_from_top fills fixed buffers, which are copied to the strings only on success; on
    // failure both strings keep what they held.
    Path path{};
    std::array<char, 64> top{};
    PathText concerned;
    if (!place_from_top(directory, path, top, concerned, failure)) {
        return false;
    }
    from_top = path.data();
    identity = top.data();
    return true;
}

bool record_names(HoldingFolder& folder, std::vector<std::string>& names, Failure& failure)
{
    // closedir also closes the descriptor it was given, so the listing gets a duplicate and the
    // holding folder stays open for later calls.
    const int listed = dup(folder.folder);
    DIR* const listing = listed < 0 ? nullptr : fdopendir(listed);
    if (listing == nullptr) {
        failure = Failure::of_system(errno);
        if (listed >= 0) {
            close(listed);
        }
        return false;
    }
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared first.
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name(entry->d_name);
        // A name that is the suffix alone is passed over, since it would leave an empty name for
        // the sweep's folder.
        if (name.ends_with(holding_record::record_suffix) &&
            name.size() > holding_record::record_suffix.size()) {
            names.emplace_back(name);
        }
    }
    const int error = errno;
    closedir(listing);
    failure = error != 0 ? Failure::of_system(error) : Failure{};
    return error == 0;
}

bool read_record_file(HoldingFolder& folder, const std::string& name, std::string& text,
                      std::int64_t& written, int& error)
{
    const int file = openat(folder.folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || fstat(file, &status) != 0 || !S_ISREG(status.st_mode) ||
        trust_of(status) != Trust::trusted) {
        error = file < 0 ? errno : S_ISREG(status.st_mode) ? EPERM : EINVAL;
        if (file >= 0) {
            close(file);
        }
        return false;
    }
    // A sweep still running holds its record locked; where the file system has no locks, there
    // is nothing to wait for. A record found unlocked is written by no one again: only its own
    // sweep, which locked it when it made it, ever writes to it.
    if (flock(file, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        error = EWOULDBLOCK;
        close(file);
        return false;
    }
    written =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    text.clear();
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t got = read(file, buffer.data(), buffer.size());
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            close(file);
            return got == 0;
        }
        text.append(buffer.data(), std::size_t(got));
    }
}

bool holds_name(HoldingFolder& folder, const std::string& sweep, const std::string& held)
{
    const std::string path = sweep + "/" + held;
    struct stat status {};
    // Without following the last name, a held link counts as present even where its target is
    // gone.
    return fstatat(folder.folder, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

void let_go_of_held(HoldingFolder& folder) noexcept
{
    if (folder.held >= 0) {
        close(folder.held);
        folder.held = -1;
    }
    folder.held_in.clear();
}

}  // namespace

Failure put_back_name(HoldingFolder& folder, const std::string& sweep, const std::string& held,
                      const std::string& name, const Directory& directory)
{
    const std::size_t slash = held.rfind('/');
    const std::string last = slash == std::string::npos ? held : held.substr(slash + 1);
    const std::string within =
        slash == std::string::npos ? sweep : sweep + "/" + held.substr(0, slash);
    if (folder.held < 0 || folder.held_in != within) {
        let_go_of_held(folder);
        // The sweep's folder and those in it on the way, never a link in their place.
        int at = openat(folder.folder, sweep.c_str(), folder_flags);
        std::string_view rest(within);
        rest.remove_prefix(std::min(rest.size(), sweep.size() + 1));
        while (at >= 0 && !rest.empty()) {
            const std::size_t end = std::min(rest.find('/'), rest.size());
            const std::string part(rest.substr(0, end));
            const int below = openat(at, part.c_str(), folder_flags);
            close(at);
            at = below;
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        if (at < 0) {
            return Failure::of_system(errno == ELOOP || errno == ENOTDIR ? ENOENT : errno);
        }
        folder.held = at;
        folder.held_in = within;
    }
    const bool moved =
        rename_without_replacing(folder.held, last.c_str(), directory.descriptor, name.c_str());
    return moved ? Failure{} : Failure::of_system(errno);
}

namespace {

// Removes the folder `name` in `parent` where it holds nothing but empty folders, those first;
// false where it stays.
bool remove_empty(int parent, const char* name)
{
    const int folder = openat(parent, name, folder_flags);
    DIR* listing = folder < 0 ? nullptr : fdopendir(folder);
    if (listing == nullptr) {
        if (folder >= 0) {
            close(folder);
        }
        return false;
    }
    // Names are gathered before anything is removed, since removing entries during a listing makes
    // what readdir returns uncertain.
    std::vector<std::string> folders;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view below(entry->d_name);
        if (entry->d_type == DT_DIR && below != "." && below != "..") {
            folders.emplace_back(below);
        }
    }
    // A subfolder that stays is no error here: it makes the final unlinkat fail, so this folder
    // stays too. Empty subfolders beside it are gone by then.
    for (const std::string& below : folders) {
        (void)remove_empty(dirfd(listing), below.c_str());
    }
    closedir(listing);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

bool remove_sweep(HoldingFolder& folder, const std::string& sweep, const std::string& record,
                  Failure& failure)
{
    let_go_of_held(folder);  // it may be one of the folders that go
    if (!remove_empty(folder.folder, sweep.c_str())) {
        return false;
    }
    if (unlinkat(folder.folder, record.c_str(), 0) != 0) {
        failure = Failure::of_system(errno);
    }
    return true;
}

Failure write_record_file(HoldingFolder& folder, const std::string& name, std::string_view text)
{
    const std::string anew = name + ".new";
    const int file = openat(folder.folder, anew.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The new text is on disk before the rename puts it in place of the old record, which stays
    // whole if any step before that fails.
    const bool done = file >= 0 && write_whole(file, text) && fsync(file) == 0;
    int error = errno;
    if (file >= 0) {
        close(file);
    }
    if (done && renameat(folder.folder, anew.c_str(), folder.folder, name.c_str()) == 0) {
        return {};
    }
    error = done ? errno : error;
    (void)unlinkat(folder.folder, anew.c_str(), 0);
    return Failure::of_system(error);
}

void close_holding_folder(HoldingFolder* folder) noexcept
{
    if (folder != nullptr) {
        let_go_of_held(*folder);
        close(folder->folder);
        delete folder;
    }
}

}  // namespace dirsweep
