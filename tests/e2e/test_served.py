"""The example site served by a real lighttpd on a loopback port: real HTTP
requests against the pages of examples/site and a few fixture pages that
the tests add to the server's copy of the site."""

import concurrent.futures
import html
import html.parser
import os
import unittest
import urllib.parse
import xml.etree.ElementTree as ElementTree

import logs
import served

ERROR_PAGE_START = b"<html><head><title>Norvane Pelm Error Reports</title></head><body>\n"

# Fixture pages, written into the server's copy of the site only.
FIXTURES = {
    "fixture/echo.pelm": """<?xml version="1.0"?>
<pelm:viewer xmlns:pelm="urn:norvane:pelm">
  <pelm:output content-type="text/plain; charset=utf-8">
    <pelm:translate>
      <pelm:source uri="echo.xml"/>
      <pelm:stylesheet uri="echo.xsl">
        <pelm:with-param name="q" value="(none)"/>
        <pelm:with-param name="fixed" value="page" fixed="yes"/>
      </pelm:stylesheet>
    </pelm:translate>
  </pelm:output>
</pelm:viewer>
""",
    "fixture/echo.xml": "<echo/>\n",
    "fixture/count.pelm": """<?xml version="1.0"?>
<pelm:viewer xmlns:pelm="urn:norvane:pelm">
  <xupdate:modifications version="1.0" xmlns:xupdate="http://www.xmldb.org/xupdate">
    <pelm:connect href="counter.xml"/>
    <xupdate:update select="/counter/@hits"><xupdate:value-of select="/counter/@hits + 1"/></xupdate:update>
    <pelm:connect href="book.xml"/>
    <xupdate:variable name="next" select="count(/book/entry) + 1"/>
    <xupdate:append select="/book">
      <entry><xupdate:attribute name="n"><xupdate:value-of select="$next"/></xupdate:attribute></entry>
    </xupdate:append>
  </xupdate:modifications>
  <pelm:output content-type="text/plain"/>
</pelm:viewer>
""",
    "fixture/counter.xml": '<counter hits="0"/>\n',
    "fixture/book.xml": "<book/>\n",
    "fixture/echo.xsl": """<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:param name="q"/>
  <xsl:param name="fixed"/>
  <xsl:template match="/">q=[<xsl:value-of select="$q"/>] fixed=[<xsl:value-of select="$fixed"/>]</xsl:template>
</xsl:stylesheet>
""",
    "fixture/broken.pelm": "<pelm:viewer xmlns:pelm='urn:norvane:pelm'><pelm:output></pelm:viewer>\n",
    "fixture/not-a-page.pelm": "<html><body>hello</body></html>\n",
    "fixture/protected.pelm": """<pelm:template xmlns:pelm="urn:norvane:pelm">
  <pelm:header name="Content-type">text/plain</pelm:header>protected</pelm:template>
""",
    "fixture/message.pelm": """<pelm:viewer xmlns:pelm="urn:norvane:pelm">
  <pelm:output><pelm:translate><pelm:source uri="echo.xml"/><pelm:stylesheet uri="message.xsl"/></pelm:translate></pelm:output>
</pelm:viewer>
""",
    "fixture/message.xsl": """<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/>
  <xsl:template match="/"><xsl:message>reached <xsl:value-of select="name(*)"/></xsl:message>answered</xsl:template>
</xsl:stylesheet>
""",
    "fixture/missing-source.pelm": """<pelm:viewer xmlns:pelm="urn:norvane:pelm">
  <pelm:output><pelm:translate><pelm:source uri="nowhere.xml"/><pelm:stylesheet uri="echo.xsl"/></pelm:translate></pelm:output>
</pelm:viewer>
""",
}

FORM = {"Content-Type": "application/x-www-form-urlencoded"}


def server() -> served.Server:
    return served.SERVER


def echo_value(response: served.Response) -> str:
    return response.body.decode("utf-8")


class Links(html.parser.HTMLParser):
    def __init__(self) -> None:
        super().__init__()
        self.hrefs = []

    def handle_starttag(self, tag, attrs):
        fields = dict(attrs)
        if tag == "a" and fields.get("href"):
            self.hrefs.append((fields["href"], fields.get("class", "")))


def links_of(body: str):
    parser = Links()
    parser.feed(body)
    return parser.hrefs


def stored_messages(name: str):
    with open(os.path.join(server().data, name), "rb") as handle:
        return ElementTree.fromstring(handle.read())


