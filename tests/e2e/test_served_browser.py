"""Browser test: headless Chromium, driven by playwright-core
(tests/browser/japanese-form.mjs), types Japanese text, with the NEC and IBM
characters of code page 932 and half-width katakana, into the Shift_JIS form
of the example site served by lighttpd, and UTF-8 text with emoji into the
guestbook, and submits them; this test then checks the stored entries.
tests/browser/author-pages.mjs compares the author's template pages
(tests/browser/pages) with the same pages written by hand.
tests/browser/example-site.mjs opens every page of the example site at 1200
and 390 px, once through lighttpd and once through pelm.cgi --serve, and
checks standards mode, one navigation, titles, overflow, failed resources
and the site's own 404 page.
tests/browser/cross-site-form.mjs posts to the guestbook from a page that a
second HTTP server serves on another port (another site to the browser),
which must be refused, and from the guestbook's own form, which must not.
PELM_SCREENSHOTS, when set, names a directory for a picture of each page."""

import html
import http.server
import os
import re
import shutil
import signal
import subprocess
import threading
import unittest
import xml.etree.ElementTree as ElementTree

import served

BROWSER_DIR = os.path.join(served.source_dir(), "tests", "browser")
AUTHOR_PAGES = os.path.join(BROWSER_DIR, "pages")
NAME = "髙﨑花子"
# Outside JIS X 0208 ("①", "㈱", "髙", "﨑"), the wave dash that Shift_JIS
# and code page 932 map differently, half-width katakana and plain kanji.
TEXT = "①㈱～ｱｲｳ髙﨑 日本語の漢字（ＡＢＣ）"
GUEST_NAME = "Zoë 😀"
GUEST_TEXT = "Hello 👋🏽 世界 – ①"
# 5,000 characters, every one of them in Shift_JIS and code page 932; a
# line break, which the browser sends as CR LF.
LONG_TEXT = ("日本語の長いメッセージ①㈱ｱｲｳ" * 400)[:4999] + "終"
FETCH_NAME = "fetch + FormData"
FETCH_TEXT = "100% \"quoted\" & plain; 日本 😀"


def missing_tools() -> str:
    for tool in ("node", "npm", "chromium"):
        if shutil.which(tool) is None:
            return "%s is not installed (tools/test installs it)" % tool
    return ""


def ensure_playwright() -> None:
    """Installs the locked playwright-core into tests/browser when it is
    not there yet."""
    if os.path.exists(os.path.join(BROWSER_DIR, "node_modules", "playwright-core", "package.json")):
        return
    subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=BROWSER_DIR, check=True, timeout=600)


class JapaneseFormInChromium(unittest.TestCase):
    def test_typed_japanese_text_is_stored_as_utf8_and_shown(self):
        server = served.SERVER
        ensure_playwright()
        # An entry with an empty name, which must not spoil the page.
        self.assertEqual(server.post_form("/guestbook-post.pelm", {"name": "", "message": "anonymous"}).status, 303)
        env = dict(os.environ, PELM_URL=server.url("/"), PELM_NAME=NAME, PELM_TEXT=TEXT,
                   PELM_GUEST_NAME=GUEST_NAME, PELM_GUEST_TEXT=GUEST_TEXT, PELM_LONG_TEXT=LONG_TEXT,
                   PELM_FETCH_NAME=FETCH_NAME, PELM_FETCH_TEXT=FETCH_TEXT, CHROMIUM=shutil.which("chromium"))
        result = subprocess.run(["node", os.path.join(BROWSER_DIR, "japanese-form.mjs")], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        output = result.stdout.decode("utf-8", "replace")
        print(output)
        self.assertEqual(result.returncode, 0, output)

        stored = os.path.join(server.data, "japanese.xml")
        with open(stored, "rb") as handle:
            data = handle.read()
        data.decode("utf-8")  # the stored file is UTF-8 throughout
        messages = ElementTree.fromstring(data).findall("message")
        self.assertEqual(len(messages), 2, data[:2000])
        self.assertEqual(messages[0].findtext("name"), NAME)
        self.assertEqual(messages[0].findtext("text"), TEXT)
        self.assertEqual(messages[1].findtext("text"), LONG_TEXT)
        self.assertRegex(messages[0].get("posted", ""), r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        self.assertFalse(os.path.exists(stored + ".d"), "lock directory left behind")
        self.assertFalse(os.path.exists(stored + ".temp"), "temporary file left behind")

        guestbook = ElementTree.parse(os.path.join(server.data, "guestbook.xml")).getroot()
        signed = [(entry.findtext("name"), entry.findtext("message")) for entry in guestbook.findall("entry")[-3:]]
        self.assertEqual(signed, [(GUEST_NAME, GUEST_TEXT), (GUEST_NAME, LONG_TEXT), (FETCH_NAME, FETCH_TEXT)])


FORGED = "posted by another site"


class ForeignSite:
    """Another site for the browser: an HTTP server on a free port of this
    host, in a thread of this process, whose one page holds a form that
    posts to the guestbook."""

    def __init__(self, target: str):
        page = ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>Another site</title></head><body>'
                '<form method="post" action="%s"><input type="hidden" name="name" value="Someone else"/>'
                '<input type="hidden" name="message" value="%s"/><button id="send" type="submit">Send</button>'
                '</form></body></html>' % (html.escape(target), html.escape(FORGED))).encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever)
        self.thread.start()

    def url(self) -> str:
        return "http://127.0.0.1:%d/form.html" % self.server.server_address[1]

    def stop(self) -> None:
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


