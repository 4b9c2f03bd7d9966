"""Measures pelm.cgi against the programs users would pick instead and
prints one table; bench/run builds everything first and then runs this.

Every row compares two commands in paired, alternating samples and reports
the medians and the median of the paired ratios. Options (or the
environment variables PELM_BENCH_<OPTION>, upper-case, '-' as '_') scale
run counts and sizes; --quick shrinks everything for a fast look."""

import argparse
import datetime
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass
from typing import Callable, Dict, List, Optional

import fixtures
import machine
import served_rows
from measure import BenchError, Command, Paired, Spawner, quartiles

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)
REPO = os.path.dirname(BENCH)

ROWS = ["small-xsltproc", "small-php", "small-python", "floor", "large", "include",
        "store", "move", "form", "field", "served", "size"]
QUERY = "title=Spring+sale&lang=de"
STRINGPARAMS = ["--stringparam", "title", "Spring sale", "--stringparam", "lang", "de"]
USER_AGENT = "pelm-bench/1.0"
MIB = 1 << 20


@dataclass
class Row:
    work: str
    peer: str
    pelm_figure: str
    peer_figure: str
    result: str
    target: str
    met: Optional[bool]
    note: str = ""


def env_default(name: str, fallback):
    value = os.environ.get("PELM_BENCH_" + name.upper().replace("-", "_"))
    if value is None:
        return fallback
    return type(fallback)(value) if fallback is not None else value


def parse_args(argv: List[str]) -> argparse.Namespace:
    p = argparse.ArgumentParser(prog="bench/run", description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--quick", action="store_true", default=bool(env_default("quick", "")),
                   help="small sizes and few runs (about a minute)")
    p.add_argument("--rows", default=env_default("rows", ",".join(ROWS)),
                   help="comma-separated rows to run: " + ",".join(ROWS))
    p.add_argument("--pairs", type=int, default=env_default("pairs", 0),
                   help="paired samples per row (0: each row's default)")
    p.add_argument("--large-mb", type=int, default=env_default("large_mb", 0), help="large source (50)")
    p.add_argument("--include-mb", type=int, default=env_default("include_mb", 0), help="included file (1024)")
    p.add_argument("--store-mb", type=int, default=env_default("store_mb", 0), help="stored file (20)")
    p.add_argument("--move-mb", type=int, default=env_default("move_mb", 0), help="stored file of the move (50)")
    p.add_argument("--form-fields", type=int, default=env_default("form_fields", 0),
                   help="fields of the big form (1000000); compared with a tenth of them")
    p.add_argument("--serve-seconds", type=float, default=env_default("serve_seconds", 0.0),
                   help="seconds of each wrk run (3)")
    p.add_argument("--serve-rounds", type=int, default=env_default("serve_rounds", 0),
                   help="wrk runs per server (8)")
    p.add_argument("--connections", type=int, default=env_default("connections", 8))
    p.add_argument("--out", default=env_default("out", os.path.join(BENCH, "out")),
                   help="work directory (fixtures, logs, builds)")
    p.add_argument("--pelm", default=env_default("pelm", ""),
                   help="pelm.cgi to measure (bench/run: the static build)")
    p.add_argument("--pelm-shared", default=env_default("pelm_shared", ""),
                   help="a pelm.cgi linked with the shared libraries, measured beside it ('' for none)")
    p.add_argument("--results", default=env_default("results", os.path.join(BENCH, "results.md")),
                   help="where the table is written ('' for nowhere)")
    args = p.parse_args(argv)
    full = {"large_mb": 50, "include_mb": 1024, "store_mb": 20, "move_mb": 50, "form_fields": 1000000,
            "serve_seconds": 3.0, "serve_rounds": 8}
    quick = {"large_mb": 5, "include_mb": 128, "store_mb": 2, "move_mb": 5, "form_fields": 100000,
             "serve_seconds": 2.0, "serve_rounds": 3}
    for key, value in (quick if args.quick else full).items():
        if not getattr(args, key):
            setattr(args, key, value)
    args.rows = [r.strip() for r in args.rows.split(",") if r.strip()]
    unknown = [r for r in args.rows if r not in ROWS]
    if unknown:
        p.error("unknown rows: " + ", ".join(unknown))
    if not args.pelm:
        args.pelm = os.path.join(args.out, "build", "pelm.cgi")
    return args


