"""End-to-end scenarios for watching the message log against a real peer on loopback, read as a
screen reader reads it: the bar that counts the lines that came in below what the log shows,
Follow, which keeps them in sight, Times, drawn left of the entries and no part of their text,
and a peer's bytes that are not UTF-8, read as replacement characters and copied back exactly
as escapes."""

import collections
import os
import re
import time

from harness import CRLF, Session, expect, expect_equal, show, wait_for
from log_entries import CONNECTED, CONNECTING
from peers import StreamListener
from screen import grab

NEW_LINES = re.compile(r"(\d+) new lines? below — Ctrl\+End")


def shown_bars(objects):
    return [o for o in objects if NEW_LINES.fullmatch(o["name"] or "") and "showing" in o["states"]]


def log_text(objects):
    logs = [o for o in objects if o["name"] == "Message log" and "text" in o]
    expect_equal(len(logs), 1, "the message logs read over AT-SPI")
    return logs[0]["text"]


def the_log(objects):
    logs = [o for o in objects if o["name"] == "Message log" and "text" in o]
    expect_equal(len(logs), 1, "the message logs read over AT-SPI")
    return logs[0]


def vertical_scroll_bar(objects):
    """The log's vertical scroll bar: [value, maximum]."""
    log = the_log(objects)
    bars = [o for o in objects if o["path"].startswith(log["path"] + "/")
            and o["role"] == "scroll bar" and o["extents"][3] > o["extents"][2]]
    expect_equal(len(bars), 1, "the log's vertical scroll bars read over AT-SPI")
    return bars[0]["value"]


def inside(rect, box):
    x, y, w, h = rect
    bx, by, bw, bh = box
    return bx <= x and x + w <= bx + bw and by <= y and y + h <= by + bh


def connected(s, listener):
    s.give_focus()
    s.set_field("txtRemoteHost", "127.0.0.1")
    s.set_field("txtRemotePort", str(listener.port))
    s.click("cmdStart")
    peer, _ = listener.accept()
    s.wait_log_match(re.escape(CONNECTING + CRLF + CONNECTED))
    return peer


def toggle_from_menu(s, menu_key, item_key):
    """Opens the log's context menu from the keyboard and chooses the item by its access key."""
    s.key_then_popups(menu_key, 1)
    s.key_then_popups(item_key, 0)


def scenario_new_lines_tcp(binary):
    """Lines a peer sends while the log shows its top are counted by the bar at the log's foot;
    the view stays where it is, and Ctrl+End goes to them and takes the bar away."""
    listener = StreamListener("127.0.0.1")
    peer = None
    try:
        with Session(binary, accessibility=True) as s:
            peer = connected(s, listener)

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


