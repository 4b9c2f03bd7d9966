"""pelm.cgi --locks DIR lists what the store keeps beside stored files, with
owners and ages; --locks --break DIR breaks the locks whose owner is gone
or whose lease (30 seconds) ran out, and only those, finishes the commit a
broken lock's writer left halfway, and removes expired scratch names."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import program

OLD_A, NEW_A, OLD_B = '<a v="1"/>\n', '<a v="2"/>\n', '<b v="1"/>\n'


class LocksCommand(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-locks-")
        self.run_dir = tempfile.mkdtemp(prefix="pelm-locks-run-")
        os.makedirs(self.path("sub"))
        # A writer of host web2 was cut off between the renames of a
        # command that changed a.xml and sub/b.xml: a.xml holds the new
        # value, and both locks have not been renewed for a minute.
        record = ("pelm-commit web2.77.1.2.3\n%s\0%s\0" % (self.path("a.xml"), self.path("sub/b.xml"))).encode()
        self.write("a.xml", NEW_A)
        self.write("a.xml.old", OLD_A)
        self.write("sub/b.xml", OLD_B)
        os.link(self.path("sub/b.xml"), self.path("sub/b.xml.old"))
        for name in ("a.xml", "sub/b.xml"):
            self.write(name + ".commit", record)
            self.lock(name + ".d", "web2 77 0 1 -\n", 60)
        self.write("a.xml.d/new.web2.1.77.5", NEW_A)
        # A live writer of another host, renewed just now.
        self.write("live.xml", "<l/>\n")
        self.lock("live.xml.d", "web3 88 0 1 -\n", 0)
        # Scratch names of another host: one of a minute ago, one of now.
        self.lock("live.xml.d.web4.1.99", "web4 99 0 1 -\n", 60)
        self.lock("sub/b.xml.d.web5.1.5", "web5 5 0 1 -\n", 0)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)
        shutil.rmtree(self.run_dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.root, name)

    def write(self, name, data):
        with open(self.path(name), "wb" if isinstance(data, bytes) else "w") as handle:
            handle.write(data)

    def lock(self, name, record, age):
        os.mkdir(self.path(name))
        self.write(name + "/owner", record)
        then = time.time() - age
        for target in (name + "/owner", name):
            os.utime(self.path(target), (then, then))

    def locks(self, *arguments):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PELM_RUN_DIR": self.run_dir}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LD_LIBRARY_PATH"):
            if key in os.environ:
                env[key] = os.environ[key]
        result = subprocess.run(program() + ["--locks"] + list(arguments) + [self.root], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return result.returncode, sorted(result.stdout.decode().replace(self.root + "/", "").splitlines())

    def read(self, name):
        with open(self.path(name)) as handle:
            return handle.read()

    def test_listing_changes_nothing(self):
        before = sorted(os.path.relpath(os.path.join(d, n), self.root)
                        for d, dirs, files in os.walk(self.root) for n in dirs + files)
        status, lines = self.locks()
        self.assertEqual(status, 0)
        expected = [
            r"commit record a\.xml\.commit: \d+\.\d s old",
            r"commit record sub/b\.xml\.commit: \d+\.\d s old",
            r"lock a\.xml\.d: host web2, pid 77, renewed 6\d\.\d s ago, may be broken",
            r"lock live\.xml\.d: host web3, pid 88, renewed \d\.\d s ago, in use",
            r"lock sub/b\.xml\.d: host web2, pid 77, renewed 6\d\.\d s ago, may be broken",
            r"new content a\.xml\.d/new\.web2\.1\.77\.5: \d+\.\d s old",
            r"old content a\.xml\.old: \d+\.\d s old",
            r"old content sub/b\.xml\.old: \d+\.\d s old",
            r"scratch live\.xml\.d\.web4\.1\.99: 6\d\.\d s old",
            r"scratch sub/b\.xml\.d\.web5\.1\.5: \d\.\d s old",
        ]
        self.assertEqual(len(lines), len(expected), lines)
        for line, pattern in zip(lines, expected):
            self.assertRegex(line, "^%s$" % pattern)
        after = sorted(os.path.relpath(os.path.join(d, n), self.root)
                       for d, dirs, files in os.walk(self.root) for n in dirs + files)
        self.assertEqual(after, before)

    def test_break_takes_only_what_expired(self):
        status, lines = self.locks("--break")
        self.assertEqual(status, 0, lines)
        verdicts = {line.split(":")[0]: line.split(" ago, ", 1)[1] for line in lines if line.startswith("lock ")}
        # Finishing a.xml's commit took sub/b.xml's lock too, which had
        # expired as well: it is gone before the walk gets there.
        self.assertEqual(verdicts, {"lock a.xml.d": "broken", "lock live.xml.d": "in use, kept"})
        self.assertIn("scratch live.xml.d.web4.1.99", " ".join(line for line in lines if line.endswith("removed")))
        # The cut-off commit was undone on both files, and nothing of it
        # is left; the live lock and the fresh scratch name stay.
        self.assertEqual((self.read("a.xml"), self.read("sub/b.xml")), (OLD_A, OLD_B))
        left = sorted(os.path.relpath(os.path.join(d, n), self.root)
                      for d, dirs, files in os.walk(self.root) for n in dirs + files)
        self.assertEqual(left, ["a.xml", "live.xml", "live.xml.d", "live.xml.d/owner", "sub", "sub/b.xml",
                                "sub/b.xml.d.web5.1.5", "sub/b.xml.d.web5.1.5/owner"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
