#!/usr/bin/env python3
"""Whole-process comparison of velk and the self-extractor with bzip2, lbzip2,
7-Zip's LZMA2 and xz (see compare.sh, which builds and prepares the inputs).

Every command runs as a child process under GNU time, pinned with taskset to
the same N processors as the other commands of its column, and writes its
output to files (to a fresh folder where it extracts). The commands of one
column take turns, one run of each per round, so a drift of the machine's
speed moves them alike. A cell is the median wall seconds over the rounds,
the median peak resident memory of the largest process, and "x": the median
over the rounds of that command's time over the column's reference (the
self-extractor when extracting, `velk create` when packing) in the same
round. Above 1 the reference is faster; at 0.5 the other command takes half
its time.

Usage: compare.py VELK WORK OUTPUT_MD   (inputs in WORK: see compare.sh)
  RUNS=N         rounds per column when extracting (default 5; 3 with QUICK)
  PACK_RUNS=N    rounds per column when packing (default 3: the peers' LZMA2
                 takes a minute a run on one processor)
  QUICK=1        4 processors only
  CPUS=LIST      the processors to pin to, as taskset takes them (default:
                 the last 8 this process may use); N takes the first N
  VELK_BASELINE  another velk (an older build): rows for its extract/create
"""
import os
import shutil
import statistics
import subprocess
import sys

velk, work, output_md = sys.argv[1:4]
quick = os.environ.get("QUICK", "") not in ("", "0")
runs = int(os.environ.get("RUNS", "3" if quick else "5"))
pack_runs = int(os.environ.get("PACK_RUNS", "3"))
baseline = os.environ.get("VELK_BASELINE", "")
thread_counts = [4] if quick else [1, 2, 4, 8]
timing = os.path.join(work, "time.txt")
lines = []


def say(text=""):
    print(text)
    sys.stdout.flush()
    lines.append(text)


def parse_cpus(text):
    cpus = []
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            cpus.extend(range(int(a), int(b) + 1))
        elif part:
            cpus.append(int(part))
    return cpus


allowed = sorted(os.sched_getaffinity(0))
cpus = parse_cpus(os.environ["CPUS"]) if os.environ.get("CPUS") else allowed[-max(thread_counts):]
thread_counts = [n for n in thread_counts if n <= len(cpus)]
if not thread_counts:
    sys.exit("compare.py: fewer processors than the smallest thread count")


def pinned(n):
    return ["taskset", "-c", ",".join(str(c) for c in cpus[:n])]


def path(*names):
    return os.path.join(work, *names)


def clear(target):
    if os.path.isdir(target):
        shutil.rmtree(target)
    elif os.path.exists(target):
        os.remove(target)


def run(command, stdout=None, fresh=(), folder=None):
    """Wall seconds and peak MiB of one run. `fresh` paths are removed first,
    `folder` is removed and made again (the extracting commands' output)."""
    for p in fresh:
        clear(p)
    if folder:
        clear(folder)
        os.makedirs(folder)
    out = open(stdout, "wb") if stdout else subprocess.DEVNULL
    try:
        done = subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", timing] + command, stdout=out,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    finally:
        if stdout:
            out.close()
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr.decode(errors="replace")))
    seconds, kib = open(timing).read().split()[-2:]
    return float(seconds), int(kib) / 1024.0


class Row:
    """One command of a table: `make(n)` gives (command, stdout, fresh,
    folder) for n processors, or None where it has no such column."""

    def __init__(self, label, make):
        self.label = label
        self.make = make


def table(title, rows, runs=runs):
    """Alternating rounds per column; the first row is the reference. Rows
    without a column here are left out."""
    cells = {row.label: {} for row in rows}
    for n in thread_counts:
        active = [(row, row.make(n)) for row in rows]
        active = [(row, spec) for row, spec in active if spec is not None]
        times = {row.label: [] for row, _ in active}
        peaks = {row.label: [] for row, _ in active}
        for _ in range(runs):
            for row, (command, stdout, fresh, folder) in active:
                seconds, peak = run(pinned(n) + command, stdout, fresh, folder)
                times[row.label].append(seconds)
                peaks[row.label].append(peak)
        reference = times[rows[0].label]
        for row, _ in active:
            t = times[row.label]
            ratio = statistics.median(b / a for a, b in zip(reference, t))
            cells[row.label][n] = "%.2f s, %.0f MiB, x %.2f" % (statistics.median(t),
                                                              statistics.median(peaks[row.label]), ratio)
    say()
    say("%s (median of %d rounds; x: time over the first row's)" % (title, runs))
    say()
    say("| command | " + " | ".join("%d processor%s" % (n, "" if n == 1 else "s") for n in thread_counts) + " |")
    say("|---|" + "---:|" * len(thread_counts))
    for row in rows:
        if not cells[row.label]:
            continue
        say("| %s | " % row.label + " | ".join(cells[row.label].get(n, "") for n in thread_counts) + " |")


