#!/usr/bin/env python3
"""End-to-end scenarios for the real pelorin binary.

Usage: run.py --binary build/dev/app/pelorin SCENARIO...
Scenarios: see SCENARIOS below. Each one runs on its own Xvfb, with its own peers on loopback
ports the system picked, so several can run at once.
"""

import argparse
import re
import signal
import socket
import sys
import time
import traceback

from harness import CRLF, Failure, Session, expect, expect_equal, show
from log_entries import (CONNECTED, CONNECTING, DISCONNECTED, ERROR, LISTENING,
                         received_payloads, request)
from peers import DatagramPeer, StreamListener, StreamPeer, free_tcp_port, ipv6_loopback
from a11y_flood import A11Y_FLOOD_SCENARIOS
from log_scenarios import LOG_SCENARIOS
from send_scenarios import SEND_SCENARIOS


def scenario_startup(binary):
    """The binary starts under Xvfb with no window manager and shows its window."""
    with Session(binary) as s:
        x, y, width, height = s.geometry()
        expect_equal((width, height), (682, 335), "window size")
        screen_width, screen_height = s.screen_size()
        centred = (abs(x - (screen_width - width) / 2) <= 1
                   and abs(y - (screen_height - height) / 2) <= 1)
        expect(centred,
               f"window at {x},{y} is not centred on the {screen_width}x{screen_height} screen")
        # Still up and unchanged once its startup has run.
        time.sleep(0.5)
        s.alive()
        expect_equal(s.geometry(), (x, y, width, height), "window geometry after startup")


def scenario_connect_tcp(binary):
    """Connect over TCP, send typed text (Enter and Send), receive, Stop."""
    host = socket.gethostname()
    listener = StreamListener("127.0.0.1")
    peer = None
    first = "grüß dich ✓"
    second = "  two spaces before, one after "
    try:
        with Session(binary, typed=first + second) as s:
            s.set_field("txtRemoteHost", "127.0.0.1")
            s.set_field("txtRemotePort", str(listener.port))
            s.click("cmdStart")
            peer, addr = listener.accept()
            expect_equal(addr[0], "127.0.0.1", "address pelorin connected from")
            s.wait_log_match(re.escape(CONNECTING + CRLF + CONNECTED))

            # Enter sends exactly the typed text: UTF-8, no CR or LF added.
            s.click("txtSendReceive")
            s.type(first)
            s.key("Return")
            s.wait_log(f"the sent entry {first!r}",
                       lambda log: log.endswith(CRLF + f"{host}: {first}"))
            got = peer.wait_bytes(len(first.encode()))
            expect_equal(got, first.encode(), "bytes the peer received after Enter")

            # The box was emptied by the send: the next text goes out alone, here with Send.
            s.click("txtSendReceive")
            s.type(second)
            s.click("cmdSend")
            s.wait_log(f"the sent entry {second!r}",
                       lambda log: log.endswith(CRLF + f"{host}: {second}"))

            # The reply is split inside a multi-byte character; it must arrive whole.
            reply = "Antwort: ça va ✓"
            data = reply.encode()
            cut = data.index("✓".encode()) + 1
            peer.send(data[:cut])
            time.sleep(0.3)  # lets the first piece arrive on its own
            peer.send(data[cut:])
            log = s.wait_log(f"the reply {reply!r} in the log",
                             lambda log: "".join(received_payloads(log, "127.0.0.1")) == reply)
            expect("\ufffd" not in log, "the log holds a replacement character:\n" + show(log))

            s.key("alt+t")
            stream = peer.wait_closed()
            expect_equal(stream, (first + second).encode(),
                         "everything the peer received before pelorin closed")
            log = s.wait_log("the Stop entry", lambda log: log.endswith(CRLF + DISCONNECTED))
            pieces = received_payloads(log, "127.0.0.1")
            expected = CRLF.join([CONNECTING, CONNECTED, f"{host}: {first}", f"{host}: {second}"]
                                 + [f"127.0.0.1: {p}" for p in pieces] + [DISCONNECTED])
            expect_equal(log, expected, "the whole message log")
    finally:
        if peer is not None:
            peer.close()
        listener.close()


