"""Peers for the end-to-end scenarios: plain Python sockets, and servers run as children, on
127.0.0.1 or ::1 and always on ports the system picked. Every wait has a deadline."""

import os
import re
import select
import socket
import subprocess
import sys
import time

from harness import WAIT, Failure, die_with_parent


def free_tcp_port(host="127.0.0.1"):
    """A TCP port the system picked and that nothing listens on now."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


class StreamPeer:
    """One connected TCP socket with deadlines on every wait."""

    def __init__(self, sock):
        self.sock = sock
        self.sock.settimeout(WAIT)
        self.received = b""
        self.closed_by_peer = False

    @classmethod
    def connect(cls, host, port):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        sock = socket.socket(family, socket.SOCK_STREAM)
        sock.settimeout(WAIT)
        sock.connect((host, port))
        return cls(sock)

    def send(self, data):
        self.sock.sendall(data)

    def _read_some(self, timeout):
        self.sock.settimeout(max(timeout, 0.01))
        try:
            chunk = self.sock.recv(65536)
        except socket.timeout:
            return
        if chunk:
            self.received += chunk
        else:
            self.closed_by_peer = True

    def wait_bytes(self, count, timeout=WAIT):
        """Receive until at least count bytes in all have arrived; return everything received."""
        deadline = time.monotonic() + timeout
        while len(self.received) < count and not self.closed_by_peer:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            self._read_some(left)
        if len(self.received) < count:
            raise Failure(f"peer expected {count} bytes, has {len(self.received)}: "
                          f"{self.received!r}")
        return self.received

    def wait_closed(self, timeout=WAIT):
        """Receive until pelorin closes the connection; return everything received."""
        deadline = time.monotonic() + timeout
        while not self.closed_by_peer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure(f"peer: pelorin did not close the connection within {timeout:.0f} s"
                              f" (received so far {self.received!r})")
            try:
                self._read_some(left)
            except ConnectionResetError:
                self.closed_by_peer = True
        return self.received

    def close(self):
        self.sock.close()


class StreamListener:
    """A TCP listener on a loopback address and a port the system picked."""

    def __init__(self, host="127.0.0.1"):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.sock = socket.socket(family, socket.SOCK_STREAM)
        self.sock.bind((host, 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]

    def accept(self, timeout=WAIT):
        self.sock.settimeout(timeout)
        try:
            conn, addr = self.sock.accept()
        except socket.timeout:
            raise Failure(f"no connection reached the peer on port {self.port} "
                          f"within {timeout:.0f} s") from None
        return StreamPeer(conn), addr

    def close(self):
        self.sock.close()


class DatagramPeer:
    """A UDP socket on 127.0.0.1 and a port the system picked."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]

    def receive(self, timeout=WAIT):
        self.sock.settimeout(timeout)
        try:
            return self.sock.recvfrom(65536)
        except socket.timeout:
            raise Failure(f"no datagram reached the peer on port {self.port} "
                          f"within {timeout:.0f} s") from None

    def send_to(self, data, addr):
        self.sock.sendto(data, addr)

    def close(self):
        self.sock.close()


class HttpServer:
    """Python's http.server on 127.0.0.1 and a port it picked, serving one folder. Its request
    log (one line for each request it answered) is kept for the checks. Use as a context
    manager."""

    def __init__(self, folder):
        # -u: the line that names the port must not wait in a buffer.
        self.proc = subprocess.Popen(
            [sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
             "--directory", folder],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=die_with_parent)
        self.requests = ""
        try:
            line = self._first_line()
            found = re.match(r"Serving HTTP on 127\.0\.0\.1 port (\d+) ", line)
            if not found:
                raise Failure(f"http.server did not say where it serves: {line!r}")
            self.port = int(found.group(1))
        except BaseException:
            self.close()
            raise

    def _first_line(self):
        out = self.proc.stdout.fileno()
        line = b""
        deadline = time.monotonic() + WAIT
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([out], [], [], left)[0]:
                raise Failure(f"http.server did not start within {WAIT:.0f} s")
            chunk = os.read(out, 256)
            if not chunk:
                raise Failure(f"http.server exited ({self.proc.wait()}): "
                              f"{self.proc.stderr.read().decode(errors='replace')}")
            line += chunk
        return line.decode(errors="replace")

    def close(self):
        """Stop the server; its request log is in self.requests then."""
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            _, err = self.proc.communicate(timeout=3)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            _, err = self.proc.communicate()
        self.requests = err.decode(errors="replace")

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        self.close()
        return False
