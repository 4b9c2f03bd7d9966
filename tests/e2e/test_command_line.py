"""The command line of a shell run: --version, --help, --run PAGE [QUERY],
misuse, and that a CGI run never takes its arguments for options."""

import os
import pty
import shutil
import subprocess
import tempfile
import unittest

import logs
from harness import error_page, program
from pages import header, include, output, viewer

USAGE = b"usage: pelm.cgi --run PAGE [QUERY]\n"
SHOWN = "PATH_INFO DOCUMENT_ROOT QUERY_STRING REQUEST_METHOD GATEWAY_INTERFACE".split()
# A page that shows the made-up CGI variables as header lines and a field.
PAGE = viewer(output("".join(header("X-" + name, '<p:system environment="%s"/>' % name) for name in SHOWN)
                     + header("X-Field", '<p:param-of name="f"/>') + include("/body.txt")))

PLAIN = viewer(output(header("X-Query", '<p:system environment="QUERY_STRING"/>') + include("/body.txt")))


def read_terminal(controller: int) -> bytes:
    """What was written to a terminal whose other end is closed."""
    said = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # EIO: nothing is left
            return said
        if not chunk:
            return said
        said += chunk


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-cli-")
        os.makedirs(os.path.join(self.root, "sub"))
        files = (("sub/page.xml", PAGE), ("plain.xml", PLAIN), ("body.txt", "root body\n"),
                 ("sub/body.txt", "sub body\n"))
        for name, text in files:
            with open(os.path.join(self.root, name), "w") as handle:
                handle.write(text)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run_program(self, *arguments, env=None, stdin=b""):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LD_LIBRARY_PATH"):
            if key in os.environ:
                environment[key] = os.environ[key]
        environment.update(env or {})
        argv = program()
        argv[-1] = os.path.abspath(argv[-1])
        return subprocess.run(argv + list(arguments), input=stdin, env=environment, cwd=self.root,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)

    def libraries_linked_in(self) -> bool:
        dynamic = subprocess.run(["readelf", "-d", os.path.abspath(program()[-1])], stdout=subprocess.PIPE,
                                 check=True).stdout
        return b"libxml2.so" not in dynamic

    def test_version_names_the_program_and_the_libraries(self):
        result = self.run_program("--version")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertRegex(lines[0], r"^pelm\.cgi \(Norvane Pelm\) \d+\.\d+\.\d+$")
        # A program that does not load libxml2 carries it and must say so.
        build = r"linked in: Debian \S+" if self.libraries_linked_in() else "shared library"
        self.assertRegex(lines[1], r"^libxml2 \d+\.\d+\.\d+ \(%s\)$" % build)
        self.assertRegex(lines[2], r"^libxslt \d+\.\d+\.\d+ \(%s\)$" % build)
        for line, package in ((lines[1], "libxml-2.0"), (lines[2], "libxslt")):
            if shutil.which("pkg-config"):
                found = subprocess.run(["pkg-config", "--modversion", package], stdout=subprocess.PIPE, text=True)
                if found.returncode == 0:
                    self.assertEqual(line.split()[1], found.stdout.strip())

    def test_help_lists_every_option(self):
        result = self.run_program("--help")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(USAGE), result.stdout)
        for option in (b"--run PAGE [QUERY]", b"--serve [DIR]", b"--locks [--break] DIR", b"--store-names",
                       b"--version", b"--help", b"PELM_PRODUCTION", b"PELM_ERROR_PAGES", b"PELM_LOCK_LEASE",
                       b"PELM_REQUEST_ID_HEADER"):
            self.assertIn(option, result.stdout)

    def test_misuse_exits_with_status_2_and_the_usage(self):
        cases = [
            ("no arguments and no request", ()),
            ("unknown option", ("--verbose",)),
            ("a page without --run", ("page.xml",)),
            ("--run without a page", ("--run",)),
            ("--run with too many arguments", ("--run", "sub/page.xml", "a=1", "extra")),
            ("--version with an argument", ("--version", "x")),
        ]
        for name, arguments in cases:
            with self.subTest(case=name):
                result = self.run_program(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(USAGE, result.stderr)

    def test_run_makes_up_a_cgi_environment(self):
        expected = ("Content-type: text/html\nX-PATH_INFO: /page.xml\nX-DOCUMENT_ROOT: {root}/sub/\n"
                    "X-QUERY_STRING: f=caf%C3%A9\nX-REQUEST_METHOD: GET\nX-GATEWAY_INTERFACE: CGI/1.1\n"
                    "X-Field: caf\u00e9\n\nroot body\n")
        result = self.run_program("--run", "sub/page.xml", "f=caf%C3%A9")
        self.assertEqual(result.returncode, 0, result.stderr)
        # Its directory is the document root: "/body.txt" is the page's neighbour.
        self.assertEqual(result.stdout.decode(), expected.replace("root body", "sub body").format(root=self.root))

    def test_run_keeps_the_document_root_of_the_environment(self):
        result = self.run_program("--run", os.path.join(self.root, "sub", "page.xml"), "f=1",
                                  env={"DOCUMENT_ROOT": self.root + "/"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"X-PATH_INFO: /sub/page.xml\nX-DOCUMENT_ROOT: %s/\n" % self.root.encode(), result.stdout)
        self.assertTrue(result.stdout.endswith(b"\n\nroot body\n"), result.stdout)

    def test_run_posts_a_form_body_from_standard_input(self):
        body = b"f=posted"
        result = self.run_program("--run", "sub/page.xml", env={
            "CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": str(len(body))}, stdin=body)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"X-REQUEST_METHOD: POST\n", result.stdout)
        self.assertIn(b"X-Field: posted\n", result.stdout)

    def test_run_of_a_failing_page_exits_with_status_1(self):
        result = self.run_program("--run", "sub/missing.xml")
        self.assertEqual(result.returncode, 1)
        missing = os.path.join(self.root, "sub", "missing.xml")
        self.assertEqual(result.stdout.decode(), error_page("The file did not exist.(%s)" % missing))
        self.assertEqual(logs.cut_heads(result.stderr).decode(),
                         "error pelm.cgi: /missing.xml: The file did not exist. (%s)\n" % missing)

    def test_a_cgi_run_ignores_its_arguments(self):
        """Servers pass the words of a query without "=" as arguments: they
        must not become options, nor may the run's status change."""
        env = {"GATEWAY_INTERFACE": "CGI/1.1", "REQUEST_METHOD": "GET", "QUERY_STRING": "--run+/etc/passwd",
               "DOCUMENT_ROOT": self.root, "PATH_TRANSLATED": os.path.join(self.root, "plain.xml"),
               "PATH_INFO": "/plain.xml"}
        for arguments in (("--version",), ("--run", "/etc/passwd"), ("--bogus",)):
            with self.subTest(arguments=arguments):
                result = self.run_program(*arguments, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(b"X-Query: --run+/etc/passwd\n", result.stdout)
                self.assertTrue(result.stdout.endswith(b"\n\nroot body\n"), result.stdout)
                self.assertEqual(result.stderr, b"")

    def test_a_cgi_run_at_a_terminal_says_why_its_arguments_are_ignored(self):
        """At a terminal, one line on standard error tells the author; the
        answer stays that of the CGI run."""
        cases = [
            ({"REQUEST_METHOD": "POST"}, "REQUEST_METHOD"),
            ({"GATEWAY_INTERFACE": "CGI/1.1"}, "GATEWAY_INTERFACE"),
        ]
        for env, name in cases:
            with self.subTest(variable=name):
                controller, terminal = pty.openpty()
                try:
                    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
                    environment.update(env)
                    result = subprocess.run(program() + ["--run", "plain.xml"], env=environment, cwd=self.root,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=terminal,
                                            timeout=120)
                    os.close(terminal)
                    terminal = -1
                    said = read_terminal(controller)
                finally:
                    os.close(controller)
                    if terminal >= 0:
                        os.close(terminal)
                self.assertEqual(result.returncode, 0)
                self.assertIn(b"DOCUMENT_ROOT is not specified.", result.stdout)
                self.assertEqual(logs.cut_heads(said.replace(b"\r\n", b"\n")),
                                 b"pelm.cgi: %s is set, so this is a CGI run and the command line is ignored "
                                 b"(unset GATEWAY_INTERFACE and REQUEST_METHOD to use the options)\n"
                                 b"error pelm.cgi: -: DOCUMENT_ROOT is not specified.\n" % name.encode())

    def test_a_run_without_arguments_that_names_a_page_is_a_cgi_run(self):
        result = self.run_program(env={"PATH_TRANSLATED": os.path.join(self.root, "plain.xml"),
                                       "DOCUMENT_ROOT": self.root})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.endswith(b"\n\nroot body\n"), result.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