def scenario_follow_tcp(binary):
    """With Follow ticked from the keyboard, lines a peer sends in several pieces keep the newest
    in sight and no bar shows; with it unticked again, the view stays where it is and the bar
    counts what came below."""
    listener = StreamListener("127.0.0.1")
    peer = None
    try:
        with Session(binary, accessibility=True) as s:
            peer = connected(s, listener)
            peer.send("".join(f"old {i:02d}\r\n" for i in range(40)).encode())
            s.wait_log("the first lines", lambda log: log.endswith("old 39" + CRLF))
            # Reading the log selected all of it: Ctrl+End leaves the caret at the end, with no
            # selection that would hold the view.
            s.key("ctrl+End")
            toggle_from_menu(s, "shift+F10", "f")
            objects = s.wait_snapshot("no bar with the log's end seen",
                                      lambda objects: not shown_bars(objects))
            _, maximum_before = vertical_scroll_bar(objects)

            for piece in range(3):
                peer.send(CRLF.join(f"follow {piece}.{i}" for i in range(10)).encode())
                time.sleep(0.2)  # a refresh of the view after each piece
            objects = s.wait_snapshot("the last piece in the log",
                                      lambda objects: the_log(objects)["text"].endswith(
                                          "follow 2.9"))
            log = the_log(objects)
            value, maximum = vertical_scroll_bar(objects)
            expect(maximum > maximum_before, f"the scroll bar's maximum stayed at {maximum}")
            expect_equal(value, maximum, "the scroll bar's value with Follow on")
            last_line = log["lineStarts"][-1]
            expect_equal(last_line[0], log["text"].rindex("\n") + 1, "where the last line starts")
            expect(inside(last_line[1:], log["extents"]),
                   f"the last line at {last_line[1:]} is not inside the log at {log['extents']}")
            expect_equal(shown_bars(objects), [], "the bars shown with Follow on")

            # The Menu key opens the same menu; Follow is unticked.
            toggle_from_menu(s, "Menu", "f")
            before = the_log(objects)
            peer.send(CRLF.join(f"later {i}" for i in range(7)).encode())
            objects = s.wait_snapshot(
                "the bar counting the new lines with Follow off",
                lambda objects: the_log(objects)["text"].endswith("later 6")
                and shown_bars(objects))
            log = the_log(objects)
            new = log["text"].count("\n") - before["text"].count("\n")
            expect_equal(new, 7, "the lines added")
            [bar] = shown_bars(objects)
            expect_equal(bar["name"], f"{new} new lines below — Ctrl+End", "the bar's text")
            # The bar takes its room at the foot: the lines that were there keep their places
            # but for the rows it took, the last of them still above it; the view is not taken
            # to the new lines.
            shown = before["lineStarts"]
            rows = vertical_scroll_bar(objects)[0] - value
            height = shown[-1][4]
            expect(0 <= rows <= 2, f"the view moved {rows} rows with Follow off")
            expect_equal(log["lineStarts"][:len(shown)],
                         [[o, x, y - rows * height, w, h] for o, x, y, w, h in shown],
                         f"where the lines that were there show, {rows} rows up")
            _, last_y, _, last_height = shown[-1][1:]
            expect(last_y - rows * height + last_height <= bar["extents"][1],
                   f"the last line that showed, at {shown[-1][1:]} and moved {rows} rows up, "
                   f"is not above the bar at {bar['extents']}")
    finally:
        if peer is not None:
            peer.close()
        listener.close()


PAUSED = re.compile(r"Follow paused(, (\d+) new lines?)? — Ctrl\+End to resume")


def paused_bars(objects):
    return [o for o in objects if PAUSED.fullmatch(o["name"] or "") and "showing" in o["states"]]


def the_send_box(objects):
    boxes = [o for o in objects if o["name"] == "Text to send" and "text" in o]
    expect_equal(len(boxes), 1, "the send boxes read over AT-SPI")
    return boxes[0]


def expect_the_end_in_sight(objects, last_text):
    """The log's newest line is its last, shows inside the log, and the scroll bar is at its
    end, with no bar at the foot."""
    log = the_log(objects)
    expect(log["text"].endswith(last_text), f"the log ends {log['text'][-20:]!r}")
    value, maximum = vertical_scroll_bar(objects)
    expect_equal(value, maximum, "the scroll bar's value with Follow on")
    last_line = log["lineStarts"][-1]
    expect_equal(last_line[0], log["text"].rindex("\n") + 1, "where the last line starts")
    expect(inside(last_line[1:], log["extents"]),
           f"the last line at {last_line[1:]} is not inside the log at {log['extents']}")
    expect_equal(shown_bars(objects) + paused_bars(objects), [], "the bars shown with Follow on")
    return maximum


