"""The FastCGI pool under load through nginx, as an administrator tries it:
pelm.cgi --fcgi-pool behind nginx on the loopback address, wrk on the
small-transform page, and while it runs: a worker killed with SIGKILL, the
pool reloaded with SIGHUP, workers recycled every few hundred requests;
then trickling FastCGI clients (one more than there are workers) while a
GET is timed, a transform that never ends, and the status answer through
nginx's localhost-only location. Prints one line per scenario with wrk's
requests per second and the answers that were not 2xx or that failed.

Every process started here is ended by its process id, also on failure.
Nothing here is a test: performance is never checked by CTest."""

import argparse
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "lib"))

from fixtures import translate_page, write_catalog, COMMITTED  # noqa: E402
from serve import free_port, port_open, stop, wait_for  # noqa: E402

NGINX_CONF = """{user}worker_processes 4;
pid {work}/nginx.pid;
error_log {work}/nginx-error.log;
events {{
  worker_connections 1024;
}}
http {{
  access_log off;
  client_body_temp_path {work}/nginx-body;
  fastcgi_temp_path {work}/nginx-fastcgi;
  proxy_temp_path {work}/nginx-proxy;
  uwsgi_temp_path {work}/nginx-uwsgi;
  scgi_temp_path {work}/nginx-scgi;
  server {{
    listen 127.0.0.1:{port};
    root {root};
    location = /pelm-status {{
      allow 127.0.0.1;
      allow ::1;
      deny all;
      include /etc/nginx/fastcgi_params;
      fastcgi_pass unix:{work}/pelm.sock;
    }}
    location ~ \\.pelm$ {{
      include /etc/nginx/fastcgi_params;
      fastcgi_param PATH_INFO $fastcgi_script_name;
      fastcgi_param PATH_TRANSLATED $document_root$fastcgi_script_name;
      fastcgi_pass unix:{work}/pelm.sock;
    }}
  }}
}}
"""

SPIN_XSL = """<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><xsl:call-template name="t"><xsl:with-param name="d" select="0"/></xsl:call-template></xsl:template>
<xsl:template name="t"><xsl:param name="d"/><xsl:if test="$d &lt; 40">
<xsl:call-template name="t"><xsl:with-param name="d" select="$d + 1"/></xsl:call-template>
<xsl:call-template name="t"><xsl:with-param name="d" select="$d + 1"/></xsl:call-template>
</xsl:if></xsl:template>
</xsl:stylesheet>"""


def write(path: str, text: str) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def prepare_site(root: str) -> None:
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    write_catalog(os.path.join(root, "small.xml"), 1000)
    shutil.copy2(os.path.join(COMMITTED, "catalog.xsl"), os.path.join(root, "catalog.xsl"))
    write(os.path.join(root, "small.pelm"), translate_page("small.xml"))
    write(os.path.join(root, "in.xml"), "<a/>")
    write(os.path.join(root, "spin.xsl"), SPIN_XSL)
    write(os.path.join(root, "spin.pelm"), translate_page("in.xml").replace("catalog.xsl", "spin.xsl"))


class Servers:
    """The pool and nginx for the duration of a with block."""

    def __init__(self, pelm: str, work: str, root: str, workers: int, settings: dict):
        self.pelm, self.work, self.root, self.workers, self.settings = pelm, work, root, workers, settings
        self.processes = []
        self.port = 0

    def __enter__(self):
        os.makedirs(self.work, exist_ok=True)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PELM_FCGI_STATUS_PATH": "/pelm-status"}
        env.update(self.settings)
        with open(os.path.join(self.work, "pool.log"), "ab") as log:
            self.processes.append(subprocess.Popen(
                [self.pelm, "--fcgi-pool", str(self.workers), "--listen", os.path.join(self.work, "pelm.sock")],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env))
        wait_for(lambda: len(self.worker_pids()) == self.workers, "the pool", 20)
        self.port = free_port()
        conf = os.path.join(self.work, "nginx.conf")
        user = "user root;\n" if os.geteuid() == 0 else ""
        write(conf, NGINX_CONF.format(user=user, work=self.work, port=self.port, root=self.root))
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        with open(os.path.join(self.work, "nginx.out"), "ab") as out:
            self.processes.append(subprocess.Popen(
                [nginx, "-p", self.work, "-e", os.path.join(self.work, "nginx-error.log"), "-c", conf,
                 "-g", "daemon off;"], stdin=subprocess.DEVNULL, stdout=out, stderr=out))
        wait_for(lambda: port_open(self.port), "nginx", 20)
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            stop(process)
        self.processes = []

    @property
    def master(self) -> int:
        return self.processes[0].pid

    def worker_pids(self) -> list:
        try:
            with open(f"/proc/{self.master}/task/{self.master}/children") as handle:
                return [int(pid) for pid in handle.read().split()]
        except OSError:
            return []

    def get(self, path: str) -> tuple:
        started = time.monotonic()
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}{path}", timeout=300) as answer:
                return answer.status, answer.read(), time.monotonic() - started
        except urllib.error.HTTPError as error:
            return error.code, error.read(), time.monotonic() - started


