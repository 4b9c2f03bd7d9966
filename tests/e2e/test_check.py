"""pelm.cgi --check PAGE...: a table of broken pages, each checked on its
own, with the lines the check writes and its exit status; then several
pages at once. The check serves nothing, so it runs without a web server's
environment."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import Case, as_bytes, lay_out, program
from pages import NS, XUPDATE, call, include, output, template, translate, viewer

GOOD = {"page.xml": template(include("part.txt") + call("part.xml")), "part.txt": "P",
        "part.xml": template("x", attrs="")}


def lines(*rows):
    return "\n".join(rows) + "\n"


def page_at_line_2(element):
    return lines('<p:template %s enable-direct-call="yes">' % NS, element, "</p:template>")


# (name, files, expected output lines); page.xml is the page checked.
CASES = [
    ("a good page", GOOD, []),
    ("a viewer with every element it may hold",
     {"page.xml": viewer(output(translate(params='<p:with-param name="a" value="1" fixed="yes"/>',
                                          attrs=' environment="yes"'), ' ua="x" content-type="text/plain"')),
      "in.xml": "<d/>", "style.xsl": "<x/>"}, []),
    ("misspelt elements", {"page.xml": page_at_line_2("<p:includ uri='a'/><p:heder name='x'/><p:ouput/>")},
     ["{root}/page.xml:2: error: unknown page element p:includ", "{root}/page.xml:2: error: unknown page element p:heder",
      "{root}/page.xml:2: error: unknown page element p:ouput"]),
    ("unknown attributes", {"page.xml": page_at_line_2('<p:include url="a" uri="part.txt"/><b p:x="1"/>'),
                            "part.txt": ""},
     ["{root}/page.xml:2: error: unknown attribute url of p:include", "{root}/page.xml:2: error: unknown page attribute p:x"]),
    ("missing required attributes",
     {"page.xml": page_at_line_2('<p:include/><p:call-template/><p:header>v<p:param-of/></p:header>')},
     ["{root}/page.xml:2: error: p:include without its attribute uri",
      "{root}/page.xml:2: error: p:call-template without its attribute href",
      "{root}/page.xml:2: error: p:header without its attribute name",
      "{root}/page.xml:2: error: p:param-of without its attribute name"]),
    ("hrefs that name no file",
     {"page.xml": page_at_line_2(include("gone.txt") + call("sub/gone.xml") +
                                 '<xu:modifications xmlns:xu="%s" version="1.0">'
                                 '<p:connect href="data/gone.xml"/></xu:modifications>' % XUPDATE)},
     ['{root}/page.xml:2: error: uri="gone.txt" names no readable file ({root}/gone.txt)',
      '{root}/page.xml:2: error: href="sub/gone.xml" names no readable file ({root}/sub/gone.xml)',
      '{root}/page.xml:2: error: href="data/gone.xml" names no readable file ({root}/data/gone.xml)']),
    ("slash hrefs resolve against the document root",
     {"page.xml": page_at_line_2(include("/part.txt") + include("/gone.txt")), "part.txt": ""},
     ['{root}/page.xml:2: error: uri="/gone.txt" names no readable file ({root}/gone.txt)']),
    ("translate without its parts",
     {"page.xml": page_at_line_2('<p:translate><p:source/></p:translate>')},
     ["{root}/page.xml:2: error: p:translate without a stylesheet element",
      "{root}/page.xml:2: error: p:source without its attribute uri"]),
    ("the XUpdate namespace on the root fails every request",
     {"page.xml": lines('<p:template %s xmlns:xu="%s" enable-direct-call="yes">' % (NS, XUPDATE), "<b/>",
                        "</p:template>")},
     ["{root}/page.xml:1: error: the XUpdate namespace is declared on the root element: every element of the "
      "page would be read as an XUpdate command; declare it on xupdate:modifications"]),
    ("an unknown XUpdate instruction and an XPath that does not compile",
     {"page.xml": page_at_line_2('<xu:modifications xmlns:xu="%s" version="1.0"><p:connect href="d.xml"/>'
                                 '<xu:updat select="/a"/><xu:remove select="/a[["/>'
                                 '<xu:append select="/a"><xu:value-of select="count(/a"/></xu:append>'
                                 '</xu:modifications>' % XUPDATE), "d.xml": "<a/>"},
     ["{root}/page.xml:2: error: unknown XUpdate element xu:updat",
      '{root}/page.xml:2: error: select="/a[[" does not compile: Invalid expression',
      '{root}/page.xml:2: error: select="count(/a" does not compile: Invalid expression']),
    ("inline values in template content are sent as markup",
     {"page.xml": page_at_line_2('<p><p:param-of name="q"/></p><p:header name="X"><p:system now="%Y"/></p:header>')},
     ["{root}/page.xml:2: error: p:param-of is not read here; it belongs in the content of a header, "
      "a with-param or an XUpdate instruction"]),
    ("modifications before the outputs is a warning",
     {"page.xml": lines("<p:viewer %s>" % NS,
                        '<xu:modifications xmlns:xu="%s" version="1.0"><p:connect href="d.xml"/>'
                        '</xu:modifications>' % XUPDATE, output("x"), "</p:viewer>"), "d.xml": "<a/>"},
     ["{root}/page.xml:2: warning: xupdate:modifications before the outputs: no output is chosen after it and "
      "the answer is an empty line; put it inside an output"]),
    ("a translate in a header is read there",
     {"page.xml": page_at_line_2('<p:header name="Status"><p:translate><p:source uri="in.xml"/>'
                                 '<p:stylesheet uri="s.xsl"/></p:translate></p:header>'),
      "in.xml": "<d/>", "s.xsl": "<x/>"}, []),
    ("a translate in a header without its parts",
     {"page.xml": page_at_line_2('<p:header name="Status"><p:translate><p:source uri="in.xml"/>'
                                 '<p:stylesheet/></p:translate></p:header>'
                                 '<p:header name="Location"><p:translate><p:stylesheet uri="s.xsl"/>'
                                 '</p:translate></p:header>'), "in.xml": "<d/>", "s.xsl": "<x/>"},
     ["{root}/page.xml:2: error: p:stylesheet without its attribute uri",
      "{root}/page.xml:2: error: p:translate without a source element"]),
    ("a translate in a with-param is not read",
     {"page.xml": page_at_line_2('<p:translate><p:source uri="in.xml"/><p:stylesheet uri="s.xsl">'
                                 '<p:with-param name="a"><p:translate/></p:with-param></p:stylesheet></p:translate>'),
      "in.xml": "<d/>", "s.xsl": "<x/>"},
     ["{root}/page.xml:2: error: p:translate is not read here; it belongs in an output, template content or a header",
      "{root}/page.xml:2: error: p:translate without a source element",
      "{root}/page.xml:2: error: p:translate without a stylesheet element"]),
    ("an xupdate:if without its test, with a misspelt one, and with one that does not compile",
     {"page.xml": page_at_line_2('<xu:modifications xmlns:xu="%s" version="1.0"><p:connect href="d.xml"/>'
                                 '<xu:if><xu:remove select="/a"/></xu:if><xu:if tset="1"/>'
                                 '<xu:if test="count(/a"/><xu:if test="1"/></xu:modifications>' % XUPDATE),
      "d.xml": "<a/>"},
     ["{root}/page.xml:2: error: xu:if without its attribute test",
      "{root}/page.xml:2: error: xu:if without its attribute test",
      '{root}/page.xml:2: error: test="count(/a" does not compile: Invalid expression']),
    ("a page-namespace if is no XUpdate if",
     {"page.xml": page_at_line_2('<p:if test="1"/>')},
     ["{root}/page.xml:2: error: unknown page element p:if"]),
    ("a page that is empty", {"page.xml": ""}, ["{root}/page.xml: error: Empty document."]),
    ("a page that is missing", {}, ["{root}/page.xml: error: The file did not exist."]),
]


def check(root, *pages, document_root=True):
    env = {"PATH": os.environ.get("PATH", "")}
    if document_root:
        env["DOCUMENT_ROOT"] = root
    for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LD_LIBRARY_PATH"):
        if key in os.environ:
            env[key] = os.environ[key]
    return subprocess.run(program() + ["--check"] + list(pages), env=env, cwd=root, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)


class Check(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-check-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def lay_out(self, files):
        lay_out(Case("check", files=files), self.root)

    def test_broken_pages(self):
        for name, files, expected in CASES:
            with self.subTest(case=name):
                root = tempfile.mkdtemp(prefix="pelm-check-")
                try:
                    lay_out(Case(name, files=files), root)
                    result = check(root, os.path.join(root, "page.xml"))
                    wanted = "".join(line + "\n" for line in expected)
                    self.assertEqual(result.stdout, as_bytes(wanted, root))
                    errors = [line for line in expected if ": error: " in line]
                    self.assertEqual(result.returncode, 1 if errors else 0, result.stderr)
                finally:
                    shutil.rmtree(root, ignore_errors=True)

    def test_page_that_does_not_parse_reports_the_parser_line(self):
        self.lay_out({"page.xml": lines("<p:template %s>" % NS, "<p>", "</div>", "</p:template>")})
        result = check(self.root, "page.xml")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"page.xml:3: error: Opening and ending tag mismatch: p line 2 and div\n", result.stdout)

    def test_hrefs_from_the_root_need_a_document_root(self):
        """Served without a root such an href fails; the checker cannot know
        the server's root, and says it left the href unchecked."""
        self.lay_out({"page.xml": page_at_line_2(include("{root}/part.txt") + include("gone.txt")),
                      "part.txt": ""})
        result = check(self.root, "page.xml", document_root=False)
        self.assertEqual(result.stdout, as_bytes('page.xml:2: warning: uri="{root}/part.txt" is not checked: '
                                                 'it needs DOCUMENT_ROOT\n'
                                                 'page.xml:2: error: uri="gone.txt" names no readable file '
                                                 '(./gone.txt)\n', self.root))
        self.assertEqual(result.returncode, 1)

    def test_every_page_named_is_checked(self):
        self.lay_out({"a.xml": page_at_line_2("<p:includ/>"), "b.xml": GOOD["page.xml"], "part.txt": "",
                      "part.xml": GOOD["part.xml"], "c.xml": page_at_line_2("<p:heder/>")})
        result = check(self.root, "a.xml", "b.xml", "c.xml")
        self.assertEqual(result.stdout, b"a.xml:2: error: unknown page element p:includ\n"
                                        b"c.xml:2: error: unknown page element p:heder\n")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(check(self.root, "b.xml").returncode, 0)

    def test_arguments_of_a_cgi_request_are_no_command(self):
        """A server may pass a query without "=" (here "--check+page.xml")
        as arguments; a CGI request is served as one all the same."""
        self.lay_out({"page.xml": template("<b>served</b>")})
        env = {"PATH": os.environ.get("PATH", ""), "GATEWAY_INTERFACE": "CGI/1.1", "DOCUMENT_ROOT": self.root,
               "PATH_TRANSLATED": os.path.join(self.root, "page.xml"), "QUERY_STRING": "--check+page.xml"}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LD_LIBRARY_PATH"):
            if key in os.environ:
                env[key] = os.environ[key]
        result = subprocess.run(program() + ["--check", "page.xml"], env=env, cwd=self.root, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(result.stdout, b"Content-type: text/html\n\n<b>served</b>")
        self.assertEqual(result.returncode, 0)

    def test_no_page_is_a_usage_error(self):
        result = check(self.root)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"usage: pelm.cgi --check PAGE...", result.stderr)
        self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