def scenario_follow_from_the_top_tcp(binary):
    """Follow turned on by its key, with the focus in the send box, while the log shows the top
    of a long log and a selection there: the newest line shows at once, and stays in sight as
    more come. Scrolling up in the log pauses it, which the bar says; Ctrl+End resumes it."""
    listener = StreamListener("127.0.0.1")
    peer = None
    try:
        with Session(binary, accessibility=True) as s:
            peer = connected(s, listener)
            peer.send(CRLF.join(f"old {i:03d}" for i in range(120)).encode())
            s.wait_log("the first lines", lambda log: log.endswith("old 119"))
            # The top shows, with two lines selected there.
            s.key("ctrl+Home", "shift+Down", "shift+Down")
            objects = s.wait_snapshot("the log's top",
                                      lambda objects: vertical_scroll_bar(objects)[0] == 0)
            _, maximum = vertical_scroll_bar(objects)
            expect(maximum > 80, f"the scroll bar's maximum is only {maximum}")

            s.click("txtSendReceive")
            s.type("typed")
            s.key("ctrl+shift+f")
            objects = s.wait_snapshot(
                "the end in sight", lambda objects: vertical_scroll_bar(objects)[0] > 0)
            maximum = expect_the_end_in_sight(objects, "old 119")
            expect_equal(the_send_box(objects)["text"], "typed", "the send box's text")

            for piece in range(3):
                peer.send(CRLF.join(f"follow {piece}.{i}" for i in range(10)).encode())
                time.sleep(0.2)  # a refresh of the view after each piece
            objects = s.wait_snapshot("the last piece in the log",
                                      lambda objects: the_log(objects)["text"].endswith(
                                          "follow 2.9"))
            later = expect_the_end_in_sight(objects, "follow 2.9")
            expect(later > maximum, f"the scroll bar's maximum stayed at {later}")

            # Page Up in the log pauses it; the view stays where it was taken.
            s.click("txtMsgLog")
            s.key("Prior")
            objects = s.wait_snapshot("the bar saying Follow is paused", paused_bars)
            [bar] = paused_bars(objects)
            expect_equal(bar["name"], "Follow paused — Ctrl+End to resume", "the bar's text")
            value, _ = vertical_scroll_bar(objects)
            peer.send(CRLF.join(f"paused {i}" for i in range(5)).encode())
            objects = s.wait_snapshot(
                "the paused bar counting the new lines",
                lambda objects: the_log(objects)["text"].endswith("paused 4")
                and paused_bars(objects) and PAUSED.fullmatch(paused_bars(objects)[0]["name"])[2])
            [bar] = paused_bars(objects)
            expect_equal(bar["name"], "Follow paused, 5 new lines — Ctrl+End to resume",
                         "the bar's text")
            expect_equal(vertical_scroll_bar(objects)[0], value, "the scroll bar's value paused")

            s.key("ctrl+End")
            objects = s.wait_snapshot("the bar gone", lambda objects: not paused_bars(objects))
            expect_the_end_in_sight(objects, "paused 4")
            peer.send(b"\r\nresumed")
            objects = s.wait_snapshot("the line after resuming",
                                      lambda objects: the_log(objects)["text"].endswith(
                                          "resumed"))
            expect_the_end_in_sight(objects, "resumed")
    finally:
        if peer is not None:
            peer.close()
        listener.close()


def save_picture(picture, name):
    """Keeps a picture for a person to look at when PELORIN_E2E_PICTURES names a folder."""
    folder = os.environ.get("PELORIN_E2E_PICTURES")
    if folder:
        picture.save_png(os.path.join(folder, name + ".png"))