def scenario_listen_tcp(binary):
    """Listen, accept a peer, exchange data, re-listen after it leaves, accept a second peer."""
    host = socket.gethostname()
    port = free_tcp_port()
    label = "device under test"
    peers = []
    try:
        with Session(binary) as s:
            # Received data is labelled with the Remote Host field, which Listen does not use.
            s.set_field("txtRemoteHost", label)
            s.set_field("txtLocalPort", str(port))
            s.click("optMode_1")
            s.click("cmdStart")
            s.wait_log_match(re.escape(LISTENING))

            first = StreamPeer.connect("127.0.0.1", port)
            peers.append(first)
            s.wait_log_match(re.escape(CRLF.join([LISTENING, request(1)])))
            first.send("hello from peer 1 ✓".encode())
            s.wait_log("data from peer 1",
                       lambda log: log.endswith(CRLF + f"{label}: hello from peer 1 ✓"))
            s.click("txtSendReceive")
            s.type("answer 1")
            s.key("Return")
            expect_equal(first.wait_bytes(len("answer 1")), b"answer 1",
                         "bytes peer 1 received")
            first.close()

            # Once the peer has left, the listener opens again without Start being pressed.
            s.wait_log("the listener to open again after peer 1 left",
                       lambda log: log.endswith(CRLF + f"{host}: answer 1" + CRLF + LISTENING))

            second_host = "::1" if ipv6_loopback() else "127.0.0.1"
            second = StreamPeer.connect(second_host, port)
            peers.append(second)
            s.wait_log(f"peer 2 (from {second_host}) to be accepted",
                       lambda log: log.endswith(LISTENING + CRLF + request(2)))
            # Line breaks in received data go into the log as they are.
            second.send(b"from peer 2\r\nsecond line")
            log = s.wait_log("data from peer 2",
                             lambda log: log.endswith(CRLF + "second line"))
            expect_equal(log, CRLF.join([LISTENING, request(1), f"{label}: hello from peer 1 ✓",
                                         f"{host}: answer 1", LISTENING, request(2),
                                         f"{label}: from peer 2", "second line"]),
                         "the whole message log")

            s.click("cmdStop")
            expect_equal(second.wait_closed(), b"", "bytes peer 2 received before the close")
            s.wait_log("the Stop entry", lambda log: log.endswith(CRLF + DISCONNECTED))
            # Stop ends the re-arming: after more than two ticks nothing listens and the log
            # still ends with the Stop entry.
            log = s.settle_log(2.5)
            expect(log.endswith(CRLF + DISCONNECTED),
                   "the log changed after Stop in Listen mode:\n" + show(log))
            try:
                StreamPeer.connect("127.0.0.1", port).close()
                raise Failure(f"port {port} still accepts connections after Stop")
            except ConnectionRefusedError:
                pass
    finally:
        for p in peers:
            p.close()


def scenario_connect_refused(binary):
    """Connect to a closed port: an error entry, Start usable again, Stop disabled."""
    port = free_tcp_port()
    with Session(binary) as s:
        s.set_field("txtRemoteHost", "127.0.0.1")
        s.set_field("txtRemotePort", str(port))
        s.click("cmdStart")
        s.wait_log_match(re.escape(CONNECTING + CRLF) + ERROR)

        # After the error Stop is disabled and Start enabled: Alt+T does nothing, Alt+S starts
        # again, so the next line is a second Connecting, then a second error.
        s.key("alt+t")
        s.key("alt+s")
        s.wait_log_match(re.escape(CONNECTING + CRLF) + ERROR + re.escape(CRLF + CONNECTING
                                                                          + CRLF) + ERROR)


