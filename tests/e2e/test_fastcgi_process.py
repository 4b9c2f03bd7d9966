"""The FastCGI process itself: SIGTERM lets the request in progress finish
before the process exits with status 0, and a connection that the web
server keeps open (FCGI_KEEP_CONN) carries one request after the other.
The records are written here by hand, so that a request can be left half
sent while the process is signalled."""

import os
import shutil
import signal
import socket
import struct
import time
import unittest

from harness import FastCgiServer
from pages import include, output, viewer

BEGIN_REQUEST, END_REQUEST, PARAMS, STDIN, STDOUT = 1, 3, 4, 5, 6
KEEP_CONN = 1


def record(kind: int, request_id: int, content: bytes) -> bytes:
    return struct.pack(">BBHHBx", 1, kind, request_id, len(content), 0) + content


def pairs(env: dict) -> bytes:
    data = b""
    for name, value in env.items():
        name_bytes, value_bytes = name.encode(), value.encode()
        assert len(name_bytes) < 128 and len(value_bytes) < 128
        data += bytes([len(name_bytes), len(value_bytes)]) + name_bytes + value_bytes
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


FORM = {"CONTENT_TYPE": "application/x-www-form-urlencoded"}
PAGE = viewer(output(include("greeting.txt")))
ANSWER = b"Content-type: text/html\n\nhello\n"


class FastCgiProcess(unittest.TestCase):
    def setUp(self):
        self.server = FastCgiServer()
        self.root = os.path.join(self.server.directory, "site")
        os.makedirs(self.root)
        for name, text in (("page.xml", PAGE), ("greeting.txt", "hello\n")):
            with open(os.path.join(self.root, name), "w") as handle:
                handle.write(text)
        self.env = {"DOCUMENT_ROOT": self.root, "PATH_TRANSLATED": os.path.join(self.root, "page.xml")}
        self.server.start()

    def tearDown(self):
        # The tests end the process themselves; stop() ends it otherwise.
        if self.server.process.poll() is not None:
            shutil.rmtree(self.server.directory, ignore_errors=True)
            return
        self.assertIsNone(self.server.stop())

    def connect(self) -> socket.socket:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(60)
        sock.connect(self.server.socket)
        return sock

    def wait_until_accepted(self) -> None:
        """Until the process holds a descriptor more than when idle: it
        accepted the connection, and SIGTERM now waits for the request."""
        deadline = time.monotonic() + 20
        while len(self.server.open_descriptors()) <= len(self.server.descriptors):
            self.assertLess(time.monotonic(), deadline, "the connection was never accepted")
            time.sleep(0.001)

    def test_sigterm_lets_the_request_in_progress_finish(self):
        body = b"a=1&b=2"
        env = dict(self.env, CONTENT_LENGTH=str(len(body)), **FORM)
        with self.connect() as sock:
            sock.sendall(begin(1, env) + record(STDIN, 1, body[:3]))
            self.wait_until_accepted()
            self.server.process.send_signal(signal.SIGTERM)
            time.sleep(0.2)
            self.assertIsNone(self.server.process.poll(), "the process ended in the middle of a request")
            sock.sendall(record(STDIN, 1, body[3:]) + record(STDIN, 1, b""))
            self.assertEqual(read_response(sock), (ANSWER, 0))
        self.assertEqual(self.server.process.wait(timeout=60), 0)

    def test_a_kept_connection_carries_several_requests(self):
        with self.connect() as sock:
            for request_id in (1, 2, 3):
                sock.sendall(begin(request_id, self.env, KEEP_CONN) + record(STDIN, request_id, b""))
                self.assertEqual(read_response(sock), (ANSWER, 0), "request %d" % request_id)
            # Idle on the kept connection, the process still ends on SIGTERM.
            self.server.process.send_signal(signal.SIGTERM)
            self.assertEqual(self.server.process.wait(timeout=60), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
