"""End-to-end harness: lays out a small site in a temporary directory, runs
the built pelm.cgi once with a clean CGI environment and standard input, and
compares standard output byte for byte and the files left behind.

A case is one row: a Case with the site's files, the environment, the body,
the expected output and the expected files afterwards. "{root}" in any
environment value, expected output or expected file content stands for the
site directory.

PELM_CGI names the program (set by CTest). PELM_WRAPPER, when set, is a
command prefix such as valgrind's, split on blanks.

PELM_MODE=fastcgi runs the same tables through FastCGI: one pelm.cgi
process per table listens on a unix socket, each case is sent to it with
cgi-fcgi, and the process must serve every case of the table in turn, keep
no descriptor open that it did not have at the start, and exit with status
0 on SIGTERM at the end.
"""

import os
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
from dataclasses import dataclass, field
from typing import Callable, Dict, Optional, Union

import logs

Content = Union[str, bytes]

# Expected-file marker: the path must not exist afterwards.
ABSENT = None


@dataclass
class Case:
    name: str
    files: Dict[str, Content] = field(default_factory=dict)
    # Environment of the run. Unless given, DOCUMENT_ROOT is the site and
    # PATH_TRANSLATED the site's "page" file (see Case.page).
    env: Dict[str, Optional[str]] = field(default_factory=dict)
    page: Optional[str] = "page.xml"
    stdin: Content = b""
    # Expected standard output: bytes/str compared exactly, or a callable
    # that gets the output and returns an error text or None.
    stdout: Union[Content, Callable[[bytes], Optional[str]], None] = None
    # Expected files afterwards: content, ABSENT, or a callable that gets the
    # content and returns an error text or None. Fixture files not named
    # here must be left byte for byte unchanged.
    after: Dict[str, Optional[Content]] = field(default_factory=dict)
    # Substrings the error log (standard error) must hold.
    stderr_contains: tuple = ()
    # Substrings it must not hold.
    stderr_lacks: tuple = ()
    # Directories to create (for example a lock directory already present).
    dirs: tuple = ()
    # Symbolic links to create, path to target ("{root}" allowed); each
    # must still be the same link afterwards.
    links: Dict[str, str] = field(default_factory=dict)
    # Why the case needs a process of its own (skipped under FastCGI); only
    # for what the FastCGI transport cannot carry.
    cgi_only: Optional[str] = None
    # Fixture files that must not be written at all, not even with the same
    # bytes: afterwards the same inode with the same modification time.
    kept: tuple = ()


def as_bytes(value: Content, root: str) -> bytes:
    data = value.encode("utf-8") if isinstance(value, str) else value
    return data.replace(b"{root}", root.encode())


def wrapped() -> bool:
    """True when the program runs under PELM_WRAPPER (valgrind)."""
    return bool(os.environ.get("PELM_WRAPPER", "").strip())


def program() -> list:
    binary = os.environ.get("PELM_CGI")
    if not binary:
        raise SystemExit("PELM_CGI must name the built pelm.cgi")
    wrapper = shlex.split(os.environ.get("PELM_WRAPPER", ""))
    return wrapper + [binary]


def build_env(case: Case, root: str) -> Dict[str, str]:
    env = {}
    if case.page is not None:
        env["DOCUMENT_ROOT"] = root
        env["PATH_TRANSLATED"] = os.path.join(root, case.page)
    for key, value in case.env.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value.replace("{root}", root)
    for key in PASSED_THROUGH:
        if key in os.environ and key not in env:
            env[key] = os.environ[key]
    env.update(unhurried(env))
    return env


def unhurried(env: Dict[str, str]) -> Dict[str, str]:
    """Under valgrind a large page takes many times as long: no request
    deadline there, unless the environment sets one."""
    if wrapped() and "PELM_REQUEST_TIMEOUT" not in env:
        return {"PELM_REQUEST_TIMEOUT": "0"}
    return {}


