"""Form bodies against the limits on their size and number of fields: just
under and just over each limit, the limits the server's configuration sets,
a body announced over the limit that never ends (the answer must come
without waiting for it), and the memory a large form takes, once in a CGI
run and in a long-running FastCGI process, which must give it back."""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

import harness
from harness import Case, check_case, error_page, program
from pages import HTML, header, template

MB = 1024 * 1024
FORM = {"CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": ""}
SHOW_FIELD = template(header("X-A", '<p:param-of name="a"/>') + "body")
TOO_LARGE = "413 Payload Too Large"
BODY_REFUSED = "The request body is larger than the server accepts.(PELM_MAX_BODY_SIZE=%d)"
FIELDS_REFUSED = "The request has more fields than the server accepts.(PELM_MAX_FIELDS=%d)"
BAD_SETTING = "A setting has a value that cannot be used.(%s)"


def body_of(size: int) -> bytes:
    """A form body of exactly size bytes: fields of 1000 bytes, then a
    shorter last one named a, whose value the page shows."""
    count = (size - 3) // 1000
    head = "&".join(["f=" + "v" * 997] * count) + "&" if count else ""
    return (head + "a=" + "x" * (size - len(head) - 2)).encode()


def fields_of(count: int) -> bytes:
    return ("f=1&" * (count - 1) + "a=x").encode()


def limit_case(name, stdin, stdout, env=None):
    environment = dict(FORM, CONTENT_LENGTH=str(len(stdin)))
    environment.update(env or {})
    return Case(name, files={"page.xml": SHOW_FIELD}, env=environment, stdin=stdin, stdout=stdout)


def last(body: bytes) -> str:
    return body.rsplit(b"a=", 1)[1].decode()


def shown(value: str) -> str:
    return HTML + "X-A: %s\n\nbody" % value


CASES = [
    limit_case("body of 8 MiB, the default limit", body_of(8 * MB), shown(last(body_of(8 * MB)))),
    limit_case("body one byte over 8 MiB", body_of(8 * MB + 1),
               error_page(BODY_REFUSED % (8 * MB), status=TOO_LARGE)),
    limit_case("body one byte over 8 MiB, length announced", body_of(8 * MB + 1),
               error_page(BODY_REFUSED % (8 * MB), status=TOO_LARGE),
               env={"CONTENT_LENGTH": str(8 * MB + 1)}),
    limit_case("10,000 fields, the default limit", fields_of(10000), shown("x")),
    limit_case("10,001 fields", fields_of(10001), error_page(FIELDS_REFUSED % 10000, status=TOO_LARGE)),
    limit_case("limits set by the server: body at 1K", body_of(1024), shown(last(body_of(1024))),
               env={"PELM_MAX_BODY_SIZE": "1K"}),
    limit_case("limits set by the server: body over 1K", body_of(1025),
               error_page(BODY_REFUSED % 1024, status=TOO_LARGE), env={"PELM_MAX_BODY_SIZE": "1K"}),
    limit_case("limits set by the server: 3 fields", fields_of(3), shown("x"), env={"PELM_MAX_FIELDS": "3"}),
    limit_case("limits set by the server: 4 fields", fields_of(4),
               error_page(FIELDS_REFUSED % 3, status=TOO_LARGE), env={"PELM_MAX_FIELDS": "3"}),
    # A limit that the server set to something that is no size fails the
    # request naming it, rather than running it with the default; so does
    # a deadline that is no number of seconds. An empty value is no setting.
    *[limit_case("a limit that is no size: %s=%s" % (name, value), fields_of(3),
                 error_page(BAD_SETTING % name), env={name: value})
      for name, value in (("PELM_MAX_FIELDS", "lots"), ("PELM_MAX_BODY_SIZE", "1KB"),
                          ("PELM_MAX_BODY_SIZE", "-1"), ("PELM_MAX_FIELDS", "99999999999999999999999"))],
    limit_case("an empty limit is no setting", fields_of(3), shown("x"), env={"PELM_MAX_FIELDS": ""}),
    limit_case("length announced over the limit, short body", b"a=1",
               error_page(BODY_REFUSED % 1024, status=TOO_LARGE),
               env={"PELM_MAX_BODY_SIZE": "1K", "CONTENT_LENGTH": "1025"}),
    # The form type with a charset parameter is a form like any other.
    limit_case("charset parameter", b"a=%E2%91%A0",
               shown("\u2460"), env={"CONTENT_TYPE": "application/x-www-form-urlencoded; charset=UTF-8"}),
    limit_case("Shift_JIS named by _charset_", b"a=%87%40%87%8A%81%60%B1%B2%B3&_charset_=Shift_JIS",
               shown("\u2460\u3231\uff5e\uff71\uff72\uff73")),
]


