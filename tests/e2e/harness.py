"""End-to-end harness: the real pelorin binary on its own Xvfb, driven with xdotool.

Each run starts its own X server (Xvfb picks a free display number), starts pelorin on it with no
window manager, clicks controls at their positions in the window, types with xdotool and reads the
message log back by clicking into it, pressing Ctrl+A and Ctrl+C and reading the CLIPBOARD
selection with xclip. Everything started here is stopped again, also when a test fails, and every
child is told to die with this process should it be killed.

Peers are plain Python sockets on 127.0.0.1 or ::1, always on ports the system picked.
"""

import ctypes
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

WAIT = 10.0  # seconds any single wait may take before the test fails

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


class Failure(AssertionError):
    pass


def _die_with_parent():
    # Runs in the child between fork and exec: SIGKILL it when the harness dies, however it dies.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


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


class Session:
    """One Xvfb with one pelorin on it. Use as a context manager.

    typed: every text the test will type. Its non-ASCII characters are put on spare keycodes
    before pelorin starts, so that xdotool finds them in the keymap. Otherwise xdotool remaps a
    keycode for each such character while typing, and the application can read the key under
    the wrong mapping: characters then go missing now and then.
    """

    def __init__(self, binary, typed=""):
        self.binary = os.path.abspath(binary)
        self.typed = typed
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
        proc = subprocess.Popen(argv, preexec_fn=_die_with_parent, **kw)
        self.procs.append(proc)
        return proc

    def _start_x(self):
        for tool in ("Xvfb", "xdotool", "xclip", "xmodmap"):
            if shutil.which(tool) is None:
                raise Failure(f"{tool} is not installed (scripts/deps.sh lists it)")
        read_end, write_end = os.pipe()
        self.xvfb_log = open(os.path.join(self.tmp, "xvfb.log"), "wb")
        self.xvfb = self._spawn(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=self.xvfb_log, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + WAIT
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise Failure("Xvfb did not report its display number")
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise Failure("Xvfb exited before reporting its display number")
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "WAYLAND_", "XDG_", "DBUS_"))}
        env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
                   XAUTHORITY=os.path.join(self.tmp, "no-xauthority"), LC_ALL="C.UTF-8",
                   NO_AT_BRIDGE="1")
        self.env = env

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

    # ---- driving the window

    def _run(self, argv, timeout=5.0, what=None, check=True):
        try:
            done = subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout,
                                  stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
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

    def set_field(self, name, text):
        """Replace the text of a line edit: click it, select all, type."""
        self.click(name)
        self.key("ctrl+a", "BackSpace")
        self.type(text)

    def read_log(self):
        """The message log's whole text, as Ctrl+A, Ctrl+C in the log copies it."""
        self.click("txtMsgLog")
        self.key("ctrl+a", "ctrl+c")
        out = self._run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"],
                        check=False)
        text = out
        self.last_log = text
        return text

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


# ---- peers


def free_tcp_port(host="127.0.0.1"):
    """A TCP port the system picked and that nothing listens on now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


class StreamPeer:
    """One connected TCP socket with deadlines on every wait."""

    def __init__(self, sock):
        self.sock = sock
        self.sock.settimeout(WAIT)
        self.received = b""
        self.closed_by_peer = False

    @classmethod
    def connect(cls, host, port):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        sock = socket.socket(family, socket.SOCK_STREAM)
        sock.settimeout(WAIT)
        sock.connect((host, port))
        return cls(sock)

    def send(self, data):
        self.sock.sendall(data)

    def _read_some(self, timeout):
        self.sock.settimeout(max(timeout, 0.01))
        try:
            chunk = self.sock.recv(65536)
        except socket.timeout:
            return
        if chunk:
            self.received += chunk
        else:
            self.closed_by_peer = True

    def wait_bytes(self, count, timeout=WAIT):
        """Receive until at least count bytes in all have arrived; return everything received."""
        deadline = time.monotonic() + timeout
        while len(self.received) < count and not self.closed_by_peer:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            self._read_some(left)
        if len(self.received) < count:
            raise Failure(f"peer expected {count} bytes, has {len(self.received)}: "
                          f"{self.received!r}")
        return self.received

    def wait_closed(self, timeout=WAIT):
        """Receive until pelorin closes the connection; return everything received."""
        deadline = time.monotonic() + timeout
        while not self.closed_by_peer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure(f"peer: pelorin did not close the connection within {timeout:.0f} s"
                              f" (received so far {self.received!r})")
            try:
                self._read_some(left)
            except ConnectionResetError:
                self.closed_by_peer = True
        return self.received

    def close(self):
        self.sock.close()


class StreamListener:
    """A TCP listener on a loopback address and a port the system picked."""

    def __init__(self, host="127.0.0.1"):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.sock = socket.socket(family, socket.SOCK_STREAM)
        self.sock.bind((host, 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]

    def accept(self, timeout=WAIT):
        self.sock.settimeout(timeout)
        try:
            conn, addr = self.sock.accept()
        except socket.timeout:
            raise Failure(f"no connection reached the peer on port {self.port} "
                          f"within {timeout:.0f} s") from None
        return StreamPeer(conn), addr

    def close(self):
        self.sock.close()


class DatagramPeer:
    """A UDP socket on 127.0.0.1 and a port the system picked."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]

    def receive(self, timeout=WAIT):
        self.sock.settimeout(timeout)
        try:
            return self.sock.recvfrom(65536)
        except socket.timeout:
            raise Failure(f"no datagram reached the peer on port {self.port} "
                          f"within {timeout:.0f} s") from None

    def send_to(self, data, addr):
        self.sock.sendto(data, addr)

    def close(self):
        self.sock.close()
