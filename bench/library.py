#!/usr/bin/env python3
"""Times dirsweep-sorted's tree commands on a library tree against two floors
(bench/floor_sorted.c --recursive): a minimal one, which per folder lists it, sorts it and reads
its mount with one statx, and per removal makes one status call and one unlinkat (or the
trash's or the holding folder's steps); and a guarded one, which also makes the calls of the
sweep's guards (--checks: the kept member's status before each removal, the status of what
arrived after a move). On ext4 and XFS both remove in inode order, as the sweep does there.

The commands: `-r`, `-r --trash` (a home trash on the same file system), `-r --move-to` and
`--apply` of a plan of the tree (written before each run, not timed), and `dirsweep-preview -r
--plan` against a floor that reads each entry's status once and writes its record's line
(--plan-lines: no guards, so one floor), on tmpfs, and on ext4,
XFS and exFAT images (as root; exFAT through FUSE, `-r` alone on a tree a fifth the size, as
building its tree through FUSE is slow).
CPU time (user + system) where the kernel does the work, wall time on FUSE, where a daemon
does. Writes the section "dirsweep-sorted on a library tree" of docs/benchmarks.md.

The same method as bench/run.py: a tree built afresh before each run, rounds that walk through
every order of the programs, medians with the interquartile range."""
import argparse
import itertools
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as bench  # noqa: E402  (bench/run.py)

HEADING = "## dirsweep-sorted on a library tree"
FOLDERS = 5_000
FILES = 100_000
LARGEST = 2_000


def folder_sizes(folders, files, largest):
    """How many files each folder holds: one of `largest`, the rest about alike."""
    rest = files - largest
    sizes = [largest] + [rest // (folders - 1)] * (folders - 1)
    for extra in range(rest - sum(sizes[1:])):
        sizes[1 + extra] += 1
    return sizes


def fill_library(top, folders, files, largest):
    """Folders of titles in shelves of 100, each title in groups of one to three members that
    repeat it up to its ']' (a film, its subtitles, a second download)."""
    dice = random.Random(54)
    endings = [".mkv", ".srt", ".nfo", ".mkv.part"]
    for index, size in enumerate(folder_sizes(folders, files, largest)):
        folder = os.path.join(top, f"Shelf {index // 100:02d}", f"Film {index:04d}")
        os.makedirs(folder)
        made, title = 0, 0
        while made < size:
            members = min(dice.choice((1, 2, 2, 3)), size - made)
            tag = dice.choice(("1080p", "720p", "CZ", "EN"))
            for member in range(members):
                name = f"Title {title:04d} ({1950 + title % 70}) [{tag}]{endings[member]}"
                os.close(os.open(os.path.join(folder, name), os.O_CREAT | os.O_WRONLY, 0o644))
            made += members
            title += 1


class LibraryPlace:
    """A library tree on one file system, with a home whose trash is there too, and a holding
    folder beside it."""

    def __init__(self, name, root, unmount=None, by_inode=False, wall=False):
        self.name = name
        self.root = root
        self.top = os.path.join(root, "library")
        self.home = os.path.join(root, "home")
        self.holding = os.path.join(root, "held")
        self.plan = os.path.join(root, "library.plan")
        self.unmount = unmount
        self.by_inode = by_inode
        self.wall = wall

    def populate(self, folders, files, largest):
        self.clear()
        fill_library(self.top, folders, files, largest)
        for part in ("files", "info"):
            os.makedirs(os.path.join(self.home, ".local/share/Trash", part))
        os.makedirs(self.holding, mode=0o700)

    def clear(self):
        for path in (self.top, self.home, self.holding):
            shutil.rmtree(path, ignore_errors=True)
        for plan in (self.plan, self.plan + ".floor"):
            if os.path.exists(plan):
                os.remove(plan)

    def remove(self):
        self.clear()
        if self.unmount:
            self.unmount()


def loop_place(kind):
    """A library place on a new loop-mounted image of `kind`, or the reason there is none."""
    if os.geteuid() != 0:
        return None, "needs root, to mount a loop image"
    mkfs = shutil.which(f"mkfs.{kind}")
    if mkfs is None:
        return None, f"mkfs.{kind} is missing (bash scripts/setup.sh bench)"
    image = os.path.join(bench.BUILD, f"library-{kind}.img")
    mountpoint = os.path.join(bench.BUILD, f"library-{kind}")
    os.makedirs(mountpoint, exist_ok=True)
    subprocess.run(["umount", mountpoint], stderr=subprocess.DEVNULL, check=False)
    with open(image, "wb") as f:
        f.truncate(4 << 30)
    if kind == "exfat":
        bench.run(mkfs, image, stdout=subprocess.DEVNULL)
        device = subprocess.run(["losetup", "--find", "--show", image], check=True,
                                stdout=subprocess.PIPE, text=True).stdout.strip()
        bench.run("mount.exfat-fuse", device, mountpoint, stdout=subprocess.DEVNULL)
    else:
        bench.run(mkfs, *(["-F", "-q"] if kind == "ext4" else ["-f", "-q"]), image,
                  stdout=subprocess.DEVNULL)
        bench.run("mount", "-o", "loop", image, mountpoint)
        device = None

    def unmount():
        subprocess.run(["umount", mountpoint], check=False)
        if device:
            subprocess.run(["losetup", "-d", device], check=False)
        os.remove(image)
        os.rmdir(mountpoint)

    return LibraryPlace(kind, mountpoint, unmount, by_inode=kind in ("ext4", "xfs"),
                        wall=kind == "exfat"), None


def build():
    bench.run("cmake", "--preset", "default", stdout=subprocess.DEVNULL)
    for target in ("dirsweep-sorted", "dirsweep-preview"):
        bench.run("cmake", "--build", "--preset", "default", "--target", target,
                  stdout=subprocess.DEVNULL)
    icu = subprocess.run(["pkg-config", "--cflags", "--libs", "icu-uc"], check=True,
                         stdout=subprocess.PIPE, text=True).stdout.split()
    floor = os.path.join(bench.BUILD, "floor_sorted")
    bench.run("cc", "-O2", "-o", floor, os.path.join(bench.ROOT, "bench", "floor_sorted.c"), *icu)
    return os.path.join(bench.BUILD, "default"), floor


def comparisons(place, programs, floor):
    """Each command beside its two floors: a name, and for each program its command line."""
    sorted_ = os.path.join(programs, "dirsweep-sorted")
    order = ["--inode-order"] if place.by_inode else []
    floors = {"minimal floor": [floor, "--recursive"] + order,
              "guarded floor": [floor, "--recursive", "--checks"] + order}
    move = f"--move-to={place.holding}"
    found = {"-r": ([sorted_, "-r", "-y", "."], []),
             "-r --trash": ([sorted_, "-r", "-y", "--trash", "."], ["--trash"]),
             "-r --move-to": ([sorted_, "-r", "-y", move, "."], [move]),
             "--apply": ([sorted_, f"--apply={place.plan}"], [])}
    if place.wall:
        found = {"-r": found["-r"]}
    compared = {command: dict({"dirsweep-sorted " + command: tool},
                              **{name: line + extra for name, line in floors.items()})
                for command, (tool, extra) in found.items()}
    if not place.wall:
        lines = f"--plan-lines={place.plan}.floor"
        compared["preview -r --plan"] = {
            "dirsweep-preview -r --plan": [os.path.join(programs, "dirsweep-preview"), "-r",
                                           f"--plan={place.plan}", "."],
            "minimal floor": [floor, "--recursive", lines]}
    return compared


def timed(command, place):
    environment = dict(os.environ, HOME=place.home)
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=place.top, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=environment)
    _, _, usage = os.wait4(child.pid, 0)
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


