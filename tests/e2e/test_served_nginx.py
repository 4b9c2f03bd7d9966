"""Validators through nginx in front of one pelm.cgi FastCGI process with
PELM_VALIDATORS=yes: entity tags on GET and HEAD, and "304 Not Modified"
for conditional requests, also when the process answers them without
running the page. nginx runs from its own configuration, pid file and
temporary directories on a free loopback port and is ended by its process
id."""

import http.client
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from harness import FastCgiServer, wrapped

OLD = 1577836800  # 2020-01-01 00:00:00 UTC
OLD_DATE = "Wed, 01 Jan 2020 00:00:00 GMT"
PAGE = """<?xml version="1.0"?>
<pelm:viewer xmlns:pelm="urn:norvane:pelm">
  <pelm:output content-type="text/plain"><pelm:include uri="part.txt"/></pelm:output>
</pelm:viewer>
"""
OWN = PAGE.replace("<pelm:include", '<pelm:header name="ETag">"own-3"</pelm:header><pelm:include')

CONF = """{user}worker_processes 1;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {work}/body;
  fastcgi_temp_path {work}/fastcgi;
  proxy_temp_path {work}/proxy;
  uwsgi_temp_path {work}/uwsgi;
  scgi_temp_path {work}/scgi;
  server {{
    listen 127.0.0.1:{port};
    root {root};
    location ~ \\.pelm$ {{
      include /etc/nginx/fastcgi_params;
      fastcgi_param PATH_INFO $fastcgi_script_name;
      fastcgi_param PATH_TRANSLATED $document_root$fastcgi_script_name;
      fastcgi_pass unix:{socket};
    }}
  }}
}}
"""


def find_nginx():
    return shutil.which("nginx") or ("/usr/sbin/nginx" if os.access("/usr/sbin/nginx", os.X_OK) else None)


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@unittest.skipIf(find_nginx() is None and not os.environ.get("CI"), "nginx is not installed (tools/test installs it)")
class ThroughNginx(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="pelm-nginx-")
        cls.root = os.path.join(cls.work, "site")
        os.makedirs(cls.root)
        for name, text in (("page.pelm", PAGE), ("own.pelm", OWN), ("part.txt", "the part\n")):
            with open(os.path.join(cls.root, name), "w") as handle:
                handle.write(text)
            os.utime(os.path.join(cls.root, name), (OLD, OLD))
        # Files changed in the last two seconds are not trusted.
        time.sleep(2.2)
        cls.fcgi = FastCgiServer(env={"PELM_VALIDATORS": "yes"})
        cls.fcgi.start()
        cls.nginx = None
        for _ in range(5):
            cls.port = free_port()
            conf = os.path.join(cls.work, "nginx.conf")
            with open(conf, "w") as handle:
                handle.write(CONF.format(user="user root;\n" if os.geteuid() == 0 else "", work=cls.work,
                                         port=cls.port, root=cls.root, socket=cls.fcgi.socket))
            cls.nginx = subprocess.Popen([find_nginx(), "-p", cls.work, "-e", os.path.join(cls.work, "error.log"),
                                          "-c", conf, "-g", "daemon off;"], stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if cls.wait_for_port():
                return
            cls.stop_nginx()
        raise RuntimeError("nginx did not start")

    @classmethod
    def wait_for_port(cls) -> bool:
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and cls.nginx.poll() is None:
            try:
                with socket.create_connection(("127.0.0.1", cls.port), timeout=1):
                    return True
            except OSError:
                time.sleep(0.05)
        return False

    @classmethod
    def stop_nginx(cls):
        if cls.nginx is not None and cls.nginx.poll() is None:
            os.kill(cls.nginx.pid, signal.SIGTERM)
            cls.nginx.wait(timeout=30)
        cls.nginx = None

    @classmethod
    def tearDownClass(cls):
        cls.stop_nginx()
        problem = cls.fcgi.stop()
        shutil.rmtree(cls.work, ignore_errors=True)
        if problem is not None:
            raise AssertionError("FastCGI server: " + problem)

    def request(self, method: str, path: str, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            connection.request(method, path, headers=headers or {})
            answer = connection.getresponse()
            return answer.status, {k.lower(): v for k, v in answer.getheaders()}, answer.read()
        finally:
            connection.close()

    def test_validators_and_304(self):
        status, fields, body = self.request("GET", "/page.pelm")
        self.assertEqual((status, body), (200, b"the part\n"))
        tag = fields["etag"]
        self.assertRegex(tag, r'^"[0-9a-f]{32}"$')
        self.assertEqual(fields.get("last-modified"), OLD_DATE)
        cases = [
            ("HEAD", "HEAD", "/page.pelm", {}, 200, tag),
            ("the tag", "GET", "/page.pelm", {"If-None-Match": tag}, 304, tag),
            ("the tag again", "GET", "/page.pelm", {"If-None-Match": tag}, 304, tag),
            ("the tag marked weak, in a list", "GET", "/page.pelm", {"If-None-Match": '"x", W/' + tag}, 304, tag),
            ("a star", "GET", "/page.pelm", {"If-None-Match": "*"}, 304, tag),
            ("the date", "GET", "/page.pelm", {"If-Modified-Since": OLD_DATE}, 304, tag),
            ("another tag", "GET", "/page.pelm", {"If-None-Match": '"x"'}, 200, tag),
            ("POST with a star", "POST", "/page.pelm", {"If-None-Match": "*", "Content-Length": "0"}, 200, None),
            ("the page's own tag", "GET", "/own.pelm", {"If-None-Match": '"own-3"'}, 304, '"own-3"'),
        ]
        for name, method, path, headers, expected, expected_tag in cases:
            with self.subTest(case=name):
                status, fields, body = self.request(method, path, headers)
                self.assertEqual(status, expected)
                self.assertEqual(fields.get("etag"), expected_tag)
                if status == 304 or method == "HEAD":
                    self.assertEqual(body, b"")

    def test_changed_file_changes_the_tag(self):
        _, fields, _ = self.request("GET", "/page.pelm")
        tag = fields["etag"]
        path = os.path.join(self.root, "part.txt")
        with open(path, "w") as handle:
            handle.write("the new part\n")
        try:
            status, after, body = self.request("GET", "/page.pelm", {"If-None-Match": tag})
            self.assertEqual((status, body), (200, b"the new part\n"))
            self.assertNotEqual(after["etag"], tag)
        finally:
            with open(path, "w") as handle:
                handle.write("the part\n")
            os.utime(path, (OLD, OLD))


if __name__ == "__main__":
    if wrapped():
        print("skipped: nginx and the process it talks to are not run under the wrapper")
        raise SystemExit(0)
    unittest.main(verbosity=2)