def assert_no_leftovers(test: unittest.TestCase, name: str) -> None:
    path = os.path.join(server().data, name)
    test.assertFalse(os.path.exists(path + ".d"), "lock directory of %s left behind" % name)
    test.assertFalse(os.path.exists(path + ".temp"), "temporary file of %s left behind" % name)


def setUpModule():
    for path, content in FIXTURES.items():
        server().write_site_file(path, content)


class RequestFields(unittest.TestCase):
    """Query strings and form bodies reach the page's stylesheet parameters."""

    def test_query_string(self):
        cases = [
            ("q=plain", "plain"),
            ("q=a+b%2Fc%26d", "a b/c&d"),
            ("q=%E6%97%A5%E6%9C%AC", "日本"),          # UTF-8
            ("q=%93%FA%96%7B%8C%EA", "日本語"),        # Shift_JIS, converted
            ("q=%C6%FC%CB%DC%B8%EC", "日本語"),        # EUC-JP, converted
            ("other=1", "(none)"),                     # page default
            ("fixed=request&q=x", "x"),                # a fixed parameter keeps its value
        ]
        for query, expected in cases:
            with self.subTest(query=query):
                response = server().get("/fixture/echo.pelm?" + query)
                self.assertEqual(response.status, 200, response.body)
                self.assertEqual(response.header("content-type"), "text/plain; charset=utf-8")
                self.assertEqual(echo_value(response), "q=[%s] fixed=[page]" % expected)

    def test_form_post(self):
        cases = [
            ("", b"q=posted+value", FORM, "posted value"),
            ("", ("q=" + "x" * 1000).encode(), FORM, "x" * 1000),
            # The query string's field hides the form field of the same name.
            ("?q=query", b"q=form", FORM, "query"),
            # The form type is known by its media type, parameters and letter case aside.
            ("", b"q=form", {"Content-Type": "application/x-www-form-urlencoded; charset=UTF-8"}, "form"),
            ("", b"q=form", {"Content-Type": "Application/X-WWW-Form-Urlencoded"}, "form"),
            ("", b"q=%B1%B2", {"Content-Type": "application/x-www-form-urlencoded; charset=Shift_JIS"}, "ｱｲ"),
            ("", b"q=%B1%B2&_charset_=Shift_JIS", FORM, "ｱｲ"),
            # A body of any other content type is not read.
            ("", b"q=form", {"Content-Type": "text/plain"}, "(none)"),
            ("", b"--x\r\nContent-Disposition: form-data; name=\"q\"\r\n\r\nform+100%\r\n--x--\r\n",
             {"Content-Type": "multipart/form-data; boundary=x"}, "form+100%"),
        ]
        for query, body, headers, expected in cases:
            with self.subTest(body=body[:40], headers=headers):
                response = server().request("POST", "/fixture/echo.pelm" + query, body=body, headers=headers)
                self.assertEqual(response.status, 200, response.body)
                self.assertEqual(echo_value(response), "q=[%s] fixed=[page]" % expected)


