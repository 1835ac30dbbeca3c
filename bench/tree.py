#!/usr/bin/env python3
"""Times dirsweep-sorted -r on whole trees against a C floor of the same system calls
(bench/floor_sorted.c --recursive --inode-order: each folder's listing read and sorted, its
removals by one status call and one unlinkat each, in inode order, then each folder below
entered by the calls the sweep makes to enter one) and against a run of dirsweep-sorted in each
folder (`find DIR -type d -exec dirsweep-sorted {} ;`), on tmpfs and on the disk: a tree of
10,000 folders of 20 entries, and one of 200 folders of 1,000. Then the peak memory of a tree's
sweep beside that of its largest folder swept alone. Writes the section "dirsweep-sorted -r" of
docs/benchmarks.md and docs/tree.png.

The same method as bench/run.py: a tree built afresh before each run, rounds that walk through
every order of the programs, medians with the interquartile range."""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run as bench  # noqa: E402  (bench/run.py)
import trash  # noqa: E402  (bench/trash.py)

HEADING = "## dirsweep-sorted -r"


def fill_folder(path, entries):
    """`entries` files in pairs that repeat each other up to their ']'."""
    os.makedirs(path, exist_ok=True)
    for pair in range(entries // 2):
        for ending in (".a", ".b"):
            with open(os.path.join(path, f"Name {pair} [x]{ending}"), "w"):
                pass


class Tree:
    """A tree to sweep on one file system: `folders` folders of `entries` files each, in two
    levels below the top (or one, where there are few)."""

    def __init__(self, name, directory, folders, entries):
        self.name = name
        self.directory = directory
        self.folders = folders
        self.entries = entries

    def folder_paths(self):
        if self.folders <= 1000:
            return [os.path.join(self.directory, f"Folder {i}") for i in range(self.folders)]
        width = int(self.folders ** 0.5)
        return [os.path.join(self.directory, f"Folder {i // width}", f"Folder {i % width}")
                for i in range(self.folders)]

    def populate(self, _entries=None):
        shutil.rmtree(self.directory, ignore_errors=True)
        for path in self.folder_paths():
            fill_folder(path, self.entries)

    def remove(self):
        shutil.rmtree(self.directory, ignore_errors=True)


def plot(data_file, image):
    script = f"""
set terminal pngcairo size 900,480
set output '{image}'
set style data histograms
set style histogram cluster gap 1
set style fill solid 0.8 border -1
set ylabel 'CPU ms (user + system), median'
set logscale y
set key outside top center horizontal
set xtics rotate by -15
plot '{data_file}' using 2:xtic(1) title 'dirsweep-sorted -r', '' using 3 title 'floor', \\
     '' using 4 title 'find -exec dirsweep-sorted'
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=6, help="runs of each program; 6 rounds "
                        "walk every order of three")
    parser.add_argument("--quick", action="store_true", help="small trees, to try the command")
    args = parser.parse_args()
    shapes = [(500, 20), (20, 1000)] if args.quick else [(10_000, 20), (200, 1000)]
    runs = min(args.runs, 3) if args.quick else args.runs
    sorted_program, floor = trash.build()
    bench.run("cc", "-O2", "-static", "-o", os.path.join(bench.BUILD, "peak_rss"),
              os.path.join(bench.ROOT, "bench", "peak_rss.c"))
    disk_kind = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", bench.BUILD],
                               stdout=subprocess.PIPE, text=True).stdout.strip()
    roots = [("tmpfs", "/dev/shm/dirsweep-bench-tree"),
             (f"disk ({disk_kind})", os.path.join(bench.BUILD, "bench-tree"))]
    find_each = ["find", ".", "-type", "d", "-exec", sorted_program, "{}", ";"]
    programs = {"-r": [sorted_program, "-r"], "floor": [floor, "--recursive", "--inode-order", "--checks"],
                "find": find_each}
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    say(HEADING)
    say()
    say(f"Medians of {runs} runs with the interquartile range, in rounds that walk every order "
        "of the three; CPU is user + system time. The floor lists and sorts each folder, removes "
        "its repeats by the same status calls and one unlinkat each in inode order, and enters each "
        "folder below by the calls the sweep makes (`bench/floor_sorted.c --recursive "
        "--inode-order --checks`); `find -exec` starts dirsweep-sorted in every folder. Half of each "
        "folder's files go.")
    say()
    say("| file system | tree | -r CPU ms | floor CPU ms | find -exec CPU ms | -r / floor | "
        "-r wall ms | floor wall ms | find -exec wall ms |")
    say("|---|---|---|---|---|---|---|---|---|")
    data = []
    memory = []
    for place_name, root in roots:
        for folders, entries in shapes:
            tree = Tree(place_name, os.path.join(root, "tree"), folders, entries)
            wall, cpu = bench.measure(tree, None, programs, runs)
            ratio = bench.median(cpu["-r"]) / bench.median(cpu["floor"])
            shape = f"{folders:,} folders of {entries:,}"
            say(f"| {place_name} | {shape} | {bench.ms(cpu['-r'])} | {bench.ms(cpu['floor'])} | "
                f"{bench.ms(cpu['find'])} | {ratio:.3f} | {bench.ms(wall['-r'])} | "
                f"{bench.ms(wall['floor'])} | {bench.ms(wall['find'])} |")
            data.append((f"{place_name}, {shape}", bench.median(cpu["-r"]) * 1e3,
                         bench.median(cpu["floor"]) * 1e3, bench.median(cpu["find"]) * 1e3))
            if place_name == "tmpfs":
                alone = Tree(place_name, os.path.join(root, "alone"), 1, entries)
                memory.append((shape, peak_kib(tree, [sorted_program, "-r"], tree.directory),
                               peak_kib(alone, [sorted_program],
                                        os.path.join(alone.directory, "Folder 0"))))
                alone.remove()
            tree.remove()
        shutil.rmtree(root, ignore_errors=True)
    say()
    say("Peak resident memory (median of 5, KiB) of a tree's sweep, and of a sweep of one of its "
        "folders alone:")
    say()
    say("| tree | -r | its largest folder alone |")
    say("|---|---|---|")
    for shape, tree_kib, alone_kib in memory:
        say(f"| {shape} | {tree_kib} | {alone_kib} |")
    data_file = os.path.join(bench.DOCS, "tree.dat")
    with open(data_file, "w") as out:
        for label, *values in data:
            out.write(f'"{label}" ' + " ".join(f"{v:.1f}" for v in values) + "\n")
    plot(data_file, os.path.join(bench.DOCS, "tree.png"))
    say()
    say("![CPU time of a tree's sweep](tree.png)")
    bench.write_section(HEADING, lines)


def peak_kib(tree, program, directory, runs=5):
    readings = []
    for _ in range(runs):
        tree.populate()
        out = subprocess.run([os.path.join(bench.BUILD, "peak_rss")] + program, cwd=directory,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        readings.append(int(out.stdout.split()[0]))
    return int(bench.median(readings))


if __name__ == "__main__":
    main()
