"""End-to-end scenarios for Save Log... and Clear Log through the real window: a save typed into
Qt's own file dialog, compared byte for byte with what a loopback peer sent, and Clear, read as a
screen reader reads it, after which the log appends as a fresh one."""

import os
import stat
import subprocess
import time

from harness import CRLF, Failure, Session, expect, expect_equal, show, wait_for
from log_entries import CONNECTED, CONNECTING
from log_scenarios import connected, the_log
from peers import StreamListener


class HomeSession(Session):
    """A session whose pelorin has a home folder of its own, in the session's temporary folder:
    the file dialog opens there, and nothing reaches the home of whoever runs the tests."""

    def _start_app(self):
        self.home = os.path.join(self.tmp, "home")
        os.mkdir(self.home, 0o700)
        self.env = dict(self.env, HOME=self.home)
        super()._start_app()

    def dialog(self, title):
        """Waits for a visible window of that title; returns its id."""
        def probe():
            out = self._run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                            check=False)
            return out.split()[0] if out.split() else None
        return wait_for(f"the {title!r} window", probe)

    def dialog_gone(self, title):
        wait_for(f"the {title!r} window to close", lambda: not self._run(
            ["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], check=False).split())


def scenario_save_tcp(binary):
    """Save Log... (Ctrl+S from the send box) into a temporary folder, the path typed into Qt's
    own dialog: the file holds the status lines and the peer's bytes exactly (80..FF, NUL, CR LF,
    an escape sequence), a new file has mode 0600, and the log stays as it was."""
    listener = StreamListener("127.0.0.1")
    peer = None
    payload = (b"bin: " + bytes(range(0x80, 0x100)) + b" nul:\x00 crlf:\r\n\x1b[31mred\x1b[0m"
               + "grüß ✓".encode() + b" end")
    try:
        with HomeSession(binary) as s:
            peer = connected(s, listener)
            peer.send(payload)
            before = s.wait_log("the peer's entry", lambda log: log.endswith(" end"))
            expect_equal(before.count("127.0.0.1: "), 1, "entries of the peer's one send")

            folder = os.path.join(s.tmp, "saved")
            os.mkdir(folder)
            path = os.path.join(folder, "pelorin-test.log")
            s.click("txtSendReceive")
            s.key("ctrl+s")
            s.dialog("Save Log")
            # The name field has the focus, with the proposed name in it.
            s.key("ctrl+a", "BackSpace")
            s.type(path)
            s.key("Return")
            s.dialog_gone("Save Log")
            wait_for("the saved file", lambda: os.path.exists(path))
            expected = (CONNECTING + CRLF + CONNECTED + CRLF + "127.0.0.1: ").encode() + payload
            with open(path, "rb") as f:
                saved = f.read()
            if saved != expected:
                raise Failure(f"the saved file differs:\n  saved    {saved!r}\n"
                              f"  expected {expected!r}")
            expect_equal(stat.S_IMODE(os.stat(path).st_mode), 0o600, "the new file's mode")
            expect_equal(sorted(os.listdir(folder)), ["pelorin-test.log"],
                         "the folder's files (no temporary one left)")
            expect_equal(s.read_log(), before, "the log after the save")

            # Arrivals after the save are logged, and the file stays as saved.
            peer.send(b"after the save")
            s.wait_log("the next entry", lambda log: log.endswith("after the save"))
            with open(path, "rb") as f:
                expect_equal(f.read(), expected, "the file after later arrivals")
    finally:
        if peer is not None:
            peer.close()
        listener.close()


def scenario_clear_tcp(binary):
    """Clear Log (Ctrl+L from the send box): the log's text is empty over AT-SPI and a screen
    reader is told the removal; the connection, the send box and its text stay; the next entry
    comes with CR LF before it, as on a fresh log."""
    listener = StreamListener("127.0.0.1")
    peer = None
    try:
        with Session(binary, accessibility=True) as s:
            peer = connected(s, listener)
            peer.send(b"first reply")
            s.wait_snapshot("the peer's entry over AT-SPI",
                            lambda objects: the_log(objects)["text"].endswith("first reply"))
            changes = s.watch_text_changes()
            s.click("txtSendReceive")
            s.type("kept in the box")
            s.key("ctrl+l")
            objects = s.wait_snapshot("the log to be empty over AT-SPI",
                                      lambda objects: the_log(objects)["text"] == "")
            changes.wait("the removal told", lambda events: any(
                e.get("kind") == "delete" and e.get("name") == "Message log"
                and e.get("text", "").endswith("first reply") for e in events))
            boxes = [o for o in objects if o.get("text") == "kept in the box"]
            expect_equal(len(boxes), 1, "the send box with its text, read over AT-SPI")

            # Still connected: the peer's next data is the first entry of the fresh log.
            peer.send(b"after clear")
            s.wait_snapshot("the next entry over AT-SPI",
                            lambda objects: the_log(objects)["text"].endswith("after clear"))
            expect_equal(s.read_log(), CRLF + "127.0.0.1: after clear", "the log after Clear")
            # And what is sent goes to the peer as before.
            s.click("txtSendReceive")
            s.key("Return")
            got = peer.wait_bytes(len(b"kept in the box"))
            expect_equal(got, b"kept in the box", "what the peer received after Clear")
    finally:
        if peer is not None:
            peer.close()
        listener.close()


SAVE_CLEAR_SCENARIOS = {
    "save_tcp": scenario_save_tcp,
    "clear_tcp": scenario_clear_tcp,
}
