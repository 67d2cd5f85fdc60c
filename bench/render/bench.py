#!/usr/bin/env python3
"""The rendering benchmarks: every page of a PDF drawn at 72 dpi to PNG files.

Ours is the printing plug-in's rasteriser process (plivora-rasterizer, given its job on its standard
input as the plug-in gives it), against `mutool draw` (one process) and `pdftoppm -png`, on the same
pinned cores. Each run is a fresh process; the sides alternate (ours, mutool, pdftoppm, ours, ...),
RUNS rounds, and every figure is the median of its runs. Each run prints its wall time, CPU time
(ru_utime + ru_stime) and peak resident memory; each figure prints `NAME: ours X, REF Y, ratio Z` last:

  render_scans       wall, 100 scanned pages (one full-page 2480 x 3508 JPEG each), vs mutool draw
  render_text        wall, 100 text pages (embedded TrueType fonts), vs mutool draw
  render_cpu         CPU time of the scans, vs mutool draw
  render_cpu_text    CPU time of the text pages, vs mutool draw
  render_rss_mb      peak memory of the scans, vs pdftoppm
  render_png_size    bytes of the scans' PNG files, vs pdftoppm's
  render_png_size_text   the same for the text pages

Goals: render_scans and render_text <= 0.35, render_cpu <= 1.0, PNG sizes <= 1.3, ours <= 64 MB.
Environment: PLIVORA_BENCH_RUNS (5), PLIVORA_BENCH_CPUS (cores to pin to, e.g. "0-5"; default the
first six this process may use), PLIVORA_BENCH_PAGES (100).
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = int(os.environ.get("PLIVORA_BENCH_RUNS", "5"))
PAGES = int(os.environ.get("PLIVORA_BENCH_PAGES", "100"))
DPI = 72


def pinned_cores():
    spec = os.environ.get("PLIVORA_BENCH_CPUS")
    if not spec:
        return sorted(os.sched_getaffinity(0))[:6]
    cores = []
    for part in spec.split(","):
        first, _, last = part.partition("-")
        cores += range(int(first), int(last or first) + 1)
    return cores


CORES = pinned_cores()


def run(cmd, stdin_text=None, stdout_path=None):
    """Runs cmd as a fresh process pinned to CORES; returns (wall s, CPU s, peak KiB)."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE if stdin_text else subprocess.DEVNULL, stdout=out,
                            stderr=subprocess.PIPE, preexec_fn=lambda: os.sched_setaffinity(0, CORES))
    if stdin_text:
        # The rasteriser reads its job from the first line; the input stays open for the whole run
        # (its end would stop the job, as the plug-in going away does).
        proc.stdin.write(stdin_text.encode())
        proc.stdin.flush()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if proc.stdin:
        proc.stdin.close()
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if stdout_path:
        out.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{err}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))


def png_sizes(folder):
    """(width, height) of every PNG in folder, in name order."""
    sizes = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            head = f.read(24)
        sizes.append((int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")))
    return sizes


def report(name, ours, ref_name, ref, unit="s", digits=3):
    print(f"{name}: ours {ours:.{digits}f} {unit}, {ref_name} {ref:.{digits}f} {unit}, ratio {ours / ref:.2f}",
          flush=True)


def bench(label, pdf, rasterizer, work):
    ours_dir, mutool_dir, ppm_dir = (os.path.join(work, f"{label}-{side}") for side in ("ours", "mutool", "ppm"))
    job = json.dumps({"mode": "pages", "pdf": pdf, "dpi": DPI, "directory": ours_dir, "prefix": "page-",
                      "digits": 3}) + "\n"
    said = os.path.join(work, "said.txt")
    sides = {
        "ours": (ours_dir, lambda: run([rasterizer], job, said)),
        "mutool": (mutool_dir, lambda: run(["mutool", "draw", "-q", "-r", str(DPI), "-o",
                                            os.path.join(mutool_dir, "page-%03d.png"), pdf])),
        "pdftoppm": (ppm_dir, lambda: run(["pdftoppm", "-r", str(DPI), "-png", pdf,
                                           os.path.join(ppm_dir, "page")])),
    }
    figures = {side: [] for side in sides}
    for round_ in range(1, RUNS + 1):
        line = []
        for side, (folder, go) in sides.items():
            fresh(folder)
            wall, cpu, peak = go()
            if side == "ours":
                result = json.loads(open(said).read().splitlines()[-1]).get("result", {})
                if result.get("error") or len(result.get("written", [])) != PAGES:
                    sys.exit(f"{label}: the rasteriser did not write {PAGES} pages: {result}")
            figures[side].append((wall, cpu, peak))
            line.append(f"{side} {wall:.3f} s wall, {cpu:.3f} s CPU, {peak / 1024:.1f} MB peak")
        print(f"{label} round {round_}: " + "; ".join(line), flush=True)
    if png_sizes(ours_dir) != png_sizes(ppm_dir):
        sys.exit(f"{label}: our pages are not the size of pdftoppm's")
    median = {side: [statistics.median(run[i] for run in figures[side]) for i in range(3)] for side in sides}
    sizes = {side: folder_bytes(sides[side][0]) for side in sides}
    return median, sizes


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    rasterizer = os.path.join(build, "data", "plivora-rasterizer")
    inputs_tool = os.path.join(build, "bench", "render_bench_inputs")
    for tool in ("mutool", "pdftoppm", "pdftocairo"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed (scripts/install-deps installs it)")
    work = tempfile.mkdtemp(prefix="plivora-bench-render.")
    try:
        subprocess.run([inputs_tool, work, str(PAGES)], check=True)
        scans, text = os.path.join(work, "scans.pdf"), os.path.join(work, "text.pdf")
        subprocess.run(["pdftocairo", "-pdf", os.path.join(work, "book.pdf"), text], check=True)
        print(f"pinned to cores {','.join(map(str, CORES))}; {RUNS} rounds; medians", flush=True)
        s, s_sizes = bench("scans", scans, rasterizer, work)
        t, t_sizes = bench("text", text, rasterizer, work)
        report("render_cpu", s["ours"][1], "mutool", s["mutool"][1])
        report("render_cpu_text", t["ours"][1], "mutool", t["mutool"][1])
        report("render_png_size", s_sizes["ours"] / 1e6, "pdftoppm", s_sizes["pdftoppm"] / 1e6, "MB", 2)
        report("render_png_size_text", t_sizes["ours"] / 1e6, "pdftoppm", t_sizes["pdftoppm"] / 1e6, "MB", 2)
        report("render_rss_mb", s["ours"][2] / 1024, "pdftoppm", s["pdftoppm"][2] / 1024, "MB", 1)
        report("render_text", t["ours"][0], "mutool", t["mutool"][0])
        report("render_scans", s["ours"][0], "mutool", s["mutool"][0])
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
