"""Validators and conditional requests: which answers carry ETag and
Last-Modified, and which conditional requests are answered "304 Not
Modified". Each scenario lays out a site, makes the files in it old (so
that Last-Modified may be honoured), sends a first request and then, with
what the first answer said, a second one. Under FastCGI one process serves
every request, so remembered answers and kept documents are exercised
too."""

import os
import re
import shutil
import tempfile
import time
import unittest
from typing import Callable, Dict, Optional

from harness import Case, lay_out, run_case, run_suite
from pages import XSL_NS, header, include, output, stylesheet, template, translate, viewer
from xupdate_support import XU

OLD = 1577836800  # 2020-01-01 00:00:00 UTC
OLD_DATE = "Wed, 01 Jan 2020 00:00:00 GMT"
SOURCE = "<doc><item>one</item><item>two</item></doc>"
ITEMS = stylesheet('<xsl:for-each select="doc/item"><xsl:value-of select="."/>,</xsl:for-each>')
TAG = re.compile(rb'^ETag: ("[0-9a-f]{32}")$', re.M)
ON = {"PELM_VALIDATORS": "yes"}


def page(body: str = translate(), attrs: str = "") -> str:
    return viewer(output(body, attrs))


def site(page_text: str, **extra: str) -> Dict[str, str]:
    files = {"page.xml": page_text, "in.xml": SOURCE, "style.xsl": ITEMS}
    files.update(extra)
    return files


def headers_of(out: bytes) -> Dict[str, str]:
    head = out.split(b"\n\n", 1)[0].decode()
    fields = {}
    for line in head.split("\n"):
        if ":" in line:
            name, value = line.split(":", 1)
            fields.setdefault(name.strip().lower(), value.strip())
    return fields


def body_of(out: bytes) -> bytes:
    return out.split(b"\n\n", 1)[1] if b"\n\n" in out else b""


# What a check gets: the first answer, and the second (None when there is
# none). It returns a text saying what is wrong, or None.
Check = Callable[[bytes, Optional[bytes]], Optional[str]]


def tagged(last_modified: bool = True) -> Check:
    def check(first: bytes, _second) -> Optional[str]:
        fields = headers_of(first)
        if not TAG.search(first):
            return "expected a computed ETag"
        if last_modified and fields.get("last-modified") != OLD_DATE:
            return "expected Last-Modified: " + OLD_DATE
        if not last_modified and "last-modified" in fields:
            return "expected no Last-Modified"
        return None
    return check


def untagged(first: bytes, _second) -> Optional[str]:
    fields = headers_of(first)
    if "etag" in fields or "last-modified" in fields:
        return "expected no validators"
    return None


def not_modified(*lines: str) -> Check:
    """The second answer is a 304 with the first's tag and exactly the
    given further lines."""
    def check(first: bytes, second: Optional[bytes]) -> Optional[str]:
        tag = headers_of(first).get("etag")
        expected = "Status: 304 Not Modified\nETag: %s\n%s\n" % (tag, "".join(line + "\n" for line in lines))
        if second != expected.encode():
            return "expected %r" % expected
        return None
    return check


def full_again(first: bytes, second: Optional[bytes]) -> Optional[str]:
    if second is None or not second.startswith(b"Content-type:") or body_of(second) != body_of(first):
        return "expected the whole answer again"
    return None


def changed(first: bytes, second: Optional[bytes]) -> Optional[str]:
    if second is None or b"Status: 304" in second:
        return "expected a full answer after the change"
    before, after = headers_of(first).get("etag"), headers_of(second).get("etag")
    if not after or after == before:
        return "expected a new tag, got %r after %r" % (after, before)
    return None


class Scenario:
    def __init__(self, name: str, files: Dict[str, str], check: Check, env: Optional[Dict[str, str]] = None,
                 second: Optional[Callable[[bytes], Dict[str, str]]] = None,
                 change: Optional[Callable[[str], None]] = None, method: str = "GET"):
        self.name = name
        self.files = files
        self.check = check
        self.env = dict(env if env is not None else ON)
        self.env.setdefault("REQUEST_METHOD", method)
        # The conditional fields of the second request, from the first answer.
        self.second = second
        # A change of the site between the two requests.
        self.change = change


def if_none_match(make: Callable[[str], str]) -> Callable[[bytes], Dict[str, str]]:
    return lambda first: {"HTTP_IF_NONE_MATCH": make(headers_of(first).get("etag", '"none"'))}


def fixed(fields: Dict[str, str]) -> Callable[[bytes], Dict[str, str]]:
    return lambda _first: fields


