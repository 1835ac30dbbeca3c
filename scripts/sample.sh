#!/usr/bin/env bash
# Builds dirsweep and runs it on a copy of the bundled sample folder in a temporary directory,
# showing the order the file system listed, what was kept and what was deleted. The copy goes to
# tmpfs where there is one: tmpfs lists the newest name first, so copying the names in reverse
# order makes the sweep meet them sorted, as NTFS lists them. "Film [CZ].txt" is made read-only
# in the copy, to show a refused deletion.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target dirsweep >/dev/null

if [[ $(stat -f -c %T /dev/shm 2>/dev/null) == tmpfs ]]; then
    place=$(mktemp -d -p /dev/shm)
else
    place=$(mktemp -d)
fi
trap 'chmod -R u+w "$place"; rm -rf "$place"' EXIT
(cd sample && LC_ALL=C ls -A | LC_ALL=C sort -r) | while IFS= read -r name; do
    cp -R "sample/$name" "$place/"
done
chmod a-w "$place/Film [CZ].txt"
program=$PWD/build/default/dirsweep

echo "Listing order met in $place:"
(cd "$place" && ls -f1 --quoting-style=literal | sed 's/^/  /')
before=$(cd "$place" && ls -A1)
status=0
echo
echo "Messages:"
(cd "$place" && "$program") 2>&1 | sed 's/^/  /' || true
status=${PIPESTATUS[0]}
after=$(cd "$place" && ls -A1)
echo
echo "Kept:"
comm -12 <(echo "$before") <(echo "$after") | sed 's/^/  /'
echo "Deleted:"
comm -23 <(echo "$before") <(echo "$after") | sed 's/^/  /'
echo "Exit status: $status"
