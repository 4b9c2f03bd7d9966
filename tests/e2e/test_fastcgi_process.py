"""The FastCGI process itself: SIGTERM lets the request in progress finish
before the process exits with status 0, a connection that the web server
keeps open (FCGI_KEEP_CONN) carries one request after the other, a silent
connection is closed after the idle timeout, each request's TZ rules its
clock, and systemd's socket activation hands over the listening socket.
The records are written here by hand, so that a request can be left half
sent while the process is signalled."""

import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest

from fcgi_client import KEEP_CONN, STDIN, END_REQUEST, begin, closed_within, read_response, record, request
from harness import FastCgiServer, program
from pages import NS, XUPDATE, header, include, output, viewer

FORM = {"CONTENT_TYPE": "application/x-www-form-urlencoded"}
PAGE = viewer(output(include("greeting.txt")))
ANSWER = b"Content-type: text/html\n\nhello\n"


class ProcessTest(unittest.TestCase):
    """One pelm.cgi on a unix socket, with the page and file of PAGE."""
    # Environment of the process, for the tests that need one.
    PROCESS_ENV = None

    def setUp(self):
        self.server = FastCgiServer(self.PROCESS_ENV)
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


class FastCgiProcess(ProcessTest):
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


class IdleConnections(ProcessTest):
    """A connection that sends nothing for PELM_FCGI_IDLE_TIMEOUT seconds is
    closed, so that one stalled client cannot hold the process."""
    PROCESS_ENV = {"PELM_FCGI_IDLE_TIMEOUT": "1"}

    def test_stalled_clients_do_not_hold_the_process(self):
        # name, what the stalled client sends before it falls silent
        stalls = [
            ("nothing at all", b""),
            ("half a begin record", begin(1, self.env)[:5]),
            ("parameters without their end", begin(1, self.env)[:-8]),
            ("a body that never ends", begin(1, dict(self.env, CONTENT_LENGTH="10", **FORM))
             + record(STDIN, 1, b"a=1")),
        ]
        for name, sent in stalls:
            with self.subTest(stall=name):
                with self.connect() as stalled, self.connect() as waiting:
                    stalled.sendall(sent)
                    self.wait_until_accepted()
                    waiting.sendall(request(2, self.env))
                    started = time.monotonic()
                    self.assertEqual(read_response(waiting), (ANSWER, 0))
                    self.assertGreater(time.monotonic() - started, 0.5, "the stalled client was not waited for")
                    self.assertTrue(closed_within(stalled, 20), "the stalled connection stayed open")

    def test_an_idle_kept_connection_is_closed(self):
        with self.connect() as kept:
            kept.sendall(request(1, self.env, KEEP_CONN))
            self.assertEqual(read_response(kept), (ANSWER, 0))
            self.assertTrue(closed_within(kept, 20), "the idle kept connection stayed open")
        with self.connect() as sock:
            sock.sendall(request(1, self.env))
            self.assertEqual(read_response(sock), (ANSWER, 0))


class ProductionProcess(ProcessTest):
    """PELM_PRODUCTION in the process's environment (a unit's Environment=)
    holds for every request, and a request cannot turn it off."""
    PROCESS_ENV = {"PELM_PRODUCTION": "yes"}

    def test_every_request_gets_the_production_page(self):
        env = dict(self.env, PATH_TRANSLATED=os.path.join(self.root, "missing.xml"))
        for request_id, extra in enumerate(({}, {"PELM_PRODUCTION": "no"}), 1):
            with self.connect() as sock:
                sock.sendall(request(request_id, dict(env, **extra)))
                out, status = read_response(sock)
            self.assertEqual(status, 0)
            self.assertEqual(out, b"Status: 500 Internal Server Error\nContent-type: text/html; charset=UTF-8\n\n"
                                  b"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                  b"<title>Norvane Pelm Error Reports</title></head><body>\n"
                                  b"The request failed.<br />\n</body></html>\n")


class RequestIdsOfTheProcess(ProcessTest):
    """PELM_REQUEST_ID_HEADER in the process's environment gives every
    answer its X-Request-Id, and a request cannot turn it off."""
    PROCESS_ENV = {"PELM_REQUEST_ID_HEADER": "yes"}

    def test_every_answer_names_its_request(self):
        missing = dict(self.env, PATH_TRANSLATED=os.path.join(self.root, "missing.xml"))
        seen = set()
        for request_id, env in enumerate((self.env, dict(self.env, PELM_REQUEST_ID_HEADER="no"), missing), 1):
            with self.connect() as sock:
                sock.sendall(request(request_id, env))
                out, status = read_response(sock)
            self.assertEqual(status, 0)
            header = re.match(rb"X-Request-Id: ([0-9a-f]{16})\n", out)
            self.assertIsNotNone(header, out[:200])
            seen.add(header.group(1))
        self.assertEqual(len(seen), 3)


