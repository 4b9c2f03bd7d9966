"""Stylesheets that change between requests: each scenario requests a
translate page, changes a file the stylesheet was compiled from (or only
touches it), and requests the page again, which must show the stylesheet as
it is now. Under FastCGI one process serves every request, so a compiled
stylesheet kept from an earlier request must not outlive a change.

A stylesheet whose file changed in the last two seconds is not kept (its
change time could not tell a second change within the same clock tick),
so the sites are laid out and left to age before the first requests, and
left to age again before the last ones, which then are served from what
the process keeps of the changed stylesheets."""

import os
import shutil
import tempfile
import time
import unittest

from harness import (Case, check_output, error_page, lay_out, rename_over, rewrite_in_place, run_case,
                     run_suite)
from pages import XSL_NS, output, stylesheet, translate, viewer

AGE = 2.2
SOURCE = "<doc><item>one</item><item>two</item></doc>"
TEXT = "Content-type: text/html\n\n"
OLD = TEXT + "old:one,two,"
NEW = TEXT + "new:one,two,"


def text_style(word: str) -> str:
    """A stylesheet that writes word and the items; every word of one
    length gives a file of one size."""
    return stylesheet(word + ':<xsl:for-each select="doc/item"><xsl:value-of select="."/>,</xsl:for-each>')


def including(href: str) -> str:
    return ('<xsl:stylesheet version="1.0" %s><xsl:include href="%s"/><xsl:output method="text"/>'
            '</xsl:stylesheet>' % (XSL_NS, href))


def importing(href: str) -> str:
    return ('<xsl:stylesheet version="1.0" %s><xsl:import href="%s"/><xsl:output method="text"/>'
            '</xsl:stylesheet>' % (XSL_NS, href))


def exslt_style(word: str) -> str:
    """text_style(word) through an EXSLT function and str:tokenize, which a
    kept stylesheet must still run in later requests."""
    return ('<xsl:stylesheet version="1.0" %s xmlns:func="http://exslt.org/functions" '
            'xmlns:str="http://exslt.org/strings" xmlns:my="urn:my" extension-element-prefixes="func">'
            '<xsl:output method="text"/><func:function name="my:items"><func:result select="str:tokenize('
            '\'%s:\', \',\')"/></func:function><xsl:template match="/"><xsl:value-of select="my:items()"/>'
            '<xsl:for-each select="doc/item"><xsl:value-of select="."/>,</xsl:for-each></xsl:template>'
            '</xsl:stylesheet>' % (XSL_NS, word))


def with_entity(name: str) -> str:
    """A stylesheet whose text comes from an external entity file."""
    return ('<!DOCTYPE xsl:stylesheet [<!ENTITY part SYSTEM "%s">]>' % name
            + text_style("&part;"))


def recursive_sets(word: str) -> str:
    """text_style(word) with two attribute sets that use each other: the
    library compiles it with errors, and it is refused."""
    return text_style(word).replace(
        '<xsl:template', '<xsl:attribute-set name="a" use-attribute-sets="b"/>'
        '<xsl:attribute-set name="b" use-attribute-sets="a"/><xsl:template', 1)


def refused(out: bytes):
    if out.startswith(b"Status: 500") and b"recursion" in out:
        return None
    return "expected the error page of the attribute-set recursion"


def touch(root: str, name: str) -> None:
    os.utime(os.path.join(root, name))


def rewrite_keeping_time(root: str, name: str, text: str) -> None:
    """Same size, same inode, modification time set back: only the status
    change time tells."""
    path = os.path.join(root, name)
    before = os.stat(path)
    rewrite_in_place(root, name, text)
    os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))


def remove(root: str, name: str) -> None:
    os.remove(os.path.join(root, name))


