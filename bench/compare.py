#!/usr/bin/env python3
"""Whole-process comparison of velk with bzip2, lbzip2 and 7-Zip (see compare.sh).

Every command runs as a child process under GNU time, writing its output to a
file; the commands of one table take turns (one run of each, then the next
round), so a drift of the machine's speed moves them alike. Times are the
median wall seconds over the rounds, peaks the median of the largest resident
set; "x velk" is the median over the rounds of the peer's time over velk's in
the same round (above 1: velk is faster).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

velk, stub, corpus, work = sys.argv[1:5]
runs = int(os.environ.get("RUNS", "5"))
baseline = os.environ.get("VELK_BASELINE", "")
cores = os.cpu_count() or 1
thread_counts = sorted({1, 2, 4, 8, cores})
files = ["source.txt", "docs.txt", "x86.bin", "tree.tar"]
whole = os.path.join(corpus, "all.bin")
timing = os.path.join(work, "time.txt")


def run(command, stdout=None, cwd=None, fresh=()):
    """Wall seconds and peak MiB of one run; `fresh` paths are removed first."""
    for path in fresh:
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)
    for path in fresh:
        if path.endswith("/"):
            os.makedirs(path)
    out = open(stdout, "wb") if stdout else subprocess.DEVNULL
    try:
        done = subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", timing] + command, stdout=out,
                              stderr=subprocess.PIPE, cwd=cwd)
    finally:
        if stdout:
            out.close()
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr.decode(errors="replace")))
    seconds, kib = open(timing).read().split()[-2:]
    return float(seconds), int(kib) / 1024.0


def table(title, rows, reference):
    """rows: (label, command, stdout, cwd, fresh); the row labelled `reference` is velk's."""
    times = {label: [] for label, *_ in rows}
    peaks = {label: [] for label, *_ in rows}
    for _ in range(runs):
        for label, command, stdout, cwd, fresh in rows:
            seconds, peak = run(command, stdout, cwd, fresh)
            times[label].append(seconds)
            peaks[label].append(peak)
    print("\n%s (median of %d rounds)\n" % (title, runs))
    print("| command | seconds | min-max | peak MiB | x velk |")
    print("|---|---:|---:|---:|---:|")
    ref = times[reference]
    for label, *_ in rows:
        t = times[label]
        ratio = statistics.median(b / a for a, b in zip(ref, t)) if label != reference else 1.0
        print("| %s | %.2f | %.2f-%.2f | %.0f | %.2f |" % (label, statistics.median(t), min(t), max(t),
                                                           statistics.median(peaks[label]), ratio))
    sys.stdout.flush()
    return times


def path(name):
    return os.path.join(work, name)


def velk_rows_create(n, what):
    return [("`velk create -j %d`" % n, [velk, "create", "-q", "-f", "-j", str(n), path("a.velk"), what], None, None,
             [path("a.velk")])]


# The archives that the extraction tables read, made once.
run([velk, "create", "-q", "-f", path("a.velk"), whole])
run([velk, "sfx", "-q", "-f", path("a.run"), whole])
run(["bzip2", "-9", "-c", whole], stdout=path("b.bz2"))
run(["lbzip2", "-9", "-c", whole], stdout=path("l.bz2"))
run(["7zz", "a", "-bd", "-y", "-mmt=on", path("z.7z"), whole], fresh=[path("z.7z")])
sizes = {name: os.path.getsize(path(name)) for name in ["a.velk", "a.run", "b.bz2", "l.bz2", "z.7z"]}
print("corpus: %d bytes; %d processors" % (os.path.getsize(whole), cores))
print("sizes: " + ", ".join("%s %d" % (k, v) for k, v in sizes.items()))

