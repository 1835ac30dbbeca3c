#!/usr/bin/env python3
"""Times dirsweep-sorted against two floors (bench/floor_sorted.c: every name read, the same sort
key, one status and one unlink per removal, in inode order where the sweep removes so; the
checked floor adds the status of the group's kept member before each removal, the guard the sweep
makes) and the Python peer's sorted form, on tmpfs and on the disk; counts what it deletes beside dirsweep; measures time per entry from 1,000 to 1,000,000
entries and the peak resident size per entry beyond the names' own bytes. Writes the section
"dirsweep-sorted" of docs/benchmarks.md.

The same method as bench/run.py: a folder built afresh before each run, rounds that walk
through every order of the programs, medians with the interquartile range."""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import populate  # noqa: E402
import run as bench  # noqa: E402  (bench/run.py)

HEADING = "## dirsweep-sorted"


def build():
    bench.run("cmake", "--preset", "default", stdout=subprocess.DEVNULL)
    bench.run("cmake", "--build", "--preset", "default", "--target", "dirsweep", "dirsweep-sorted",
              stdout=subprocess.DEVNULL)
    icu = subprocess.run(["pkg-config", "--cflags", "--libs", "icu-uc"], check=True,
                         stdout=subprocess.PIPE, text=True).stdout.split()
    floor = os.path.join(bench.BUILD, "floor_sorted")
    bench.run("cc", "-O2", "-o", floor, os.path.join(bench.ROOT, "bench", "floor_sorted.c"), *icu)
    bench.run("cc", "-O2", "-static", "-o", os.path.join(bench.BUILD, "peak_rss"),
              os.path.join(bench.ROOT, "bench", "peak_rss.c"))
    return {
        "dirsweep": [os.path.join(bench.BUILD, "default", "dirsweep")],
        "sorted": [os.path.join(bench.BUILD, "default", "dirsweep-sorted")],
        "floor": [floor],
        "peer": [sys.executable, os.path.join(bench.ROOT, "bench", "peer.py"), "--sorted"],
    }


def names_bytes(directory):
    return sum(len(os.fsencode(name)) + 1 for name in os.listdir(directory))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--entries", type=int, default=200_000)
    parser.add_argument("--runs", type=int, default=24, help="runs of each program; 24 rounds "
                        "walk every order of four")
    parser.add_argument("--quick", action="store_true", help="small sizes, to try the command")
    args = parser.parse_args()
    if args.quick:
        args.entries, args.runs = min(args.entries, 20_000), min(args.runs, 3)
    scales = [1_000, 10_000, 100_000] if args.quick else [1_000, 10_000, 100_000, 1_000_000]
    small, large = (2_000, 40_000) if args.quick else (2_000, 400_000)
    programs = build()
    disk_kind = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", bench.BUILD],
                               stdout=subprocess.PIPE, text=True).stdout.strip()
    places = [bench.Place("tmpfs", "/dev/shm/dirsweep-bench", False),
              bench.Place(f"disk ({disk_kind})", os.path.join(bench.BUILD, "bench-dir"), False)]
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    trio = {k: programs[k] for k in ("sorted", "floor", "peer")}
    say(HEADING)
    say()
    say(f"Entries: {args.entries:,} a run, made as for the table above. Medians of {args.runs} "
        "runs with the interquartile range, in milliseconds, in rounds that walk every order of "
        "the four; CPU is user + system time. The floor reads every name, sorts with the same "
        "key and makes one status call and one unlink per removal, in inode order on ext4 and "
        "XFS as the sweep removes there; the checked floor adds the one guard the sweep makes "
        "per removal, the status of its group's kept member (that it is still the file "
        "chosen); the peer is `bench/peer.py --sorted`.")
    say()
    say("| file system | dirsweep deletes | dirsweep-sorted deletes | dirsweep-sorted | floor | "
        "checked floor | peer | dirsweep-sorted CPU | floor CPU | checked floor CPU | peer CPU | "
        "CPU sorted / floor | CPU sorted / checked floor | CPU peer / sorted |")
    say("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    try:
        for place in places:
            plain = bench.deletions(place, args.entries, programs["dirsweep"])
            sorted_ = bench.deletions(place, args.entries, programs["sorted"])
            order = ["--inode-order"] if place.name.endswith(("(ext4)", "(xfs)")) else []
            four = {"sorted": programs["sorted"], "floor": programs["floor"] + order,
                    "checked": programs["floor"] + order + ["--checks"],
                    "peer": programs["peer"]}
            wall, cpu = bench.measure(place, args.entries, four, args.runs)
            c = {name: bench.median(values) for name, values in cpu.items()}
            say(f"| {place.name} | {plain:,} | {sorted_:,} | {bench.ms(wall['sorted'])} | "
                f"{bench.ms(wall['floor'])} | {bench.ms(wall['checked'])} | "
                f"{bench.ms(wall['peer'])} | {bench.ms(cpu['sorted'])} "
                f"| {bench.ms(cpu['floor'])} | {bench.ms(cpu['checked'])} | "
                f"{bench.ms(cpu['peer'])} | {c['sorted'] / c['floor']:.3f} | "
                f"{c['sorted'] / c['checked']:.3f} | {c['peer'] / c['sorted']:.2f} |")
        tmpfs = places[0]
        say()
        say("Scaling on tmpfs (median wall time per entry), against the plain floor:")
        say()
        say("| entries | dirsweep-sorted ns/entry | floor ns/entry |")
        say("|---|---|---|")
        for entries in scales:
            runs = 2 if entries >= 1_000_000 else 4
            wall, _ = bench.measure(tmpfs, entries, {k: trio[k] for k in ("sorted", "floor")},
                                    runs)
            say(f"| {entries:,} | {bench.median(wall['sorted']) * 1e9 / entries:.0f} | "
                f"{bench.median(wall['floor']) * 1e9 / entries:.0f} |")
        say()
        peaks = {}
        name_bytes = {}
        for entries in (small, large):
            populate.fill(tmpfs.directory, entries)
            name_bytes[entries] = names_bytes(tmpfs.directory)
            peaks[entries] = bench.peak_rss_kib(tmpfs, entries, programs["sorted"])
        extra = (peaks[large] - peaks[small]) * 1024 - (name_bytes[large] - name_bytes[small])
        say(f"Peak resident size of dirsweep-sorted on tmpfs (median of 5 runs): "
            f"{peaks[small]:,} KiB at {small:,} entries, {peaks[large]:,} KiB at {large:,}. "
            f"Beyond the names' own {name_bytes[large] - name_bytes[small]:,} bytes, that is "
            f"{extra / (large - small):.1f} bytes per entry.")
    finally:
        for place in places:
            place.remove()
    if not args.quick:
        bench.write_section(HEADING, lines)


if __name__ == "__main__":
    main()
