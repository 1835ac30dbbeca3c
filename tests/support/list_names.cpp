// Prints the names of the working directory's entries in the order the platform lists them, each
// ended by a zero byte, as UTF-8 on Windows. Tests use it to learn the order a sweep meets.

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

int main()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _wfinddata_t found{};
    const intptr_t search = _wfindfirst(L"*", &found);
    if (search == -1) {
        return 1;
    }
    do {
        char name[4 * MAX_PATH];
        const int length =
            WideCharToMultiByte(CP_UTF8, 0, found.name, -1, name, sizeof name, nullptr, nullptr);
        if (length <= 0) {
            return 1;
        }
        (void)std::fwrite(name, 1, static_cast<size_t>(length), stdout);
    } while (_wfindnext(search, &found) == 0);
    _findclose(search);
    return 0;
}
#else
#include <dirent.h>

#include <cstring>

int main()
{
    DIR* directory = opendir(".");
    if (directory == nullptr) {
        return 1;
    }
    while (const dirent* entry = readdir(directory)) {
        (void)std::fwrite(entry->d_name, 1, std::strlen(entry->d_name) + 1, stdout);
    }
    return closedir(directory);
}
#endif
