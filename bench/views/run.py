#!/usr/bin/env python3
"""Views benchmark.

1. A viewer page with one translate task against xsltproc running the same
   stylesheet on the same source with the same parameters: paired runs of
   the two whole processes, in alternating order, and the median of the
   paired time ratios pelm.cgi / xsltproc (target: at most 1.05). The body
   pelm.cgi writes must equal what xsltproc writes, or the pair does not
   count and the run stops.
2. An include of a 1 GiB sparse file: the peak resident memory of pelm.cgi,
   sampled from /proc while it copies (target: under 16 MiB).

    bench/views/run.py PELM_CGI [--pairs N] [--items N ...]

Needs xsltproc on the PATH for the first part.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PAGE = """<p:viewer xmlns:p="urn:norvane:pelm"><p:output><p:translate><p:source uri="in.xml"/>
<p:stylesheet uri="style.xsl"><p:with-param name="genre" value="g3"/>
<p:with-param name="heading" value="Books"/></p:stylesheet></p:translate></p:output></p:viewer>"""

STYLE = """<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8"/>
<xsl:param name="genre" select="'all'"/><xsl:param name="heading" select="'none'"/>
<xsl:template match="/books"><html><body><h1><xsl:value-of select="$heading"/></h1><table>
<xsl:for-each select="book[$genre = 'all' or @genre = $genre]"><xsl:sort select="title"/>
<tr><td><xsl:value-of select="title"/></td><td><xsl:value-of select="author"/></td>
<td><xsl:value-of select="@year"/></td></tr></xsl:for-each></table>
<p><xsl:value-of select="count(book)"/> books</p></body></html></xsl:template></xsl:stylesheet>"""

HEADERS = b"Content-type: text/html\n\n"


def source(items):
    books = "".join('<book genre="g%d" year="%d"><title>Title %d</title><author>Author %d</author></book>'
                    % (i % 7, 1800 + i % 200, (i * 7919) % items, i % 97) for i in range(items))
    return "<books>%s</books>" % books


def timed(command, env):
    start = time.perf_counter()
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start, result.stdout


def compare(program, items, pairs):
    root = tempfile.mkdtemp(prefix="pelm-bench-")
    try:
        for name, text in (("page.xml", PAGE), ("style.xsl", STYLE), ("in.xml", source(items))):
            with open(os.path.join(root, name), "w") as handle:
                handle.write(text)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DOCUMENT_ROOT": root,
               "PATH_TRANSLATED": os.path.join(root, "page.xml")}
        pelm = [program]
        xslt = ["xsltproc", "--stringparam", "genre", "g3", "--stringparam", "heading", "Books",
                os.path.join(root, "style.xsl"), os.path.join(root, "in.xml")]
        ratios = []
        for pair in range(pairs):
            order = (pelm, xslt) if pair % 2 == 0 else (xslt, pelm)
            times = {}
            outputs = {}
            for command in order:
                times[command[0]], outputs[command[0]] = timed(command, env)
            if outputs[program] != HEADERS + outputs["xsltproc"]:
                raise SystemExit("outputs differ for %d items" % items)
            ratios.append(times[program] / times["xsltproc"])
        return statistics.median(ratios), min(ratios), max(ratios)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def peak_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as handle:
            for line in handle:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def include_peak(program):
    root = tempfile.mkdtemp(prefix="pelm-bench-")
    try:
        with open(os.path.join(root, "page.xml"), "w") as handle:
            handle.write('<p:viewer xmlns:p="urn:norvane:pelm"><p:output><p:include uri="big.bin"/>'
                         "</p:output></p:viewer>")
        with open(os.path.join(root, "big.bin"), "wb") as handle:
            handle.truncate(1 << 30)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DOCUMENT_ROOT": root,
               "PATH_TRANSLATED": os.path.join(root, "page.xml")}
        peak = 0
        count = 0
        start = time.perf_counter()
        with subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL) as process:
            while True:
                chunk = process.stdout.read(1 << 20)
                if not chunk:
                    break
                count += len(chunk)
                peak = max(peak, peak_kib(process.pid))
        return peak, count, time.perf_counter() - start
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--pairs", type=int, default=41)
    parser.add_argument("--items", type=int, nargs="+", default=[10, 1000, 20000])
    options = parser.parse_args()
    if shutil.which("xsltproc") is None:
        print("xsltproc not found: translate comparison skipped", file=sys.stderr)
    else:
        for items in options.items:
            median, low, high = compare(options.program, items, options.pairs)
            print("translate, %6d items, %d pairs: pelm.cgi / xsltproc median %.3f (min %.3f, max %.3f)"
                  % (items, options.pairs, median, low, high))
    peak, count, seconds = include_peak(options.program)
    print("include of 1 GiB: %d bytes out in %.1f s, peak resident memory %d KiB" % (count, seconds, peak))


if __name__ == "__main__":
    main()
