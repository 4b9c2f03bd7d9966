"""Header and include tasks, and the inline values that header content is
built from, in viewer and template pages."""

import re

from harness import Case, error_page, run_table
from pages import at, header, include, output, stylesheet, template, translate, viewer, with_param

TEXT = "Content-type: text/html\n"
MISSING_FIELD = "The specified parameter was not found.(%s)"
# A page that asks for a field the request lacks: the client is at fault.
BAD = "400 Bad Request"
# 2500 bytes that a copy changing line ends, NUL bytes or high bytes would spoil.
BINARY = bytes(range(256)) * 9 + b"\r\n\x00\xff" * 49
LONG_FORMAT = "%Y" * 64 + "-" * 10


def header_case(name, content, stdout, query=None, env=None, header_name="X-Test"):
    environment = dict(env or {})
    if query is not None:
        environment["QUERY_STRING"] = query
    page = viewer(output(header(header_name, content)))
    return Case(name, files={"page.xml": page}, env=environment, stdout=stdout)


def clock(pattern):
    """The answer of a clock header, whose value must match pattern whole."""
    def check(out):
        match = re.fullmatch(rb"Content-type: text/html\nX-Test: (.*)\n\n", out)
        if match is None or re.fullmatch(pattern.encode(), match.group(1)) is None:
            return "expected a clock value matching %r" % pattern
        return None
    return check


NOW_XSD = "%Y-%m-%dT%H:%M:%S%:z"
# Stylesheet reading the passed time with the EXSLT date functions.
DATE_STYLE = stylesheet('<xsl:value-of select="date:year($t)"/>/<xsl:value-of select="date:hour-in-day($t)"/>'
                        '/<xsl:value-of select="date:minute-in-hour($t)"/>', params=["t"]).replace(
    "<xsl:stylesheet ", '<xsl:stylesheet xmlns:date="http://exslt.org/dates-and-times" ', 1)


def include_case(name, uri, files, stdout, page="page.xml"):
    return Case(name, files={page: viewer(output(include(uri))), **files}, page=page, stdout=stdout)


