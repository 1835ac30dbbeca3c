#!/usr/bin/env bash
# Checks formatting, then runs clang-tidy and cppcheck on the project's code and groff on the
# manual pages; fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh lint
mapfile -t sources < <(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp')
clang-format --dry-run -Werror "${sources[@]}"
cmake --preset default >/dev/null
mapfile -t posix_units < <(git ls-files 'src/*.cpp' | grep -v src/windows/)
mapfile -t posix_tests < <(git ls-files 'tests/*.cpp' | grep -v -e tests/windows/windows_ -e /fuzz_)
# A unit a process, as many at once as there are cores: one process checks its units one after
# another, which on two cores takes most of the whole check's time. The static analyzer's paths
# through the tests, which are mostly GoogleTest's macros, cost more than half of their check and
# find nothing the tests themselves would not; the tests get every other check.
jobs=$(nproc)
printf '%s\0' "${posix_units[@]}" |
    xargs -0 -n 1 -P "$jobs" clang-tidy --quiet -p build/default 2>/dev/null
printf '%s\0' "${posix_tests[@]}" |
    xargs -0 -n 1 -P "$jobs" clang-tidy --quiet -p build/default '--checks=-clang-analyzer-*' \
        2>/dev/null
# The Windows layer, checked with the cross compiler's own headers where it is installed; the
# in-process tests with those of the POSIX-thread compiler they are built with, which Debian's
# GoogleTest needs.
windows_tidy() {
    local compiler=$1
    shift
    mapfile -t cross_includes < <("$compiler" -E -x c++ -v - </dev/null 2>&1 |
        sed -n '/^#include <...> search starts here:/,/^End of search list./p' | sed -n 's/^ \(\/.*\)/-isystem\1/p')
    printf '%s\0' "$@" | xargs -0 -I '{}' -P "$jobs" clang-tidy --quiet '{}' -- \
        --target=i686-w64-mingw32 -std=c++20 -nostdinc++ -nostdlibinc "${cross_includes[@]}" -Isrc \
        -isystem/usr/src/googletest/googletest/include -D_WIN32_WINNT=0x0600 2>/dev/null
}
if command -v i686-w64-mingw32-g++ >/dev/null; then
    windows_tidy i686-w64-mingw32-g++ src/windows/*.cpp tests/windows/windows_helper.cpp \
        tests/windows/windows_find_faults.cpp tests/windows/windows_recycle_bin_faults.cpp
fi
if command -v i686-w64-mingw32-g++-posix >/dev/null; then
    windows_tidy i686-w64-mingw32-g++-posix tests/windows/windows_trash_test.cpp
fi
cppcheck --quiet -j "$jobs" --error-exitcode=1 --enable=warning,style,performance,portability \
    --std=c++20 --library=googletest --inline-suppr --suppressions-list=tests/cppcheck-suppressions.txt \
    -Isrc -Itests src tests
# The manual pages: groff's own warnings, all of them, and no line wider than a terminal.
for page in docs/*.1; do
    warnings=$(groff -ww -z -man "$page" 2>&1)
    [[ -z "$warnings" ]] || { echo "$page: $warnings" >&2; exit 1; }
    # Counted in bytes, which no locale changes, and never fewer than the characters.
    wide=$(MANWIDTH=80 man -l "$page" 2>/dev/null | LC_ALL=C awk 'length > 80')
    [[ -z "$wide" ]] || { echo "$page: lines wider than 80 columns:" >&2; echo "$wide" >&2; exit 1; }
done
# The map of the code names every file of src/.
unmapped=$(git ls-files src | sed 's|^src/||' | while IFS= read -r file; do
    case $file in
        programs/main/*) file=programs/main/ ;;
    esac
    grep -qF "$file" docs/development.md || echo "$file"
done)
[[ -z "$unmapped" ]] || { echo "docs/development.md does not map:" $unmapped >&2; exit 1; }
echo "lint: clean"
