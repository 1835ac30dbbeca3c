#include "programs/programs.hpp"

#ifdef _WIN32
// The wide entry point, so that a directory named outside the ANSI code page arrives whole.
int wmain(int count, wchar_t** arguments)
{
    return dirsweep::run_dirsweep_restore(count, arguments);
}
#else
int main(int count, char** arguments)
{
    return dirsweep::run_dirsweep_restore(count, arguments);
}
#endif
