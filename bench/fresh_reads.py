#!/usr/bin/env python3
"""Times dirsweep-sorted as it is against the build of an earlier commit (by default the one
before the sweep judged each removal afresh and checked its group's kept file first), on tmpfs
and on the disk: with no options, with --largest (whose choice reads every member's status, which
removals once reused), and with -v into a file (the log, which now goes out every 100 ms). Both
are built in a temporary checkout of their own. Rounds walk through every order of the two;
medians with the interquartile range, in milliseconds.

    bench/fresh_reads.py [--before COMMIT] [--entries N] [--runs N]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as bench  # noqa: E402  (bench/run.py)


def built(checkout, build):
    bench.run("cmake", "-S", checkout, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
              "-DDIRSWEEP_MEMCHECK=OFF", stdout=subprocess.DEVNULL)
    bench.run("cmake", "--build", build, "--target", "dirsweep-sorted", "-j", "2",
              stdout=subprocess.DEVNULL)
    return os.path.join(build, "dirsweep-sorted")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", default="4f85385")
    parser.add_argument("--entries", type=int, default=100_000)
    parser.add_argument("--runs", type=int, default=8, help="runs of each; rounds alternate "
                        "the order of the two")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        old_checkout = os.path.join(scratch, "before")
        bench.run("git", "-C", bench.ROOT, "worktree", "add", "--detach", old_checkout,
                  args.before, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            programs = {
                "before": built(old_checkout, os.path.join(scratch, "build-before")),
                "now": built(bench.ROOT, os.path.join(scratch, "build-now")),
            }
        finally:
            bench.run("git", "-C", bench.ROOT, "worktree", "remove", "--force", old_checkout)
        disk_kind = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", scratch],
                                   stdout=subprocess.PIPE, text=True).stdout.strip()
        places = [bench.Place("tmpfs", "/dev/shm/dirsweep-bench", False),
                  bench.Place(f"disk ({disk_kind})", os.path.join(scratch, "sweep"), False)]
        log = os.path.join(scratch, "log")
        variants = {"no options": [], "--largest": ["--largest"], "-v to a file": ["-v"]}
        print(f"{args.entries} entries, {args.runs} runs of each; median (interquartile range), ms")
        print("| place | options | before | now |")
        print("|---|---|---|---|")
        for place in places:
            for variant, options in variants.items():
                commands = {name: ["sh", "-c", '"$0" "$@" > ' + log, program] + options
                            for name, program in programs.items()}
                wall, _ = bench.measure(place, args.entries, commands, args.runs)
                print(f"| {place.name} | {variant} | {bench.ms(wall['before'])} | "
                      f"{bench.ms(wall['now'])} |", flush=True)
            place.remove()
        shutil.rmtree(places[0].directory, ignore_errors=True)


if __name__ == "__main__":
    main()
