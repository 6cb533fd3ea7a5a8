"""End-to-end scenarios for what assistive technology sees of the window, over AT-SPI: the names,
roles, states and relations of its controls, the message log read through the Text interface and
its text-inserted events, the send box with a large text, and a whole session with the keyboard
alone, followed by where the focus is."""

import re
import socket

from harness import CRLF, Session, expect, expect_equal
from log_entries import CONNECTED, CONNECTING, DISCONNECTED
from peers import StreamListener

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
            # rebuilt from the text-changed events a screen reader is told of as the log grows.
            changes = s.watch_text_changes()
            s.set_field("txtRemoteHost", "127.0.0.1")
            s.set_field("txtRemotePort", str(listener.port))
            # The first events show that pelorin knows of the listener now.
            changes.wait("text-inserted events from the Remote Port field",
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

            changes.wait("text-inserted events that rebuild the whole log",
                         lambda events: rebuilt(events, "Message log") == expected)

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
            # What a screen reader is told of the send box adds up to what it reads, the summary,
            # and never carries the large text.
            changes.wait("text-changed events that rebuild the send box's summary",
                         lambda events: rebuilt(events, "Text to send") == send_box["text"])
            told = [e for e in changes.lines if e["name"] == "Text to send"]
            expect(all(len(e["text"]) < 1000 for e in told),
                   "text-changed events of the send box as long as "
                   + ", ".join(str(len(e["text"])) for e in told))
    finally:
        if peer is not None:
            peer.close()
        listener.close()


def rebuilt(events, name):
    """The text of the object named name, rebuilt from empty by its text-changed events."""
    text = ""
    for e in events:
        if e["name"] != name:
            continue
        expect_equal(e["length"], len(e["text"]), f"the length of the change {e}")
        at = e["offset"]
        if e["kind"] == "insert":
            expect(0 <= at <= len(text), f"an insert out of place: {e}")
            text = text[:at] + e["text"] + text[at:]
        else:
            expect(text[at:at + len(e["text"])] == e["text"], f"a delete of what is not there: {e}")
            text = text[:at] + text[at + len(e["text"]):]
    return text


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


A11Y_SCENARIOS = {
    "a11y": scenario_a11y,
    "a11y_keyboard": scenario_a11y_keyboard,
}
