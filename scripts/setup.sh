#!/usr/bin/env bash
# Installs what building and testing dirsweep needs on Debian 12: the native toolchain, and with
# the argument "windows" also the 32- and 64-bit Windows cross compilers and Wine; "fuse" the
# test file system's library and tools, and the FUSE drivers of NTFS, FAT32 and exFAT drives
# (ntfs-3g, fusefat, exfat-fuse) with their mkfs; "package" what building and checking
# packages needs; "trash" trash-cli, and mkfs.ext4 and mkfs.btrfs for file systems of its own;
# "fuzz", "lint", "memcheck" and "bench" bring what those checks use. Without the right to
# install, it names what is missing and fails.
set -euo pipefail

packages=(cmake make g++ libgtest-dev libicu-dev pkg-config)
commands=(cmake make g++)
case "${1:-}" in
    windows)
        packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64)
        commands+=(i686-w64-mingw32-g++ x86_64-w64-mingw32-g++ wine)
        ;;
    fuse)
        # With the FUSE drivers of NTFS, FAT32 and exFAT drives (this kernel may have no module
        # for the last two), and mtools, which writes a FAT image faster than fusefat can.
        packages+=(fuse3 libfuse3-dev pkg-config ntfs-3g dosfstools mtools fusefat exfatprogs
            exfat-fuse)
        commands+=(fusermount3 pkg-config ntfs-3g mkfs.vfat mcopy fusefat mkfs.exfat
            mount.exfat-fuse)
        ;;
    package)
        packages+=(dpkg-dev debhelper lintian man-db)
        commands+=(dpkg-shlibdeps dpkg-buildpackage dh lintian man)
        ;;
    fuzz)
        packages+=(clang libclang-rt-14-dev)
        commands+=(clang++)
        ;;
    lint)
        packages+=(clang-format clang-tidy cppcheck groff-base man-db)
        commands+=(clang-format clang-tidy cppcheck groff man)
        ;;
    trash)
        packages+=(trash-cli e2fsprogs btrfs-progs)
        commands+=(trash-list mkfs.ext4 mkfs.btrfs)
        ;;
    memcheck)
        packages+=(valgrind)
        commands+=(valgrind)
        ;;
    bench)
        packages+=(python3 gnuplot-nox valgrind xfsprogs btrfs-progs)
        commands+=(python3 gnuplot valgrind)
        ;;
esac

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
    as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    as_root=(sudo)
else
    echo "dirsweep needs these Debian packages: ${missing[*]}" >&2
    echo "install them as root: apt-get install ${missing[*]}" >&2
    exit 1
fi
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}; apt says below how much it downloads and shows its progress" >&2
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y \
    -o Dpkg::Progress-Fancy=0 "${missing[@]}" >&2
for command in "${commands[@]}"; do
    command -v "$command" >/dev/null || { echo "still missing after install: $command" >&2; exit 1; }
done
