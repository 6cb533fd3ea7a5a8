"""End-to-end scenarios for the send box's options, against real peers on loopback: a line ending
chosen from the keyboard to talk HTTP to Python's http.server, and escapes that send every byte
value, with bytes that are not UTF-8 coming back."""

import os
import re
import socket
import tempfile

from harness import CRLF, Session, expect, expect_equal, show
from log_entries import CONNECTED, CONNECTING, DISCONNECTED, ERROR, received_payloads
from peers import HttpServer, StreamListener

RECEIVED = CRLF + "127.0.0.1: "


def connect(s, port):
    s.set_field("txtRemoteHost", "127.0.0.1")
    s.set_field("txtRemotePort", str(port))
    s.click("cmdStart")


def scenario_http_get(binary):
    """An HTTP/1.0 request to http.server, with CR LF chosen in the send box's menu from the
    keyboard: the reply's status line and the file come back into the log."""
    host = socket.gethostname()
    body = "Served from a file.\nIts second line ✓\n"
    with tempfile.TemporaryDirectory(prefix="pelorin-e2e-http-") as folder:
        with open(os.path.join(folder, "file"), "w", encoding="utf-8") as f:
            f.write(body)
        with HttpServer(folder) as server, Session(binary) as s:
            connect(s, server.port)
            s.wait_log_match(re.escape(CONNECTING + CRLF + CONNECTED))

            # Shift+F10 opens the menu, E its Line Ending submenu, F the item CR LF.
            s.click("txtSendReceive")
            s.key_then_popups("shift+F10", 1)
            s.key_then_popups("e", 2)
            s.key_then_popups("f", 0)
            s.click("txtSendReceive")
            s.type("GET /file HTTP/1.0")
            s.key("Return")
            s.key("Return")  # the empty line that ends the request

            # The server answers and closes; in Connect mode its close is logged as an error.
            log = s.wait_log("the reply and the server's close",
                             lambda log: re.search(CRLF + ERROR + "$", log), timeout=15)
            # Each entry is followed by CR LF, also one that ends with a line break of its own.
            request = CRLF.join([CONNECTING, CONNECTED, f"{host}: GET /file HTTP/1.0" + CRLF,
                                 f"{host}: " + CRLF, "127.0.0.1: "])
            expect(log.startswith(request),
                   "the log does not start with the request, CR LF after each line:\n"
                   + show(log))
            # The reply may come in several entries; together they are what the server sent.
            received = log[len(request):log.rindex(CRLF)]
            reply = received.replace(RECEIVED, "")
            expect(reply.startswith("HTTP/1.0 200 OK" + CRLF),
                   "the reply does not start with the 200 status line:\n" + show(reply))
            length = len(body.encode())
            expect(f"{CRLF}Content-Length: {length}{CRLF}" in reply,
                   f"the reply has no Content-Length of {length}:\n" + show(reply))
            expect(reply.endswith(CRLF + CRLF + body),
                   "the reply does not end with the file after its headers:\n" + show(reply))

            s.key("alt+t")
            s.wait_log("the Stop entry", lambda log: log.endswith(CRLF + DISCONNECTED))
    expect(re.search(r'"GET /file HTTP/1\.0" 200 ', server.requests),
           "the server did not log the request as answered:\n" + server.requests)


def scenario_bytes_with_escapes(binary):
    """With escapes on, \\x00 to \\xFF send every byte value once, in order, and the other
    escapes their characters; bytes 80 to FF from the peer are kept in the log, one replacement
    character each where the log is copied."""
    host = socket.gethostname()
    listener = StreamListener("127.0.0.1")
    peer = None
    every_byte = "".join(f"\\x{b:02X}" for b in range(256))
    others = r"\t\0\\x41\x41\r\n"
    try:
        with Session(binary) as s:
            connect(s, listener.port)
            peer, _ = listener.accept()
            s.wait_log_match(re.escape(CONNECTING + CRLF + CONNECTED))

            # Shift+F10 opens the menu, S turns Escapes on.
            s.click("txtSendReceive")
            s.key_then_popups("shift+F10", 1)
            s.key_then_popups("s", 0)
            # 1,024 characters are pasted, not typed.
            s.put_on_clipboard(every_byte)
            s.click("txtSendReceive")
            s.key("ctrl+v", "Return")
            expect_equal(peer.wait_bytes(256), bytes(range(256)), "the bytes the peer received")
            # The sent entry shows what went out: 00 to 7F as characters, 80 to FF as kept bytes,
            # which the log copies as replacement characters.
            sent = f"{host}: " + "".join(map(chr, range(128))) + "\ufffd" * 128
            log = s.wait_log("the sent entry", lambda log: log.endswith(sent))
            expect_equal(log, CRLF.join([CONNECTING, CONNECTED, sent]), "the whole message log")

            s.click("txtSendReceive")
            s.type(others)
            s.key("Return")
            expect_equal(peer.wait_bytes(256 + 7)[256:], b"\t\x00\\x41A\r\n",
                         f"the bytes the peer received for {others}")

            high = bytes(range(0x80, 0x100))
            peer.send(b"high: " + high + b" end")
            log = s.wait_log("the peer's bytes 80 to FF in the log",
                             lambda log: "".join(received_payloads(log, "127.0.0.1"))
                             .endswith(" end"))
            got = "".join(received_payloads(log, "127.0.0.1"))
            expect_equal(got.count("\ufffd"), 128, "replacement characters in the copied entry")
            expect_equal(got, "high: " + "\ufffd" * 128 + " end",
                         "the peer's entry as the log copies it")

            s.key("alt+t")
            expect_equal(peer.wait_closed()[256:], b"\t\x00\\x41A\r\n",
                         "what the peer received after the bytes 00 to FF")
            s.wait_log("the Stop entry", lambda log: log.endswith(CRLF + DISCONNECTED))
    finally:
        if peer is not None:
            peer.close()
        listener.close()


SEND_SCENARIOS = {
    "http_get": scenario_http_get,
    "bytes_with_escapes": scenario_bytes_with_escapes,
}
