"""FastCGI rows of the benchmark table.

served: the small-transform page under lighttpd on the loopback address,
loaded by wrk, three ways in paired, rotating rounds: pelm.cgi in FastCGI
mode, the same PHP transform through php-fpm with as many workers, and
pelm.cgi as a CGI program. Reported: medians of the requests per second and
of the 99th percentile latency, and the median of the per-round ratios.
Rounds are short and many, so that the two runs of a pair see the same
load from the machine's neighbours; the share of CPU time stolen from this
machine and lighttpd's busy share are reported beside them, because a
saturated front end, not the worker behind it, then sets the rate.
Measured with one lighttpd process, lighttpd's default, whose one core
becomes the limit of both FastCGI set-ups, and with several
(server.max-worker); both are reported. The target is measured behind
nginx with several worker processes and more client connections, where the
front end is not the limit: pelm.cgi in FastCGI mode against php-fpm, the
FastCGI connection closed after every request as nginx does by default
(--keep-conn measures nginx's fastcgi_keep_conn instead).

soak: one pelm.cgi FastCGI process serves a mix of requests (the transform
by query and by form post, an error page, and every 50th request a
stored-file update, which waits for fsync) one after the other; its
resident memory and open descriptors are read at fixed request counts.

Every server started here is ended by its process id, also on failure."""

import argparse
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time
import urllib.request

import fcgi_client

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "lib"))

from fixtures import COMMITTED, PAGE_NS, XUPDATE_NS, translate_page, write_catalog  # noqa: E402
from measure import BenchError  # noqa: E402
from serve import FPM_CONF, free_port, port_open, stop, wait_for  # noqa: E402

QUERY = "title=Spring+sale&lang=de"

SMALL_PAGE = translate_page("small.xml")

UPDATE_PAGE = f"""<?xml version="1.0" encoding="UTF-8"?>
<viewer xmlns="{PAGE_NS}">
  <xu:modifications version="1.0" xmlns:xu="{XUPDATE_NS}">
    <connect href="counter.xml"/>
    <xu:update select="/counter">seen</xu:update>
  </xu:modifications>
</viewer>
"""

LIGHTTPD_CONF = """server.document-root = "{root}"
server.bind = "127.0.0.1"
server.port = {port}
server.modules = ("mod_cgi", "mod_fastcgi")
server.errorlog = "{work}/lighttpd.log"
server.breakagelog = "{work}/cgi-stderr.log"
server.max-worker = {front}
$HTTP["url"] =~ "^/fpm/" {{
  fastcgi.server = (".php" => (("socket" => "{work}/fpm.sock", "check-local" => "enable")))
}}
else $HTTP["url"] =~ "^/pelm.fcgi" {{
  fastcgi.server = ("/pelm.fcgi" => (("socket" => "{work}/pelm.sock", "check-local" => "disable")))
}}
else {{
  cgi.assign = (".cgi" => "")
}}
"""

# nginx, as root, must run its workers as root to reach the sockets made
# here. keepalive is filled in by --keep-conn only.
NGINX_CONF = """{user}worker_processes {front};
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
  upstream pelm {{
    server unix:{work}/pelm.sock;{keepalive}
  }}
  upstream fpm {{
    server unix:{work}/fpm.sock;{keepalive}
  }}
  server {{
    listen 127.0.0.1:{port};
    root {root};
    location /fpm/ {{
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME $document_root$fastcgi_script_name;
      fastcgi_pass fpm;{keep_conn}
    }}
    location ~ \\.pelm$ {{
      include /etc/nginx/fastcgi_params;
      fastcgi_param PATH_INFO $fastcgi_script_name;
      fastcgi_param PATH_TRANSLATED $document_root$fastcgi_script_name;
      fastcgi_pass pelm;{keep_conn}
    }}
  }}
}}
"""

LOADS = [("pelm FastCGI", "/pelm.fcgi/small.pelm?" + QUERY),
         ("php-fpm", "/fpm/transform.php?" + QUERY),
         ("pelm CGI", "/cgi-bin/pelm.cgi/small.pelm?" + QUERY)]