def lay_out(case: Case, root: str) -> None:
    for directory in case.dirs:
        os.makedirs(os.path.join(root, directory), exist_ok=True)
    for path, content in case.files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as handle:
            handle.write(as_bytes(content, root))
    for path, target in case.links.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        os.symlink(target.replace("{root}", root), full)


def fastcgi_mode() -> bool:
    return os.environ.get("PELM_MODE", "cgi") == "fastcgi"


class FastCgiServer:
    """One pelm.cgi process serving FastCGI requests on a unix socket, the
    way a process manager starts it: the listening socket is its standard
    input."""

    def __init__(self, env: Optional[Dict[str, str]] = None, wrapper=()):
        # The process's own environment, as a process manager sets it,
        # beside what the tests pass through.
        self.env = dict(env or {})
        # A command prefix for the server, such as strace's.
        self.wrapper = list(wrapper)
        self.directory = tempfile.mkdtemp(prefix="pelm-fcgi-")
        self.socket = os.path.join(self.directory, "socket")
        self.log = os.path.join(self.directory, "stderr")
        self.process = None
        self.descriptors = None

    def start(self) -> None:
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            listener.bind(self.socket)
            listener.listen(16)
            env = {key: os.environ[key] for key in PASSED_THROUGH if key in os.environ}
            env.update(self.env)
            env.update(unhurried(env))
            # The wrapper traces the server, and the leak checker cannot
            # run in a traced process.
            if self.wrapper:
                env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
            argv = program()
            argv[-1] = os.path.abspath(argv[-1])
            argv = self.wrapper + argv
            with open(self.log, "wb") as log:
                self.process = subprocess.Popen(argv, stdin=listener.fileno(), stdout=subprocess.DEVNULL,
                                                stderr=log, env=env, cwd=self.directory)
        finally:
            listener.close()
        self.descriptors = self.descriptors_when_ready()

    def descriptors_when_ready(self) -> list:
        """What the process holds once it waits for its first connection,
        which it does on an epoll instance; between requests it must hold
        nothing else."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.process.poll() is None:
            try:
                targets = [os.readlink("/proc/%d/fd/%s" % (self.served_pid(), fd)) for fd in self.open_descriptors()]
            except OSError:
                targets = []
            if "anon_inode:[eventpoll]" in targets:
                break
            time.sleep(0.001)
        return self.open_descriptors()

    def served_pid(self) -> int:
        """The pelm.cgi process: under a wrapper, the wrapper's child (0
        while there is none yet)."""
        if not self.wrapper:
            return self.process.pid
        try:
            with open("/proc/%d/task/%d/children" % (self.process.pid, self.process.pid)) as handle:
                children = handle.read().split()
        except OSError:
            return 0
        return int(children[0]) if children else 0

    def open_descriptors(self) -> list:
        try:
            return sorted(os.listdir("/proc/%d/fd" % self.served_pid()))
        except OSError:
            return []

    def settled_descriptors(self) -> list:
        """The open descriptors once those at the start are open again: the
        server may still be closing the last connection when cgi-fcgi has
        its answer."""
        deadline = time.monotonic() + 10
        while True:
            now = self.open_descriptors()
            if now == self.descriptors or time.monotonic() > deadline:
                return now
            time.sleep(0.01)

    def send(self, env: Dict[str, str], stdin: bytes, cwd: str) -> subprocess.CompletedProcess:
        return subprocess.run(["cgi-fcgi", "-bind", "-connect", self.socket], input=stdin, env=env, cwd=cwd,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)

    def stop(self) -> Optional[str]:
        """Ends the process with SIGTERM; a text when it did not exit with
        status 0."""
        try:
            if self.process is None:
                return "the server did not start"
            if self.process.poll() is not None:
                return "the server died with status %d; %s" % (self.process.returncode, self.stderr())
            # A wrapper such as strace passes the status on but not the signal.
            # The served process may end on its own meanwhile (killed by the
            # wrapper, say): then the wait below finds the wrapper's status.
            try:
                os.kill(self.served_pid() or self.process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                status = self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                return "the server did not stop on SIGTERM"
            if status != 0:
                return "the server exited with status %d; %s" % (status, self.stderr())
            return None
        finally:
            shutil.rmtree(self.directory, ignore_errors=True)

    def stderr(self) -> str:
        with open(self.log, "rb") as handle:
            return "stderr: %r" % handle.read()[-4000:]


PASSED_THROUGH = ("LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "PATH")

# The FastCGI server of the table being run; None in CGI mode.
SERVER: Optional[FastCgiServer] = None


def run_case(case: Case, root: str) -> subprocess.CompletedProcess:
    return run_program(build_env(case, root), as_bytes(case.stdin, root), root)


def run_program(env: Dict[str, str], stdin: bytes, cwd: Optional[str]) -> subprocess.CompletedProcess:
    """One request: a run of the program, or under FastCGI a request to
    the table's server."""
    if SERVER is not None:
        return SERVER.send(env, stdin, cwd)
    return subprocess.run(program(), input=stdin, env=env, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def check_case(test: unittest.TestCase, case: Case) -> None:
    if case.cgi_only and SERVER is not None:
        test.skipTest("CGI only: " + case.cgi_only)
    root = tempfile.mkdtemp(prefix="pelm-e2e-")
    try:
        lay_out(case, root)
        kept = date_back(case, root)
        result = run_case(case, root)
        test.assertEqual(result.returncode, 0, "exit status; stderr: %r" % result.stderr[-2000:])
        check_output(test, case, result.stdout, root)
        for text in case.stderr_contains:
            test.assertIn(as_bytes(text, root), logs.cut_heads(result.stderr))
        for text in case.stderr_lacks:
            test.assertNotIn(as_bytes(text, root), logs.cut_heads(result.stderr))
        check_files(test, case, root)
        check_kept(test, kept, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


# The time the kept files are dated back to: any write after the fixture was
# laid out gives a later one, however coarse the file system's clock.
KEPT_TIME_NS = 978307200 * 10**9


def date_back(case: Case, root: str) -> Dict[str, tuple]:
    """Dates the kept files back; their inode and time as laid out."""
    kept = {}
    for path in case.kept:
        full = os.path.join(root, path)
        os.utime(full, ns=(KEPT_TIME_NS, KEPT_TIME_NS))
        status = os.stat(full)
        kept[path] = (status.st_ino, status.st_mtime_ns)
    return kept


def check_kept(test: unittest.TestCase, kept: Dict[str, tuple], root: str) -> None:
    for path, (inode, mtime) in kept.items():
        status = os.stat(os.path.join(root, path))
        test.assertEqual((status.st_ino, status.st_mtime_ns), (inode, mtime), "%s was written" % path)


def check_output(test: unittest.TestCase, case: Case, output: bytes, root: str) -> None:
    if callable(case.stdout):
        problem = case.stdout(output.replace(root.encode(), b"{root}"))
        test.assertIsNone(problem, "output %r" % output[:2000])
        return
    if case.stdout is not None:
        test.assertEqual(output, as_bytes(case.stdout, root))


def check_files(test: unittest.TestCase, case: Case, root: str) -> None:
    for path, target in case.links.items():
        full = os.path.join(root, path)
        test.assertTrue(os.path.islink(full), "%s should still be a symbolic link" % path)
        test.assertEqual(os.readlink(full), target.replace("{root}", root), "target of %s" % path)
    for path, expected in case.after.items():
        full = os.path.join(root, path)
        if expected is ABSENT:
            test.assertFalse(os.path.lexists(full), "%s should not exist" % path)
            continue
        test.assertTrue(os.path.isfile(full), "%s should exist" % path)
        with open(full, "rb") as handle:
            content = handle.read()
        if callable(expected):
            problem = expected(content)
            test.assertIsNone(problem, "content of %s: %r" % (path, content[:2000]))
            continue
        test.assertEqual(content, as_bytes(expected, root), "content of %s" % path)
    for path, content in case.files.items():
        if path in case.after:
            continue
        with open(os.path.join(root, path), "rb") as handle:
            test.assertEqual(handle.read(), as_bytes(content, root), "%s changed" % path)


def run_table(cases) -> None:
    """Runs every case of the table as a subtest of one unittest."""
    names = [case.name for case in cases]
    duplicates = {name for name in names if names.count(name) > 1}
    if duplicates:
        raise SystemExit("duplicate case names: %s" % sorted(duplicates))

    class Table(unittest.TestCase):
        def test_cases(self):
            for case in cases:
                with self.subTest(case=case.name):
                    check_case(self, case)
            if SERVER is not None:
                with self.subTest(case="descriptors after the table"):
                    self.assertEqual(SERVER.settled_descriptors(), SERVER.descriptors)

    raise SystemExit(0 if run_suite(Table) else 1)


def run_suite(*test_classes) -> bool:
    """Runs the unittest classes, in FastCGI mode against one server that is
    stopped afterwards whatever the outcome; True when all passed."""
    global SERVER
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(test_class) for test_class in test_classes)
    if not fastcgi_mode():
        return unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful()
    SERVER = FastCgiServer()
    try:
        SERVER.start()
        passed = unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful()
    finally:
        problem = SERVER.stop()
        SERVER = None
    if problem is not None:
        print("FastCGI server: " + problem)
    return passed and problem is None


# The error page, as the program writes it, for a list of entry texts
# (each already written as it appears, e.g. "The file did not exist.(/x)").

def rewrite_in_place(root: str, name: str, text: str) -> None:
    """Rewrites a file of the site in place: same inode, new content."""
    with open(os.path.join(root, name), "r+b") as handle:
        handle.truncate(0)
        handle.write(text.encode())


def rename_over(root: str, name: str, text: str) -> None:
    """Replaces a file of the site by a new one renamed over it."""
    with open(os.path.join(root, name + ".new"), "wb") as handle:
        handle.write(text.encode())
    os.rename(os.path.join(root, name + ".new"), os.path.join(root, name))


def error_page(*entries: str, status: str = "500 Internal Server Error") -> str:
    body = "".join(entry + "<br />\n" for entry in entries)
    return ("Status: " + status + "\nContent-type: text/html; charset=UTF-8\n\n"
            "<html><head><title>Norvane Pelm Error Reports</title></head><body>\n"
            + body + "</body></html>\n")


def production_page(status: str = "500 Internal Server Error") -> str:
    """The built-in error page of production mode, which shows no texts."""
    return ("Status: " + status + "\nContent-type: text/html; charset=UTF-8\n\n"
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Norvane Pelm Error Reports</title></head>"
            "<body>\nThe request failed.<br />\n</body></html>\n")


# Starts of the error page, for cases whose entries include library texts
# that depend on the library version.
def error_page_starting(*entries: str, status: str = "500 Internal Server Error",
                        contains: tuple = (), then: tuple = ()):
    """The error page that starts with the given entries, holds every text of
    contains somewhere after them, and ends with the entries of then."""
    head = error_page(*entries, status=status)[: -len("</body></html>\n")]
    tail = "".join(entry + "<br />\n" for entry in then) + "</body></html>\n"

    def check(output: bytes) -> Optional[str]:
        text = output.decode("utf-8", "replace")
        if not text.startswith(head):
            return "expected the error page starting %r" % head
        if not text.endswith(tail):
            return "expected the error page ending %r" % tail
        for piece in contains:
            if piece not in text[len(head):]:
                return "expected %r on the error page" % piece
        return None
    return check