def scenario_connect_udp(binary):
    """Connect over UDP: each send is one datagram of exactly the typed bytes; a reply arrives."""
    host = socket.gethostname()
    peer = DatagramPeer()
    text = "датаграма ✓"
    try:
        with Session(binary, typed=text) as s:
            s.set_field("txtRemoteHost", "127.0.0.1")
            s.set_field("txtRemotePort", str(peer.port))
            s.click("cboProtocol")  # opens the list: the second entry is UDP
            s.key("Down", "Return")
            s.key("alt+s")
            s.wait_log_match(re.escape(CONNECTING + CRLF + CONNECTED))

            s.click("txtSendReceive")
            s.type(text)
            s.key("Return")
            data, addr = peer.receive()
            expect_equal(data, text.encode(), "the datagram the peer received")
            expect_equal(addr[0], "127.0.0.1", "address the datagram came from")

            # Alt+N sends too; the box was emptied, so this datagram holds only the new text.
            s.click("txtSendReceive")
            s.type("zwei")
            s.key("alt+n")
            data, _ = peer.receive()
            expect_equal(data, b"zwei", "the second datagram the peer received")
            # Sending the empty box is one empty datagram.
            s.key("alt+n")
            data, _ = peer.receive()
            expect_equal(data, b"", "the datagram sent from the empty box")

            peer.send_to("reply ✓".encode(), addr)
            log = s.wait_log("the reply in the log",
                             lambda log: log.endswith(CRLF + "127.0.0.1: reply ✓"))
            expect_equal(log, CRLF.join([CONNECTING, CONNECTED, f"{host}: {text}",
                                         f"{host}: zwei", f"{host}: ", "127.0.0.1: reply ✓"]),
                         "the whole message log")

            s.key("alt+t")
            s.wait_log("the Stop entry", lambda log: log.endswith(CRLF + DISCONNECTED))
    finally:
        peer.close()


def scenario_flood_tcp(binary):
    """A peer floods the connection: the log holds every byte, and the window still works."""
    host = socket.gethostname()
    listener = StreamListener("127.0.0.1")
    peer = None
    # 2.8 MB of lines, each with a multi-byte character, so reads split characters often.
    data = "".join(f"zeile {i:06d} ✓\r\n" for i in range(200000))
    try:
        with Session(binary) as s:
            s.set_field("txtRemoteHost", "127.0.0.1")
            s.set_field("txtRemotePort", str(listener.port))
            s.key("alt+s")
            peer, _ = listener.accept()
            s.wait_log_match(re.escape(CONNECTING + CRLF + CONNECTED))
            peer.send(data.encode())
            log = s.wait_log("the last line of the flood",
                             lambda log: log.endswith("zeile 199999 ✓\r\n"), timeout=60)
            head = CONNECTING + CRLF + CONNECTED + CRLF + "127.0.0.1: "
            expect(log.startswith(head), "the log does not start as expected:\n"
                   + show(log[:300]))
            # However many entries the flood came in, together they are the data exactly.
            received = log[len(head):].replace(CRLF + "127.0.0.1: ", "")
            expect(received == data, f"the flood arrived changed: {len(received)} characters "
                   f"in the log for {len(data)} sent")

            s.click("txtSendReceive")
            s.type("still here")
            s.key("Return")
            expect_equal(peer.wait_bytes(len("still here")), b"still here",
                         "bytes the peer received after the flood")
            s.wait_log("the sent entry", lambda log: log.endswith(CRLF + f"{host}: still here"))
    finally:
        if peer is not None:
            peer.close()
        listener.close()


def scenario_access_keys(binary):
    """Access keys of disabled buttons do nothing, and never type their letter into a field."""
    host = socket.gethostname()
    listener = StreamListener("127.0.0.1")
    peer = None
    try:
        with Session(binary) as s:
            # Stop and Send are disabled before Start: their access keys change nothing, also
            # with the focus in the Remote Port field.
            s.set_field("txtRemotePort", str(listener.port))
            s.key("alt+t", "alt+n")
            s.key("alt+s")
            peer, _ = listener.accept()
            s.wait_log_match(re.escape(CONNECTING + CRLF + CONNECTED))

            # Start is disabled while connected: Alt+S in the send box sends nothing and adds
            # nothing to the text, so the peer gets exactly what was typed.
            s.click("txtSendReceive")
            s.type("abc")
            s.key("alt+s")
            s.key("Return")
            s.wait_log("the sent entry", lambda log: f"{host}: " in log)
            s.key("alt+t")
            expect_equal(peer.wait_closed(), b"abc", "everything the peer received")
            log = s.wait_log("the Stop entry", lambda log: log.endswith(CRLF + DISCONNECTED))
            expect_equal(log, CRLF.join([CONNECTING, CONNECTED, f"{host}: abc", DISCONNECTED]),
                         "the whole message log")
    finally:
        if peer is not None:
            peer.close()
        listener.close()


# ---- what assistive technology sees (AT-SPI)

# The window's fields in row order: their accessible name (the label's text, trimmed), the role
# AT-SPI gives them, and whether they are enabled at creation.
FIELDS = [
    ("Local Host", "text", False),
    ("Local IP", "text", False),
    ("Local Port", "text", True),
    ("Protocol", "combo box", True),
    ("Remote Host", "text", True),
    ("Remote Host IP", "text", False),
    ("Remote Port", "text", True),
    ("Socket Handle", "text", False),
    ("Socket State", "text", False),
]


