#!/usr/bin/env bash
# Builds the packages: the Debian package (checked with lintian) and, where the cross compilers
# are installed, the Windows ZIPs, and writes build/packages/ with them and SHA256SUMS, the sums
# of the packages and of every program in them.
#
#     bash scripts/package.sh                   build the packages
#     bash scripts/package.sh --install-check   then, as root, install the .deb with apt-get,
#                                               check that man finds the four pages, sweep
#                                               small folders with the installed programs, and
#                                               remove the package again; where dirsweep is
#                                               installed already, check the package unpacked
#                                               into a folder instead, and leave that one be
#     bash scripts/package.sh --debian          then build the Debian source package's .deb with
#                                               dpkg-buildpackage from the last commit, lint it,
#                                               and check it holds CPack's files
#     bash scripts/package.sh --reproduce       build everything twice, under different paths
#                                               and at different times, and fail naming each
#                                               file whose bytes differ: here (where nothing
#                                               differs from the last commit, as in CI; else in
#                                               a fresh clone of it) and in a fresh clone
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh package

if [[ "${1:-}" == --reproduce ]]; then
    top=$(mktemp -d)
    trap 'rm -rf "$top"' EXIT
    # The first build is this checkout's own where it holds the last commit and nothing else
    # (most of it is built already); the second is always a fresh clone's.
    if [[ -z $(git status --porcelain) ]]; then
        first=$PWD
        bash scripts/package.sh >/dev/null
    else
        first=$top/a
        git clone -q "$PWD" "$first"
        (cd "$first" && DIRSWEEP_PACKAGE_ONLY=1 bash scripts/package.sh >/dev/null)
    fi
    sleep 2  # the second build at another time
    second=$top/another/place/b
    git clone -q "$PWD" "$second"
    (cd "$second" && DIRSWEEP_PACKAGE_ONLY=1 bash scripts/package.sh >/dev/null)
    if ! diff <(cat "$first/build/packages/SHA256SUMS") <(cat "$second/build/packages/SHA256SUMS") >/dev/null; then
        echo "FAILED: two builds of $(git rev-parse --short HEAD) differ in:" >&2
        join -j 2 <(sort -k 2 "$first/build/packages/SHA256SUMS") \
            <(sort -k 2 "$second/build/packages/SHA256SUMS") | awk '$2 != $3 { print "  " $1 }' >&2
        exit 1
    fi
    echo "reproducible: two builds in two places give the same $(wc -l < "$first/build/packages/SHA256SUMS") files"
    exit 0
fi

# A build only for its packages (as --reproduce makes) leaves the tests out.
configure=()
[[ -n "${DIRSWEEP_PACKAGE_ONLY:-}" ]] && configure+=(-DBUILD_TESTING=OFF)
cmake --preset default "${configure[@]}" >/dev/null
cmake --build --preset default >/dev/null
# CPack's progress line about the dependency list is noise; its errors are shown.
quiet_cpack() {
    cpack "$@" 2>&1 >/dev/null | { grep -v '^CPackDeb: - Generating dependency list$' || true; } >&2
}
quiet_cpack --preset deb
deb=$(ls build/default/packages/dirsweep_*.deb)
# A package is checked as the user who builds it; root's warning about itself says nothing of it.
lintian_options=()
[[ $(id -u) -eq 0 ]] && lintian_options+=(--allow-root)
lintian --fail-on error,warning "${lintian_options[@]}" "$deb"
echo "package: $deb (lintian: no errors or warnings)"

for kind in windows-x86 windows-x64; do
    compiler=$([[ $kind == windows-x86 ]] && echo i686-w64-mingw32-g++ || echo x86_64-w64-mingw32-g++)
    if command -v "$compiler" >/dev/null; then
        cmake --preset "$kind" "${configure[@]}" >/dev/null
        cmake --build --preset "$kind" >/dev/null
        quiet_cpack --preset "$kind"
        echo "package: $(ls build/$kind/packages/dirsweep-*-$kind.zip)"
    else
        echo "SKIPPED: the $kind ZIP, for want of $compiler (bash scripts/setup.sh windows)"
    fi
done

# Every package and every program in them, with their sums, in one folder.
rm -rf build/packages
mkdir -p build/packages
cp build/default/packages/dirsweep_*.deb build/packages/
cp build/windows-*/packages/dirsweep-*.zip build/packages/ 2>/dev/null || true
(
    cd build
    sha256sum packages/*.deb packages/*.zip default/dirsweep default/dirsweep-preview \
        default/dirsweep-sorted default/dirsweep-restore windows-*/dirsweep*.exe 2>/dev/null || true
) > build/packages/SHA256SUMS.tmp
mv build/packages/SHA256SUMS.tmp build/packages/SHA256SUMS
echo "sums: build/packages/SHA256SUMS"

