"""End-to-end scenarios for watching the message log against a real peer on loopback: the bar
that counts the lines that came in below what the log shows, read as a screen reader reads it."""

import re

from harness import CRLF, Session, expect, expect_equal
from log_entries import CONNECTED, CONNECTING
from peers import StreamListener

NEW_LINES = re.compile(r"(\d+) new lines? below — Ctrl\+End")


def shown_bars(objects):
    return [o for o in objects if NEW_LINES.fullmatch(o["name"] or "") and "showing" in o["states"]]


def log_text(objects):
    logs = [o for o in objects if o["name"] == "Message log" and "text" in o]
    expect_equal(len(logs), 1, "the message logs read over AT-SPI")
    return logs[0]["text"]


def scenario_new_lines_tcp(binary):
    """Lines a peer sends while the log shows its top are counted by the bar at the log's foot;
    the view stays where it is, and Ctrl+End goes to them and takes the bar away."""
    listener = StreamListener("127.0.0.1")
    peer = None
    try:
        with Session(binary, accessibility=True) as s:
            s.give_focus()
            s.set_field("txtRemoteHost", "127.0.0.1")
            s.set_field("txtRemotePort", str(listener.port))
            s.click("cmdStart")
            peer, _ = listener.accept()
            s.wait_log_match(re.escape(CONNECTING + CRLF + CONNECTED))

            # More than the log shows, then its end seen once and its top shown again.
            peer.send("".join(f"old {i:02d}\r\n" for i in range(40)).encode())
            s.wait_log("the first lines", lambda log: log.endswith("old 39" + CRLF))
            s.key("ctrl+End", "ctrl+Home")
            # Assistive technology is told of appends a moment later than they show.
            objects = s.wait_snapshot(
                "no bar with the log's end seen, and the lines told",
                lambda objects: not shown_bars(objects)
                and log_text(objects).endswith("old 39" + CRLF))
            before = log_text(objects).count("\n")

            # Small enough for one read, and counted from the log in any case.
            peer.send(CRLF.join(f"new {i:02d}" for i in range(12)).encode())
            objects = s.wait_snapshot(
                "the bar counting the new lines",
                lambda objects: log_text(objects).endswith("new 11") and shown_bars(objects))
            new = log_text(objects).count("\n") - before
            expect(new >= 12, f"only {new} new lines in the log")
            [bar] = shown_bars(objects)
            expect_equal(bar["name"], f"{new} new lines below — Ctrl+End", "the bar's text")

            s.key("ctrl+End")
            s.wait_snapshot("the bar gone at the end", lambda objects: not shown_bars(objects))
    finally:
        if peer is not None:
            peer.close()
        listener.close()


LOG_SCENARIOS = {
    "new_lines_tcp": scenario_new_lines_tcp,
}