FRAME_CAPTION = "SOCKET CONNECTIVITY SETTINGS"


def the_one(objects, what, **props):
    """The one accessible object with all the given properties."""
    found = [o for o in objects if all(o[k] == v for k, v in props.items())]
    expect(len(found) == 1, f"{len(found)} accessible objects are {what} ({props})")
    return found[0]


def labelled_by(objects, obj):
    """The texts of the labels that label obj, as the labelled-by relation gives them."""
    paths = {o["path"]: o for o in objects}
    return [paths[p]["name"] for p in obj["relations"].get("labelled by", []) if p in paths]


def field(objects, name):
    """A field of the window, found by its label: the object the label's labelled-by relation
    names, which also holds the label-for relation back to it."""
    label = the_one(objects, f"the label {name!r}", role="label", name=name + " ")
    targets = label["relations"].get("label for", [])
    expect(len(targets) == 1, f"the label {name!r} labels {len(targets)} objects")
    return next(o for o in objects if o["path"] == targets[0])


def sensitive(obj):
    return "sensitive" in obj["states"] and "enabled" in obj["states"]


def focused(objects):
    return [o for o in objects if "focused" in o["states"]]


def message_log(objects):
    log = the_one(objects, "the message log", name="Message log")
    expect("text" in log, "the message log has no AT-SPI Text interface")
    expect_equal(log["characterCount"], len(log["text"]), "the log's characterCount")
    return log


