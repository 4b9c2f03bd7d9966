"""The pool of FastCGI workers that pelm.cgi --fcgi-pool runs: a killed
worker is replaced and only its own request fails, SIGHUP starts new
workers from the installed program while the old ones finish (no request
fails), workers are recycled after PELM_FCGI_MAX_REQUESTS, trickling
clients do not hold the workers past the idle time and the deadline, a
transform that does not end is stopped at the deadline with 503 and a
worker stuck where the deadline cannot reach is killed and replaced, the
ping and status answers, and settings that cannot be used."""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from fcgi_client import STDIN, begin, closed_within, read_response, record, request
from harness import error_page, program, wrapped
from pages import include, output, translate, viewer
from xupdate_support import action, command_page, stored

PAGE = viewer(output(include("greeting.txt")))
ANSWER = b"Content-type: text/html\n\nhello\n"
DEADLINE = error_page("The request took longer than the server allows.",
                      status="503 Service Unavailable").encode()

# Each call of t makes two more: with the depth at 40 it never ends, while
# the template depth stays far below the library's limit.
SPIN_XSL = """<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><xsl:call-template name="t"><xsl:with-param name="d" select="0"/></xsl:call-template></xsl:template>
<xsl:template name="t"><xsl:param name="d"/><xsl:if test="$d &lt; 40">
<xsl:call-template name="t"><xsl:with-param name="d" select="$d + 1"/></xsl:call-template>
<xsl:call-template name="t"><xsl:with-param name="d" select="$d + 1"/></xsl:call-template>
</xsl:if></xsl:template>
</xsl:stylesheet>"""
# One XPath expression that takes hours over a few thousand elements: the
# transform looks at its state only between instructions.
STUCK_XSL = """<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><xsl:value-of select="count(//*[count(//*[count(//*) &gt; 0]) &gt; 0])"/></xsl:template>
</xsl:stylesheet>"""
SITE = {
    "page.xml": PAGE,
    "greeting.txt": "hello\n",
    "spin.xml": viewer(output(translate("in.xml", "spin.xsl"))),
    "stuck.xml": viewer(output(translate("many.xml", "stuck.xsl"))),
    "in.xml": "<a/>",
    "many.xml": "<a>" + "<b/>" * 3000 + "</a>",
    "spin.xsl": SPIN_XSL,
    "stuck.xsl": STUCK_XSL,
}


