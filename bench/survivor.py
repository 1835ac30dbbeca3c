#!/usr/bin/env python3
"""Times dirsweep-sorted choosing the member that stays (--prefer, --largest) against itself
without options, on tmpfs and on the disk, and measures the peak resident size per entry of
each. Writes the section "dirsweep-sorted --prefer and --largest" of docs/benchmarks.md.

--prefer=.srt keeps each group's second member (the subtitles) and deletes its first (the
video); --largest reads every member's size (the files are empty, so each group is a tie and
keeps its first). The same method as bench/run.py: a folder built afresh before each run,
rounds that walk through every order of the programs, medians with the interquartile range."""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import populate  # noqa: E402
import run as bench  # noqa: E402  (bench/run.py)
import sorted as sorted_bench  # noqa: E402  (bench/sorted.py)

HEADING = "## dirsweep-sorted --prefer and --largest"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--entries", type=int, default=200_000)
    parser.add_argument("--runs", type=int, default=12, help="runs of each program; 6 rounds "
                        "walk every order of three")
    parser.add_argument("--quick", action="store_true", help="small sizes, to try the command")
    args = parser.parse_args()
    if args.quick:
        args.entries, args.runs = min(args.entries, 20_000), min(args.runs, 3)
    small, large = (2_000, 40_000) if args.quick else (2_000, 400_000)
    built = sorted_bench.build()
    sorted_program = built["sorted"]
    programs = {
        "plain": sorted_program,
        "prefer": sorted_program + ["--prefer=.srt"],
        "largest": sorted_program + ["--largest"],
    }
    disk_kind = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", bench.BUILD],
                               stdout=subprocess.PIPE, text=True).stdout.strip()
    places = [bench.Place("tmpfs", "/dev/shm/dirsweep-bench", False),
              bench.Place(f"disk ({disk_kind})", os.path.join(bench.BUILD, "bench-dir"), False)]
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    say(HEADING)
    say()
    say(f"Entries: {args.entries:,} a run, made as for the first table. Medians of {args.runs} "
        "runs with the interquartile range, in milliseconds; CPU is user + system time. "
        "`--prefer=.srt` keeps each group's second member and deletes its first; `--largest` "
        "reads every member's size (the files are empty: each group is a tie).")
    say()
    say("| file system | deletes (plain / --prefer / --largest) | plain CPU | --prefer CPU | "
        "--largest CPU | --prefer / plain | --largest / plain | plain wall | --prefer wall | "
        "--largest wall |")
    say("|---|---|---|---|---|---|---|---|---|---|")
    try:
        for place in places:
            deleted = [bench.deletions(place, args.entries, programs[name])
                       for name in ("plain", "prefer", "largest")]
            wall, cpu = bench.measure(place, args.entries, programs, args.runs)
            c = {name: bench.median(values) for name, values in cpu.items()}
            say(f"| {place.name} | {' / '.join(f'{d:,}' for d in deleted)} | "
                f"{bench.ms(cpu['plain'])} | {bench.ms(cpu['prefer'])} | "
                f"{bench.ms(cpu['largest'])} | {c['prefer'] / c['plain']:.3f} | "
                f"{c['largest'] / c['plain']:.3f} | {bench.ms(wall['plain'])} | "
                f"{bench.ms(wall['prefer'])} | {bench.ms(wall['largest'])} |")
        tmpfs = places[0]
        say()
        extras = []
        for name in ("plain", "prefer", "largest"):
            peaks = {}
            name_bytes = {}
            for entries in (small, large):
                populate.fill(tmpfs.directory, entries)
                name_bytes[entries] = sorted_bench.names_bytes(tmpfs.directory)
                peaks[entries] = bench.peak_rss_kib(tmpfs, entries, programs[name])
            extra = (peaks[large] - peaks[small]) * 1024 - (name_bytes[large] - name_bytes[small])
            extras.append(f"{name} {extra / (large - small):.1f}")
        say(f"Peak resident size on tmpfs (median of 5 runs at {small:,} and {large:,} entries), "
            f"in bytes per entry beyond the names' own: {', '.join(extras)}.")
    finally:
        for place in places:
            place.remove()
    if not args.quick:
        bench.write_section(HEADING, lines)


if __name__ == "__main__":
    main()
