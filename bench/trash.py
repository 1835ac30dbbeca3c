#!/usr/bin/env python3
"""Times dirsweep-sorted --trash against dirsweep-sorted (plain deletion) and against its floor
(bench/floor_sorted.c --trash: the same listing and sort, then for each file the same steps: the
info file reserved with O_EXCL, written, closed, and the file renamed without replacing), and
against the checked floor, which also makes the sweep's guards' calls (--checks: the kept
member's status before each move, the info file locked until its file has moved, the status of
what arrived), on the
disk and on a loop-mounted XFS image (as root), at 10,000 and 200,000 entries. The home trash
is a folder on the same file system, emptied before every run. Writes the section
"dirsweep-sorted --trash" of docs/benchmarks.md.

The same method as bench/run.py: a folder built afresh before each run, rounds that walk
through every order of the programs, medians with the interquartile range."""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as bench  # noqa: E402  (bench/run.py)

HEADING = "## dirsweep-sorted --trash"


class TrashPlace(bench.Place):
    """A folder to sweep and a home beside it on the same file system, its trash empty."""

    def __init__(self, place):
        super().__init__(place.name, place.directory, place.creation_order, place.image)
        self.home = os.path.join(os.path.dirname(place.directory), "trash-home")

    def populate(self, entries):
        super().populate(entries)
        shutil.rmtree(self.home, ignore_errors=True)
        for folder in ("files", "info"):
            os.makedirs(os.path.join(self.home, ".local/share/Trash", folder))

    def remove(self):
        shutil.rmtree(self.home, ignore_errors=True)
        super().remove()


def build():
    bench.run("cmake", "--preset", "default", stdout=subprocess.DEVNULL)
    bench.run("cmake", "--build", "--preset", "default", "--target", "dirsweep-sorted",
              stdout=subprocess.DEVNULL)
    icu = subprocess.run(["pkg-config", "--cflags", "--libs", "icu-uc"], check=True,
                         stdout=subprocess.PIPE, text=True).stdout.split()
    floor = os.path.join(bench.BUILD, "floor_sorted")
    bench.run("cc", "-O2", "-o", floor, os.path.join(bench.ROOT, "bench", "floor_sorted.c"), *icu)
    return os.path.join(bench.BUILD, "default", "dirsweep-sorted"), floor


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=24, help="runs of each program; 24 rounds "
                        "walk every order of four")
    parser.add_argument("--quick", action="store_true", help="small sizes, to try the command")
    args = parser.parse_args()
    sizes = [2_000, 20_000] if args.quick else [10_000, 200_000]
    runs = min(args.runs, 3) if args.quick else args.runs
    sorted_program, floor = build()
    disk_kind = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", bench.BUILD],
                               stdout=subprocess.PIPE, text=True).stdout.strip()
    places = [TrashPlace(bench.Place(f"disk ({disk_kind})",
                                     os.path.join(bench.BUILD, "bench-trash", "sweep"), False))]
    os.makedirs(os.path.dirname(places[0].directory), exist_ok=True)
    xfs, reason = bench.loop_mounted("xfs")
    if xfs:
        places.append(TrashPlace(xfs))
    else:
        print(f"SKIPPED: xfs, {reason}", flush=True)
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    say(HEADING)
    say()
    say(f"Medians of {runs} runs with the interquartile range; CPU is user + system time, per "
        "entry of the folder (about half of them go). The floor lists, sorts and moves each "
        "file by the same steps (`bench/floor_sorted.c --trash`); the checked floor adds the "
        "calls of the sweep's guards (`--checks`: the kept member's status before each move, "
        "the info file locked until its file has moved, the status of what arrived).")
    say()
    say("| file system | entries | trashed | --trash CPU µs/entry | floor CPU µs/entry | "
        "checked floor CPU µs/entry | delete CPU µs/entry | --trash / floor | "
        "--trash / checked floor | --trash wall ms | checked floor wall ms |")
    say("|---|---|---|---|---|---|---|---|---|---|---|")
    try:
        for place in places:
            home = f"HOME={place.home}"
            programs = {
                "trash": ["env", home, sorted_program, "--trash"],
                "floor": ["env", home, floor, "--trash"],
                "checked": ["env", home, floor, "--trash", "--checks"],
                "delete": [sorted_program],
            }
            for entries in sizes:
                place.populate(entries)
                subprocess.run(programs["trash"], cwd=place.directory, check=False,
                               stderr=subprocess.DEVNULL)
                trashed = len(os.listdir(os.path.join(place.home, ".local/share/Trash/files")))
                wall, cpu = bench.measure(place, entries, programs, runs)
                c = {name: bench.median(values) * 1e6 / entries for name, values in cpu.items()}
                say(f"| {place.name} | {entries:,} | {trashed:,} | {c['trash']:.2f} | "
                    f"{c['floor']:.2f} | {c['checked']:.2f} | {c['delete']:.2f} | "
                    f"{c['trash'] / c['floor']:.3f} | {c['trash'] / c['checked']:.3f} | "
                    f"{bench.ms(wall['trash'])} | {bench.ms(wall['checked'])} |")
    finally:
        for place in places:
            place.remove()
        shutil.rmtree(os.path.join(bench.BUILD, "bench-trash"), ignore_errors=True)
    if not args.quick:
        bench.write_section(HEADING, lines)


if __name__ == "__main__":
    main()
