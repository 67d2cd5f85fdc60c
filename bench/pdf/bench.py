#!/usr/bin/env python3
"""The PDF benchmarks: each operation of pdf_ops against the reference tool on the same files.

Inputs like our users' documents: scanned-style PDFs (one full-page 2480 x 3508 JPEG per page, 300
and 1,000 pages), cairo-written text PDFs (pdftocairo of the text books) and the text books.
Every figure is the median of RUNS runs of each side, the sides interleaved (A B A B), each run a
fresh process pinned to the same cores. For every run the wall time, the CPU time of the process
(ru_utime + ru_stime, all its threads) and its peak resident memory are taken; each figure prints
a detail line with all three, then `NAME: ours X s, REF Y s, ratio Z` (memory figures in MB).

Environment: PLIVORA_BENCH_RUNS (default 5), PLIVORA_BENCH_CORES (default "0-5"),
PLIVORA_BENCH_ONLY (comma-separated figure prefixes to run, default all), PLIVORA_BENCH_OPS (another
pdf_ops to measure, e.g. an older build).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = int(os.environ.get("PLIVORA_BENCH_RUNS", "5"))
ONLY = [p for p in os.environ.get("PLIVORA_BENCH_ONLY", "").split(",") if p]


def cores():
    spec = os.environ.get("PLIVORA_BENCH_CORES", "0-5")
    chosen = set()
    for part in spec.split(","):
        low, _, high = part.partition("-")
        chosen.update(range(int(low), int(high or low) + 1))
    return chosen & os.sched_getaffinity(0) or os.sched_getaffinity(0)


CORES = cores()


def wanted(*names):
    return not ONLY or any(n.startswith(p) for n in names for p in ONLY)


def run(cmd):
    """Runs cmd pinned to CORES; returns (wall s, cpu s, peak resident memory in MiB)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            preexec_fn=lambda: os.sched_setaffinity(0, CORES))
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{err}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def measure(sides, before=None):
    """Interleaved runs of every side; returns {side: (median wall, median cpu, median rss)}."""
    samples = {name: [] for name in sides}
    for _ in range(RUNS):
        for name, cmd in sides.items():
            if before:
                before(name)
            samples[name].append(run(cmd))
    result = {}
    for name, runs in samples.items():
        result[name] = tuple(statistics.median(r[i] for r in runs) for i in range(3))
        wall, cpu, rss = result[name]
        print(f"  {name}: wall {wall:.3f} s, cpu {cpu:.3f} s, peak {rss:.1f} MB", flush=True)
    return result


def report(name, ours, ref_name, ref, unit="s", digits=3):
    print(f"{name}: ours {ours:.{digits}f} {unit}, {ref_name} {ref:.{digits}f} {unit}, ratio {ours / ref:.2f}",
          flush=True)


def faster(result, names):
    return min(names, key=lambda n: result[n][0])


def check(path, password=None):
    cmd = ["qpdf", "--check"] + ([f"--password={password}"] if password else []) + [path]
    if subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode not in (0, 3):
        sys.exit(f"qpdf --check fails on {path}")