def keep_environment() -> dict:
    keep = ("PATH", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
    return {key: os.environ[key] for key in keep if key in os.environ}


def children(pid: int) -> list:
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as handle:
            return sorted(int(child) for child in handle.read().split())
    except OSError:
        return []


def sockets_of(pid: int) -> int:
    """The sockets a worker holds: the listening one, and a connection
    while it serves one."""
    count = 0
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                count += os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:")
            except OSError:
                pass
    except OSError:
        pass
    return count


def wait_for(test: unittest.TestCase, what: str, condition, seconds: float = 30):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        test.assertLess(time.monotonic(), deadline, what)
        time.sleep(0.02)


class Pool:
    """pelm.cgi --fcgi-pool with the listening socket as standard input, as
    a process manager or systemd hands it over, in a directory of its own
    with the site of SITE."""

    def __init__(self, workers: int, settings: dict, binary: str = None):
        self.directory = tempfile.mkdtemp(prefix="pelm-pool-")
        self.root = os.path.join(self.directory, "site")
        os.makedirs(self.root)
        for name, text in SITE.items():
            with open(os.path.join(self.root, name), "w") as handle:
                handle.write(text)
        self.socket = os.path.join(self.directory, "socket")
        self.log = os.path.join(self.directory, "stderr")
        self.binary = binary or os.path.abspath(program()[-1])
        self.workers = workers
        self.settings = settings
        self.process = None

    def start(self) -> None:
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            listener.bind(self.socket)
            listener.listen(64)
            env = dict(keep_environment(), **self.settings)
            with open(self.log, "wb") as log:
                self.process = subprocess.Popen([self.binary, "--fcgi-pool", str(self.workers)],
                                                stdin=listener.fileno(), stdout=subprocess.DEVNULL, stderr=log,
                                                env=env, cwd=self.directory)
        finally:
            listener.close()

    def workers_ready(self, test: unittest.TestCase, count: int = None) -> list:
        """The worker pids once count of them (the pool's size) listen."""
        count = count or self.workers

        def listening():
            pids = children(self.process.pid)
            waiting = [pid for pid in pids if self.waits(pid)]
            return pids if len(pids) == count and len(waiting) == count else None
        return wait_for(test, "the workers never all listened; " + self.stderr(), listening)

    @staticmethod
    def waits(pid: int) -> bool:
        """Whether the worker sits on its epoll instance, listening."""
        try:
            targets = [os.readlink("/proc/%d/fd/%s" % (pid, fd)) for fd in os.listdir("/proc/%d/fd" % pid)]
        except OSError:
            return False
        return "anon_inode:[eventpoll]" in targets

    def env(self, page: str = "page.xml", **extra) -> dict:
        env = {"DOCUMENT_ROOT": self.root, "PATH_TRANSLATED": os.path.join(self.root, page)}
        env.update(extra)
        return env

    def connect(self, timeout: float = 60) -> socket.socket:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(timeout)
        sock.connect(self.socket)
        return sock

    def ask(self, env: dict, timeout: float = 60) -> tuple:
        with self.connect(timeout) as sock:
            sock.sendall(request(1, env))
            return read_response(sock)

    def status(self) -> dict:
        out, _ = self.ask({"SCRIPT_NAME": "/status", "QUERY_STRING": "json"})
        return json.loads(out.split(b"\n\n", 1)[1])

    def stop(self) -> int:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                return self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                return -1
        return self.process.returncode

    def remove(self) -> None:
        shutil.rmtree(self.directory, ignore_errors=True)

    def stderr(self) -> str:
        with open(self.log, "rb") as handle:
            return "stderr: %r" % handle.read()[-3000:]


class PoolTest(unittest.TestCase):
    WORKERS = 2
    SETTINGS = {}

    def setUp(self):
        if wrapped():
            self.skipTest("the master starts its workers without the wrapper")
        self.pool = Pool(self.WORKERS, dict(self.SETTINGS, PELM_FCGI_STATUS_PATH="/status"))
        self.pool.start()
        self.first = self.pool.workers_ready(self)

    def tearDown(self):
        status = self.pool.stop()
        leftover = [pid for pid in self.first if os.path.exists("/proc/%d" % pid)]
        log = self.pool.stderr()
        self.pool.remove()
        self.assertEqual(status, 0, "the master's exit status")
        self.assertEqual(leftover, [], "workers outlived the master")
        # The sanitizers of a checked build report in the workers' log.
        for mark in ("AddressSanitizer", "LeakSanitizer", "runtime error:"):
            self.assertNotIn(mark, log)


class Load:
    """Threads that send requests one after the other until stopped; every
    answer that is not the page counts as a failure."""

    def __init__(self, pool: Pool, threads: int):
        self.pool = pool
        self.stopping = threading.Event()
        self.answers = 0
        self.failures = []
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self.run) for _ in range(threads)]

    def run(self):
        while not self.stopping.is_set():
            try:
                answer = self.pool.ask(self.pool.env())
                problem = None if answer == (ANSWER, 0) else "answer %r" % (answer,)
            except (OSError, AssertionError) as error:
                problem = repr(error)
            with self.lock:
                self.answers += 1
                if problem:
                    self.failures.append(problem)

    def __enter__(self):
        for thread in self.threads:
            thread.start()
        return self

    def __exit__(self, *_):
        self.stopping.set()
        for thread in self.threads:
            thread.join(120)

    def wait_for_answers(self, test: unittest.TestCase, count: int):
        start = self.answers
        wait_for(test, "the load got no answers", lambda: self.answers >= start + count, 60)


