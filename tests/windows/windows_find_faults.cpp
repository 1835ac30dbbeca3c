// The find functions of src/windows/find.hpp with the faults a test asks for, for the test
// build of the Windows programs (*-faults.exe): Wine reads a whole folder at the first read and
// hides a listing that breaks off. DIRSWEEP_FIND_FAULT in the environment says which:
//     break K ERRNO   after K names the search fails with ERRNO
//     vanish K        after K names the search ends, and the folder is gone from then on
//     rename K A|B    once K names are found, A is renamed B (more pairs may follow: A|B|C|D),
//                     as another program may do while the folder is swept; with "closed" for
//                     K, once the search has ended, before the first removal of a sorted sweep
//     run K M|C       once K names are found, the POSIX shell runs command C (Wine starts a
//                     POSIX program), and the search waits until the file M, which C makes
//                     last, exists (for ten seconds at most): Wine gives no way to wait for it
// Without it, they are the C runtime's.

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "windows/find.hpp"

namespace dirsweep {
namespace {

struct Fault {
    enum { none, break_off, vanish, rename, run } kind = none;
    long after = 0;       // names found before the fault
    bool closed = false;  // the step waits for the search to end
    int error = 0;
    std::string_view step;  // rename: the pairs of paths; run: the marker and the command
};

Fault asked_for() noexcept
{
    Fault fault;
    const char* text = std::getenv("DIRSWEEP_FIND_FAULT");
    if (text == nullptr) {
        return fault;
    }
    const std::string_view words(text);
    if (words.starts_with("break ")) {
        fault.kind = Fault::break_off;
    } else if (words.starts_with("vanish ")) {
        fault.kind = Fault::vanish;
    } else if (words.starts_with("rename ")) {
        fault.kind = Fault::rename;
    } else if (words.starts_with("run ")) {
        fault.kind = Fault::run;
    } else {
        return fault;
    }
    char* end = nullptr;
    if (words.substr(words.find(' ') + 1).starts_with("closed ")) {
        fault.closed = true;
        fault.step = words.substr(words.find(' ') + std::string_view("closed ").size() + 1);
        return fault;
    }
    fault.after = std::strtol(text + words.find(' '), &end, 10);
    if (fault.kind == Fault::rename || fault.kind == Fault::run) {
        fault.step = words.substr(std::size_t(end - text) + 1);
        return fault;
    }
    fault.error = static_cast<int>(std::strtol(end, nullptr, 10));
    return fault;
}

// The names found so far, and whether the folder has gone.
long found_so_far = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
bool vanished = false;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

bool stepped = false;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Runs `command` in the POSIX shell, and waits for `marker` to exist.
void run_in_shell(const std::string& marker, const std::string& command) noexcept
{
    std::string line = "/bin/sh -c \"" + command + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (CreateProcessA("Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &started) == 0) {
        return;
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    for (int wait = 0; wait < 1000 && GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES;
         ++wait) {
        Sleep(10);
    }
}

// Takes the fault's step, once `after` names are found: each rename of a pair of paths, or the
// command.
void step_when_due(const Fault& fault, bool search_closed = false) noexcept
{
    if ((fault.kind != Fault::rename && fault.kind != Fault::run) || stepped ||
        found_so_far < fault.after || fault.closed != search_closed) {
        return;
    }
    stepped = true;
    if (fault.kind == Fault::run) {
        const std::size_t bar = fault.step.find('|');
        run_in_shell(std::string(fault.step.substr(0, bar)),
                     std::string(fault.step.substr(bar + 1)));
        return;
    }
    for (std::string_view rest = fault.step; !rest.empty();) {
        const std::size_t bar = rest.find('|');
        const std::size_t next = rest.find('|', bar + 1);
        const std::string from(rest.substr(0, bar));
        const std::string to(rest.substr(bar + 1, next - bar - 1));
        (void)MoveFileExA(from.c_str(), to.c_str(), 0);
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
}

// Whether the next name is past the fault, which then takes its place.
bool faulted() noexcept
{
    const Fault fault = asked_for();
    if (fault.kind == Fault::none || fault.kind == Fault::rename || fault.kind == Fault::run ||
        found_so_far < fault.after) {
        ++found_so_far;
        return false;
    }
    vanished = fault.kind == Fault::vanish;
    errno = fault.kind == Fault::vanish ? ENOENT : fault.error;
    return true;
}

}  // namespace

intptr_t find_first(const wchar_t* pattern, _wfinddata64_t* found) noexcept
{
    if (faulted()) {
        return -1;
    }
    const intptr_t search = _wfindfirst64(pattern, found);
    step_when_due(asked_for());
    return search;
}

int find_next(intptr_t search, _wfinddata64_t* found) noexcept
{
    if (faulted()) {
        return -1;
    }
    const int next = _wfindnext64(search, found);
    step_when_due(asked_for());
    return next;
}

int find_close(intptr_t search) noexcept
{
    const int closed = _findclose(search);
    step_when_due(asked_for(), true);
    return closed;
}

bool still_there(const wchar_t* path) noexcept
{
    if (vanished) {
        return false;
    }
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace dirsweep
