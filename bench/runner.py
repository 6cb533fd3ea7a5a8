"""Running the benchmark programs for bench/run: each run a fresh process in its own process
group, its "key value" lines collected; Series of repeated runs, interleaved for side-by-side
comparison; where the programs are, and building them.
"""

import glob
import os
import shlex
import signal
import statistics
import subprocess
import sys
import time


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build", "bench", "bench")
MiB = 1024 * 1024

ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_QPA_FONTDIR="/usr/share/fonts",
           XDG_RUNTIME_DIR=os.environ.get("XDG_RUNTIME_DIR", "/tmp/runtime-" + str(os.getuid())))


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def sh(cmd, **kw):
    subprocess.run(cmd, cwd=ROOT, check=True, **kw)


def install_and_build():
    sh(["bash", "-c", "source scripts/deps.sh && "
        "need_packages \"${BUILD_PACKAGES[@]}\" \"${BENCH_PACKAGES[@]}\""])
    sh(["cmake", "--preset", "bench"], stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", "--preset", "bench"], stdout=subprocess.DEVNULL)


def run_program(args, timeout=300, env_extra=None):
    """Runs one benchmark process; returns its "key value" lines as a dict (values as text)."""
    env = dict(ENV, **(env_extra or {}))
    t0 = time.monotonic_ns()
    env["PELORIN_BENCH_T0_NS"] = str(t0)
    p = subprocess.Popen(args, cwd=ROOT, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, start_new_session=True, text=True)
    try:
        out, _ = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        out = ""
        log(f"  timeout: {shlex.join(args)}")
    finally:
        stop_group(p)
    vals = figures(out.splitlines())
    report_errors(args, vals)
    return vals


def stop_group(proc):
    """Stops a run started with start_new_session: the process and whatever it started (peers,
    socat) are in its group. Removes socat's file on tmpfs, when the run was killed before it
    could remove it."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            break
        time.sleep(0.05)
    proc.wait()
    for leftover in glob.glob(f"/dev/shm/pelorin-bench-{proc.pid}-*"):
        os.remove(leftover)


def stop_processes(procs):
    """Terminates the processes, newest first, and kills those that do not end within 3 s."""
    for proc in reversed(procs):
        if proc.poll() is None:
            proc.terminate()
        try:
            proc.wait(timeout=3)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def figures(lines):
    """A run's "key value" lines as a dict (values as text)."""
    vals = {}
    for line in lines:
        k, _, v = line.partition(" ")
        vals[k] = v
    return vals


def report_errors(args, vals):
    if "error" in vals or any(k.startswith("peer_error") for k in vals):
        log(f"  {shlex.join(args)}: " + "; ".join(f"{k} {v}" for k, v in vals.items()
                                                  if "error" in k))


def num(vals, key):
    try:
        return float(vals[key])
    except (KeyError, ValueError):
        return None


def median(xs):
    xs = [x for x in xs if x is not None]
    return statistics.median(xs) if xs else None


def worst(xs, high=True):
    xs = [x for x in xs if x is not None]
    return (max(xs) if high else min(xs)) if xs else None


class Series:
    """Repeated runs of one program; interleave several Series for side-by-side comparison."""

    def __init__(self, args, timeout=300, env=None):
        self.args = args
        self.timeout = timeout
        self.env = env
        self.runs = []

    def once(self):
        self.runs.append(run_program(self.args, self.timeout, self.env))

    def values(self, key):
        return [num(r, key) for r in self.runs]

    def med(self, key):
        return median(self.values(key))

    def all_true(self, key):
        vs = self.values(key)
        return bool(vs) and all(v == 1 for v in vs)

    def count_true(self, key):
        return sum(1 for v in self.values(key) if v == 1), len(self.runs)


def interleave(series, reps):
    for i in range(reps):
        for s in series:
            s.once()


def bench_path(name):
    return os.path.join(BIN, name)


def driver(*args):
    return [bench_path("pelorin_bench")] + [str(a) for a in args]
