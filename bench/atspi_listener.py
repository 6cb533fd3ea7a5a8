#!/usr/bin/python3
"""Follows one object's text by its AT-SPI text-changed events, as a screen reader or braille
display does, for bench/run's ingest-a11y. Run with Debian's python3 (python3-pyatspi) in the
environment of the application's session (DISPLAY, DBUS_SESSION_BUS_ADDRESS).

Usage: atspi_listener.py APPLICATION-NAME OBJECT-NAME GO-FILE

Registers for object:text-changed:insert and :delete, then prints {"ready": true}. On the first
event from an object of the application (the driver changes a field until one comes) it finds
the object named OBJECT-NAME and creates GO-FILE: the driver waits for it before the flood, so
Qt's bridge is known to send events here by then. From then on it makes no call to the
application until the end (an answer would queue behind the flood's events): every event from
that object is counted, and its text is applied to a copy of the object's text rebuilt from the
events alone. When a line "finish" arrives on standard input, it waits until no event has come
for QUIET seconds, reads the object's characterCount and the end of its text with getText, and
prints one JSON line of figures, then exits.
"""

import json
import sys
import time

import pyatspi
from gi.repository import GLib

QUIET = 1.5  # seconds without an event that mean the events sent so far are all in
TAIL = 65536  # characters at the end compared, and the lines in them
LINES = 20


class Rebuilt:
    """A text kept as pieces, so that appending at the end and deleting from the start (the common
    cases) cost no copy of the rest."""

    def __init__(self):
        self.pieces = []
        self.length = 0
        self.bad_offsets = 0  # events whose offset lay outside the text rebuilt so far

    def text(self):
        if len(self.pieces) > 1:
            self.pieces = ["".join(self.pieces)]
        return self.pieces[0] if self.pieces else ""

    def insert(self, offset, s):
        if offset == self.length:
            self.pieces.append(s)
        else:
            if not 0 <= offset <= self.length:
                self.bad_offsets += 1
                offset = max(0, min(offset, self.length))
            t = self.text()
            self.pieces = [t[:offset] + s + t[offset:]]
        self.length += len(s)

    def delete(self, offset, n):
        if not (0 <= offset and offset + n <= self.length):
            self.bad_offsets += 1
        elif offset == 0:
            # From the front, as a bounded text gives way at its start: whole pieces go as they
            # are, so that this costs no copy of the rest.
            self.length -= n
            i = 0
            while i < len(self.pieces) and n >= len(self.pieces[i]):
                n -= len(self.pieces[i])
                i += 1
            del self.pieces[:i]
            if n:
                self.pieces[0] = self.pieces[0][n:]
            return
        t = self.text()
        offset = max(0, min(offset, self.length))
        t = t[:offset] + t[offset + n:]
        self.pieces = [t] if t else []
        self.length = len(t)


def last_lines(text):
    return text[-TAIL:].split("\n")[-LINES:]


def main():
    app_name, object_name, go_file = sys.argv[1:4]
    rebuilt = Rebuilt()
    figures = {"insert_events": 0, "delete_events": 0, "chars_inserted": 0, "chars_deleted": 0,
               "biggest_event_chars": 0, "claimed_length_mismatches": 0, "app_events": 0,
               "first_event_ns": None, "last_event_ns": None}
    state = {"log": None, "last": time.monotonic(), "finishing": False}

    def find_log(source):
        """The object named object_name in source's application, or None when source is not of
        the application. Called only before the flood: each call is a round trip to the
        application, whose answer would wait behind the flood's events."""
        try:
            app = source.getApplication()
            if app.name != app_name:
                return None
            return pyatspi.findDescendant(app, lambda a: a is not None and a.name == object_name)
        except Exception:  # the object may be gone already
            return None

    def is_log(source):
        log = state["log"]
        return source == log or (getattr(source, "path", None) == getattr(log, "path", 0)
                                 and source.path is not None)

    def on_event(event):
        now = time.monotonic_ns()
        if state["log"] is None:
            # Before the flood: the driver changes a field until events arrive here.
            found = find_log(event.source)
            if found is None:
                return
            state["log"] = found
            with open(go_file, "w"):
                pass
        state["last"] = time.monotonic()
        figures["app_events"] += 1
        if not is_log(event.source):
            return
        text = event.any_data if isinstance(event.any_data, str) else ""
        offset, claimed = event.detail1, event.detail2
        if claimed != len(text):
            figures["claimed_length_mismatches"] += 1
        if figures["first_event_ns"] is None:
            figures["first_event_ns"] = now
        figures["last_event_ns"] = now
        figures["biggest_event_chars"] = max(figures["biggest_event_chars"], len(text))
        if event.type.endswith(":insert"):
            figures["insert_events"] += 1
            figures["chars_inserted"] += len(text)
            rebuilt.insert(offset, text)
        else:
            figures["delete_events"] += 1
            figures["chars_deleted"] += claimed
            rebuilt.delete(offset, claimed)

    def report():
        figures["rebuilt_length"] = rebuilt.length
        figures["bad_offsets"] = rebuilt.bad_offsets
        log = state["log"]
        if log is not None:
            try:
                text = log.queryText()
                count = text.characterCount
                tail = text.getText(max(0, count - TAIL), count)
                figures["character_count"] = count
                figures["length_equal"] = rebuilt.length == count
                figures["last_lines_equal"] = last_lines(rebuilt.text()) == last_lines(tail)
                figures["last_line_read"] = last_lines(tail)[-1][-200:]
                figures["last_line_rebuilt"] = last_lines(rebuilt.text())[-1][-200:]
            except Exception as e:  # reported, not hidden: the figures say what was read
                figures["read_error"] = repr(e)
        print(json.dumps(figures), flush=True)
        pyatspi.Registry.stop()

    def wait_quiet():
        if time.monotonic() - state["last"] < QUIET:
            return True  # ask again
        report()
        return False

    def on_stdin(fd, condition):
        line = sys.stdin.readline()
        if line.strip() == "finish" or not line:
            if not state["finishing"]:
                state["finishing"] = True
                state["last"] = max(state["last"], time.monotonic())
                GLib.timeout_add(100, wait_quiet)
            return False
        return True

    pyatspi.Registry.registerEventListener(on_event, "object:text-changed:insert",
                                           "object:text-changed:delete")
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_stdin)
    print(json.dumps({"ready": True}), flush=True)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
