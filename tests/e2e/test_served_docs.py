"""The web server configurations of docs/deploy.md and docs/fastcgi.md, run
as the guides print them, with only the paths, the port and (when the test
does not run as root) the users replaced: lighttpd with CGI and with
FastCGI, nginx with fcgiwrap, with spawn-fcgi and with systemd-socket-
activate, Apache with mod_cgi and with mod_fcgid.

Under each, the example site answers; every name that the store may leave
beside a stored file (as `pelm.cgi --store-names` lists them), in the site's
top directory and below, and editor backups are refused; a file that is not
a page never runs as one, whichever URL reaches the program; and a failing
page shows the production error page while the log names the page and the
problem in one line."""

import grp
import os
import pwd
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from typing import Dict, List, Optional

import served

DOCS = os.path.join(served.source_dir(), "docs")
BROKEN = "<pelm:viewer xmlns:pelm='urn:norvane:pelm'><pelm:output></pelm:viewer>\n"
# A page in a text file; its output is a file outside the document root, so
# the marker reaches a client only when the page is run.
TEXT_PAGE = """<pelm:viewer xmlns:pelm="urn:norvane:pelm">
  <pelm:output content-type="text/plain"><pelm:include uri="../../outside.txt"/></pelm:output>
</pelm:viewer>
"""
RUN_MARKER = "db_password=hunter2"
# A page whose transform fails with three problems, each a log line.
THREE_PROBLEMS = {
    "three.pelm": '<p:viewer xmlns:p="urn:norvane:pelm"><p:output><p:translate><p:source uri="three.xml"/>'
                  '<p:stylesheet uri="three.xsl"/></p:translate></p:output></p:viewer>\n',
    "three.xml": "<a/>\n",
    "three.xsl": '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">'
                 '<xsl:template match="/"><xsl:value-of select="$a"/></xsl:template></xsl:stylesheet>\n',
}
NGINX_ENTRY = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[")
# Where the program may be reached other than through the page mapping.
DIRECT_PATHS = ["/pelm.fcgi/probe/upload.txt", "/cgi-bin/pelm.cgi/probe/upload.txt",
                "/fcgi-bin/pelm.cgi/probe/upload.txt", "/pelm.fcgi/probe/secrets.txt",
                "/cgi-bin/pelm.cgi/probe/secrets.txt", "/fcgi-bin/pelm.cgi/probe/secrets.txt", "/pelm.fcgi"]
AS_ROOT = os.geteuid() == 0
# The user that stands for the guides' pelm where the machine lacks it;
# decided once, since the package test may make it meanwhile.
PELM_STAND_IN = ("nobody", "nogroup")


def fenced(path: str, language: str) -> List[str]:
    with open(path, encoding="utf-8") as handle:
        text = handle.read()
    return re.findall(r"```%s\n(.*?)```" % re.escape(language), text, re.S)


def denied_names() -> List[str]:
    """Every store name beside store.xml, in the top directory and in a
    subdirectory, and an editor backup."""
    return served.store_leftovers("store.xml") + served.store_leftovers("sub/store.xml") + ["index.pelm~"]


DENIED = denied_names()


def user_exists(name: str) -> bool:
    try:
        pwd.getpwnam(name)
        return True
    except KeyError:
        return False


PELM_USER = ("pelm", "pelm") if user_exists("pelm") else PELM_STAND_IN


class Site:
    """A runtime directory with the example site, the probe files and one
    guide's configuration, adapted to it; `start` runs what the guide runs."""

    def __init__(self) -> None:
        self.runtime = tempfile.mkdtemp(prefix="pelm-docs-")
        os.chmod(self.runtime, 0o755)
        # The servers run the program as their own users, who may not reach
        # a checkout in a private directory: it is run from here.
        self.program = self.path("pelm.cgi")
        shutil.copy2(served.program(), self.program)
        os.chmod(self.program, 0o755)
        self.site = self.path("site")
        shutil.copytree(os.path.join(served.source_dir(), "examples", "site"), self.site)
        shutil.copytree(os.path.join(served.source_dir(), "examples", "data"), self.path("data"))
        os.makedirs(self.path("log"))
        os.makedirs(self.path("run"))
        served.lay_out_leftovers(self.site, DENIED, "secret\n")
        self.write(os.path.join(self.site, "broken.pelm"), BROKEN)
        os.makedirs(os.path.join(self.site, "probe"))
        self.write(os.path.join(self.site, "probe", "upload.txt"), TEXT_PAGE)
        self.write(os.path.join(self.site, "probe", "secrets.txt"), RUN_MARKER + "\n")
        self.write(self.path("outside.txt"), RUN_MARKER + "\n")
        for name, text in THREE_PROBLEMS.items():
            self.write(os.path.join(self.site, name), text)
        self.port = served.free_port()
        self.processes: List[subprocess.Popen] = []
        self.pid_files: List[str] = []
        self.client = served.Server.__new__(served.Server)
        self.client.port = self.port

    def path(self, name: str) -> str:
        return os.path.join(self.runtime, name)

    @staticmethod
    def write(path: str, text: str) -> None:
        with open(path, "w") as handle:
            handle.write(text)

    def log(self, name: str) -> str:
        path = self.path(os.path.join("log", name))
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as handle:
            return handle.read()

    def adapt(self, text: str) -> str:
        """The guide's paths and port replaced by this run's."""
        paths = [("/srv/pelm/site", self.site), ("/usr/lib/cgi-bin/pelm-page", self.path("pelm-page")),
                 ("/usr/lib/cgi-bin/pelm.cgi", self.program), ("/run/lighttpd.pid", self.path("lighttpd.pid")),
                 ("/var/log/lighttpd/", self.path("log") + "/"), ("/run/lighttpd/pelm.sock", self.path("pelm.sock")),
                 ("/run/pelm/", self.path("run") + "/"), ("/run/pelm ", self.path("run") + " "),
                 ("/run/pelm\n", self.path("run") + "\n"), ("/run/fcgiwrap.socket", self.path("fcgiwrap.socket"))]
        for old, new in paths:
            text = text.replace(old, new)
        text = re.sub(r"^server\.port\s*=\s*80$", 'server.port = %d\nserver.bind = "127.0.0.1"' % self.port,
                      text, flags=re.M)
        text = re.sub(r"^(\s*)listen 80;$", r"\1listen 127.0.0.1:%d;" % self.port, text, flags=re.M)
        text = text.replace("<VirtualHost *:80>", "<VirtualHost *:%d>" % self.port)
        if not AS_ROOT:
            # The test's own user serves; it cannot switch to www-data.
            text = re.sub(r"^server\.(username|groupname)\s*=.*$", "", text, flags=re.M)
        user, group = PELM_USER
        text = re.sub(r"--reuid=pelm --regid=pelm", "--reuid=%s --regid=%s" % (user, group), text)
        text = re.sub(r"-o pelm ", "-o %s " % user, text)
        return text

    def spawn(self, command: List[str], environment: Optional[Dict[str, str]] = None) -> subprocess.Popen:
        # A session of its own: Apache's prefork ends its process group when
        # it stops.
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, env=environment, start_new_session=True,
                                   preexec_fn=served.die_with_parent)
        self.processes.append(process)
        return process

    def shell(self, script: str) -> None:
        """Runs a guide's shell lines; what they leave running is recorded in
        pid files, which the script is given to write."""
        subprocess.run(["sh", "-e", "-c", script], check=True, timeout=60, stdin=subprocess.DEVNULL,
                       start_new_session=True)

    def wait_until_serving(self) -> None:
        deadline = time.monotonic() + served.START_TIMEOUT
        while True:
            try:
                self.client.get("/")
                return
            except OSError:
                gone = [process for process in self.processes if process.poll() is not None]
                if gone or time.monotonic() > deadline:
                    raise RuntimeError("the server did not start: " + " ".join(
                        self.log(name)[-2000:] for name in sorted(os.listdir(self.path("log")))))
                time.sleep(0.05)

    def stop(self) -> None:
        for process in reversed(self.processes):
            if process.poll() is None:
                os.kill(process.pid, signal.SIGTERM)
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    os.kill(process.pid, signal.SIGKILL)
                    process.wait()
        for pid_file in self.pid_files:
            if not os.path.exists(pid_file):
                continue
            with open(pid_file) as handle:
                pids = [int(word) for word in handle.read().split()]
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            for pid in pids:
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline and os.path.exists("/proc/%d" % pid) and not zombie(pid):
                    time.sleep(0.05)
        shutil.rmtree(self.runtime, ignore_errors=True)

    def give_to_server_user(self) -> None:
        """As root the guides' servers run as www-data, which owns the stored
        files and must be able to make sockets beside the site."""
        if not AS_ROOT:
            return
        user = pwd.getpwnam("www-data")
        for directory, names, files in os.walk(self.runtime):
            for name in [directory] + [os.path.join(directory, entry) for entry in names + files]:
                os.chown(name, user.pw_uid, user.pw_gid)


