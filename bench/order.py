#!/usr/bin/env python3
"""Times the order of removal: dirsweep-sorted, which removes in the order of the inode numbers
on ext4, XFS and btrfs, against the same program built from a commit that removed in name order
(--before), and the sorted floor in both orders (bench/floor_sorted.c, with and without
--inode-order), on loop-mounted images, in folders made in random order and in sorted order,
with a warm cache and (where the machine lets it drop caches) a cold one. Writes the section
"Removal in inode order" of docs/benchmarks.md and docs/order.png.

    order.py --before PATH_TO_OLD_DIRSWEEP_SORTED [--entries N] [--runs N] [--quick]

The same method as bench/run.py: a folder built afresh before each run, rounds that walk
through every order of the programs, medians with the interquartile range."""
import argparse
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import populate  # noqa: E402
import run as bench  # noqa: E402  (bench/run.py)
import sorted as sorted_bench  # noqa: E402  (bench/sorted.py)

HEADING = "## Removal in inode order"
DROP_CACHES = "/proc/sys/vm/drop_caches"


class Folder(bench.Place):
    """A folder on a loop image, filled in random or in sorted order, with a cache warm or
    dropped before each run."""

    def __init__(self, place, shape, cold):
        super().__init__(place.name, place.directory, place.creation_order, place.image)
        self.shape = shape
        self.cold = cold

    def populate(self, entries):
        if self.shape == "random":
            fill_randomly(self.directory, entries)
        else:
            populate.fill(self.directory, entries, creation_order=True)
        if self.cold:
            os.sync()
            with open(DROP_CACHES, "w") as caches:
                caches.write("3\n")


def fill_randomly(directory, count):
    """The names populate.fill makes, made in a random order (a collection grown by downloads)."""
    if os.path.exists(directory):
        shutil.rmtree(directory)
    os.mkdir(directory)
    members = []
    group = 0
    while len(members) < count:
        stem = f"Film {group:07d} ({1950 + group % 70}) [CZ]"
        if group % 1000 == 2:
            members.append((f"{stem} extras", None))
        members.append((f"{stem}.srt", 0o444 if group % 500 == 1 else 0o644))
        members.append((f"{stem}.avi", 0o644))
        group += 1
    members = members[:count]
    random.Random(count).shuffle(members)
    for name, mode in members:
        path = os.path.join(directory, name)
        if mode is None:
            os.mkdir(path)
        else:
            os.close(os.open(path, os.O_CREAT | os.O_WRONLY, mode))


def loop_image(kind):
    """A loop-mounted image of `kind`, or the reason there is none."""
    if kind != "ext4":
        return bench.loop_mounted(kind)
    if os.geteuid() != 0:
        return None, "needs root, to mount a loop image"
    image = os.path.join(bench.BUILD, "bench-ext4.img")
    mountpoint = os.path.join(bench.BUILD, "bench-ext4")
    os.makedirs(mountpoint, exist_ok=True)
    subprocess.run(["umount", mountpoint], stderr=subprocess.DEVNULL, check=False)
    with open(image, "wb") as f:
        f.truncate(4 << 30)
    bench.run("mkfs.ext4", "-F", "-q", image, stdout=subprocess.DEVNULL)
    bench.run("mount", "-o", "loop", image, mountpoint)
    return bench.Place("ext4", os.path.join(mountpoint, "sweep"), False, image), None


