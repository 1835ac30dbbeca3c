#!/usr/bin/env python3
"""Times dirsweep against the floor (bench/floor.c) and a Python peer (bench/peer.py) on tmpfs,
the disk, and loop-mounted XFS and btrfs images (as root), with a floor that deletes with 2 and
4 threads beside them; then measures scaling, peak memory and instructions per entry. Writes the
results to docs/benchmarks.md, docs/filesystems.png and docs/scaling.png.

Each run gets a folder built afresh. The programs take turns in rounds that walk through every
order of them, since a run right after a heavy one is slower; each figure is the median of its
runs, with the interquartile range beside it. Beside wall time it reports each sweep's own CPU
time (user + system), which other tenants of a shared machine shake less."""
import argparse
import itertools
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
DOCS = os.path.join(ROOT, "docs")
sys.path.insert(0, os.path.join(ROOT, "bench"))
import populate  # noqa: E402  (bench/populate.py)


def write_section(heading, lines):
    """Puts `lines`, which start with `heading`, into docs/benchmarks.md in place of that
    section (up to the next section), or at the end when it is not there yet."""
    report_path = os.path.join(DOCS, "benchmarks.md")
    with open(report_path) as report:
        text = report.read()
    section = "\n".join(lines).strip("\n") + "\n"
    match = re.search(rf"(?m)^{re.escape(heading)}\n(?:(?!^## ).*\n?)*", text)
    if match:
        text = text[: match.start()] + section + ("\n" if match.end() < len(text) else "") + \
            text[match.end():]
    else:
        text = text.rstrip("\n") + "\n\n" + section
    with open(report_path, "w") as report:
        report.write(text)


