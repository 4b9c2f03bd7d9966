"""End-to-end harness: lays out a small site in a temporary directory, runs
the built pelm.cgi once with a clean CGI environment and standard input, and
compares standard output byte for byte and the files left behind.

A case is one row: a Case with the site's files, the environment, the body,
the expected output and the expected files afterwards. "{root}" in any
environment value, expected output or expected file content stands for the
site directory.

PELM_CGI names the program (set by CTest). PELM_WRAPPER, when set, is a
command prefix such as valgrind's, split on blanks.
"""

import os
import shlex
import shutil
import subprocess
import tempfile
import unittest
from dataclasses import dataclass, field
from typing import Callable, Dict, Optional, Union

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
    # Expected files afterwards: content, or ABSENT. Fixture files not named
    # here must be left byte for byte unchanged.
    after: Dict[str, Optional[Content]] = field(default_factory=dict)
    # Substrings the error log (standard error) must hold.
    stderr_contains: tuple = ()
    # Directories to create (for example a lock directory already present).
    dirs: tuple = ()


def as_bytes(value: Content, root: str) -> bytes:
    data = value.encode("utf-8") if isinstance(value, str) else value
    return data.replace(b"{root}", root.encode())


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
    for key in ("LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "PATH"):
        if key in os.environ and key not in env:
            env[key] = os.environ[key]
    return env


def lay_out(case: Case, root: str) -> None:
    for directory in case.dirs:
        os.makedirs(os.path.join(root, directory), exist_ok=True)
    for path, content in case.files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as handle:
            handle.write(as_bytes(content, root))


def run_case(case: Case, root: str) -> subprocess.CompletedProcess:
    return subprocess.run(program(), input=as_bytes(case.stdin, root), env=build_env(case, root),
                          cwd=root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def check_case(test: unittest.TestCase, case: Case) -> None:
    root = tempfile.mkdtemp(prefix="pelm-e2e-")
    try:
        lay_out(case, root)
        result = run_case(case, root)
        test.assertEqual(result.returncode, 0, "exit status; stderr: %r" % result.stderr[-2000:])
        check_output(test, case, result.stdout, root)
        for text in case.stderr_contains:
            test.assertIn(as_bytes(text, root), result.stderr)
        check_files(test, case, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def check_output(test: unittest.TestCase, case: Case, output: bytes, root: str) -> None:
    if callable(case.stdout):
        problem = case.stdout(output.replace(root.encode(), b"{root}"))
        test.assertIsNone(problem, "output %r" % output[:2000])
        return
    if case.stdout is not None:
        test.assertEqual(output, as_bytes(case.stdout, root))


def check_files(test: unittest.TestCase, case: Case, root: str) -> None:
    for path, expected in case.after.items():
        full = os.path.join(root, path)
        if expected is ABSENT:
            test.assertFalse(os.path.lexists(full), "%s should not exist" % path)
            continue
        test.assertTrue(os.path.isfile(full), "%s should exist" % path)
        with open(full, "rb") as handle:
            test.assertEqual(handle.read(), as_bytes(expected, root), "content of %s" % path)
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

    suite = unittest.TestLoader().loadTestsFromTestCase(Table)
    outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    raise SystemExit(0 if outcome.wasSuccessful() else 1)


# The error page, as the program writes it, for a list of entry texts
# (each already written as it appears, e.g. "The file did not exist.(/x)").
def error_page(*entries: str, status: str = "500 Internal Server Error") -> str:
    body = "".join(entry + "<br />\n" for entry in entries)
    return ("Status: " + status + "\nContent-type: text/html\n\n"
            "<html><head><title>Norvane Pelm Error Reports</title></head><body>\n"
            + body + "</body></html>\n")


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