def links_xml_libraries(program: str) -> bool:
    """Whether the program loads libxml2 as a shared library."""
    done = subprocess.run(["readelf", "-d", program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return b"libxml2.so" in done.stdout


class Bench:
    def __init__(self, args: argparse.Namespace):
        self.args = args
        self.bin = os.path.join(args.out, "bin")
        self.logs = os.path.join(args.out, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self.spawner = Spawner(os.path.join(self.bin, "spawn"), self.logs)
        self.site: Optional[fixtures.Site] = None
        self.rows: List[Row] = []
        self.served: Dict[str, served_rows.LoadResult] = {}
        self.tools = {name: self.tool(name) for name in ("xsltproc", "php-cgi", "xmlstarlet", "cat")}
        self.python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else self.tool("python3")
        # (label, program, static) of each build measured.
        self.builds = [("static build" if not links_xml_libraries(args.pelm) else "shared build",
                        args.pelm, not links_xml_libraries(args.pelm))]
        if args.pelm_shared:
            self.builds.append(("shared build", args.pelm_shared, False))

    @staticmethod
    def tool(name: str) -> str:
        path = shutil.which(name)
        if path is None:
            raise BenchError(f"{name} not found; bench/run installs it")
        return path

    def pairs(self, full: int) -> int:
        if self.args.pairs:
            return self.args.pairs
        return max(5, full // 3) if self.args.quick else full

    # Commands ---------------------------------------------------------

    def cgi_env(self, page: str, method: str = "GET", body: Optional[str] = None) -> Dict[str, str]:
        env = {
            "GATEWAY_INTERFACE": "CGI/1.1", "SERVER_PROTOCOL": "HTTP/1.1", "SERVER_NAME": "localhost",
            "REQUEST_METHOD": method, "QUERY_STRING": QUERY if method == "GET" else "",
            "HTTP_USER_AGENT": USER_AGENT, "REMOTE_ADDR": "127.0.0.1",
            "DOCUMENT_ROOT": self.site.root, "PATH_INFO": "/" + page,
            "PATH_TRANSLATED": self.site.path(page),
        }
        if body is not None:
            env["CONTENT_TYPE"] = "application/x-www-form-urlencoded"
            env["CONTENT_LENGTH"] = str(os.path.getsize(body))
        return env

    def pelm(self, label: str, page: str, body: Optional[str] = None, program: str = "") -> Command:
        method = "POST" if body is not None else "GET"
        return Command(label, [program or self.args.pelm], self.cgi_env(page, method, body), body or "/dev/null")

    def xsltproc(self, source: str) -> Command:
        argv = [self.tools["xsltproc"]] + STRINGPARAMS + [self.site.path("catalog.xsl"), self.site.path(source)]
        return Command("xsltproc " + source, argv, {})

    def php_cgi(self) -> Command:
        env = self.cgi_env("transform.php")
        env.update({"REDIRECT_STATUS": "200", "SCRIPT_FILENAME": self.site.path("transform.php"),
                    "SCRIPT_NAME": "/transform.php"})
        return Command("php-cgi", [self.tools["php-cgi"]], env)

    def lxml(self) -> Command:
        env = self.cgi_env("transform_lxml.py")
        return Command("python lxml", [self.python, self.site.path("transform_lxml.py")], env)

    # Checks -----------------------------------------------------------

    def body_of(self, command: Command) -> bytes:
        data = self.spawner.output(command, os.path.join(self.args.out, "check.out"))
        for separator in (b"\r\n\r\n", b"\n\n"):
            head, found, body = data.partition(separator)
            if found and b"ontent-type" in head:
                return body
        return data

    def same_output(self, a: Command, b: Command) -> str:
        if self.body_of(a) == self.body_of(b):
            return ""
        return f"the outputs of {a.label} and {b.label} differ"

    # Rows -------------------------------------------------------------

    def ratio_row(self, work: str, peer: str, measured: Paired, limit: float, note: str) -> Row:
        ratio = measured.time_ratio()
        return Row(work, peer, ms(measured.time_a()), ms(measured.time_b()),
                   f"ratio {ratio:.3f} ({quartiles(measured.time_ratios())})", f"≤ {limit:g}",
                   ratio <= limit and not note, note)

    def speed_row(self, work: str, peer: str, measured: Paired, limit: float, note: str) -> Row:
        speedups = [1 / r for r in measured.time_ratios()]
        speedup = 1 / measured.time_ratio()
        return Row(work, peer, ms(measured.time_a()), ms(measured.time_b()),
                   f"{speedup:.2f} x faster ({quartiles(speedups)})", f"≥ {limit:g} x", speedup >= limit and not note, note)

    def row_small_xsltproc(self) -> List[Row]:
        rows = []
        for build, program, static in self.builds:
            a = self.pelm(f"pelm small {build}", "small.pelm", program=program)
            b = self.xsltproc("small.xml")
            note = self.same_output(a, b)
            measured = self.spawner.paired(a, b, self.pairs(41), batch=10, warmup=2)
            rows.append(self.ratio_row(f"small transform, {build}", "xsltproc", measured,
                                       0.5 if static else 1.05, note))
        return rows

    def row_small_php(self) -> List[Row]:
        a, b = self.pelm("pelm small", "small.pelm"), self.php_cgi()
        note = self.same_output(a, b)
        measured = self.spawner.paired(a, b, self.pairs(61), batch=10, batch_b=2)
        return [self.speed_row("small transform", "PHP XSLTProcessor, php-cgi", measured, 4, note)]

    def row_small_python(self) -> List[Row]:
        a, b = self.pelm("pelm small", "small.pelm"), self.lxml()
        note = self.same_output(a, b)
        measured = self.spawner.paired(a, b, self.pairs(61), batch=10, batch_b=1)
        return [self.speed_row("small transform", "Python lxml", measured, 10, note)]

    def row_floor(self) -> List[Row]:
        """The static build against a C program that needs nothing but the
        C library, the shared one against an empty program that loads the
        same shared libraries."""
        rows = []
        for build, program, static in self.builds:
            a = self.pelm(f"pelm floor {build}", "floor.pelm", program=program)
            if static:
                b = Command("floor libc", [os.path.join(self.bin, "floor-libc.cgi")], {})
                peer, limit = "C program with only the C library, printing one line", 1.6
            else:
                b = Command("floor", [os.path.join(self.bin, "floor")], {})
                peer, limit = "empty C program with libxml2, libxslt, libexslt", 1.15
            note = "" if self.body_of(a) == b"0123456789" else "pelm.cgi did not include the 10-byte file"
            measured = self.spawner.paired(a, b, self.pairs(41), batch=10, warmup=2)
            rows.append(self.ratio_row(f"process floor: include of 10 bytes, {build}", peer, measured, limit, note))
        return rows

    def row_large(self) -> List[Row]:
        size = f"{self.args.large_mb} MB"
        a, b = self.pelm("pelm large", "large.pelm"), self.xsltproc("large.xml")
        note = self.same_output(a, b)
        measured = self.spawner.paired(a, b, self.pairs(5), batch=1)
        ratio = measured.peak_ratio()
        return [self.ratio_row(f"large transform ({size})", "xsltproc", measured, 1.05, note),
                Row(f"large transform ({size}), peak memory", "xsltproc", mb(measured.peak_a()),
                    mb(measured.peak_b()), f"ratio {ratio:.3f}", "≤ 1.1", ratio <= 1.1 and not note, note)]

    def row_include(self) -> List[Row]:
        size = self.args.include_mb * MIB
        a = self.pelm("pelm include", "include.pelm")
        b = Command("cat", [self.tools["cat"], self.site.path("big.bin")], {})
        measured = self.spawner.paired(a, b, self.pairs(7), batch=1)
        header = len(b"Content-type: application/octet-stream\n\n")
        note = "" if measured.a[0].out_bytes == size + header else "pelm.cgi wrote a different byte count"
        work = f"large include ({self.args.include_mb} MB)"
        peak = measured.peak_a()
        cpu = statistics.median(x.cpu_seconds / y.cpu_seconds for x, y in zip(measured.a, measured.b))
        return [self.ratio_row(work, "cat", measured, 1.5, note),
                Row(work + ", peak memory", "cat", mb(peak), mb(measured.peak_b()),
                    f"{mb(peak)}", "< 16 MB", peak < 16 * 1024 and not note, note),
                Row(work + ", processor time", "cat", ms(measured.cpu_a()), ms(measured.cpu_b()),
                    f"ratio {cpu:.3f}", "reported", None, note)]

    def row_store(self) -> List[Row]:
        a = self.pelm("pelm store", "store.pelm")
        b = Command("xmlstarlet", [self.tools["xmlstarlet"], "ed", "-L", "-s", "/log", "-t", "elem",
                                   "-n", "entry", "-v", "appended", self.site.path("store-ref.xml")], {})
        note = self.same_store(a, b)
        measured = self.spawner.paired(a, b, self.pairs(9), batch=1)
        fixtures.reset_store(self.site)
        return [self.ratio_row(f"append to a {self.args.store_mb} MB stored file", "xmlstarlet ed -L",
                               measured, 1.3, note)]

    def same_store(self, a: Command, b: Command) -> str:
        fixtures.reset_store(self.site)
        self.spawner.run(a, 1)
        self.spawner.run(b, 1)
        with open(self.site.path("store-pelm.xml"), "rb") as x, open(self.site.path("store-ref.xml"), "rb") as y:
            same = x.read() == y.read()
        fixtures.reset_store(self.site)
        return "" if same else "the stored files differ after one append each"

    def row_move(self) -> List[Row]:
        a = self.pelm("pelm move", "move.pelm")
        b = Command("xmlstarlet move", [self.tools["xmlstarlet"], "ed", "-L", "-m", "/log/entry[1]", "/log",
                                        self.site.path("move-ref.xml")], {})
        note = self.same_files(a, b, fixtures.reset_move, "move-pelm.xml", "move-ref.xml")
        measured = self.spawner.paired(a, b, self.pairs(7), batch=1)
        fixtures.reset_move(self.site)
        one = measured.peak_a()
        together, committed = self.concurrent_peak(a, 8)
        fixtures.reset_move(self.site)
        work = f"move of one entry in a {self.args.move_mb} MB stored file (three value-of)"
        return [self.ratio_row(work, "xmlstarlet ed -m", measured, 1.2, note),
                Row("8 such moves at once: peak memory of all", "one move", mb(together), mb(one),
                    f"ratio {together / one:.2f} ({committed} of 8 committed)", "≤ 3", together / one <= 3)]

    def same_files(self, a: Command, b: Command, reset, mine: str, theirs: str) -> str:
        reset(self.site)
        self.spawner.run(a, 1)
        self.spawner.run(b, 1)
        with open(self.site.path(mine), "rb") as x, open(self.site.path(theirs), "rb") as y:
            same = x.read() == y.read()
        reset(self.site)
        return "" if same else "the stored files differ after one run of each"

    def concurrent_peak(self, command: Command, count: int):
        """Starts count runs at once; the largest sum of their resident sizes
        (sampled every millisecond, in KiB) and how many answered normally."""
        processes = [subprocess.Popen(command.argv, env=command.env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) for _ in range(count)]
        peak = 0
        while any(p.poll() is None for p in processes):
            total = 0
            for p in processes:
                try:
                    with open(f"/proc/{p.pid}/status") as status:
                        total += next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
                except (OSError, StopIteration):
                    pass
            peak = max(peak, total)
            time.sleep(0.001)
        answers = [p.communicate()[0] for p in processes]
        return peak, sum(1 for answer in answers if not answer.startswith(b"Status:"))

    def row_form(self) -> List[Row]:
        big, small = self.args.form_fields, self.args.form_fields // 10
        a = self.pelm(f"pelm form {big}", "small.pelm", self.site.path(f"form-{big}.txt"))
        b = self.pelm(f"pelm form {small}", "small.pelm", self.site.path(f"form-{small}.txt"))
        # The row measures parsing, so the program's field and body limits,
        # which would refuse the big form at once, are raised for both runs.
        for command in (a, b):
            command.env.update({"PELM_MAX_FIELDS": "100000000", "PELM_MAX_BODY_SIZE": "1G"})
        note = "" if self.body_of(a).startswith(b"<html") else "pelm.cgi did not answer the form post"
        measured = self.spawner.paired(a, b, self.pairs(7), batch=1)
        return [self.ratio_row(f"POST of {big:,} fields", f"{small:,} fields", measured, 12, note)]

    def row_field(self) -> List[Row]:
        big, small = fixtures.FIELD_SIZES
        a = self.pelm(f"pelm field {big}", "small.pelm", self.site.path(f"field-{big}.txt"))
        b = self.pelm(f"pelm field {small}", "small.pelm", self.site.path(f"field-{small}.txt"))
        # The field limit (1M by default) would refuse both.
        for command in (a, b):
            command.env.update({"PELM_MAX_FIELD_SIZE": "8M"})
        note = "" if self.body_of(a).startswith(b"<html") else "pelm.cgi did not answer the form post"
        measured = self.spawner.paired(a, b, self.pairs(7), batch=1)
        peak, peak_small = measured.peak_a(), measured.peak_b()
        growth = (peak - peak_small) / ((big - small) / 1024)
        return [self.ratio_row(f"POST of one field of {big // MIB} MiB", f"one of {small / MIB:.1f} MiB", measured,
                               12, note),
                Row(f"POST of one field of {big // MIB} MiB, peak memory", f"one of {small / MIB:.1f} MiB",
                    mb(peak), mb(peak_small), f"{growth:.2f} bytes per body byte", "≤ 4", growth <= 4 and not note,
                    note)]

    def row_served(self) -> List[Row]:
        args = self.args
        loads = [served_rows.Load(build, f"/cgi-bin/{self.cgi_name(static)}/small.pelm?" + QUERY)
                 for build, _program, static in self.builds]
        loads += [served_rows.Load("php-cgi", "/transform.php?" + QUERY),
                  served_rows.Load("php-fpm", "/fpm/transform.php?" + QUERY),
                  served_rows.Load("floor CGI", "/cgi-bin/floor.cgi"),
                  served_rows.Load("floor libc CGI", "/cgi-bin/floor-libc.cgi")]
        work = os.path.join(args.out, "serve")
        programs = [self.cgi_copy(program, static) for _build, program, static in self.builds]
        programs += [os.path.join(self.bin, "floor.cgi"), os.path.join(self.bin, "floor-libc.cgi")]
        pages = [load for load in loads if "floor" not in load.label]
        with served_rows.Servers(self.site.root, work, programs, args.connections) as servers:
            bodies = {load.label: servers.fetch(load.path) for load in pages}
            note = "" if len(set(bodies.values())) == 1 else "the served bodies differ"
            rates = served_rows.measure(servers, loads, args.serve_rounds, args.serve_seconds, args.connections)
        self.served = rates
        rows = []
        for build, _program, static in self.builds:
            peers = [("php-cgi", "PHP as CGI (php-cgi)", 4.0),
                     ("php-fpm", "PHP through php-fpm (FastCGI)", None)]
            if static:
                peers.append(("floor libc CGI", "C program with only the C library, printing one line", 0.9))
            else:
                peers.append(("floor CGI", "empty CGI program with libxml2, libxslt, libexslt", None))
            for peer, label, limit in peers:
                rows.append(self.served_row(build, rates[build], rates[peer], label, limit, note))
        return rows

    def served_row(self, build: str, pelm: served_rows.LoadResult, peer: served_rows.LoadResult, label: str,
                   limit: Optional[float], note: str) -> Row:
        ratios = [x / y for x, y in zip(pelm.rates, peer.rates)]
        ratio = statistics.median(ratios)
        met = None if limit is None else ratio >= limit and not note
        return Row(f"served, {build}, lighttpd + wrk, {self.args.connections} connections", label,
                   f"{pelm.median():.0f} req/s", f"{peer.median():.0f} req/s",
                   f"{ratio:.3f} x the requests/s ({quartiles(ratios)})", f"≥ {limit:g} x" if limit else "reported",
                   met, note)

    @staticmethod
    def cgi_name(static: bool) -> str:
        return "pelm.cgi" if static else "pelm-shared.cgi"

    def cgi_copy(self, program: str, static: bool) -> str:
        """The program as bin/pelm.cgi or bin/pelm-shared.cgi, the name it is
        served under from cgi-bin."""
        copy = os.path.join(self.bin, self.cgi_name(static))
        if os.path.abspath(program) != os.path.abspath(copy):
            shutil.copy2(program, copy)
        return copy

    def row_size(self) -> List[Row]:
        rows = []
        for build, program, static in self.builds:
            size = os.path.getsize(program)
            figure = f"{size / MIB:.2f} MB"
            if static:
                rows.append(Row(f"binary size, {build}", "", figure, "", figure, "≤ 8 MB", size <= 8 * MIB))
            else:
                rows.append(Row(f"binary size, {build}", "", figure, "", figure, "reported", None))
        return rows

    def run(self) -> None:
        started = time.monotonic()
        sizes = fixtures.Sizes(self.args.large_mb, self.args.include_mb, self.args.store_mb,
                               self.args.form_fields, self.args.move_mb)
        print(f"preparing fixtures in {self.args.out}/site ...", flush=True)
        self.site = fixtures.prepare(os.path.join(self.args.out, "site"), sizes)
        for name in self.args.rows:
            print(f"measuring {name} ...", flush=True)
            row_started = time.monotonic()
            try:
                rows = getattr(self, "row_" + name.replace("-", "_"))()
            except BenchError as error:
                rows = [Row(name, "", "", "", "not measured", "", False, str(error))]
            for row in rows:
                print("  " + " | ".join([row.work, row.peer, row.pelm_figure, row.peer_figure, row.result,
                                         row.target, verdict(row)]), flush=True)
            print(f"  ({time.monotonic() - row_started:.0f} s)", flush=True)
            self.rows.extend(rows)
        self.elapsed = time.monotonic() - started


def ms(seconds: float) -> str:
    return f"{seconds * 1000:.2f} ms" if seconds < 1 else f"{seconds:.3f} s"


def mb(kilobytes: int) -> str:
    return f"{kilobytes / 1024:.1f} MB"


def verdict(row: Row) -> str:
    if row.met is None:
        return "—"
    return "yes" if row.met else "NO"


def table(rows: List[Row]) -> str:
    lines = ["| work | compared with | pelm.cgi | peer | result | target | met |",
             "|---|---|---:|---:|---|---|---|"]
    for row in rows:
        lines.append("| " + " | ".join([row.work, row.peer, row.pelm_figure, row.peer_figure, row.result,
                                         row.target, verdict(row)]) + " |")
    return "\n".join(lines)


def report(bench: Bench) -> str:
    args = bench.args
    mode = "quick" if args.quick else "full"
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    parts = [
        "# Benchmark results", "",
        f"Written by `bench/run` ({mode} run, {when}, {bench.elapsed / 60:.1f} minutes). "
        "Times are medians of paired samples; ratios are the medians of the paired ratios, "
        "pelm.cgi over the peer (speed-ups and request rates: pelm.cgi's advantage), with the "
        "first and third quartile of the paired ratios in brackets. Memory is the peak resident "
        "size of the process.", "",
        table(bench.rows), "",
    ]
    notes = [f"- {row.work} / {row.peer}: {row.note}" for row in bench.rows if row.note]
    if notes:
        parts += ["Notes:", ""] + notes + [""]
    if bench.served:
        parts += ["Requests per second of each wrk run, in round order:", ""]
        parts += [f"- {label}: " + ", ".join(f"{rate:.0f}" for rate in result.rates)
                  for label, result in bench.served.items()]
        parts += [""]
    parts += ["## Sizes and runs", "",
              f"- large source {args.large_mb} MB, included file {args.include_mb} MB, stored file "
              f"{args.store_mb} MB, form {args.form_fields:,} fields against {args.form_fields // 10:,}",
              f"- pairs per row: {args.pairs or 'row defaults' + (' (quick)' if args.quick else '')}",
              f"- served: {args.serve_rounds} rounds of {args.serve_seconds:g} s per server, "
              f"{args.connections} connections; php-fpm pool: static, {args.connections} workers",
              "- builds: " + "; ".join(f"{build}: {program}" for build, program, _static in bench.builds), "",
              "## Machine", ""]
    parts += [f"- {key}: {value}" for key, value in machine.describe(REPO)]
    return "\n".join(parts) + "\n"


def stop_on_signal(signum, _frame) -> None:
    # Leaves through the finally clauses, which end the servers.
    sys.exit(128 + signum)


def main(argv: List[str]) -> int:
    args = parse_args(argv)
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop_on_signal)
    if not os.access(args.pelm, os.X_OK):
        print(f"bench: {args.pelm} is not an executable pelm.cgi (bench/run builds it)", file=sys.stderr)
        return 2
    try:
        bench = Bench(args)
        bench.run()
    except BenchError as error:
        print(f"bench: {error}", file=sys.stderr)
        return 1
    text = report(bench)
    print()
    print(table(bench.rows))
    if args.results:
        with open(args.results, "w", encoding="utf-8") as f:
            f.write(text)
        print(f"\nwritten to {args.results}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
