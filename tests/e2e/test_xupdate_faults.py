"""XUpdate faults: a stored file that cannot be written completely, text
from a form that looks like markup, and request or environment text that
XML cannot hold. The stored files are either written whole or left byte for
byte, and nothing is left beside them."""

import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import (build_env, check_case, check_files, check_output, error_page, fastcgi_mode, lay_out, program,
                     run_suite)
from pages import LIBRARY, at, error_page_like
from xupdate_support import A, B, C, LIST, action, command_page, connect, list_of, mods, page, xcase

PARSE = "Parse error.(%s)" % at("modifications")
SAVE = "Failed to save a file."
NO_NAME = "The name to rename is not specified.(%s)" % at("rename")


def save_failed(name, cause):
    """Error 14 as the page shows it: the file, what failed and why."""
    return SAVE + "({root}/%s:&nbsp;%s)" % (name, cause.replace(" ", "&nbsp;"))


TOO_LARGE = save_failed("b.xml", "writing the new content failed: File too large")


def invalid(source):
    return "POSTED DATA is invalid.(%s)" % source


def bad_request(*entries):
    return error_page(*entries, status="400 Bad Request")


def big_list(size):
    items = []
    while sum(len(item) for item in items) < size:
        items.append('<item n="%d">%s</item>' % (len(items), "padding " * 8))
    return "<list>%s</list>\n" % "".join(items)


BIG = big_list(256 * 1024)
# Writes beyond this many bytes fail, as on a full disk.
LIMIT = 64 * 1024

SAVE_CASES = [
    xcase("the second of two files cannot be saved",
          page(mods(connect("a.xml") + action("append", "/list", "<x/>") +
                    connect("b.xml") + action("append", "/list", "<x/>"))),
          error_page_like(LIBRARY, TOO_LARGE), files={"a.xml": LIST, "b.xml": BIG}),
    xcase("the first of two files cannot be saved",
          page(mods(connect("b.xml") + action("append", "/list", "<x/>") +
                    connect("a.xml") + action("append", "/list", "<x/>"))),
          error_page_like(LIBRARY, TOO_LARGE), files={"a.xml": LIST, "b.xml": BIG}),
    # Under the same limit a small file is written as usual.
    xcase("a small file is saved under the limit", command_page(action("remove", "/list/item[1]")),
          after={"data.xml": list_of(B, C)}),
]

TEXT_CASES = [
    # Form text is stored as text, whatever markup it resembles.
    xcase("form text with an ampersand into an element and an attribute",
          command_page(action("update", "/list/item[1]", '<p:param-of name="who"/>'),
                       action("update", "/list/item[2]/@n", '<p:param-of name="who"/>')),
          stdin="who=Tom+%26+Jerry",
          after={"data.xml": list_of('<item n="1">Tom &amp; Jerry</item>', '<item n="Tom &amp; Jerry">b</item>',
                                     C)}),
    xcase("form text that looks like markup and references",
          command_page(action("append", "/list", '<item><p:param-of name="t"/></item>')),
          stdin="t=%3Cb%3E%26lt%3B%26%2365%3B%22%3C%2Fb%3E",
          after={"data.xml": list_of(A, B, C, "<item>&lt;b&gt;&amp;lt;&amp;#65;\"&lt;/b&gt;</item>")}),
    xcase("tab and line feed from a field are kept",
          command_page(action("update", "/list/item[1]", '<p:param-of name="t"/>')), query="t=a%09b%0Ac",
          after={"data.xml": list_of('<item n="1">a\tb\nc</item>', B, C)}),
    xcase("non-ASCII form text is kept",
          command_page(action("update", "/list/item[1]", '<p:param-of name="t"/>')), query="t=caf%C3%A9",
          after={"data.xml": list_of('<item n="1">caf&#xE9;</item>', B, C)}),

    # Text that XML 1.0 cannot hold fails the command where it enters.
    xcase("control character in a field", command_page(action("update", "/list/item[1]",
                                                               '<p:param-of name="who"/>')),
          bad_request(invalid("who"), PARSE), query="who=a%01b"),
    xcase("invalid UTF-8 in a field", command_page(action("append", "/list", '<x><p:param-of name="who"/></x>')),
          bad_request(invalid("who"), PARSE), query="who=%C3%28"),
    xcase("control character in an environment variable",
          command_page(action("update", "/list/item[1]", '<p:system environment="GREETING"/>')),
          bad_request(invalid("GREETING"), PARSE), env={"GREETING": "a\x1bb"}),
    xcase("invalid UTF-8 in an environment variable",
          command_page(action("update", "/list/item[1]/@n", '<p:system environment="GREETING"/>')),
          bad_request(invalid("GREETING"), PARSE), env={"GREETING": "caf\udce9"}),
    xcase("control character in an attribute value",
          command_page(action("append", "/list", '<x><xu:attribute name="a"><p:param-of name="who"/>'
                                                 "</xu:attribute></x>")),
          bad_request(invalid("who"), PARSE), query="who=%7F%0B"),
    xcase("control character reaching content through a variable",
          command_page('<xu:variable name="v">x<p:param-of name="who"/></xu:variable>',
                       action("update", "/list/item[1]", '<xu:value-of select="$v"/>')),
          bad_request(invalid("who"), PARSE), query="who=%02"),
    xcase("control character in a new name",
          command_page(action("rename", "/list/item[1]", '<p:param-of name="who"/>')),
          bad_request(invalid("who"), NO_NAME, PARSE), query="who=a%01"),
]


def limit_writes():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


# The limit is set on the process that serves the one request, which a
# FastCGI request cannot carry.
@unittest.skipIf(fastcgi_mode(), "CGI only: the file size limit is set on the process of one request")
class LimitedWrites(unittest.TestCase):
    """Each case runs with file writes limited to LIMIT bytes."""

    def test_cases(self):
        for case in SAVE_CASES:
            with self.subTest(case=case.name):
                self.check(case)

    def check(self, case):
        root = tempfile.mkdtemp(prefix="pelm-e2e-")
        try:
            lay_out(case, root)
            result = subprocess.run(program(), input=b"", env=build_env(case, root), cwd=root,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                                    preexec_fn=limit_writes)
            self.assertEqual(result.returncode, 0, result.stderr[-2000:])
            check_output(self, case, result.stdout, root)
            if callable(case.stdout):
                self.assertIn(("Failed to save a file. (%s/b.xml: writing the new content failed: File too large)"
                               % root).encode(), result.stderr)
            check_files(self, case, root)
        finally:
            shutil.rmtree(root, ignore_errors=True)


class Text(unittest.TestCase):
    def test_cases(self):
        for case in TEXT_CASES:
            with self.subTest(case=case.name):
                check_case(self, case)


if __name__ == "__main__":
    raise SystemExit(0 if run_suite(LimitedWrites, Text) else 1)