class Limits(unittest.TestCase):
    def test_cases(self):
        for case in CASES:
            with self.subTest(case=case.name):
                check_case(self, case)


def page_env(root: str, extra: dict) -> dict:
    env = {key: os.environ[key] for key in harness.PASSED_THROUGH if key in os.environ}
    env.update({"DOCUMENT_ROOT": root, "PATH_TRANSLATED": os.path.join(root, "page.xml")})
    env.update(extra)
    return env


def endless_writer(write, stop: threading.Event):
    """Writes form bytes until told to stop or the reader goes away."""
    chunk = b"f=1&" * 2048
    try:
        while not stop.is_set():
            write(chunk)
    except OSError:
        pass


def fcgi_record(kind: int, content: bytes) -> bytes:
    return struct.pack(">BBHHBB", 1, kind, 1, len(content), 0, 0) + content


def fcgi_params(env: dict) -> bytes:
    out = b""
    for name, value in env.items():
        name, value = name.encode(), value.encode()
        for length in (len(name), len(value)):
            out += struct.pack(">B", length) if length < 128 else struct.pack(">I", length | 0x80000000)
        out += name + value
    return out


def fcgi_answer(connection: socket.socket) -> bytes:
    """The standard output records of the answer, up to its end record."""
    answer = b""
    buffered = b""
    while True:
        while len(buffered) >= 8:
            _, kind, _, length, padding, _ = struct.unpack(">BBHHBB", buffered[:8])
            if len(buffered) < 8 + length + padding:
                break
            content = buffered[8:8 + length]
            buffered = buffered[8 + length + padding:]
            if kind == 6:
                answer += content
            if kind == 3:
                return answer
        data = connection.recv(65536)
        if not data:
            return answer
        buffered += data


