#!/usr/bin/env python3
"""Times dirsweep-sorted --apply=PLAN against dirsweep-sorted on the same folder: 100,000 pairs
of names that repeat each other up to their ']', so that each removes 100,000 files, on tmpfs
and on the disk. Before every run the folder is built afresh and dirsweep-preview writes its
plan beside it (untimed, for both programs alike, so each meets a folder whose statuses were
just read). Writes the section "dirsweep-sorted --apply" of docs/benchmarks.md.

The same method as bench/run.py: rounds that walk through every order of the programs,
medians with the interquartile range."""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as bench  # noqa: E402  (bench/run.py)
import tree  # noqa: E402  (bench/tree.py)

HEADING = "## dirsweep-sorted --apply"


class PlannedFolder:
    """A folder of `pairs` pairs to sweep, with the plan of it beside it."""

    def __init__(self, name, root, preview):
        self.name = name
        self.root = root
        self.directory = os.path.join(root, "folder")
        self.plan = os.path.join(root, "plan")
        self.preview = preview

    def populate(self, entries):
        shutil.rmtree(self.directory, ignore_errors=True)
        if os.path.exists(self.plan):
            os.remove(self.plan)
        tree.fill_folder(self.directory, entries)
        bench.run(self.preview, f"--plan={self.plan}", cwd=self.directory,
                  stdout=subprocess.DEVNULL)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=12, help="runs of each program")
    parser.add_argument("--quick", action="store_true", help="a small folder, to try the command")
    args = parser.parse_args()
    entries = 20_000 if args.quick else 200_000
    runs = min(args.runs, 4) if args.quick else args.runs
    bench.run("cmake", "--preset", "default", stdout=subprocess.DEVNULL)
    bench.run("cmake", "--build", "--preset", "default", "--target", "dirsweep-sorted",
              "dirsweep-preview", stdout=subprocess.DEVNULL)
    bench.run("cc", "-O2", "-static", "-o", os.path.join(bench.BUILD, "peak_rss"),
              os.path.join(bench.ROOT, "bench", "peak_rss.c"))
    sorted_program = os.path.join(bench.BUILD, "default", "dirsweep-sorted")
    preview = os.path.join(bench.BUILD, "default", "dirsweep-preview")
    disk_kind = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", bench.BUILD],
                               stdout=subprocess.PIPE, text=True).stdout.strip()
    places = [PlannedFolder("tmpfs", "/dev/shm/dirsweep-bench-plan", preview),
              PlannedFolder(f"disk ({disk_kind})", os.path.join(bench.BUILD, "bench-plan"),
                            preview)]
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    say(HEADING)
    say()
    say(f"A folder of {entries:,} entries, {entries // 2:,} pairs that repeat each other, so "
        f"that each program removes {entries // 2:,} files: the sweep decides by itself, the "
        "apply carries out the plan `dirsweep-preview --plan` wrote of the folder just before. "
        f"Medians of {runs} runs with the interquartile range, in milliseconds, in rounds that "
        "walk both orders; CPU is user + system time. Peak resident size: the median of five "
        "runs, in MiB.")
    say()
    say("| file system | removed | sweep | --apply | sweep CPU | --apply CPU | "
        "--apply / sweep (wall) | --apply / sweep (CPU) | sweep peak | --apply peak |")
    say("|---|---|---|---|---|---|---|---|---|---|")
    try:
        for place in places:
            programs = {"sweep": [sorted_program],
                        "apply": [sorted_program, f"--apply={place.plan}"]}
            removed = {}
            for name, program in programs.items():
                place.populate(entries)
                before = len(os.listdir(place.directory))
                subprocess.run(program, cwd=place.directory, stderr=subprocess.DEVNULL,
                               check=False)
                removed[name] = before - len(os.listdir(place.directory))
            if removed["sweep"] != removed["apply"]:
                sys.exit(f"{place.name}: the sweep removed {removed['sweep']:,}, the apply "
                         f"{removed['apply']:,}")
            wall, cpu = bench.measure(place, entries, programs, runs)
            peak = {name: bench.peak_rss_kib(place, entries, program) / 1024
                    for name, program in programs.items()}
            say(f"| {place.name} | {removed['apply']:,} | {bench.ms(wall['sweep'])} | "
                f"{bench.ms(wall['apply'])} | {bench.ms(cpu['sweep'])} | "
                f"{bench.ms(cpu['apply'])} | "
                f"{bench.median(wall['apply']) / bench.median(wall['sweep']):.3f} | "
                f"{bench.median(cpu['apply']) / bench.median(cpu['sweep']):.3f} | "
                f"{peak['sweep']:.1f} | {peak['apply']:.1f} |")
    finally:
        for place in places:
            place.remove()
    if not args.quick:
        bench.write_section(HEADING, lines)


if __name__ == "__main__":
    main()
