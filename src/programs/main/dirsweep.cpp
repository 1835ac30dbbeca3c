#include "programs/programs.hpp"

// Prunes the working directory.
int main(int count, char** /*arguments*/)
{
    return dirsweep::run_dirsweep(count);
}