def make_inputs(build, folder):
    """The inputs, made once into the build folder and reused."""
    tool = os.path.join(build, "bench", "pdf_bench_inputs")
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)
    stamp = p(".complete-2")
    if os.path.exists(stamp):
        return p
    subprocess.run([tool, folder], check=True)
    for pages, name in ((300, "scans_300_a.pdf"), (300, "scans_300_b.pdf"), (1000, "scans_1000_a.pdf"),
                        (1000, "scans_1000_b.pdf")):
        subprocess.run([tool, "--scans", str(pages), p(name)], check=True)
    for book in ("a", "b"):
        subprocess.run(["pdftocairo", "-pdf", p(f"book_{book}.pdf"), p(f"cairo_{book}.pdf")], check=True)
    subprocess.run(["qpdf", "--empty", "--pages", p("cairo_a.pdf"), p("cairo_b.pdf"), "--", p("cairo_2000.pdf")],
                   check=True)
    # Lock, unlock and watermark are quick per page: 4,000 pages keep each reference run well over 0.1 s.
    subprocess.run(["qpdf", "--empty", "--pages", p("book_a.pdf"), p("book_b.pdf"), p("book_a.pdf"),
                    p("book_b.pdf"), "--", p("big.pdf")], check=True)
    open(stamp, "w").close()
    return p


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    ops = os.environ.get("PLIVORA_BENCH_OPS") or os.path.join(build, "pdf_ops")
    for tool in ("qpdf", "pdftotext", "pdftocairo", "mutool"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed (scripts/install-deps installs it)")
    print(f"pdf benchmarks: medians of {RUNS} interleaved runs, cores {sorted(CORES)}", flush=True)
    inp = make_inputs(build, os.path.join(build, "bench", "pdf-inputs"))
    work = tempfile.mkdtemp(prefix="plivora-bench-pdf.", dir=os.path.join(build, "bench"))
    out = lambda name: os.path.join(work, name)
    try:
        def merge(name, a, b, rss_name=None, full_check=True):
            r = measure({"ours": [ops, "merge", out("m.pdf"), a, b],
                         "qpdf": ["qpdf", "--empty", "--pages", a, b, "--", out("q.pdf")],
                         "mutool": ["mutool", "merge", "-o", out("mu.pdf"), a, b]})
            if full_check:
                check(out("m.pdf"))
            else:  # qpdf --check of 2,000 scanned pages takes minutes: the structure and page count
                pages = subprocess.run(["qpdf", "--show-npages", out("m.pdf")], capture_output=True, text=True)
                expected = subprocess.run(["qpdf", "--show-npages", out("q.pdf")], capture_output=True, text=True)
                if pages.returncode != 0 or pages.stdout != expected.stdout:
                    sys.exit(f"merged pages wrong: {pages.stdout} {expected.stdout}")
            ref = faster(r, ("qpdf", "mutool"))
            report(name, r["ours"][0], ref, r[ref][0])
            if rss_name:
                report(rss_name, r["ours"][2], "qpdf", r["qpdf"][2], "MB", 1)
            for f in ("m.pdf", "q.pdf", "mu.pdf"):
                os.remove(out(f))

        if wanted("merge_books"):
            merge("merge_books", inp("book_a.pdf"), inp("book_b.pdf"), "merge_books_rss")
        if wanted("merge_scans_300"):
            merge("merge_scans_300", inp("scans_300_a.pdf"), inp("scans_300_b.pdf"), "merge_scans_300_rss", False)
        if wanted("merge_scans", "merge_scans_rss"):
            merge("merge_scans", inp("scans_1000_a.pdf"), inp("scans_1000_b.pdf"), "merge_scans_rss", False)
        if wanted("merge_cairo"):
            a, b = inp("cairo_a.pdf"), inp("cairo_b.pdf")
            r = measure({"ours": [ops, "merge", out("m.pdf"), a, b],
                         "qpdf": ["qpdf", "--empty", "--pages", a, b, "--", out("q.pdf")]})
            check(out("m.pdf"))
            report("merge_cairo", r["ours"][0], "qpdf", r["qpdf"][0])

        if wanted("ui_stall_merge"):
            # The longest stall of the UI thread while the screen merges two 1,000-page books (goal
            # 50 ms); the worst of the runs.
            stall = os.path.join(build, "bench", "ui_stall_merge")
            worst = 0.0
            for _ in range(RUNS):
                result = subprocess.run([stall, inp("book_a.pdf"), inp("book_b.pdf")], check=True,
                                        capture_output=True, text=True)
                worst = max(worst, float(result.stdout.split()[-1]))
            report("ui_stall_merge", worst, "goal", 0.050)

        if wanted("split_2000"):
            def clean_split(side):
                folder = out(side)
                shutil.rmtree(folder, ignore_errors=True)
                if side == "qpdf":
                    os.mkdir(folder)
            src = inp("cairo_2000.pdf")
            r = measure({"ours": [ops, "split", out("ours"), src],
                         "qpdf": ["qpdf", "--split-pages", src, os.path.join(out("qpdf"), "page.pdf")]},
                        clean_split)
            check(os.path.join(out("ours"), "page_2000.pdf"))
            report("split_2000", r["ours"][0], "qpdf", r["qpdf"][0])
            shutil.rmtree(out("ours"))
            shutil.rmtree(out("qpdf"))

        big = inp("big.pdf")
        if wanted("protect", "unprotect"):
            r = measure({"ours": [ops, "protect", big, out("p.pdf"), "motdepasse"],
                         "qpdf": ["qpdf", "--encrypt", "motdepasse", "motdepasse", "256", "--", big,
                                  out("qp.pdf")]})
            check(out("p.pdf"), "motdepasse")
            report("protect", r["ours"][0], "qpdf", r["qpdf"][0])
            r = measure({"ours": [ops, "unprotect", out("p.pdf"), out("u.pdf"), "motdepasse"],
                         "qpdf": ["qpdf", "--decrypt", "--password=motdepasse", out("p.pdf"), out("qu.pdf")]})
            check(out("u.pdf"))
            report("unprotect", r["ours"][0], "qpdf", r["qpdf"][0])

        if wanted("watermark"):
            r = measure({"ours": [ops, "watermark", big, out("w.pdf"), "Plivora"],
                         "qpdf": ["qpdf", big, "--overlay", inp("stamp.pdf"), "--repeat=1", "--",
                                  out("qw.pdf")]})
            check(out("w.pdf"))
            report("watermark", r["ours"][0], "qpdf", r["qpdf"][0])

        if wanted("text"):
            a = inp("book_a.pdf")
            r = measure({"ours": [ops, "txt", a, out("t.txt")], "pdftotext": ["pdftotext", a, out("qt.txt")]})
            report("text", r["ours"][0], "pdftotext", r["pdftotext"][0])
            report("text_cpu", r["ours"][1], "pdftotext", r["pdftotext"][1])
            report("text_rss", r["ours"][2], "pdftotext", r["pdftotext"][2], "MB", 1)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