def zombie(pid: int) -> bool:
    try:
        with open("/proc/%d/stat" % pid) as handle:
            return handle.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def as_user(command: List[str], user: str) -> List[str]:
    if not AS_ROOT:
        return command
    group = grp.getgrgid(pwd.getpwnam(user).pw_gid).gr_name
    return ["setpriv", "--reuid=" + user, "--regid=" + group, "--init-groups"] + command


def find(program: str) -> Optional[str]:
    found = shutil.which(program)
    if found:
        return found
    for directory in ("/usr/sbin", "/usr/bin", "/sbin"):
        if os.access(os.path.join(directory, program), os.X_OK):
            return os.path.join(directory, program)
    return None


def start_lighttpd(site: Site, config: str) -> None:
    lighttpd = served.find_lighttpd()
    site.write(site.path("lighttpd.conf"), site.adapt(config))
    subprocess.run([lighttpd, "-tt", "-f", site.path("lighttpd.conf")], check=True, timeout=60)
    site.give_to_server_user()
    site.spawn([lighttpd, "-D", "-f", site.path("lighttpd.conf")])


def start_nginx(site: Site, server_block: str) -> None:
    directory = site.path("nginx")
    os.makedirs(os.path.join(directory, "temp"))
    for name in ("fastcgi_params", "mime.types"):
        shutil.copy(os.path.join("/etc/nginx", name), directory)
    user = "user www-data;\n" if AS_ROOT else ""
    site.write(os.path.join(directory, "nginx.conf"), """%spid %s/nginx.pid;
error_log %s/nginx-error.log notice;
worker_processes 2;
events {}
http {
    include mime.types;
    access_log off;
    client_body_temp_path %s/temp/body;
    fastcgi_temp_path %s/temp/fastcgi;
%s
}
""" % (user, directory, site.path("log"), directory, directory, site.adapt(server_block)))
    site.give_to_server_user()
    nginx = find("nginx")
    command = [nginx, "-p", directory + "/", "-c", os.path.join(directory, "nginx.conf")]
    subprocess.run(command + ["-t", "-q"], check=True, timeout=60)
    site.spawn(command + ["-g", "daemon off;"])