REMOVE_PAGE = ('<p:viewer %s xmlns:xu="%s"><xu:modifications version="1.0"><p:connect href="list.xml"/>'
               '<xu:remove select="/list/item[1]"/></xu:modifications></p:viewer>' % (NS, XUPDATE))
SISTER = {"REQUEST_METHOD": "POST", "HTTP_HOST": "shop.example", "HTTP_SEC_FETCH_SITE": "same-site",
          "HTTP_ORIGIN": "https://sister.example"}


class TrustedOriginsOfTheProcess(ProcessTest):
    """PELM_TRUSTED_ORIGINS in the process's environment holds for every
    request that brings none, and a request's own list replaces it."""
    PROCESS_ENV = {"PELM_TRUSTED_ORIGINS": "https://sister.example"}

    def test_listed_origins_change_data(self):
        with open(os.path.join(self.root, "changes.xml"), "w") as handle:
            handle.write(REMOVE_PAGE)
        env = dict(self.env, PATH_TRANSLATED=os.path.join(self.root, "changes.xml"), **SISTER)
        # Each accepted request removes the first of the items left.
        rows = (("the process's list", {}, b"\n", [b"<b/>"]),
                ("another origin", {"HTTP_ORIGIN": "https://evil.example"}, b"Status: 403 Forbidden\n", [b"<b/>"]),
                ("the request's own list", {"PELM_TRUSTED_ORIGINS": "https://other.example"},
                 b"Status: 403 Forbidden\n", [b"<b/>"]),
                ("the process's list once more", {}, b"\n", []))
        with open(os.path.join(self.root, "list.xml"), "w") as handle:
            handle.write("<list><item><a/></item><item><b/></item></list>")
        for request_id, (label, extra, start, left) in enumerate(rows, 1):
            with self.subTest(label):
                with self.connect() as sock:
                    sock.sendall(request(request_id, dict(env, **extra)))
                    out, status = read_response(sock)
                self.assertEqual(status, 0)
                self.assertTrue(out.startswith(start), out)
                with open(os.path.join(self.root, "list.xml"), "rb") as handle:
                    stored = handle.read()
                self.assertEqual(re.findall(rb"<item>\s*(.*?)\s*</item>", stored, re.DOTALL), left, stored)


CLOCK_PAGE = viewer(output(header("X-Clock", '<p:system now="%H %Z"/>')))
# POSIX zones that need no zone files: three hours east and five west of UTC.
ZONES = {"AAA-3": 3, "BBB+5": -5}


def hours_at(offset: int, start: float, end: float) -> set:
    """The hours of the zone at the given offset from UTC between two times."""
    return {time.strftime("%H", time.gmtime(moment + offset * 3600)).encode() for moment in (start, end)}


class RequestTimeZone(ProcessTest):
    """The request's TZ parameter rules system now, as the environment does
    in a CGI run; a request without one gets the process's zone."""

    def clock(self, request_id: int, zone) -> tuple:
        env = dict(self.env, PATH_TRANSLATED=os.path.join(self.root, "clock.xml"))
        if zone is not None:
            env["TZ"] = zone
        start = time.time()
        with self.connect() as sock:
            sock.sendall(request(request_id, env))
            out, status = read_response(sock)
        self.assertEqual(status, 0, out)
        hour, name = out.split(b"X-Clock: ")[1].split(b"\n")[0].split(b" ")
        return hour, name, start, time.time()

    def test_each_request_has_its_own_zone(self):
        with open(os.path.join(self.root, "clock.xml"), "w") as handle:
            handle.write(CLOCK_PAGE)
        for request_id, zone in enumerate(("AAA-3", "BBB+5", None, "AAA-3"), 1):
            with self.subTest(request=request_id, zone=zone):
                hour, name, start, end = self.clock(request_id, zone)
                if zone is None:
                    self.assertNotIn(name, (b"AAA", b"BBB"))
                    if "TZ" not in os.environ:
                        local = {time.strftime("%H", time.localtime(moment)).encode() for moment in (start, end)}
                        self.assertIn(hour, local)
                    continue
                self.assertEqual(name, zone[:3].encode())
                self.assertIn(hour, hours_at(ZONES[zone], start, end))