CASES = [
    # Header lines: name, ": ", the built value, one line feed.
    header_case("header without content", "", TEXT + "X-Test: \n\n"),
    header_case("header of literal text", "plain value", TEXT + "X-Test: plain value\n\n"),
    header_case("text, request field and text joined", 'a-<p:param-of name="v"/>-z', TEXT + "X-Test: a-VAL-z\n\n",
                query="v=VAL"),
    header_case("first of a repeated field", '<p:param-of name="v"/>', TEXT + "X-Test: one\n\n",
                query="v=one&v=two"),
    header_case("field sent empty", '[<p:param-of name="v"/>]', TEXT + "X-Test: []\n\n", query="v="),
    header_case("line breaks of a field are left out", '<p:param-of name="v"/>', TEXT + "X-Test: abcd\n\n",
                query="v=a%0D%0Ab%0Ac%0Dd"),
    header_case("line breaks of literal content are left out", "one\r\ntwo\nthree",
                TEXT + "X-Test: onetwothree\n\n"),
    header_case("other control bytes of a field are left out, tabs kept", '<p:param-of name="v"/>',
                TEXT + "X-Test: a\tbcdef\n\n", query="v=a%09b%0Bc%0Cd%1B%7Fe%01f"),
    header_case("line breaks of the name are left out", "v", TEXT + "X-Two: v\n\n", header_name="X-&#13;&#10;Two"),
    header_case("forged header line stays in the value", '<p:param-of name="v"/>',
                TEXT + "X-Test: xSet-Cookie: a=b\n\n", query="v=x%0ASet-Cookie:%20a=b"),
    header_case("CDATA, comment and foreign markup add nothing",
                'a<![CDATA[cdata]]><!--comment--><b>bold<p:param-of name="v"/></b>z', TEXT + "X-Test: az\n\n"),
    header_case("unknown page element adds nothing", 'a<p:include uri="x"/><p:unknown/>z', TEXT + "X-Test: az\n\n"),
    header_case("inline element content is not read", 'a<p:system environment="PELM_X">ignored</p:system>z',
                TEXT + "X-Test: a1z\n\n", env={"PELM_X": "1"}),
    header_case("environment variable", '<p:system environment="PELM_X"/>', TEXT + "X-Test: %d&%20\n\n",
                env={"PELM_X": "%d&%20"}),
    header_case("unset environment variable", '[<p:system environment="PELM_UNSET"/>]', TEXT + "X-Test: []\n\n"),
    header_case("environment wins over now even when unset",
                '[<p:system environment="PELM_UNSET" now="%Y"/>]', TEXT + "X-Test: []\n\n"),
    header_case("system without attributes", '[<p:system/>]', TEXT + "X-Test: []\n\n"),
    header_case("now with plain text", '<p:system now="plain text"/>', TEXT + "X-Test: plain text\n\n"),
    header_case("now with a conversion", '<p:system now="%%"/>', TEXT + "X-Test: %\n\n"),
    # UTC and the offset with a colon, which strftime has not; POSIX zone
    # rules (no time zone files needed): JST-9 is nine hours ahead of UTC.
    header_case("now in UTC", '<p:system now="%H:%M %Z %z %:z" utc="yes"/>',
                clock(r"\d\d:\d\d (GMT|UTC) \+0000 \+00:00"), env={"TZ": "JST-9"}),
    header_case("now local with the offset", '<p:system now="%Z %z %:z"/>', clock(r"JST \+0900 \+09:00"),
                env={"TZ": "JST-9"}),
    header_case("a negative offset of half an hour", '<p:system now="%:z"/>', clock(r"-03:30"),
                env={"TZ": "NST+3:30"}),
    header_case("utc no is local time", '<p:system now="%:z" utc="no"/>', clock(r"\+09:00"), env={"TZ": "JST-9"}),
    header_case("an escaped percent is no offset", '<p:system now="%%:z %:z%%"/>', clock(r"%:z \+09:00%"),
                env={"TZ": "JST-9"}),
    header_case("a date and time as XML Schema writes it", '<p:system now="%s"/>' % NOW_XSD,
                clock(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+09:00"), env={"TZ": "JST-9"}),
    Case("EXSLT date functions read the time with its offset",
         files={"page.xml": viewer(output(translate(params=with_param("t", content='<p:system now="%s"/>' % NOW_XSD)))),
                "in.xml": "<x/>", "style.xsl": DATE_STYLE},
         env={"TZ": "JST-9"},
         stdout=lambda out: None if re.fullmatch(rb"Content-type: text/html\n\n20\d\d/\d{1,2}/\d{1,2}", out)
         else "expected year/hour/minute read from the time"),
    # 64 four-digit years and ten dashes: 266 bytes do not fit.
    header_case("now too long for its buffer gives nothing", '[<p:system now="%s"/>]' % LONG_FORMAT,
                TEXT + "X-Test: []\n\n"),
    header_case("missing field", '<p:param-of name="absent"/>', error_page(MISSING_FIELD % "absent", status=BAD)),
    header_case("missing field with percent signs", '<p:param-of name="a%s%d"/>', error_page(MISSING_FIELD % "a%s%d", status=BAD)),
    header_case("param-of without name", "<p:param-of/>", error_page("The unjust attribute was detected.(%s)" % at("param-of::name"))),

    # Optional fields and values for URLs.
    header_case("default of a missing field", '[<p:param-of name="box" default="off"/>]', TEXT + "X-Test: [off]\n\n"),
    header_case("empty default of a missing field", '[<p:param-of name="box" default=""/>]', TEXT + "X-Test: []\n\n"),
    header_case("a field that was sent wins over its default", '[<p:param-of name="box" default="off"/>]',
                TEXT + "X-Test: [on]\n\n", query="box=on"),
    header_case("a field sent empty wins over its default", '[<p:param-of name="box" default="off"/>]',
                TEXT + "X-Test: []\n\n", query="box="),
    header_case("url encoding keeps only unreserved characters", '/list?max=<p:param-of name="max" encode="url"/>',
                TEXT + "Location: /list?max=5%26x%3D%E6%97%A5%20%2B%25%2F%3F%23%22%0A-._~Az9\n\n",
                query="max=5%26x%3D%E6%97%A5+%2B%25%2F%3F%23%22%0A-._~Az9", header_name="Location"),
    header_case("url encoding of a default", '<p:param-of name="q" default="a b&amp;c" encode="url"/>',
                TEXT + "X-Test: a%20b%26c\n\n"),
    header_case("url encoding of a field sent empty", '[<p:param-of name="q" encode="url"/>]',
                TEXT + "X-Test: []\n\n", query="q="),
    header_case("unknown encoding", '<p:param-of name="q" encode="html"/>',
                error_page("The unjust attribute was detected.(%s)" % at("param-of::encode")), query="q=x"),
    Case("header without name", files={"page.xml": viewer(output("<p:header>content</p:header>"))},
         stdout=error_page("The unjust attribute was detected.(%s)" % at("header::name"))),
    # Values are built while the view is built, before any task executes.
    Case("header that fails stops the build before any include runs",
         files={"page.xml": viewer(output(include("missing.txt") + header("X-T", '<p:param-of name="v"/>')))},
         stdout=error_page(MISSING_FIELD % "v", status=BAD)),

    # Include: the file's bytes, verbatim, streamed.
    include_case("empty file", "empty.txt", {"empty.txt": b""}, TEXT + "\n"),
    include_case("file of 2500 bytes", "data.bin", {"data.bin": BINARY}, TEXT.encode() + b"\n" + BINARY),
    include_case("markup is not parsed or escaped", "part.html", {"part.html": "<p>a &amp; b <br></p>&nbsp;\n"},
                 TEXT + "\n<p>a &amp; b <br></p>&nbsp;\n"),
    include_case("relative uri resolves against the page directory", "part.txt",
                 {"sub/part.txt": "sub", "part.txt": "top"}, TEXT + "\nsub", page="sub/page.xml"),
    include_case("slash uri resolves against the document root", "/part.txt",
                 {"sub/part.txt": "sub", "part.txt": "top"}, TEXT + "\ntop", page="sub/page.xml"),
    include_case("missing file", "missing.txt", {}, error_page("The file did not exist.({root}/missing.txt)")),
    include_case("read error on a directory ends the copy", "sub", {"sub/x.txt": "x"}, TEXT + "\n"),
    Case("include without uri", files={"page.xml": viewer(output(include("a.txt") + "<p:include/>"))},
         stdout=error_page("The unjust attribute was detected.(%s)" % at("include::uri"))),
    Case("include in a template is written unchanged",
         files={"page.xml": template("<div>%s</div>" % include("part.html")), "part.html": "<p>a & b</p>\r\n"},
         stdout="Content-type: text/html\n\n<div><p>a & b</p>\r\n</div>"),
    Case("missing include in a template",
         files={"page.xml": template(header("X-A", "a") + "<div>%s</div>" % include("gone.html"))},
         stdout=error_page("The file did not exist.({root}/gone.html)")),
]

if __name__ == "__main__":
    run_table(CASES)
