"""End-to-end scenarios of failures the program must tell and survive."""

import os
import re
import socket
import subprocess
import time

from harness import CRLF, Failure, Session, expect, expect_equal, show
from log_entries import LISTENING, request
from peers import StreamPeer, free_tcp_port


def _nofile_limits(pid):
    """The soft and hard descriptor limits of process pid."""
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max open files"):
                soft, hard = line.split()[3:5]
                return soft, hard
    raise Failure(f"no descriptor limit for process {pid}")


def _lowest_free_descriptor(pid):
    used = {int(name) for name in os.listdir(f"/proc/{pid}/fd")}
    free = 0
    while free in used:
        free += 1
    return free


def _prlimit(pid, soft, hard):
    subprocess.run(["prlimit", "--pid", str(pid), f"--nofile={soft}:{hard}"], check=True,
                   capture_output=True, timeout=10)


def scenario_accept_out_of_descriptors(binary):
    """Out of descriptors when a peer connects: one error entry, the window still started; once
    the limit is back, the waiting peer is accepted within a second and exchanges a line."""
    host = socket.gethostname()
    port = free_tcp_port()
    peer = None
    with Session(binary) as s:
        pid = s.app.pid
        s.set_field("txtRemoteHost", "peer")
        s.set_field("txtLocalPort", str(port))
        s.click("optMode_1")
        s.click("cmdStart")
        s.wait_log_match(re.escape(LISTENING))

        # The window is not read while the limit is low: the clipboard copy that reads it may
        # need a thread, and GLib aborts a thread that cannot get a descriptor.
        soft, hard = _nofile_limits(pid)
        _prlimit(pid, _lowest_free_descriptor(pid), hard)
        try:
            peer = StreamPeer.connect("127.0.0.1", port)  # waits in the listener's queue
            peer.send(b"waiting\n")
            time.sleep(1.0)  # many tries, each failing the same way
        finally:
            _prlimit(pid, soft, hard)
        restored = time.monotonic()
        log = s.wait_log("the waiting peer to be accepted",
                         lambda log: log.endswith(request(1) + CRLF + "peer: waiting\n"),
                         timeout=5)
        # Reading the log back takes a moment itself; the component's own test times it closely.
        took = time.monotonic() - restored
        expect(took < 1.5, f"the waiting peer was accepted {took:.2f} s after the limit was back")
        told = re.fullmatch(re.escape(LISTENING + CRLF)
                            + r"Connection Status: \[Error 1210\] ([^\r\n]+)!"
                            + re.escape(CRLF + request(1) + CRLF) + "peer: waiting\n", log, re.S)
        expect(told, "not one 1210 entry between Listening and the request:\n" + show(log))
        expect("Too many open files" in told.group(1), f"the entry does not say why: {told[1]!r}")

        s.click("txtSendReceive")
        s.type("answer")
        s.key("Return")
        expect_equal(peer.wait_bytes(len("answer")), b"answer", "the line the peer received")
        s.wait_log("the sent entry", lambda log: log.endswith(CRLF + f"{host}: answer"))
        # Still started: Start is disabled, so Alt+S does nothing.
        s.key("alt+s")
        log = s.settle_log(0.5)
        expect(log.endswith(CRLF + f"{host}: answer"), "Start was enabled:\n" + show(log))
        peer.close()


FAILURE_SCENARIOS = {
    "accept_out_of_descriptors": scenario_accept_out_of_descriptors,
}
