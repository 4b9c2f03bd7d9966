"""Sources and document() loads that change between requests: each
scenario requests a translate page, changes a file the transform read (or
only touches it), and requests the page again, which must show the file as
it is now. Under FastCGI one process serves every request and keeps parsed
documents, so a kept document must not outlive a change, and a transform
that changes its documents (xsl:strip-space) must not change what the next
transform sees.

A document whose file changed in the last two seconds is not kept, so the
sites are left to age before the first requests and again before the last
ones, which then are served from what the process keeps."""

import os
import shutil
import tempfile
import time
import unittest

from harness import (Case, check_output, error_page, lay_out, rename_over, rewrite_in_place, run_case,
                     run_suite)
from pages import XSL_NS, output, stylesheet, translate, viewer

AGE = 2.2
TEXT = "Content-type: text/html\n\n"
ITEMS = stylesheet('<xsl:for-each select="doc/item"><xsl:value-of select="."/>,</xsl:for-each>')
# Writes the items of in.xml and of the document extra.xml.
WITH_EXTRA = stylesheet('<xsl:for-each select="doc/item | document(\'extra.xml\')/doc/item">'
                        '<xsl:value-of select="."/>,</xsl:for-each>')
# Counts the text nodes of the source and of extra.xml: blank ones are gone
# only where space is stripped.
COUNT = 'source=<xsl:value-of select="count(//text())"/>;extra=<xsl:value-of select="count(document(\'extra.xml\')//text())"/>;'
KEEPING = stylesheet(COUNT)
STRIPPING = stylesheet(COUNT).replace('<xsl:output', '<xsl:strip-space elements="*"/><xsl:output', 1)
SPACED = "<doc>\n  <item>a</item>\n  <item>b</item>\n</doc>"


def rewrite_keeping_time(root: str, name: str, text: str) -> None:
    """Same size, same inode, modification time set back to the same
    second: only the status change time tells."""
    path = os.path.join(root, name)
    before = os.stat(path)
    rewrite_in_place(root, name, text)
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))


def create(root: str, name: str, text: str) -> None:
    with open(os.path.join(root, name), "w") as handle:
        handle.write(text)


def retarget(root: str, name: str, target: str) -> None:
    os.remove(os.path.join(root, name))
    os.symlink(target, os.path.join(root, name))


def items(*words: str) -> str:
    return "<doc>%s</doc>" % "".join("<item>%s</item>" % word for word in words)


OLD = TEXT + "old,one,"
NEW = TEXT + "new,one,"

