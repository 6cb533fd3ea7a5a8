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
from a11y_scenarios import A11Y_SCENARIOS
from failure_scenarios import FAILURE_SCENARIOS
from hex_scenarios import HEX_SCENARIOS
from log_scenarios import LOG_SCENARIOS
from save_clear_scenarios import SAVE_CLEAR_SCENARIOS
from send_scenarios import SEND_SCENARIOS
from window_scenarios import WINDOW_SCENARIOS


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


SCENARIOS = {
    "startup": scenario_startup,
    "connect_tcp": scenario_connect_tcp,
    "listen_tcp": scenario_listen_tcp,
    "connect_refused": scenario_connect_refused,
    "connect_udp": scenario_connect_udp,
    "flood_tcp": scenario_flood_tcp,
    "access_keys": scenario_access_keys,
    **A11Y_SCENARIOS,
    **SEND_SCENARIOS,
    **LOG_SCENARIOS,
    **SAVE_CLEAR_SCENARIOS,
    **A11Y_FLOOD_SCENARIOS,
    **WINDOW_SCENARIOS,
    **FAILURE_SCENARIOS,
    **HEX_SCENARIOS,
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
