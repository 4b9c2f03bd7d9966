"""The lighttpd configurations of docs/deploy.md (CGI, with its page
handler) and docs/fastcgi.md (FastCGI), run as the guides print them, with
only the paths, the port and the server user replaced for a test run: the
example site answers, lock directories in every form, temporary files and
backups are denied, page sources are never sent, and a failing page shows
the production error page while the log names the page and the problem in
one line."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import served

DOCS = os.path.join(served.source_dir(), "docs")
BROKEN = "<pelm:viewer xmlns:pelm='urn:norvane:pelm'><pelm:output></pelm:viewer>\n"
# Files that the deny rules must keep from clients.
DENIED = ["store.xml.d/owner", "store.xml.d.gone/owner", "store.xml.d.web1.4242/owner",
          "store.xml.d.web1.4026531836.4242/owner", "sub/store.xml.d",
          "store.xml.temp", "index.pelm~"]


def fenced(path: str, language: str) -> list:
    with open(path, encoding="utf-8") as handle:
        text = handle.read()
    return re.findall(r"```%s\n(.*?)```" % re.escape(language), text, re.S)


class Site:
    """A runtime directory with the example site and one guide's lighttpd
    configuration, adapted to it."""

    def __init__(self, config: str, handler: str = ""):
        self.runtime = tempfile.mkdtemp(prefix="pelm-docs-")
        self.site = os.path.join(self.runtime, "site")
        shutil.copytree(os.path.join(served.source_dir(), "examples", "site"), self.site)
        shutil.copytree(os.path.join(served.source_dir(), "examples", "data"), os.path.join(self.runtime, "data"))
        os.makedirs(os.path.join(self.runtime, "log"))
        for name in DENIED:
            path = os.path.join(self.site, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as handle:
                handle.write("secret\n")
        with open(os.path.join(self.site, "broken.pelm"), "w") as handle:
            handle.write(BROKEN)
        self.port = served.free_port()
        paths = [("/srv/pelm/site", self.site), ("/usr/lib/cgi-bin/pelm-page", self.path("pelm-page")),
                 ("/usr/lib/cgi-bin/pelm.cgi", served.program()), ("/run/lighttpd.pid", self.path("lighttpd.pid")),
                 ("/var/log/lighttpd/", self.path("log") + "/"), ("/run/lighttpd/pelm.sock", self.path("pelm.sock"))]
        for old, new in paths:
            config = config.replace(old, new)
            handler = handler.replace(old, new)
        config = re.sub(r"^server\.port\s*=\s*80$", 'server.port = %d\nserver.bind = "127.0.0.1"' % self.port,
                        config, flags=re.M)
        # The test's own user serves; the guides' www-data could not read it.
        config = re.sub(r"^server\.(username|groupname)\s*=.*$", "", config, flags=re.M)
        self.write("lighttpd.conf", config)
        if handler:
            self.write("pelm-page", handler)
            os.chmod(self.path("pelm-page"), 0o755)
        self.process = None

    def path(self, name: str) -> str:
        return os.path.join(self.runtime, name)

    def write(self, name: str, text: str) -> None:
        with open(self.path(name), "w") as handle:
            handle.write(text)

    def log(self, name: str) -> str:
        path = self.path(os.path.join("log", name))
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as handle:
            return handle.read()

    def start(self) -> None:
        lighttpd = served.find_lighttpd()
        subprocess.run([lighttpd, "-tt", "-f", self.path("lighttpd.conf")], check=True, timeout=60)
        self.process = subprocess.Popen([lighttpd, "-D", "-f", self.path("lighttpd.conf")],
                                        stdin=subprocess.DEVNULL, preexec_fn=served.die_with_parent)
        server = served.Server.__new__(served.Server)
        server.port = self.port
        self.client = server
        deadline = time.monotonic() + served.START_TIMEOUT
        while True:
            try:
                server.get("/")
                return
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("lighttpd did not start: " + self.log("error.log"))
                time.sleep(0.05)

    def stop(self) -> None:
        if self.process is not None and self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


class GuideConfigurations(unittest.TestCase):
    def check(self, site: Site, log_name: str) -> None:
        client = site.client
        for path in ("/", "/include.pelm", "/translate.pelm"):
            with self.subTest(page=path):
                response = client.get(path)
                self.assertEqual(response.status, 200, response.body[:500])
                self.assertNotIn(b"urn:norvane:pelm", response.body)
        # A status computed from the stored data reaches the client.
        for path, status in (("/post.pelm?id=1", 200), ("/post.pelm?id=9", 404)):
            with self.subTest(page=path):
                response = client.get(path)
                self.assertEqual(response.status, status, response.body[:500])
                self.assertIn(b"<h1>Hello</h1>" if status == 200 else b"<h1>Post not found</h1>", response.body)
        for name in DENIED:
            with self.subTest(denied=name):
                self.assertEqual(client.get("/" + name).status, 403)
        with self.subTest(case="production error page"):
            response = client.get("/broken.pelm")
            self.assertEqual(response.status, 500)
            self.assertIn(b"The request failed.<br />", response.body)
            self.assertNotIn(site.site.encode(), response.body)
            line = "pelm.cgi: /broken.pelm: %s/broken.pelm:1: parser error : Opening and ending tag mismatch" % site.site
            deadline = time.monotonic() + 10
            while line not in site.log(log_name) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertIn(line, site.log(log_name))

    def run_site(self, site: Site, log_name: str) -> None:
        try:
            site.start()
            self.check(site, log_name)
        finally:
            site.stop()

    def test_cgi_configuration_of_the_deployment_guide(self):
        configs = fenced(os.path.join(DOCS, "deploy.md"), "lighttpd")
        handlers = [block for block in fenced(os.path.join(DOCS, "deploy.md"), "sh") if block.startswith("#!/bin/sh")]
        self.assertEqual((len(configs), len(handlers)), (1, 1))
        self.run_site(Site(configs[0], handlers[0]), "pelm.log")

    def test_fastcgi_configuration_of_the_fastcgi_guide(self):
        configs = fenced(os.path.join(DOCS, "fastcgi.md"), "lighttpd")
        self.assertEqual(len(configs), 1)
        self.run_site(Site(configs[0]), "error.log")


if __name__ == "__main__":
    reason = served.skip_reason()
    if reason and not os.environ.get("CI"):
        print("skipped: " + reason)
        raise SystemExit(0)
    unittest.main(verbosity=2)