APACHE_MODULES = ["mpm_prefork", "authz_core", "authz_host", "mime", "dir", "alias", "actions", "env"]


def start_apache(site: Site, virtual_host: str, module: str) -> None:
    directory = site.path("apache")
    os.makedirs(os.path.join(directory, "fcgid"))
    modules = "".join("LoadModule %s_module /usr/lib/apache2/modules/mod_%s.so\n" % (name, name)
                      for name in APACHE_MODULES + [module])
    user = "User www-data\nGroup www-data\n" if AS_ROOT else ""
    fcgid = ""
    if module == "fcgid":
        fcgid = "FcgidIPCDir %s/fcgid\nFcgidProcessTableFile %s/fcgid/shm\n" % (directory, directory)
    site.write(os.path.join(directory, "apache2.conf"), """ServerRoot %s
ServerName localhost
Listen 127.0.0.1:%d
PidFile %s/apache2.pid
DefaultRuntimeDir %s
Mutex file:%s default
ErrorLog %s/apache-error.log
%s%sTypesConfig /etc/mime.types
StartServers 2
MinSpareServers 1
MaxSpareServers 4
%sInclude %s/site.conf
""" % (directory, site.port, directory, directory, directory, site.path("log"), modules, user, fcgid, directory))
    site.write(os.path.join(directory, "site.conf"), site.adapt(virtual_host))
    site.give_to_server_user()
    environment = dict(os.environ, APACHE_LOG_DIR=site.path("log"))
    command = [find("apache2"), "-f", os.path.join(directory, "apache2.conf")]
    subprocess.run(command + ["-t"], check=True, timeout=60, env=environment, capture_output=True)
    site.spawn(command + ["-DFOREGROUND"], environment)