def rewrite(name: str, text: str) -> Callable[[str], None]:
    def change(root: str) -> None:
        with open(os.path.join(root, name), "w") as handle:
            handle.write(text)
        os.utime(os.path.join(root, name), (OLD + 60, OLD + 60))
    return change


def touch(name: str) -> Callable[[str], None]:
    return lambda root: os.utime(os.path.join(root, name), (OLD + 60, OLD + 60))


MODIFYING = viewer('<xu:modifications version="1.0" %s methods="POST"/>' % XU + output(translate()))
OWN = page(header("ETag", 'W/"own-1"') + header("Cache-Control", "max-age=60") + header("Vary", "Cookie")
           + header("X-Other", "kept out") + translate())

SCENARIOS = [
    # Who gets validators.
    Scenario("off by default", site(page()), untagged, env={}),
    Scenario("on by the setting", site(page()), tagged()),
    Scenario("on by etag=yes of the output", site(page(attrs=' etag="yes"')), tagged(), env={}),
    Scenario("etag=no of the output wins over the setting", site(page(attrs=' etag="no"')), untagged),
    Scenario("on by etag=yes of a template root",
             site(template(translate(), attrs=' enable-direct-call="yes" etag="yes"')), tagged(), env={}),
    Scenario("HEAD", site(page()), tagged(), method="HEAD"),
    Scenario("POST", site(page()), untagged, method="POST"),
    Scenario("Cache-Control: no-store", site(page(header("Cache-Control", "private, no-store") + translate())),
             untagged),
    Scenario("a cookie", site(page(header("Set-Cookie", "a=b") + translate())), untagged),
    Scenario("a modifications element this method does not run", site(MODIFYING), untagged),
    Scenario("the error page", site(page(), **{"in.xml": "<doc>"}), untagged),
    Scenario("a status other than 200", site(page(header("Status", "404 Not Found") + translate())), untagged),
    # What depends only on files gets Last-Modified.
    Scenario("an included file counts", site(page(include("part.txt")), **{"part.txt": "text"}), tagged()),
    Scenario("a request field read: no Last-Modified",
             site(page('<p:include uri="part.txt"/><p:header name="X-Q"><p:param-of name="q" default="d"/>'
                       '</p:header>'), **{"part.txt": "text"}), tagged(last_modified=False)),
    Scenario("an environment value read: no Last-Modified",
             site(page('<p:header name="X-E"><p:system environment="HOME"/></p:header>' + translate())),
             tagged(last_modified=False)),
    Scenario("a stylesheet with the dates namespace: no Last-Modified",
             site(page(), **{"style.xsl": ITEMS.replace("<xsl:output", '<xsl:output xmlns:date='
                                                          '"http://exslt.org/dates-and-times"', 1)}),
             tagged(last_modified=False)),
    # If-None-Match.
    Scenario("the tag itself", site(page()), not_modified(), second=if_none_match(lambda tag: tag)),
    Scenario("the tag marked weak", site(page()), not_modified(), second=if_none_match(lambda tag: "W/" + tag)),
    Scenario("the tag in a list", site(page()), not_modified(),
             second=if_none_match(lambda tag: '"a", %s ,W/"b"' % tag)),
    Scenario("a star", site(page()), not_modified(), second=fixed({"HTTP_IF_NONE_MATCH": "*"})),
    Scenario("another tag", site(page()), full_again, second=fixed({"HTTP_IF_NONE_MATCH": '"other"'})),
    Scenario("a malformed field is ignored", site(page()), full_again,
             second=if_none_match(lambda tag: tag + " junk")),
    Scenario("an unquoted tag is malformed", site(page()), full_again,
             second=if_none_match(lambda tag: tag.strip('"'))),
    Scenario("a star for POST", site(page()), full_again, method="POST",
             second=fixed({"HTTP_IF_NONE_MATCH": "*"})),
    Scenario("a star for the error page", site(page(), **{"in.xml": "<doc>"}),
             lambda first, second: None if second is not None and second.startswith(b"Status: 500")
             and b"ETag" not in second else "expected the error page",
             second=fixed({"HTTP_IF_NONE_MATCH": "*"})),
    Scenario("a star with no-store", site(page(header("Cache-Control", "no-store") + translate())), full_again,
             second=fixed({"HTTP_IF_NONE_MATCH": "*"})),
    Scenario("a 304 repeats Cache-Control, Vary, Expires, Content-Location",
             site(page(header("Cache-Control", "max-age=5") + header("Expires", OLD_DATE)
                       + header("Content-Location", "/x") + header("Vary", "Accept") + header("X-No", "1")
                       + translate())),
             not_modified("Cache-Control: max-age=5", "Vary: Accept", "Expires: " + OLD_DATE,
                          "Content-Location: /x"),
             second=if_none_match(lambda tag: tag)),
    # The page's own tag, also without the setting.
    Scenario("the page's own tag is kept", site(OWN),
             lambda first, _second: None if headers_of(first).get("etag") == 'W/"own-1"'
             and b"ETag" in first and len(TAG.findall(first)) == 0 else "expected only the page's tag", env={}),
    Scenario("the page's own tag answered 304", site(OWN),
             not_modified("Cache-Control: max-age=60", "Vary: Cookie"), env={},
             second=fixed({"HTTP_IF_NONE_MATCH": '"own-1"'})),
    Scenario("the page's own tag not matched", site(OWN), full_again, env={},
             second=fixed({"HTTP_IF_NONE_MATCH": '"own-2"'})),
    # If-Modified-Since.
    Scenario("the exact Last-Modified", site(page()), not_modified(),
             second=fixed({"HTTP_IF_MODIFIED_SINCE": OLD_DATE})),
    Scenario("another date", site(page()), full_again,
             second=fixed({"HTTP_IF_MODIFIED_SINCE": "Thu, 02 Jan 2020 00:00:00 GMT"})),
    Scenario("a date in another format", site(page()), full_again,
             second=fixed({"HTTP_IF_MODIFIED_SINCE": "Wednesday, 01-Jan-20 00:00:00 GMT"})),
    Scenario("If-None-Match rules over If-Modified-Since", site(page()), full_again,
             second=fixed({"HTTP_IF_MODIFIED_SINCE": OLD_DATE, "HTTP_IF_NONE_MATCH": '"other"'})),
    Scenario("no Last-Modified, no date match",
             site(page('<p:header name="X-E"><p:system environment="HOME"/></p:header>' + translate())),
             full_again, second=fixed({"HTTP_IF_MODIFIED_SINCE": OLD_DATE})),
    # A change of a file the answer read changes the tag.
    Scenario("the source rewritten", site(page()), changed, second=if_none_match(lambda tag: tag),
             change=rewrite("in.xml", "<doc><item>three</item></doc>")),
    Scenario("the stylesheet rewritten", site(page()), changed, second=if_none_match(lambda tag: tag),
             change=rewrite("style.xsl", ITEMS.replace(",</xsl:for-each>", ";</xsl:for-each>"))),
    Scenario("an included file touched", site(page(include("part.txt")), **{"part.txt": "text"}), changed,
             second=if_none_match(lambda tag: tag), change=touch("part.txt")),
    Scenario("the page touched", site(page()), changed, second=if_none_match(lambda tag: tag),
             change=touch("page.xml")),
]


