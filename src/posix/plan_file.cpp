// The POSIX half of plan_file.hpp.

#include "plan/plan_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plan/plan_format.hpp"
#include "posix/directory_record.hpp"
#include "posix/mounts.hpp"
#include "posix/trust.hpp"

namespace dirsweep {

class PlanFile {
public:
    int descriptor = -1;
};

namespace {

constexpr int plan_flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;

// Why a plan may not be written into or read from the file whose status is `status`: what it
// says decides what an apply removes, so it must be this user's and writable by him alone.
Failure untrusted(const struct stat& status) noexcept
{
    switch (trust_of(status)) {
        case Trust::trusted:
            return {};
        case Trust::not_own:
            return {Cause::plan_not_own, 0};
        case Trust::open:
            return {Cause::plan_open, 0};
    }
    return {};
}

// Why the file open as `descriptor` may not take a new plan: it must be a plain file of this
// user's that begins as a plan.
Failure not_a_plan_to_take(int descriptor) noexcept
{
    struct stat status {};
    std::array<char, 64> beginning{};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        return {Cause::not_a_plan, 0};
    }
    const ssize_t read_size = pread(descriptor, beginning.data(), beginning.size(), 0);
    if (read_size <= 0 ||
        !plan::begins_a_plan(std::string_view(beginning.data(), std::size_t(read_size)))) {
        return {Cause::not_a_plan, 0};
    }
    return untrusted(status);
}

}  // namespace

PlanFile* create_plan_file(const char* path, Failure& failure) noexcept
{
    // For this user's eyes alone: a plan names what he keeps and what goes.
    int descriptor = open(path, plan_flags | O_CREAT | O_EXCL, 0600);
    if (descriptor < 0 && errno == EEXIST) {
        // An earlier plan is taken over only once it is read as one of this user's, through no
        // link.
        descriptor = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0 && errno == ELOOP) {
            failure = {Cause::not_a_plan, 0};
            return nullptr;
        }
        if (descriptor >= 0) {
            if (const Failure refused = not_a_plan_to_take(descriptor); refused.failed()) {
                close(descriptor);
                failure = refused;
                return nullptr;
            }
        }
        if (descriptor >= 0 && ftruncate(descriptor, 0) != 0) {
            failure = Failure::of_system(errno);
            close(descriptor);
            return nullptr;
        }
    }
    if (descriptor < 0) {
        failure = Failure::of_system(errno);
        return nullptr;
    }
    return state_of_open(descriptor, &PlanFile::descriptor, close, failure);
}

bool write_plan_file(PlanFile& file, std::string_view text) noexcept
{
    while (!text.empty()) {
        const ssize_t written = write(file.descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(std::size_t(written));
    }
    return true;
}

Failure close_plan_file(PlanFile* file) noexcept
{
    Failure failure;
    if (fsync(file->descriptor) != 0) {
        failure = Failure::of_system(errno);
    }
    if (close(file->descriptor) != 0 && !failure.failed()) {
        failure = Failure::of_system(errno);
    }
    delete file;
    return failure;
}

class PlanSource {
public:
    int descriptor = -1;
    std::size_t size = 0;
    bool regular = false;
};

PlanSource* open_plan_source(const char* path, Failure& failure) noexcept
{
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        failure = Failure::of_system(errno);
        return nullptr;
    }
    // Opened without waiting for a FIFO's writer, but read waiting for what one writes: a plan
    // piped in, as by --apply=<(sed ... PLAN), comes whole.
    struct stat status {};
    const int flags = fcntl(descriptor, F_GETFL);
    if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode) || flags < 0 ||
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failure = Failure::of_system(S_ISDIR(status.st_mode) ? EISDIR : errno);
        close(descriptor);
        return nullptr;
    }
    // Judged as opened, so that a plan piped in from this user's own command passes.
    if (const Failure refused = untrusted(status); refused.failed()) {
        failure = refused;
        close(descriptor);
        return nullptr;
    }
    auto* const source = new (std::nothrow) PlanSource;
    if (source == nullptr) {
        failure = Failure::of_system(ENOMEM);
        close(descriptor);
        return nullptr;
    }
    source->descriptor = descriptor;
    source->regular = S_ISREG(status.st_mode);
    source->size = source->regular ? std::size_t(status.st_size) : 0;
    return source;
}

long long read_plan_source(PlanSource& source, char* bytes, std::size_t room,
                           Failure& failure) noexcept
{
    ssize_t got = -1;
    do {
        got = read(source.descriptor, bytes, room);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        failure = Failure::of_system(errno);
    }
    return got;
}

std::size_t plan_source_size(const PlanSource& source) noexcept
{
    return source.size;
}

bool rewind_plan_source(PlanSource& source) noexcept
{
    return source.regular && lseek(source.descriptor, 0, SEEK_SET) == 0;
}

void close_plan_source(PlanSource* source) noexcept
{
    close(source->descriptor);
    delete source;
}

Failure plan_folder(const Directory& directory, std::string& path, std::string& identity)
{
    Path absolute{};
    struct stat folder {};
    struct statfs file_system {};
    if (!folder_path(directory, absolute, folder) ||
        fstatfs(directory.descriptor, &file_system) != 0) {
        return Failure::of_system(errno);
    }
    path = absolute.data();
    // The file system's ID outlasts a remount where it is drawn from its UUID (ext4, XFS,
    // btrfs); where it is none, the device number is all there is.
    std::array<int, 2> id{};
    static_assert(sizeof id == sizeof file_system.f_fsid);
    std::memcpy(id.data(), &file_system.f_fsid, sizeof id);
    const auto number = [&](std::uint64_t value, int base) {
        std::array<char, 24> digits{};
        identity.append(digits.data(),
                        std::to_chars(digits.begin(), digits.end(), value, base).ptr);
    };
    identity.clear();
    if (id[0] != 0 || id[1] != 0) {
        identity.append("fsid ");
        number(static_cast<std::uint32_t>(id[0]), 16);
        identity.append(":");
        number(static_cast<std::uint32_t>(id[1]), 16);
    } else {
        identity.append("device ");
        number(folder.st_dev, 10);
    }
    identity.append(" inode ");
    number(folder.st_ino, 10);
    return {};
}

}  // namespace dirsweep
