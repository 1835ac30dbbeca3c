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
mkdir -p build

# Runs a command with its output passed on and kept in LOG. While it writes nothing for 14 s,
# one line says that it is still running, for how long, and which cases have started and not
# ended (ctest names a case only when it ends).
watched() {
    local label=$1 log=$2
    shift 2
    local started=$SECONDS quiet_since=$SECONDS size=0 now_size
    : >"$log"
    (
        set -o pipefail
        "$@" 2>&1 | tee "$log"
    ) &
    local job=$!
    while kill -0 "$job" 2>/dev/null; do
        sleep 1
        now_size=$(stat -c %s "$log" 2>/dev/null || echo 0)
        if [[ $now_size != "$size" ]]; then
            size=$now_size
            quiet_since=$SECONDS
        elif ((SECONDS - quiet_since >= 14)); then
            echo "... $label: still running after $((SECONDS - started)) s$(running_cases "$log")"
            quiet_since=$SECONDS
        fi
    done
    wait "$job"
}

# ": case, case and N more", the cases a ctest log shows started and not yet ended.
running_cases() {
    awk '
        /^ *Start +[0-9]+: / { name = $0; sub(/^ *Start +[0-9]+: /, "", name); running[name] = 1 }
        /Test +#[0-9]+: / {
            name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ \.+ .*$/, "", name)
            delete running[name]
        }
        END {
            for (name in running) {
                if (count < 3) listed = listed (count ? ", " : "") name
                count++
            }
            if (count) printf ": %s%s", listed, (count > 3 ? " and " (count - 3) " more" : "")
        }' "$1"
}

# "== suite N of 2: PRESET, K cases: WHAT", before a suite starts.
announce() {
    local number=$1 preset=$2 what=$3 cases
    cases=$(ctest --preset "$preset" -N | sed -n 's/^Total Tests: //p')
    echo "== suite $number of 2: $preset, $cases cases: $what"
}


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
    watched "the windows-x86 build" build/build-output.txt cmake --build --preset windows-x86
    cmake --preset windows-x86-tests "${warnings[@]}" >/dev/null
    watched "the windows-x86-tests build" build/build-output.txt cmake --build --preset windows-x86-tests
    options+=(-DDIRSWEEP_WINDOWS_BUILD="$PWD/build/windows-x86"
        -DDIRSWEEP_WINDOWS_TESTS_BUILD="$PWD/build/windows-x86-tests")
    if command -v x86_64-w64-mingw32-g++ >/dev/null && [[ -x /usr/lib/wine/wine64 ]]; then
        cmake --preset windows-x64 "${warnings[@]}" >/dev/null
        watched "the windows-x64 build" build/build-output.txt cmake --build --preset windows-x64
        cmake --preset windows-x64-tests "${warnings[@]}" >/dev/null
        watched "the windows-x64-tests build" build/build-output.txt cmake --build --preset windows-x64-tests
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
# K skipped", and the suites that did not run, if any.
passed=0 failed=0 skipped_cases=0
not_run=()
for reason in "${skipped[@]}"; do
    not_run+=("${reason%%:*}")
done
say_verdict() {
    local verdict="tests: $passed passed, $failed failed, $skipped_cases skipped"
    if [[ ${#not_run[@]} -gt 0 ]]; then
        verdict+="; not run: $(IFS=';'; echo "${not_run[*]}" | sed 's/;/, /g')"
    fi
    echo "$verdict"
}
trap say_verdict EXIT

# Runs one test preset, then names each case it skipped and says why, from the cases' own words.
run_tests() {
    local preset=$1 build=build/$1 status=0
    watched "the $preset suite" "$build/ctest-output.txt" ctest --preset "$preset" || status=$?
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

# The caller's own trash, which no case may touch: every case runs with a home of its own.
caller_trash="${XDG_DATA_HOME:-$HOME/.local/share}/Trash"
trash_state() {
    [[ -d "$caller_trash" ]] || return 0
    { find "$caller_trash" -mindepth 2 -maxdepth 2 -printf '%P %i\n' 2>/dev/null || true; } |
        LC_ALL=C sort
}
trash_before=$(trash_state)

# Every suite runs though one before it failed; the run fails at the end.
status=0
cmake --preset default "${options[@]}" >/dev/null
if ! watched "the build" build/build-output.txt cmake --build --preset default; then
    not_run+=("the default suite (its build failed)" "the sanitizers' suite")
    exit 1
fi
default_suite="the in-process decisions and units, and the programs end to end: natively"
$native_only || default_suite+=", as the 32- and 64-bit Windows programs under Wine"
[[ " ${options[*]} " == *" -DDIRSWEEP_MEMCHECK=ON "* ]] &&
    default_suite+=", and under valgrind's memcheck, the longest part (each program run under valgrind)"
announce 1 default "$default_suite"
run_tests default || status=1

sanitized=("${warnings[@]}" -DDIRSWEEP_WINDOWS_BUILD= -DDIRSWEEP_WINDOWS_X64_BUILD=
    -DDIRSWEEP_WINDOWS_TESTS_BUILD= -DDIRSWEEP_WINDOWS_X64_TESTS_BUILD= -DDIRSWEEP_MEMCHECK=OFF)
cmake --preset asan "${sanitized[@]}" >/dev/null
if watched "the sanitizers' build" build/build-output.txt cmake --build --preset asan; then
    announce 2 asan "the native cases again, built with AddressSanitizer and UndefinedBehaviorSanitizer; it runs long, its million-entry case alone for about a minute"
    run_tests asan || status=1
else
    not_run+=("the sanitizers' suite (its build failed)")
    status=1
fi
if [[ "$(trash_state)" != "$trash_before" ]]; then
    echo "FAILED: the tests changed the caller's trash, $caller_trash:" >&2
    diff <(echo "$trash_before") <(trash_state) >&2 || true
    failed=$((failed + 1))
    status=1
fi
if [[ ${#skipped[@]} -gt 0 ]]; then
    echo "Suites not run:"
    printf '  %s\n' "${skipped[@]}"
fi
exit "$status"
