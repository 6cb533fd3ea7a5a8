"""A private desktop session for one program: its own X server (Xvfb, display number of its own
choosing) and its own D-Bus session bus, with Qt's AT-SPI bridge and a Python that has pyatspi to
read it as assistive technology does. Used by the end-to-end harness and by bench/run.

The accessibility bus and registry that the session bus starts on demand are orphans: the process
that wants to stop them must be a child subreaper (reparent_orphans_here) and stop what it finds
among its children (stop_strays).

Every function takes a spawn(argv, **popen_kw) that starts a process and keeps it for cleanup.
"""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import time

WAIT = 10.0  # seconds any single wait may take


class Failure(AssertionError):
    pass


def die_with_parent():
    # Runs in the child between fork and exec: SIGKILL it when the parent dies, however it dies.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def reparent_orphans_here(on=True):
    """Makes this process the one that orphans of its descendants are reparented to (or, with
    on=False, no longer)."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(36, 1 if on else 0) != 0:  # PR_SET_CHILD_SUBREAPER
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def children_of_this_process():
    me = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # pid (comm) state ppid ...: comm may hold spaces and parentheses.
        fields = stat[stat.rindex(b")") + 2:].split()
        if int(fields[1]) == me:
            found.append(int(entry))
    return found


def stop_strays(known):
    """Terminate and reap every child of this process whose pid is not in known."""
    strays = [pid for pid in children_of_this_process() if pid not in known]
    for pid in strays:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 3
    for pid in strays:
        while True:
            try:
                done, _ = os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                break
            if done:
                break
            if time.monotonic() >= deadline:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                break
            time.sleep(0.05)


def python_with_pyatspi():
    """An interpreter that can import pyatspi: this one, or Debian's, which python3-pyatspi is
    installed for."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and os.access(candidate, os.X_OK):
            done = subprocess.run([candidate, "-c", "import pyatspi"], capture_output=True,
                                  stdin=subprocess.DEVNULL, timeout=WAIT)
            if done.returncode == 0:
                return candidate
    raise Failure("no Python here can import pyatspi (scripts/deps.sh lists python3-pyatspi)")


def require(*tools, hint="scripts/deps.sh lists it"):
    for tool in tools:
        if shutil.which(tool) is None:
            raise Failure(f"{tool} is not installed ({hint})")


def read_line_from(read_end, what, timeout=WAIT):
    """One line from a pipe's read end (closed afterwards), as a program reports its address or
    display number on a descriptor it was given."""
    line = b""
    deadline = time.monotonic() + timeout
    try:
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                raise Failure(f"{what} did not report in time")
            chunk = os.read(read_end, 256)
            if not chunk:
                raise Failure(f"{what} exited before reporting")
            line += chunk
    finally:
        os.close(read_end)
    return line.decode().strip()


def start_xvfb(spawn, log_file, screen="1280x1024x24"):
    """Starts an X server on a display number it picks; returns the display (":N")."""
    require("Xvfb")
    read_end, write_end = os.pipe()
    try:
        spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset"],
              pass_fds=(write_end,), stdout=log_file, stderr=subprocess.STDOUT,
              stdin=subprocess.DEVNULL)
    finally:
        os.close(write_end)
    return ":" + read_line_from(read_end, "Xvfb's display number")


def clean_environment(display, runtime_dir, **extra):
    """This process's environment without the desktop it may run in: the given display, a runtime
    directory of its own, no session bus and no accessibility bridge."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("QT_", "WAYLAND_", "XDG_", "DBUS_"))}
    env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime_dir,
               NO_AT_BRIDGE="1", **extra)
    return env


def start_session_bus(spawn, env, log_file):
    """Starts a private D-Bus session bus with env; returns its address. The at-spi bus and
    registry start on demand from it."""
    require("dbus-daemon", "/usr/libexec/at-spi-bus-launcher",
            hint="scripts/deps.sh lists dbus-daemon and at-spi2-core")
    read_end, write_end = os.pipe()
    try:
        spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
               f"--print-address={write_end}"],
              pass_fds=(write_end,), env=env, stdout=log_file, stderr=subprocess.STDOUT,
              stdin=subprocess.DEVNULL)
    finally:
        os.close(write_end)
    return read_line_from(read_end, "dbus-daemon")


def accessibility_on(env, bus_address):
    """env with Qt's AT-SPI bridge started on the given session bus, whether or not the desktop
    asks for it."""
    return dict(env, DBUS_SESSION_BUS_ADDRESS=bus_address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                QT_ACCESSIBILITY="1")
