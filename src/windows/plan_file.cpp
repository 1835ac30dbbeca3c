// The Windows half of plan_file.hpp.

#include "plan/plan_file.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "plan/plan_format.hpp"
#include "text/utf8.hpp"
#include "windows/directory_record.hpp"

namespace dirsweep {

// Writes a plan to a file and reads one back, each through an owner of one open handle. A PlanFile
// is created, written in as many calls as wanted and closed; data is flushed only at the close, so
// a plan is known to be written only when that succeeds too. A PlanSource is opened, read piece by
// piece, rewound where it can be, and closed. plan_folder stands apart and makes the texts that
// name a folder, by its path and by its volume and index.
class PlanFile {
public:
    HANDLE handle = INVALID_HANDLE_VALUE;
};

namespace {

// Whether the file open as `file` is a plan: a plain file, no reparse point, that begins as one.
bool is_a_plan(HANDLE file) noexcept
{
    // Attributes and bytes are both read through the open handle, not by path, so the file judged
    // is the very one that create_plan_file then empties. The read moves the file's position.
    BY_HANDLE_FILE_INFORMATION information = {};
    std::array<char, 64> beginning{};
    DWORD got = 0;
    return GetFileInformationByHandle(file, &information) != 0 &&
           (information.dwFileAttributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           ReadFile(file, beginning.data(), static_cast<DWORD>(beginning.size()), &got, nullptr) !=
               0 &&
           plan::begins_a_plan(std::string_view(beginning.data(), got));
}

}  // namespace

PlanFile* create_plan_file(const wchar_t* path, Failure& failure) noexcept
{
    // A link is opened itself rather than followed, so is_a_plan sees its reparse attribute and
    // refuses it.
    constexpr DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    // CREATE_NEW never touches a file that exists, so nothing is emptied before it has been
    // judged.
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        // An earlier plan is taken over only once it is read as one, and never a link.
        file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, flags, nullptr);
        if (file != INVALID_HANDLE_VALUE && !is_a_plan(file)) {
            CloseHandle(file);
            failure = {Cause::not_a_plan, 0};
            return nullptr;
        }
        // SetEndOfFile cuts at the current position, which is_a_plan has moved by up to 64 bytes;
        // without going back to the start, that much of the earlier plan would stay in front of
        // the new one.
        if (file != INVALID_HANDLE_VALUE &&
            (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
             SetEndOfFile(file) == 0)) {
            failure = Failure::of_system(path_error());
            CloseHandle(file);
            return nullptr;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        failure = Failure::of_system(path_error());
        return nullptr;
    }
    return state_of_open(file, &PlanFile::handle, CloseHandle, failure);
}

// Written at most 1 MiB at a time, so 2.5 MiB take at least three writes. Empty text succeeds
// without a write. The reason for a failure is left in errno.
bool write_plan_file(PlanFile& file, std::string_view text) noexcept
{
    while (!text.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1U << 20U));
        if (WriteFile(file.handle, text.data(), size, &written, nullptr) == 0 || written == 0) {
            errno = EIO;
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

// The first failure is the one told, but the handle is closed and the memory freed either way, so
// `file` must not be null or used again.
Failure close_plan_file(PlanFile* file) noexcept
{
    Failure failure;
    if (FlushFileBuffers(file->handle) == 0) {
        failure = Failure::of_system(EIO);
    }
    if (CloseHandle(file->handle) == 0 && !failure.failed()) {
        failure = Failure::of_system(EIO);
    }
    delete file;
    return failure;
}

class PlanSource {
public:
    HANDLE handle = INVALID_HANDLE_VALUE;
    // The size at opening, or 0 where it cannot be told, so 0 does not prove that there is nothing
    // to read.
    std::size_t size = 0;
    bool on_disk = false;
};

// Sharing for writing lets this open a file that a PlanFile still holds open. Links are followed
// here.
PlanSource* open_plan_source(const wchar_t* path, Failure& failure) noexcept
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure = Failure::of_system(path_error());
        return nullptr;
    }
    auto* const source = new (std::nothrow) PlanSource;
    if (source == nullptr) {
        failure = Failure::of_system(ENOMEM);
        CloseHandle(file);
        return nullptr;
    }
    LARGE_INTEGER size{};
    source->handle = file;
    source->size =
        GetFileSizeEx(file, &size) != 0 && size.QuadPart > 0 ? std::size_t(size.QuadPart) : 0;
    source->on_disk = GetFileType(file) == FILE_TYPE_DISK;
    return source;
}

// Gives the count of bytes read, which may be less than `room`, 0 at the end of a file and -1 on
// failure. One call asks for at most 1 GiB, which fits a DWORD.
long long read_plan_source(PlanSource& source, char* bytes, std::size_t room,
                           Failure& failure) noexcept
{
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(room, 1U << 30U));
    if (ReadFile(source.handle, bytes, wanted, &got, nullptr) == 0) {
        failure = Failure::of_system(path_error());
        return -1;
    }
    return got;
}

std::size_t plan_source_size(const PlanSource& source) noexcept
{
    return source.size;
}

// Only a file on disk can be read again from its start; for a pipe or a console this is false.
bool rewind_plan_source(PlanSource& source) noexcept
{
    LARGE_INTEGER start{};
    return source.on_disk && SetFilePointerEx(source.handle, start, nullptr, FILE_BEGIN) != 0;
}

void close_plan_source(PlanSource* source) noexcept
{
    CloseHandle(source->handle);
    delete source;
}

Failure plan_folder(const Directory& directory, std::string& path, std::string& identity)
{
    std::wstring_view folder(directory.path, directory.folder_length);
    // "C:\plans\" becomes "C:\plans", but "C:\" keeps its separator, since "C:" alone means the
    // drive's current folder.
    while (folder.size() > 1 && folder.ends_with(L'\\') && !folder.ends_with(L":\\")) {
        folder.remove_suffix(1);
    }
    try {
        path.resize(4 * folder.size() + 4);
        path.resize(utf8_of_units(folder, std::span<char>(path)));
    } catch (const std::bad_alloc&) {
        return Failure::of_system(ENOMEM);
    }
    // A 64-bit value has at most 20 decimal digits, so 24 places are enough for either base.
    const auto number = [&](std::uint64_t value, int base) {
        std::array<char, 24> digits{};
        identity.append(digits.data(),
                        std::to_chars(digits.begin(), digits.end(), value, base).ptr);
    };
    identity.assign("volume ");
    number(directory.index.volume, 16);
    identity.append(" index ");
    // The two halves form one 64-bit number: high 1 and low 5 give 4294967301, and on volume
    // 0x1A2B the text is "volume 1a2b index 4294967301".
    number((static_cast<std::uint64_t>(directory.index.high) << 32U) | directory.index.low, 10);
    return {};
}

}  // namespace dirsweep