class CrossSiteFormInChromium(unittest.TestCase):
    def test_another_sites_form_is_refused_and_the_own_form_stored(self):
        server = served.SERVER
        ensure_playwright()
        foreign = ForeignSite(server.url("/guestbook-post.pelm"))
        try:
            env = dict(os.environ, PELM_URL=server.url("/"), PELM_FOREIGN_URL=foreign.url(),
                       PELM_GUEST_NAME="Neighbour", PELM_GUEST_TEXT="posted on the site itself",
                       CHROMIUM=shutil.which("chromium"))
            result = subprocess.run(["node", os.path.join(BROWSER_DIR, "cross-site-form.mjs")], env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        finally:
            foreign.stop()
        output = result.stdout.decode("utf-8", "replace")
        print(output)
        self.assertEqual(result.returncode, 0, output)
        stored = os.path.join(server.data, "guestbook.xml")
        messages = [entry.findtext("message") for entry in ElementTree.parse(stored).getroot().findall("entry")]
        self.assertNotIn(FORGED, messages)
        self.assertIn("posted on the site itself", messages)
        self.assertFalse(os.path.exists(stored + ".d"), "lock directory left behind")


class AuthorPagesInChromium(unittest.TestCase):
    def test_template_pages_look_as_written_by_hand(self):
        server = served.SERVER
        ensure_playwright()
        for directory, _, names in os.walk(AUTHOR_PAGES):
            for name in names:
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8") as handle:
                    server.write_site_file(os.path.join("author", os.path.relpath(path, AUTHOR_PAGES)),
                                           handle.read())
        env = dict(os.environ, PELM_URL=server.url("/author/"), CHROMIUM=shutil.which("chromium"))
        result = subprocess.run(["node", os.path.join(BROWSER_DIR, "author-pages.mjs")], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        output = result.stdout.decode("utf-8", "replace")
        print(output)
        self.assertEqual(result.returncode, 0, output)


def run_example_site(url: str, label: str) -> None:
    env = dict(os.environ, PELM_URL=url, PELM_LABEL=label, CHROMIUM=shutil.which("chromium"))
    result = subprocess.run(["node", os.path.join(BROWSER_DIR, "example-site.mjs")], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    output = result.stdout.decode("utf-8", "replace")
    print(output)
    if result.returncode != 0:
        raise AssertionError("%s: %s" % (label, output))


class ExampleSiteInChromium(unittest.TestCase):
    def test_every_page_in_standards_mode_with_one_navigation_and_nothing_missing(self):
        ensure_playwright()
        run_example_site(served.SERVER.url("/"), "lighttpd-")

    def test_the_same_through_the_development_server(self):
        ensure_playwright()
        # The served copy of the site, its stored files beside it as ../data.
        process = subprocess.Popen([served.program(), "--serve", served.SERVER.site, "--listen", "127.0.0.1:0"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   preexec_fn=served.die_with_parent)
        try:
            started = process.stdout.readline().decode()
            match = re.search(r"http://127\.0\.0\.1:\d+/", started)
            self.assertIsNotNone(match, started)
            run_example_site(match.group(0), "serve-")
        finally:
            process.send_signal(signal.SIGINT)
            process.wait(timeout=60)
            process.stdout.close()


if __name__ == "__main__":
    served.run_tests(extra_skip=missing_tools())
