#!/usr/bin/env python3
"""What a user would write instead of dirsweep: the same rule and refusals, in Python."""
import os
import stat
import sys


def main():
    reference = None
    with os.scandir(".") as entries:
        for entry in entries:
            name = entry.name
            if reference is None:
                reference = name
                continue
            bracket = reference.rfind("]")
            if bracket <= 0 or not name.startswith(reference[:bracket]):
                reference = name
                continue
            try:
                if entry.is_dir(follow_symlinks=False):
                    raise IsADirectoryError(name)
                mode = os.lstat(name).st_mode
                if stat.S_ISDIR(mode) or mode & 0o222 == 0:
                    raise PermissionError(name)
                os.unlink(name)
            except OSError:
                sys.stderr.write(f"nelze smazat: {name}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
