"""Browser test: headless Chromium, driven by playwright-core
(tests/browser/japanese-form.mjs), types Japanese text, with the NEC and IBM
characters of code page 932 and half-width katakana, into the Shift_JIS form
of the example site served by lighttpd, and UTF-8 text with emoji into the
guestbook, and submits them; this test then checks the stored entries.
tests/browser/author-pages.mjs compares the author's template pages
(tests/browser/pages) with the same pages written by hand.
PELM_SCREENSHOTS, when set, names a directory for a picture of each page."""

import os
import shutil
import subprocess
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


if __name__ == "__main__":
    served.run_tests(extra_skip=missing_tools())