class Respawn(PoolTest):
    SETTINGS = {"PELM_FCGI_IDLE_TIMEOUT": "60"}

    def test_a_killed_worker_is_replaced_and_only_its_request_fails(self):
        with self.pool.connect() as held:
            # A request whose body never comes: its worker is busy with it.
            env = self.pool.env(CONTENT_LENGTH="10", CONTENT_TYPE="application/x-www-form-urlencoded")
            held.sendall(begin(1, env) + record(STDIN, 1, b"a="))
            victim = wait_for(self, "no worker took the request", lambda: (
                lambda holding: holding[0] if len(holding) == 1 else None)(
                    [pid for pid in self.first if sockets_of(pid) > 1]))
            with Load(self.pool, 2) as load:
                load.wait_for_answers(self, 20)
                os.kill(victim, signal.SIGKILL)
                with self.assertRaises(AssertionError, msg="the killed worker's request was answered"):
                    read_response(held)
                replaced = wait_for(self, "the killed worker was not replaced", lambda: (
                    lambda pids: pids if len(pids) == 2 and victim not in pids else None)(
                        children(self.pool.process.pid)))
                load.wait_for_answers(self, 20)
            self.assertEqual(load.failures, [], "requests other than the killed one failed")
            self.assertIn(victim, self.first)
            self.assertEqual(len(set(replaced) - set(self.first)), 1)
            self.assertIn("worker %d ended by signal 9" % victim, self.pool.stderr())


class Stopping(PoolTest):
    """SIGTERM and SIGQUIT let the request in progress finish before the
    master exits; SIGINT ends every worker at once."""

    def held_request(self) -> socket.socket:
        """A connection whose request waits for the rest of its body, once a
        worker holds it."""
        sock = self.pool.connect()
        env = self.pool.env(CONTENT_LENGTH="4", CONTENT_TYPE="application/x-www-form-urlencoded")
        sock.sendall(begin(1, env) + record(STDIN, 1, b"a="))
        wait_for(self, "no worker took the request", lambda: any(sockets_of(pid) > 1 for pid in self.first))
        return sock

    def stop_gracefully(self, number: int) -> None:
        with self.held_request() as sock:
            self.pool.process.send_signal(number)
            # The idle worker goes; the busy one and the master stay.
            wait_for(self, "the idle worker did not go", lambda: len(children(self.pool.process.pid)) == 1)
            self.assertIsNone(self.pool.process.poll(), "the master left a request behind")
            sock.sendall(record(STDIN, 1, b"=1") + record(STDIN, 1, b""))
            self.assertEqual(read_response(sock), (ANSWER, 0))
        self.assertEqual(self.pool.process.wait(timeout=60), 0)
        self.assertIn("stopping: the workers finish their requests", self.pool.stderr())

    def test_sigterm_lets_the_request_in_progress_finish(self):
        self.stop_gracefully(signal.SIGTERM)

    def test_sigquit_lets_the_request_in_progress_finish(self):
        self.stop_gracefully(signal.SIGQUIT)

    def test_sigint_stops_at_once(self):
        with self.held_request() as sock:
            self.pool.process.send_signal(signal.SIGINT)
            self.assertEqual(self.pool.process.wait(timeout=60), 0)
            # The connection ends unanswered: closed, or reset when the
            # killed worker left bytes unread.
            with self.assertRaises((AssertionError, ConnectionResetError)):
                read_response(sock)
        self.assertEqual([pid for pid in self.first if os.path.exists("/proc/%d" % pid)], [])


