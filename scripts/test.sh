#!/usr/bin/env bash
# Builds dirsweep and runs every test: the walk, and the program end to end, natively, under
# valgrind's memcheck when valgrind is present, and as the 32- and 64-bit Windows programs under
# Wine when the cross compilers and Wine are present, each with injected faults where FUSE is there;
# then the whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# The Windows build, memcheck and the fault-injecting file system are installed where this user
# may install; where not, setup says what is missing and their tests are skipped, said so below.
for part in windows memcheck fuse; do
    bash scripts/setup.sh "$part" || true
done
warnings=()
[[ "${CI:-}" == true ]] && warnings+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
options=("${warnings[@]}")

skipped=""
if command -v i686-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
    cmake --preset windows-x86 "${warnings[@]}" >/dev/null
    cmake --build --preset windows-x86
    options+=(-DDIRSWEEP_WINDOWS_BUILD="$PWD/build/windows-x86")
    if command -v x86_64-w64-mingw32-g++ >/dev/null && [[ -x /usr/lib/wine/wine64 ]]; then
        cmake --preset windows-x64 "${warnings[@]}" >/dev/null
        cmake --build --preset windows-x64
        options+=(-DDIRSWEEP_WINDOWS_X64_BUILD="$PWD/build/windows-x64")
    else
        skipped="SKIPPED: the 64-bit Windows tests, for want of the x86-64 cross compiler and wine64 (bash scripts/setup.sh windows)"
        options+=(-DDIRSWEEP_WINDOWS_X64_BUILD=)
        echo "$skipped"
    fi
else
    skipped="SKIPPED: the Windows tests, for want of the i686 cross compiler and Wine (bash scripts/setup.sh windows brings both)"
    options+=(-DDIRSWEEP_WINDOWS_BUILD= -DDIRSWEEP_WINDOWS_X64_BUILD=)
    echo "$skipped"
fi
if command -v valgrind >/dev/null; then
    options+=(-DDIRSWEEP_MEMCHECK=ON)
else
    skipped+="${skipped:+$'\n'}SKIPPED: the memcheck suite, for want of valgrind (bash scripts/setup.sh memcheck)"
    options+=(-DDIRSWEEP_MEMCHECK=OFF)
fi
if ! pkg-config --exists fuse3 2>/dev/null || ! command -v fusermount3 >/dev/null ||
    [[ ! -r /dev/fuse || ! -w /dev/fuse ]]; then
    skipped+="${skipped:+$'\n'}SKIPPED: the injected-fault tests, for want of libfuse3-dev, fusermount3 or access to /dev/fuse (bash scripts/setup.sh fuse)"
fi
cmake --preset default "${options[@]}" >/dev/null
cmake --build --preset default
ctest --preset default

sanitized=("${warnings[@]}" -DDIRSWEEP_WINDOWS_BUILD= -DDIRSWEEP_WINDOWS_X64_BUILD= -DDIRSWEEP_MEMCHECK=OFF)
cmake --preset asan "${sanitized[@]}" >/dev/null
cmake --build --preset asan
ctest --preset asan
[[ -z "$skipped" ]] || echo "$skipped"