class Validators(unittest.TestCase):
    def run_scenario(self, scenario: Scenario) -> None:
        root = tempfile.mkdtemp(prefix="pelm-e2e-")
        try:
            case = Case(scenario.name, files=scenario.files, env=scenario.env)
            lay_out(case, root)
            for directory, _dirs, names in os.walk(root):
                for name in names + [""]:
                    os.utime(os.path.join(directory, name), (OLD, OLD))
            first = run_case(case, root)
            self.assertEqual(first.returncode, 0)
            second = None
            if scenario.second is not None:
                if scenario.change is not None:
                    scenario.change(root)
                env = dict(scenario.env)
                env.update(scenario.second(first.stdout))
                result = run_case(Case(scenario.name, files=scenario.files, env=env), root)
                self.assertEqual(result.returncode, 0)
                second = result.stdout
            problem = scenario.check(first.stdout, second)
            self.assertIsNone(problem, "first %r, second %r" % (first.stdout[:600], (second or b"")[:600]))
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_scenarios(self):
        for scenario in SCENARIOS:
            with self.subTest(scenario=scenario.name):
                self.run_scenario(scenario)

    def test_same_answer_same_tag(self):
        """Two sites with the same files and times give the same tag, in a
        separate directory; the tag covers the answer, not the path."""
        tags = []
        for _ in range(2):
            root = tempfile.mkdtemp(prefix="pelm-e2e-")
            try:
                case = Case("same", files=site(page()), env=dict(ON, REQUEST_METHOD="GET"))
                lay_out(case, root)
                for name in case.files:
                    os.utime(os.path.join(root, name), (OLD, OLD))
                tags.append(TAG.search(run_case(case, root).stdout).group(1))
            finally:
                shutil.rmtree(root, ignore_errors=True)
        self.assertEqual(tags[0], tags[1])


if __name__ == "__main__":
    raise SystemExit(0 if run_suite(Validators) else 1)