def scenario_times_tcp(binary):
    """Times, ticked from the keyboard, draws a time left of each entry's first line, none left
    of a line that goes on an entry; the text moves right of them, and is the same over AT-SPI
    and when copied as before."""
    listener = StreamListener("127.0.0.1")
    peer = None
    try:
        with Session(binary, accessibility=True) as s:
            peer = connected(s, listener)
            peer.send(b"first entry\r\nits second line")
            s.wait_log("the first entry", lambda log: log.endswith("its second line"))
            peer.send(b"second entry")
            copied = s.wait_log("the second entry", lambda log: log.endswith("second entry"))
            s.key("ctrl+Home")  # no selection, the caret at the start
            objects = s.wait_snapshot("the log with nothing selected",
                                      lambda objects: the_log(objects)["lineStarts"])
            before = the_log(objects)
            save_picture(grab(s.display, *before["extents"]), "times-off")

            toggle_from_menu(s, "shift+F10", "t")
            objects = s.wait_snapshot(
                "the text to move right of the times",
                lambda objects: the_log(objects)["lineStarts"][0][1] > before["lineStarts"][0][1])
            log = the_log(objects)
            expect_equal(log["text"], before["text"], "the log's text over AT-SPI with Times")
            starts = log["lineStarts"]
            shift = starts[0][1] - before["lineStarts"][0][1]
            expect_equal([(x - shift, y) for _, x, y, _, _ in starts],
                         [(x, y) for _, x, y, _, _ in before["lineStarts"]],
                         f"the lines' starts, moved {shift} pixels right with Times")
            picture = grab(s.display, *log["extents"])
            save_picture(picture, "times-on")
            colours = collections.Counter(picture.pixel(x, y) for y in range(picture.height)
                                          for x in range(0, picture.width, 3))
            background = colours.most_common(1)[0][0]
            lines = log["text"].split(CRLF)
            expect_equal(len(lines), len(starts), "lines and their starts")
            for text, (_, x, y, _, height) in zip(lines, starts):
                # The gutter's band on this line, short of the caret at the text's left.
                left = x - shift - picture.x
                ink = picture.ink(left, y - picture.y, shift - 2, height, background)
                if text == "its second line":
                    expect_equal(ink, 0, f"pixels drawn in the gutter of the line {text!r}")
                else:
                    expect(ink > 20, f"only {ink} pixels drawn in the gutter of the entry "
                           f"{text!r}: no time shows there")
            expect_equal(s.read_log(), copied, "the whole log copied with Times on")
    finally:
        if peer is not None:
            peer.close()
        listener.close()


def scenario_kinds_tcp(binary):
    """A peer's lines that read like the program's own status line and sent entry are told as the
    peer's: over AT-SPI the log's description names the kind of the entry at the caret, "received
    entry" on the forged status line, the peer's lines are one run of text attributes with the
    entry's first line, apart from the real status lines', and the gutter at their left is drawn
    unlike a status line's."""
    listener = StreamListener("127.0.0.1")
    peer = None
    forged = "Connection Status: Socket disconnected."
    try:
        with Session(binary, accessibility=True) as s:
            peer = connected(s, listener)
            peer.send(b"ok\r\n" + forged.encode() + b"\r\nvm: quit")
            s.wait_log("the peer's entry", lambda log: log.endswith("vm: quit"))
            s.key("ctrl+Home")
            objects = s.wait_snapshot("the log read over AT-SPI",
                                      lambda objects: len(the_log(objects)["lineStarts"]) >= 5)
            log = the_log(objects)
            lines = log["text"].split(CRLF)
            expect_equal(lines, [CONNECTING, CONNECTED, "127.0.0.1: ok", forged, "vm: quit"],
                         "the log's lines")
            # The caret is on the real status line: the description says so.
            expect_equal(log["description"], "status entry", "the log's description at its top")
            # Each entry is one run of attributes: the peer's three lines are one run, apart
            # from the status lines'. (Qt 6.4's bridge passes on only the text attributes it
            # knows, so the kind's name comes through the description, not the attributes.)
            runs = [(start, end) for _, _, start, end in log["lineAttributes"]]
            expect_equal(len(set(runs[2:])), 1, "attribute runs of the peer's entry")
            expect(runs[2] not in runs[:2] and runs[0] != runs[1],
                   f"the status lines' runs apart from the peer's: {runs}")
            picture = grab(s.display, *log["extents"])
            save_picture(picture, "kinds")
            colours = collections.Counter(picture.pixel(x, y) for y in range(picture.height)
                                          for x in range(0, picture.width, 3))
            background = colours.most_common(1)[0][0]
            starts = log["lineStarts"]

            def gutter(line):
                _, x, y, _, height = starts[line]
                return [[picture.pixel(px, y - picture.y + py) != background
                         for px in range(2, x - picture.x - 1)] for py in range(height)]

            status, forged_row = gutter(0), gutter(3)
            expect(any(any(r) for r in status), "no mark drawn left of the status line")
            expect(any(any(r) for r in forged_row), "no mark drawn left of the peer's line")
            expect(status != forged_row, "the peer's line is marked as a status line is")
            # Down to the forged status line, and to the real one: heard as received, then status.
            s.key("Down", "Down", "Down")
            s.wait_snapshot("the forged status line heard as received",
                            lambda objects: the_log(objects)["description"] == "received entry")
            s.key("Up")
            s.wait_snapshot("the peer's first line heard as received",
                            lambda objects: the_log(objects)["description"] == "received entry")
            s.key("Up")
            s.wait_snapshot("the real status line heard as status",
                            lambda objects: the_log(objects)["description"] == "status entry")
            expect_equal(s.read_log().split(CRLF)[3], forged, "the peer's line copied")
    finally:
        if peer is not None:
            peer.close()
        listener.close()


