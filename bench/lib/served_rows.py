"""The served rows: lighttpd on the loopback address runs pelm.cgi and the
PHP script as CGI programs, and hands the PHP script to php-fpm over
FastCGI; wrk loads each in turn. Every server started here is ended by its
process id when the measurement ends, also when it fails."""

import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import time
import urllib.request
from dataclasses import dataclass
from typing import Dict, List

from measure import BenchError

LIGHTTPD_CONF = """server.document-root = "{root}"
server.bind = "127.0.0.1"
server.port = {port}
server.modules = ("mod_cgi", "mod_fastcgi")
server.errorlog = "{work}/lighttpd.log"
server.pid-file = "{work}/lighttpd.pid"
$HTTP["url"] =~ "^/fpm/" {{
  fastcgi.server = (".php" => (("socket" => "{work}/fpm.sock", "check-local" => "enable")))
}} else {{
  cgi.assign = (".cgi" => "", ".php" => "{php_cgi}")
}}
"""

# The pool has as many workers as wrk has connections; php.ini is php-fpm's
# default one.
FPM_CONF = """[global]
pid = {work}/fpm.pid
error_log = {work}/fpm.log
daemonize = no
[bench]
listen = {work}/fpm.sock
pm = static
pm.max_children = {children}
"""


@dataclass
class Load:
    label: str
    path: str  # URL path and query


@dataclass
class LoadResult:
    label: str
    rates: List[float]

    def median(self) -> float:
        return statistics.median(self.rates)


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, what: str, seconds: float = 10.0) -> None:
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise BenchError(f"{what} did not come up within {seconds:.0f} s")


def port_open(port: int) -> bool:
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def stop(process: subprocess.Popen) -> None:
    if process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Servers:
    """lighttpd and php-fpm for the duration of a with block; the programs
    are copied into the site's cgi-bin under their own names."""

    def __init__(self, site_root: str, work: str, programs: List[str], connections: int):
        self.root = site_root
        self.work = work
        self.programs = programs
        self.connections = connections
        self.port = 0
        self.processes: List[subprocess.Popen] = []

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            stop(process)
        self.processes = []

    def write(self, name: str, text: str) -> str:
        path = os.path.join(self.work, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def start(self) -> None:
        os.makedirs(self.work, exist_ok=True)
        cgi_bin = os.path.join(self.root, "cgi-bin")
        os.makedirs(cgi_bin, exist_ok=True)
        for program in self.programs:
            shutil.copy2(program, os.path.join(cgi_bin, os.path.basename(program)))
        sock = os.path.join(self.work, "fpm.sock")
        if os.path.exists(sock):
            os.unlink(sock)
        fpm = shutil.which("php-fpm8.2") or shutil.which("php-fpm")
        if fpm is None:
            raise BenchError("php-fpm not found")
        fpm_conf = self.write("fpm.conf", FPM_CONF.format(work=self.work, children=self.connections))
        self.spawn([fpm, "-F", "-R", "-y", fpm_conf], "fpm.out")
        wait_for(lambda: os.path.exists(sock), "php-fpm")
        self.port = free_port()
        conf = self.write("lighttpd.conf", LIGHTTPD_CONF.format(
            root=self.root, port=self.port, work=self.work, php_cgi=shutil.which("php-cgi")))
        self.spawn(["lighttpd", "-D", "-f", conf], "lighttpd.out")
        wait_for(lambda: port_open(self.port), "lighttpd")

    def spawn(self, argv: List[str], log: str) -> None:
        out = open(os.path.join(self.work, log), "wb")
        self.processes.append(subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=out))
        out.close()
        if self.processes[-1].poll() is not None:
            raise BenchError(f"{argv[0]} exited at once (see {self.work}/{log})")

    def url(self, path: str) -> str:
        return f"http://127.0.0.1:{self.port}{path}"

    def fetch(self, path: str) -> bytes:
        with urllib.request.urlopen(self.url(path), timeout=30) as response:
            if response.status != 200:
                raise BenchError(f"{path}: status {response.status}")
            return response.read()


WRK_RATE = re.compile(r"^Requests/sec:\s+([0-9.]+)", re.M)
WRK_BAD = re.compile(r"^\s*(Non-2xx or 3xx responses|Socket errors):\s*(.*)$", re.M)


def wrk(url: str, connections: int, threads: int, seconds: float) -> float:
    argv = ["wrk", "-t", str(threads), "-c", str(connections), "-d", f"{seconds:g}s", url]
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=seconds + 60)
    text = done.stdout.decode()
    rate = WRK_RATE.search(text)
    if done.returncode != 0 or rate is None:
        raise BenchError(f"wrk failed on {url}: {text.strip()}")
    bad = WRK_BAD.search(text)
    if bad is not None:
        raise BenchError(f"wrk on {url}: {bad.group(1)}: {bad.group(2)}")
    return float(rate.group(1))


def measure(servers: Servers, loads: List[Load], rounds: int, seconds: float,
            connections: int) -> Dict[str, LoadResult]:
    """Rounds of one wrk run per load; the order rotates from round to round."""
    threads = min(connections, 2)
    results = {load.label: LoadResult(load.label, []) for load in loads}
    for r in range(rounds):
        order = loads[r % len(loads):] + loads[:r % len(loads)]
        for load in order:
            results[load.label].rates.append(wrk(servers.url(load.path), connections, threads, seconds))
    return results
