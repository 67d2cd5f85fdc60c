"""How the PDF and rendering benchmarks measure: every run of every side is a fresh process started by
job_measure (a small launcher, so no side starts from a fork of this interpreter), pinned to the same
cores; it reports the wall time, the CPU time of the whole process tree (the program's driver and its
worker alike) and the peak of the memory summed over the tree's processes (sampled every millisecond,
never below the largest process's own peak), and the peak of their summed proportional sizes (PSS: a
library page that the job's two processes share counts once). Memory goals are on the PSS, which is
how much the machine carries for the job; the summed resident sizes are printed beside them as
`..._rss_sum` (info). The sides alternate (A B C A B C ...) and every figure is
the median of its runs.

A figure prints one line, `NAME: ours X, PEER Y, ratio R, goal <= G x PEER, met` (or `not met`; `info`
when it has no goal), and all of them again in a table at the end (`summary()`).
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile

RUNS = int(os.environ.get("PLIVORA_BENCH_RUNS", "5"))


def cores_spec(default="0-5"):
    """The cores to pin to, as a list ("0-5" by default), those this process may use."""
    spec = os.environ.get("PLIVORA_BENCH_CORES") or os.environ.get("PLIVORA_BENCH_CPUS") or default
    chosen = set()
    for part in spec.split(","):
        low, _, high = part.partition("-")
        chosen.update(range(int(low), int(high or low) + 1))
    allowed = chosen & os.sched_getaffinity(0) or os.sched_getaffinity(0)
    return sorted(allowed)


class Measure:
    def __init__(self, build):
        self.launcher = os.path.join(build, "bench", "job_measure")
        if not os.access(self.launcher, os.X_OK):
            sys.exit(f"{self.launcher} is missing (scripts/build builds it)")
        self.cores = cores_spec()
        self.figures = []
        fd, self.result = tempfile.mkstemp(prefix="plivora-bench-measure.", suffix=".json")
        os.close(fd)

    def close(self):
        if os.path.exists(self.result):
            os.remove(self.result)

    def run(self, cmd, stdin_text=None, stdout_path=None):
        """One fresh, pinned run of cmd: {"wall", "cpu", "peak"} (s, s, MB). A failed run ends the bench."""
        launcher = [self.launcher, "--cpus", ",".join(map(str, self.cores)), "--result", self.result, "--"]
        out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
        try:
            proc = subprocess.Popen(launcher + cmd, stdin=subprocess.PIPE if stdin_text else subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.PIPE)
            if stdin_text:
                # A job read from the standard input, which stays open for the whole run (the
                # rasteriser stops when its input ends, as when the program goes away).
                proc.stdin.write(stdin_text.encode())
                proc.stdin.flush()
            err = proc.stderr.read().decode(errors="replace")
            proc.wait()
            if proc.stdin:
                proc.stdin.close()
        finally:
            if stdout_path:
                out.close()
        if proc.returncode != 0:
            sys.exit(f"failed ({proc.returncode}): {' '.join(cmd)}\n{err}")
        with open(self.result) as f:
            r = json.load(f)
        return {"wall": r["wall"], "cpu": r["cpu"], "peak": r["peak_mb"], "pss": r["pss_mb"],
                "processes": r["processes"]}

    def interleaved(self, sides, before=None, after=None, label=None):
        """sides: {name: cmd, or a function returning run()'s result}. Returns {name: medians}."""
        samples = {name: [] for name in sides}
        for _ in range(RUNS):
            for name, cmd in sides.items():
                if before:
                    before(name)
                samples[name].append(cmd() if callable(cmd) else self.run(cmd))
                if after:
                    after(name)
        medians = {}
        for name, runs in samples.items():
            medians[name] = {key: statistics.median(r[key] for r in runs) for key in ("wall", "cpu", "peak", "pss")}
            m = medians[name]
            procs = max(r["processes"] for r in runs)
            print(f"  {label + ' ' if label else ''}{name}: wall {m['wall']:.3f} s, cpu {m['cpu']:.3f} s, "
                  f"peak {m['peak']:.1f} MB, pss {m['pss']:.1f} MB ({procs} process{'es' if procs > 1 else ''}); "
                  "runs: "
                  + " ".join(f"{r['wall']:.3f}" for r in runs), flush=True)
        return medians

    def figure(self, name, ours, peer_name, peer, goal=None, unit="s", digits=3):
        """ours against peer; goal: the largest ratio that meets it (None: a figure without a goal)."""
        ratio = ours / peer if peer else float("inf")
        verdict = "info" if goal is None else ("met" if ratio <= goal else "not met")
        goal_text = "no goal" if goal is None else f"goal <= {goal:.2f} x {peer_name}"
        print(f"{name}: ours {ours:.{digits}f} {unit}, {peer_name} {peer:.{digits}f} {unit}, ratio {ratio:.2f}, "
              f"{goal_text}, {verdict}", flush=True)
        self.figures.append((name, f"{ours:.{digits}f} {unit}", f"{peer_name} {peer:.{digits}f} {unit}",
                             f"{ratio:.2f}", "-" if goal is None else f"<= {goal:.2f}", verdict))

    def limit(self, name, ours, limit, unit="MB", digits=1):
        """ours against a fixed limit."""
        self.figure(name, ours, "limit", limit, 1.0, unit, digits)

    def summary(self, title):
        if not self.figures:
            return
        rows = [("figure", "ours", "peer", "ratio", "goal", "")] + self.figures
        widths = [max(len(row[i]) for row in rows) for i in range(6)]
        print(f"-- {title}: {sum(1 for f in self.figures if f[5] == 'met')} of "
              f"{sum(1 for f in self.figures if f[5] != 'info')} goals met", flush=True)
        for row in rows:
            print("  " + "  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip(), flush=True)


def load():
    """The machine's load, for the header of a run."""
    try:
        with open("/proc/loadavg") as f:
            one, five, fifteen = f.read().split()[:3]
        return f"load average {one} {five} {fifteen} on {os.cpu_count()} cores"
    except OSError:
        return "load unknown"