class Reload(PoolTest):
    WORKERS = 3

    def setUp(self):
        if wrapped():
            self.skipTest("the master starts its workers without the wrapper")
        self.directory = tempfile.mkdtemp(prefix="pelm-reload-")
        # The program as installed: a copy that an upgrade replaces.
        self.installed = os.path.join(self.directory, "pelm.cgi")
        shutil.copy2(os.path.abspath(program()[-1]), self.installed)
        self.env_file = os.path.join(self.directory, "pelm.env")
        self.write_settings("/ping-before")
        self.pool = Pool(self.WORKERS, {"PELM_ENV_FILE": self.env_file}, binary=self.installed)
        self.pool.start()
        self.first = self.pool.workers_ready(self)

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.directory, ignore_errors=True)

    def write_settings(self, ping: str) -> None:
        with open(self.env_file + ".new", "w") as handle:
            handle.write("# the pool's settings\nPELM_FCGI_PING_PATH=%s\nPELM_FCGI_STATUS_PATH=\"/status\"\n" % ping)
        os.replace(self.env_file + ".new", self.env_file)

    def pong(self, path: str) -> bool:
        out, _ = self.pool.ask({"SCRIPT_NAME": path})
        return out.endswith(b"\n\npong\n")

    def test_reload_under_load_fails_no_request(self):
        self.assertTrue(self.pong("/ping-before"))
        # The upgrade: a new file at the installed path, the running one
        # deleted.
        shutil.copy2(self.installed, self.installed + ".new")
        os.replace(self.installed + ".new", self.installed)
        self.write_settings("/ping-after")
        generations = [set(self.first)]
        with Load(self.pool, 4) as load:
            for _ in range(3):
                load.wait_for_answers(self, 30)
                self.pool.process.send_signal(signal.SIGHUP)
                previous = generations[-1]
                generations.append(set(wait_for(self, "no new generation of workers", lambda: (
                    lambda pids: pids if len(pids) == 3 and not set(pids) & previous else None)(
                        self.pool.workers_ready(self)))))
            load.wait_for_answers(self, 30)
        self.assertEqual(load.failures, [], "requests failed during the reloads")
        self.assertTrue(self.pong("/ping-after"), "the settings file was not read again")
        self.assertFalse(self.pong("/ping-before"))
        status = self.pool.status()
        self.assertEqual(status["reloads"], 3)
        for pid in generations[-1]:
            self.assertFalse(os.readlink("/proc/%d/exe" % pid).endswith(" (deleted)"),
                             "a new worker runs the replaced program")

    def test_a_reload_with_a_bad_file_keeps_the_settings(self):
        with open(self.env_file, "w") as handle:
            handle.write("PELM_FCGI_PING_PATH=/ping-after\nPELM_FCGI_IDLE_TIMEOUT=5s\n")
        self.pool.process.send_signal(signal.SIGHUP)
        wait_for(self, "the refusal was not logged", lambda: "reload refused" in self.pool.stderr())
        self.assertIn("PELM_FCGI_IDLE_TIMEOUT=5s", self.pool.stderr())
        self.assertEqual(children(self.pool.process.pid), self.first)
        self.assertTrue(self.pong("/ping-before"))


class Recycling(PoolTest):
    WORKERS = 1
    SETTINGS = {"PELM_FCGI_MAX_REQUESTS": "3"}

    def test_a_worker_is_replaced_after_its_requests(self):
        for number in range(9):
            self.assertEqual(self.pool.ask(self.pool.env()), (ANSWER, 0), "request %d" % number)
        status = self.pool.status()
        # Three workers served three requests each; the fourth answers.
        self.assertEqual((status["workers_recycled"], status["workers_started"], status["requests"]), (3, 4, 9))
        self.assertEqual([worker["requests"] for worker in status["worker_list"]], [0])
        self.assertNotIn(status["worker_list"][0]["pid"], self.first)
        self.assertNotIn("ended", self.pool.stderr(), "a recycled worker counted as a failure")