def plot(data_file, image):
    script = f"""
set terminal pngcairo size 900,480
set output '{image}'
set style data histogram
set style histogram cluster gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set ylabel 'seconds (median wall time)'
set yrange [0:*]
set xtics rotate by -30
set key outside right top
set title 'Removing 100,000 of 200,000 files: name order against inode order'
plot '{data_file}' using 2:xtic(1) title 'before (name order)', '' using 3 title 'after', \\
     '' using 4 title 'floor, name order', '' using 5 title 'floor, inode order'
"""
    bench.run("gnuplot", input=script, text=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--before", required=True, help="dirsweep-sorted that removes in name "
                        "order")
    parser.add_argument("--entries", type=int, default=200_000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cold-runs", type=int, default=2)
    parser.add_argument("--kinds", default="ext4,xfs,btrfs", help="the file systems to measure")
    parser.add_argument("--shapes", default="random,sorted", help="the orders folders are made in")
    parser.add_argument("--warm-only", action="store_true", help="no runs with dropped caches")
    parser.add_argument("--quick", action="store_true", help="small sizes, to try the command")
    args = parser.parse_args()
    if args.quick:
        args.entries, args.runs, args.cold_runs = min(args.entries, 20_000), 2, 1
    # Only the whole table is written into docs/benchmarks.md.
    partial = args.kinds != "ext4,xfs,btrfs" or args.shapes != "random,sorted" or args.warm_only
    built = sorted_bench.build()
    floor = built["floor"][0]
    programs = {
        "before": [os.path.abspath(args.before)],
        "after": built["sorted"],
        "floor": [floor],
        "floor inode": [floor, "--inode-order"],
    }
    can_drop = os.access(DROP_CACHES, os.W_OK) and not args.warm_only
    lines = []
    plotted = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    say(HEADING)
    say()
    say(f"Entries: {args.entries:,} a run (made as for the first table, about half of them "
        f"removed), on loop-mounted 4 GiB images. Medians of {args.runs} runs warm and "
        f"{args.cold_runs} cold (caches dropped after the folder is made; for the folder made "
        "in random order), with the "
        "interquartile range (or the range), in milliseconds; CPU is user + system time. "
        "*before* is dirsweep-sorted removing in name order, *after* in the order of the inode "
        "numbers; the floor is bench/floor_sorted.c in either order.")
    say()
    say("| file system | made in | cache | before | after | floor, name order | "
        "floor, inode order | after / floor (name order) | before CPU | after CPU |")
    say("|---|---|---|---|---|---|---|---|---|---|")
    for kind in args.kinds.split(","):
        place, reason = loop_image(kind)
        if place is None:
            say(f"| {kind} | | | skipped: {reason} | | | | | | |")
            continue
        try:
            for shape in args.shapes.split(","):
                # Cold caches for the folder that grew by downloads, the case the order is for.
                for cold in (False, True) if shape == "random" else (False,):
                    if cold and not can_drop:
                        continue
                    folder = Folder(place, shape, cold)
                    runs = args.cold_runs if cold else args.runs
                    wall, cpu = bench.measure(folder, args.entries, programs, runs)
                    w = {name: bench.median(values) for name, values in wall.items()}
                    say(f"| {kind} | {shape} order | {'cold' if cold else 'warm'} | "
                        f"{bench.ms(wall['before'])} | {bench.ms(wall['after'])} | "
                        f"{bench.ms(wall['floor'])} | {bench.ms(wall['floor inode'])} | "
                        f"{w['after'] / w['floor']:.2f} | {bench.ms(cpu['before'])} | "
                        f"{bench.ms(cpu['after'])} |")
                    plotted.append((f"{kind} {shape} {'cold' if cold else 'warm'}",
                                    w["before"], w["after"], w["floor"], w["floor inode"]))
        finally:
            place.remove()
    if not can_drop:
        say()
        say(f"Cold runs skipped: {DROP_CACHES} cannot be written here.")
    say()
    say("![removal order by file system](order.png)")
    if not args.quick and not partial and plotted:
        data = os.path.join(bench.DOCS, "order.dat")
        with open(data, "w") as out:
            out.write("# case before after floor floor-inode (seconds)\n")
            for row in plotted:
                out.write(f'"{row[0]}" ' + " ".join(f"{v:.3f}" for v in row[1:]) + "\n")
        plot(data, os.path.join(bench.DOCS, "order.png"))
        bench.write_section(HEADING, lines)


if __name__ == "__main__":
    main()
