#!/usr/bin/env python3
"""What a user would write instead of dirsweep: the same rule and refusals, in Python. With
--sorted, what they would write instead of dirsweep-sorted: the names read first and sorted
as NTFS lists them (each UTF-16 unit in upper case), then swept."""
import os
import stat
import sys


def ntfs_key(name):
    """"." and ".." first, then the names' UTF-16 units in upper case, then their own units.
    os.listdir gives a byte that is not UTF-8 as U+DC00 + the byte, as NTFS order wants it."""
    if name in (".", ".."):
        return (0 if name == "." else 1, b"", b"")
    upper = "".join(c.upper() if len(c.upper()) == 1 else c for c in name)
    return (2, upper.encode("utf-16-be", "surrogatepass"),
            name.encode("utf-16-be", "surrogatepass"))


def sweep(names, is_dir):
    reference = None
    for name in names:
        if reference is None:
            reference = name
            continue
        bracket = reference.rfind("]")
        if bracket <= 0 or not name.startswith(reference[:bracket]):
            reference = name
            continue
        try:
            if is_dir(name):
                raise IsADirectoryError(name)
            mode = os.lstat(name).st_mode
            if stat.S_ISDIR(mode) or mode & 0o222 == 0:
                raise PermissionError(name)
            os.unlink(name)
        except OSError:
            sys.stderr.write(f"nelze smazat: {name}\n")


def main():
    if "--sorted" in sys.argv[1:]:
        names = sorted([".", ".."] + os.listdir("."), key=ntfs_key)
        sweep(names, lambda name: False)
        return 0
    with os.scandir(".") as entries:
        kinds = {}

        def listed():
            for entry in entries:
                kinds[entry.name] = entry
                yield entry.name

        sweep(listed(), lambda name: kinds[name].is_dir(follow_symlinks=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
