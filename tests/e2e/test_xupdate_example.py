"""The example guestbook: a form post appends an entry to the stored
guestbook outside the served site, and the guestbook page lists it."""

import os
import re
import shutil
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from harness import run_program, run_suite

POST = b"name=Tom+%26+Jerry&message=Hello+%3Cworld%3E"


class Guestbook(unittest.TestCase):
    def setUp(self):
        examples = os.path.join(os.environ["PELM_SOURCE_DIR"], "examples")
        self.root = tempfile.mkdtemp(prefix="pelm-e2e-")
        for part in ("site", "data"):
            shutil.copytree(os.path.join(examples, part), os.path.join(self.root, part))
        self.stored = os.path.join(self.root, "data", "guestbook.xml")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def request(self, page, body=b"", method=None):
        site = os.path.join(self.root, "site")
        env = {"DOCUMENT_ROOT": site, "PATH_TRANSLATED": os.path.join(site, page), "PATH": os.environ["PATH"]}
        if method:
            env["REQUEST_METHOD"] = method
        if body:
            env.update(REQUEST_METHOD="POST", CONTENT_TYPE="application/x-www-form-urlencoded",
                       CONTENT_LENGTH=str(len(body)))
        result = run_program(env, body, None)
        self.assertEqual(result.returncode, 0)
        return result.stdout.decode()

    def entries(self):
        return [(entry.get("id"), entry.findtext("name"), entry.findtext("message"))
                for entry in ElementTree.parse(self.stored).getroot()]

    def test_post_appends_and_the_pages_list_it(self):
        before = self.entries()
        answer = self.request("guestbook-post.pelm", POST)
        self.assertTrue(answer.startswith("Status: 303 See Other\nLocation: guestbook.pelm\n"
                                          "Content-type: text/html; charset=UTF-8\n\n"), answer[:300])
        self.assertEqual(self.entries(), before + [("2", "Tom & Jerry", "Hello <world>")])
        date = ElementTree.parse(self.stored).getroot()[-1].findtext("date")
        self.assertRegex(date, r"^\d{4}-\d\d-\d\d \d\d:\d\d$")
        self.assertEqual(sorted(name for name in os.listdir(os.path.dirname(self.stored))
                                if name.startswith("guestbook.xml")), ["guestbook.xml"])
        # The guestbook it leads to shows the entry, newest first.
        newest = re.compile(r'<li id="entry-2"><strong class="name">Tom &amp; Jerry</strong>.*<li id="entry-1">', re.S)
        self.assertRegex(self.request("guestbook.pelm"), newest)

    def test_post_without_a_field_writes_nothing(self):
        with open(self.stored, "rb") as handle:
            original = handle.read()
        answer = self.request("guestbook-post.pelm", b"name=Eve")
        self.assertIn("The specified parameter was not found.(message)", answer)
        with open(self.stored, "rb") as handle:
            self.assertEqual(handle.read(), original)
        self.assertEqual(sorted(name for name in os.listdir(os.path.dirname(self.stored))
                                if name.startswith("guestbook.xml")), ["guestbook.xml"])

    # A link or an image elsewhere that leads to the handler changes nothing.
    def test_get_of_the_handler_is_refused(self):
        with open(self.stored, "rb") as handle:
            original = handle.read()
        answer = self.request("guestbook-post.pelm", method="GET")
        self.assertTrue(answer.startswith("Status: 405 Method Not Allowed\nAllow: POST\n"), answer[:300])
        with open(self.stored, "rb") as handle:
            self.assertEqual(handle.read(), original)


if __name__ == "__main__":
    raise SystemExit(0 if run_suite(Guestbook) else 1)
