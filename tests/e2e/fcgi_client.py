"""A FastCGI client written by hand, record by record, so that a test can
leave a request half sent, trickle it, or read what a server answers."""

import socket
import struct

BEGIN_REQUEST, END_REQUEST, PARAMS, STDIN, STDOUT = 1, 3, 4, 5, 6
KEEP_CONN = 1


def record(kind: int, request_id: int, content: bytes) -> bytes:
    return struct.pack(">BBHHBx", 1, kind, request_id, len(content), 0) + content


def pairs(env: dict) -> bytes:
    """Name-value pairs; a length of 128 or more takes four bytes."""
    def length(size: int) -> bytes:
        return bytes([size]) if size < 128 else struct.pack(">I", size | 0x80000000)
    data = b""
    for name, value in env.items():
        name_bytes, value_bytes = name.encode(), value.encode()
        data += length(len(name_bytes)) + length(len(value_bytes)) + name_bytes + value_bytes
    return data


def begin(request_id: int, env: dict, flags: int = 0) -> bytes:
    return (record(BEGIN_REQUEST, request_id, struct.pack(">HB5x", 1, flags))
            + record(PARAMS, request_id, pairs(env)) + record(PARAMS, request_id, b""))


def read_response(sock: socket.socket) -> tuple:
    """The output stream's bytes and the application status of one request."""
    out = b""
    buffered = b""
    while True:
        while len(buffered) < 8:
            piece = sock.recv(65536)
            if not piece:
                raise AssertionError("connection closed before the end of the request; output %r" % out)
            buffered += piece
        _version, kind, _id, size, padding = struct.unpack(">BBHHBx", buffered[:8])
        while len(buffered) < 8 + size + padding:
            piece = sock.recv(65536)
            if not piece:
                raise AssertionError("connection closed inside a record")
            buffered += piece
        content, buffered = buffered[8:8 + size], buffered[8 + size + padding:]
        if kind == STDOUT:
            out += content
        if kind == END_REQUEST:
            return out, struct.unpack(">I", content[:4])[0]


def request(request_id: int, env: dict, flags: int = 0) -> bytes:
    return begin(request_id, env, flags) + record(STDIN, request_id, b"")


def closed_within(sock: socket.socket, seconds: float) -> bool:
    """Whether the peer closes the connection within the time, reading and
    dropping whatever arrives before."""
    sock.settimeout(seconds)
    try:
        while sock.recv(65536):
            pass
        return True
    except socket.timeout:
        return False
    except ConnectionResetError:
        return True


