"""Writers of one stored counter through lighttpd, as docs/deploy.md serves
the program: N concurrent clients, each sending R requests one after the
other to a page that adds one to the counter, against the same page asked by
one client alone. Prints, for each program given, the answers by status,
commits per second, the median and 99th percentile of the request time, and
checks that the counter equals the number of commits answered.

Every server started here is ended by its process id, also when it fails."""

import argparse
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from serve import free_port, port_open, stop, wait_for  # noqa: E402

PAGE = """<?xml version="1.0"?>
<pelm:viewer xmlns:pelm="urn:norvane:pelm">
  <xupdate:modifications version="1.0" xmlns:xupdate="http://www.xmldb.org/xupdate">
    <pelm:connect href="counter.xml"/>
    <xupdate:update select="/counter/@hits"><xupdate:value-of select="/counter/@hits + 1"/></xupdate:update>
  </xupdate:modifications>
  <pelm:output content-type="text/plain"/>
</pelm:viewer>
"""

HANDLER = """#!/bin/sh
PATH_INFO=$SCRIPT_NAME
PATH_TRANSLATED=$SCRIPT_FILENAME
export PATH_INFO PATH_TRANSLATED
exec '{program}'
"""

CONF = """server.modules = ( "mod_setenv", "mod_cgi" )
server.document-root = "{root}"
server.bind = "127.0.0.1"
server.port = {port}
server.errorlog = "{work}/lighttpd.log"
server.breakagelog = "{work}/pelm.log"
server.max-worker = 0
server.max-connections = 1024
cgi.assign = ( ".pelm" => "{handler}" )
setenv.add-environment = ( "PELM_RUN_DIR" => "{work}/run" )
"""


def one_request(url):
    began = time.monotonic()
    try:
        with urllib.request.urlopen(url, timeout=60) as answer:
            answer.read()
            status = answer.status
    except urllib.error.HTTPError as error:
        error.read()
        status = error.code
    return status, time.monotonic() - began


def client(url, requests):
    return [one_request(url) for _ in range(requests)]


def run_load(url, clients, requests):
    began = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=clients) as pool:
        results = [r for part in pool.map(lambda _: client(url, requests), range(clients)) for r in part]
    return results, time.monotonic() - began


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def counter(root):
    return int(ElementTree.parse(os.path.join(root, "counter.xml")).getroot().get("hits"))


def measure(program, clients, requests, alone):
    work = tempfile.mkdtemp(prefix="pelm-contention-")
    server = None
    try:
        root = os.path.join(work, "site")
        os.makedirs(os.path.join(work, "run"))
        os.makedirs(root)
        with open(os.path.join(root, "count.pelm"), "w") as f:
            f.write(PAGE)
        handler = os.path.join(work, "pelm-page")
        with open(handler, "w") as f:
            f.write(HANDLER.format(program=os.path.abspath(program)))
        os.chmod(handler, 0o755)
        port = free_port()
        conf = os.path.join(work, "lighttpd.conf")
        with open(conf, "w") as f:
            f.write(CONF.format(root=root, port=port, work=work, handler=handler))
        server = subprocess.Popen(["lighttpd", "-D", "-f", conf], stdin=subprocess.DEVNULL)
        wait_for(lambda: port_open(port), "lighttpd")
        url = "http://127.0.0.1:%d/count.pelm" % port
        figures = {}
        for label, n, r in (("alone", 1, alone), ("contended", clients, requests)):
            with open(os.path.join(root, "counter.xml"), "w") as f:
                f.write('<counter hits="0"/>\n')
            results, seconds = run_load(url, n, r)
            times = [t for _, t in results]
            statuses = {}
            for status, _ in results:
                statuses[status] = statuses.get(status, 0) + 1
            committed = statuses.get(200, 0)
            figures[label] = dict(statuses=statuses, commits_per_second=committed / seconds,
                                  p50=statistics.median(times), p99=percentile(times, 0.99),
                                  longest=max(times), counter=counter(root), committed=committed)
        return figures
    finally:
        if server is not None:
            stop(server)
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="+", help="pelm.cgi programs to measure, one after the other")
    parser.add_argument("--clients", type=int, default=40)
    parser.add_argument("--requests", type=int, default=25, help="requests per client")
    parser.add_argument("--alone", type=int, default=200, help="requests of the lone client")
    options = parser.parse_args()
    for program in options.programs:
        figures = measure(program, options.clients, options.requests, options.alone)
        alone, contended = figures["alone"], figures["contended"]
        print("%s" % program)
        for label, f in (("alone", alone), ("%d x %d" % (options.clients, options.requests), contended)):
            print("  %-8s statuses %s, %.1f commits/s, p50 %.0f ms, p99 %.0f ms, longest %.0f ms, "
                  "counter %d for %d answered 200%s" % (
                      label, dict(sorted(f["statuses"].items())), f["commits_per_second"], f["p50"] * 1000,
                      f["p99"] * 1000, f["longest"] * 1000, f["counter"], f["committed"],
                      "" if f["counter"] == f["committed"] else "  MISMATCH"))
        print("  uncontended / contended commit rate: %.2f" % (
            alone["commits_per_second"] / max(contended["commits_per_second"], 1e-9)))


if __name__ == "__main__":
    main()
