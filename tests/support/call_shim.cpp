// A library preloaded into a program under test (LD_PRELOAD) that meets a race on every run: just
// before the first call of a chosen kind whose path ends with a chosen name, it runs a shell
// command; and it can make every call of one kind fail with an errno. Set by the environment,
// which it clears at once, so that the command and anything it starts run without it:
//
//     DIRSWEEP_SHIM_BEFORE=mkdir,mkdirat   the calls the step comes before
//     DIRSWEEP_SHIM_NAME=.Trash-0          the last part of their path
//     DIRSWEEP_SHIM_RUN='shell command'    the step, run once
//     DIRSWEEP_SHIM_REFUSE=renameat2       calls that always fail, each with its own errno
//                                          where one follows a colon (linkat:1) ...
//     DIRSWEEP_SHIM_ERRNO=22               ... else with this one
//     DIRSWEEP_SHIM_WRITES=1               write (to a file, not to the standard streams) is
//                                          refused only after this many went through
//
// Only what the trash's moves and the restore call is wrapped: mkdir, mkdirat, openat, fstatat,
// renameat, renameat2, linkat, unlinkat, readlink (how an open folder's path is read), and write
// to a descriptor above the standard streams.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct Shim {
    std::string before;
    std::string name;
    std::string step;
    std::string refused;
    int error = 0;
    long writes_allowed = 0;
    bool stepped = false;
};

Shim& shim()
{
    static Shim settings;
    return settings;
}

std::string taken(const char* variable)
{
    const char* value = std::getenv(variable);
    std::string kept = value == nullptr ? "" : value;
    (void)unsetenv(variable);
    return kept;
}

[[gnu::constructor]] void read_settings()
{
    Shim& settings = shim();
    settings.before = ',';
    settings.before.append(taken("DIRSWEEP_SHIM_BEFORE")).push_back(',');
    settings.name = taken("DIRSWEEP_SHIM_NAME");
    settings.step = taken("DIRSWEEP_SHIM_RUN");
    settings.refused = taken("DIRSWEEP_SHIM_REFUSE");
    settings.error =
        static_cast<int>(std::strtol(taken("DIRSWEEP_SHIM_ERRNO").c_str(), nullptr, 10));
    settings.writes_allowed = std::strtol(taken("DIRSWEEP_SHIM_WRITES").c_str(), nullptr, 10);
    (void)unsetenv("LD_PRELOAD");
}

// Runs the step before `call` on `path` where it is due; true when the call is to fail.
bool meet(const char* call, const char* path)
{
    Shim& settings = shim();
    const std::string_view named(path);
    const std::string_view last = named.substr(named.rfind('/') + 1);
    std::string listed(1, ',');
    listed.append(call).push_back(',');
    if (!settings.stepped && !settings.step.empty() && last == settings.name &&
        settings.before.find(listed) != std::string::npos) {
        settings.stepped = true;
        (void)std::system(settings.step.c_str());  // NOLINT(cert-env33-c): the step is a command
    }
    // Each refused call is "call" or "call:errno", the list's items parted by commas.
    std::string_view rest = settings.refused;
    while (!rest.empty()) {
        const std::string_view item = rest.substr(0, rest.find(','));
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
        const std::size_t colon = item.find(':');
        if (item.substr(0, colon) == call) {
            errno = colon == std::string_view::npos
                        ? settings.error
                        : static_cast<int>(std::strtol(std::string(item.substr(colon + 1)).c_str(),
                                                       nullptr, 10));
            return true;
        }
    }
    return false;
}

// The C library's own function of that name, which dlsym can only give as a data pointer.
template <typename Function>
Function next(const char* call)
{
    return reinterpret_cast<Function>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        dlsym(RTLD_NEXT, call));
}

}  // namespace

// The wrappers keep the C library's signatures; its parameter names are reserved ones.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

int mkdir(const char* path, mode_t mode)
{
    return meet("mkdir", path) ? -1 : next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int mkdirat(int folder, const char* path, mode_t mode)
{
    return meet("mkdirat", path)
               ? -1
               : next<int (*)(int, const char*, mode_t)>("mkdirat")(folder, path, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        // The analyzer does not see va_start above.
        mode = va_arg(arguments, mode_t);  // NOLINT(clang-analyzer-valist.Uninitialized)
        va_end(arguments);
    }
    return meet("openat", path)
               ? -1
               : next<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
}

int fstatat(int folder, const char* path, struct stat* status, int flags)
{
    return meet("fstatat", path) ? -1
                                 : next<int (*)(int, const char*, struct stat*, int)>("fstatat")(
                                       folder, path, status, flags);
}

int fstatat64(int folder, const char* path, struct stat64* status, int flags)
{
    return meet("fstatat", path) ? -1
                                 : next<int (*)(int, const char*, struct stat64*, int)>(
                                       "fstatat64")(folder, path, status, flags);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to)
{
    return meet("renameat", from) ? -1
                                  : next<int (*)(int, const char*, int, const char*)>("renameat")(
                                        from_folder, from, to_folder, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags)
{
    return meet("renameat2", from) ? -1
                                   : next<int (*)(int, const char*, int, const char*, unsigned)>(
                                         "renameat2")(from_folder, from, to_folder, to, flags);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags)
{
    return meet("linkat", from) ? -1
                                : next<int (*)(int, const char*, int, const char*, int)>("linkat")(
                                      from_folder, from, to_folder, to, flags);
}

ssize_t readlink(const char* path, char* buffer, size_t size)
{
    return meet("readlink", path)
               ? -1
               : next<ssize_t (*)(const char*, char*, size_t)>("readlink")(path, buffer, size);
}

ssize_t write(int file, const void* bytes, size_t size)
{
    constexpr int last_standard_stream = 2;
    Shim& settings = shim();
    if (file > last_standard_stream && settings.writes_allowed-- <= 0 && meet("write", "")) {
        return -1;
    }
    return next<ssize_t (*)(int, const void*, size_t)>("write")(file, bytes, size);
}

int unlinkat(int folder, const char* path, int flags)
{
    return meet("unlinkat", path)
               ? -1
               : next<int (*)(int, const char*, int)>("unlinkat")(folder, path, flags);
}
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
