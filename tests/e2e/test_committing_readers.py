"""Pages that commit a change of their own and also read stored files that
other writers change together. Writers raise the values of a.xml and b.xml
by one in one command, so that a and b always hold the same value in every
commit; meanwhile pages append an entry numbered by a form field to c.xml
and show a.xml and b.xml, either before their command runs or after it.

Every page answered shows a and b from one commit (the same value). Every
entry in c.xml belongs to a page that answered as having committed (the
page itself, or the answer that the change was saved but the page could not
be shown), once; a page that was refused committed nothing: a page whose
reads changed before its commit is served again, and its command with it,
but commits only once."""

import os
import re
import shutil
import subprocess
import tempfile
import threading
import unittest
import xml.etree.ElementTree as ElementTree

from harness import program
from pages import include, output, template, viewer
from xupdate_support import action, connect, mods, page
from writers_support import environment

# Under a wrapper (valgrind) every request is far slower: fewer of them.
SLOW = bool(os.environ.get("PELM_WRAPPER"))
WRITERS, WRITES = (2, 6) if SLOW else (4, 25)
READERS, READS = (2, 4) if SLOW else (3, 12)
APPEND_C = mods(connect("c.xml") + action(
    "append", "/log", '<entry><xu:attribute name="n"><p:param-of name="n"/></xu:attribute></entry>'))
SITE = {
    "a.xml": '<a v="0"/>\n',
    "b.xml": '<b v="0"/>\n',
    "c.xml": "<log/>\n",
    "pair.pelm": page(mods(
        connect("a.xml") + action("update", "/a/@v", '<xu:value-of select="/a/@v + 1"/>') +
        connect("b.xml") + action("update", "/b/@v", '<xu:value-of select="/b/@v + 1"/>'))),
    # The viewer's output runs its includes before the command after it.
    "read-then-commit.pelm": viewer(output(include("a.xml") + include("b.xml")) + APPEND_C),
    "commit-then-read.pelm": template(APPEND_C + include("a.xml") + include("b.xml")),
}
SAVED_NOT_SHOWN = b"The change was saved, but the files the page shows changed meanwhile"


def status(answer):
    head = answer.split(b"\n\n", 1)[0]
    found = re.search(rb"^Status: (\d+)", head, re.MULTILINE)
    return int(found.group(1)) if found else 200


class CommittingReaders(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-e2e-")
        for name, text in SITE.items():
            with open(os.path.join(self.root, name), "w") as handle:
                handle.write(text)
        self.lock = threading.Lock()
        self.writes = []
        self.reads = []

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def request(self, page_name, body=b""):
        env = environment(self.root, page_name, body)
        # Writers queue for a.xml and b.xml: a long wait keeps them from
        # giving up under the load of the other tests.
        env["PELM_LOCK_WAIT"] = "20"
        result = subprocess.run(program(), input=body, env=env, cwd=self.root, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        return result.stdout

    def writer(self):
        for _ in range(WRITES):
            answer = self.request("pair.pelm")
            with self.lock:
                self.writes.append(answer)

    def reader(self, page_name, number, reads=READS):
        for count in range(reads):
            tag = "%s-%d-%d" % (page_name.split("-")[0], number, count)
            answer = self.request(page_name, ("n=" + tag).encode())
            with self.lock:
                self.reads.append((page_name, tag, answer))

    def test_pages_that_commit_see_one_commit_and_commit_once(self):
        threads = [threading.Thread(target=self.writer) for _ in range(WRITERS)]
        threads += [threading.Thread(target=self.reader, args=(name, number))
                    for name in ("read-then-commit.pelm", "commit-then-read.pelm") for number in range(READERS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

        written = sum(1 for answer in self.writes if status(answer) == 200)
        self.assertEqual([a[:300] for a in self.writes if status(a) not in (200, 503)], [])
        figures = {}
        shown, committed = {}, set()
        for page_name, tag, answer in self.reads:
            code = status(answer)
            figures[(page_name, code)] = figures.get((page_name, code), 0) + 1
            with self.subTest(page=page_name, tag=tag):
                self.assertIn(code, (200, 409, 503), answer[:500])
                if code == 409:
                    self.assertIn(SAVED_NOT_SHOWN, answer)
                if code == 200:
                    body = answer.split(b"\n\n", 1)[1].decode()
                    values = (re.search(r'<a v="(\d+)"', body), re.search(r'<b v="(\d+)"', body))
                    self.assertTrue(all(values), body)
                    shown[tag] = tuple(int(v.group(1)) for v in values)
                if code in (200, 409):
                    committed.add(tag)
        print("writes: %d of %d; pages: %s" % (written, len(self.writes), sorted(figures.items())))
        self.assertEqual({tag: ab for tag, ab in shown.items() if ab[0] != ab[1]}, {}, "mixed reads")
        self.assertGreater(len(shown), 0, "no page was shown")
        # Without writers, each page is shown and commits.
        for name in ("read-then-commit.pelm", "commit-then-read.pelm"):
            self.reader(name, READERS, 1)
            page_name, tag, answer = self.reads[-1]
            self.assertEqual(status(answer), 200, answer[:500])
            self.assertIn(('<a v="%d"/>' % written).encode(), answer)
            self.assertIn(('<b v="%d"/>' % written).encode(), answer)
            committed.add(tag)

        entries = [e.get("n") for e in ElementTree.parse(os.path.join(self.root, "c.xml")).getroot()]
        self.assertEqual(sorted(entries), sorted(set(entries)), "a page committed twice")
        self.assertEqual(set(entries), committed, "entries of pages refused, or pages saved without entry")
        final = [ElementTree.parse(os.path.join(self.root, name)).getroot().get("v") for name in ("a.xml", "b.xml")]
        self.assertEqual(final, [str(written)] * 2)
        self.assertEqual(sorted(n for n in os.listdir(self.root) if n.endswith((".d", ".old", ".commit"))), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