NGINX_LOADS = [("pelm FastCGI", "/small.pelm?" + QUERY),
               ("php-fpm", "/fpm/transform.php?" + QUERY)]


def write(path: str, text: str) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def prepare_site(root: str, pelm: str) -> None:
    """The small-transform page and the PHP script over the same files; the
    PHP copy lives in fpm/ so that lighttpd routes it to php-fpm."""
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "fpm"))
    style = open(os.path.join(COMMITTED, "catalog.xsl"), encoding="utf-8").read()
    php = open(os.path.join(COMMITTED, "transform.php"), encoding="utf-8").read()
    for directory in ("", "fpm/"):
        write_catalog(os.path.join(root, directory + "small.xml"), 1000)
        write(os.path.join(root, directory + "catalog.xsl"), style)
    write(os.path.join(root, "fpm/transform.php"), php)
    write(os.path.join(root, "small.pelm"), SMALL_PAGE)
    write(os.path.join(root, "update.pelm"), UPDATE_PAGE)
    write(os.path.join(root, "counter.xml"), '<?xml version="1.0"?>\n<counter>seen</counter>\n')
    os.makedirs(os.path.join(root, "cgi-bin"), exist_ok=True)
    shutil.copy2(pelm, os.path.join(root, "cgi-bin", "pelm.cgi"))


class Servers:
    """php-fpm, the pelm.cgi FastCGI workers and lighttpd for the duration
    of a with block. Both pools have one socket that all their workers
    accept on: php-fpm's children, and pelm.cgi processes started the way
    spawn-fcgi starts them, with the listening socket as standard input."""

    def __init__(self, root: str, work: str, pelm: str, workers: int, front: int = 1,
                 server: str = "lighttpd", keep_conn: int = 0):
        self.root, self.work, self.pelm, self.workers, self.front = root, work, pelm, workers, front
        self.server, self.keep_conn = server, keep_conn
        self.processes = []
        self.port = 0

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            stop(process)
        self.processes = []

    # A session of its own: lighttpd with several processes ends by
    # signalling its whole process group.
    def spawn(self, argv, log: str) -> None:
        with open(os.path.join(self.work, log), "wb") as out:
            self.processes.append(subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                                   start_new_session=True))

    def start(self) -> None:
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        fpm = shutil.which("php-fpm8.2") or shutil.which("php-fpm")
        if fpm is None:
            raise BenchError("php-fpm not found")
        conf = os.path.join(self.work, "fpm.conf")
        write(conf, FPM_CONF.format(work=self.work, children=self.workers))
        self.spawn([fpm, "-F", "-R", "-y", conf], "fpm.out")
        wait_for(lambda: os.path.exists(os.path.join(self.work, "fpm.sock")), "php-fpm", 20)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            listener.bind(os.path.join(self.work, "pelm.sock"))
            listener.listen(128)
            for _ in range(self.workers):
                self.processes.append(subprocess.Popen([self.pelm], stdin=listener.fileno(),
                                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                                       env={}, cwd=self.work))
        finally:
            listener.close()
        self.port = free_port()
        if self.server == "nginx":
            self.start_nginx()
        else:
            conf = os.path.join(self.work, "lighttpd.conf")
            write(conf, LIGHTTPD_CONF.format(root=self.root, port=self.port, work=self.work, front=self.front))
            self.spawn(["lighttpd", "-D", "-f", conf], "lighttpd.out")
        wait_for(lambda: port_open(self.port), self.server, 20)

    def start_nginx(self) -> None:
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        keepalive = f"\n    keepalive {self.keep_conn};" if self.keep_conn else ""
        keep_conn = "\n      fastcgi_keep_conn on;" if self.keep_conn else ""
        user = "user root;\n" if os.geteuid() == 0 else ""
        conf = os.path.join(self.work, "nginx.conf")
        write(conf, NGINX_CONF.format(user=user, front=self.front, work=self.work, port=self.port,
                                      root=self.root, keepalive=keepalive, keep_conn=keep_conn))
        self.spawn([nginx, "-p", self.work, "-e", os.path.join(self.work, "nginx-error.log"), "-c", conf,
                    "-g", "daemon off;"], "nginx.out")

    def front_pids(self) -> list:
        """The web server's processes: lighttpd and those it forks with
        server.max-worker (not the CGI programs it runs), or nginx's master
        and workers."""
        pid = self.processes[-1].pid
        with open(f"/proc/{pid}/task/{pid}/children") as handle:
            children = [int(child) for child in handle.read().split()]
        return [pid] + [child for child in children if command(child) == self.server]

    def worker_pids(self, label: str) -> list:
        """The processes that serve a load: the pelm.cgi FastCGI workers,
        php-fpm's children, or none for CGI (a process per request)."""
        if label == "pelm FastCGI":
            return [process.pid for process in self.processes[1:-1]]
        if label == "php-fpm":
            master = self.processes[0].pid
            with open(f"/proc/{master}/task/{master}/children") as handle:
                return [int(pid) for pid in handle.read().split()]
        return []

    def url(self, path: str) -> str:
        return f"http://127.0.0.1:{self.port}{path}"

    def fetch(self, path: str) -> bytes:
        with urllib.request.urlopen(self.url(path), timeout=30) as response:
            if response.status != 200:
                raise BenchError(f"{path}: status {response.status}")
            return response.read()