def shell_blocks(guide: str, start: str) -> List[str]:
    return [block for block in fenced(os.path.join(DOCS, guide), "sh") if block.startswith(start)]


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
                response = client.get("/" + name)
                self.assertIn(response.status, (403, 404), response.body[:200])
                self.assertNotIn(b"secret", response.body)
        for path in DIRECT_PATHS:
            with self.subTest(direct=path):
                response = client.get(path)
                self.assertIn(response.status, (403, 404), response.body[:200])
                self.assertNotIn(RUN_MARKER.encode(), response.body)
        with self.subTest(case="a text file is not run as a page"):
            response = client.get("/probe/upload.txt")
            self.assertNotIn(RUN_MARKER.encode(), response.body)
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

    def check_one_line_per_entry(self, site: Site) -> None:
        """nginx logs each FastCGI error record as one entry: the program's
        lines must come one a record, or an entry spans several lines."""
        response = site.client.get("/three.pelm")
        self.assertEqual(response.status, 500)
        deadline = time.monotonic() + 10
        while site.log("nginx-error.log").count("three.pelm: ") < 3 and time.monotonic() < deadline:
            time.sleep(0.05)
        log = site.log("nginx-error.log")
        self.assertGreaterEqual(log.count("pelm.cgi: /three.pelm: "), 3, log[-3000:])
        for line in log.splitlines():
            self.assertRegex(line, NGINX_ENTRY)

    def run_site(self, site: Site, log_name: str, start, after=None) -> None:
        try:
            start()
            site.wait_until_serving()
            self.check(site, log_name)
            if after is not None:
                after()
        finally:
            site.stop()

    def need(self, *programs: str) -> None:
        missing = [program for program in programs if find(program) is None]
        if missing:
            self.skip_or_fail("not installed: " + " ".join(missing))

    def skip_or_fail(self, reason: str) -> None:
        if os.environ.get("CI"):
            self.fail("cannot run on CI: " + reason)
        self.skipTest(reason)

    def test_cgi_configuration_of_the_deployment_guide(self):
        configs = fenced(os.path.join(DOCS, "deploy.md"), "lighttpd")
        handlers = shell_blocks("deploy.md", "#!/bin/sh")
        self.assertEqual((len(configs), len(handlers)), (1, 1))
        site = Site()

        def start() -> None:
            site.write(site.path("pelm-page"), site.adapt(handlers[0]))
            os.chmod(site.path("pelm-page"), 0o755)
            start_lighttpd(site, configs[0])

        self.run_site(site, "pelm.log", start)

    def test_fastcgi_configuration_of_the_fastcgi_guide(self):
        configs = fenced(os.path.join(DOCS, "fastcgi.md"), "lighttpd")
        self.assertEqual(len(configs), 1)
        site = Site()
        self.run_site(site, "error.log", lambda: start_lighttpd(site, configs[0]))

    def test_nginx_with_fcgiwrap(self):
        self.need("nginx", "fcgiwrap")
        blocks = fenced(os.path.join(DOCS, "deploy.md"), "nginx")
        self.assertEqual(len(blocks), 1)
        site = Site()

        def start() -> None:
            # As Debian's fcgiwrap service starts it: as www-data, with -f.
            site.give_to_server_user()
            site.spawn(as_user([find("fcgiwrap"), "-f", "-s", "unix:" + site.path("fcgiwrap.socket")], "www-data"))
            start_nginx(site, blocks[0])

        self.run_site(site, "nginx-error.log", start)

    def test_nginx_with_spawn_fcgi(self):
        self.need("nginx", "spawn-fcgi")
        blocks = fenced(os.path.join(DOCS, "fastcgi.md"), "nginx")
        commands = shell_blocks("fastcgi.md", "install -d -m 0755 /run/pelm")
        self.assertEqual((len(blocks), len(commands)), (1, 1))
        site = Site()

        def start() -> None:
            script = site.adapt(commands[0])
            if not AS_ROOT:
                script = re.sub(r" -[UGug] www-data", "", script)
            site.pid_files.append(site.path("run/pelm.pid"))
            site.give_to_server_user()
            site.shell(script)
            start_nginx(site, blocks[0])

        self.run_site(site, "nginx-error.log", start, lambda: self.check_one_line_per_entry(site))

    def test_nginx_with_systemd_socket_activate(self):
        self.need("nginx", "systemd-socket-activate", "setpriv")
        if not AS_ROOT:
            self.skip_or_fail("the recipe switches users, which needs root")
        blocks = fenced(os.path.join(DOCS, "fastcgi.md"), "nginx")
        commands = shell_blocks("fastcgi.md", "install -d -m 0750")
        self.assertEqual((len(blocks), len(commands)), (1, 1))
        site = Site()

        def start() -> None:
            os.rmdir(site.path("run"))
            site.give_to_server_user()
            site.pid_files.append(site.path("activated.pid"))
            site.shell(site.adapt(commands[0]) + "echo $! >%s\n" % site.path("activated.pid"))
            status = os.stat(site.path("run/pelm.sock"))
            self.assertEqual((grp.getgrgid(status.st_gid).gr_name, status.st_mode & 0o777), ("www-data", 0o660))
            start_nginx(site, blocks[0])

        def runs_unprivileged() -> None:
            self.check_one_line_per_entry(site)
            with open(site.path("activated.pid")) as handle:
                pid = int(handle.read())
            with open("/proc/%d/status" % pid) as handle:
                uids = re.search(r"^Uid:\s+(\d+)", handle.read(), re.M).group(1)
            self.assertEqual(int(uids), pwd.getpwnam(PELM_USER[0]).pw_uid)

        self.run_site(site, "nginx-error.log", start, runs_unprivileged)

    def test_apache_with_mod_cgi(self):
        self.need("apache2")
        blocks = fenced(os.path.join(DOCS, "deploy.md"), "apache")
        self.assertEqual(len(blocks), 1)
        site = Site()
        self.run_site(site, "pelm-error.log", lambda: start_apache(site, blocks[0], "cgi"))

    def test_apache_with_mod_fcgid(self):
        self.need("apache2")
        if not os.path.exists("/usr/lib/apache2/modules/mod_fcgid.so"):
            self.skip_or_fail("mod_fcgid is not installed (libapache2-mod-fcgid)")
        blocks = fenced(os.path.join(DOCS, "fastcgi.md"), "apache")
        self.assertEqual(len(blocks), 1)
        site = Site()
        self.run_site(site, "pelm-error.log", lambda: start_apache(site, blocks[0], "fcgid"))


if __name__ == "__main__":
    reason = served.skip_reason()
    if reason and not os.environ.get("CI"):
        print("skipped: " + reason)
        raise SystemExit(0)
    unittest.main(verbosity=2)
