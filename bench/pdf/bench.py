#!/usr/bin/env python3
"""The PDF benchmarks: each operation of pdf_ops (the program's own service and worker) against the
fastest tools that do the same work, on inputs written by other producers.

Inputs (made once into BUILD/bench/pdf-inputs and reused; see ../common/inputs.py):
  scans_300_a/b, scans_1000_a/b   one 2480 x 3508 JPEG of its own a page, no image repeated in or
                                  across the files (pdf_bench_inputs --scans)
  book_gs.pdf, book_groff.pdf     1,000-page books written by ghostscript and by groff
  text_4786.pdf                   a 4,786-page ghostscript book (the text's memory as the pages grow)
  mixed_300.pdf                   300 pages written by cairo: TrueType text, vector charts, photographs
  book_gs_aes256/rc4.pdf          AES-256 and RC4 copies of the ghostscript book (qpdf --encrypt)
  book_a/b, cairo_2000, big       the earlier inputs (qpdf-written books, their pdftocairo rewrite
                                  joined to 2,000 pages, 4,000 pages) for split, lock, unlock, watermark
Peers: qpdf, mutool (merge, draw -F txt, show), pdftotext.

How (../common/measure.py): a fresh process a run, started by job_measure, pinned to the same cores;
wall, CPU of the whole process tree and peak memory summed over its processes (PSS for the goals,
resident sizes as `_sum`); the sides interleaved,
RUNS runs, medians. Every figure prints `NAME: ours X, PEER Y, ratio R, goal ..., met|not met|info`,
and the table of all of them at the end.

Environment: PLIVORA_BENCH_RUNS (5), PLIVORA_BENCH_CORES ("0-5"), PLIVORA_BENCH_ONLY (comma-separated
figure prefixes, default all), PLIVORA_BENCH_OPS (another pdf_ops to measure, e.g. an older build).
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import inputs  # noqa: E402
import measure  # noqa: E402

ONLY = [p for p in os.environ.get("PLIVORA_BENCH_ONLY", "").split(",") if p]
PASSWORD = "motdepasse"


def wanted(*names):
    return not ONLY or any(n.startswith(p) for n in names for p in ONLY)


def check(path, password=None):
    cmd = ["qpdf", "--check"] + ([f"--password={password}"] if password else []) + [path]
    if subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode not in (0, 3):
        sys.exit(f"qpdf --check fails on {path}")


def same_pages(path, expected):
    if inputs.page_count(path) != expected:
        sys.exit(f"{path} has {inputs.page_count(path)} pages, {expected} expected")


def make_inputs(build, folder):
    """The inputs, each made once (through a .part file) into the build folder and reused."""
    tool = os.path.join(build, "bench", "pdf_bench_inputs")
    photos_tool = os.path.join(build, "bench", "bench_photos")
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)

    def made(name, write):
        if not os.path.exists(p(name)):
            print(f"  making {name}", flush=True)
            part = p(name) + ".part.pdf"
            write(part)
            os.replace(part, p(name))

    if not all(os.path.exists(p(n)) for n in ("book_a.pdf", "book_b.pdf", "stamp.pdf", "sig.png")):
        subprocess.run([tool, folder], check=True)
    for pages, name, seed in ((300, "scans_300_a.pdf", 1), (300, "scans_300_b.pdf", 2),
                              (1000, "scans_1000_a.pdf", 3), (1000, "scans_1000_b.pdf", 4)):
        made(name, lambda out, pages=pages, seed=seed: subprocess.run([tool, "--scans", str(pages), out, str(seed)],
                                                                      check=True))
    for book in ("a", "b"):
        made(f"cairo_{book}.pdf", lambda out, book=book: subprocess.run(
            ["pdftocairo", "-pdf", p(f"book_{book}.pdf"), out], check=True))
    made("cairo_2000.pdf", lambda out: subprocess.run(
        ["qpdf", "--empty", "--pages", p("cairo_a.pdf"), p("cairo_b.pdf"), "--", out], check=True))
    # Lock, unlock and watermark are quick per page: 4,000 pages keep each reference run well over 0.1 s.
    made("big.pdf", lambda out: subprocess.run(
        ["qpdf", "--empty", "--pages", p("book_a.pdf"), p("book_b.pdf"), p("book_a.pdf"), p("book_b.pdf"), "--",
         out], check=True))
    made("book_gs.pdf", lambda out: inputs.gs_book(out, 1000))
    made("book_groff.pdf", lambda out: inputs.groff_book(out, 1000))
    made("text_4786.pdf", lambda out: inputs.gs_book(out, 4786, seed=23))

    def mixed(out):
        photos = os.path.join(folder, "photos")
        if len(glob.glob(os.path.join(photos, "photo_*.jpg"))) < 150:
            subprocess.run([photos_tool, "150", photos], check=True)
        inputs.mixed_cairo(out, 300, sorted(glob.glob(os.path.join(photos, "photo_*.jpg")))[:150])
        shutil.rmtree(photos)

    made("mixed_300.pdf", mixed)
    if not os.path.exists(p("book_gs_rc4.pdf")):
        inputs.encrypted(p("book_gs.pdf"), p("book_gs_aes256.pdf"), p("book_gs_rc4.pdf"), PASSWORD, "proprietaire")
    return p


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    ops = os.environ.get("PLIVORA_BENCH_OPS") or os.path.join(build, "pdf_ops")
    for tool in ("qpdf", "pdftotext", "pdftocairo", "mutool", "gs", "groff"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed (scripts/install-deps installs it)")
    m = measure.Measure(build)
    print(f"pdf benchmarks: medians of {measure.RUNS} interleaved runs, cores {m.cores}, {measure.load()}",
          flush=True)
    inp = make_inputs(build, os.path.join(build, "bench", "pdf-inputs"))
    work = tempfile.mkdtemp(prefix="plivora-bench-pdf.", dir=os.path.join(build, "bench"))
    out = lambda name: os.path.join(work, name)
    try:
        def settle(side):
            # Every side starts with no dirty pages of another's output still being written back (its
            # own writing back counts in its wall time).
            os.sync()

        def merge(name, a, b, pages, full_check=True, rss_name=None, rss_goal=None, peers=("qpdf", "mutool")):
            sides = {"ours": [ops, "merge", out("m.pdf"), a, b],
                     "qpdf": ["qpdf", "--empty", "--pages", a, b, "--", out("q.pdf")],
                     "mutool": ["mutool", "merge", "-o", out("mu.pdf"), a, b]}
            r = m.interleaved({side: cmd for side, cmd in sides.items() if side == "ours" or side in peers}, settle,
                              label=name)
            if full_check:
                check(out("m.pdf"))
            same_pages(out("m.pdf"), pages)  # qpdf --check of 2,000 scanned pages takes minutes
            ref = min(peers, key=lambda n: r[n]["wall"])
            m.figure(name, r["ours"]["wall"], ref, r[ref]["wall"], 1.0)
            if rss_name:
                m.figure(rss_name, r["ours"]["pss"], "qpdf", r["qpdf"]["pss"], rss_goal, "MB", 1)
                m.figure(rss_name + "_sum", r["ours"]["peak"], "qpdf", r["qpdf"]["peak"], None, "MB", 1)
            for f in ("m.pdf", "q.pdf", "mu.pdf"):
                if os.path.exists(out(f)):
                    os.remove(out(f))
            return r

        if wanted("merge_text"):
            merge("merge_text", inp("book_gs.pdf"), inp("book_groff.pdf"), 2000)
        if wanted("merge_mixed"):
            merge("merge_mixed", inp("mixed_300.pdf"), inp("book_gs.pdf"), 1300)
        if wanted("merge_scans_300", "merge_scans_rss"):
            merge("merge_scans_300", inp("scans_300_a.pdf"), inp("scans_300_b.pdf"), 600, False,
                  "merge_scans_rss", 1.2)
        if wanted("merge_scans_1000"):
            # mutool only: qpdf takes twice its time here (8 s a run), and the memory goal is the 300 + 300's.
            r = merge("merge_scans_1000", inp("scans_1000_a.pdf"), inp("scans_1000_b.pdf"), 2000, False,
                      peers=("mutool",))
            # The wall time of a large write against its CPU time (the peers' are equal).
            m.figure("merge_scans_1000_wall_cpu", r["ours"]["wall"], "our cpu", r["ours"]["cpu"], None)

        if wanted("ui_stall_merge"):
            # The longest stall of the UI thread while the screen merges two 1,000-page books (goal
            # 50 ms); the worst of the runs.
            stall = os.path.join(build, "bench", "ui_stall_merge")
            worst = 0.0
            for _ in range(measure.RUNS):
                result = subprocess.run([stall, inp("book_a.pdf"), inp("book_b.pdf")], check=True,
                                        capture_output=True, text=True)
                worst = max(worst, float(result.stdout.split()[-1]))
            m.limit("ui_stall_merge", worst, 0.050, "s", 3)

        if wanted("split_2000", "split_cpu"):
            def clean_split(side):
                shutil.rmtree(out(side), ignore_errors=True)
                settle(side)
                if side == "qpdf":
                    os.mkdir(out(side))
            src = inp("cairo_2000.pdf")
            r = m.interleaved({"ours": [ops, "split", out("ours"), src],
                               "qpdf": ["qpdf", "--split-pages", src, os.path.join(out("qpdf"), "page.pdf")]},
                              clean_split, label="split_2000")
            check(os.path.join(out("ours"), "page_2000.pdf"))
            m.figure("split_2000", r["ours"]["wall"], "qpdf", r["qpdf"]["wall"], 1.0)
            m.figure("split_cpu", r["ours"]["cpu"], "qpdf", r["qpdf"]["cpu"], 1.0)
            m.figure("split_rss", r["ours"]["peak"], "qpdf", r["qpdf"]["peak"], None, "MB", 1)
            shutil.rmtree(out("ours"))
            shutil.rmtree(out("qpdf"))

        for book, suffix in (("book_groff.pdf", "groff"), ("book_gs.pdf", "gs")):
            if not wanted("text", f"text_cpu_{suffix}"):
                continue
            src = inp(book)
            r = m.interleaved({"ours": [ops, "txt", src, out("t.txt")],
                               "pdftotext": ["pdftotext", src, out("p.txt")],
                               "mutool": ["mutool", "draw", "-q", "-F", "txt", "-o", out("mu.txt"), src]},
                              label=f"text_{suffix}")
            if os.path.getsize(out("t.txt")) < os.path.getsize(out("p.txt")) // 2:
                sys.exit(f"text of {book}: ours is {os.path.getsize(out('t.txt'))} bytes, pdftotext's "
                         f"{os.path.getsize(out('p.txt'))}")
            ref = min(("pdftotext", "mutool"), key=lambda n: r[n]["wall"])
            m.figure("text" if suffix == "groff" else "text_gs", r["ours"]["wall"], ref, r[ref]["wall"], 0.35)
            m.figure(f"text_cpu_{suffix}", r["ours"]["cpu"], "mutool", r["mutool"]["cpu"], 1.0)
            m.figure(f"text_rss_{suffix}", r["ours"]["peak"], "pdftotext", r["pdftotext"]["peak"], None, "MB", 1)

        if wanted("text_rss_4786"):
            src = inp("text_4786.pdf")
            r = m.interleaved({"ours": [ops, "txt", src, out("t.txt")],
                               "pdftotext": ["pdftotext", src, out("p.txt")]}, label="text_4786")
            m.figure("text_rss_4786", r["ours"]["pss"], "pdftotext", r["pdftotext"]["pss"], 2.0, "MB", 1)
            m.figure("text_rss_4786_sum", r["ours"]["peak"], "pdftotext", r["pdftotext"]["peak"], None, "MB", 1)

        if wanted("count_ms"):
            src = inp("book_groff.pdf")
            said = subprocess.run([ops, "count", src], capture_output=True, text=True).stdout.strip()
            if said != "1000":
                sys.exit(f"count of {src}: {said!r}, 1000 expected")
            r = m.interleaved({"ours": [ops, "count", src],
                               "mutool": ["mutool", "show", src, "trailer/Root/Pages/Count"]}, label="count")
            m.figure("count_ms", r["ours"]["wall"] * 1000, "mutool", r["mutool"]["wall"] * 1000, 3.0, "ms", 1)
            m.figure("count_rss", r["ours"]["peak"], "mutool", r["mutool"]["peak"], None, "MB", 1)

        big = inp("big.pdf")
        if wanted("protect", "unprotect"):
            r = m.interleaved({"ours": [ops, "protect", big, out("p.pdf"), PASSWORD],
                               "qpdf": ["qpdf", "--encrypt", PASSWORD, PASSWORD, "256", "--", big, out("qp.pdf")]},
                              label="protect")
            check(out("p.pdf"), PASSWORD)
            m.figure("protect", r["ours"]["wall"], "qpdf", r["qpdf"]["wall"], None)
            r = m.interleaved({"ours": [ops, "unprotect", out("p.pdf"), out("u.pdf"), PASSWORD],
                               "qpdf": ["qpdf", "--decrypt", f"--password={PASSWORD}", out("p.pdf"), out("qu.pdf")]},
                              label="unprotect")
            check(out("u.pdf"))
            m.figure("unprotect", r["ours"]["wall"], "qpdf", r["qpdf"]["wall"], None)
            for kind in ("aes256", "rc4"):
                src = inp(f"book_gs_{kind}.pdf")
                r = m.interleaved({"ours": [ops, "unprotect", src, out("u.pdf"), PASSWORD],
                                   "qpdf": ["qpdf", "--decrypt", f"--password={PASSWORD}", src, out("qu.pdf")]},
                                  label=f"unprotect_{kind}")
                check(out("u.pdf"))
                m.figure(f"unprotect_{kind}", r["ours"]["wall"], "qpdf", r["qpdf"]["wall"], None)

        if wanted("watermark"):
            r = m.interleaved({"ours": [ops, "watermark", big, out("w.pdf"), "Plivora"],
                               "qpdf": ["qpdf", big, "--overlay", inp("stamp.pdf"), "--repeat=1", "--",
                                        out("qw.pdf")]}, label="watermark")
            check(out("w.pdf"))
            m.figure("watermark", r["ours"]["wall"], "qpdf", r["qpdf"]["wall"], None)
        m.summary("pdf")
    finally:
        shutil.rmtree(work, ignore_errors=True)
        m.close()


if __name__ == "__main__":
    main()