class Trickling(PoolTest):
    """More trickling clients than workers, each sending a byte every
    tenth of a second for far longer than the idle time and the deadline:
    every one is cut off, and a request that arrives meanwhile is answered
    long before the trickles would end."""
    SETTINGS = {"PELM_FCGI_IDLE_TIMEOUT": "2", "PELM_REQUEST_TIMEOUT": "3", "PELM_FCGI_GRACE": "1"}
    TRICKLE_SECONDS = 45

    def trickle(self, prefix: bytes, data: bytes, outcome: list) -> None:
        """Sends prefix at once, then data a byte at a time."""
        started = time.monotonic()
        try:
            with self.pool.connect() as sock:
                sock.sendall(prefix)
                for byte in data:
                    if time.monotonic() - started > self.TRICKLE_SECONDS:
                        break
                    sock.sendall(bytes([byte]))
                    time.sleep(0.1)
                outcome.append(("sent all", time.monotonic() - started))
        except OSError:
            outcome.append(("cut off", time.monotonic() - started))

    def test_trickling_clients_do_not_hold_the_workers(self):
        body_env = self.pool.env(CONTENT_LENGTH="100000", CONTENT_TYPE="application/x-www-form-urlencoded")
        # a request's head a byte at a time; a body a byte at a time
        trickles = [(b"", request(1, self.pool.env(PADDING="x" * 60000))),
                    (begin(1, body_env), record(STDIN, 1, b"a=" + b"x" * 60000))]
        outcomes = []
        threads = [threading.Thread(target=self.trickle, args=trickles[i % 2] + (outcomes,))
                   for i in range(self.WORKERS + 1)]
        for thread in threads:
            thread.start()
        try:
            time.sleep(0.5)
            started = time.monotonic()
            answer = self.pool.ask(self.pool.env(), timeout=self.TRICKLE_SECONDS + 30)
            waited = time.monotonic() - started
        finally:
            for thread in threads:
                thread.join(self.TRICKLE_SECONDS + 30)
        self.assertEqual(answer, (ANSWER, 0))
        self.assertLess(waited, self.TRICKLE_SECONDS - 10, "the request waited for the trickling clients")
        self.assertEqual([kind for kind, _ in outcomes], ["cut off"] * (self.WORKERS + 1))
        # A head cut off between two of its parameters is no request; a
        # body cut short is no smaller form, but a bad request.
        status = self.pool.status()
        self.assertEqual((status["requests"], status["answers_2xx"], status["answers_4xx"]), (2, 1, 1))


class Deadlines(PoolTest):
    """Long enough for any page of the site to be served in time on a slow
    machine, short for the tests that wait for it."""
    WORKERS = 1
    SETTINGS = {"PELM_REQUEST_TIMEOUT": "3", "PELM_FCGI_GRACE": "1"}

    def test_a_transform_that_never_ends_answers_503(self):
        for page in ("spin.xml", "spin.xml"):
            self.assertEqual(self.pool.ask(self.pool.env(page)), (DEADLINE, 0))
        # The same worker serves on, without the deadline of the last one.
        self.assertEqual(self.pool.ask(self.pool.env()), (ANSWER, 0))
        self.assertEqual(children(self.pool.process.pid), self.first)
        status = self.pool.status()
        self.assertEqual((status["deadlines_reached"], status["answers_5xx"], status["answers_2xx"]), (2, 2, 1))

    def test_a_body_that_does_not_come_in_time_answers_503(self):
        env = self.pool.env(CONTENT_LENGTH="10", CONTENT_TYPE="application/x-www-form-urlencoded")
        with self.pool.connect() as sock:
            sock.sendall(begin(1, env) + record(STDIN, 1, b"a=1"))
            self.assertEqual(read_response(sock), (DEADLINE, 0))
            # The connection that carried it serves nothing more.
            self.assertTrue(closed_within(sock, 30))
        self.assertEqual(self.pool.ask(self.pool.env()), (ANSWER, 0))

    def test_a_worker_stuck_past_the_grace_time_is_killed_and_replaced(self):
        with self.pool.connect() as sock:
            sock.sendall(request(1, self.pool.env("stuck.xml")))
            with self.assertRaises(AssertionError):
                read_response(sock)
        replaced = wait_for(self, "the stuck worker was not replaced",
                            lambda: (lambda pids: pids if pids and pids != self.first else None)(
                                children(self.pool.process.pid)))
        self.assertEqual(self.pool.ask(self.pool.env()), (ANSWER, 0))
        self.assertEqual(self.pool.status()["workers_killed"], 1)
        self.assertNotEqual(replaced, self.first)
        self.assertIn("overran its deadline", self.pool.stderr())


