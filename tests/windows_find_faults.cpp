// The find functions of src/windows/find.hpp with the faults a test asks for, for the test
// build of the Windows programs (*-faults.exe): Wine reads a whole folder at the first read and
// hides a listing that breaks off. DIRSWEEP_FIND_FAULT in the environment says which:
//     break K ERRNO   after K names the search fails with ERRNO
//     vanish K        after K names the search ends, and the folder is gone from then on
// Without it, they are the C runtime's.

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "windows/find.hpp"

namespace dirsweep {
namespace {

struct Fault {
    enum { none, break_off, vanish } kind = none;
    long after = 0;  // names found before the fault
    int error = 0;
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
    } else {
        return fault;
    }
    char* end = nullptr;
    fault.after = std::strtol(text + words.find(' '), &end, 10);
    fault.error = static_cast<int>(std::strtol(end, nullptr, 10));
    return fault;
}

// The names found so far, and whether the folder has gone.
long found_so_far = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
bool vanished = false;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Whether the next name is past the fault, which then takes its place.
bool faulted() noexcept
{
    const Fault fault = asked_for();
    if (fault.kind == Fault::none || found_so_far < fault.after) {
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
    return _wfindfirst64(pattern, found);
}

int find_next(intptr_t search, _wfinddata64_t* found) noexcept
{
    if (faulted()) {
        return -1;
    }
    return _wfindnext64(search, found);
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
