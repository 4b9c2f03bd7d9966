"""Runs the example site under a real lighttpd for the served tests.

`Server` lays out a runtime directory with the configuration writer of
tools/serve (`tools/serve --configure`), starts lighttpd in the foreground on
a free loopback port and stops it again by its pid. The runtime directory
holds a copy of examples/site (the document root), the stored data copied
from examples/data, the page handler and the server's logs.

PELM_CGI names the built program and PELM_SOURCE_DIR the source tree (both
set by CTest). `run_tests` runs a module's tests with the server up and
stops it whatever their outcome.
"""

import ctypes
import http.client
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
from dataclasses import dataclass
from typing import Dict, List, Optional

START_TIMEOUT = 60.0
REQUEST_TIMEOUT = 120.0
SANITIZER_MARKS = (b"AddressSanitizer", b"LeakSanitizer", b"runtime error:", b"UndefinedBehaviorSanitizer")


def find_lighttpd() -> Optional[str]:
    found = shutil.which("lighttpd")
    if found:
        return found
    return "/usr/sbin/lighttpd" if os.access("/usr/sbin/lighttpd", os.X_OK) else None


def source_dir() -> str:
    value = os.environ.get("PELM_SOURCE_DIR")
    if value:
        return value
    return os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def program() -> str:
    value = os.environ.get("PELM_CGI")
    if not value:
        raise SystemExit("PELM_CGI must name the built pelm.cgi")
    return os.path.abspath(value)