for n in thread_counts:
    rows = velk_rows_create(n, whole) + [
        ("`velk create -m context -j %d` (one file: one block)" % n,
         [velk, "create", "-q", "-f", "-m", "context", "-j", str(n), path("c.velk"), whole], None, None,
         [path("c.velk")]),
        ("`bzip2 -9`", ["bzip2", "-9", "-c", whole], path("b2.bz2"), None, []),
        ("`lbzip2 -9 -n %d`" % n, ["lbzip2", "-9", "-n", str(n), "-c", whole], path("l2.bz2"), None, []),
        ("`7zz a -m0=PPMd:o=6:mem=64m -mmt=%d`" % n,
         ["7zz", "a", "-bd", "-y", "-m0=PPMd:o=6:mem=64m", "-mmt=%d" % n, path("p.7z"), whole], None, None,
         [path("p.7z")]),
        ("`7zz a -mmt=%d` (LZMA2)" % n, ["7zz", "a", "-bd", "-y", "-mmt=%d" % n, path("z2.7z"), whole], None, None,
         [path("z2.7z")]),
    ]
    if baseline and n == 1:
        rows.append(("today's `velk create`", [baseline, "create", "-q", "-f", path("o.velk"), whole], None, None,
                     [path("o.velk")]))
    table("Packing the corpus, %d thread%s" % (n, "" if n == 1 else "s"), rows, rows[0][0])

# The four files apart: the context model's blocks end between files.
four = path("four")
if not os.path.isdir(four):
    os.makedirs(four)
    for f in files:
        shutil.copy(os.path.join(corpus, f), four)
rows = [("`velk create -m context -j %d` (four files)" % n,
         [velk, "create", "-q", "-f", "-m", "context", "-j", str(n), path("c4.velk"), four], None, None,
         [path("c4.velk")]) for n in [cores, 1]]
table("The context model on the corpus's four files", rows, rows[0][0])

for n in thread_counts:
    rows = [
        ("`velk extract -j %d`" % n, [velk, "extract", "-q", "-j", str(n), path("a.velk"), "-o", path("xv")], None,
         None, [path("xv") + "/"]),
        ("self-extractor `-q` (its default threads)", [path("a.run"), "-q"], None, path("xs"), [path("xs") + "/"]),
        ("`bzip2 -d`", ["bzip2", "-d", "-c", path("b.bz2")], path("out.bin"), None, []),
        ("`lbzip2 -d -n %d`" % n, ["lbzip2", "-d", "-n", str(n), "-c", path("l.bz2")], path("out.bin"), None, []),
        ("`7zz x -mmt=%d` (LZMA2)" % n, ["7zz", "x", "-bd", "-y", "-mmt=%d" % n, "-o" + path("x7"), path("z.7z")],
         None, None, [path("x7") + "/"]),
    ]
    if baseline and n == 1:
        rows.append(("today's `velk extract`", [baseline, "extract", "-q", path("a.velk"), "-o", path("xo")], None,
                     None, [path("xo") + "/"]))
    table("Extracting the default archive, %d thread%s" % (n, "" if n == 1 else "s"), rows, rows[0][0])

if baseline:
    # One thread against today's velk, file by file, both ways.
    for f in files:
        src = os.path.join(corpus, f)
        run([velk, "create", "-q", "-f", path("f.velk"), src])
        rows = [
            ("`velk create -j 1` %s" % f, [velk, "create", "-q", "-f", "-j", "1", path("f1.velk"), src], None, None,
             [path("f1.velk")]),
            ("today's `velk create` %s" % f, [baseline, "create", "-q", "-f", path("f0.velk"), src], None, None,
             [path("f0.velk")]),
            ("`velk extract -j 1` %s" % f, [velk, "extract", "-q", "-j", "1", path("f.velk"), "-o", path("xf1")],
             None, None, [path("xf1") + "/"]),
            ("today's `velk extract` %s" % f, [baseline, "extract", "-q", path("f.velk"), "-o", path("xf0")], None,
             None, [path("xf0") + "/"]),
        ]
        table("One thread against today's velk: packing %s" % f, rows[:2], rows[0][0])
        table("One thread against today's velk: extracting %s" % f, rows[2:], rows[2][0])