def wrk(port: int, seconds: int, connections: int, during=None) -> dict:
    """One wrk run; during, if given, runs in a thread meanwhile."""
    command = ["wrk", "-t", "4", "-c", str(connections), "-d", f"{seconds}s", "--latency",
               f"http://127.0.0.1:{port}/small.pelm"]
    thread = threading.Thread(target=during) if during else None
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if thread:
        thread.start()
    output, _ = process.communicate(timeout=seconds + 120)
    if thread:
        thread.join()
    rate = re.search(r"Requests/sec:\s+([\d.]+)", output)
    total = re.search(r"(\d+) requests in", output)
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", output)
    errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", output)
    p99 = re.search(r"99%\s+([\d.]+\w+)", output)
    return {"rps": float(rate.group(1)) if rate else 0.0, "requests": int(total.group(1)) if total else 0,
            "non2xx": int(bad.group(1)) if bad else 0,
            "socket_errors": sum(int(n) for n in errors.groups()) if errors else 0,
            "p99": p99.group(1) if p99 else "?"}


def report(name: str, result: dict, extra: str = "") -> None:
    print(f"{name:28} {result['rps']:9.0f} req/s  p99 {result['p99']:>8}  requests {result['requests']:7}  "
          f"non-2xx {result['non2xx']}  socket errors {result['socket_errors']}  {extra}", flush=True)


def status_line(servers: Servers, name: str) -> str:
    _, body, _ = servers.get("/pelm-status")
    for line in body.decode().splitlines():
        if line.startswith(name + ":"):
            return line
    return name + ": ?"


def fastcgi_request(env: dict) -> bytes:
    """The records of one FastCGI request without a body."""
    def record(kind: int, content: bytes) -> bytes:
        return struct.pack(">BBHHBx", 1, kind, 1, len(content), 0) + content

    def length(size: int) -> bytes:
        return bytes([size]) if size < 128 else struct.pack(">I", size | 0x80000000)
    pairs = b"".join(length(len(name)) + length(len(value)) + name.encode() + value.encode()
                     for name, value in env.items())
    return (record(1, struct.pack(">HB5x", 1, 0)) + record(4, pairs) + record(4, b"") + record(5, b""))


def trickle(socket_path: str, data: bytes, seconds: float, outcome: list) -> None:
    started = time.monotonic()
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
            sock.connect(socket_path)
            for byte in data:
                if time.monotonic() - started > seconds:
                    break
                sock.sendall(bytes([byte]))
                time.sleep(0.2)
        outcome.append("held to the end")
    except OSError:
        outcome.append("cut off after %.1f s" % (time.monotonic() - started))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pelm", required=True, help="the pelm.cgi to measure")
    parser.add_argument("--work", default=os.path.join(HERE, "..", "out", "pool"))
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--connections", type=int, default=32)
    parser.add_argument("--seconds", type=int, default=10)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    root = os.path.join(work, "site")
    prepare_site(root)
    pelm = os.path.abspath(args.pelm)
    settings = {"PELM_REQUEST_TIMEOUT": "3", "PELM_FCGI_GRACE": "2", "PELM_FCGI_IDLE_TIMEOUT": "2"}

    with Servers(pelm, os.path.join(work, "steady"), root, args.workers, settings) as servers:
        report("steady", wrk(servers.port, args.seconds, args.connections))

        def kill_one():
            time.sleep(args.seconds / 2)
            os.kill(servers.worker_pids()[0], signal.SIGKILL)
        report("kill -9 of one worker", wrk(servers.port, args.seconds, args.connections, kill_one))

        def reload_three_times():
            for _ in range(3):
                time.sleep(args.seconds / 4)
                os.kill(servers.master, signal.SIGHUP)
        report("3 x SIGHUP reload", wrk(servers.port, args.seconds, args.connections, reload_three_times),
               status_line(servers, "reloads"))

        outcome = []
        env = {"DOCUMENT_ROOT": root, "PATH_TRANSLATED": os.path.join(root, "small.pelm"), "PAD": "x" * 5000}
        threads = [threading.Thread(target=trickle, args=(os.path.join(servers.work, "pelm.sock"),
                                                           fastcgi_request(env), 60, outcome))
                   for _ in range(args.workers + 1)]
        for thread in threads:
            thread.start()
        time.sleep(0.5)
        status, _, took = servers.get("/small.pelm")
        for thread in threads:
            thread.join()
        print(f"{args.workers + 1} trickling clients: GET answered {status} after {took:.2f} s; "
              f"the clients: {', '.join(sorted(set(outcome)))}", flush=True)

        status, _, took = servers.get("/spin.pelm")
        print(f"transform that never ends: {status} after {took:.2f} s "
              f"(PELM_REQUEST_TIMEOUT={settings['PELM_REQUEST_TIMEOUT']})", flush=True)
        _, body, _ = servers.get("/pelm-status")
        print("status through nginx:\n" + body.decode(), flush=True)

    with Servers(pelm, os.path.join(work, "recycle"), root, args.workers,
                 dict(settings, PELM_FCGI_MAX_REQUESTS="500")) as servers:
        report("recycled every 500", wrk(servers.port, args.seconds, args.connections),
               status_line(servers, "workers recycled"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
