"""End-to-end scenarios for the log's Hex view against a real peer on loopback, read as a screen
reader reads it: a binary reply is heard as its hex dump and its byte count while Hex is on, and
as text again once it is off."""

from harness import CRLF, Session, expect, expect_equal
from log_entries import CONNECTED, CONNECTING
from log_scenarios import connected, the_log, toggle_from_menu
from peers import StreamListener

# An MQTT CONNACK: session not present, connection accepted.
CONNACK = b"\x20\x02\x00\x00"


def control_pictures(data):
    """The bytes as the log's text reads them: C0 controls as their control pictures."""
    return "".join(chr(0x2400 + b) if b < 0x20 else chr(b) for b in data)


def scenario_hex_tcp(binary):
    """A peer's binary reply (an MQTT CONNACK) read over AT-SPI with Hex turned on from the log's
    context menu: the dump row with the bytes in hex and the label row with the byte count are
    heard, the status lines stay text; turned off, the log reads as text again."""
    listener = StreamListener("127.0.0.1")
    peer = None
    text = CRLF.join([CONNECTING, CONNECTED, "127.0.0.1: " + control_pictures(CONNACK)])
    try:
        with Session(binary, accessibility=True) as s:
            peer = connected(s, listener)
            peer.send(CONNACK)
            s.wait_snapshot("the CONNACK as text over AT-SPI",
                            lambda objects: the_log(objects)["text"] == text)

            # The focus is in the log (connected() read it by Ctrl+A, Ctrl+C there): Shift+F10
            # opens its menu, H ticks Hex.
            toggle_from_menu(s, "shift+F10", "h")
            # The 20 of the CONNACK is a space in the ASCII column.
            dump_row = "00000000  20 02 00 00".ljust(60) + " ..."
            hex_text = CRLF.join([CONNECTING, CONNECTED, "127.0.0.1: (4 bytes)", dump_row])
            objects = s.wait_snapshot("the CONNACK as hex over AT-SPI",
                                      lambda objects: the_log(objects)["text"] == hex_text)
            log = the_log(objects)
            expect_equal(log["characterCount"], len(hex_text), "characters of the log in Hex")
            # Each row of the dump is a line of its own on the screen: the label row above the
            # dump row, where a reader moving by lines finds them.
            tops = [y for _, _, y, _, _ in log["lineStarts"]]
            expect_equal(len(tops), 4, "the lines' starts in Hex")
            expect(tops == sorted(set(tops)), f"the lines' starts not one below the other: {tops}")
            # Copy reads the dump as shown.
            expect_equal(s.read_log(), hex_text, "the log copied in Hex")

            # Entries keep arriving while Hex is on, and read as their dump.
            peer.send(b"\xe0\x00")
            more = hex_text + CRLF + CRLF.join(
                ["127.0.0.1: (2 bytes)", "00000000  E0 00".ljust(60) + ".."])
            s.wait_snapshot("the second reply as hex over AT-SPI",
                            lambda objects: the_log(objects)["text"] == more)

            # Off again: the text, with the kept byte E0 as its replacement character.
            toggle_from_menu(s, "shift+F10", "h")
            plain = text + CRLF + "127.0.0.1: \ufffd\u2400"
            objects = s.wait_snapshot("the log as text again over AT-SPI",
                                      lambda objects: the_log(objects)["text"] == plain)
            expect("(4 bytes)" not in the_log(objects)["text"], "the byte count still heard")
    finally:
        if peer is not None:
            peer.close()
        listener.close()


HEX_SCENARIOS = {
    "hex_tcp": scenario_hex_tcp,
}
