"""bench/run's scenario ingest-a11y: ingest with accessibility off and on, an AT-SPI listener
(bench/atspi_listener.py) following the log's text, each run on a private X server and session
bus (tests/e2e/private_session.py).
"""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from report import fmt, le, ratio_of, row
from runner import (MiB, ROOT, Series, driver, figures, interleave, log, median, report_errors,
                    stop_group, stop_processes, worst)


# Past the log's budget, so that lines giving way are announced too, and long enough for several
# of the view's accessibility refreshes (one every 100 ms).
A11Y_MIB = 1024
A11Y_CLASSES = [("lines", "ASCII lines"), ("controls", "control-heavy lines")]
A11Y_LINES = 20  # the last lines bench/atspi_listener.py compares (its LINES)


class A11yDesktop:
    """One Xvfb for the scenario's runs, and for each run a fresh private session bus. With
    accessibility on, Qt's AT-SPI bridge is forced on and bench/atspi_listener.py follows the
    log's text by its text-changed events; off, the bus is there but nothing turns accessibility
    on, so that only accessibility differs between the two."""

    def __init__(self):
        sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
        import private_session
        self.ps = private_session
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="pelorin-bench-a11y-")
        self.ps.reparent_orphans_here()
        self.listener_python = self.ps.python_with_pyatspi()
        self.xvfb_log = open(os.path.join(self.tmp, "xvfb.log"), "wb")
        display = self.ps.start_xvfb(self.spawn, self.xvfb_log)
        self.xvfb = self.procs[-1]
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = self.ps.clean_environment(
            display, runtime, XAUTHORITY=os.path.join(self.tmp, "no-xauthority"),
            QT_QPA_FONTDIR="/usr/share/fonts")

    def spawn(self, argv, **kw):
        proc = subprocess.Popen(argv, preexec_fn=self.ps.die_with_parent, **kw)
        self.procs.append(proc)
        return proc

    def close(self):
        stop_processes(self.procs)
        self.ps.stop_strays(set())
        self.ps.reparent_orphans_here(False)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run(self, args, on, timeout=300):
        """One driver run; its "key value" figures, with the listener's as listener_* (on)."""
        vals = {}
        run_dir = tempfile.mkdtemp(dir=self.tmp)
        go, hold = os.path.join(run_dir, "go"), os.path.join(run_dir, "hold")
        bus_log = open(os.path.join(run_dir, "dbus.log"), "wb")
        before = len(self.procs)
        driver_proc = listener = None
        try:
            address = self.ps.start_session_bus(self.spawn, self.env, bus_log)
            env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=address)
            if on:
                env = self.ps.accessibility_on(env, address)
                listener = self.spawn([self.listener_python, A11Y_LISTENER, "Pelorin",
                                       A11Y_LOG_NAME, go], env=env, stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, text=True)
                heard = LineReader(listener.stdout)
                if not heard.wait(lambda lines: lines, 10):
                    raise RuntimeError("the AT-SPI listener did not report ready")
            else:
                # Nothing to wait for: the driver starts and ends as soon as it can.
                for f in (go, hold):
                    open(f, "w").close()
            env.update(PELORIN_BENCH_GO_FILE=go, PELORIN_BENCH_HOLD_FILE=hold,
                       PELORIN_BENCH_T0_NS=str(time.monotonic_ns()))
            driver_proc = subprocess.Popen(args, cwd=ROOT, env=env, stdout=subprocess.PIPE,
                                           stderr=subprocess.DEVNULL, start_new_session=True,
                                           text=True)
            out = LineReader(driver_proc.stdout)
            holding = "waiting_for PELORIN_BENCH_HOLD_FILE"
            deadline = time.monotonic() + timeout
            out.wait(lambda lines: holding in lines or driver_proc.poll() is not None, timeout)
            if on and holding in out.lines:
                listener.stdin.write("finish\n")
                listener.stdin.flush()
                if heard.wait(lambda lines: len(lines) >= 2, max(deadline - time.monotonic(), 1)):
                    for k, v in json.loads(heard.lines[1]).items():
                        if isinstance(v, (bool, int, float)):
                            vals["listener_" + k] = str(int(v) if isinstance(v, bool) else v)
                        elif isinstance(v, str):
                            vals["listener_" + k] = v
                else:
                    log("  the AT-SPI listener did not report its figures")
            open(hold, "w").close()
            try:
                driver_proc.wait(timeout=max(deadline - time.monotonic(), 5))
            except subprocess.TimeoutExpired:
                log(f"  timeout: {shlex.join(args)}")
            out.done.wait(5)
            vals.update(figures(out.lines))
        except (RuntimeError, self.ps.Failure) as e:
            vals["error"] = str(e)
        finally:
            if driver_proc is not None:
                stop_group(driver_proc)
            stop_processes(self.procs[before:])
            del self.procs[before:]
            # The at-spi bus and registry the session bus started, reparented here.
            self.ps.stop_strays({self.xvfb.pid})
            bus_log.close()
        report_errors(args, vals)
        return vals


