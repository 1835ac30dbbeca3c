#!/usr/bin/env bash
# Builds dirsweep and runs every test: the walk, and the programs end to end, natively, under
# valgrind's memcheck, as the 32- and 64-bit Windows programs under Wine, each with injected
# faults on a FUSE folder; then the whole suite again with AddressSanitizer and
# UndefinedBehaviorSanitizer. What it needs it installs where this user may install; a suite it
# cannot run is named at the end, with the reason.
#
#     bash scripts/test.sh            everything (what CI runs)
#     bash scripts/test.sh --native   the Linux suites alone: no Wine, no cross compilers
#
# In CI (CI=true) nothing may be skipped: a missing suite or a skipped case fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

native_only=false
case "${1:-}" in
    --native) native_only=true ;;
    "") ;;
    *) echo "usage: bash scripts/test.sh [--native]" >&2; exit 2 ;;
esac
in_ci=false
[[ "${CI:-}" == true ]] && in_ci=true

bash scripts/setup.sh
parts=(memcheck fuse trash)
$native_only || parts=(windows "${parts[@]}")
for part in "${parts[@]}"; do
    bash scripts/setup.sh "$part" || true
done
warnings=()
$in_ci && warnings+=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
options=("${warnings[@]}")

skipped=()
if $native_only; then
    skipped+=("the Windows suites: left out by --native")
    options+=(-DDIRSWEEP_WINDOWS_BUILD= -DDIRSWEEP_WINDOWS_X64_BUILD= -DDIRSWEEP_WINDOWS_TESTS_BUILD= -DDIRSWEEP_WINDOWS_X64_TESTS_BUILD=)
elif command -v i686-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
    cmake --preset windows-x86 "${warnings[@]}" >/dev/null
    cmake --build --preset windows-x86
    cmake --preset windows-x86-tests "${warnings[@]}" >/dev/null
    cmake --build --preset windows-x86-tests
    options+=(-DDIRSWEEP_WINDOWS_BUILD="$PWD/build/windows-x86"
        -DDIRSWEEP_WINDOWS_TESTS_BUILD="$PWD/build/windows-x86-tests")
    if command -v x86_64-w64-mingw32-g++ >/dev/null && [[ -x /usr/lib/wine/wine64 ]]; then
        cmake --preset windows-x64 "${warnings[@]}" >/dev/null
        cmake --build --preset windows-x64
        cmake --preset windows-x64-tests "${warnings[@]}" >/dev/null
        cmake --build --preset windows-x64-tests
        options+=(-DDIRSWEEP_WINDOWS_X64_BUILD="$PWD/build/windows-x64"
            -DDIRSWEEP_WINDOWS_X64_TESTS_BUILD="$PWD/build/windows-x64-tests")
    else
        skipped+=("the 64-bit Windows suite: the x86-64 cross compiler or wine64 is missing (bash scripts/setup.sh windows)")
        options+=(-DDIRSWEEP_WINDOWS_X64_BUILD= -DDIRSWEEP_WINDOWS_X64_TESTS_BUILD=)
    fi
else
    skipped+=("the Windows suites: the i686 cross compiler or Wine is missing (bash scripts/setup.sh windows)")
    options+=(-DDIRSWEEP_WINDOWS_BUILD= -DDIRSWEEP_WINDOWS_X64_BUILD= -DDIRSWEEP_WINDOWS_TESTS_BUILD= -DDIRSWEEP_WINDOWS_X64_TESTS_BUILD=)
fi
if command -v valgrind >/dev/null; then
    options+=(-DDIRSWEEP_MEMCHECK=ON)
else
    skipped+=("the memcheck suite: valgrind is missing (bash scripts/setup.sh memcheck)")
    options+=(-DDIRSWEEP_MEMCHECK=OFF)
fi
fuse_missing=()
pkg-config --exists fuse3 2>/dev/null || fuse_missing+=("libfuse3-dev (bash scripts/setup.sh fuse)")
command -v fusermount3 >/dev/null || fuse_missing+=("fusermount3 (bash scripts/setup.sh fuse)")
if [[ ! -e /dev/fuse ]]; then
    fuse_missing+=("/dev/fuse")
elif [[ ! -r /dev/fuse || ! -w /dev/fuse ]]; then
    fuse_missing+=("access to /dev/fuse, which this user may not open ($(stat -c %A /dev/fuse))")
fi
if [[ ${#fuse_missing[@]} -gt 0 ]]; then
    skipped+=("the injected-fault cases: missing $(IFS=';'; echo "${fuse_missing[*]}" | sed 's/;/, /g')")
fi
if $in_ci && [[ ${#skipped[@]} -gt 0 ]]; then
    printf 'FAILED: CI must run every suite, and cannot run %s\n' "${skipped[@]}" >&2
    exit 1
fi

# The verdict over every test run, as the last line whatever happens: "tests: N passed, M failed,
# K skipped".
passed=0 failed=0 skipped_cases=0
say_verdict() {
    echo "tests: $passed passed, $failed failed, $skipped_cases skipped"
}
trap say_verdict EXIT

# Runs one test preset, then names each case it skipped and says why, from the cases' own words.
run_tests() {
    local preset=$1 build=build/$1 status=0
    ctest --preset "$preset" | tee "$build/ctest-output.txt" || status=$?
    local summary total failed_here
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' \
        "$build/ctest-output.txt" | tail -1 || true)
    if [[ -z "$summary" ]]; then
        failed=$((failed + 1))  # ctest ended without its summary
        return 1
    fi
    failed_here=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$summary")
    local reasons
    reasons=$(awk '
        /^[0-9]+\/[0-9]+ Test: / { name = $3 }
        /: Skipped$/ { if ((getline reason) > 0) print "  " name ": " reason }
    ' "$build/Testing/Temporary/LastTest.log")
    local skipped_here=0
    [[ -z "$reasons" ]] || skipped_here=$(wc -l <<<"$reasons")
    passed=$((passed + total - failed_here - skipped_here))
    failed=$((failed + failed_here))
    skipped_cases=$((skipped_cases + skipped_here))
    if [[ -n "$reasons" ]]; then
        echo "Cases skipped in the $preset run, and why:"
        echo "$reasons"
        if $in_ci; then
            echo "FAILED: CI expects no skipped case" >&2
            status=1
        fi
    fi
    return "$status"
}

cmake --preset default "${options[@]}" >/dev/null
cmake --build --preset default
run_tests default

sanitized=("${warnings[@]}" -DDIRSWEEP_WINDOWS_BUILD= -DDIRSWEEP_WINDOWS_X64_BUILD=
    -DDIRSWEEP_WINDOWS_TESTS_BUILD= -DDIRSWEEP_WINDOWS_X64_TESTS_BUILD= -DDIRSWEEP_MEMCHECK=OFF)
cmake --preset asan "${sanitized[@]}" >/dev/null
cmake --build --preset asan
run_tests asan
if [[ ${#skipped[@]} -gt 0 ]]; then
    echo "Suites not run:"
    printf '  %s\n' "${skipped[@]}"
fi