def run(*command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def build():
    run("cmake", "--preset", "default", stdout=subprocess.DEVNULL)
    run("cmake", "--build", "--preset", "default", "--target", "dirsweep", stdout=subprocess.DEVNULL)
    run("cc", "-O2", "-o", os.path.join(BUILD, "floor"), os.path.join(ROOT, "bench", "floor.c"))
    run("cc", "-O2", "-pthread", "-o", os.path.join(BUILD, "floor_threads"),
        os.path.join(ROOT, "bench", "floor_threads.c"))
    run("cc", "-O2", "-static", "-o", os.path.join(BUILD, "peak_rss"),
        os.path.join(ROOT, "bench", "peak_rss.c"))
    threads = os.path.join(BUILD, "floor_threads")
    return {
        "dirsweep": [os.path.join(BUILD, "default", "dirsweep")],
        "floor": [os.path.join(BUILD, "floor")],
        "peer": [sys.executable, os.path.join(ROOT, "bench", "peer.py")],
        "1 thread": [threads, "1"],
        "2 threads": [threads, "2"],
        "4 threads": [threads, "4"],
    }


class Place:
    """A folder to sweep on one file system; XFS and btrfs are loop-mounted images."""

    def __init__(self, name, directory, creation_order, image=None):
        self.name = name
        self.directory = directory
        self.creation_order = creation_order
        self.image = image

    def populate(self, entries):
        populate.fill(self.directory, entries, self.creation_order)

    def remove(self):
        shutil.rmtree(self.directory, ignore_errors=True)
        if self.image:
            mountpoint = os.path.dirname(self.directory)
            subprocess.run(["umount", mountpoint], check=False)
            os.remove(self.image)
            os.rmdir(mountpoint)


def loop_mounted(kind):
    """A folder on a new loop-mounted image of `kind`, or the reason there is none."""
    if os.geteuid() != 0:
        return None, "needs root, to mount a loop image"
    mkfs = shutil.which(f"mkfs.{kind}")
    if mkfs is None:
        return None, f"mkfs.{kind} is missing (bash scripts/setup.sh bench)"
    image = os.path.join(BUILD, f"bench-{kind}.img")
    mountpoint = os.path.join(BUILD, f"bench-{kind}")
    os.makedirs(mountpoint, exist_ok=True)
    # What an interrupted run left mounted goes first.
    subprocess.run(["umount", mountpoint], stderr=subprocess.DEVNULL, check=False)
    with open(image, "wb") as f:
        f.truncate(4 << 30)
    run(mkfs, "-f", "-q", image, stdout=subprocess.DEVNULL)
    run("mount", "-o", "loop", image, mountpoint)
    # XFS and btrfs list a folder in the order its names were made.
    return Place(kind, os.path.join(mountpoint, "sweep"), True, image), None


def timed(command, directory):
    """Wall seconds and CPU seconds (user + system) of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=directory, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


def measure(place, entries, programs, runs):
    """Wall and CPU seconds of each program, `runs` of each, in rounds that take every order of
    the programs in turn."""
    orders = list(itertools.permutations(programs))
    wall = {name: [] for name in programs}
    cpu = {name: [] for name in programs}
    for round_ in range(runs):
        for name in orders[round_ % len(orders)]:
            place.populate(entries)
            seconds, cpu_seconds = timed(programs[name], place.directory)
            wall[name].append(seconds)
            cpu[name].append(cpu_seconds)
    return wall, cpu


def median(values):
    return statistics.median(values)


def spread(values):
    """The interquartile range, as 'low–high'."""
    if len(values) < 4:
        return f"{min(values) * 1e3:.0f}–{max(values) * 1e3:.0f}"
    low, _, high = statistics.quantiles(values, n=4)
    return f"{low * 1e3:.0f}–{high * 1e3:.0f}"


def ms(values):
    return f"{median(values) * 1e3:.0f} ({spread(values)})"


def deletions(place, entries, program):
    place.populate(entries)
    before = len(os.listdir(place.directory))
    subprocess.run(program, cwd=place.directory, stderr=subprocess.DEVNULL, check=False)
    return before - len(os.listdir(place.directory))


def peak_rss_kib(place, entries, program, runs=5):
    """Median peak resident size of a sweep. A single reading varies by some 150 KiB, as the
    kernel maps the C library's pages in batches that depend on the page cache."""
    readings = []
    for _ in range(runs):
        place.populate(entries)
        out = subprocess.run([os.path.join(BUILD, "peak_rss")] + program, cwd=place.directory,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        readings.append(int(out.stdout.split()[0]))
    return int(median(readings))


def instructions(place, entries, program):
    """User-space instructions of one sweep, counted by callgrind."""
    place.populate(entries)
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] +
                         program, cwd=place.directory, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    return int(re.search(r"Collected : (\d+)", out.stderr).group(1))


def plot_scaling(data_file, image, scales):
    script = f"""
set terminal pngcairo size 800,480
set output '{image}'
set logscale x
set xrange [{min(scales)}:{max(scales)}]
set format x '%.0s%c'
set xlabel 'entries'
set ylabel 'nanoseconds per entry (median)'
set key outside right top
set title 'dirsweep on tmpfs: time per entry'
plot '{data_file}' using 1:2 with linespoints title 'dirsweep', \\
     '{data_file}' using 1:3 with linespoints title 'floor'
"""
    run("gnuplot", input=script, text=True)


def plot_filesystems(data_file, image):
    script = f"""
set terminal pngcairo size 800,480
set output '{image}'
set style data histogram
set style histogram cluster gap 1
set style fill solid 0.8 border -1
set boxwidth 0.9
set ylabel 'microseconds per entry (median wall time)'
set yrange [0:*]
set key outside right top
set title 'A sweep of 200,000 entries, by file system'
plot '{data_file}' using 2:xtic(1) title 'dirsweep', '' using 3 title 'floor', \\
     '' using 4 title 'peer'
"""
    run("gnuplot", input=script, text=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--entries", type=int, default=200_000)
    parser.add_argument("--runs", type=int, default=12,
                        help="runs of each program per file system; 6 rounds walk every order")
    parser.add_argument("--quick", action="store_true", help="small sizes, to try the command")
    args = parser.parse_args()
    # Ended from outside, it still unmounts its images and removes its folders.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    if args.quick:
        args.entries, args.runs = min(args.entries, 20_000), min(args.runs, 6)
    scales = [1_000, 10_000, 100_000] if args.quick else [1_000, 10_000, 100_000, 1_000_000]
    memory_sizes = [2_000, 20_000] if args.quick else [2_000, 1_000_000]
    programs = build()
    disk_kind = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", BUILD],
                               stdout=subprocess.PIPE, text=True).stdout.strip()
    places = [Place("tmpfs", "/dev/shm/dirsweep-bench", False),
              Place(f"disk ({disk_kind})", os.path.join(BUILD, "bench-dir"), False)]
    skipped = []
    for kind in ("xfs", "btrfs"):
        place, reason = loop_mounted(kind)
        if place:
            places.append(place)
        else:
            skipped.append(f"SKIPPED: {kind}, {reason}")
            print(skipped[-1], flush=True)
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    sweeps = {k: programs[k] for k in ("dirsweep", "floor", "peer")}
    threaded = {k: programs[k] for k in ("1 thread", "2 threads", "4 threads")}
    say(f"Entries: {args.entries:,} a run, about half of them repeats. Each figure is the median "
        f"of {args.runs} runs, with the interquartile range in brackets, all in milliseconds; "
        "the folder is built afresh before every run, and the programs take turns in rounds "
        "that walk through every order of them. CPU is the sweep's own user + system time.")
    say()
    say("| file system | entries deleted | dirsweep | floor | peer | dirsweep CPU | floor CPU "
        "| peer CPU | dirsweep / floor | peer / dirsweep |")
    say("|---|---|---|---|---|---|---|---|---|---|")
    per_entry = []
    thread_rows = []
    try:
        for place in places:
            deleted = deletions(place, args.entries, programs["dirsweep"])
            wall, cpu = measure(place, args.entries, sweeps, args.runs)
            m = {name: median(values) for name, values in wall.items()}
            say(f"| {place.name} | {deleted:,} of {args.entries:,} | {ms(wall['dirsweep'])} | "
                f"{ms(wall['floor'])} | {ms(wall['peer'])} | {ms(cpu['dirsweep'])} | "
                f"{ms(cpu['floor'])} | {ms(cpu['peer'])} | {m['dirsweep'] / m['floor']:.3f} | "
                f"{m['peer'] / m['dirsweep']:.2f} |")
            per_entry.append((place.name.split()[0],
                              *(m[k] * 1e6 / args.entries for k in ("dirsweep", "floor", "peer"))))
            tw, _ = measure(place, args.entries, threaded, args.runs)
            thread_rows.append((place.name, deleted, tw))
        say()
        say("Deleting in parallel: the floor's deletions spread over threads, same folders "
            "(wall time, milliseconds).")
        say()
        say("| file system | entries deleted | 1 thread | 2 threads | 4 threads | 1 / 2 threads "
            "| 1 / 4 threads |")
        say("|---|---|---|---|---|---|---|")
        for name, deleted, tw in thread_rows:
            one, two, four = (median(tw[k]) for k in ("1 thread", "2 threads", "4 threads"))
            say(f"| {name} | {deleted:,} | {ms(tw['1 thread'])} | {ms(tw['2 threads'])} | "
                f"{ms(tw['4 threads'])} | {one / two:.2f} | {one / four:.2f} |")
        say()
        say("A ratio above 1 means the threads were faster. dirsweep deletes sequentially.")
        fs_data = os.path.join(DOCS, "filesystems.dat")
        with open(fs_data, "w") as data:
            data.write("# file_system dirsweep_us floor_us peer_us (per entry)\n")
            for row in per_entry:
                data.write(f"{row[0]} {row[1]:.3f} {row[2]:.3f} {row[3]:.3f}\n")
        plot_filesystems(fs_data, os.path.join(DOCS, "filesystems.png"))

        tmpfs = places[0]
        say()
        say("Scaling on tmpfs (median time per entry):")
        say()
        say("| entries | dirsweep ns/entry | floor ns/entry |")
        say("|---|---|---|")
        data_file = os.path.join(DOCS, "scaling.dat")
        with open(data_file, "w") as data:
            data.write("# entries dirsweep_ns_per_entry floor_ns_per_entry\n")
            for entries in scales:
                runs = 4 if entries >= 1_000_000 else 8
                wall, _ = measure(tmpfs, entries, {k: sweeps[k] for k in ("dirsweep", "floor")},
                                  runs)
                ours = median(wall["dirsweep"]) * 1e9 / entries
                floor = median(wall["floor"]) * 1e9 / entries
                data.write(f"{entries} {ours:.1f} {floor:.1f}\n")
                say(f"| {entries:,} | {ours:.0f} | {floor:.0f} |")
        plot_scaling(data_file, os.path.join(DOCS, "scaling.png"), scales)
        say()
        say("Peak resident size on tmpfs (median of 5 runs):")
        say()
        say("| entries | dirsweep | floor |")
        say("|---|---|---|")
        for entries in memory_sizes:
            ours = peak_rss_kib(tmpfs, entries, programs["dirsweep"])
            floor = peak_rss_kib(tmpfs, entries, programs["floor"])
            say(f"| {entries:,} | {ours:,} KiB | {floor:,} KiB |")
        say()
        empty = instructions(tmpfs, 0, programs["dirsweep"])
        total = instructions(tmpfs, args.entries, programs["dirsweep"])
        floor_total = instructions(tmpfs, args.entries, programs["floor"])
        say(f"User-space instructions (callgrind), {args.entries:,} entries on tmpfs: dirsweep "
            f"{total:,} in all and {empty:,} for an empty directory, so "
            f"{(total - empty) / args.entries:.0f} per entry; the floor {floor_total:,} in all.")
        for reason in skipped:
            say()
            say(reason)
    finally:
        for place in places:
            place.remove()
    if not args.quick:
        # The sections other scripts write (bench/sorted.py) stay as they are.
        report_path = os.path.join(DOCS, "benchmarks.md")
        kept = ""
        if os.path.exists(report_path):
            with open(report_path) as report:
                old = report.read()
            if "\n## " in old:
                kept = "\n" + old[old.index("\n## ") + 1:]
        with open(report_path, "w") as report:
            report.write("# Benchmarks\n\nMade by `bash bench/run.sh` on a machine with "
                         f"{os.cpu_count()} cores.\n\n" + "\n".join(lines) +
                         "\n\n![time per entry by file system](filesystems.png)\n\n"
                         "![time per entry on tmpfs](scaling.png)\n" + kept)


if __name__ == "__main__":
    main()
