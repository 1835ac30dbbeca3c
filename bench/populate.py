#!/usr/bin/env python3
"""Fills DIR afresh with N entries of bracket-tagged names in groups.

Each title comes as a video and its subtitles, so about half the entries repeat their group's
first name; one group in 1000 has a directory of extras, one in 500 a read-only subtitle file.
tmpfs lists the newest name first, so each group is created last member first: there the sweep
meets the video before its subtitles. XFS and btrfs list in creation order, and take
--creation-order. ext4 lists in an order of its own.

    populate.py DIR N [--creation-order]
"""
import os
import shutil
import sys


def fill(directory, count, creation_order=False):
    """With `creation_order`, for file systems that list names in the order they were made (XFS,
    btrfs), each group is made first member first instead."""
    if os.path.exists(directory):
        for root, dirs, _ in os.walk(directory):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(directory)
    os.mkdir(directory)
    made = 0
    group = 0
    while made < count:
        stem = f"Film {group:07d} ({1950 + group % 70}) [CZ]"
        members = [(f"{stem}.srt", 0o444 if group % 500 == 1 else 0o644), (f"{stem}.avi", 0o644)]
        if group % 1000 == 2:
            members.insert(0, (f"{stem} extras", None))
        if creation_order:
            members.reverse()
        for name, mode in members[: count - made]:
            path = os.path.join(directory, name)
            if mode is None:
                os.mkdir(path)
            else:
                os.close(os.open(path, os.O_CREAT | os.O_WRONLY, mode))
            made += 1
        group += 1


def main():
    creation_order = "--creation-order" in sys.argv[1:]
    directory, count = [a for a in sys.argv[1:] if a != "--creation-order"]
    fill(directory, int(count), creation_order)


if __name__ == "__main__":
    main()