class CgiDeadline(unittest.TestCase):
    """A CGI run keeps to PELM_REQUEST_TIMEOUT of its environment, and
    names the setting when its value cannot be used."""

    def test_cases(self):
        directory = tempfile.mkdtemp(prefix="pelm-cgi-deadline-")
        try:
            for name, text in SITE.items():
                with open(os.path.join(directory, name), "w") as handle:
                    handle.write(text)
            base = dict(keep_environment(), GATEWAY_INTERFACE="CGI/1.1", REQUEST_METHOD="GET",
                        DOCUMENT_ROOT=directory)
            # name, page, PELM_REQUEST_TIMEOUT, expected output
            cases = [
                ("a transform that never ends", "spin.xml", "1", DEADLINE),
                ("a page in time", "page.xml", "600", ANSWER),
                ("no limit", "page.xml", "0", ANSWER),
                ("seconds with a unit", "page.xml", "5s", error_page(
                    "A setting has a value that cannot be used.(PELM_REQUEST_TIMEOUT)").encode()),
                ("a fraction", "page.xml", "1.5", error_page(
                    "A setting has a value that cannot be used.(PELM_REQUEST_TIMEOUT)").encode()),
            ]
            for name, page, seconds, expected in cases:
                with self.subTest(case=name):
                    env = dict(base, PATH_TRANSLATED=os.path.join(directory, page), PELM_REQUEST_TIMEOUT=seconds)
                    result = subprocess.run(program(), env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, timeout=120)
                    self.assertEqual((result.stdout, result.returncode), (expected, 0))
        finally:
            shutil.rmtree(directory, ignore_errors=True)


class StatusAndPing(PoolTest):
    SETTINGS = {"PELM_FCGI_PING_PATH": "/ping"}

    def test_answers_by_script_name_then_path_info(self):
        # name, variables, whether the answer is pong
        cases = [
            ("ping as SCRIPT_NAME", {"SCRIPT_NAME": "/ping"}, True),
            ("ping as PATH_INFO", {"SCRIPT_NAME": "/pelm.fcgi", "PATH_INFO": "/ping"}, True),
            ("ping with a query", {"SCRIPT_NAME": "/ping", "QUERY_STRING": "full"}, True),
            ("another path", {"SCRIPT_NAME": "/pings"}, False),
            ("the path's prefix", {"SCRIPT_NAME": "/pin"}, False),
        ]
        for name, env, pong in cases:
            with self.subTest(case=name):
                out, _ = self.pool.ask(dict(self.pool.env(), **env))
                self.assertEqual(out == b"Content-type: text/plain\nCache-Control: no-store\n\npong\n", pong, out)

    def test_status_counts_every_worker_s_answers(self):
        for page in ("page.xml", "missing.xml", "page.xml"):
            self.pool.ask(self.pool.env(page))
        text, _ = self.pool.ask({"SCRIPT_NAME": "/status"})
        self.assertTrue(text.startswith(b"Content-type: text/plain; charset=UTF-8\n"), text)
        lines = dict(line.split(": ", 1) for line in text.decode().split("\n\n", 1)[1].splitlines()
                     if not line.startswith("worker "))
        self.assertEqual({key: lines[key] for key in ("workers", "requests", "answers 2xx", "answers 5xx",
                                                      "lock waits", "workers killed")},
                         {"workers": "2", "requests": "3", "answers 2xx": "2", "answers 5xx": "1",
                          "lock waits": "0", "workers killed": "0"})
        # The worker answering is busy; the other may still be finishing
        # the last page.
        self.assertGreaterEqual(int(lines["busy workers"]), 1)
        self.assertEqual(int(lines["busy workers"]) + int(lines["idle workers"]), 2)
        for query in ("json", "a=1&json", "json=1"):
            with self.subTest(query=query):
                out, _ = self.pool.ask({"PATH_INFO": "/status", "QUERY_STRING": query})
                head, body = out.split(b"\n\n", 1)
                self.assertIn(b"Content-type: application/json", head)
                status = json.loads(body)
                self.assertEqual((status["requests"], status["answers_2xx"], status["answers_5xx"]), (3, 2, 1))
                self.assertEqual(sorted(worker["pid"] for worker in status["worker_list"]), self.first)
                self.assertIn(os.path.basename(status["slowest_request"]["page"]), ("page.xml", "missing.xml"))


    def test_status_counts_the_store_s_lock_waits(self):
        with open(os.path.join(self.pool.root, "locked.xml"), "w") as handle:
            handle.write(command_page(action("remove", "/list/item")))
        with open(os.path.join(self.pool.root, "data.xml"), "w") as handle:
            handle.write(stored("<list>", "  <item/>", "</list>"))
        # A lock directory without an owner record is young, so in use.
        os.mkdir(os.path.join(self.pool.root, "data.xml.d"))
        out, _ = self.pool.ask(self.pool.env("locked.xml"))
        self.assertTrue(out.startswith(b"Status: 503 Service Unavailable\nRetry-After: 2\n"), out)
        os.rmdir(os.path.join(self.pool.root, "data.xml.d"))
        out, _ = self.pool.ask(self.pool.env("locked.xml"))
        self.assertFalse(out.startswith(b"Status:"), out)
        status = self.pool.status()
        self.assertEqual((status["lock_waits"], status["lock_timeouts"], status["locks_broken"],
                          status["answers_5xx"], status["answers_2xx"]), (1, 1, 0, 1, 1))


