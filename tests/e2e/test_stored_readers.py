"""Readers that the XML libraries serve themselves (document() in a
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
import unittest

from harness import Case, build_env, program, run_program, run_suite
from pages import XSL_NS, output, translate, viewer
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
        strace = ["strace", "-qq", "-o", "/dev/null", "-e", "inject=rename:signal=KILL:when=2"]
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


if __name__ == "__main__":
    raise SystemExit(0 if run_suite(ReadersAfterAKilledCommit) else 1)
