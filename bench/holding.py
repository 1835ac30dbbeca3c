#!/usr/bin/env python3
"""Times dirsweep-sorted --move-to=DIR against dirsweep-sorted --trash and against two floors
(bench/floor_sorted.c --move-to=DIR --inode-order: the same listing and sort, then for each file
the same renames and record writes: its line appended whole to the sweep's record, and the file
renamed without replacing into the sweep's folder; one fsync at the end; and the same with
--checks, which adds the two status calls the sweep makes around each move: of the group's kept
member before it, and of what arrived after it), on the disk and on a loop-mounted XFS
image (as root), at 10,000 and 200,000 entries. The holding folder and the home trash are
folders on the same file system, emptied before every run. Writes the section
"dirsweep-sorted --move-to" of docs/benchmarks.md.

The same method as bench/run.py: a folder built afresh before each run, rounds that walk
through every order of the programs, medians with the interquartile range."""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as bench  # noqa: E402  (bench/run.py)
import trash  # noqa: E402  (bench/trash.py)

HEADING = "## dirsweep-sorted --move-to"


class HoldingPlace(trash.TrashPlace):
    """A folder to sweep, a holding folder and a home beside it on one file system, all empty."""

    def __init__(self, place):
        super().__init__(place)
        self.holding = os.path.join(os.path.dirname(place.directory), "held")

    def populate(self, entries):
        super().populate(entries)
        shutil.rmtree(self.holding, ignore_errors=True)
        os.makedirs(self.holding, mode=0o700)

    def remove(self):
        shutil.rmtree(self.holding, ignore_errors=True)
        super().remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=24, help="runs of each program; 24 rounds "
                        "walk every order of four")
    parser.add_argument("--quick", action="store_true", help="small sizes, to try the command")
    args = parser.parse_args()
    sizes = [2_000, 20_000] if args.quick else [10_000, 200_000]
    runs = min(args.runs, 3) if args.quick else args.runs
    sorted_program, floor = trash.build()
    disk_kind = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", bench.BUILD],
                               stdout=subprocess.PIPE, text=True).stdout.strip()
    places = [HoldingPlace(bench.Place(f"disk ({disk_kind})",
                                       os.path.join(bench.BUILD, "bench-holding", "sweep"), False))]
    os.makedirs(os.path.dirname(places[0].directory), exist_ok=True)
    xfs, reason = bench.loop_mounted("xfs")
    if xfs:
        places.append(HoldingPlace(xfs))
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
        "file by the same renames and record writes, in inode order as the sweep does on ext4 "
        "and XFS (`bench/floor_sorted.c --move-to=DIR --inode-order`); the checked floor adds the "
        "sweep's two status calls around each move (`--checks`).")
    say()
    say("| file system | entries | moved | --move-to CPU µs/entry | floor | checked floor | "
        "--trash | --move-to / floor | --move-to / checked floor | --move-to wall ms | "
        "checked floor wall ms |")
    say("|---|---|---|---|---|---|---|---|---|---|---|")
    try:
        for place in places:
            home = f"HOME={place.home}"
            programs = {
                "move": [sorted_program, f"--move-to={place.holding}"],
                "floor": [floor, f"--move-to={place.holding}", "--inode-order"],
                "checked": [floor, f"--move-to={place.holding}", "--inode-order", "--checks"],
                "trash": ["env", home, sorted_program, "--trash"],
            }
            for entries in sizes:
                place.populate(entries)
                subprocess.run(programs["move"], cwd=place.directory, check=False,
                               stderr=subprocess.DEVNULL)
                moved = sum(len(files) for _, _, files in os.walk(place.holding)) - 1
                wall, cpu = bench.measure(place, entries, programs, runs)
                c = {name: bench.median(values) * 1e6 / entries for name, values in cpu.items()}
                say(f"| {place.name} | {entries:,} | {moved:,} | {c['move']:.2f} | "
                    f"{c['floor']:.2f} | {c['checked']:.2f} | {c['trash']:.2f} | "
                    f"{c['move'] / c['floor']:.3f} | {c['move'] / c['checked']:.3f} | "
                    f"{bench.ms(wall['move'])} | {bench.ms(wall['checked'])} |")
    finally:
        for place in places:
            place.remove()
        shutil.rmtree(os.path.join(bench.BUILD, "bench-holding"), ignore_errors=True)
    if not args.quick:
        bench.write_section(HEADING, lines)


if __name__ == "__main__":
    main()
