#include "programs.hpp"

int main(int count, char** arguments)
{
    return dirsweep::run_dirsweep_restore(count, arguments);
}
