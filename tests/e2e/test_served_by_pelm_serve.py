"""pelm.cgi --serve, end to end: pelm-serve on a free loopback port serves a
fixture folder; real HTTP requests check pages (each a CGI run with the
variables a web server sets), static files and their types, a form post
answered with 303, the refused names (the store's, page sources, hidden
files, ".." plain and percent-encoded, links out of the folder), that an
edit shows on the next request, the site's own 404 page, requests at once,
a port in use (exit status 2) and that SIGINT stops it."""

import concurrent.futures
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

from harness import program
from pages import XUPDATE, header, include, output, template, viewer

START_TIMEOUT = 60.0
REQUEST_TIMEOUT = 120.0
SHOWN = ("PATH_INFO PATH_TRANSLATED DOCUMENT_ROOT QUERY_STRING REQUEST_METHOD GATEWAY_INTERFACE "
         "SERVER_PORT SERVER_NAME REMOTE_ADDR REDIRECT_STATUS CONTENT_TYPE CONTENT_LENGTH HTTP_X_PROBE").split()

SHOW_PAGE = viewer(output("".join(header("X-" + name, '<p:system environment="%s"/>' % name) for name in SHOWN)
                          + header("X-Field", '<p:param-of name="f"/>') + include("body.txt"),
                          ' content-type="text/plain; charset=utf-8"'))

POST_PAGE = template(header("Status", "303 See Other") + header("Location", "book.pelm")
                     + '<x:modifications version="1.0" methods="POST" xmlns:x="%s">'
                       '<p:connect href="data/guests.xml"/>'
                       '<x:append select="/guests"><entry><p:param-of name="name"/></entry></x:append>'
                       '</x:modifications><html><body>signed</body></html>' % XUPDATE)

FILES = {
    "index.pelm": viewer(output(include("body.txt"), ' content-type="text/plain"')),
    "show.pelm": SHOW_PAGE,
    "sub/index.pelm": viewer(output(include("sub.txt"), ' content-type="text/plain"')),
    "sub/sub.txt": "sub folder\n",
    "body.txt": "body text\n",
    "post.pelm": POST_PAGE,
    "data/book.xml": "<book/>\n",
    "data/guests.xml": "<guests/>\n",
    "style.css": "body { color: red }\n",
    "logo.svg": "<svg xmlns='http://www.w3.org/2000/svg'/>\n",
    "picture.png": "\x89PNG\r\n",
    "plain.html": "<!DOCTYPE html><title>t</title>\n",
    "blob.bin": "raw",
    "page.xsl": "<xsl:stylesheet/>\n",
    "404.html": "<!DOCTYPE html><title>Lost</title><p>our own 404</p>\n",
    ".hidden": "secret\n",
    "notes.txt~": "backup\n",
    # What the store leaves beside a stored file while it writes.
    "data/book.xml.temp": "<book>new</book>\n",
    "data/book.xml.old": "<book>old</book>\n",
    "data/book.xml.commit": "pelm-commit\n",
    "data/book.xml.d/owner": "host 1\n",
    "data/book.xml.d.gone/owner": "host 1\n",
    "data/book.xml.d.web1.4026531836.77/owner": "host 1\n",
}


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def binary() -> str:
    # pelm-serve runs pelm.cgi itself: a wrapper of the program (valgrind)
    # would not reach its runs.
    return os.path.abspath(program()[-1])


