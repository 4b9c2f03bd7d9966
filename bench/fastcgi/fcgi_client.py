"""A minimal FastCGI client: one responder request per connection over a
unix socket, as a web server sends it; returns the output and error
streams. Enough to drive one pelm.cgi process through many requests
without a web server in between."""

import socket
import struct

VERSION = 1
BEGIN_REQUEST, END_REQUEST, PARAMS, STDIN, STDOUT, STDERR = 1, 3, 4, 5, 6, 7
RESPONDER = 1
REQUEST_ID = 1


def record(kind: int, content: bytes) -> bytes:
    padding = -len(content) % 8
    return struct.pack(">BBHHBx", VERSION, kind, REQUEST_ID, len(content), padding) + content + b"\0" * padding


def length(n: int) -> bytes:
    return bytes([n]) if n < 128 else struct.pack(">I", n | 0x80000000)


def params(env: dict) -> bytes:
    pairs = b""
    for name, value in env.items():
        name_bytes, value_bytes = name.encode(), value.encode()
        pairs += length(len(name_bytes)) + length(len(value_bytes)) + name_bytes + value_bytes
    return pairs


def stream(kind: int, data: bytes) -> bytes:
    chunks = [record(kind, data[i:i + 65535]) for i in range(0, len(data), 65535)]
    return b"".join(chunks) + record(kind, b"")


def receive(sock: socket.socket, size: int) -> bytes:
    data = b""
    while len(data) < size:
        piece = sock.recv(size - len(data))
        if not piece:
            raise ConnectionError("connection closed inside a record")
        data += piece
    return data


def request(path: str, env: dict, body: bytes = b"") -> tuple:
    """(stdout, stderr, application status) of one request."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.connect(path)
        begin = struct.pack(">HB5x", RESPONDER, 0)
        sock.sendall(record(BEGIN_REQUEST, begin) + stream(PARAMS, params(env)) + stream(STDIN, body))
        out, err = [], []
        while True:
            _version, kind, _id, size, padding = struct.unpack(">BBHHBx", receive(sock, 8))
            content = receive(sock, size + padding)[:size]
            if kind == STDOUT:
                out.append(content)
            elif kind == STDERR:
                err.append(content)
            elif kind == END_REQUEST:
                return b"".join(out), b"".join(err), struct.unpack(">I", content[:4])[0]
