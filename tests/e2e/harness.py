"""End-to-end harness: the real pelorin binary on its own Xvfb, driven with xdotool.

Each run starts its own X server (Xvfb picks a free display number), starts pelorin on it with no
window manager, clicks controls at their positions in the window, types with xdotool and reads the
message log back by clicking into it, pressing Ctrl+A and Ctrl+C and reading the CLIPBOARD
selection with xclip. Everything started here is stopped again, also when a test fails, and every
child is told to die with this process should it be killed.

The peers (peers.py) are plain Python sockets, or servers run as children, on 127.0.0.1 or ::1,
always on ports the system picked.

A session with accessibility=True also starts a private D-Bus session bus for pelorin, turns Qt's
AT-SPI bridge on, and reads the window as assistive technology does (atspi_probe.py: a process
per snapshot, and one that listens for text-changed events). The accessibility bus and registry
that the session bus starts on demand are orphans, reparented to this process (it is a child
subreaper), so they are stopped here as well.
"""

import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

# The private X server, session bus and AT-SPI pieces. Failure and WAIT (seconds any single wait
# may take before the test fails) are this harness's too.
from private_session import (WAIT, Failure, accessibility_on, clean_environment, die_with_parent,
                             python_with_pyatspi, reparent_orphans_here, require,
                             start_session_bus, start_xvfb, stop_strays)

# Control geometry in twips (left, top, width, height), relative to the container; the fields sit
# in Frame1, which sits on the window at 150, 135.
FRAME1 = (150, 135)
CONTROLS = {
    "txtLocalPort": (FRAME1, (1590, 1110, 2625, 315)),
    "cboProtocol": (FRAME1, (1590, 1470, 2625, 315)),
    "txtRemoteHost": (FRAME1, (1590, 1830, 2625, 315)),
    "txtRemotePort": (FRAME1, (1590, 2550, 2625, 315)),
    "optMode_0": (FRAME1, (1920, 3720, 1005, 225)),
    "optMode_1": (FRAME1, (3090, 3720, 1005, 225)),
    "cmdStart": ((0, 0), (2400, 4440, 1095, 345)),
    "cmdStop": ((0, 0), (3540, 4440, 1095, 345)),
    "txtMsgLog": ((0, 0), (4770, 210, 5265, 3915)),
    "txtSendReceive": ((0, 0), (4770, 4200, 4545, 585)),
    "cmdSend": ((0, 0), (9360, 4200, 705, 600)),
}

CRLF = "\r\n"