def command(pid: int) -> str:
    try:
        with open(f"/proc/{pid}/comm") as handle:
            return handle.read().strip()
    except OSError:
        return ""


def stolen_share(before: list, after: list) -> float:
    """Share of all CPU time between two readings of /proc/stat that the
    hypervisor gave to other guests."""
    spent = [b - a for a, b in zip(before, after)]
    total = sum(spent[:8])
    return spent[7] / total if total else 0.0


def cpu_times() -> list:
    with open("/proc/stat") as handle:
        return [int(field) for field in handle.readline().split()[1:]]


def cpu_seconds(pids: list) -> float:
    """User and system time of the processes so far."""
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/stat") as handle:
            fields = handle.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


WRK_RATE = re.compile(r"^Requests/sec:\s+([0-9.]+)", re.M)
WRK_P99 = re.compile(r"^\s+99%\s+([0-9.]+)(us|ms|s)\s*$", re.M)
WRK_BAD = re.compile(r"^\s*(Non-2xx or 3xx responses|Socket errors):\s*(.*)$", re.M)
UNIT = {"us": 0.001, "ms": 1.0, "s": 1000.0}


def wrk(url: str, connections: int, seconds: float, threads: int = 2, timeout: float = 2) -> tuple:
    """(requests per second, 99th percentile latency in ms); a request
    that takes longer than the timeout fails the run."""
    argv = ["wrk", "-t", str(threads), "-c", str(connections), "-d", f"{seconds:g}s", "--latency",
            "--timeout", f"{timeout:g}s", url]
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=seconds + timeout + 60)
    text = done.stdout.decode()
    rate, p99 = WRK_RATE.search(text), WRK_P99.search(text)
    if done.returncode != 0 or rate is None or p99 is None:
        raise BenchError(f"wrk failed on {url}: {text.strip()}")
    bad = WRK_BAD.search(text)
    if bad is not None:
        raise BenchError(f"wrk on {url}: {bad.group(1)}: {bad.group(2)}")
    return float(rate.group(1)), float(p99.group(1)) * UNIT[p99.group(2)]


def served(args, site: str, front: int) -> list:
    with Servers(site, os.path.join(args.out, "serve"), args.pelm, args.workers, front) as servers:
        results = rounds(args, servers, LOADS, args.connections, 2, f"lighttpd x{front}")
    return summarise(results, front, "lighttpd", [("php-fpm", None), ("pelm CGI", None)])


