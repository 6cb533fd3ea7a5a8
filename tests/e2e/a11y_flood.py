"""End-to-end: a flood from a real peer while a screen reader listens over AT-SPI. What the reader
is told stays bounded, and a reader that applies the text-changed events in order ends with the
log's accessible text exactly: its length and its last lines, NULs as their picture (D-Bus cannot
carry a NUL) and bytes that were not UTF-8 as U+FFFD."""

import re

from a11y_scenarios import rebuilt
from harness import CRLF, Session, expect, expect_equal
from log_entries import CONNECTED, CONNECTING
from peers import StreamListener

WINDOW = 32 * 1024  # the most the log tells assistive technology of at once
LINES = 300_000     # about 8 MiB


def line(i):
    return b"line %06d \x00 \xff end\r\n" % i


def told(i):
    return f"line {i:06d} \u2400 \ufffd end\r\n"


def the_log(objects):
    logs = [o for o in objects if o["name"] == "Message log" and "text" in o]
    expect_equal(len(logs), 1, "the message logs read over AT-SPI")
    return logs[0]


def scenario_a11y_flood(binary):
    """8 MiB of lines holding a NUL and a byte FF each, while a reader listens for text-changed
    events."""
    listener = StreamListener("127.0.0.1")
    peer = None
    try:
        with Session(binary, accessibility=True) as s:
            events = s.watch_text_changes()
            s.set_field("txtRemoteHost", "127.0.0.1")
            s.set_field("txtRemotePort", str(listener.port))
            s.click("cmdStart")
            peer, _ = listener.accept()
            s.wait_log_match(re.escape(CONNECTING + CRLF + CONNECTED))

            peer.send(b"".join(line(i) for i in range(LINES)))
            last = "".join(told(i) for i in range(LINES - 3, LINES))
            objects = s.wait_snapshot("the last lines read over AT-SPI",
                                      lambda objects: the_log(objects)["text"].endswith(last),
                                      timeout=60)
            log = the_log(objects)
            expect_equal(log["characterCount"], len(log["text"]), "the log's characterCount")
            expect(log["characterCount"] <= WINDOW,
                   f"{log['characterCount']} characters read at once")
            expect("\0" not in log["text"], "a NUL in the accessible text")

            events.wait("text-changed events that rebuild what a reader reads",
                        lambda lines: rebuilt(lines, "Message log") == log["text"], timeout=30)
            changes = [e for e in events.lines if e["name"] == "Message log"]
            biggest = max(e["length"] for e in changes)
            expect(biggest <= WINDOW, f"a change of {biggest} characters")
            # Told a few times a second, not once per read: a reader is not flooded.
            expect(len(changes) < 2000, f"{len(changes)} text-changed events for one flood")
    finally:
        if peer is not None:
            peer.close()
        listener.close()


A11Y_FLOOD_SCENARIOS = {
    "a11y_flood": scenario_a11y_flood,
}
