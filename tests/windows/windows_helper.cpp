// What the Windows tests need done from inside Wine, where the program under test runs:
//
//     windows_helper attributes NAME hidden|system|both   sets the file's attributes
//     windows_helper hold NAME shared|exclusive|writing PROGRAM [ARGUMENT...]
//                                  holds NAME open, as a player holds a video, while PROGRAM
//                                  runs in the same folder; shared lets it be deleted, writing
//                                  holds it open for writing as a sweep holds its record
//
// hold exits with PROGRAM's status, or 125 when it cannot do its part. Wine's server enforces
// share modes between the processes of one prefix, as Windows does.

#include <process.h>
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int cannot = 125;

int set_attributes(const wchar_t* name, const wchar_t* which)
{
    DWORD attributes = 0;
    if (std::wcscmp(which, L"hidden") == 0) {
        attributes = FILE_ATTRIBUTE_HIDDEN;
    } else if (std::wcscmp(which, L"system") == 0) {
        attributes = FILE_ATTRIBUTE_SYSTEM;
    } else if (std::wcscmp(which, L"both") == 0) {
        attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    } else {
        return cannot;
    }
    return SetFileAttributesW(name, attributes) != 0 ? 0 : cannot;
}

int hold_while_running(const wchar_t* name, const wchar_t* mode, wchar_t** program)
{
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD access = GENERIC_READ;
    if (std::wcscmp(mode, L"shared") == 0) {
        share |= FILE_SHARE_DELETE;
    } else if (std::wcscmp(mode, L"writing") == 0) {
        share = FILE_SHARE_READ;
        access = GENERIC_WRITE;
    } else if (std::wcscmp(mode, L"exclusive") != 0) {
        return cannot;
    }
    HANDLE held =
        CreateFileW(name, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        return cannot;
    }
    // The C runtime joins the arguments into one command line without quoting them.
    std::vector<std::wstring> quoted;
    for (wchar_t** argument = program; *argument != nullptr; ++argument) {
        quoted.push_back(L"\"" + std::wstring(*argument) + L"\"");
    }
    std::vector<const wchar_t*> arguments;
    arguments.reserve(quoted.size() + 1);
    for (const std::wstring& each : quoted) {
        arguments.push_back(each.c_str());
    }
    arguments.push_back(nullptr);
    const intptr_t status = _wspawnv(_P_WAIT, program[0], arguments.data());
    CloseHandle(held);
    return status == -1 ? cannot : static_cast<int>(status);
}

}  // namespace

int wmain(int count, wchar_t** arguments)
{
    if (count == 4 && std::wcscmp(arguments[1], L"attributes") == 0) {
        return set_attributes(arguments[2], arguments[3]);
    }
    if (count >= 5 && std::wcscmp(arguments[1], L"hold") == 0) {
        return hold_while_running(arguments[2], arguments[3], arguments + 4);
    }
    return cannot;
}