def served_nginx(args, site: str) -> list:
    with Servers(site, os.path.join(args.out, "serve"), args.pelm, args.workers, args.nginx_workers,
                 "nginx", args.keep_conn) as servers:
        # Kept connections make requests wait behind idle ones for seconds.
        results = rounds(args, servers, NGINX_LOADS, args.nginx_connections, args.nginx_threads,
                         f"nginx x{args.nginx_workers}", 20 if args.keep_conn else 2)
    server = "nginx, fastcgi_keep_conn" if args.keep_conn else "nginx"
    return summarise(results, args.nginx_workers, server, [("php-fpm", None if args.keep_conn else 1.5)])


def rounds(args, servers: Servers, loads: list, connections: int, threads: int, name: str,
           timeout: float = 2) -> dict:
    """Rounds of one wrk run per load, in an order that rotates, with the
    workers' and the front end's CPU time and the stolen share of each."""
    results = {label: [] for label, _ in loads}
    bodies = {label: servers.fetch(path) for label, path in loads}
    if len(set(bodies.values())) != 1:
        raise BenchError(f"behind {servers.server} the set-ups answer with different bodies")
    for label, path in loads:
        wrk(servers.url(path), connections, args.warmup, threads, timeout)
    front_pids = servers.front_pids()
    for r in range(args.rounds):
        order = loads[r % len(loads):] + loads[:r % len(loads)]
        for label, path in order:
            pids = servers.worker_pids(label)
            before, front_before, machine_before = cpu_seconds(pids), cpu_seconds(front_pids), cpu_times()
            rate, p99 = wrk(servers.url(path), connections, args.seconds, threads, timeout)
            cpu_us = (cpu_seconds(pids) - before) / (rate * args.seconds) * 1e6 if pids else 0.0
            busy = (cpu_seconds(front_pids) - front_before) / args.seconds
            stolen = stolen_share(machine_before, cpu_times())
            results[label].append((rate, p99, cpu_us, busy, stolen))
            print(f"  {name} round {r + 1} {label}: {rate:.0f} req/s, p99 {p99:.2f} ms, "
                  f"worker CPU {cpu_us:.0f} us per request, {servers.server} busy {busy:.0%}, stolen {stolen:.0%}",
                  flush=True)
    return results


def summarise(results: dict, front: int, server: str, peers: list) -> list:
    fcgi = results["pelm FastCGI"]
    rows = []
    for peer, target_rate in peers:
        ratios = [a[0] / b[0] for a, b in zip(fcgi, results[peer])]
        p99_ratios = [a[1] / b[1] for a, b in zip(fcgi, results[peer])]
        rows.append({
            "server": server,
            "front": front,
            "rates": [r[0] for r in fcgi],
            "peer_rates": [r[0] for r in results[peer]],
            "peer": peer,
            "rate": statistics.median(r[0] for r in fcgi),
            "peer_rate": statistics.median(r[0] for r in results[peer]),
            "p99": statistics.median(r[1] for r in fcgi),
            "peer_p99": statistics.median(r[1] for r in results[peer]),
            "cpu": statistics.median(r[2] for r in fcgi),
            "peer_cpu": statistics.median(r[2] for r in results[peer]),
            "busy": statistics.median(r[3] for r in fcgi),
            "peer_busy": statistics.median(r[3] for r in results[peer]),
            "stolen": statistics.median(r[4] for r in fcgi + results[peer]),
            "ratio": statistics.median(ratios),
            "p99_ratio": statistics.median(p99_ratios),
            "target": target_rate,
        })
    return rows