# name, files, change (root -> None), output before, output after.
SCENARIOS = [
    ("rewritten in place", {"style.xsl": text_style("old")},
     lambda root: rewrite_in_place(root, "style.xsl", text_style("new")), OLD, NEW),
    ("rewritten with a different size", {"style.xsl": text_style("old")},
     lambda root: rewrite_in_place(root, "style.xsl", text_style("longer")), OLD, TEXT + "longer:one,two,"),
    ("replaced by rename", {"style.xsl": text_style("old")},
     lambda root: rename_over(root, "style.xsl", text_style("new")), OLD, NEW),
    ("touched without change", {"style.xsl": text_style("old")},
     lambda root: touch(root, "style.xsl"), OLD, OLD),
    ("rewritten with the modification time set back", {"style.xsl": text_style("old")},
     lambda root: rewrite_keeping_time(root, "style.xsl", text_style("new")), OLD, NEW),
    ("included stylesheet rewritten", {"style.xsl": including("part.xsl"), "part.xsl": text_style("old")},
     lambda root: rewrite_in_place(root, "part.xsl", text_style("new")), OLD, NEW),
    ("imported stylesheet replaced by rename",
     {"style.xsl": importing("lib/main.xsl"), "lib/main.xsl": importing("base.xsl"),
      "lib/base.xsl": text_style("old")},
     lambda root: rename_over(root, "lib/base.xsl", text_style("new")), OLD, NEW),
    ("entity file rewritten", {"style.xsl": with_entity("part.txt"), "part.txt": "old"},
     lambda root: rewrite_in_place(root, "part.txt", "new"), OLD, NEW),
    ("entity file of an imported stylesheet replaced by rename",
     {"style.xsl": importing("lib/base.xsl"), "lib/base.xsl": with_entity("part.txt"), "lib/part.txt": "old"},
     lambda root: rename_over(root, "lib/part.txt", "new"), OLD, NEW),
    ("stylesheet removed", {"style.xsl": text_style("old")},
     lambda root: remove(root, "style.xsl"), OLD,
     error_page("The file did not exist.({root}/style.xsl)")),
    ("kept stylesheet with EXSLT functions touched", {"style.xsl": exslt_style("old")},
     lambda root: touch(root, "style.xsl"), OLD, OLD),
    ("stylesheet given compile errors", {"style.xsl": text_style("old")},
     lambda root: rewrite_in_place(root, "style.xsl", recursive_sets("old")), OLD, refused),
    ("stylesheet made ill-formed", {"style.xsl": text_style("old")},
     lambda root: rewrite_in_place(root, "style.xsl", text_style("old")[:-1]), OLD,
     lambda out: None if out.startswith(b"Status: 500") and b"style.xsl" in out else "expected the error page"),
]


def page_case(name: str, files: dict, expected) -> Case:
    site = {"page.xml": viewer(output(translate())), "in.xml": SOURCE}
    site.update(files)
    return Case(name, files=site, stdout=expected)


class StylesheetChanges(unittest.TestCase):
    def setUp(self):
        self.roots = {}
        for name, files, _change, before, _after in SCENARIOS:
            root = tempfile.mkdtemp(prefix="pelm-e2e-")
            self.roots[name] = root
            lay_out(page_case(name, files, before), root)

    def tearDown(self):
        for root in self.roots.values():
            shutil.rmtree(root, ignore_errors=True)

    def request(self, name: str, files: dict, expected, step: str) -> None:
        root = self.roots[name]
        case = page_case(name, files, expected)
        with self.subTest(scenario=name, request=step):
            result = run_case(case, root)
            self.assertEqual(result.returncode, 0)
            check_output(self, case, result.stdout, root)

    def test_changes(self):
        time.sleep(AGE)
        for name, files, change, before, after in SCENARIOS:
            self.request(name, files, before, "first")
            self.request(name, files, before, "again unchanged")
            change(self.roots[name])
            self.request(name, files, after, "right after the change")
            self.request(name, files, after, "again right after the change")
        time.sleep(AGE)
        for name, files, _change, _before, after in SCENARIOS:
            self.request(name, files, after, "once the change aged")
            self.request(name, files, after, "again once the change aged")


if __name__ == "__main__":
    raise SystemExit(0 if run_suite(StylesheetChanges) else 1)
