#!/usr/bin/env bash
# The bash completion, called as bash calls it: each program's options are the ones its --help
# lists, an option's value is left to the user, and a directory operand completes from the
# folders there, once.
#
#     bash tests/completion_test.sh COMPLETION_FILE PROGRAM_FOLDER
set -euo pipefail
completion=$1
programs=$2
failures=0
source "$completion"
# Outside a completion bash refuses compopt; here it records what was asked.
compopt() { asked_options+=("$*"); }

# Completes the words given, the last being the one under the cursor; the candidates, one a
# line, go to `completed`.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    asked_options=()
    local registered
    registered=$(complete -p "$1")
    [[ $registered =~ -F\ ([^ ]+) ]] || { echo "no completion function for $1"; exit 1; }
    "${BASH_REMATCH[1]}"
    completed=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
}

expect() {
    local what=$1 wanted=$2
    shift 2
    complete_words "$@"
    if [[ $completed != "$wanted" ]]; then
        printf 'FAILED: %s (%s)\n  wanted: %q\n  got:    %q\n' "$what" "$*" "$wanted" "$completed"
        failures=$((failures + 1))
    fi
}

lines() { printf '%s\n' "$@" | LC_ALL=C sort; }

# Every option --help lists, with "=" where it takes a value, and "--".
for program in dirsweep-preview dirsweep-sorted dirsweep-restore; do
    listed=$("$programs/$program" --help | sed -n 's/^  \(-[^ ,]*\)\(, \(--[^ ]*\)\)\?.*/\1 \3/p;
        s/^      \(--[^ ]*\).*/\1/p' | tr ' ' '\n' | sed 's/=.*/=/' | grep . | LC_ALL=C sort -u)
    expect "$program offers what its --help lists" "$listed" "$program" -
done

place=$(mktemp -d)
trap 'rm -rf "$place"' EXIT
mkdir "$place/My Films" "$place/Music" "$place/-odd"
touch "$place/notes.txt"
cd "$place"
expect "a long option's prefix" "$(lines --prefer= --protect=)" dirsweep-sorted --pr
complete_words dirsweep-restore --si
[[ ${asked_options[*]-} == "-o nospace" ]] ||
    { echo "FAILED: --since= is completed without a space after it"; failures=$((failures + 1)); }
expect "a value is the user's to type" "" dirsweep-sorted --prefer ""
expect "-p last in a bundle takes a value" "" dirsweep-preview -tp ""
expect "--since takes a value" "" dirsweep-restore --since ""
expect "folders, not files" "$(lines -odd Music "My Films")" dirsweep-sorted ""
expect "a folder's prefix" "My Films" dirsweep-preview --sorted My
expect "after a value, folders" "$(lines Music "My Films")" dirsweep-sorted --prefer .mkv M
expect "--move-to takes a folder" "$(lines Music "My Films")" dirsweep-sorted --move-to M
expect "--move-to=, as bash splits it" "$(lines Music "My Films")" dirsweep-preview --move-to = M
expect "--move-to= in one word" "$(lines --move-to=Music "--move-to=My Films")" \
    dirsweep-sorted --move-to=M
expect "--plan takes a file" "$(lines notes.txt)" dirsweep-preview --plan n
expect "--apply= in one word, files and folders" "$(lines --apply=Music --apply=My\ Films)" \
    dirsweep-sorted --apply=M
expect "after --move-to's folder, the directory" "$(lines Music "My Films")" \
    dirsweep-sorted --move-to Music M
expect "one directory at most" "" dirsweep-restore Music ""
expect "after --, a folder that starts with -" "-odd" dirsweep-sorted -- -
expect "dirsweep takes no arguments" "" dirsweep ""
expect "dirsweep takes no options either" "" dirsweep -
[[ $failures -eq 0 ]] || exit 1
echo "completion: every case passed"
