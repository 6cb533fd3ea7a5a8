"""The message log's status entries as the end-to-end scenarios expect them."""

from harness import CRLF

CONNECTING = "Connection Status: Connecting..."
CONNECTED = "Connection Status: Socket Connected!"
LISTENING = "Connection Status: Listening..."
DISCONNECTED = "Connection Status: Socket disconnected."
ERROR = r"Connection Status: \[Error -?\d+\] [^\r\n]+!"


def request(n):
    return f"Connection Status: [Request {n}] Socket Connected!"


def received_payloads(log, label):
    """The payloads of the log's lines that start with label + ': ', in order."""
    prefix = label + ": "
    return [line[len(prefix):] for line in log.split(CRLF) if line.startswith(prefix)]
