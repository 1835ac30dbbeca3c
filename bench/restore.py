#!/usr/bin/env python3
"""Times dirsweep-restore putting back 100,000 trashed files against its floor
(bench/floor_restore.c: for each info file one open, read and close, one rename that replaces
nothing, one unlink), on a loop-mounted ext4 image (as root), or on the disk where it cannot
mount one; and beside them trash-cli's trash-restore, one file a run with one prompt each,
over a sample of 200 files, extrapolated to the 100,000 as what a user would otherwise run.
Writes the section "dirsweep-restore" of docs/benchmarks.md.

The same method as bench/run.py: the trash filled afresh before each run, rounds that walk
through every order of the programs, medians with the interquartile range."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import order  # noqa: E402  (bench/order.py, for its ext4 image)
import run as bench  # noqa: E402  (bench/run.py)

HEADING = "## dirsweep-restore"


class RestorePlace(bench.Place):
    """A folder and a home beside it on one file system, whose trash holds the folder's files."""

    def __init__(self, place):
        super().__init__(place.name, place.directory, False, place.image)
        self.home = os.path.join(os.path.dirname(place.directory), "restore-home")
        self.trash = os.path.join(self.home, ".local/share/Trash")

    def populate(self, entries):
        """The folder empty and its trash holding `entries` files, each with its info file; the
        files of the last run are renamed back, so that only the first run writes them."""
        files = os.path.join(self.trash, "files")
        info = os.path.join(self.trash, "info")
        os.makedirs(files, exist_ok=True)
        os.makedirs(info, exist_ok=True)
        os.makedirs(self.directory, exist_ok=True)
        for name in os.listdir(self.directory):
            os.rename(os.path.join(self.directory, name), os.path.join(files, name))
        for name in os.listdir(info):
            os.remove(os.path.join(info, name))
        held = set(os.listdir(files))
        for number in range(entries):
            name = f"Film {number:06d} [CZ].srt"
            if name not in held:
                with open(os.path.join(files, name), "w") as f:
                    f.write(name)
            with open(os.path.join(info, name + ".trashinfo"), "w") as f:
                f.write(f"[Trash Info]\nPath={self.directory}/Film%20{number:06d}%20%5BCZ%5D.srt"
                        "\nDeletionDate=2026-12-21T10:00:00\n")

    def remove(self):
        shutil.rmtree(self.home, ignore_errors=True)
        super().remove()


def build():
    bench.run("cmake", "--preset", "default", stdout=subprocess.DEVNULL)
    bench.run("cmake", "--build", "--preset", "default", "--target", "dirsweep-restore",
              stdout=subprocess.DEVNULL)
    floor = os.path.join(bench.BUILD, "floor_restore")
    bench.run("cc", "-O2", "-o", floor, os.path.join(bench.ROOT, "bench", "floor_restore.c"))
    return os.path.join(bench.BUILD, "default", "dirsweep-restore"), floor


def trash_restore_per_file(place, sample):
    """Wall and CPU seconds per file of trash-cli's trash-restore, run once per file of a trash
    that holds `sample` of them, each run answering its prompt with the first file."""
    place.populate(sample)
    # trash-cli takes an empty XDG_DATA_HOME for a path: it must be unset.
    environment = {key: value for key, value in os.environ.items() if key != "XDG_DATA_HOME"}
    environment["HOME"] = place.home
    wall, cpu = [], []
    for _ in range(sample):
        start = time.perf_counter()
        child = subprocess.Popen(["trash-restore", place.directory], cwd=place.directory,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=environment)
        child.stdin.write(b"0\n")
        child.stdin.close()
        _, _, usage = os.wait4(child.pid, 0)
        wall.append(time.perf_counter() - start)
        cpu.append(usage.ru_utime + usage.ru_stime)
    restored = len(os.listdir(place.directory))
    return wall, cpu, restored


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=10, help="runs of each program")
    parser.add_argument("--quick", action="store_true", help="a small trash, to try the command")
    args = parser.parse_args()
    entries = 5_000 if args.quick else 100_000
    sample = 20 if args.quick else 200
    runs = min(args.runs, 2) if args.quick else args.runs
    restore, floor = build()
    image, reason = order.loop_image("ext4")
    if image is None:
        print(f"no ext4 image ({reason}): on the disk instead", flush=True)
        image = bench.Place("disk", os.path.join(bench.BUILD, "bench-restore", "restore"), False)
    place = RestorePlace(image)
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    try:
        home = f"HOME={place.home}"
        programs = {
            "restore": ["env", home, "XDG_DATA_HOME=", restore],
            "floor": [floor, place.trash, place.directory],
        }
        place.populate(entries)
        subprocess.run(programs["restore"], cwd=place.directory, check=True)
        back = len(os.listdir(place.directory))
        assert back == entries, f"dirsweep-restore put back {back} of {entries}"
        wall, cpu = bench.measure(place, entries, programs, runs)
        tr_wall, tr_cpu, tr_back = trash_restore_per_file(place, sample)
        say(HEADING)
        say()
        say(f"Putting back {entries:,} trashed files into their folder on {place.name}, "
            f"from the home trash on the same file system. Medians of {runs} runs with the "
            "interquartile range, in rounds that take both orders; CPU is user + system time. "
            "The floor takes the same steps for each file (`bench/floor_restore.c`: the info "
            "file opened, read and closed, one rename that replaces nothing, one unlink) and "
            "checks nothing else. trash-cli's `trash-restore` restores one file a run and asks "
            f"which: it was run {sample} times on a trash of {sample} files, answering each "
            f"prompt (it put back {tr_back}), and its time per file is multiplied by "
            f"{entries:,}; each of its runs reads every info file in the trash, so with "
            f"{entries:,} there its runs would be slower still.")
        say()
        say("| program | CPU ms | wall ms | CPU µs/file | CPU / floor |")
        say("|---|---|---|---|---|")
        floor_cpu = statistics.median(cpu["floor"])
        for name, shown in (("restore", "dirsweep-restore"), ("floor", "floor")):
            c = statistics.median(cpu[name])
            say(f"| {shown} | {bench.ms(cpu[name])} | {bench.ms(wall[name])} | "
                f"{c * 1e6 / entries:.2f} | {c / floor_cpu:.3f} |")
        per_wall = statistics.median(tr_wall)
        per_cpu = statistics.median(tr_cpu)
        say(f"| trash-restore, {entries:,} runs (extrapolated) | {per_cpu * entries * 1e3:.0f} | "
            f"{per_wall * entries * 1e3:.0f} ({per_wall * entries / 3600:.1f} h) | "
            f"{per_cpu * 1e6:.0f} | {per_cpu * entries / floor_cpu:.0f} |")
    finally:
        place.remove()
        shutil.rmtree(os.path.join(bench.BUILD, "bench-restore"), ignore_errors=True)
    if not args.quick:
        bench.write_section(HEADING, lines)


if __name__ == "__main__":
    main()