class Server:
    """pelm.cgi --serve DIR on a port of its own choosing (":0")."""

    def __init__(self, root: str, *options: str):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                environment[key] = os.environ[key]
        self.process = subprocess.Popen([binary(), "--serve", root, "--listen", "127.0.0.1:0"] + list(options),
                                        env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.first = self.process.stdout.readline().decode()
        match = re.match(r"^Serving (\S+) at http://127\.0\.0\.1:(\d+)/$", self.first.rstrip("\n"))
        if match is None:
            self.stop()
            raise AssertionError("no URL at start: %r %r" % (self.first, self.process.stderr.read()))
        self.port = int(match.group(2))
        self.process.stdout.readline()  # what the server is for

    def request(self, method: str, path: str, body: bytes = None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=REQUEST_TIMEOUT)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            answer = connection.getresponse()
            return answer.status, {k.lower(): v for k, v in answer.getheaders()}, answer.read()
        finally:
            connection.close()

    def access_line(self) -> str:
        return self.process.stdout.readline().decode()

    def stop(self) -> int:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        return self.process.returncode


class ServeFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = os.path.realpath(tempfile.mkdtemp(prefix="pelm-serve-"))
        cls.outside = tempfile.mkdtemp(prefix="pelm-serve-outside-")
        for name, text in FILES.items():
            path = os.path.join(cls.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="latin-1") as handle:
                handle.write(text)
        with open(os.path.join(cls.outside, "secret.txt"), "w") as handle:
            handle.write("SECRET-OUTSIDE\n")
        os.symlink(os.path.join(cls.outside, "secret.txt"), os.path.join(cls.root, "link-out.txt"))
        os.symlink(cls.outside, os.path.join(cls.root, "folder-out"))
        os.symlink(os.path.join(cls.root, "body.txt"), os.path.join(cls.root, "link-in.txt"))
        os.symlink(os.path.join(cls.root, "page.xsl"), os.path.join(cls.root, "source-link.txt"))
        cls.server = Server(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)
        shutil.rmtree(cls.outside, ignore_errors=True)

    def get(self, path, headers=None):
        return self.server.request("GET", path, headers=headers)

    def test_prints_the_folder_it_serves(self):
        self.assertEqual(self.server.first, "Serving %s at http://127.0.0.1:%d/\n" % (self.root, self.server.port))

    def test_a_page_runs_with_the_variables_a_web_server_sets(self):
        status, headers, body = self.get("/show.pelm?f=caf%C3%A9&x", headers={"X-Probe": "probe"})
        self.assertEqual(status, 200, body)
        self.assertEqual(body, b"body text\n")
        self.assertEqual(headers["content-type"], "text/plain; charset=utf-8")
        expected = {
            "PATH_INFO": "/show.pelm",
            "PATH_TRANSLATED": self.root + "/show.pelm",
            "DOCUMENT_ROOT": self.root,
            "QUERY_STRING": "f=caf%C3%A9&x",
            "REQUEST_METHOD": "GET",
            "GATEWAY_INTERFACE": "CGI/1.1",
            "SERVER_PORT": str(self.server.port),
            "SERVER_NAME": "127.0.0.1",
            "REMOTE_ADDR": "127.0.0.1",
            "REDIRECT_STATUS": "200",
            # Not set for a request without a body; an empty header line
            # is not sent.
            "CONTENT_TYPE": None,
            "CONTENT_LENGTH": None,
            "HTTP_X_PROBE": "probe",
        }
        for name, value in expected.items():
            self.assertEqual(headers.get("x-" + name.lower()), value, name)
        self.assertEqual(headers["x-field"].encode("latin-1").decode("utf-8"), "café")

    def test_files_and_folders_by_url(self):
        cases = [
            # path, status, content type, body
            ("/", 200, "text/plain", b"body text\n"),
            ("/index.pelm", 200, "text/plain", b"body text\n"),
            ("/sub/", 200, "text/plain", b"sub folder\n"),
            ("/sub/sub.txt", 200, "text/plain; charset=utf-8", b"sub folder\n"),
            ("/style.css", 200, "text/css; charset=utf-8", b"body { color: red }\n"),
            ("/logo.svg", 200, "image/svg+xml", None),
            ("/picture.png", 200, "image/png", b"\x89PNG\r\n"),
            ("/plain.html", 200, "text/html; charset=utf-8", None),
            ("/blob.bin", 200, "application/octet-stream", b"raw"),
            ("/st%79le.css", 200, "text/css; charset=utf-8", None),
            ("/link-in.txt", 200, "text/plain; charset=utf-8", b"body text\n"),
        ]
        for path, status, content_type, body in cases:
            with self.subTest(path=path):
                got_status, headers, got_body = self.get(path)
                self.assertEqual(got_status, status, got_body)
                self.assertEqual(headers.get("content-type"), content_type)
                if body is not None:
                    self.assertEqual(got_body, body)

    def test_a_folder_without_its_slash_is_redirected(self):
        status, headers, _ = self.get("/sub?a=1")
        self.assertEqual((status, headers.get("location")), (301, "/sub/?a=1"))

    def test_refused_names(self):
        refused = [
            "/data/book.xml", "/page.xsl", "/PAGE.XSL",
            "/data/book.xml.temp", "/data/book.xml.old", "/data/book.xml.commit",
            "/data/book.xml.d/owner", "/data/book.xml.d.gone/owner", "/data/book.xml.d.web1.4026531836.77/owner",
            "/data/book.xml%2Etemp", "/.hidden", "/notes.txt~",
            "/sub/../body.txt", "/sub/%2e%2e/body.txt", "/sub/%2E%2E/%2e%2e/etc/passwd", "/..%2fbody.txt",
            "/link-out.txt", "/folder-out/secret.txt", "/source-link.txt",
        ]
        for path in refused:
            with self.subTest(path=path):
                status, _, body = self.get(path)
                self.assertEqual(status, 403, body)
                self.assertNotIn(b"SECRET-OUTSIDE", body)
                self.assertNotIn(b"<book", body)

    def test_malformed_paths_are_bad_requests(self):
        for path in ("/a%zz", "/a%00.txt", "/a%2"):
            with self.subTest(path=path):
                self.assertEqual(self.get(path)[0], 400)

    def test_requests_the_library_refuses(self):
        # Header fields beyond the library's memory for them.
        status, _, _ = self.get("/index.pelm", headers={"X-Big": "a" * 70000})
        self.assertEqual(status, 431)

    def test_missing_files_answer_with_the_sites_404_page(self):
        for path in ("/nothing", "/sub/nothing.pelm", "/body.txt/more"):
            with self.subTest(path=path):
                status, headers, body = self.get(path)
                self.assertEqual((status, headers.get("content-type")), (404, "text/html; charset=utf-8"))
                self.assertIn(b"our own 404", body)

    def test_a_static_file_takes_no_post(self):
        status, headers, _ = self.server.request("POST", "/style.css", body=b"a=1",
                                                 headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual((status, headers.get("allow")), (405, "GET, HEAD"))

    def test_a_form_post_is_stored_and_answered_with_303(self):
        status, headers, body = self.server.request(
            "POST", "/post.pelm", body=b"name=Zo%C3%AB",
            headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual((status, headers.get("location")), (303, "book.pelm"), body)
        entries = ElementTree.parse(os.path.join(self.root, "data", "guests.xml")).getroot().findall("entry")
        self.assertEqual([entry.text for entry in entries], ["Zoë"])
        # The page takes POST only: the program's own 405 and Allow pass.
        status, headers, _ = self.get("/post.pelm")
        self.assertEqual((status, headers.get("allow")), (405, "POST"))

    def test_an_edit_shows_on_the_next_request(self):
        path = os.path.join(self.root, "edited.pelm")
        for text in ("first\n", "second\n"):
            with open(os.path.join(self.root, "edited.txt"), "w") as handle:
                handle.write(text)
            with open(path, "w") as handle:
                handle.write(viewer(output(include("edited.txt") + header("X-Text", text.strip()),
                                           ' content-type="text/plain"')))
            status, headers, body = self.get("/edited.pelm")
            self.assertEqual((status, headers.get("x-text"), body), (200, text.strip(), text.encode()))

    def test_requests_at_once_are_all_answered(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=24) as pool:
            answers = list(pool.map(lambda n: self.get("/show.pelm?f=%d" % n), range(48)))
        self.assertEqual([(status, headers["x-field"]) for status, headers, _ in answers],
                         [(200, str(n)) for n in range(48)])


class ServeLifecycle(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-serve-life-")
        with open(os.path.join(self.root, "index.pelm"), "w") as handle:
            handle.write(viewer(output(header("X-A", "a"), ' content-type="text/plain"')))
        with open(os.path.join(self.root, "page.xml"), "w") as handle:
            handle.write("<source/>\n")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_one_access_line_per_request_and_sigint_stops_it(self):
        server = Server(self.root)
        try:
            self.assertEqual(server.request("GET", "/?q=1")[0], 200)
            self.assertRegex(server.access_line(), r"^GET /\?q=1 200 \d+ ms\n$")
            self.assertEqual(server.request("GET", "/missing")[0], 404)
            self.assertRegex(server.access_line(), r"^GET /missing 404 \d+ ms\n$")
        finally:
            status = server.stop()
        self.assertEqual(status, 0)

    def test_show_sources_serves_page_sources(self):
        server = Server(self.root, "--show-sources")
        try:
            status, headers, body = server.request("GET", "/page.xml")
        finally:
            server.stop()
        self.assertEqual((status, headers.get("content-type"), body), (200, "application/xml", b"<source/>\n"))

    def test_a_port_in_use_exits_with_status_2(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            address = "127.0.0.1:%d" % taken.getsockname()[1]
            result = subprocess.run([binary(), "--serve", self.root, "--listen", address],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, b"")
        self.assertIn(("pelm-serve: %s is already in use by another program" % address).encode(), result.stderr)

    def test_wrong_command_lines_exit_with_status_2(self):
        cases = [
            (["--listen"], b"missing value after --listen"),
            (["--listen", "nowhere"], b"not an address to listen on: nowhere"),
            (["--listen", "127.0.0.1:99999"], b"not an address to listen on"),
            (["--bogus"], b"unknown option --bogus"),
            ([self.root, self.root], b"only one folder can be served"),
            ([os.path.join(self.root, "missing")], b"not a folder"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                result = subprocess.run([binary(), "--serve"] + arguments, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)

    def test_pelm_serve_is_never_a_cgi_program(self):
        serve = os.path.join(os.path.dirname(binary()), "pelm-serve")
        result = subprocess.run([serve, self.root], env={"REQUEST_METHOD": "GET", "PATH": "/usr/bin:/bin"},
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
