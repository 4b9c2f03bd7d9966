"""The rows of what one FastCGI process keeps between requests, in paired,
alternating samples of whole processes (each sample a process started and
reaped, timed from outside):

large source kept: a translate page of a 6.9 MB catalogue, requested of
one pelm.cgi FastCGI process with cgi-fcgi once the process has parsed the
source, against xsltproc on the same files. Twice: with catalog.xsl, which
writes every item as a table row, and with a summary stylesheet (the number
of items and the sum of their prices), where parsing is most of the work.

304 without the work: a conditional request (If-None-Match with the tag of
the last answer) for the 6.9 MB summary page and for the small catalogue
page, against the same request without the field (the whole answer), both
through cgi-fcgi to a process with PELM_VALIDATORS=yes.

The process is started with the listening socket as its standard input and
ended by its process id. Nothing here is a test."""

import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "lib"))

from fixtures import COMMITTED, PAGE_NS, write_catalog  # noqa: E402

LARGE_BYTES = int(6.9 * 1000 * 1000)

SUMMARY = """<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:param name="title" select="'Catalogue'"/>
  <xsl:param name="lang" select="'en'"/>
  <xsl:template match="/"><xsl:value-of select="$title"/>: <xsl:value-of select="count(catalog/item)"/> items, <xsl:value-of select="format-number(sum(catalog/item/price), '0.00')"/>
</xsl:template>
</xsl:stylesheet>
"""


def page(source: str, style: str) -> str:
    """The page of the row: fixed parameters, so that the answer depends
    only on files."""
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<viewer xmlns="{PAGE_NS}">
  <output content-type="text/html">
    <translate>
      <source uri="{source}"/>
      <stylesheet uri="{style}">
        <with-param name="title" value="Catalogue" fixed="yes"/>
        <with-param name="lang" value="en" fixed="yes"/>
      </stylesheet>
    </translate>
  </output>
</viewer>
"""


def lay_out(site: str) -> None:
    os.makedirs(site, exist_ok=True)
    large = os.path.join(site, "large.xml")
    if not os.path.exists(large) or abs(os.path.getsize(large) - LARGE_BYTES) > 1000:
        write_catalog(large, LARGE_BYTES)
    write_catalog(os.path.join(site, "small.xml"), 1000)
    shutil.copy(os.path.join(COMMITTED, "catalog.xsl"), os.path.join(site, "catalog.xsl"))
    files = {"summary.xsl": SUMMARY, "large.pelm": page("large.xml", "catalog.xsl"),
             "large-summary.pelm": page("large.xml", "summary.xsl"), "small.pelm": page("small.xml", "catalog.xsl")}
    for name, text in files.items():
        with open(os.path.join(site, name), "w", encoding="utf-8") as handle:
            handle.write(text)
    # Files changed in the last two seconds are not kept.
    time.sleep(2.2)


class Process:
    def __init__(self, pelm: str, work: str, env: dict):
        self.socket = os.path.join(work, "pelm.sock")
        if os.path.exists(self.socket):
            os.remove(self.socket)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(self.socket)
        listener.listen(16)
        with open(os.path.join(work, "pelm-stderr.log"), "ab") as log:
            self.process = subprocess.Popen([pelm], stdin=listener.fileno(), stdout=subprocess.DEVNULL,
                                            stderr=log, env=env)
        listener.close()

    def stop(self) -> None:
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            self.process.wait(timeout=30)


def request_env(site: str, name: str, extra: dict) -> dict:
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "REQUEST_METHOD": "GET",
           "DOCUMENT_ROOT": site, "PATH_INFO": "/" + name, "PATH_TRANSLATED": os.path.join(site, name)}
    env.update(extra)
    return env


def run(argv, env) -> tuple:
    start = time.perf_counter()
    result = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, result.stdout


def paired(a, b, pairs: int) -> dict:
    """a and b: (argv, env). Alternating order; the ratio of each pair."""
    times_a, times_b, ratios = [], [], []
    for number in range(pairs):
        first, second = (a, b) if number % 2 == 0 else (b, a)
        t_first, _ = run(*first)
        t_second, _ = run(*second)
        t_a, t_b = (t_first, t_second) if number % 2 == 0 else (t_second, t_first)
        times_a.append(t_a)
        times_b.append(t_b)
        ratios.append(t_a / t_b)
    q = statistics.quantiles(ratios, n=4)
    return {"a": statistics.median(times_a), "b": statistics.median(times_b),
            "ratio": statistics.median(ratios), "q1": q[0], "q3": q[2]}


def tag_of(output: bytes) -> str:
    for line in output.split(b"\n\n", 1)[0].split(b"\n"):
        if line.startswith(b"ETag: "):
            return line[6:].decode()
    raise SystemExit("no ETag in %r" % output[:300])


def body_of(output: bytes) -> bytes:
    return output.split(b"\n\n", 1)[1]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pelm", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--pairs", type=int, default=21)
    args = parser.parse_args()
    work = os.path.abspath(args.out)
    site = os.path.join(work, "caches-site")
    lay_out(site)
    server = Process(os.path.abspath(args.pelm), work, {"PELM_VALIDATORS": "yes"})
    rows = []
    try:
        client = ["cgi-fcgi", "-bind", "-connect", server.socket]
        for name, style in (("large.pelm", "catalog.xsl"), ("large-summary.pelm", "summary.xsl")):
            env = request_env(site, name, {})
            _, answer = run(client, env)  # parses and keeps the source
            peer = ["xsltproc", "--stringparam", "title", "Catalogue", "--stringparam", "lang", "en",
                    os.path.join(site, style), os.path.join(site, "large.xml")]
            _, expected = run(peer, env)
            if body_of(answer) != expected:
                raise SystemExit("%s: the bodies differ" % name)
            rows.append(("6.9 MB source kept, %s, FastCGI" % style, "xsltproc", paired((client, env), (peer, env),
                                                                                        args.pairs), "<= 0.1"))
        for name in ("large-summary.pelm", "small.pelm"):
            env = request_env(site, name, {})
            _, answer = run(client, env)
            conditional = dict(env, HTTP_IF_NONE_MATCH=tag_of(answer))
            _, not_modified = run(client, conditional)
            if not not_modified.startswith(b"Status: 304"):
                raise SystemExit("%s: no 304: %r" % (name, not_modified[:200]))
            rows.append(("304 without the work, %s" % name, "the whole answer",
                         paired((client, conditional), (client, env), args.pairs), "<= 0.2"))
    finally:
        server.stop()
    print("| work | compared with | pelm.cgi | peer | ratio (quartiles) | target |")
    print("|---|---|---:|---:|---|---|")
    for work_name, peer_name, figures, target in rows:
        print("| %s | %s | %.2f ms | %.2f ms | %.3f (%.2f–%.2f) | %s |" % (
            work_name, peer_name, figures["a"] * 1000, figures["b"] * 1000, figures["ratio"], figures["q1"],
            figures["q3"], target))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