def escapes(text):
    """The text as Copy as Escapes writes it."""
    named = {"\\": "\\\\", "\r": "\\r", "\n": "\\n", "\t": "\\t", "\0": "\\0"}
    out = []
    for c in text:
        code = ord(c)
        if c in named:
            out.append(named[c])
        elif 0xDC80 <= code <= 0xDCFF:
            out.append(f"\\x{code - 0xDC00:02X}")
        elif code < 0x20 or code == 0x7F:
            out.append(f"\\x{code:02X}")
        else:
            out.append(c)
    return "".join(out)


def scenario_kept_bytes_tcp(binary):
    """A peer's bytes 80 to FF, which are not UTF-8, read as one replacement character each over
    AT-SPI and in a plain copy; Copy as Escapes gives each back as its \\xHH."""
    listener = StreamListener("127.0.0.1")
    peer = None
    high = bytes(range(0x80, 0x100))
    try:
        with Session(binary, accessibility=True) as s:
            peer = connected(s, listener)
            peer.send(b"high: " + high + b" \\ end\x7f")
            objects = s.wait_snapshot("the peer's entry over AT-SPI",
                                      lambda objects: the_log(objects)["text"].endswith("\u2421"))
            expect_equal(the_log(objects)["text"],
                         CRLF.join([CONNECTING, CONNECTED,
                                    "127.0.0.1: high: " + "\ufffd" * 128 + " \\ end\u2421"]),
                         "the log read over AT-SPI")
            copied = s.read_log()
            expect_equal(copied.count("\ufffd"), 128, "replacement characters in the plain copy")

            # Everything is still selected: Copy as Escapes from the menu.
            toggle_from_menu(s, "shift+F10", "e")
            kept = iter(high)
            exact = "".join(chr(0xDC00 + next(kept)) if c == "\ufffd" else c for c in copied)
            got = wait_for("the copy as escapes on the clipboard",
                           lambda: (lambda text: text if text != copied else None)(s.clipboard()))
            expected = escapes(exact)
            expect("\\x80\\x81" in expected and expected.endswith("\\xFF \\\\ end\\x7F"),
                   "the expected escapes: " + show(expected))
            expect_equal(got, expected, "the log copied as escapes")
    finally:
        if peer is not None:
            peer.close()
        listener.close()


LOG_SCENARIOS = {
    "new_lines_tcp": scenario_new_lines_tcp,
    "follow_tcp": scenario_follow_tcp,
    "follow_from_the_top_tcp": scenario_follow_from_the_top_tcp,
    "times_tcp": scenario_times_tcp,
    "kinds_tcp": scenario_kinds_tcp,
    "kept_bytes_tcp": scenario_kept_bytes_tcp,
}