if [[ "${1:-}" == --debian ]]; then
    # The Debian source package, built as a distribution builds it, in a copy of the last
    # commit (dpkg-buildpackage writes beside the source tree); lintian on what it made, and the
    # same files as CPack's package.
    top=$(mktemp -d)
    trap 'rm -rf "$top"' EXIT
    git archive --prefix=dirsweep/ HEAD | tar -x -C "$top"
    if ! (cd "$top/dirsweep" && dpkg-buildpackage -us -uc -b -J"$(nproc)") >"$top/build.log" 2>&1; then
        tail -40 "$top/build.log" >&2
        echo "FAILED: dpkg-buildpackage -us -uc -b" >&2
        exit 1
    fi
    grep -E '^[0-9]+% tests passed' "$top/build.log"
    lintian --fail-on error,warning --display-info "${lintian_options[@]}" "$top"/dirsweep_*.changes
    files_of() { dpkg-deb -c "$1" | awk '$6 != "./" { print $6 }' | sort; }
    if ! diff <(files_of "$deb") <(files_of "$top"/dirsweep_*_amd64.deb) >&2; then
        echo "FAILED: the source package's .deb holds other files than CPack's (above)" >&2
        exit 1
    fi
    mkdir -p build/packages/debian
    cp "$top"/*.deb "$top"/*.changes "$top"/*.buildinfo build/packages/debian/
    echo "source package: build/packages/debian/ (lintian: no errors or warnings; the same files as CPack's)"
    exit 0
fi

[[ "${1:-}" == --install-check ]] || exit 0
# Where dirsweep is installed already, that one stays as it is: the package is unpacked into a
# folder of its own and checked there, and apt only simulates its install.
cleanup=()
finish() { for step in "${cleanup[@]}"; do eval "$step"; done; }
trap finish EXIT
if dpkg-query -W -f='${Status}' dirsweep 2>/dev/null | grep -q 'install ok installed'; then
    unpacked=$(mktemp -d)
    cleanup+=("rm -rf '$unpacked'")
    dpkg -x "$deb" "$unpacked"
    apt-get install -s -qq "$PWD/$deb" >/dev/null
    bin=$unpacked/usr/bin
    man_path=(-M "$unpacked/usr/share/man")
    where="unpacked beside the installed dirsweep (whose install apt simulated)"
else
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$PWD/$deb" >/dev/null
    cleanup+=("DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq dirsweep >/dev/null")
    bin=/usr/bin
    man_path=()
    where="installed package"
fi
for page in dirsweep dirsweep-preview dirsweep-sorted dirsweep-restore; do
    man "${man_path[@]}" -w "$page" >/dev/null
    [[ -f ${bin%/bin}/share/bash-completion/completions/$page ]] ||
        { echo "no bash completion for $page" >&2; exit 1; }
done
# tmpfs lists the newest name first, so the names made last are met first.
if [[ $(stat -f -c %T /dev/shm 2>/dev/null) == tmpfs ]]; then
    place=$(mktemp -d -p /dev/shm)
else
    place=$(mktemp -d)
fi
cleanup+=("rm -rf '$place'")
for name in "Foto.jpg" "Film [CZ].txt" "Film [CZ].srt" "Film [CZ].avi"; do
    touch "$place/$name"
done
# The installed preview says what the installed sweep must delete; both must agree.
mapfile -d '' -t records < <(cd "$place" && "$bin/dirsweep-preview" -0 2>/dev/null)
(cd "$place" && "$bin/dirsweep")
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
"$bin/dirsweep-sorted" -y "$sorted_place"
left=$(cd "$sorted_place" && LC_ALL=C ls -A | tr '\n' '/')
[[ $left == "Film [CZ].avi/Foto.jpg/" ]] || { echo "dirsweep-sorted left: $left" >&2; exit 1; }
# The installed restore undoes a sweep into a trash of the check's own.
rm -rf "$sorted_place"/*
for name in "Film [CZ].srt" "Foto.jpg" "Film [CZ].avi" "Film [CZ].txt"; do
    echo "$name" > "$sorted_place/$name"
done
XDG_DATA_HOME="$sorted_place/.data" "$bin/dirsweep-sorted" --trash "$sorted_place"
XDG_DATA_HOME="$sorted_place/.data" "$bin/dirsweep-restore" --last "$sorted_place"
left=$(cd "$sorted_place" && LC_ALL=C ls | tr '\n' '/')
rm -rf "$sorted_place"
[[ $left == "Film [CZ].avi/Film [CZ].srt/Film [CZ].txt/Foto.jpg/" ]] ||
    { echo "dirsweep-restore left: $left" >&2; exit 1; }
echo "$where: man finds the four pages, and bash-completion each program's completion; its dirsweep deleted $deleted of 4 files, as its preview said; dirsweep-sorted kept Film [CZ].avi and Foto.jpg, and dirsweep-restore put back what it trashed"
