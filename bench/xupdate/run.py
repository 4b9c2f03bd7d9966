#!/usr/bin/env python3
"""Benchmark: one append to a stored guestbook of about 20 MB, made by a
whole pelm.cgi request and by `xmlstarlet ed -L` (both parse the whole file
and write it back). Runs the two in pairs, alternating which goes first,
each on a fresh copy of the same file, and prints the median time ratio
and the peak resident memory of each against the file's size.

Usage: bench/xupdate/run.py [--cgi build/pelm.cgi] [--pairs 9] [--size-mb 20] [--words 15 90]
The work directory is bench/out/xupdate (ignored by git).
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore "
         "et dolore magna aliqua guest book visit again thanks lovely page").split()

PAGE = """<?xml version="1.0" encoding="UTF-8"?>
<pelm:viewer xmlns:pelm="urn:norvane:pelm">
  <xupdate:modifications version="1.0" xmlns:xupdate="http://www.xmldb.org/xupdate">
    <pelm:connect href="guestbook.xml"/>
    <xupdate:append select="/guestbook"><entry>Hello</entry></xupdate:append>
  </xupdate:modifications>
</pelm:viewer>
"""


def make_guestbook(path, size, words):
    """Entries as the program itself writes them: indented, one field a line;
    each message has between words[0] and words[1] words."""
    rng = random.Random(7)
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<guestbook>\n')
        number = 0
        while out.tell() < size:
            number += 1
            message = " ".join(rng.choice(WORDS) for _ in range(rng.randint(*words)))
            out.write('  <entry id="%d">\n    <name>Guest %d</name>\n    <date>2026-01-%02d 12:%02d</date>\n'
                      "    <message>%s</message>\n  </entry>\n"
                      % (number, number, 1 + number % 28, number % 60, message))
        out.write("</guestbook>\n")
    return number


def run(command, env=None, cwd=None):
    """Wall time in seconds and peak resident set in bytes of one process."""
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    output = process.stdout.read()
    errors = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit("%s failed: %r" % (command[0], errors[-500:]))
    return elapsed, usage.ru_maxrss * 1024, output


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cgi", default=os.path.join(SOURCE, "build", "pelm.cgi"))
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--size-mb", type=float, default=20)
    parser.add_argument("--words", type=int, nargs=2, default=(15, 90), metavar=("MIN", "MAX"),
                        help="words in a message; the tree's overhead per byte falls as entries grow")
    options = parser.parse_args()
    if shutil.which("xmlstarlet") is None:
        sys.exit("xmlstarlet is needed: apt-get install xmlstarlet")

    work = os.path.join(SOURCE, "bench", "out", "xupdate")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    original = os.path.join(work, "original.xml")
    entries = make_guestbook(original, int(options.size_mb * 1024 * 1024), options.words)
    size = os.path.getsize(original)
    stored = os.path.join(work, "guestbook.xml")
    with open(os.path.join(work, "page.pelm"), "w") as page:
        page.write(PAGE)
    env = {"DOCUMENT_ROOT": work, "PATH_TRANSLATED": os.path.join(work, "page.pelm"), "PATH": os.environ["PATH"]}

    def pelm():
        shutil.copyfile(original, stored)
        elapsed, peak, output = run([options.cgi], env=env, cwd=work)
        if output != b"\n":
            sys.exit("pelm.cgi answered %r" % output[:500])
        return elapsed, peak

    def xmlstarlet():
        shutil.copyfile(original, stored)
        return run(["xmlstarlet", "ed", "-L", "-s", "/guestbook", "-t", "elem", "-n", "entry", "-v", "Hello",
                    stored])[:2]

    # Both must have made the same change before their times count. The
    # check runs in a process of its own: a child's peak memory includes
    # this process's, as it was when the child was forked.
    for tool in (pelm, xmlstarlet):
        tool()
        check = subprocess.run(["xmlstarlet", "sel", "-t", "-v", "count(/guestbook/entry)", "-o", " ",
                                "-v", "/guestbook/entry[last()]", stored], stdout=subprocess.PIPE, check=True)
        if check.stdout.decode().split() != [str(entries + 1), "Hello"]:
            sys.exit("%s did not append the entry: %r" % (tool.__name__, check.stdout))
    ratios, pelm_times, other_times, pelm_peaks, other_peaks = [], [], [], [], []
    for pair in range(options.pairs):
        first, second = (pelm, xmlstarlet) if pair % 2 == 0 else (xmlstarlet, pelm)
        results = {first: first(), second: second()}
        (pelm_time, pelm_peak), (other_time, other_peak) = results[pelm], results[xmlstarlet]
        ratios.append(pelm_time / other_time)
        pelm_times.append(pelm_time)
        other_times.append(other_time)
        pelm_peaks.append(pelm_peak)
        other_peaks.append(other_peak)

    megabyte = 1024 * 1024
    print("stored file: %.1f MB, %d entries; %d paired runs" % (size / megabyte, entries, options.pairs))
    print("pelm.cgi    median %.3f s  (min %.3f, max %.3f)" % (statistics.median(pelm_times), min(pelm_times),
                                                              max(pelm_times)))
    print("xmlstarlet  median %.3f s  (min %.3f, max %.3f)" % (statistics.median(other_times), min(other_times),
                                                              max(other_times)))
    print("time ratio pelm.cgi / xmlstarlet: median %.2f  (pairs: %s)"
          % (statistics.median(ratios), " ".join("%.2f" % ratio for ratio in ratios)))
    print("peak memory pelm.cgi   %.1f MB = %.2f x the file" % (max(pelm_peaks) / megabyte, max(pelm_peaks) / size))
    print("peak memory xmlstarlet %.1f MB = %.2f x the file" % (max(other_peaks) / megabyte,
                                                               max(other_peaks) / size))


if __name__ == "__main__":
    main()
