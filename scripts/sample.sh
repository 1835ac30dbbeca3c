#!/usr/bin/env bash
# Builds dirsweep and dirsweep-preview and runs both on a copy of the bundled sample folder in a
# temporary directory: first the preview of each entry's fate, then the sweep, with what it kept
# and deleted. The copy goes to tmpfs where there is one: tmpfs lists the newest name first, so
# copying the names in reverse order makes the sweep meet them sorted, as NTFS lists them.
# "Film [CZ].txt" is made read-only in the copy, to show a refused deletion.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target dirsweep dirsweep-preview dirsweep-sorted >/dev/null

if [[ $(stat -f -c %T /dev/shm 2>/dev/null) == tmpfs ]]; then
    place=$(mktemp -d -p /dev/shm)
    echo "The listing order decides what a sweep keeps. This copy is on tmpfs, which lists the"
    echo "newest name first, so the names are copied in reverse order: the sweep then meets them"
    echo "sorted, as NTFS lists them."
else
    place=$(mktemp -d)
    echo "The listing order decides what a sweep keeps. There is no tmpfs here, so this copy is"
    echo "met in the order its file system lists names, which may keep more than NTFS would."
fi
echo
shuffled=$(mktemp -d)
trap 'chmod -R u+w "$place" "$shuffled"; rm -rf "$place" "$shuffled"' EXIT
(cd sample && LC_ALL=C ls -A | LC_ALL=C sort -r) | while IFS= read -r name; do
    cp -R "sample/$name" "$place/"
done
chmod a-w "$place/Film [CZ].txt"
program=$PWD/build/default/dirsweep
preview=$PWD/build/default/dirsweep-preview

echo "What a sweep of $place would do (dirsweep-preview, in the order the sweep meets):"
(cd "$place" && "$preview") 2>&1 | sed 's/^/  /'
before=$(cd "$place" && ls -A1)
echo
echo "The sweep's messages (dirsweep):"
status=0
messages=$(cd "$place" && "$program" 2>&1) || status=$?
[[ -z "$messages" ]] || printf '%s\n' "$messages" | sed 's/^/  /'
after=$(cd "$place" && ls -A1)
echo
echo "Kept:"
comm -12 <(echo "$before") <(echo "$after") | sed 's/^/  /'
echo "Deleted:"
comm -23 <(echo "$before") <(echo "$after") | sed 's/^/  /'
echo "Exit status: $status"

# The same names, made so that each group's members are listed apart: tmpfs lists the newest
# first, so making them sorted lists them in reverse, and on a disk the order is the disk's.
# dirsweep would keep nearly everything; dirsweep-sorted meets them as NTFS lists them.
(cd sample && LC_ALL=C ls -A) | while IFS= read -r name; do
    cp -R "sample/$name" "$shuffled/"
done
chmod a-w "$shuffled/Film [CZ].txt"
sorted=$PWD/build/default/dirsweep-sorted
echo
echo "A second copy, $shuffled, listed in an order in which related names do not meet:"
(cd "$shuffled" && ls -f) | sed 's/^/  /'
echo "A collector's sweep, dirsweep-sorted --prefer=.mkv,.avi --sets, would keep each film"
echo "with what belongs with it (dirsweep-preview --groups --prefer=.mkv,.avi --sets):"
"$preview" --groups --prefer=.mkv,.avi --sets "$shuffled" 2>&1 | sed 's/^/  /'
before=$(cd "$shuffled" && ls -A1)
echo "Without those options dirsweep-sorted meets them as NTFS lists them, and says:"
status=0
messages=$("$sorted" "$shuffled" 2>&1) || status=$?
[[ -z "$messages" ]] || printf '%s\n' "$messages" | sed 's/^/  /'
after=$(cd "$shuffled" && ls -A1)
echo "Deleted:"
comm -23 <(echo "$before") <(echo "$after") | sed 's/^/  /'
echo "Exit status: $status"