def rss_kib(pid: int) -> int:
    with open(f"/proc/{pid}/status") as handle:
        for line in handle:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def soak(args, site: str) -> list:
    """Resident memory and descriptors of one FastCGI process after each
    checkpoint's number of requests."""
    work = os.path.join(args.out, "soak")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    path = os.path.join(work, "socket")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(16)
    process = subprocess.Popen([args.pelm], stdin=listener.fileno(), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env={}, cwd=work)
    listener.close()
    base = {"DOCUMENT_ROOT": site, "HTTP_USER_AGENT": "pelm-bench/1.0", "REMOTE_ADDR": "127.0.0.1"}
    form = QUERY.encode()
    mix = [
        ({**base, "PATH_TRANSLATED": site + "/small.pelm", "QUERY_STRING": QUERY}, b"", b"<html"),
        ({**base, "PATH_TRANSLATED": site + "/small.pelm", "REQUEST_METHOD": "POST",
          "CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": str(len(form))}, form, b"<html"),
        ({**base, "PATH_TRANSLATED": site + "/missing.pelm"}, b"", b"Status: 500"),
    ] * 16 + [({**base, "PATH_TRANSLATED": site + "/small.pelm", "QUERY_STRING": QUERY}, b"", b"<html"),
              ({**base, "PATH_TRANSLATED": site + "/update.pelm"}, b"", b"\n")]
    rows = []
    try:
        wait_for(lambda: os.path.realpath(f"/proc/{process.pid}/exe") == os.path.realpath(args.pelm), "pelm.cgi", 20)
        served_count = 0
        for checkpoint in args.checkpoints:
            while served_count < checkpoint:
                env, body, start = mix[served_count % len(mix)]
                out, _err, status = fcgi_client.request(path, env, body)
                if status != 0 or not (out == start or start in out[:200] and len(start) > 1):
                    raise BenchError(f"request {served_count}: unexpected answer {out[:120]!r}")
                served_count += 1
            time.sleep(0.05)
            rows.append((checkpoint, rss_kib(process.pid), len(os.listdir(f"/proc/{process.pid}/fd"))))
            print(f"  after {checkpoint:,} requests: RSS {rows[-1][1]:,} KiB, {rows[-1][2]} descriptors", flush=True)
        process.send_signal(signal.SIGTERM)
        status = process.wait(timeout=20)
        if status != 0:
            raise BenchError(f"pelm.cgi exited with status {status} on SIGTERM")
    finally:
        stop(process)
    return rows


def machine() -> str:
    cpu = "unknown processor"
    try:
        with open("/proc/cpuinfo") as handle:
            for line in handle:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{cpu}, {os.cpu_count()} CPUs, {platform.system()} {platform.release()}"


def front_name(row: dict) -> str:
    processes = "1 process" if row["front"] == 1 else f"{row['front']} processes"
    return f"{row['server']} {processes}"


# Both figures are judged by their paired ratios, as the rates are: the
# machine's load moves both sides of a round alike.
def met(row: dict) -> str:
    if not row["target"]:
        return ""
    return "yes" if row["ratio"] >= row["target"] and row["p99_ratio"] <= 1 else "no"


