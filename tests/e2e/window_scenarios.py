"""End-to-end scenario for the window made larger than it opens, as a user drags its corner or
maximises it: with no window manager on the private X server, xdotool resizes it, as a window
manager would. Where the controls are is read over AT-SPI, what the log draws from the screen."""

import collections
import ctypes
import ctypes.util
import socket

from harness import CRLF, Failure, Session, expect, expect_equal, wait_for
from log_scenarios import connected, save_picture, the_log
from peers import StreamListener
from screen import grab

DEFAULT = (682, 335)
# Over AT-SPI: the controls that grow or move with the window, and some that stay.
GROWING = ("Message log", "Text to send", "Send")
STAYING = ("SOCKET CONNECTIVITY SETTINGS", "Local Port", "Remote Port", "Connect", "Start",
           "Stop")


class _XSizeHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("min_width", ctypes.c_int), ("min_height", ctypes.c_int),
                ("max_width", ctypes.c_int), ("max_height", ctypes.c_int),
                ("width_inc", ctypes.c_int), ("height_inc", ctypes.c_int),
                ("min_aspect_x", ctypes.c_int), ("min_aspect_y", ctypes.c_int),
                ("max_aspect_x", ctypes.c_int), ("max_aspect_y", ctypes.c_int),
                ("base_width", ctypes.c_int), ("base_height", ctypes.c_int),
                ("win_gravity", ctypes.c_int)]


_P_MIN_SIZE = 1 << 4
_P_MAX_SIZE = 1 << 5


def size_limits(display, window):
    """The smallest and largest size the window asks its window manager for (its
    WM_NORMAL_HINTS), each (width, height) or None where it asks for none."""
    name = ctypes.util.find_library("X11")
    if name is None:
        raise Failure("libX11 is not installed (xdotool brings it)")
    lib = ctypes.CDLL(name)
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XGetWMNormalHints.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                      ctypes.POINTER(_XSizeHints), ctypes.POINTER(ctypes.c_long)]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = lib.XOpenDisplay(display.encode())
    if not dpy:
        raise Failure(f"cannot open the display {display}")
    try:
        hints = _XSizeHints()
        supplied = ctypes.c_long()
        if not lib.XGetWMNormalHints(dpy, int(window), ctypes.byref(hints),
                                     ctypes.byref(supplied)):
            raise Failure("the window has no WM_NORMAL_HINTS")
    finally:
        lib.XCloseDisplay(dpy)
    smallest = (hints.min_width, hints.min_height) if hints.flags & _P_MIN_SIZE else None
    largest = (hints.max_width, hints.max_height) if hints.flags & _P_MAX_SIZE else None
    return smallest, largest


def extents(objects, names):
    """The screen extents of the objects of these names, by name."""
    found = {}
    for o in objects:
        if o["name"] in names and "extents" in o:
            expect(o["name"] not in found, f"two objects named {o['name']!r}")
            found[o["name"]] = tuple(o["extents"])
    expect_equal(sorted(found), sorted(names), "the controls read over AT-SPI")
    return found


def moved(box, dx=0, dy=0, dw=0, dh=0):
    x, y, w, h = box
    return (x + dx, y + dy, w + dw, h + dh)


def rows_inside(log):
    """How many of the log's lines start inside the log."""
    x, y, w, h = log["extents"]
    return sum(1 for _, lx, ly, _, lh in log["lineStarts"]
               if x <= lx < x + w and y <= ly and ly + lh <= y + h)


def resize(s, x, y, width, height):
    """Moves and resizes the window as a window manager does, and waits until it is so."""
    s.alive()
    s._run(["xdotool", "windowmove", "--sync", s.window, str(x), str(y)])
    s._run(["xdotool", "windowsize", "--sync", s.window, str(width), str(height)])
    wait_for(f"the window at {x},{y} {width}x{height}",
             lambda: s.geometry() == (x, y, width, height))


def click_at(s, box):
    """Clicks the middle of a box in screen coordinates."""
    s.alive()
    x, y, w, h = box
    s._run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"])


