"""Validators through a real lighttpd: entity tags and Last-Modified on
answers to GET and HEAD, and "304 Not Modified" for conditional requests,
as a browser sends them over HTTP."""

import os
import unittest

import served

OLD = 1577836800  # 2020-01-01 00:00:00 UTC
OLD_DATE = "Wed, 01 Jan 2020 00:00:00 GMT"

FIXTURES = {
    "validators/page.pelm": """<?xml version="1.0"?>
<pelm:viewer xmlns:pelm="urn:norvane:pelm">
  <pelm:output content-type="text/plain; charset=utf-8" etag="yes">
    <pelm:header name="Cache-Control">max-age=0</pelm:header>
    <pelm:include uri="part.txt"/>
  </pelm:output>
</pelm:viewer>
""",
    "validators/own.pelm": """<?xml version="1.0"?>
<pelm:viewer xmlns:pelm="urn:norvane:pelm">
  <pelm:output content-type="text/plain">
    <pelm:header name="ETag">"own-7"</pelm:header>
    <pelm:include uri="part.txt"/>
  </pelm:output>
</pelm:viewer>
""",
    "validators/broken.pelm": """<?xml version="1.0"?>
<pelm:viewer xmlns:pelm="urn:norvane:pelm">
  <pelm:output etag="yes"><pelm:include uri="nowhere.txt"/></pelm:output>
</pelm:viewer>
""",
    "validators/part.txt": "the part\n",
}


def setUpModule():
    for path, content in FIXTURES.items():
        served.SERVER.write_site_file(path, content)
        os.utime(os.path.join(served.SERVER.site, path), (OLD, OLD))


class Validators(unittest.TestCase):
    def tag(self) -> str:
        answer = served.SERVER.get("/validators/page.pelm")
        self.assertEqual(answer.status, 200)
        return answer.header("etag")

    def test_tagged_answers(self):
        answer = served.SERVER.get("/validators/page.pelm")
        self.assertEqual((answer.status, answer.body), (200, b"the part\n"))
        self.assertRegex(answer.header("etag"), r'^"[0-9a-f]{32}"$')
        self.assertEqual(answer.header("last-modified"), OLD_DATE)
        head = served.SERVER.request("HEAD", "/validators/page.pelm")
        self.assertEqual((head.status, head.body, head.header("etag")), (200, b"", answer.header("etag")))

    def test_conditional_requests(self):
        tag = self.tag()
        cases = [
            # name, method, page, request fields, status
            ("the tag", "GET", "page", {"If-None-Match": tag}, 304),
            ("HEAD with the tag", "HEAD", "page", {"If-None-Match": tag}, 304),
            ("the tag marked weak", "GET", "page", {"If-None-Match": "W/" + tag}, 304),
            ("the tag in a list", "GET", "page", {"If-None-Match": '"a", %s' % tag}, 304),
            ("a star", "GET", "page", {"If-None-Match": "*"}, 304),
            ("the date", "GET", "page", {"If-Modified-Since": OLD_DATE}, 304),
            ("another tag", "GET", "page", {"If-None-Match": '"b"'}, 200),
            ("a malformed field", "GET", "page", {"If-None-Match": "b"}, 200),
            ("POST with a star", "POST", "page", {"If-None-Match": "*"}, 200),
            ("the page's own tag", "GET", "own", {"If-None-Match": '"own-7"'}, 304),
            ("the error page with a star", "GET", "broken", {"If-None-Match": "*"}, 500),
        ]
        for name, method, page, fields, status in cases:
            with self.subTest(case=name):
                answer = served.SERVER.request(method, "/validators/%s.pelm" % page, headers=fields)
                self.assertEqual(answer.status, status)
                if status == 304:
                    self.assertEqual(answer.body, b"")
                    self.assertIn(answer.header("etag"), (tag, '"own-7"'))
                else:
                    self.assertNotEqual(answer.body, b"")
                if status == 500 or method == "POST":
                    self.assertEqual(answer.header("etag"), "")


if __name__ == "__main__":
    served.run_tests()
