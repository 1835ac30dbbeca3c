# Warnings for every target of the project; CI turns them into errors with
# CMAKE_COMPILE_WARNING_AS_ERROR.
add_library(dirsweep_warnings INTERFACE)
target_compile_options(dirsweep_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
    -Wnon-virtual-dtor -Wcast-align -Wformat=2 -Wdouble-promotion)