class BadSettings(unittest.TestCase):
    """A setting that cannot be used stops the start, naming it, in a pool
    and in a process on its own; nothing is served with another value."""

    def test_cases(self):
        # setting, value
        cases = [
            ("PELM_FCGI_IDLE_TIMEOUT", "5s"),
            ("PELM_FCGI_IDLE_TIMEOUT", "abc"),
            ("PELM_FCGI_WORKERS", "0"),
            ("PELM_FCGI_WORKERS", "257"),
            ("PELM_FCGI_MAX_REQUESTS", "-1"),
            ("PELM_REQUEST_TIMEOUT", "1.5"),
            ("PELM_FCGI_GRACE", "ten"),
            ("PELM_FCGI_STATUS_PATH", "status"),
            ("PELM_MAX_BODY_SIZE", "lots"),
            ("PELM_CACHE_SIZE", "12MB"),
            ("PELM_LOCK_WAIT", "soon"),
        ]
        directory = tempfile.mkdtemp(prefix="pelm-bad-settings-")
        try:
            for setting, value in cases:
                for mode, arguments in (("pool", ["--fcgi-pool", "2"]), ("one process", [])):
                    with self.subTest(setting=setting, value=value, mode=mode):
                        result = self.start(directory, arguments, {setting: value})
                        self.assertEqual(result.returncode, 1)
                        self.assertIn(("%s=%s cannot be used" % (setting, value)).encode(), result.stderr)
            env_file = os.path.join(directory, "pelm.env")
            # file content, what the message must say
            files = [
                ("PELM_FCGI_WORKERS=2\nnot a setting\n", "pelm.env: line 2 is not NAME=value"),
                ("PELM_FCGI_MAX_REQUESTS='many'\n", "PELM_FCGI_MAX_REQUESTS=many cannot be used"),
                (None, "pelm.env: No such file or directory"),
            ]
            for content, message in files:
                for mode, arguments in (("pool", ["--fcgi-pool", "2"]), ("one process", [])):
                    with self.subTest(file=content, mode=mode):
                        if os.path.exists(env_file):
                            os.remove(env_file)
                        if content is not None:
                            with open(env_file, "w") as handle:
                                handle.write(content)
                        result = self.start(directory, arguments, {"PELM_ENV_FILE": env_file})
                        self.assertEqual(result.returncode, 1)
                        self.assertIn(message.encode(), result.stderr)
        finally:
            shutil.rmtree(directory, ignore_errors=True)

    def start(self, directory: str, arguments: list, settings: dict) -> subprocess.CompletedProcess:
        path = os.path.join(directory, "socket")
        if os.path.exists(path):
            os.remove(path)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            listener.bind(path)
            listener.listen(4)
            return subprocess.run(program() + arguments, stdin=listener.fileno(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, env=dict(keep_environment(), **settings), timeout=60)
        finally:
            listener.close()


class Listen(unittest.TestCase):
    """--listen: the pool opens its own socket, local or TCP, and removes a
    local one when it stops."""

    def test_local_and_tcp(self):
        if wrapped():
            self.skipTest("the master starts its workers without the wrapper")
        directory = tempfile.mkdtemp(prefix="pelm-listen-")
        try:
            with open(os.path.join(directory, "page.xml"), "w") as handle:
                handle.write(PAGE)
            with open(os.path.join(directory, "greeting.txt"), "w") as handle:
                handle.write("hello\n")
            env = {"DOCUMENT_ROOT": directory, "PATH_TRANSLATED": os.path.join(directory, "page.xml")}
            path = os.path.join(directory, "pool.sock")
            # A stale socket file of an earlier run is replaced.
            stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            stale.bind(path)
            stale.close()
            for address, family in ((path, socket.AF_UNIX), ("127.0.0.1:0", socket.AF_INET)):
                with self.subTest(address=address):
                    process = subprocess.Popen(program() + ["--fcgi-pool", "1", "--listen", address],
                                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.PIPE, env=keep_environment())
                    try:
                        target = path if family == socket.AF_UNIX else self.tcp_address(process)
                        answer = self.ask(family, target, env)
                    finally:
                        process.send_signal(signal.SIGTERM)
                        self.assertEqual(process.wait(timeout=60), 0)
                        process.stderr.close()
                    self.assertEqual(answer, (ANSWER, 0))
            self.assertFalse(os.path.exists(path), "the local socket was left behind")
            with self.subTest(address="systemd's descriptor 3"):
                activated = os.path.join(directory, "activated.sock")
                listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                listener.bind(activated)
                listener.listen(16)
                # The shell's pid is the program's once it execs.
                command = ["sh", "-c", 'LISTEN_PID=$$ LISTEN_FDS=1 exec "$@"', "sh"] + program() + [
                    "--fcgi-pool", "2"]
                try:
                    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.PIPE, env=keep_environment(), pass_fds=(3,),
                                               preexec_fn=lambda: os.dup2(listener.fileno(), 3))
                finally:
                    listener.close()
                try:
                    answers = [self.ask(socket.AF_UNIX, activated, env) for _ in range(4)]
                finally:
                    process.send_signal(signal.SIGTERM)
                    self.assertEqual(process.wait(timeout=60), 0)
                    process.stderr.close()
                self.assertEqual(answers, [(ANSWER, 0)] * 4)
        finally:
            shutil.rmtree(directory, ignore_errors=True)

    def tcp_address(self, process: subprocess.Popen) -> tuple:
        """The port the master listens on, from its socket in /proc."""
        def port():
            for fd in os.listdir("/proc/%d/fd" % process.pid):
                try:
                    target = os.readlink("/proc/%d/fd/%s" % (process.pid, fd))
                except OSError:
                    continue
                if target.startswith("socket:["):
                    inode = target[8:-1]
                    with open("/proc/net/tcp") as table:
                        for line in table.readlines()[1:]:
                            fields = line.split()
                            if fields[9] == inode and fields[3] == "0A":
                                return int(fields[1].split(":")[1], 16)
            return None
        return ("127.0.0.1", wait_for(self, "the pool never listened", port))

    def ask(self, family, target, env) -> tuple:
        deadline = time.monotonic() + 30
        while True:
            try:
                with socket.socket(family, socket.SOCK_STREAM) as sock:
                    sock.settimeout(60)
                    sock.connect(target)
                    sock.sendall(request(1, env))
                    return read_response(sock)
            except (ConnectionRefusedError, FileNotFoundError):
                self.assertLess(time.monotonic(), deadline, "the pool never listened")
                time.sleep(0.02)


if __name__ == "__main__":
    unittest.main(verbosity=2)