def scenario_a11y(binary):
    """The window as a screen reader reads it over AT-SPI: names, roles, states, the focus at
    startup, and the message log's text after an exchange with a peer."""
    host = socket.gethostname()
    listener = StreamListener("127.0.0.1")
    peer = None
    try:
        with Session(binary, accessibility=True) as s:
            # A window manager would give the new window the focus; there is none here.
            s.give_focus()
            objects = s.wait_snapshot("the focus on a field after startup", focused)
            app = objects[0]
            expect_equal((app["role"], app["name"]), ("application", "Pelorin"), "the application")
            frames = [o for o in objects if o["path"].count("/") == 1]
            expect_equal([(o["role"], o["name"]) for o in frames], [("frame", "Pelorin")],
                         "the application's top-level objects")
            expect("active" in frames[0]["states"], "the focused window is not active")

            for name, role, enabled in FIELDS:
                obj = field(objects, name)
                expect_equal(obj["role"], role, f"the role of the field {name!r}")
                # Qt adds the caption of the frame the field sits in after the field's own label.
                expect_equal(labelled_by(objects, obj), [name + " ", FRAME_CAPTION],
                             f"the labels of the field {name!r}")
                if role == "text":
                    # The combo box names itself after its entry, as Qt's bridge does for every
                    # combo box on Linux; screen readers take its label from the relation.
                    expect_equal(obj["name"], name, "the accessible name of a text field")
                expect_equal(sensitive(obj), enabled, f"whether {name!r} is enabled")
                if role == "text" and enabled:
                    expect("editable" in obj["states"], f"the field {name!r} is not editable")
            protocol = field(objects, "Protocol")
            expect_equal(protocol["name"], "TCP Protocol", "the protocol list's selected entry")
            expect_equal(focused(objects), [protocol], "the objects with the focus at startup")

            for name, checked in (("Connect", True), ("Listen", False)):
                option = the_one(objects, f"the option {name!r}", role="radio button", name=name)
                expect_equal("checked" in option["states"], checked, f"whether {name!r} is set")
                expect(sensitive(option), f"the option {name!r} is not enabled")
            for name, enabled in (("Start", True), ("Stop", False), ("Send", False)):
                button = the_one(objects, f"the button {name!r}", role="push button", name=name)
                expect_equal(sensitive(button), enabled, f"whether {name!r} is enabled")
            expect(["Press", "Alt+S"] in the_one(objects, "Start", name="Start")["actions"],
                   "Start does not tell its access key")
            send_box = the_one(objects, "the send box", name="Text to send")
            expect_equal((send_box["role"], sensitive(send_box)), ("text", False),
                         "the send box's role and whether it is enabled")
            log = message_log(objects)
            expect_equal(log["role"], "text", "the message log's role")
            for state in ("read only", "multi line", "focusable", "sensitive"):
                expect(state in log["states"], f"the message log is not {state!r}")
            expect("editable" not in log["states"], "the message log is editable")
            expect_equal(log["text"], "", "the message log at startup")

            # An exchange with a peer; the log is then read through the Text interface, and
            # rebuilt from the text-inserted events a screen reader is told of as the log grows.
            inserts = s.watch_text_inserts()
            s.set_field("txtRemoteHost", "127.0.0.1")
            s.set_field("txtRemotePort", str(listener.port))
            # The first events show that pelorin knows of the listener now.
            inserts.wait("text-inserted events from the Remote Port field",
                         lambda events: any(e["name"] == "Remote Port" for e in events))
            s.click("cmdStart")
            peer, _ = listener.accept()
            objects = s.wait_snapshot(
                "Send to be enabled",
                lambda objects: sensitive(the_one(objects, "Send", name="Send")))
            # Enabled, Stop and Send tell their access keys too.
            for name, keys in (("Stop", "Alt+T"), ("Send", "Alt+N")):
                expect(["Press", keys] in the_one(objects, name, name=name)["actions"],
                       f"{name} does not tell its access key {keys}")
            s.click("txtSendReceive")
            s.type("ping")
            s.key("Return")
            expect_equal(peer.wait_bytes(4), b"ping", "bytes the peer received")
            peer.send("pong ✓\r\nline two".encode())
            expected = CRLF.join([CONNECTING, CONNECTED, f"{host}: ping",
                                  "127.0.0.1: pong ✓", "line two"])
            objects = s.wait_snapshot(
                "the reply in the log read over AT-SPI",
                lambda objects: message_log(objects)["text"].endswith("line two"))
            log = message_log(objects)
            expect_equal(log["text"], expected, "the message log read over AT-SPI")
            expect_equal(log["characterCount"], len(expected), "the log's character count")
            expect_equal(s.read_log(), expected, "the message log copied to the clipboard")

            inserts.wait("text-changed events that rebuild the whole log",
                         lambda events: inserts.rebuilt("Message log") == expected)

            # A text too large to show is read as what the box shows of it: its start, its end
            # and its length, not as a password field with no text.
            large = "start " + "x" * 20000 + " end"
            s.put_on_clipboard(large)
            s.click("txtSendReceive")
            s.key("ctrl+v")
            objects = s.wait_snapshot("the send box to read as a large text's summary",
                                      lambda objects: "characters" in the_one(
                                          objects, "the send box", name="Text to send")["text"])
            send_box = the_one(objects, "the send box", name="Text to send")
            expect_equal(send_box["role"], "text", "the role of the send box with a large text")
            summary = (re.escape(large[:200] + " \u2026 " + large[-200:])
                       + r" \(20,?010 characters: Enter or Send sends them all\)")
            expect(re.fullmatch(summary, send_box["text"]),
                   f"the send box's text over AT-SPI: {send_box['text']!r}")
            expect_equal(send_box["characterCount"], len(send_box["text"]),
                         "the send box's characterCount")
    finally:
        if peer is not None:
            peer.close()
        listener.close()


def focused_name(objects):
    """The accessible name of the one object with the focus, or None."""
    found = focused(objects)
    return found[0]["name"] if len(found) == 1 else None