class ErrorPages(unittest.TestCase):
    """Failures answer with the error page and its status line, and the
    program writes each entry to the server's error log."""

    def test_status_lines(self):
        long_field = ("q=" + "y" * (1024 * 1024 + 1)).encode()
        missing = server().site + "/fixture/nowhere.xml"
        # name, method, path, body, status, text on the page, line in the log
        cases = [
            # The parser's fragments (position, level, message, source
            # line) arrive as one line.
            ("malformed page", "GET", "/fixture/broken.pelm", None, 500,
             b"Opening and ending tag mismatch",
             b"pelm.cgi: /fixture/broken.pelm: " + server().site.encode() + b"/fixture/broken.pelm:1: parser error :"
             b" Opening and ending tag mismatch: output line 1 and viewer, near: <pelm:viewer"),
            ("root not a page", "GET", "/fixture/not-a-page.pelm", None, 500,
             b"Since the PATH_TRANSLATED environment variable is not supported, it cannot perform.(html&nbsp;at&nbsp;",
             b"pelm.cgi: /fixture/not-a-page.pelm: Since the PATH_TRANSLATED environment variable is not supported, it cannot perform."
             b" (html at "),
            ("missing source file", "GET", "/fixture/missing-source.pelm", None, 500,
             b"The file did not exist.(" + missing.encode() + b")",
             b"pelm.cgi: /fixture/missing-source.pelm: The file did not exist. (" + missing.encode() + b")\n"),
            ("protected template", "GET", "/fixture/protected.pelm", None, 403,
             b"The pelmml file which used the Template directive was requested directly.",
             b"pelm.cgi: /fixture/protected.pelm: The pelmml file which used the Template directive was requested directly."),
            ("form field too long", "POST", "/fixture/echo.pelm", long_field, 413,
             b"A request field is larger than the server accepts.(q)",
             b"pelm.cgi: /fixture/echo.pelm: A request field is larger than the server accepts. (q)\n"),
        ]
        for name, method, path, body, status, entry, logged in cases:
            # What the request did wrong is a warning; what the server or
            # the site could not do, an error.
            level = b"warning" if status < 500 else b"error"
            with self.subTest(case=name):
                response = server().request(method, path, body=body, headers=FORM if body else {})
                self.assertEqual(response.status, status, response.body)
                self.assertEqual(response.header("content-type"), "text/html; charset=UTF-8")
                self.assertTrue(response.body.startswith(ERROR_PAGE_START), response.body)
                self.assertIn(entry, response.body)
                log_lines = [line for line in logs.cut_heads(server().log("cgi.log")).splitlines(True)
                             if line.startswith(level + b" pelm.cgi: ")]
                self.assertTrue(any(logged in line for line in log_lines), log_lines[-10:])

    def test_xsl_message_reaches_the_error_log(self):
        """A stylesheet's xsl:message, in a request that succeeds, is a
        warning line in the web server's error log; the answer is the page's."""
        response = server().get("/fixture/message.pelm")
        self.assertEqual(response.status, 200, response.body)
        self.assertEqual(response.body, b"answered")
        log_lines = logs.cut_heads(server().log("cgi.log")).splitlines()
        self.assertIn(b"warning pelm.cgi: /fixture/message.pelm: reached echo", log_lines, log_lines[-10:])

    def test_log_lines_of_concurrent_requests_stay_whole(self):
        """Requests that fail at the same moment share the server's log;
        each entry still arrives as one whole line."""
        missing = server().site + "/fixture/nowhere.xml"
        line = b"error pelm.cgi: /fixture/missing-source.pelm: The file did not exist. (" + missing.encode() + b")"
        before = logs.cut_heads(server().log("cgi.log")).splitlines().count(line)
        count = 40
        with concurrent.futures.ThreadPoolExecutor(count) as pool:
            statuses = list(pool.map(lambda _: server().get("/fixture/missing-source.pelm").status, range(count)))
        self.assertEqual(statuses, [500] * count)
        lines = logs.cut_heads(server().log("cgi.log")).splitlines()
        self.assertEqual(lines.count(line), before + count, [text for text in lines if text != line][-10:])

    def test_missing_page_is_not_found(self):
        response = server().get("/no-such-page.pelm")
        self.assertEqual(response.status, 404)
        self.assertNotIn(b"Norvane Pelm Error Reports", response.body)


class RawDownloads(unittest.TestCase):
    """Page sources, stored data, lock directories and temporary files are
    never sent as they are."""

    def test_denied(self):
        site = server().site
        os.makedirs(os.path.join(site, "fixture", "stored.xml.d"), exist_ok=True)
        for name in ("stored.xml", "stored.xml.temp", "backup.xml~"):
            server().write_site_file("fixture/" + name, "<secret/>\n")
        cases = [
            ("/fixture/stored.xml.d/", 403),
            ("/fixture/stored.xml.d", 403),
            ("/fixture/stored.xml.temp", 403),
            ("/fixture/backup.xml~", 403),
            ("/../data/japanese.xml", 404),
            ("/%2e%2e/data/japanese.xml", 404),
        ]
        leftovers = served.store_leftovers("fixture/store/stored.xml")
        served.lay_out_leftovers(site, leftovers, "<secret/>\n")
        cases += [("/" + name, 403) for name in leftovers]
        for path, status in cases:
            with self.subTest(path=path):
                response = server().get(path)
                self.assertEqual(response.status, status, response.body)
                self.assertNotIn(b"<secret/>", response.body)
                self.assertNotIn(b"<messages", response.body)

    def test_page_sources_are_run_not_sent(self):
        for path in ("/japanese.pelm", "/fixture/protected.pelm", "/fixture/echo.pelm"):
            with self.subTest(path=path):
                response = server().get(path)
                self.assertNotIn(b"urn:norvane:pelm", response.body)
                self.assertNotIn(b"<pelm:", response.body)


