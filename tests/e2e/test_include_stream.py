"""The include task streams: a 1 GiB file (sparse, so it costs no disk) is
copied completely by a process whose data segments are limited to 16 MiB,
and its peak resident memory, sampled while it copies, stays below that.
Skipped for sanitizer builds and wrapped runs, whose own memory use would
be measured instead."""

import os
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest

from pages import include, output, viewer

SIZE = 1 << 30
MARK = b"END OF THE BIG FILE"
LIMIT = 16 << 20


def limit_data():
    resource.setrlimit(resource.RLIMIT_DATA, (LIMIT, LIMIT))


# The peak resident memory of the running process's own image. The rusage
# of a child would also count the interpreter it was forked from.
def peak_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as handle:
            for line in handle:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def instrumented(binary):
    with open(binary, "rb") as handle:
        data = handle.read()
    return b"__asan_init" in data or b"__ubsan_handle" in data


class IncludeStream(unittest.TestCase):
    @staticmethod
    def drain(process):
        """Reads the whole output, keeping its first and last bytes and
        sampling the process's peak memory on the way."""
        head = b""
        tail = b""
        count = 0
        peak = 0
        while True:
            chunk = process.stdout.read(1 << 20)
            if not chunk:
                break
            if len(head) < 64:
                head += chunk[:64]
            tail = (tail + chunk)[-64:]
            count += len(chunk)
            peak = max(peak, peak_kib(process.pid))
        process.wait()
        return count, head, tail, peak

    def test_big_include_is_streamed(self):
        binary = os.environ.get("PELM_CGI")
        if not binary:
            raise SystemExit("PELM_CGI must name the built pelm.cgi")
        if os.environ.get("PELM_WRAPPER") or instrumented(binary):
            self.skipTest("memory of an instrumented run is not the program's")
        root = tempfile.mkdtemp(prefix="pelm-e2e-")
        try:
            with open(os.path.join(root, "page.xml"), "w") as handle:
                handle.write(viewer(output(include("big.bin"))))
            with open(os.path.join(root, "big.bin"), "wb") as handle:
                handle.truncate(SIZE - len(MARK))
                handle.seek(0, os.SEEK_END)
                handle.write(MARK)
            env = {"DOCUMENT_ROOT": root, "PATH_TRANSLATED": os.path.join(root, "page.xml"),
                   "PATH": os.environ.get("PATH", "")}
            with subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, preexec_fn=limit_data) as process:
                count, head, tail, peak = self.drain(process)
            self.assertEqual(process.returncode, 0)
            prefix = b"Content-type: text/html\n\n"
            self.assertTrue(head.startswith(prefix + b"\0\0\0\0"), head)
            self.assertTrue(tail.endswith(MARK), tail)
            self.assertEqual(count, len(prefix) + SIZE)
            print("peak resident memory sampled: %d KiB" % peak, file=sys.stderr)
            self.assertGreater(peak, 0)
            self.assertLess(peak * 1024, LIMIT)
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
