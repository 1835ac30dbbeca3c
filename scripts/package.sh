#!/usr/bin/env bash
# Builds the packages: the Debian package (checked with lintian) and, where the cross compilers
# are installed, the Windows ZIPs. With --install-check, as root, it then installs the .deb with
# apt-get, checks that man finds the three pages, sweeps small folders with the installed
# dirsweep and dirsweep-sorted, and removes the package again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh package

cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
cpack --preset deb >/dev/null
deb=$(ls build/default/packages/dirsweep_*.deb)
lintian --fail-on error "$deb"
echo "package: $deb (lintian: no errors)"

for kind in windows-x86 windows-x64; do
    compiler=$([[ $kind == windows-x86 ]] && echo i686-w64-mingw32-g++ || echo x86_64-w64-mingw32-g++)
    if command -v "$compiler" >/dev/null; then
        cmake --preset "$kind" >/dev/null
        cmake --build --preset "$kind" >/dev/null
        cpack --preset "$kind" >/dev/null
        echo "package: $(ls build/$kind/packages/dirsweep-*-$kind.zip)"
    else
        echo "SKIPPED: the $kind ZIP, for want of $compiler (bash scripts/setup.sh windows)"
    fi
done

[[ "${1:-}" == --install-check ]] || exit 0
if dpkg-query -W -f='${Status}' dirsweep 2>/dev/null | grep -q 'install ok installed'; then
    echo "dirsweep is installed already; the install check leaves it alone" >&2
    exit 1
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$PWD/$deb" >/dev/null
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq dirsweep >/dev/null' EXIT
man -w dirsweep >/dev/null && man -w dirsweep-preview >/dev/null && man -w dirsweep-sorted >/dev/null
# tmpfs lists the newest name first, so the names made last are met first.
if [[ $(stat -f -c %T /dev/shm 2>/dev/null) == tmpfs ]]; then
    place=$(mktemp -d -p /dev/shm)
else
    place=$(mktemp -d)
fi
trap 'rm -rf "$place"; DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq dirsweep >/dev/null' EXIT
for name in "Foto.jpg" "Film [CZ].txt" "Film [CZ].srt" "Film [CZ].avi"; do
    touch "$place/$name"
done
# The installed preview says what the installed sweep must delete; both must agree.
mapfile -d '' -t records < <(cd "$place" && /usr/bin/dirsweep-preview -0 2>/dev/null)
(cd "$place" && /usr/bin/dirsweep)
deleted=0
for record in "${records[@]}"; do
    name=${record#*$'\t'}
    [[ $name == . || $name == .. ]] && continue
    if [[ $record == delete$'\t'* ]]; then
        [[ ! -e "$place/$name" ]] || { echo "not deleted: $name" >&2; exit 1; }
        deleted=$((deleted + 1))
    else
        [[ -e "$place/$name" ]] || { echo "deleted, though kept: $name" >&2; exit 1; }
    fi
done
# The installed sorted sweep, on a copy made in an order no file system sorts.
sorted_place=$(mktemp -d)
for name in "Film [CZ].srt" "Foto.jpg" "Film [CZ].avi" "Film [CZ].txt"; do
    touch "$sorted_place/$name"
done
/usr/bin/dirsweep-sorted "$sorted_place"
left=$(cd "$sorted_place" && LC_ALL=C ls -A | tr '\n' '/')
rm -rf "$sorted_place"
[[ $left == "Film [CZ].avi/Foto.jpg/" ]] || { echo "dirsweep-sorted left: $left" >&2; exit 1; }
echo "installed package: man finds the three pages; the installed dirsweep deleted $deleted of 4 files, as its preview said; dirsweep-sorted kept Film [CZ].avi and Foto.jpg"