# name, files, links, change (root -> None), pages: (page, output before,
# output after) requested in turn.
SCENARIOS = [
    ("source rewritten in place, same size", {"in.xml": items("old", "one")}, {},
     lambda root: rewrite_in_place(root, "in.xml", items("new", "one")), [("page.xml", OLD, NEW)]),
    ("source rewritten, modification time set back", {"in.xml": items("old", "one")}, {},
     lambda root: rewrite_keeping_time(root, "in.xml", items("new", "one")), [("page.xml", OLD, NEW)]),
    ("source replaced by rename", {"in.xml": items("old", "one")}, {},
     lambda root: rename_over(root, "in.xml", items("new", "one")), [("page.xml", OLD, NEW)]),
    ("source touched", {"in.xml": items("old", "one")}, {},
     lambda root: os.utime(os.path.join(root, "in.xml")), [("page.xml", OLD, OLD)]),
    ("source that appears", {}, {},
     lambda root: create(root, "in.xml", items("new", "one")),
     [("page.xml", error_page("The file did not exist.({root}/in.xml)"), NEW)]),
    ("source removed", {"in.xml": items("old", "one")}, {},
     lambda root: os.remove(os.path.join(root, "in.xml")),
     [("page.xml", OLD, error_page("The file did not exist.({root}/in.xml)"))]),
    ("source symlink retargeted", {"a.xml": items("old", "one"), "b.xml": items("new", "one")},
     {"in.xml": "a.xml"}, lambda root: retarget(root, "in.xml", "b.xml"), [("page.xml", OLD, NEW)]),
    ("source's entity file rewritten",
     {"in.xml": '<!DOCTYPE doc [<!ENTITY w SYSTEM "w.txt">]><doc><item>&w;</item><item>one</item></doc>',
      "w.txt": "old"}, {},
     lambda root: rewrite_in_place(root, "w.txt", "new"), [("page.xml", OLD, NEW)]),
    ("document() file rewritten in place", {"in.xml": items("old"), "extra.xml": items("one"),
                                            "style.xsl": WITH_EXTRA}, {},
     lambda root: rewrite_in_place(root, "extra.xml", items("two")), [("page.xml", OLD, TEXT + "old,two,")]),
    ("document() file that appears", {"in.xml": items("old"), "style.xsl": WITH_EXTRA}, {},
     lambda root: create(root, "extra.xml", items("one")),
     [("page.xml", lambda out: None if out.startswith(TEXT.encode() + b"old,") else "expected old,", OLD)]),
    ("document() file replaced by rename", {"in.xml": items("old"), "extra.xml": items("one"),
                                            "style.xsl": WITH_EXTRA}, {},
     lambda root: rename_over(root, "extra.xml", items("two")), [("page.xml", OLD, TEXT + "old,two,")]),
    # The same source and document, first without and then with stripping,
    # and again without: each transform sees the file as parsed.
    ("strip-space after a stylesheet that keeps space",
     {"in.xml": SPACED, "extra.xml": SPACED, "keep.xsl": KEEPING, "strip.xsl": STRIPPING,
      "page.xml": viewer(output(translate(stylesheet="keep.xsl"))),
      "strip.xml": viewer(output(translate(stylesheet="strip.xsl")))}, {},
     lambda root: None,
     [("page.xml", TEXT + "source=5;extra=5;", TEXT + "source=5;extra=5;"),
      ("strip.xml", TEXT + "source=2;extra=2;", TEXT + "source=2;extra=2;"),
      ("page.xml", TEXT + "source=5;extra=5;", TEXT + "source=5;extra=5;")]),
]


def site(files: dict) -> dict:
    laid = {"page.xml": viewer(output(translate())), "style.xsl": ITEMS}
    laid.update(files)
    return laid


class DocumentChanges(unittest.TestCase):
    def setUp(self):
        self.roots = {}
        for name, files, links, _change, _pages in SCENARIOS:
            root = tempfile.mkdtemp(prefix="pelm-e2e-")
            self.roots[name] = root
            lay_out(Case(name, files=site(files), links=links), root)

    def tearDown(self):
        for root in self.roots.values():
            shutil.rmtree(root, ignore_errors=True)

    def request(self, name: str, page: str, expected, step: str) -> None:
        root = self.roots[name]
        case = Case(name, page=page, stdout=expected)
        with self.subTest(scenario=name, page=page, request=step):
            result = run_case(case, root)
            self.assertEqual(result.returncode, 0)
            check_output(self, case, result.stdout, root)

    def request_all(self, name: str, pages, index: int, step: str) -> None:
        for page, before, after in pages:
            self.request(name, page, (before, after)[index], step)

    def test_changes(self):
        time.sleep(AGE)
        for name, _files, _links, change, pages in SCENARIOS:
            self.request_all(name, pages, 0, "first")
            self.request_all(name, pages, 0, "again unchanged")
            change(self.roots[name])
            self.request_all(name, pages, 1, "right after the change")
        time.sleep(AGE)
        for name, _files, _links, _change, pages in SCENARIOS:
            self.request_all(name, pages, 1, "once the change aged")
            self.request_all(name, pages, 1, "again once the change aged")


if __name__ == "__main__":
    raise SystemExit(0 if run_suite(DocumentChanges) else 1)
