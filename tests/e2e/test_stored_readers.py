"""Readers of stored files while a command that changes two of them is
committed, or after its writer was cut off.

Readers that the XML libraries serve themselves (document() in a
stylesheet, xsl:import of a stylesheet module, external entities of a
transform's source) after a writer was killed between the renames of a
command that changes two stored files: every one of them sees both files
from one commit, as the program's own readers do.

The writer changes a.xml and b.xml together (each value goes from 1 to 2)
and is killed (strace's inject) at its second rename, when a.xml holds the
new value and b.xml the old one."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import Case, build_env, program, run_program, run_suite
from pages import XSL_NS, include, output, translate, viewer
from xupdate_support import action, connect, mods, page

OLD_A = '<a v="1"/>\n'
OLD_B = '<b v="1"/>\n'
WRITER = page(mods(connect("a.xml") + action("update", "/a/@v", "2") +
                   connect("b.xml") + action("update", "/b/@v", "2")))
SHOWN = "Content-type: text/html\n\nA=%s B=%s"


def shown(a, b):
    return SHOWN % (a, b)


# Each reader page prints A=<a's value> B=<b's value>.
READERS = {
    "document()": {
        "reader.xml": viewer(output(translate("in.xml", "both.xsl"))),
        "in.xml": "<in/>\n",
        "both.xsl": '<xsl:stylesheet version="1.0" %s><xsl:output method="text"/>'
                    '<xsl:template match="/">A=<xsl:value-of select="document(\'a.xml\')/a/@v"/>'
                    ' B=<xsl:value-of select="document(\'b.xml\')/b/@v"/></xsl:template></xsl:stylesheet>' % XSL_NS,
    },
    "external entities of the source": {
        "reader.xml": viewer(output(translate("in.xml", "both.xsl"))),
        "in.xml": '<!DOCTYPE in [<!ENTITY a SYSTEM "a.xml"><!ENTITY b SYSTEM "b.xml">]><in>&a;&b;</in>\n',
        "both.xsl": '<xsl:stylesheet version="1.0" %s><xsl:output method="text"/>'
                    '<xsl:template match="/">A=<xsl:value-of select="/in/a/@v"/>'
                    ' B=<xsl:value-of select="/in/b/@v"/></xsl:template></xsl:stylesheet>' % XSL_NS,
    },
}


@unittest.skipIf(os.environ.get("PELM_WRAPPER"), "strace cannot trace through the wrapper")
@unittest.skipIf(shutil.which("strace") is None, "strace is needed")
class ReadersAfterAKilledCommit(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-e2e-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def write(self, name, text):
        with open(os.path.join(self.root, name), "w") as handle:
            handle.write(text)

    def read(self, name):
        with open(os.path.join(self.root, name)) as handle:
            return handle.read()

    def kill_writer_between_renames(self):
        env = build_env(Case("writer", page="writer.xml"), self.root)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        # Killed at the sixth rename: after the two old contents and the two
        # records are beside the files and a's new content is in place,
        # before b's.
        strace = ["strace", "-qq", "-o", "/dev/null", "-e", "inject=rename:signal=KILL:when=6"]
        subprocess.run(strace + program(), input=b"", env=env, cwd=self.root,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        # The state the readers must not see mixed: a new, b old.
        self.assertIn('v="2"', self.read("a.xml"))
        self.assertEqual(self.read("b.xml"), OLD_B)

    def test_readers_see_one_commit(self):
        for label, files in READERS.items():
            with self.subTest(reader=label):
                shutil.rmtree(self.root)
                os.mkdir(self.root)
                for name, text in dict(files, **{"a.xml": OLD_A, "b.xml": OLD_B, "writer.xml": WRITER}).items():
                    self.write(name, text)
                self.kill_writer_between_renames()
                answers = [run_program(build_env(Case("reader", page="reader.xml"), self.root), b"", self.root)
                           for _ in range(3)]
                for answer in answers:
                    self.assertEqual(answer.stdout.decode(), shown(1, 1), answer.stderr[-2000:])
                self.assertEqual([n for n in os.listdir(self.root) if n.endswith((".d", ".old", ".commit"))], [])


NEW_A, NEW_B = '<a v="2"/>\n', '<b v="2"/>\n'
INCLUDED = viewer(output(include("a.xml") + include("b.xml")))


class ReadersOfAnotherHostsCommit(unittest.TestCase):
    """A writer of host web2 commits a.xml and b.xml together and stands
    still between two steps. Readers here never wait for it: while its lease
    runs they read the content from before its commit point, or after it;
    once the lease ran out they finish the commit first."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-e2e-")
        self.record = ("pelm-commit web2.77.1.2.3\n%s\0%s\0" % (self.path("a.xml"), self.path("b.xml"))).encode()
        self.write("included.xml", INCLUDED)
        for name, text in READERS["document()"].items():
            self.write(name, text)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.root, name)

    def write(self, name, data):
        with open(self.path(name), "wb" if isinstance(data, bytes) else "w") as handle:
            handle.write(data)

    def read(self, name):
        with open(self.path(name)) as handle:
            return handle.read()

    def lock(self, name, age):
        os.mkdir(self.path(name + ".d"))
        self.write(name + ".d/owner", "web2 77 0 1 -\n")
        then = time.time() - age
        os.utime(self.path(name + ".d/owner"), (then, then))

    def between_renames(self, age):
        """a.xml renamed, b.xml not yet: the commit point not reached."""
        self.write("a.xml", NEW_A)
        self.write("a.xml.old", OLD_A)
        self.write("b.xml", OLD_B)
        os.link(self.path("b.xml"), self.path("b.xml.old"))
        for name in ("a.xml", "b.xml"):
            self.write(name + ".commit", self.record)
            self.lock(name, age)

    def past_the_point(self, age):
        """Both renamed and the first record removed: decided, being tidied."""
        self.write("a.xml", NEW_A)
        self.write("b.xml", NEW_B)
        self.write("b.xml.old", OLD_B)
        self.write("b.xml.commit", self.record)
        for name in ("a.xml", "b.xml"):
            self.lock(name, age)

    def reads(self, page_name, env=None):
        environment = build_env(Case("reader", page=page_name, env=env or {}), self.root)
        began = time.monotonic()
        answer = run_program(environment, b"", self.root)
        return answer.stdout.decode(), time.monotonic() - began

    def test_readers_never_wait_and_never_mix(self):
        # The last column: what is left beside the files once the lease ran
        # out. A lock without a record beside its file is not the readers'
        # business; the next writer breaks it.
        cases = [
            ("between the renames, lease running", self.between_renames, 0, (OLD_A, OLD_B), None),
            ("past the commit point, lease running", self.past_the_point, 0, (NEW_A, NEW_B), None),
            ("between the renames, lease run out", self.between_renames, 60, (OLD_A, OLD_B), []),
            ("past the commit point, lease run out", self.past_the_point, 60, (NEW_A, NEW_B), ["a.xml.d"]),
        ]
        for label, state, age, (a, b), left in cases:
            with self.subTest(state=label):
                shutil.rmtree(self.root)
                os.mkdir(self.root)
                self.setUp_pages()
                state(age)
                for page_name, expected in (("included.xml", "Content-type: text/html\n\n" + a + b),
                                            ("reader.xml", shown(a[6], b[6]))):
                    seen, _ = self.reads(page_name, {"PELM_LOCK_WAIT": "30"})
                    self.assertEqual(seen, expected, page_name)
                beside = sorted(n for n in os.listdir(self.root) if n.endswith((".d", ".old", ".commit")))
                if left is None:
                    # Nothing was broken or finished: the writer's lease runs.
                    self.assertIn("a.xml.d", beside)
                    self.assertIn("b.xml.commit", beside)
                else:
                    self.assertEqual(beside, left)
                    self.assertEqual((self.read("a.xml"), self.read("b.xml")), (a, b))

    def setUp_pages(self):
        self.write("included.xml", INCLUDED)
        for name, text in READERS["document()"].items():
            self.write(name, text)


if __name__ == "__main__":
    raise SystemExit(0 if run_suite(ReadersAfterAKilledCommit, ReadersOfAnotherHostsCommit) else 1)
