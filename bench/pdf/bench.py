#!/usr/bin/env python3
"""The PDF benchmarks: each operation of pdf_ops against the reference tool on the same files.

Every figure is the best of RUNS runs of each side, the two sides interleaved. Each benchmark
prints `NAME: ours X s, REF Y s, ratio Z` as its line (merge_rss in MB, merge_size in bytes).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

RUNS = int(os.environ.get("PLIVORA_BENCH_RUNS", "5"))


def run(cmd):
    """Runs cmd; returns (seconds, peak resident memory in KiB)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{err}")
    return elapsed, usage.ru_maxrss


def best_of(ours, ref, before=None):
    """Interleaved runs; returns the best (time, rss) of each side."""
    best = {"ours": (1e9, 1e12), "ref": (1e9, 1e12)}
    for _ in range(RUNS):
        for side, cmd in (("ours", ours), ("ref", ref)):
            if before:
                before(side)
            t, rss = run(cmd)
            best[side] = (min(best[side][0], t), min(best[side][1], rss))
    return best["ours"], best["ref"]


def report(name, ours, ref_name, ref, unit="s", digits=3):
    print(f"{name}: ours {ours:.{digits}f} {unit}, {ref_name} {ref:.{digits}f} {unit}, ratio {ours / ref:.2f}",
          flush=True)


def check(path, password=None):
    cmd = ["qpdf", "--check"] + ([f"--password={password}"] if password else []) + [path]
    if subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode not in (0, 3):
        sys.exit(f"qpdf --check fails on {path}")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    ops = os.path.join(build, "pdf_ops")
    inputs_tool = os.path.join(build, "bench", "pdf_bench_inputs")
    for tool in ("qpdf", "pdftotext"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed (scripts/install-deps installs it)")
    work = tempfile.mkdtemp(prefix="plivora-bench-pdf.")
    try:
        subprocess.run([inputs_tool, work], check=True)
        a, b = os.path.join(work, "book_a.pdf"), os.path.join(work, "book_b.pdf")
        stamp, sig = os.path.join(work, "stamp.pdf"), os.path.join(work, "sig.png")
        # Lock, unlock and watermark are quick per page: 4,000 pages keep each reference run well
        # over 0.1 s.
        big = os.path.join(work, "big.pdf")
        subprocess.run(["qpdf", "--empty", "--pages", a, b, a, b, "--", big], check=True)
        out = lambda name: os.path.join(work, name)

        ours, ref = best_of([ops, "merge", out("m.pdf"), a, b],
                            ["qpdf", "--empty", "--pages", a, b, "--", out("q.pdf")])
        check(out("m.pdf"))
        report("merge", ours[0], "qpdf", ref[0])
        report("merge_rss", ours[1] / 1024, "qpdf", ref[1] / 1024, "MB", 1)
        ours_size, ref_size = os.path.getsize(out("m.pdf")), os.path.getsize(out("q.pdf"))
        print(f"merge_size: ours {ours_size} bytes, qpdf {ref_size} bytes, ratio {ours_size / ref_size:.2f}",
              flush=True)

        # The longest stall of the UI thread while the screen merges the same files (goal 50 ms);
        # the worst of the runs.
        stall = os.path.join(build, "bench", "ui_stall_merge")
        worst = 0.0
        for _ in range(RUNS):
            result = subprocess.run([stall, a, b], check=True, capture_output=True, text=True)
            worst = max(worst, float(result.stdout.split()[-1]))
        report("ui_stall_merge", worst, "goal", 0.050)

        def clean_split(side):
            folder = out("split" if side == "ours" else "qsplit")
            shutil.rmtree(folder, ignore_errors=True)
            if side == "ref":
                os.mkdir(folder)
        ours, ref = best_of([ops, "split", out("split"), a],
                            ["qpdf", "--split-pages", a, os.path.join(out("qsplit"), "page.pdf")], clean_split)
        check(os.path.join(out("split"), "page_1000.pdf"))
        report("split", ours[0], "qpdf", ref[0])

        ours, ref = best_of([ops, "protect", big, out("p.pdf"), "motdepasse"],
                            ["qpdf", "--encrypt", "motdepasse", "motdepasse", "256", "--", big, out("qp.pdf")])
        check(out("p.pdf"), "motdepasse")
        report("protect", ours[0], "qpdf", ref[0])

        ours, ref = best_of([ops, "unprotect", out("p.pdf"), out("u.pdf"), "motdepasse"],
                            ["qpdf", "--decrypt", "--password=motdepasse", out("p.pdf"), out("qu.pdf")])
        check(out("u.pdf"))
        report("unprotect", ours[0], "qpdf", ref[0])

        ours, ref = best_of([ops, "txt", a, out("t.txt")], ["pdftotext", a, out("qt.txt")])
        report("text", ours[0], "pdftotext", ref[0])

        ours, ref = best_of([ops, "watermark", big, out("w.pdf"), "Plivora"],
                            ["qpdf", big, "--overlay", stamp, "--repeat=1", "--", out("qw.pdf")])
        check(out("w.pdf"))
        report("watermark", ours[0], "qpdf", ref[0])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
