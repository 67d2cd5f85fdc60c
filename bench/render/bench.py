#!/usr/bin/env python3
"""The rendering benchmarks: every page of a PDF drawn to PNG files at 72 and at 150 dpi.

Ours is the printing plug-in's rasteriser process (plivora-rasterizer, given its job on its standard
input as the plug-in gives it), against `mutool draw` (one process, one thread), the faster peer, on
the same pinned cores. Inputs (made once into BUILD/bench/render-inputs and reused):
  scans.pdf   100 pages, each one full-page 2480 x 3508 colour JPEG of its own (render_bench_inputs)
  mixed.pdf   100 pages written by cairo: TrueType text, vector charts, a 3508 x 2480 photograph drawn
              at 200 x 141 pt on every other page (../common/inputs.py)
  text.pdf    100 text pages with embedded fonts (pdftocairo of render_bench_inputs' book)
How (../common/measure.py): a fresh process a run, started by job_measure; wall, CPU of the process
tree and its summed peak memory (PSS; resident sizes as `_sum`); ours and mutool interleaved, RUNS rounds, medians. Ours draws pages
on several threads and mutool on one, so the CPU figures (all threads) carry the goals and the wall
times are printed beside them without a goal.

  render_cpu_scans_DPI, render_cpu_mixed_DPI   CPU of the tree vs mutool draw's, goal <= 1.0
  render_wall_scans_DPI, render_wall_mixed_DPI wall vs mutool draw's (no goal: the threads differ)
  render_rss_150_mb                            our summed peak PSS, 150 dpi scans, goal <= 64 MB
  render_cpu_text, render_wall_text            the text pages at 72 dpi
  render_png_size, render_png_size_text        bytes of the first PNG_PAGES pages vs pdftoppm's, goal <= 1.3

pdftoppm is far slower than mutool draw on these inputs (two minutes a round on the scans), so it is
not timed: it draws the first PNG_PAGES pages once per input and resolution, to check our pages'
pixel sizes against its own (within a pixel: it rounds a fractional size up) and to compare the PNG
bytes.
Environment: PLIVORA_BENCH_RUNS (5), PLIVORA_BENCH_CORES (cores to pin to, default "0-5"),
PLIVORA_BENCH_ONLY (comma-separated figure prefixes), PLIVORA_BENCH_PNG_PAGES (10).
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import inputs  # noqa: E402
import measure  # noqa: E402

PAGES = 100
PNG_PAGES = int(os.environ.get("PLIVORA_BENCH_PNG_PAGES", "10"))
ONLY = [p for p in os.environ.get("PLIVORA_BENCH_ONLY", "").split(",") if p]


def wanted(*names):
    return not ONLY or any(n.startswith(p) for n in names for p in ONLY)


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def pngs(folder):
    return sorted(os.listdir(folder))


def png_sizes(folder, count):
    """(width, height) of the first count PNGs in folder, in name order."""
    sizes = []
    for name in pngs(folder)[:count]:
        with open(os.path.join(folder, name), "rb") as f:
            head = f.read(24)
        sizes.append((int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")))
    return sizes


def png_bytes(folder, count):
    return sum(os.path.getsize(os.path.join(folder, name)) for name in pngs(folder)[:count])


def make_inputs(build, folder):
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)
    if inputs.page_count(p("scans.pdf")) != PAGES or inputs.page_count(p("book.pdf")) != PAGES:
        subprocess.run([os.path.join(build, "bench", "render_bench_inputs"), folder, str(PAGES)], check=True)
    if not os.path.exists(p("text.pdf")):
        subprocess.run(["pdftocairo", "-pdf", p("book.pdf"), p("text.pdf.part")], check=True)
        os.replace(p("text.pdf.part"), p("text.pdf"))
    if not os.path.exists(p("mixed.pdf")):
        photos = p("photos")
        subprocess.run([os.path.join(build, "bench", "bench_photos"), str(PAGES // 2), photos, "500"], check=True)
        inputs.mixed_cairo(p("mixed.pdf.part"), PAGES, sorted(glob.glob(os.path.join(photos, "photo_*.jpg"))))
        shutil.rmtree(photos)
        os.replace(p("mixed.pdf.part"), p("mixed.pdf"))
    return p


def bench(m, label, pdf, dpi, rasterizer, work):
    """Ours and mutool draw, interleaved; then pdftoppm once on the first pages. Returns the medians and
    the PNG bytes of the first PNG_PAGES pages of ours and of pdftoppm."""
    ours_dir, mutool_dir, ppm_dir = (os.path.join(work, f"{label}-{side}") for side in ("ours", "mutool", "ppm"))
    job = json.dumps({"mode": "pages", "pdf": pdf, "dpi": dpi, "directory": ours_dir, "prefix": "page-",
                      "digits": 3}) + "\n"
    said = os.path.join(work, "said.txt")

    def ours():
        r = m.run([rasterizer], job, said)
        lines = open(said).read().splitlines()
        result = json.loads(lines[-1]).get("result", {}) if lines else {}
        if result.get("error") or len(result.get("written", [])) != PAGES:
            sys.exit(f"{label}: the rasteriser did not write {PAGES} pages: {result}")
        return r

    sides = {"ours": ours,
             "mutool": ["mutool", "draw", "-q", "-r", str(dpi), "-o", os.path.join(mutool_dir, "page-%03d.png"), pdf]}
    folders = {"ours": ours_dir, "mutool": mutool_dir}
    r = m.interleaved(sides, before=lambda side: fresh(folders[side]), label=f"{label} {dpi} dpi")
    if len(pngs(mutool_dir)) != PAGES:
        sys.exit(f"{label}: mutool draw wrote {len(pngs(mutool_dir))} pages")
    fresh(ppm_dir)
    subprocess.run(["pdftoppm", "-r", str(dpi), "-f", "1", "-l", str(PNG_PAGES), "-png", pdf,
                    os.path.join(ppm_dir, "page")], check=True)
    # A page of 842 pt is 1754.17 pixels at 150 dpi: pdftoppm rounds up, others to the nearest.
    ours_sizes, ppm_sizes = png_sizes(ours_dir, PNG_PAGES), png_sizes(ppm_dir, PNG_PAGES)
    if len(ours_sizes) != len(ppm_sizes) or any(abs(a - b) > 1 for o, p in zip(ours_sizes, ppm_sizes)
                                                for a, b in zip(o, p)):
        sys.exit(f"{label} at {dpi} dpi: our pages are not the size of pdftoppm's: "
                 f"{png_sizes(ours_dir, 2)} {png_sizes(ppm_dir, 2)}")
    sizes = (png_bytes(ours_dir, PNG_PAGES), png_bytes(ppm_dir, PNG_PAGES))
    for folder in (ours_dir, mutool_dir, ppm_dir):
        shutil.rmtree(folder)
    return r, sizes


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    rasterizer = os.path.join(build, "data", "plivora-rasterizer")
    for tool in ("mutool", "pdftoppm", "pdftocairo", "qpdf"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed (scripts/install-deps installs it)")
    m = measure.Measure(build)
    print(f"render benchmarks: medians of {measure.RUNS} interleaved runs, cores {m.cores}, {measure.load()}",
          flush=True)
    inp = make_inputs(build, os.path.join(build, "bench", "render-inputs"))
    work = tempfile.mkdtemp(prefix="plivora-bench-render.", dir=os.path.join(build, "bench"))
    threads = f"{len(m.cores)} cores"
    try:
        for dpi in (72, 150):
            for label in ("scans", "mixed"):
                names = (f"render_cpu_{label}_{dpi}", f"render_wall_{label}_{dpi}", f"render_rss_{dpi}",
                         "render_png_size")
                if not wanted(*names):
                    continue
                r, (ours_png, ppm_png) = bench(m, label, inp(f"{label}.pdf"), dpi, rasterizer, work)
                m.figure(f"render_cpu_{label}_{dpi}", r["ours"]["cpu"], "mutool", r["mutool"]["cpu"], 1.0)
                m.figure(f"render_wall_{label}_{dpi}", r["ours"]["wall"], f"mutool (1 thread; ours {threads})",
                         r["mutool"]["wall"], None)
                if label == "scans" and dpi == 150:
                    m.limit("render_rss_150_mb", r["ours"]["pss"], 64.0)
                    m.figure("render_rss_150_mb_sum", r["ours"]["peak"], "limit", 64.0, None, "MB", 1)
                else:
                    m.figure(f"render_rss_{label}_{dpi}_mb", r["ours"]["peak"], "mutool", r["mutool"]["peak"],
                             None, "MB", 1)
                if label == "scans" and dpi == 72:
                    m.figure("render_png_size", ours_png / 1e6, "pdftoppm", ppm_png / 1e6, 1.3, "MB", 2)
        if wanted("render_cpu_text", "render_wall_text", "render_png_size_text"):
            r, (ours_png, ppm_png) = bench(m, "text", inp("text.pdf"), 72, rasterizer, work)
            m.figure("render_cpu_text", r["ours"]["cpu"], "mutool", r["mutool"]["cpu"], 1.0)
            m.figure("render_wall_text", r["ours"]["wall"], f"mutool (1 thread; ours {threads})",
                     r["mutool"]["wall"], None)
            m.figure("render_png_size_text", ours_png / 1e6, "pdftoppm", ppm_png / 1e6, 1.3, "MB", 2)
        m.summary("render")
    finally:
        shutil.rmtree(work, ignore_errors=True)
        m.close()


if __name__ == "__main__":
    main()