def scenario_a11y_keyboard(binary):
    """A whole Connect session with the keyboard alone, checked over AT-SPI as a screen reader
    user hears it: where the focus is after each key, and the log at the end."""
    host = socket.gethostname()
    listener = StreamListener("127.0.0.1")
    peer = None
    try:
        with Session(binary, accessibility=True) as s:
            s.give_focus()

            def focus_on(name):
                s.wait_snapshot(f"the focus on {name!r}",
                                lambda objects: focused_name(objects) == name)

            focus_on("TCP Protocol")  # the protocol list, named after its entry
            # The arrow keys choose the protocol without opening the list.
            s.key("Down")
            focus_on("UDP Protocol")
            s.key("Up")
            focus_on("TCP Protocol")
            s.key("Tab")
            focus_on("Local Port")
            s.key("Tab")
            focus_on("Connect")  # the mode that is set
            s.key("shift+Tab", "shift+Tab")
            focus_on("TCP Protocol")
            # A field reached with Tab has its text selected, so typing replaces it.
            s.key("shift+Tab")
            focus_on("Remote Host")
            s.type("127.0.0.1")
            s.key("shift+Tab")
            focus_on("Remote Port")
            s.type(str(listener.port))
            # Back past the disabled controls to the log, which alone reports the focus (its
            # viewport reported it too), and forward again.
            s.key("shift+Tab")
            focus_on("Message log")
            s.key("Tab")
            focus_on("Remote Port")
            s.key("alt+s")
            peer, _ = listener.accept()
            s.wait_snapshot("Send to be enabled",
                            lambda objects: sensitive(the_one(objects, "Send", name="Send")))
            # Backwards from the port the disabled fields are skipped up to the send box.
            s.key("shift+Tab")
            focus_on("Text to send")
            s.type("hello")
            s.key("Return")
            expect_equal(peer.wait_bytes(5), b"hello", "bytes the peer received")
            peer.send(b"welcome")
            s.wait_snapshot("the reply in the log", lambda objects: message_log(objects)[
                "text"].endswith("127.0.0.1: welcome"))
            s.key("alt+t")
            expect_equal(peer.wait_closed(), b"hello", "everything the peer received")
            expected = CRLF.join([CONNECTING, CONNECTED, f"{host}: hello", "127.0.0.1: welcome",
                                  DISCONNECTED])
            objects = s.wait_snapshot(
                "the Stop entry in the log",
                lambda objects: message_log(objects)["text"].endswith(DISCONNECTED))
            expect_equal(message_log(objects)["text"], expected, "the message log")
            # Stop disabled the send box under the focus: it went on to the next enabled control
            # in the tab order, not nowhere.
            expect_equal(focused_name(objects), "Remote Port", "the focus after Stop")

            # Again, now with Enter on the buttons: on to Start, which hands the focus to Stop,
            # and Stop hands it back.
            s.key("Tab", "Tab", "Tab", "Tab", "Tab")
            focus_on("Start")
            s.key("Return")
            peer.close()
            peer, _ = listener.accept()
            focus_on("Stop")
            s.wait_snapshot("Send to be enabled again",
                            lambda objects: sensitive(the_one(objects, "Send", name="Send")))
            s.key("Return")
            expect_equal(peer.wait_closed(), b"", "what the second connection received")
            focus_on("Start")
            expected += CRLF + CRLF.join([CONNECTING, CONNECTED, DISCONNECTED])
            objects = s.wait_snapshot(
                "the second Stop entry in the log",
                lambda objects: message_log(objects)["text"].count(DISCONNECTED) == 2)
            expect_equal(message_log(objects)["text"], expected, "the message log at the end")
    finally:
        if peer is not None:
            peer.close()
        listener.close()


SCENARIOS = {
    "startup": scenario_startup,
    "connect_tcp": scenario_connect_tcp,
    "listen_tcp": scenario_listen_tcp,
    "connect_refused": scenario_connect_refused,
    "connect_udp": scenario_connect_udp,
    "flood_tcp": scenario_flood_tcp,
    "access_keys": scenario_access_keys,
    "a11y": scenario_a11y,
    "a11y_keyboard": scenario_a11y_keyboard,
    **SEND_SCENARIOS,
    **LOG_SCENARIOS,
    **A11Y_FLOOD_SCENARIOS,
}


class Overrun(Exception):
    pass


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True, help="the pelorin executable")
    parser.add_argument("--limit", type=int, default=100,
                        help="seconds after which a scenario is abandoned (and cleaned up)")
    parser.add_argument("scenarios", nargs="+", choices=sorted(SCENARIOS))
    args = parser.parse_args()

    def overrun(signum, frame):
        raise Overrun(f"scenario still running after {args.limit} s")

    signal.signal(signal.SIGALRM, overrun)
    # ctest ends a test that overruns with SIGTERM or SIGKILL; make SIGTERM clean up as well.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(143))

    failed = 0
    for name in args.scenarios:
        print(f"=== {name}", flush=True)
        signal.alarm(args.limit)
        try:
            SCENARIOS[name](args.binary)
            print(f"PASS {name}", flush=True)
        except Exception:
            failed += 1
            traceback.print_exc()
            print(f"FAIL {name}", flush=True)
        finally:
            signal.alarm(0)
    passed = len(args.scenarios) - failed
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
