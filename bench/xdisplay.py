"""An X server for the start-up benchmarks: the one in DISPLAY, or a private Xvfb started as the
end-to-end tests start theirs (-displayfd, so that it picks a free display number itself).

    with x_display() as env:    # the variables a program needs to open its window there
        subprocess.run(..., env=dict(os.environ, **env))
"""

import contextlib
import os
import select
import shutil
import subprocess
import tempfile
import time


@contextlib.contextmanager
def x_display(own=False):
    """Yields {"DISPLAY": ..., "QT_QPA_PLATFORM": "xcb"}; with own, or without DISPLAY, on a
    private Xvfb that is stopped afterwards."""
    if os.environ.get("DISPLAY") and not own:
        yield {"DISPLAY": os.environ["DISPLAY"], "QT_QPA_PLATFORM": "xcb"}
        return
    if shutil.which("Xvfb") is None:
        raise RuntimeError("Xvfb is not installed (scripts/deps.sh's TEST_PACKAGES has it)")
    tmp = tempfile.mkdtemp(prefix="pelorin-bench-x-")
    read_end, write_end = os.pipe()
    with open(os.path.join(tmp, "xvfb.log"), "wb") as xlog:
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=xlog, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL, start_new_session=True)
    os.close(write_end)
    try:
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                raise RuntimeError("Xvfb did not report its display number")
            chunk = os.read(read_end, 64)
            if not chunk:
                raise RuntimeError("Xvfb exited before reporting its display number")
            number += chunk
        os.close(read_end)
        read_end = None
        yield {"DISPLAY": ":" + number.decode().strip(), "QT_QPA_PLATFORM": "xcb"}
    finally:
        if read_end is not None:
            os.close(read_end)
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)