def report(args, served_rows: list, soak_rows: list) -> str:
    lines = [f"FastCGI rows, measured on {machine()}; lighttpd {tool_version(['lighttpd', '-v'])}, "
             f"{tool_version(['nginx', '-v'])}, {tool_version(['php-fpm8.2', '-v'])}.", "",
             f"served behind lighttpd: wrk, {args.connections} connections, 2 threads. Behind nginx: "
             f"{args.nginx_workers} nginx workers, wrk {args.nginx_connections} connections, "
             f"{args.nginx_threads} threads, the FastCGI connection "
             f"{'kept (fastcgi_keep_conn, keepalive ' + str(args.keep_conn) + ')' if args.keep_conn else 'closed after every request (nginx default)'}. "
             f"{args.workers} worker processes on each side; {args.rounds} rounds of {args.seconds:g} s per "
             "set-up, rotating; medians.", "",
             "| work | pelm.cgi | compared with | pelm.cgi | peer | ratio (median of rounds) | target | met |",
             "|---|---|---|---|---|---|---|---|"]
    cpu_lines = ["", "Worker CPU time (user and system) per request, the web server's busy share (CPU seconds per "
                 "second, all its processes) and the share of the machine's CPU time stolen by the hypervisor, "
                 "during the same runs, medians:", "",
                 "| web server | pelm.cgi FastCGI workers | php-fpm workers | server busy, pelm.cgi | "
                 "server busy, php-fpm | stolen |", "|---|---|---|---|---|---|"]
    rate_lines = ["", "Requests per second of each round, pelm.cgi FastCGI against php-fpm:", ""]
    for row in served_rows:
        target = f"≥ {row['target']:g} x, p99 no worse" if row["target"] else "reported"
        lines.append(f"| served, small transform, {front_name(row)} | FastCGI mode | {row['peer']} | "
                     f"{row['rate']:.0f} req/s, p99 {row['p99']:.2f} ms | "
                     f"{row['peer_rate']:.0f} req/s, p99 {row['peer_p99']:.2f} ms | "
                     f"{row['ratio']:.2f} x the requests/s, {row['p99_ratio']:.2f} x the p99 | {target} | {met(row)} |")
        if row["peer"] == "php-fpm":
            cpu_lines.append(f"| {front_name(row)} | {row['cpu']:.0f} µs | {row['peer_cpu']:.0f} µs | "
                             f"{row['busy']:.0%} | {row['peer_busy']:.0%} | {row['stolen']:.0%} |")
            rate_lines.append(f"- {front_name(row)}: " + ", ".join(f"{a:.0f}/{b:.0f}" for a, b in
                                                                   zip(row["rates"], row["peer_rates"])))
    lines += cpu_lines + rate_lines
    if soak_rows:
        lines += ["", "soak: one FastCGI process, requests one after the other (transform by query, by form "
                  "post, an error page in turn; every 50th a stored-file update).", "",
                  "| requests served | resident memory | open descriptors |", "|---|---|---|"]
        lines += [f"| {count:,} | {rss:,} KiB | {fds} |" for count, rss, fds in soak_rows]
    return "\n".join(lines) + "\n"


def tool_version(argv) -> str:
    try:
        text = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=10).stdout.decode()
    except OSError:
        return "?"
    return text.strip().splitlines()[0] if text.strip() else "?"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pelm", required=True, help="the release pelm.cgi")
    parser.add_argument("--out", required=True, help="work directory")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--seconds", type=float, default=3)
    parser.add_argument("--warmup", type=float, default=2)
    parser.add_argument("--connections", type=int, default=8)
    parser.add_argument("--workers", type=int, default=8)
    parser.add_argument("--front", type=int, default=4, help="lighttpd processes of the second measurement")
    parser.add_argument("--nginx-workers", type=int, default=4, help="nginx worker processes (0: no nginx rows)")
    parser.add_argument("--nginx-connections", type=int, default=32, help="wrk connections behind nginx")
    parser.add_argument("--nginx-threads", type=int, default=4, help="wrk threads behind nginx")
    parser.add_argument("--keep-conn", type=int, default=0,
                        help="behind nginx, keep this many FastCGI connections per upstream (fastcgi_keep_conn)")
    parser.add_argument("--only-nginx", action="store_true", help="only the nginx rows")
    parser.add_argument("--checkpoints", type=lambda text: [int(n) for n in text.split(",")],
                        default=[1000, 10000, 50000, 100000])
    parser.add_argument("--results", help="also write the table to this file")
    parser.add_argument("--quick", action="store_true", help="2 rounds of 3 s, soak to 10,000")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.seconds, args.checkpoints = 2, 3, [1000, 10000]
    args.pelm = os.path.abspath(args.pelm)
    args.out = os.path.abspath(args.out)
    site = os.path.join(args.out, "site")
    prepare_site(site, args.pelm)
    try:
        served_rows, soak_rows = [], []
        if args.nginx_workers:
            print("measuring served behind nginx ...", flush=True)
            served_rows += served_nginx(args, site)
        if not args.only_nginx:
            print("measuring served behind lighttpd ...", flush=True)
            served_rows += served(args, site, 1)
            if args.front > 1:
                served_rows += served(args, site, args.front)
            print("measuring soak ...", flush=True)
            soak_rows = soak(args, site)
    except BenchError as error:
        print(f"not measured: {error}", file=sys.stderr)
        return 1
    table = report(args, served_rows, soak_rows)
    print(table)
    if args.results:
        with open(args.results, "w", encoding="utf-8") as handle:
            handle.write(table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
