#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <new>

#include "platform.hpp"

namespace dirsweep {

class Directory {
public:
    enum class State { unstarted, listing, ended };

    wchar_t pattern[MAX_PATH + 2] = {};  // the directory's full path, a separator and '*'
    State state = State::unstarted;
    int error = 0;
    intptr_t search = -1;
    _wfinddata_t found = {};
};

Directory* open_working_directory() noexcept
{
    wchar_t path[MAX_PATH];
    if (_wfullpath(path, L".", MAX_PATH) == nullptr) {
        return nullptr;
    }
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return nullptr;
    }
    auto* directory = new (std::nothrow) Directory;
    if (directory == nullptr) {
        return nullptr;
    }
    const std::size_t length = std::wcslen(path);
    std::wmemcpy(directory->pattern, path, length);
    std::size_t end = length;
    if (length == 0 || (path[length - 1] != L'\\' && path[length - 1] != L'/')) {
        directory->pattern[end++] = L'\\';
    }
    directory->pattern[end++] = L'*';
    directory->pattern[end] = L'\0';
    return directory;
}

namespace {

// The search reports the end of the names as ENOENT; any other error broke the listing off.
void end_listing(Directory& directory) noexcept
{
    directory.error = errno == ENOENT ? 0 : errno;
    directory.state = Directory::State::ended;
}

}  // namespace

const wchar_t* read_name(Directory& directory) noexcept
{
    switch (directory.state) {
        case Directory::State::unstarted:
            directory.search = _wfindfirst(directory.pattern, &directory.found);
            if (directory.search == -1) {
                end_listing(directory);
                return nullptr;
            }
            directory.state = Directory::State::listing;
            return directory.found.name;
        case Directory::State::listing:
            if (_wfindnext(directory.search, &directory.found) == 0) {
                return directory.found.name;
            }
            end_listing(directory);
            // The search ends here, so that closing after a walk has nothing left to fail.
            _findclose(directory.search);
            return nullptr;
        case Directory::State::ended:
            break;
    }
    return nullptr;
}

int listing_error(const Directory& directory) noexcept
{
    return directory.error;
}

Refusal refusal(Directory& directory, const wchar_t* /*name*/) noexcept
{
    // The find record holds the entry's attributes, so this needs no call of its own.
    if ((directory.found.attrib & _A_SUBDIR) != 0) {
        return Refusal::directory;
    }
    return (directory.found.attrib & _A_RDONLY) != 0 ? Refusal::read_only : Refusal::none;
}

bool delete_entry(Directory& directory, const wchar_t* name) noexcept
{
    // _wremove refuses directories and read-only files too, and files held open elsewhere.
    return refusal(directory, name) == Refusal::none && _wremove(name) == 0;
}

void report_failed_deletion(const wchar_t* name) noexcept
{
    // The message shows the name in the ANSI code page. Best-fit mapping would show a different
    // name (Č as C); a character the code page lacks is shown as '?' instead. A UTF-8 code page
    // holds every name and takes no such flags.
    const bool utf8 = GetACP() == CP_UTF8;
    char shown[4 * (max_name_length + 1)];
    if (WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, name, -1, shown, sizeof shown,
                            utf8 ? nullptr : "?", nullptr) == 0) {
        shown[0] = '\0';
    }
    // A message that cannot be written changes nothing about the sweep.
    (void)std::fprintf(stderr, "nelze smazat: %s\n", shown);
}

int close_directory(Directory* directory) noexcept
{
    int result = 0;
    if (directory->state == Directory::State::listing) {
        result = _findclose(directory->search);
    }
    delete directory;
    return result;
}

bool change_directory(const wchar_t* path) noexcept
{
    return _wchdir(path) == 0;
}

std::string_view name_as_utf8(const wchar_t* name, std::span<char> buffer) noexcept
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, buffer.data(),
                                           static_cast<int>(buffer.size()), nullptr, nullptr);
    return length > 0 ? std::string_view(buffer.data(), static_cast<std::size_t>(length - 1))
                      : std::string_view();
}

bool write_output(std::string_view text) noexcept
{
    // A console shows every name exactly only when it is given UTF-16; anything else takes the
    // UTF-8 bytes as they are.
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output == INVALID_HANDLE_VALUE || GetConsoleMode(output, &mode) == 0) {
        _setmode(_fileno(stdout), _O_BINARY);
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    }
    wchar_t wide[1024];
    while (!text.empty()) {
        // Whole characters only: a UTF-8 lead byte starts each piece.
        std::size_t piece = std::min<std::size_t>(text.size(), 512);
        while (piece > 1 && piece < text.size() &&
               (static_cast<unsigned char>(text[piece]) & 0xC0U) == 0x80U) {
            --piece;
        }
        const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(piece),
                                               wide, static_cast<int>(std::size(wide)));
        DWORD written = 0;
        if (length <= 0 ||
            WriteConsoleW(output, wide, static_cast<DWORD>(length), &written, nullptr) == 0) {
            return false;
        }
        text.remove_prefix(piece);
    }
    return true;
}

}  // namespace dirsweep
