"""What one FastCGI process keeps between requests, seen from outside: a
conditional request for an answer that depended only on files is answered
304 without running the page (the process reads none of the page's bytes),
and runs the page again once a file changed; parsed documents stay within
PELM_CACHE_SIZE over a thousand distinct sources; a stored file this
process changed is read anew.

Files changed less than two seconds ago are never trusted, so each site is
left to age before its requests."""

import os
import re
import shutil
import tempfile
import time
import unittest

from harness import Case, FastCgiServer, build_env, lay_out, wrapped
from pages import include, output, stylesheet, translate, viewer
from xupdate_support import DONE, action, connect, mods

AGE = 2.2
ITEMS = stylesheet('<xsl:for-each select="doc/item"><xsl:value-of select="."/>,</xsl:for-each>')
TAG = re.compile(rb"^ETag: (\S+)$", re.M)
# A comment that makes the page large: running it reads all of it.
PADDING = "<!-- %s -->" % ("x" * (2 << 20))
PAGE_BYTES = 2 << 20


def read_bytes(pid: int) -> int:
    with open("/proc/%d/io" % pid) as handle:
        for line in handle:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    raise AssertionError("no rchar in /proc/%d/io" % pid)


def resident_kib(pid: int) -> int:
    with open("/proc/%d/status" % pid) as handle:
        for line in handle:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class Served(unittest.TestCase):
    env = {}

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-e2e-")
        self.server = FastCgiServer(env=self.env)
        self.server.start()

    def tearDown(self):
        problem = self.server.stop()
        shutil.rmtree(self.root, ignore_errors=True)
        self.assertIsNone(problem)

    def lay_out(self, files: dict) -> None:
        lay_out(Case("site", files=files), self.root)
        time.sleep(AGE)

    def request(self, page: str = "page.xml", method: str = "GET", **fields: str) -> bytes:
        env = build_env(Case("request", page=page), self.root)
        env["REQUEST_METHOD"] = method
        env.update(fields)
        result = self.server.send(env, b"", self.root)
        self.assertEqual(result.returncode, 0)
        return result.stdout

    def request_reading(self, **fields: str):
        """The answer, and the bytes the process read while serving it."""
        before = read_bytes(self.server.served_pid())
        out = self.request(**fields)
        return out, read_bytes(self.server.served_pid()) - before


class ConditionalWithoutWork(Served):
    env = {"PELM_VALIDATORS": "yes"}

    def test_unchanged_files_answer_without_running_the_page(self):
        self.lay_out({"page.xml": PADDING + viewer(output(include("part.txt"))), "part.txt": "text"})
        first = self.request()
        tag = TAG.search(first).group(1).decode()
        cases = [
            # name, change before the request, If-None-Match, answer starts, page run
            ("tag matches, nothing changed", None, tag, b"Status: 304 Not Modified\n", False),
            ("a star, nothing changed", None, "*", b"Status: 304 Not Modified\n", False),
            ("another tag", None, '"other"', b"Content-type: text/html\n", True),
            ("included file rewritten", lambda: open(os.path.join(self.root, "part.txt"), "w").write("TEXT"),
             tag, b"Content-type: text/html\n", True),
        ]
        for name, change, condition, starts, runs in cases:
            with self.subTest(case=name):
                if change is not None:
                    change()
                out, read = self.request_reading(HTTP_IF_NONE_MATCH=condition)
                self.assertTrue(out.startswith(starts), out[:300])
                if runs:
                    self.assertGreater(read, PAGE_BYTES)
                else:
                    self.assertLess(read, PAGE_BYTES // 4)

    def test_answers_that_read_the_request_are_run_again(self):
        page = PADDING + viewer(output('<p:include uri="part.txt"/><p:header name="X-Q">'
                                       '<p:param-of name="q" default="d"/></p:header>'))
        self.lay_out({"page.xml": page, "part.txt": "text"})
        tag = TAG.search(self.request()).group(1).decode()
        out, read = self.request_reading(HTTP_IF_NONE_MATCH=tag)
        self.assertTrue(out.startswith(b"Status: 304 Not Modified\n"), out[:300])
        self.assertGreater(read, PAGE_BYTES)


class CommittedFiles(Served):
    def test_a_stored_file_changed_here_is_read_anew(self):
        self.lay_out({"page.xml": viewer(output(translate(source="data.xml"))), "style.xsl": ITEMS,
                      "data.xml": "<doc><item>old</item></doc>",
                      "post.xml": "<p:viewer %s>%s</p:viewer>" % ('xmlns:p="urn:norvane:pelm"', mods(
                          connect() + action("append", "/doc", "<item>new</item>")))})
        steps = [("page.xml", "GET", b"Content-type: text/html\n\nold,"),
                 ("page.xml", "GET", b"Content-type: text/html\n\nold,"),
                 ("post.xml", "POST", DONE.encode()),
                 ("page.xml", "GET", b"Content-type: text/html\n\nold,new,")]
        for number, (page, method, expected) in enumerate(steps):
            with self.subTest(step=number, page=page):
                self.assertEqual(self.request(page, method), expected)


@unittest.skipIf(wrapped() or os.environ.get("ASAN_OPTIONS"),
                 "under valgrind or the sanitizers the process's memory is theirs (freed memory is held back)")
class MemoryBound(Served):
    env = {"PELM_CACHE_SIZE": "2M"}
    FILES = 1000
    # Each source (16 KB) parses into a tree of about 170 KiB: with no
    # bound to speak of, the thousand grew the process by about 175 MB.
    SOURCE = "<doc>%s</doc>" % "".join("<item>item number %d</item>" % i for i in range(600))

    def test_thousand_sources_stay_within_the_bound(self):
        files = {"style.xsl": ITEMS}
        for number in range(self.FILES):
            files["in-%d.xml" % number] = self.SOURCE.replace("<doc>", "<doc n='%d'>" % number, 1)
            files["page-%d.xml" % number] = viewer(output(translate(source="in-%d.xml" % number)))
        self.lay_out(files)
        pid = self.server.served_pid()
        self.request("page-0.xml")
        start = resident_kib(pid)
        for number in range(self.FILES):
            out = self.request("page-%d.xml" % number)
            self.assertTrue(out.startswith(b"Content-type: text/html\n\nitem number 0,"), out[:200])
        end = resident_kib(pid)
        print("resident: %d KiB after the first request, %d KiB after %d sources" % (start, end, self.FILES))
        self.assertLess(end - start, 24 * 1024)


if __name__ == "__main__":
    unittest.main(verbosity=2)