A11Y_LISTENER = os.path.join(ROOT, "bench", "atspi_listener.py")
A11Y_LOG_NAME = "Message log"  # the log view's accessible name


class LineReader:
    """The lines a process prints, collected by a thread of their own."""

    def __init__(self, stream):
        self.lines = []
        self.cond = threading.Condition()
        self.done = threading.Event()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()
        self.done.set()
        with self.cond:
            self.cond.notify_all()

    def wait(self, predicate, timeout):
        """True when predicate(lines) held within timeout seconds."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while not predicate(self.lines):
                left = deadline - time.monotonic()
                if left <= 0 or (self.done.is_set() and not predicate(self.lines)):
                    return predicate(self.lines)
                self.cond.wait(min(left, 0.5))
            return True


class A11ySeries(Series):
    def __init__(self, desktop, args, on):
        super().__init__(args)
        self.desktop = desktop
        self.on = on

    def once(self):
        self.runs.append(self.desktop.run(self.args, self.on, self.timeout))


def scenario_ingest_a11y(reps, cache):
    reps = max(reps, 5)
    log(f"ingest-a11y: {A11Y_MIB} MiB of each content, accessibility off and on (an AT-SPI "
        f"listener follows the log), {reps} runs each")
    desktop = A11yDesktop()
    try:
        series = {name: (A11ySeries(desktop, driver("ingest", A11Y_MIB * MiB, name), False),
                         A11ySeries(desktop, driver("ingest", A11Y_MIB * MiB, name), True))
                  for name, _ in A11Y_CLASSES}
        interleave([s for pair in series.values() for s in pair], reps)
    finally:
        desktop.close()
    for name, title in A11Y_CLASSES:
        off, on = series[name]
        head = f"Ingest {A11Y_MIB} MiB {title}, accessibility"
        events = on.values("listener_insert_events")
        deaf = sum(1 for e in events if not e)  # no figures, or no event from the log
        if deaf:
            log(f"ingest-a11y {name}: the listener saw no text-changed event from the log in "
                f"{deaf} of {len(events)} runs: nothing was measured there")
        active_on, n_on = on.count_true("accessibility_active")
        active_off = sum(1 for v in off.values("accessibility_active") if v == 0)
        a, b = on.med("seconds"), off.med("seconds")
        # A figure from runs where accessibility was not as asked, or nothing listened, is none.
        measured = not deaf and active_on == n_on > 0 and active_off == len(off.runs) > 0
        row(f"{head} on: first byte to last in log (s; ref: off)", a, b, ratio_of(a, b),
            "<= 1.2 x off", le(ratio_of(a, b), 1.2) if measured else False)
        row(f"{head}: Qt's accessibility active in on runs, inactive in off runs",
            f"{active_on}/{n_on}, {active_off}/{len(off.runs)} runs", "", "", "all runs",
            active_on == n_on > 0 and active_off == len(off.runs) > 0)
        gaps, gaps_off = on.values("max_gap_ms"), off.values("max_gap_ms")
        row(f"{head} on: largest event-loop gap (ms, worst {fmt(worst(gaps))}; ref: off)",
            median(gaps), median(gaps_off), ratio_of(median(gaps), median(gaps_off)),
            "<= 50 ms every run", le(worst(gaps), 50))
        n_ok, n = on.count_true("check_order_checksum")
        n_off, m = off.count_true("check_order_checksum")
        row(f"{head}: every entry's bytes in order (on; off)", f"{n_ok}/{n}, {n_off}/{m} runs",
            "", "", "all runs", n > 0 and n_ok == n and m > 0 and n_off == m)
        row(f"{head} on: text-changed events from the log (deletes "
            f"{fmt(on.med('listener_delete_events'))}, biggest "
            f"{fmt(on.med('listener_biggest_event_chars'))} chars)", median(events), "", "",
            ">= 1 every run", not deaf and len(events) > 0)
        chars = on.med("listener_chars_inserted")
        lag = median([(x - y) / 1e6 if x is not None and y is not None else None
                      for x, y in zip(on.values("listener_last_event_ns"),
                                      on.values("last_arrival_ns"))])
        row(f"{head} on: characters the listener received (last event {fmt(lag)} ms after the "
            f"last byte was in; ref: log's characterCount)", chars,
            on.med("listener_character_count"),
            ratio_of(chars, on.med("listener_character_count")), "(info)", None)
        n_len = sum(1 for v in on.values("listener_length_equal") if v == 1)
        n_tail = sum(1 for v in on.values("listener_last_lines_equal") if v == 1)
        row(f"{head} on: text rebuilt from the events: length = characterCount; last "
            f"{A11Y_LINES} lines = getText's (events outside the rebuilt text: "
            f"{fmt(on.med('listener_bad_offsets'))}; read errors: "
            f"{sum(1 for r in on.runs if 'listener_read_error' in r)})",
            f"{n_len}/{len(on.runs)}, {n_tail}/{len(on.runs)} runs", "", "", "all runs",
            len(on.runs) > 0 and n_len == n_tail == len(on.runs) and not deaf)