def scenario_window_grows(binary):
    """Made larger, the log takes the room right and below and shows more of its lines, the send
    box and Send stay under it, the settings and Start and Stop where they were; text still
    reaches the log both ways. The window asks for its default size as its minimum, and made that
    size again every control is back at its place."""
    host = socket.gethostname()
    listener = StreamListener("127.0.0.1")
    peer = None
    lines = [f"row {i:03d}" for i in range(120)]
    try:
        with Session(binary, accessibility=True) as s:
            x, y, width, height = s.geometry()
            expect_equal((width, height), DEFAULT, "the window's size at start")
            expect_equal(size_limits(s.display, s.window), (DEFAULT, None),
                         "the smallest and largest size the window asks for")
            peer = connected(s, listener)
            peer.send(CRLF.join(lines).encode())
            s.wait_log("the peer's lines", lambda log: log.endswith(lines[-1]))
            s.key("ctrl+Home")
            objects = s.wait_snapshot("the peer's lines over AT-SPI",
                                      lambda objects: the_log(objects)["text"].endswith(
                                          lines[-1]))
            at_default = extents(objects, GROWING + STAYING)
            shown_at_default = rows_inside(the_log(objects))
            expect(shown_at_default > 5, f"only {shown_at_default} lines shown at first")
            row_height = the_log(objects)["lineStarts"][1][2] - the_log(objects)["lineStarts"][0][2]

            # A larger window where it is, then the whole screen as a maximised one.
            screen_width, screen_height = s.screen_size()
            for left, top, new_width, new_height in [(x, y, 900, 650),
                                                     (0, 0, screen_width, screen_height)]:
                resize(s, left, top, new_width, new_height)
                dx, dy = left - x, top - y
                wider, taller = new_width - width, new_height - height
                expected = {name: moved(box, dx, dy) for name, box in at_default.items()}
                expected["Message log"] = moved(at_default["Message log"], dx, dy, wider, taller)
                expected["Text to send"] = moved(at_default["Text to send"], dx, dy + taller,
                                                 wider)
                expected["Send"] = moved(at_default["Send"], dx + wider, dy + taller)
                objects = s.wait_snapshot(
                    f"the log at {expected['Message log']}",
                    lambda objects: extents(objects, GROWING + STAYING)["Message log"]
                    == expected["Message log"])
                expect_equal(extents(objects, GROWING + STAYING), expected,
                             f"where the controls are in a {new_width}x{new_height} window")

                # The log shows more of its lines, and draws them in the room it was given.
                log = the_log(objects)
                shown = rows_inside(log)
                expect(shown >= shown_at_default + taller // row_height - 1,
                       f"{shown} lines shown {taller} pixels taller, {shown_at_default} before")
                picture = grab(s.display, *log["extents"])
                save_picture(picture, f"window-{new_width}x{new_height}")
                colours = collections.Counter(picture.pixel(px, py)
                                              for py in range(0, picture.height, 3)
                                              for px in range(0, picture.width, 3))
                background = colours.most_common(1)[0][0]
                old_foot = at_default["Message log"][3]
                ink = picture.ink(0, old_foot, 100, picture.height - old_foot - 20, background)
                expect(ink > 100, f"only {ink} pixels drawn in the log below its old foot")

            # Text still reaches the log both ways, the send box at its new place.
            peer.send(b"\r\nafter the resize")
            s.wait_log("the peer's line after the resize",
                       lambda log: log.endswith(CRLF + "after the resize"))
            click_at(s, expected["Text to send"])
            s.type("typed after the resize")
            s.key("Return")
            expect_equal(peer.wait_bytes(len("typed after the resize")),
                         b"typed after the resize", "bytes the peer received")
            s.wait_log("the sent entry",
                       lambda log: log.endswith(CRLF + f"{host}: typed after the resize"))

            # The default size again: every control is back at its place.
            resize(s, x, y, width, height)
            objects = s.wait_snapshot(
                "the log at its default place",
                lambda objects: extents(objects, GROWING + STAYING)["Message log"]
                == at_default["Message log"])
            expect_equal(extents(objects, GROWING + STAYING), at_default,
                         "where the controls are at the default size again")
    finally:
        if peer is not None:
            peer.close()
        listener.close()


WINDOW_SCENARIOS = {
    "window_grows": scenario_window_grows,
}