def free_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def die_with_parent() -> None:
    """Run in the child before exec: the server gets SIGTERM if the test
    process dies, for example when CTest's timeout kills it."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        pr_set_pdeathsig = 1
        libc.prctl(pr_set_pdeathsig, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


# Fields of a writer in the store's scratch names, a host name with dots
# among them.
SCRATCH_FIELDS = [{"HOST": "web1", "NAMESPACE": "4026531836", "PID": "4242"},
                  {"HOST": "web1.example.org", "NAMESPACE": "4026531836", "PID": "7"}]


def store_leftovers(stored: str) -> List[str]:
    """Every name that the store may leave beside the stored file `stored`
    (a path below the document root), as `pelm.cgi --store-names` lists
    them, with example fields in the scratch names."""
    output = subprocess.run([program(), "--store-names"], check=True, capture_output=True,
                            timeout=REQUEST_TIMEOUT).stdout.decode("ascii")
    suffixes = [line for line in output.splitlines() if line]
    if not suffixes:
        raise SystemExit("pelm.cgi --store-names printed nothing")
    names = []
    for suffix in suffixes:
        for values in SCRATCH_FIELDS if "HOST" in suffix else SCRATCH_FIELDS[:1]:
            name = suffix
            for field, value in values.items():
                name = name.replace(field, value)
            names.append(stored + name)
    return sorted(set(names))


def lay_out_leftovers(root: str, names: List[str], content: str) -> None:
    """Makes the names below root: one that another name is below is a
    directory (a lock and its record), the others files holding content."""
    for name in names:
        path = os.path.join(root, name)
        if any(other.startswith(name + "/") for other in names):
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as handle:
                handle.write(content)


@dataclass
class Response:
    status: int
    reason: str
    headers: Dict[str, str]
    body: bytes

    def header(self, name: str) -> str:
        return self.headers.get(name.lower(), "")


class Server:
    def __init__(self) -> None:
        self.runtime = tempfile.mkdtemp(prefix="pelm-served-")
        self.process: Optional[subprocess.Popen] = None
        self.port = 0

    @property
    def site(self) -> str:
        return os.path.join(self.runtime, "site")

    @property
    def data(self) -> str:
        return os.path.join(self.runtime, "data")

    def log(self, name: str) -> bytes:
        path = os.path.join(self.runtime, "log", name)
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as handle:
            return handle.read()

    def start(self) -> None:
        lighttpd = find_lighttpd()
        if lighttpd is None:
            raise RuntimeError("lighttpd is not installed")
        problem = ""
        for _ in range(5):
            self.port = free_port()
            self.configure()
            problem = self.launch(lighttpd)
            if not problem:
                return
        raise RuntimeError("lighttpd did not start: " + problem)

    def configure(self) -> None:
        serve = os.path.join(source_dir(), "tools", "serve")
        subprocess.run(["sh", serve, "--configure", self.runtime, str(self.port), program()],
                       check=True, timeout=REQUEST_TIMEOUT)

    def launch(self, lighttpd: str) -> str:
        """Starts the server; returns an empty text once it accepts
        connections, or what went wrong."""
        config = os.path.join(self.runtime, "lighttpd.conf")
        self.process = subprocess.Popen([lighttpd, "-D", "-f", config], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        preexec_fn=die_with_parent)
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                output = self.process.stdout.read().decode("utf-8", "replace")
                self.process = None
                return output + self.log("error.log").decode("utf-8", "replace")
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return ""
            except OSError:
                time.sleep(0.05)
        self.stop()
        return "no connection within %d seconds" % START_TIMEOUT

    def stop(self) -> None:
        process, self.process = self.process, None
        if process is None:
            return
        if process.poll() is None:
            os.kill(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.kill(process.pid, signal.SIGKILL)
                process.wait()
        process.stdout.close()

    def remove(self) -> None:
        shutil.rmtree(self.runtime, ignore_errors=True)

    def url(self, path: str) -> str:
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def request(self, method: str, path: str, body: Optional[bytes] = None,
                headers: Optional[Dict[str, str]] = None) -> Response:
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=REQUEST_TIMEOUT)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            answer = connection.getresponse()
            data = answer.read()
            fields = {name.lower(): value for name, value in answer.getheaders()}
            return Response(answer.status, answer.reason, fields, data)
        finally:
            connection.close()

    def get(self, path: str, headers: Optional[Dict[str, str]] = None) -> Response:
        return self.request("GET", path, headers=headers)

    def post_form(self, path: str, fields, encoding: str = "utf-8") -> Response:
        """Posts url-encoded fields, each encoded in the given character
        set, as browsers do for a page served in that character set."""
        body = urllib.parse.urlencode(fields, encoding=encoding).encode("ascii")
        return self.request("POST", path, body=body,
                            headers={"Content-Type": "application/x-www-form-urlencoded"})

    def write_site_file(self, path: str, content: str) -> None:
        """Adds a file to this server's copy of the site (never the source)."""
        full = os.path.join(self.site, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as handle:
            handle.write(content)

    def sanitizer_reports(self) -> str:
        log = self.log("cgi.log")
        if any(mark in log for mark in SANITIZER_MARKS):
            return log.decode("utf-8", "replace")[-4000:]
        return ""


def skip_reason() -> str:
    """Why the served tests cannot run here, or an empty text. On CI a
    missing server is a failure, since tools/test installs it."""
    if find_lighttpd() is None:
        return "lighttpd is not installed (tools/test installs it)"
    return ""


# The server of the running test module, started by run_tests.
SERVER: Optional[Server] = None


def run_tests(extra_skip: str = "") -> None:
    """Runs the calling module's tests against a started server, then stops
    the server and removes its runtime directory whatever the outcome."""
    global SERVER
    reason = skip_reason() or extra_skip
    if reason:
        if os.environ.get("CI"):
            raise SystemExit("cannot run the served tests on CI: " + reason)
        print("skipped: " + reason)
        raise SystemExit(0)
    SERVER = Server()
    outcome = None
    try:
        SERVER.start()
        suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules["__main__"])
        outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        SERVER.stop()
        reports = SERVER.sanitizer_reports()
        if reports:
            print("sanitizer reports in the program's error log:\n" + reports)
        if outcome is not None and not outcome.wasSuccessful():
            print("program's error log (tail):\n" + SERVER.log("cgi.log").decode("utf-8", "replace")[-4000:])
        SERVER.remove()
    raise SystemExit(0 if outcome.wasSuccessful() and not reports else 1)