def measure(place, sizes, programs, preview, runs):
    """Seconds of each program, `runs` of each, in rounds that take every order of them."""
    orders = list(itertools.permutations(programs))
    seconds = {name: [] for name in programs}
    removed = 0
    for round_ in range(runs):
        for name in orders[round_ % len(orders)]:
            place.populate(*sizes)
            command = programs[name]
            if any(part.startswith("--apply=") for part in command):
                subprocess.run([preview, "-r", f"--plan={place.plan}", "."], cwd=place.top,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            before = sum(len(files) for _, _, files in os.walk(place.top))
            wall, cpu = timed(command, place)
            seconds[name].append(wall if place.wall else cpu)
            if name.startswith("dirsweep-sorted"):
                removed = before - sum(len(files) for _, _, files in os.walk(place.top))
    return seconds, removed


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=6, help="runs of each program; 6 rounds "
                        "walk every order of three")
    parser.add_argument("--quick", action="store_true", help="a small tree, to try the command")
    parser.add_argument("--places", default="tmpfs,ext4,xfs,exfat")
    parser.add_argument("--only", help="the one command to time, as the table names it")
    args = parser.parse_args()
    sizes = (100, 2_000, 200) if args.quick else (FOLDERS, FILES, LARGEST)
    programs, floor = build()
    preview = os.path.join(programs, "dirsweep-preview")
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    say(HEADING)
    say()
    say(f"A library tree of {sizes[0]:,} folders in shelves of 100 and {sizes[1]:,} files (its "
        f"largest folder {sizes[2]:,}), in groups of one to three members; `{__file__.split('/')[-1]}`"
        f" with {args.runs} runs of each program. Medians in ms with the interquartile range, "
        "CPU time (user + system) except on exFAT, where FUSE's daemon does the work and the "
        "figure is wall time.")
    say()
    for kind in args.places.split(","):
        if kind == "tmpfs":
            root = "/dev/shm/dirsweep-library"
            os.makedirs(root, exist_ok=True)
            place = LibraryPlace("tmpfs", root, lambda: shutil.rmtree(root, ignore_errors=True))
        else:
            place, reason = loop_place(kind)
            if place is None:
                say(f"- {kind}: skipped, {reason}")
                continue
        place_sizes = tuple(size // 5 for size in sizes) if place.wall else sizes
        try:
            say(f"### {place.name}" + (f" ({place_sizes[0]:,} folders, {place_sizes[1]:,} files, "
                                        f"the largest folder {place_sizes[2]:,})"
                                        if place.wall else ""))
            say()
            say("| command | program | ms | of the minimal floor | of the guarded floor |")
            say("|---|---|---:|---:|---:|")
            for command, compared in comparisons(place, programs, floor).items():
                if args.only and command != args.only:
                    continue
                seconds, removed = measure(place, place_sizes, compared, preview, args.runs)
                medians = {name: bench.median(values) for name, values in seconds.items()}
                for name, values in seconds.items():
                    guarded = (f"{medians[name] / medians['guarded floor']:.2f}"
                               if "guarded floor" in medians else "")
                    say(f"| `{command}` | {name} | {bench.ms(values)} | "
                        f"{medians[name] / medians['minimal floor']:.2f} | {guarded} |")
                if not command.startswith("preview"):
                    say(f"| `{command}` | files removed | {removed:,} | | |")
            say()
        finally:
            place.remove()
    # One command alone is a part of the section: it is printed, not written.
    if not args.quick and not args.only:
        bench.write_section(HEADING, lines)


if __name__ == "__main__":
    main()
