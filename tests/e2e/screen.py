"""What the screen of a session's X server shows, read pixel by pixel with libX11 (which xdotool
brings along): for checks of what is only drawn, and as PNG files for a person to look at."""

import ctypes
import ctypes.util
import struct
import zlib

from harness import Failure


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


_ZPIXMAP = 2
_ALL_PLANES = 0xFFFFFFFF


def _xlib():
    name = ctypes.util.find_library("X11")
    if name is None:
        raise Failure("libX11 is not installed (xdotool brings it)")
    lib = ctypes.CDLL(name)
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XGetImage.restype = ctypes.POINTER(_XImage)
    lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    lib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


class Picture:
    """An area of the screen as RGB rows: pixel(x, y) is an (r, g, b) tuple."""

    def __init__(self, x, y, width, height, rows):
        self.x, self.y, self.width, self.height = x, y, width, height
        self.rows = rows  # height bytes objects of width * 3 bytes

    def pixel(self, x, y):
        row = self.rows[y]
        return tuple(row[3 * x:3 * x + 3])

    def ink(self, left, top, width, height, background):
        """How many pixels of the rectangle (coordinates in this picture) differ from
        background."""
        count = 0
        for y in range(max(top, 0), min(top + height, self.height)):
            for x in range(max(left, 0), min(left + width, self.width)):
                if self.pixel(x, y) != background:
                    count += 1
        return count

    def save_png(self, path):
        raw = b"".join(b"\x00" + row for row in self.rows)

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                    + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def grab(display, x, y, width, height):
    """The area of the screen of display (":N") at x, y (screen coordinates)."""
    lib = _xlib()
    dpy = lib.XOpenDisplay(display.encode())
    if not dpy:
        raise Failure(f"cannot open the display {display}")
    try:
        image = lib.XGetImage(dpy, lib.XDefaultRootWindow(dpy), x, y, width, height,
                              _ALL_PLANES, _ZPIXMAP)
        if not image:
            raise Failure(f"XGetImage failed for {width}x{height} at {x},{y}")
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.byte_order != 0:
                raise Failure(f"unexpected screen format: {im.bits_per_pixel} bits per pixel, "
                              f"byte order {im.byte_order}")
            data = ctypes.string_at(im.data, im.bytes_per_line * im.height)
            rows = []
            for row in range(im.height):
                line = data[row * im.bytes_per_line:row * im.bytes_per_line + 4 * im.width]
                # Least significant byte first: blue, green, red, unused.
                rgb = bytearray(3 * im.width)
                rgb[0::3] = line[2::4]
                rgb[1::3] = line[1::4]
                rgb[2::3] = line[0::4]
                rows.append(bytes(rgb))
        finally:
            lib.XDestroyImage(image)
    finally:
        lib.XCloseDisplay(dpy)
    return Picture(x, y, width, height, rows)