class EndlessBody(unittest.TestCase):
    """CONTENT_LENGTH over the limit and a body that keeps coming: the
    answer comes while the body is still being sent."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-limits-")
        with open(os.path.join(self.root, "page.xml"), "w") as handle:
            handle.write(SHOW_FIELD)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_answer_comes_before_the_body_ends(self):
        env = page_env(self.root, dict(FORM, CONTENT_LENGTH=str(1 << 40)))
        stop = threading.Event()
        if harness.SERVER is None:
            process = subprocess.Popen(program(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, env=env, cwd=self.root)
            writer = threading.Thread(target=endless_writer, args=(process.stdin.write, stop))
            writer.start()
            try:
                answer = process.stdout.read()
                process.wait(timeout=120)
            finally:
                stop.set()
                writer.join()
                try:
                    process.stdin.close()
                except OSError:
                    pass
            self.assertEqual(process.returncode, 0)
        else:
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            connection.settimeout(120)
            connection.connect(harness.SERVER.socket)
            connection.sendall(fcgi_record(1, struct.pack(">HB5x", 1, 0)) + fcgi_record(4, fcgi_params(env)) +
                               fcgi_record(4, b""))
            writer = threading.Thread(target=endless_writer,
                                      args=(lambda data: connection.sendall(fcgi_record(5, data[:65535])), stop))
            writer.start()
            try:
                answer = fcgi_answer(connection)
            finally:
                stop.set()
                connection.shutdown(socket.SHUT_RDWR)
                writer.join()
                connection.close()
        self.assertEqual(answer.decode(), error_page(BODY_REFUSED % (8 * MB), status=TOO_LARGE))
        # The process (or the FastCGI server) serves the next request as usual.
        check_case(self, limit_case("next request", b"a=after", shown("after")))


def instrumented() -> bool:
    if os.environ.get("PELM_WRAPPER"):
        return True
    with open(program()[-1], "rb") as handle:
        data = handle.read()
    return b"__asan_init" in data or b"__ubsan_handle" in data


def resident_kib(pid: int, key: str = "VmRSS:") -> int:
    with open("/proc/%d/status" % pid) as handle:
        for line in handle:
            if line.startswith(key):
                return int(line.split()[1])
    return 0


# 8 MiB of the smallest fields there are, with the field limit raised so
# that all of them are taken.
SHAPES = {"empty fields": b"=&", "one-byte name and value": b"a=1&"}
MANY_FIELDS = {"PELM_MAX_FIELDS": "100000000"}
# What the program and its libraries take for any request.
CONSTANT = 16 * MB


class Memory(unittest.TestCase):
    """Peak memory of 8 MiB of tiny fields stays below 20 times the body
    plus a constant; under FastCGI the process gives the memory back."""

    def setUp(self):
        if instrumented():
            self.skipTest("memory of an instrumented run is not the program's")
        self.root = tempfile.mkdtemp(prefix="pelm-memory-")
        with open(os.path.join(self.root, "page.xml"), "w") as handle:
            handle.write(SHOW_FIELD)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_peak_memory_of_tiny_fields(self):
        if harness.SERVER is not None:
            self.skipTest("a CGI run's own peak")
        baseline = self.peak(b"a=x")
        for shape, pattern in SHAPES.items():
            body = (pattern * (8 * MB // len(pattern)))[:-1]
            with self.subTest(shape=shape):
                peak = self.peak(body)
                print("%s: %d fields in %d bytes, peak %d KiB, %.2f x the body (a one-field form: %d KiB)" %
                      (shape, body.count(b"&") + 1, len(body), peak, peak * 1024 / len(body), baseline))
                self.assertLess(peak * 1024, 20 * len(body) + CONSTANT)

    def peak(self, body: bytes) -> int:
        """The program's peak resident memory in KiB. It is started by a
        fresh, small interpreter: a child's peak also counts what the
        process it was forked from held, and this one holds large bodies."""
        env = page_env(self.root, dict(FORM, CONTENT_LENGTH=str(len(body)), **MANY_FIELDS))
        path = os.path.join(self.root, "body")
        with open(path, "wb") as handle:
            handle.write(body)
        starter = ("import os, sys\n"
                   "pid = os.fork()\n"
                   "if pid == 0:\n"
                   "    fd = os.open(sys.argv[1], os.O_RDONLY)\n"
                   "    os.dup2(fd, 0)\n"
                   "    null = os.open(os.devnull, os.O_WRONLY)\n"
                   "    os.dup2(null, 1)\n"
                   "    os.dup2(null, 2)\n"
                   "    os.execv(sys.argv[2], sys.argv[2:])\n"
                   "_, status, usage = os.wait4(pid, 0)\n"
                   "print(status, usage.ru_maxrss)\n")
        result = subprocess.run([sys.executable, "-c", starter, path] + program(), env=env, cwd=self.root,
                                stdout=subprocess.PIPE, check=True, timeout=300)
        status, peak = result.stdout.split()
        self.assertEqual(int(status), 0)
        return int(peak)

    def test_fastcgi_process_gives_memory_back(self):
        if harness.SERVER is None:
            self.skipTest("a FastCGI process's memory")
        pid = harness.SERVER.process.pid
        small = limit_case("small form", b"a=x", shown("x"))
        for _ in range(3):
            check_case(self, small)
        before = resident_kib(pid)
        large = limit_case("8 MiB of tiny fields", (b"f=1&" * (2 * MB)) + b"a=x", shown("x"), env=MANY_FIELDS)
        large.env["PELM_MAX_BODY_SIZE"] = "9M"
        check_case(self, large)
        check_case(self, small)
        after = resident_kib(pid)
        peak = resident_kib(pid, "VmHWM:")
        print("FastCGI RSS: %d KiB before, peak %d KiB, %d KiB after" % (before, peak, after))
        self.assertLessEqual(after, before * 1.1)


if __name__ == "__main__":
    raise SystemExit(0 if harness.run_suite(Limits, EndlessBody, Memory) else 1)
