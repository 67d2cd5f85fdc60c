#!/usr/bin/env python3
"""download_render_100: a download of a 100-page PDF from a loopback server with every page rendered
to PNG at 72 dpi (bench_api_download, a fresh process each run), against `pdftoppm -r 72 -png` on
the same file (a fresh process each run). The sides are interleaved (A B A B), RUNS runs each,
pinned to the same cores; the figure is the median wall time (ours: the download as the program
times it; pdftoppm: the process). Each side also prints its process's CPU time and peak memory.

Environment: PLIVORA_BENCH_RUNS (default 5), PLIVORA_BENCH_CORES (default "0-5").
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = int(os.environ.get("PLIVORA_BENCH_RUNS", "5"))


def cores():
    chosen = set()
    for part in os.environ.get("PLIVORA_BENCH_CORES", "0-5").split(","):
        low, _, high = part.partition("-")
        chosen.update(range(int(low), int(high or low) + 1))
    return chosen & os.sched_getaffinity(0) or os.sched_getaffinity(0)


CORES = cores()


def measure(cmd):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            preexec_fn=lambda: os.sched_setaffinity(0, CORES))
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    out = proc.stdout.read().decode()
    proc.stdout.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(cmd)}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, out


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    tool = os.path.join(build, "bench", "bench_api_download")
    work = tempfile.mkdtemp(prefix="plivora-bench-download.")
    pdf = os.path.join(work, "document.pdf")
    subprocess.run([tool, "--write-pdf", pdf], check=True, stderr=subprocess.DEVNULL)
    print(f"download_render_100: medians of {RUNS} interleaved runs, cores {sorted(CORES)}", flush=True)
    ours, ref = [], []
    for i in range(RUNS):
        wall, cpu, rss, out = measure([tool, pdf])
        seconds = float(out.split()[-1])
        ours.append((seconds, cpu, rss))
        folder = os.path.join(work, f"ref{i}")
        os.mkdir(folder)
        wall, cpu, rss, _ = measure(["pdftoppm", "-r", "72", "-png", pdf, os.path.join(folder, "page")])
        ref.append((wall, cpu, rss))
    med = lambda runs, k: statistics.median(r[k] for r in runs)
    print(f"  ours: download {med(ours, 0):.3f} s, process cpu {med(ours, 1):.3f} s, peak {med(ours, 2):.1f} MB")
    print(f"  pdftoppm: wall {med(ref, 0):.3f} s, cpu {med(ref, 1):.3f} s, peak {med(ref, 2):.1f} MB")
    print(f"download_render_100: ours {med(ours, 0):.3f} s, pdftoppm {med(ref, 0):.3f} s, "
          f"ratio {med(ours, 0) / med(ref, 0):.2f}", flush=True)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
