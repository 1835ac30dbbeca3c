#!/usr/bin/env python3
"""Times dirsweep against the floor (bench/floor.c) and a Python peer (bench/peer.py) on tmpfs
and on the disk, then measures scaling, peak memory and instructions per entry. Writes the
results to docs/benchmarks.md and docs/scaling.png."""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
POPULATE = os.path.join(ROOT, "bench", "populate.py")
DOCS = os.path.join(ROOT, "docs")


def run(*command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def build():
    run("cmake", "--preset", "default", stdout=subprocess.DEVNULL)
    run("cmake", "--build", "--preset", "default", "--target", "dirsweep", stdout=subprocess.DEVNULL)
    run("cc", "-O2", "-o", os.path.join(BUILD, "floor"), os.path.join(ROOT, "bench", "floor.c"))
    run("cc", "-O2", "-static", "-o", os.path.join(BUILD, "peak_rss"),
        os.path.join(ROOT, "bench", "peak_rss.c"))
    return {
        "dirsweep": os.path.join(BUILD, "default", "dirsweep"),
        "floor": os.path.join(BUILD, "floor"),
        "peer": f"{sys.executable} {os.path.join(ROOT, 'bench', 'peer.py')}",
    }


def populate(directory, entries):
    run(sys.executable, POPULATE, directory, str(entries))


def medians(directory, entries, programs, runs):
    """Median seconds of each program, with the directory rebuilt before every run. The runs go
    in rounds of three per program, so that a machine whose speed drifts favours none of them."""
    times = {name: [] for name in programs}
    for _ in range(max(1, runs // 3)):
        with tempfile.NamedTemporaryFile(suffix=".json") as export:
            command = ["hyperfine", "--style", "none", "--runs", "3", "--export-json",
                       export.name, "--prepare",
                       f"{sys.executable} {POPULATE} '{directory}' {entries}"]
            for name, program in programs.items():
                command += ["-n", name, f"cd '{directory}' && {program} 2>/dev/null"]
            run(*command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for result in json.load(open(export.name))["results"]:
                times[result["command"]] += result["times"]
    return {name: statistics.median(values) for name, values in times.items()}


def peak_rss_kib(directory, entries, program, runs=5):
    """Median peak resident size of a sweep. A single reading varies by some 150 KiB, as the
    kernel maps the C library's pages in batches that depend on the page cache."""
    readings = []
    for _ in range(runs):
        populate(directory, entries)
        out = subprocess.run([os.path.join(BUILD, "peak_rss"), program], cwd=directory,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        readings.append(int(out.stdout.split()[0]))
    return int(statistics.median(readings))


def instructions(directory, entries, program):
    """User-space instructions of one sweep, counted by callgrind."""
    populate(directory, entries)
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                          program], cwd=directory, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    return int(re.search(r"Collected : (\d+)", out.stderr).group(1))


def plot(data_file, image):
    script = f"""
set terminal pngcairo size 800,480
set output '{image}'
set logscale x
set xlabel 'entries'
set ylabel 'nanoseconds per entry (median)'
set yrange [0:*]
set key top left
set title 'dirsweep on tmpfs: time per entry'
plot '{data_file}' using 1:2 with linespoints title 'dirsweep', \\
     '{data_file}' using 1:3 with linespoints title 'floor'
"""
    run("gnuplot", input=script, text=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--entries", type=int, default=200_000)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--quick", action="store_true", help="small sizes, to try the command")
    args = parser.parse_args()
    scales = [1_000, 10_000, 100_000] if args.quick else [1_000, 10_000, 100_000, 1_000_000]
    memory_sizes = [2_000, 20_000] if args.quick else [2_000, 1_000_000]
    programs = build()
    places = {"tmpfs": "/dev/shm/dirsweep-bench", "disk": os.path.join(BUILD, "bench-dir")}
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    say(f"Entries: {args.entries:,}; each figure is the median of {args.runs} runs, the directory "
        "rebuilt before each.")
    say()
    say("| file system | dirsweep | floor | peer | dirsweep / floor | peer / dirsweep |")
    say("|---|---|---|---|---|---|")
    for place, directory in places.items():
        m = medians(directory, args.entries, programs, args.runs)
        say(f"| {place} | {m['dirsweep'] * 1e3:.0f} ms | {m['floor'] * 1e3:.0f} ms | "
            f"{m['peer'] * 1e3:.0f} ms | {m['dirsweep'] / m['floor']:.3f} | "
            f"{m['peer'] / m['dirsweep']:.2f} |")
    say()
    say("Scaling on tmpfs (median time per entry):")
    say()
    say("| entries | dirsweep ns/entry | floor ns/entry |")
    say("|---|---|---|")
    data_file = os.path.join(DOCS, "scaling.dat")
    with open(data_file, "w") as data:
        data.write("# entries dirsweep_ns_per_entry floor_ns_per_entry\n")
        for entries in scales:
            runs = 3 if entries >= 1_000_000 else 9
            m = medians(places["tmpfs"], entries,
                        {k: programs[k] for k in ("dirsweep", "floor")}, runs)
            ours, floor = m["dirsweep"] * 1e9 / entries, m["floor"] * 1e9 / entries
            data.write(f"{entries} {ours:.1f} {floor:.1f}\n")
            say(f"| {entries:,} | {ours:.0f} | {floor:.0f} |")
    plot(data_file, os.path.join(DOCS, "scaling.png"))
    say()
    say("Peak resident size on tmpfs (median of 5 runs):")
    say()
    say("| entries | dirsweep | floor |")
    say("|---|---|---|")
    for entries in memory_sizes:
        ours = peak_rss_kib(places["tmpfs"], entries, programs["dirsweep"])
        floor = peak_rss_kib(places["tmpfs"], entries, programs["floor"])
        say(f"| {entries:,} | {ours:,} KiB | {floor:,} KiB |")
    say()
    empty = instructions(places["tmpfs"], 0, programs["dirsweep"])
    total = instructions(places["tmpfs"], args.entries, programs["dirsweep"])
    floor_total = instructions(places["tmpfs"], args.entries, programs["floor"])
    say(f"User-space instructions (callgrind), {args.entries:,} entries on tmpfs: dirsweep "
        f"{total:,} in all and {empty:,} for an empty directory, so "
        f"{(total - empty) / args.entries:.0f} per entry; the floor {floor_total:,} in all.")
    for directory in places.values():
        run("rm", "-rf", directory)
    if not args.quick:
        with open(os.path.join(DOCS, "benchmarks.md"), "w") as report:
            report.write("# Benchmarks\n\nMade by `bash bench/run.sh` on a machine with "
                         f"{os.cpu_count()} cores.\n\n" + "\n".join(lines) +
                         "\n\n![time per entry](scaling.png)\n")


if __name__ == "__main__":
    main()