class JapaneseForm(unittest.TestCase):
    """The form is served in Shift_JIS, and its posted fields are stored
    and echoed as the same text."""

    def test_form_page_is_shift_jis(self):
        response = server().get("/japanese.pelm")
        self.assertEqual(response.status, 200)
        self.assertEqual(response.header("content-type"), "text/html; charset=Shift_JIS")
        with self.assertRaises(UnicodeDecodeError):
            response.body.decode("utf-8")
        page = response.body.decode("shift_jis")
        self.assertIn("<title>日本語のフォーム</title>", page)
        self.assertIn('action="japanese-post.pelm"', page)
        self.assertIn('charset=Shift_JIS', page)

    def test_posted_fields_arrive_as_utf8(self):
        cases = [
            ("shift_jis", "佐藤一郎", "シフトJISで送信しました", False),
            ("euc_jp", "えんどう", "ＥＵＣで送信しました", False),
            ("utf-8", "ゆにこーど", "UTF-8 のまま送信しました & <b>", False),
            # What a browser sends: code page 932, named by the form's _charset_.
            ("cp932", "髙﨑", "①㈱～ｱｲｳ 漢字", True),
        ]
        for encoding, name, text, named in cases:
            with self.subTest(encoding=encoding):
                fields = {"name": name, "text": text}
                if named:
                    fields["_charset_"] = "Shift_JIS"
                response = server().post_form("/japanese-post.pelm", fields, encoding)
                self.assertEqual(response.status, 303, response.body[:2000])
                self.assertEqual(response.header("location"), "japanese.pelm?posted=1")
                stored = [(m.findtext("name"), m.findtext("text")) for m in stored_messages("japanese.xml")]
                self.assertEqual(stored[-1], (name, text))
                assert_no_leftovers(self, "japanese.xml")
                listed = server().get("/japanese.pelm?posted=1")
                self.assertEqual(listed.header("content-type"), "text/html; charset=Shift_JIS")
                # Characters outside Shift_JIS proper are written as character references.
                page = html.unescape(listed.body.decode("shift_jis"))
                self.assertIn('id="posted"', page)
                newest = page.index('<li class="message">')
                self.assertEqual(page.index('<span class="name">%s</span>' % name, newest), page.index("<span", newest))
                self.assertIn('<p class="text">%s</p>' % text, page[newest:])

    def test_concurrent_posts_keep_the_file_whole(self):
        """Writers of one stored file exclude each other by its lock; a post
        that cannot take the lock fails with the error page, and every post
        that answered 303 is stored exactly once."""
        before = len(stored_messages("japanese.xml"))
        texts = ["同時投稿その%d" % number for number in range(8)]

        def post(text):
            return server().post_form("/japanese-post.pelm", {"name": "並行", "text": text}, "shift_jis")

        with concurrent.futures.ThreadPoolExecutor(len(texts)) as pool:
            responses = list(pool.map(post, texts))
        for response in responses:
            self.assertIn(response.status, (303, 503), response.body[:2000])
        stored = [m.findtext("text") for m in stored_messages("japanese.xml")]
        succeeded = [text for text, response in zip(texts, responses) if response.status == 303]
        self.assertGreaterEqual(len(succeeded), 1)
        self.assertEqual(len(stored), before + len(succeeded))
        for text in texts:
            self.assertEqual(stored.count(text), 1 if text in succeeded else 0, text)
        assert_no_leftovers(self, "japanese.xml")


class ReadModifyWrite(unittest.TestCase):
    """A counter and entries numbered by their count, changed by many
    requests at once: no update is lost, no number given twice, and a
    request that could not take a lock in time is told to try again."""

    def test_counter_and_numbered_entries(self):
        count = 24
        with concurrent.futures.ThreadPoolExecutor(count) as pool:
            responses = list(pool.map(lambda _: server().request("POST", "/fixture/count.pelm", body=b"",
                                                                  headers=FORM), range(count)))
        succeeded = [response for response in responses if response.status == 200]
        for response in responses:
            if response.status != 200:
                self.assertEqual(response.status, 503, response.body[:2000])
                self.assertEqual(response.header("retry-after"), "2")
        root = server().site + "/fixture/"
        with open(root + "counter.xml", "rb") as handle:
            hits = int(ElementTree.fromstring(handle.read()).get("hits"))
        with open(root + "book.xml", "rb") as handle:
            numbers = [int(entry.get("n")) for entry in ElementTree.fromstring(handle.read())]
        print("served: %d requests; answered normally: %d; counter: %d; distinct numbers: %d"
              % (count, len(succeeded), hits, len(set(numbers))))
        self.assertEqual(hits, len(succeeded))
        self.assertEqual(sorted(numbers), list(range(1, len(succeeded) + 1)))
        for name in ("counter.xml", "book.xml"):
            for suffix in (".d", ".temp"):
                self.assertFalse(os.path.exists(root + name + suffix), name + suffix)


