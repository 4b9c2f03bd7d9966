"""Writers in different pid namespaces of one host, as containers that
share a data directory run them: a writer stopped while it holds a stored
file's lock is never taken for gone by a writer in another namespace, even
though both have the same host name and the same process id (1).

Needs root and unshare; skipped where namespaces cannot be made."""

import os
import signal
import subprocess
import tempfile
import shutil
import time
import unittest

import writers_support as site
from harness import program

CONTAINER = ["unshare", "--pid", "--fork", "--mount-proc", "--uts"]
HOLDER = "hold.pelm"
FIFO = "hold.fifo"
# Reads the stored file while it is set up (so takes its lock), then waits
# on the named pipe before its command runs.
HOLDER_PAGE = ('<p:template xmlns:p="urn:norvane:pelm" enable-direct-call="yes"><r><p:include uri="%s"/>'
               '<xu:modifications xmlns:xu="http://www.xmldb.org/xupdate" version="1.0">'
               '<p:connect href="%s"/><xu:variable name="k" select="count(/log/entry)"/>'
               '<xu:append select="/log"><entry n="holder"/></xu:append></xu:modifications></r></p:template>'
               % (FIFO, site.STORED))
LOCK_FAILURE = b"The file did not exist."


def namespaces_refused():
    try:
        result = subprocess.run(CONTAINER + ["true"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as error:
        return str(error)
    return result.stderr.decode(errors="replace").strip() if result.returncode != 0 else ""


def children_of(pid):
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as handle:
            found += [int(child) for child in handle.read().split()]
    return found


@unittest.skipIf(namespaces_refused(), "pid namespaces cannot be made here: %s" % namespaces_refused())
class PidNamespaces(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-e2e-")
        site.lay_out_site(self.root)
        with open(os.path.join(self.root, HOLDER), "w") as handle:
            handle.write(HOLDER_PAGE)
        os.mkfifo(os.path.join(self.root, FIFO))
        self.holder = None

    def tearDown(self):
        if self.holder is not None and self.holder.poll() is None:
            self.holder.kill()
            self.holder.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def wait_for(self, condition, what):
        deadline = time.monotonic() + 60
        while not condition():
            self.assertLess(time.monotonic(), deadline, "gave up waiting for " + what)
            time.sleep(0.01)

    def test_stopped_holder_in_another_namespace_keeps_its_lock(self):
        lock = os.path.join(self.root, site.STORED + ".d")
        self.holder = subprocess.Popen(CONTAINER + program(), env=site.environment(self.root, HOLDER),
                                       cwd=self.root, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
        self.wait_for(lambda: os.path.exists(os.path.join(lock, "owner")), "the holder's lock")
        self.wait_for(lambda: children_of(self.holder.pid), "the holder's process")
        stopped = children_of(self.holder.pid)[0]
        os.kill(stopped, signal.SIGSTOP)
        with open(os.path.join(lock, "owner"), "rb") as handle:
            record = handle.read()
        try:
            body = b"n=7"
            other = subprocess.run(CONTAINER + program(), env=site.environment(self.root, site.WRITER, body),
                                   cwd=self.root, input=body, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=120)
            with open(os.path.join(lock, "owner"), "rb") as handle:
                self.assertEqual(handle.read(), record, "the lock was broken")
        finally:
            os.kill(stopped, signal.SIGCONT)
        self.assertTrue(site.is_error_page(other.stdout) and LOCK_FAILURE in other.stdout, other.stdout[:500])
        self.assertTrue(other.stdout.startswith(b"Status: 503 "), other.stdout[:100])
        with open(os.path.join(self.root, FIFO), "wb"):
            pass
        answer, errors = self.holder.communicate(timeout=120)
        self.assertEqual(self.holder.returncode, 0, errors[-2000:])
        self.assertFalse(site.is_error_page(answer), answer[:500])
        self.assertEqual(site.stored_entries(self.root), ["seed", "holder"])
        self.assertEqual(sorted(set(os.listdir(self.root)) - set(site.SITE)), [FIFO, HOLDER])


if __name__ == "__main__":
    unittest.main(verbosity=2)