def one_thread(make):
    return lambda n: make(n) if n == 1 else None


# The data sets: (name, what velk and 7-Zip take, is a tree).
sets = [
    ("the corpus (%s bytes)" % format(os.path.getsize(path("corpus.bin")), ","), "corpus.bin", False),
    ("four copies of the corpus in one file (%s bytes)" % format(os.path.getsize(path("four.bin")), ","),
     "four.bin", False),
]
tree_files = sum(len(f) for _, _, f in os.walk(path("tree")))
tree_bytes = sum(os.path.getsize(os.path.join(d, x)) for d, _, f in os.walk(path("tree")) for x in f)
sets.append(("a tree of %s files (%s bytes)" % (format(tree_files, ","), format(tree_bytes, ",")), "tree", True))
one_file = "tree/cmake/Modules/FindZLIB.cmake"

if os.environ.get("COMMIT"):
    say("velk built from commit %s." % os.environ["COMMIT"])
say("Processors: %d online, %d usable here; a column of N processors runs on the first N of %s (taskset -c)."
    % (os.cpu_count() or 0, len(allowed), ",".join(str(c) for c in cpus)))
say("Model: %s." % next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")),
                        "unknown"))

for title, name, is_tree in sets:
    src = path(name)
    made = path("made", name)
    os.makedirs(path("made"), exist_ok=True)
    out = path("out")
    # Each one's own archive, made once on every processor this run may use.
    run([velk, "create", "-q", "-f", "-C", work, made + ".velk", name])
    run([velk, "sfx", "-q", "-f", "-C", work, made + ".run", name])
    if is_tree:
        run(["tar", "-c", "-I", "bzip2 -9", "-f", made + ".tar.bz2", "-C", work, name])
        run(["tar", "-c", "-I", "lbzip2 -9", "-f", made + ".tar.lbz2", "-C", work, name])
        run(["tar", "-c", "-I", "xz -T0", "-f", made + ".tar.xz", "-C", work, name])
    else:
        run(["bzip2", "-9", "-c", src], stdout=made + ".bz2")
        run(["lbzip2", "-9", "-c", src], stdout=made + ".lbz2")
        run(["xz", "-T0", "-c", src], stdout=made + ".xz")
    run(["7zz", "a", "-bd", "-y", "-m0=lzma2", "-mmt=on", made + ".7z", src], fresh=[made + ".7z"])
    # Check once that what is timed extracts what went in.
    run([made + ".run", "-q", "-y", "--target", path("check")], folder=path("check"))
    subprocess.run(["diff", "-r", "-q", src, path("check", name)], check=True)
    clear(path("check"))

    sizes = [(".velk", "velk"), (".run", "self-extractor")]
    sizes += ([(".tar.bz2", "bzip2 -9"), (".tar.lbz2", "lbzip2 -9"), (".tar.xz", "xz")] if is_tree else
              [(".bz2", "bzip2 -9"), (".lbz2", "lbzip2 -9"), (".xz", "xz")])
    sizes += [(".7z", "7-Zip LZMA2")]
    say()
    say("## %s" % title[0].upper() + title[1:])
    say()
    say("Sizes: " + ", ".join("%s %s" % (label, format(os.path.getsize(made + ext), ",")) for ext, label in sizes))

    target = path("out", "x")
    rows = [
        Row("self-extractor `-q`", lambda n: ([made + ".run", "-q", "-y", "--target", target], None, [], target)),
        Row("`velk extract -j N`", lambda n: ([velk, "extract", "-q", "-j", str(n), made + ".velk", "-o", target],
                                              None, [], target)),
    ]
    if baseline:
        rows.append(Row("baseline `velk extract -j N`",
                        lambda n: ([baseline, "extract", "-q", "-j", str(n), made + ".velk", "-o", target], None, [],
                                   target)))
    if is_tree:
        rows += [
            Row("`tar` with `bzip2 -d`",
                one_thread(lambda n: (["tar", "-x", "-I", "bzip2", "-f", made + ".tar.bz2", "-C", target], None, [],
                                      target))),
            Row("`tar` with `lbzip2 -d -n N`",
                lambda n: (["tar", "-x", "-I", "lbzip2 -n %d" % n, "-f", made + ".tar.lbz2", "-C", target], None, [],
                           target)),
            Row("`tar` with `xz -d -T N`",
                lambda n: (["tar", "-x", "-I", "xz -T%d" % n, "-f", made + ".tar.xz", "-C", target], None, [],
                           target)),
        ]
    else:
        result = path("out", "x.bin")
        rows += [
            Row("`bzip2 -d`", one_thread(lambda n: (["bzip2", "-d", "-c", made + ".bz2"], result, [], None))),
            Row("`lbzip2 -d -n N`", lambda n: (["lbzip2", "-d", "-n", str(n), "-c", made + ".lbz2"], result, [],
                                               None)),
            Row("`xz -d -T N`", lambda n: (["xz", "-d", "-T%d" % n, "-c", made + ".xz"], result, [], None)),
        ]
    rows.append(Row("`7zz x -mmt=N` (LZMA2)",
                    lambda n: (["7zz", "x", "-bd", "-y", "-mmt=%d" % n, "-o" + target, made + ".7z"], None, [],
                               target)))
    table("Extracting " + title, rows)

    if is_tree:
        rows = [
            Row("`velk extract -j N`, everything",
                lambda n: ([velk, "extract", "-q", "-j", str(n), made + ".velk", "-o", target], None, [], target)),
            Row("`velk extract -j N ARCHIVE %s`" % one_file,
                lambda n: ([velk, "extract", "-q", "-j", str(n), made + ".velk", one_file, "-o", target], None, [],
                           target)),
            Row("`7zz x -mmt=N ARCHIVE %s`" % one_file,
                lambda n: (["7zz", "x", "-bd", "-y", "-mmt=%d" % n, "-o" + target, made + ".7z", one_file], None, [],
                           target)),
        ]
        table("One file against the whole tree", rows)

    archive = path("out", "new")
    rows = [Row("`velk create -j N`", lambda n: ([velk, "create", "-q", "-f", "-j", str(n), "-C", work,
                                                  archive + ".velk", name], None, [archive + ".velk"], None))]
    if baseline:
        rows.append(Row("baseline `velk create -j N`",
                        lambda n: ([baseline, "create", "-q", "-f", "-j", str(n), "-C", work, archive + ".velk", name],
                                   None, [archive + ".velk"], None)))
    if is_tree:
        rows += [
            Row("`tar` with `bzip2 -9`",
                one_thread(lambda n: (["tar", "-c", "-I", "bzip2 -9", "-f", archive + ".tar.bz2", "-C", work, name],
                                      None, [archive + ".tar.bz2"], None))),
            Row("`tar` with `lbzip2 -9 -n N`",
                lambda n: (["tar", "-c", "-I", "lbzip2 -9 -n %d" % n, "-f", archive + ".tar.bz2", "-C", work, name],
                           None, [archive + ".tar.bz2"], None)),
            Row("`tar` with `xz -T N`",
                lambda n: (["tar", "-c", "-I", "xz -T%d" % n, "-f", archive + ".tar.xz", "-C", work, name], None,
                           [archive + ".tar.xz"], None)),
        ]
    else:
        rows += [
            Row("`bzip2 -9`", one_thread(lambda n: (["bzip2", "-9", "-c", src], archive + ".bz2", [], None))),
            Row("`lbzip2 -9 -n N`", lambda n: (["lbzip2", "-9", "-n", str(n), "-c", src], archive + ".bz2", [], None)),
            Row("`xz -T N`", lambda n: (["xz", "-T%d" % n, "-c", src], archive + ".xz", [], None)),
        ]
    rows.append(Row("`7zz a -m0=lzma2 -mmt=N`",
                    lambda n: (["7zz", "a", "-bd", "-y", "-m0=lzma2", "-mmt=%d" % n, archive + ".7z", src], None,
                               [archive + ".7z"], None)))
    table("Packing " + title, rows, pack_runs)
    clear(path("out"))

with open(output_md, "w") as f:
    f.write("\n".join(lines) + "\n")
print("\n(written to %s)" % output_md)