class StartedByHand(unittest.TestCase):
    """A directory with the page of PAGE, for tests that start the program
    themselves, with the environment that they pass it."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="pelm-by-hand-")
        for name, text in (("page.xml", PAGE), ("greeting.txt", "hello\n")):
            with open(os.path.join(self.directory, name), "w") as handle:
                handle.write(text)
        self.env = {"DOCUMENT_ROOT": self.directory, "PATH_TRANSLATED": os.path.join(self.directory, "page.xml")}
        self.socket = os.path.join(self.directory, "socket")

    def tearDown(self):
        shutil.rmtree(self.directory, ignore_errors=True)

    def environment(self) -> dict:
        keep = ("PATH", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
        return {key: os.environ[key] for key in keep if key in os.environ}


class SocketActivation(StartedByHand):
    """Started the way systemd starts a socket-activated service: the
    listening socket is descriptor 3, LISTEN_PID names the process and
    LISTEN_FDS counts the sockets; standard input is not a socket."""

    def serve_and_stop(self, process: subprocess.Popen) -> None:
        try:
            deadline = time.monotonic() + 20
            while not os.path.exists(self.socket):
                self.assertLess(time.monotonic(), deadline, "no socket")
                time.sleep(0.01)
            for request_id in (1, 2):
                with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
                    sock.settimeout(60)
                    # The socket's name exists from its bind, a moment
                    # before it listens.
                    while True:
                        try:
                            sock.connect(self.socket)
                            break
                        except ConnectionRefusedError:
                            self.assertLess(time.monotonic(), deadline, "the socket never listened")
                            time.sleep(0.01)
                    sock.sendall(request(request_id, self.env))
                    self.assertEqual(read_response(sock), (ANSWER, 0))
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=60), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    def test_descriptor_3_with_listen_pid_and_listen_fds(self):
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(self.socket)
        listener.listen(16)
        argv = program()
        argv[-1] = os.path.abspath(argv[-1])
        # The shell's pid is the program's once it execs.
        command = ["sh", "-c", 'LISTEN_PID=$$ LISTEN_FDS=1 exec "$@"', "sh"] + argv
        try:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       env=self.environment(), pass_fds=(3,),
                                       preexec_fn=lambda: os.dup2(listener.fileno(), 3))
        finally:
            listener.close()
        self.serve_and_stop(process)

    def test_listen_fds_of_another_process_is_ignored(self):
        """A LISTEN_PID that is not the program's own was meant for another
        process: without a listener the program is no FastCGI server."""
        argv = program()
        argv[-1] = os.path.abspath(argv[-1])
        env = dict(self.environment(), LISTEN_PID="1", LISTEN_FDS="1")
        result = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=env, timeout=60)
        self.assertEqual(result.returncode, 2, result.stderr)

    @unittest.skipUnless(shutil.which("systemd-socket-activate"), "systemd-socket-activate is not installed")
    def test_under_systemd_socket_activate(self):
        argv = program()
        argv[-1] = os.path.abspath(argv[-1])
        env = self.environment()
        passed = sum((["-E", key] for key in env if key != "PATH"), [])
        process = subprocess.Popen(["systemd-socket-activate", "-l", self.socket] + passed + argv,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=env)
        self.serve_and_stop(process)


class WebServerAddresses(StartedByHand):
    """On a TCP socket, FCGI_WEB_SERVER_ADDRS names the web servers that may
    connect: any other peer's connection is closed unanswered."""

    def serve(self, allowed: str) -> bytes:
        """What a client on 127.0.0.1 gets for one request."""
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        env = dict(self.environment(), FCGI_WEB_SERVER_ADDRS=allowed)
        argv = program()
        argv[-1] = os.path.abspath(argv[-1])
        try:
            process = subprocess.Popen(argv, stdin=listener.fileno(), stdout=subprocess.DEVNULL, env=env)
        finally:
            address = listener.getsockname()
            listener.close()
        try:
            with socket.create_connection(address, timeout=60) as sock:
                sock.sendall(request(1, self.env))
                answer = b""
                while True:
                    try:
                        piece = sock.recv(65536)
                    except ConnectionResetError:
                        # Closed with the request unread.
                        return answer
                    if not piece:
                        return answer
                    answer += piece
                    if struct.pack(">BB", 1, END_REQUEST) in answer:
                        return answer
        finally:
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=60), 0)

    def test_only_the_named_addresses_are_served(self):
        for allowed, served in (("", True), ("127.0.0.1", True), ("10.0.0.1, 127.0.0.1", True),
                                ("10.0.0.1", False), ("127.0.0.10", False)):
            with self.subTest(allowed=allowed):
                self.assertEqual(b"hello" in self.serve(allowed), served)


if __name__ == "__main__":
    unittest.main(verbosity=2)