def twips_center(name):
    (cx, cy), (left, top, width, height) = CONTROLS[name]
    return ((cx + left) // 15 + (width // 15) // 2, (cy + top) // 15 + (height // 15) // 2)


def wait_for(what, probe, timeout=WAIT, interval=0.1):
    """Call probe() until it returns something truthy; fail after timeout seconds."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = probe()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


ATSPI_PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_probe.py")


class TextChanges:
    """The output of an atspi_probe.py events process: one dict per line."""

    def __init__(self, proc):
        self.proc = proc
        self.lines = []
        self._buffer = b""

    def _read(self, timeout):
        if select.select([self.proc.stdout], [], [], max(timeout, 0))[0]:
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                raise Failure(f"the AT-SPI event listener exited ({self.proc.poll()})")
            self._buffer += chunk
            *complete, self._buffer = self._buffer.split(b"\n")
            self.lines += [json.loads(line) for line in complete if line]

    def wait(self, what, predicate, timeout=WAIT):
        """Read events until predicate(lines) holds; return the lines."""
        deadline = time.monotonic() + timeout
        while not predicate(self.lines):
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure(f"timed out after {timeout:.0f} s waiting for {what}; events so far:"
                              f" {self.lines!r}")
            self._read(left)
        return self.lines


class Session:
    """One Xvfb with one pelorin on it. Use as a context manager.

    typed: every text the test will type. Its non-ASCII characters are put on spare keycodes
    before pelorin starts, so that xdotool finds them in the keymap. Otherwise xdotool remaps a
    keycode for each such character while typing, and the application can read the key under
    the wrong mapping: characters then go missing now and then.
    """

    def __init__(self, binary, typed="", accessibility=False):
        self.binary = os.path.abspath(binary)
        self.typed = typed
        self.accessibility = accessibility
        self.mapped = set()
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="pelorin-e2e-")
        self.env = None
        self.window = None
        self.app = None
        self.last_log = None

    # ---- setup and teardown

    def __enter__(self):
        try:
            self._start_x()
            self._map_characters(self.typed)
            if self.accessibility:
                self._start_bus()
            self._start_app()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        try:
            if exc_type is None:
                self.alive()  # a crash after the last step is a failure too
        except Failure:
            self.report()
            self.close()
            raise
        if exc_type is not None:
            self.report()
        self.close()
        return False

    def _spawn(self, argv, **kw):
        proc = subprocess.Popen(argv, preexec_fn=die_with_parent, **kw)
        self.procs.append(proc)
        return proc

    def _start_x(self):
        require("Xvfb", "xdotool", "xclip", "xmodmap")
        self.xvfb_log = open(os.path.join(self.tmp, "xvfb.log"), "wb")
        self.display = start_xvfb(self._spawn, self.xvfb_log)
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = clean_environment(self.display, runtime,
                                     XAUTHORITY=os.path.join(self.tmp, "no-xauthority"),
                                     LC_ALL="C.UTF-8")

    def _start_bus(self):
        self.atspi_python = python_with_pyatspi()
        reparent_orphans_here()
        self.bus_log = open(os.path.join(self.tmp, "dbus.log"), "wb")
        address = start_session_bus(self._spawn, self.env, self.bus_log)
        self.env = accessibility_on(self.env, address)

    def _map_characters(self, text):
        wanted = sorted({c for c in text if ord(c) > 127})
        if not wanted:
            return
        keymap = self._run(["xmodmap", "-pke"])
        spare = [int(k) for k in re.findall(r"^keycode\s+(\d+)\s*=\s*$", keymap, re.M)]
        spare = [k for k in spare if k > 8]
        if len(spare) < len(wanted):
            raise Failure(f"only {len(spare)} spare keycodes for {len(wanted)} characters")
        args = []
        for keycode, char in zip(spare, wanted):
            keysym = f"U{ord(char):04X}"
            args += ["-e", f"keycode {keycode} = {keysym} {keysym}"]
        self._run(["xmodmap", *args])
        self.mapped.update(wanted)

    def _start_app(self):
        self.app_log = open(os.path.join(self.tmp, "pelorin.log"), "wb")
        self.app = self._spawn([self.binary], env=self.env, stdin=subprocess.DEVNULL,
                               stdout=self.app_log, stderr=subprocess.STDOUT)
        out = self._run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Pelorin$"],
                        timeout=WAIT, what="the window named Pelorin")
        self.window = out.split()[0]

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=3)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if self.accessibility:
            stop_strays({proc.pid for proc in self.procs})
        for proc in self.procs:
            if proc.stdout is not None:
                proc.stdout.close()
        self.procs.clear()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def report(self):
        """Print what helps to understand a failure."""
        print(f"--- display {getattr(self, 'display', '?')}, window {self.window}", file=sys.stderr)
        if self.app is not None:
            print(f"--- pelorin exit code: {self.app.poll()}", file=sys.stderr)
            try:
                with open(os.path.join(self.tmp, "pelorin.log"), "rb") as f:
                    print("--- pelorin output:\n" + f.read().decode(errors="replace"),
                          file=sys.stderr)
            except OSError:
                pass
        if self.app is not None and self.app.poll() is None and self.window is not None:
            try:
                self.read_log()
            except Exception as e:  # the failure being reported matters more
                print(f"--- could not read the message log: {e}", file=sys.stderr)
        if self.last_log is not None:
            print("--- message log at the failure:\n" + show(self.last_log), file=sys.stderr)

    # ---- reading the window over AT-SPI

    def snapshot(self):
        """Every accessible object of the application, as atspi_probe.py prints them, or None
        while the application is not registered yet."""
        self.alive()
        out = self._run([self.atspi_python, ATSPI_PROBE, "snapshot", "Pelorin"], timeout=WAIT,
                        what="reading the window over AT-SPI")
        found = json.loads(out)
        return found["objects"] if found["found"] else None

    def wait_snapshot(self, what, predicate, timeout=WAIT):
        """Take snapshots until predicate(objects) holds; return the objects."""
        def probe():
            objects = self.snapshot()
            return objects if objects is not None and predicate(objects) else None
        return wait_for(what, probe, timeout=timeout, interval=0.2)

    def watch_text_changes(self):
        """Start listening, as a screen reader does, for text inserted into and deleted from
        pelorin's objects."""
        self.alive()
        proc = self._spawn([self.atspi_python, ATSPI_PROBE, "events", "Pelorin"], env=self.env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        watch = TextChanges(proc)
        watch.wait("the AT-SPI event listener to start", lambda lines: lines)
        watch.lines.clear()
        return watch

    # ---- driving the window

    def _run(self, argv, timeout=5.0, what=None, check=True):
        try:
            done = subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout,
                                  stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
        except subprocess.TimeoutExpired:
            raise Failure(f"timed out after {timeout:.0f} s: {what or ' '.join(argv)}") from None
        if check and done.returncode != 0:
            raise Failure(f"{' '.join(argv)} failed ({done.returncode}): "
                          f"{done.stderr.decode(errors='replace').strip()}")
        return done.stdout.decode(errors="replace")

    def alive(self):
        if self.app.poll() is not None:
            raise Failure(f"pelorin exited with code {self.app.returncode}")

    def geometry(self):
        """The window's x, y, width and height on the screen."""
        out = self._run(["xdotool", "getwindowgeometry", "--shell", self.window])
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def screen_size(self):
        out = self._run(["xdotool", "getdisplaygeometry"])
        width, height = out.split()
        return int(width), int(height)

    def give_focus(self):
        """Give the window the keyboard focus, as a window manager does with a new window."""
        self.alive()
        self._run(["xdotool", "windowfocus", "--sync", self.window], timeout=WAIT,
                  what="giving the window the focus")

    def click(self, name):
        self.alive()
        x, y = twips_center(name)
        self._run(["xdotool", "mousemove", "--window", self.window, str(x), str(y),
                   "click", "1"])

    def key(self, *keys):
        self.alive()
        self._run(["xdotool", "key", "--delay", "30", *keys])

    def type(self, text):
        self.alive()
        unmapped = {c for c in text if ord(c) > 127} - self.mapped
        if unmapped:
            raise Failure(f"characters {''.join(sorted(unmapped))!r} are not in Session(typed=)")
        self._run(["xdotool", "type", "--delay", "30", "--", text], timeout=30)

    def popups(self):
        """How many of pelorin's popup windows (menus, submenus) are open."""
        out = self._run(["xdotool", "search", "--onlyvisible", "--class", "pelorin"],
                        check=False)
        return len([w for w in out.split() if w != self.window])

    def key_then_popups(self, key, count):
        """Press key, then wait until exactly count popups are open: a menu is there before the
        next key goes to it, and gone once an item was chosen."""
        self.key(key)
        wait_for(f"{count} open menus after {key!r}", lambda: self.popups() == count)

    def put_on_clipboard(self, text):
        """Make text the CLIPBOARD selection. The xclip that holds it runs until another client
        takes the selection over, as pelorin does when it copies."""
        holder = self._spawn(["xclip", "-quiet", "-selection", "clipboard", "-i"], env=self.env,
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        holder.stdin.write(text.encode())
        holder.stdin.close()
        wait_for("xclip to hold the clipboard", lambda: self._run(
            ["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"], check=False) == text)

    def set_field(self, name, text):
        """Replace the text of a line edit: click it, select all, type."""
        self.click(name)
        self.key("ctrl+a", "BackSpace")
        self.type(text)

    def clipboard(self):
        """The CLIPBOARD selection's text."""
        return self._run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"],
                         check=False)

    def read_log(self):
        """The message log's whole text, as Ctrl+A, Ctrl+C in the log copies it."""
        self.click("txtMsgLog")
        self.key("ctrl+a", "ctrl+c")
        self.last_log = self.clipboard()
        return self.last_log

    def wait_log(self, what, predicate, timeout=WAIT):
        """Read the log until predicate(log) holds; return the log."""
        def probe():
            log = self.read_log()
            return log if predicate(log) else None
        return wait_for(what, probe, timeout=timeout, interval=0.15)

    def wait_log_match(self, pattern, timeout=WAIT):
        """Read the log until the regular expression matches the whole of it; return the match."""
        regex = re.compile(pattern, re.S)
        log = self.wait_log(f"the log to match {pattern!r}", regex.fullmatch, timeout)
        return regex.fullmatch(log)

    def settle_log(self, seconds):
        """The log after it has had `seconds` to change (for checks that nothing was added)."""
        time.sleep(seconds)
        return self.read_log()


def show(text):
    """A log text with its line breaks made visible."""
    return text.replace("\r", "\\r").replace("\n", "\\n\n")


def expect_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


def expect(condition, message):
    if not condition:
        raise Failure(message)