class Guestbook(unittest.TestCase):
    """The guestbook's form post appends an entry to the stored file, and
    the guestbook page lists it."""

    def test_round_trip(self):
        before = stored_messages("guestbook.xml").findall("entry")
        page = server().get("/guestbook.pelm").body.decode("utf-8")
        self.assertIn('action="guestbook-post.pelm"', page)
        for entry in before:
            self.assertIn(entry.findtext("name"), page)

        fields = {"name": "Grace & Co", "message": "Tom & Jerry <b>were</b> here"}
        response = server().post_form("/guestbook-post.pelm", fields)
        self.assertEqual(response.status, 303, response.body[:2000])
        self.assertEqual(response.header("location"), "guestbook.pelm")
        entries = stored_messages("guestbook.xml").findall("entry")
        self.assertEqual(len(entries), len(before) + 1)
        added = entries[-1]
        self.assertEqual(added.get("id"), str(len(before) + 1))
        self.assertEqual((added.findtext("name"), added.findtext("message")),
                         (fields["name"], fields["message"]))
        assert_no_leftovers(self, "guestbook.xml")

        shown = server().get("/guestbook.pelm").body
        self.assertIn(b'id="entry-%d"' % len(entries), shown)
        self.assertIn(b"Grace &amp; Co", shown)
        self.assertIn(b"Tom &amp; Jerry &lt;b&gt;were&lt;/b&gt; here", shown)

    # What a link or an image on another site would do to the handler.
    def test_get_of_the_handler_is_refused(self):
        path = os.path.join(server().data, "guestbook.xml")
        with open(path, "rb") as handle:
            before = handle.read()
        response = server().get("/guestbook-post.pelm")
        self.assertEqual(response.status, 405)
        self.assertEqual(response.header("Allow"), "POST")
        with open(path, "rb") as handle:
            self.assertEqual(handle.read(), before)
        assert_no_leftovers(self, "guestbook.xml")

    def test_incomplete_post_changes_nothing(self):
        path = os.path.join(server().data, "guestbook.xml")
        with open(path, "rb") as handle:
            before = handle.read()
        response = server().post_form("/guestbook-post.pelm", {"name": "No message"})
        self.assertEqual(response.status, 400)
        self.assertIn(b"The specified parameter was not found.(message)", response.body)
        with open(path, "rb") as handle:
            self.assertEqual(handle.read(), before)
        assert_no_leftovers(self, "guestbook.xml")


class FrontPage(unittest.TestCase):
    """The front page links every feature page, and each of them answers;
    a link of the class "refused" leads to a page that is refused."""

    FEATURES = ("browser.pelm", "headers.pelm", "include.pelm", "translate.pelm", "layout.pelm",
                "parts/header.pelm", "guestbook.pelm", "japanese.pelm")

    def test_every_link_answers(self):
        response = server().get("/")
        self.assertEqual(response.status, 200, response.body)
        self.assertEqual(response.header("content-type"), "text/html; charset=UTF-8")
        links = [(urllib.parse.urldefrag(urllib.parse.urljoin("/", href)).url, kind)
                 for href, kind in links_of(response.body.decode("utf-8"))]
        local = [(link, kind) for link, kind in links if not urllib.parse.urlsplit(link).scheme]
        paths = {urllib.parse.urlsplit(link).path for link, _ in local}
        for feature in self.FEATURES:
            self.assertIn("/" + feature, paths)
        for link, kind in local:
            with self.subTest(link=link):
                answer = server().get(link, headers={"User-Agent": "Mozilla/5.0 served-test"})
                if kind == "refused":
                    self.assertEqual(answer.status, 403, answer.body[:2000])
                    self.assertTrue(answer.body.startswith(ERROR_PAGE_START), answer.body[:2000])
                else:
                    self.assertEqual(answer.status, 200, answer.body[:2000])
                    self.assertNotIn(b"Norvane Pelm Error Reports", answer.body)


if __name__ == "__main__":
    served.run_tests()
