"""Bad input of every kind: pages cut short, huge or nested without end,
bytes that are not text in pages, fields and bodies, encodings that do not
hold, stylesheets that recurse or fail, and stored files that are empty,
cut short or replaced while they are read. Each answers with the error page
or a correct response, exits with status 0 and loses no stored data."""

import os
import shutil
import subprocess
import tempfile
import threading
import unittest

from harness import Case, check_case, error_page, program, wrapped
from pages import (HTML, LIBRARY, at, XSL_NS, error_page_like, header, include, output, stylesheet, template, translate,
                   viewer)
from xupdate_support import B, C, LIST, action, command_page, list_of, stored, unusable, xcase
import writers_support as site

MB = 1024 * 1024
FORM = {"CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": ""}
LARGE_FORMS = {"PELM_MAX_BODY_SIZE": "16M", "PELM_MAX_FIELDS": "1000000"}
INCLUDED = "included\n"
GOOD_PAGE = viewer(output(include("inc.txt")))
GOOD_ANSWER = "Content-type: text/html\n\n" + INCLUDED
SHOW_FIELD = template(header("X-A", '<p:param-of name="a"/>') + "body")
SOURCE = "<doc><item>one</item><item>two</item></doc>"
ITEMS = stylesheet('<xsl:for-each select="doc/item"><xsl:value-of select="."/>,</xsl:for-each>')
TEN_MB_TEXT = "0123456789abcdef" * (10 * MB // 16)
TEN_MB_PARAGRAPHS = "<p>%s</p>" % TEN_MB_TEXT[:1017] * (10 * MB // 1024)
DEEP = 100000
NO_XPATH = "Cannot evaluate the XPath location path in the given context."
# The races run the same page 40 times against a file being replaced: what
# they test is timing, which a memory checker only slows down; the table
# covers the same code under it.
RACES_UNDER_WRAPPER = "races are left to the runs without a wrapper"


def nested(depth, inner="x"):
    return "<a>" * depth + inner + "</a>" * depth


def raw(data: bytes) -> str:
    """An environment value holding exactly these bytes."""
    return os.fsdecode(data)


def library_error(*texts):
    """The error page with library messages that hold each of texts."""
    whole = error_page_like(LIBRARY)

    def check(answer):
        problem = whole(answer)
        if problem is not None:
            return problem
        missing = [text for text in texts if text.encode() not in answer]
        return "expected %r on the error page" % missing if missing else None
    return check


def any_error_page(answer):
    return None if site.is_error_page(answer) else "expected the error page"


def page_case(name, page, stdout, files=None, **options):
    fixture = {"page.xml": page, "inc.txt": INCLUDED}
    fixture.update(files or {})
    return Case(name, files=fixture, stdout=stdout, **options)


def translate_case(name, stdout, source=SOURCE, style=ITEMS):
    return page_case(name, viewer(output(translate())), stdout, files={"in.xml": source, "style.xsl": style})


def recursive(call):
    return ('<xsl:stylesheet version="1.0" %s><xsl:output method="text"/>'
            '<xsl:template match="/"><xsl:call-template name="r"/></xsl:template>'
            '<xsl:template name="r">%s</xsl:template></xsl:stylesheet>' % (XSL_NS, call))


PAGE_CASES = [
    page_case("the whole page that the next cases cut", GOOD_PAGE, GOOD_ANSWER),
    page_case("page cut to nothing", GOOD_PAGE[:0], error_page("Empty document.({root}/page.xml)")),
    page_case("page that is only a byte order mark", b"\xef\xbb\xbf", error_page_like(LIBRARY)),
] + [
    page_case("page cut short after %d bytes" % length, GOOD_PAGE[:length], error_page_like(LIBRARY))
    for length in (1, 3, 4, 5, len(GOOD_PAGE) // 2, len(GOOD_PAGE) - len("</p:viewer>"), len(GOOD_PAGE) - 1)
] + [
    page_case("page with mismatched tags", GOOD_PAGE.replace("</p:output>", "</p:outpt>"),
              library_error("Opening and ending tag mismatch")),
    page_case("page of 10 MB", template(TEN_MB_PARAGRAPHS), HTML + "\n" + TEN_MB_PARAGRAPHS),
    # The parser refuses a single text of more than 10,000,000 bytes.
    page_case("page with one text of 10 MB", template("<div>%s</div>" % TEN_MB_TEXT), library_error("huge text node")),
    page_case("page of 10 MB of binary bytes", bytes(range(256)) * (10 * MB // 256), error_page_like(LIBRARY)),
    page_case("page with a NUL byte", template("a\0b"), library_error("Char 0x0 out of allowed range")),
    page_case("page with bytes that are not UTF-8", template("a").encode().replace(b">a<", b">a\xff\xfe<"),
              library_error("Input is not proper UTF-8")),
    page_case("page in an encoding nobody knows", '<?xml version="1.0" encoding="x-no-such"?>' + GOOD_PAGE,
              library_error("Unsupported encoding x-no-such")),
    page_case("page that says Shift_JIS but is cut inside a character",
              b'<?xml version="1.0" encoding="Shift_JIS"?>' + template("\x82").encode("latin-1"),
              library_error("input conversion failed")),
    page_case("page in Shift_JIS", ('<?xml version="1.0" encoding="Shift_JIS"?>' +
                                    template("\u3053\u3093")).encode("shift_jis"),
              HTML + "\n\u3053\u3093"),
    page_case("page in UTF-16", template("caf\u00e9").encode("utf-16"), HTML + "\ncaf&#xE9;"),
    page_case("page nested as deep as the parser allows", template(nested(254)), HTML + "\n" + nested(254)),
    page_case("page of %d nested elements" % DEEP, template(nested(DEEP)), library_error("Excessive depth")),
    page_case("page whose root holds %d nested elements of the page namespace" % DEEP,
              viewer(nested(DEEP).replace("<a>", "<p:output>").replace("</a>", "</p:output>")),
              library_error("Excessive depth")),
    # Embedding itself: the nesting of embedded pages is bounded.
    page_case("page that embeds itself", template('<p:call-template href="page.xml"/>'),
              lambda answer: any_error_page(answer) or
              (None if b"Creation of dynamic contents went wrong." in answer else "expected error 6")),
]

FIELD_CASES = [
    page_case("binary bytes in a field", SHOW_FIELD, HTML.encode() + b"X-A: \xff\xfe\n\nbody",
              env={"QUERY_STRING": raw(b"a=\xff\xfe%00hidden")}),
    page_case("escaped NUL byte cuts a field", SHOW_FIELD, HTML + "X-A: x\n\nbody", env={"QUERY_STRING": "a=x%00y"}),
    page_case("line breaks in a field cannot forge header lines", SHOW_FIELD, HTML + "X-A: xStatus: 302y\n\nbody",
              env={"QUERY_STRING": "a=x%0D%0AStatus:+302%0Ay"}),
    page_case("NUL and binary bytes in a form body", SHOW_FIELD, HTML + "X-A: x\n\nbody",
              env=dict(FORM), stdin=b"a=x\0y\xff\xfe&b=\0\0\0"),
    # Bodies over the default limits, allowed by the server's configuration.
    page_case("form body of 10 MB", SHOW_FIELD, HTML + "X-A: last\n\nbody", env=dict(FORM, **LARGE_FORMS),
              stdin=("&".join("f%d=%s" % (n, "v" * 1000) for n in range(10 * MB // 1006)) + "&a=last").encode()),
    page_case("form body of 10 MB of binary bytes and NULs", SHOW_FIELD,
              error_page("The specified parameter was not found.(a)", status="400 Bad Request"),
              env=dict(FORM, **LARGE_FORMS), stdin=bytes(range(256)) * (10 * MB // 256)),
    # A field over the field limit is refused, however much follows.
    page_case("one form field of 10 MB", SHOW_FIELD,
              error_page("A request field is larger than the server accepts.(a)", status="413 Payload Too Large"),
              env=dict(FORM, **LARGE_FORMS), stdin=b"a=" + b"x" * (10 * MB)),
    page_case("Shift_JIS field", SHOW_FIELD, HTML + "X-A: \u3053\u3093\n\nbody", env={"QUERY_STRING": "a=%82%B1%82%F1"}),
    page_case("EUC-JP field cut inside a character", SHOW_FIELD, HTML.encode() + b"X-A: \xa4\n\nbody",
              env={"QUERY_STRING": "a=%A4"}),
]

STYLESHEET_CASES = [
    translate_case("stylesheet that recurses without end", library_error("infinite template recursion"),
                   style=recursive('<xsl:call-template name="r"/>')),
    translate_case("stylesheet that recurses through a growing variable",
                   library_error("infinite template recursion"),
                   style=recursive('<xsl:variable name="v"><xsl:call-template name="r"/></xsl:variable>')),
    translate_case("stylesheet that stops itself", library_error("stop"),
                   style=stylesheet('<xsl:message terminate="yes">stop</xsl:message>')),
    translate_case("stylesheet calling a function that does not exist", library_error("function nosuch not found"),
                   style=stylesheet('<xsl:value-of select="nosuch(1)"/>')),
    translate_case("stylesheet that is not a stylesheet", library_error("document is not a stylesheet"),
                   style="<notxslt/>"),
    translate_case("stylesheet cut short", error_page_like(LIBRARY), style=ITEMS[: len(ITEMS) // 2]),
    # An empty file raises nothing: the error page has no entries.
    translate_case("stylesheet that is empty", error_page(), style=""),
    translate_case("source of %d nested elements" % DEEP, library_error("Excessive depth"),
                   source=nested(DEEP)),
    translate_case("source that is empty", error_page(), source=""),
    translate_case("source cut short", error_page_like(LIBRARY), source=SOURCE[:-3]),
    translate_case("source of 10 MB", "Content-type: text/html\n\n" + "x," * (10 * MB // 16),
                   source="<doc>%s</doc>" % ("<item>x</item>" * (10 * MB // 16))),
    page_case("included file of 10 MB of binary bytes", viewer(output(include("blob"))),
              b"Content-type: text/html\n\n" + bytes(range(256)) * (10 * MB // 256),
              files={"blob": bytes(range(256)) * (10 * MB // 256)}),
]

BIG_ITEMS = ["<item>%d</item>" % n for n in range(10 * MB // 20)]
STORED_CASES = [
    xcase("stored file that is empty", command_page(action("append", "/list", "<x/>")), error_page(unusable("data.xml", "the file is empty")),
          files={"data.xml": ""}),
    xcase("stored file cut short", command_page(action("append", "/list", "<x/>")), error_page_like(LIBRARY),
          files={"data.xml": LIST[:-10]}),
    xcase("stored file of NUL bytes", command_page(action("append", "/list", "<x/>")), error_page_like(LIBRARY),
          files={"data.xml": b"\0" * 4096}),
    xcase("stored file of %d nested elements" % DEEP, command_page(action("append", "//a", "<x/>")),
          library_error("Excessive depth"), files={"data.xml": nested(DEEP)}),
    xcase("selection nested %d deep" % DEEP,
          command_page(action("append", "(" * DEEP + "/list" + ")" * DEEP, "<x/>")),
          error_page_like(LIBRARY, NO_XPATH)),
    xcase("value-of nested %d deep" % DEEP,
          command_page(action("append", "/list", '<xu:value-of select="%s/%s"/>' % ("count(" * DEEP, ")" * DEEP))),
          error_page_like(LIBRARY, NO_XPATH, "Parse error.(%s)" % at("modifications"))),
    xcase("stored file of 10 MB gets its entry", command_page(action("append", "/list", "<x/>")),
          files={"data.xml": stored("<list>", *("  " + item for item in BIG_ITEMS), "</list>")},
          after={"data.xml": stored("<list>", *("  " + item for item in BIG_ITEMS), "  <x/>", "</list>")}),
    xcase("NUL byte in a form field stored by a command",
          command_page(action("update", "/list/item[1]", '<p:param-of name="a"/>')), stdin="a=x%00y",
          after={"data.xml": list_of('<item n="1">x</item>', B, C)}),
    xcase("Shift_JIS form field stored by a command",
          command_page(action("update", "/list/item[1]", '<p:param-of name="a"/>')), stdin="a=%82%B1",
          after={"data.xml": list_of('<item n="1">&#x3053;</item>', B, C)}),
    xcase("binary bytes in a form field are refused",
          command_page(action("append", "/list", '<x><p:param-of name="a"/></x>')),
          error_page("POSTED DATA is invalid.(a)", "Parse error.(%s)" % at("modifications"), status="400 Bad Request"),
          stdin="a=%FF%FE%01"),
]


class Replaced(threading.Thread):
    """Replaces a file again and again with one of two contents until told
    to stop: renamed into place whole, or rewritten in place."""

    def __init__(self, path, contents, in_place):
        super().__init__()
        self.path, self.contents, self.in_place = path, contents, in_place
        self.stop = threading.Event()
        self.replacements = 0

    def run(self):
        while not self.stop.is_set():
            content = self.contents[self.replacements % 2]
            if self.in_place:
                with open(self.path, "wb") as handle:
                    for start in range(0, len(content), 4096):
                        handle.write(content[start:start + 4096])
                        handle.flush()
            else:
                with open(self.path + ".new", "wb") as handle:
                    handle.write(content)
                os.replace(self.path + ".new", self.path)
            self.replacements += 1


def serve(root, page):
    result = subprocess.run(program(), env=site.environment(root, page), cwd=root, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return result.returncode, result.stdout


def write(root, name, content):
    with open(os.path.join(root, name), "wb" if isinstance(content, bytes) else "w") as handle:
        handle.write(content)


class BadInput(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pelm-e2e-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_table(self):
        cases = PAGE_CASES + FIELD_CASES + STYLESHEET_CASES + STORED_CASES
        names = [case.name for case in cases]
        self.assertEqual(len(names), len(set(names)), "case names repeat")
        for case in cases:
            with self.subTest(case=case.name):
                check_case(self, case)

    def translate_while_replaced(self, in_place):
        """Runs the translate page 40 times while its source is replaced;
        the answers and how often the source was replaced meanwhile."""
        versions = (("<doc>%s</doc>" % ("<item>one</item>" * 20000)).encode(),
                    ("<doc>%s</doc>" % ("<item>two</item>" * 30000)).encode())
        write(self.root, "in.xml", versions[0])
        write(self.root, "style.xsl", ITEMS)
        write(self.root, "page.xml", viewer(output(translate())))
        replacer = Replaced(os.path.join(self.root, "in.xml"), versions, in_place)
        answers = []
        try:
            replacer.start()
            for _ in range(40):
                status, answer = serve(self.root, "page.xml")
                self.assertEqual(status, 0)
                answers.append(answer)
        finally:
            replacer.stop.set()
            replacer.join()
        self.assertGreater(replacer.replacements, 1)
        return answers

    @unittest.skipIf(wrapped(), RACES_UNDER_WRAPPER)
    def test_source_renamed_over_while_read(self):
        # A whole version, or, when the file was replaced during every one
        # of the request's attempts, the answer to try again later.
        listings = {b"Content-type: text/html\n\n" + b"one," * 20000, b"Content-type: text/html\n\n" + b"two," * 30000}
        changed = b"The file was changed by other requests each time this one read it."
        for answer in self.translate_while_replaced(in_place=False):
            if answer.startswith(b"Status: 503 Service Unavailable\nRetry-After: "):
                self.assertIn(changed, answer, answer[:300])
                continue
            self.assertIn(answer, listings, answer[:300])

    @unittest.skipIf(wrapped(), RACES_UNDER_WRAPPER)
    def test_source_rewritten_in_place_while_read(self):
        # A reader may meet the file half written: then the error page. The
        # items of both versions have the same length, so a reader that read
        # the start of one version and the rest of the next one can also
        # meet a well-formed mix: then a listing of whole items all the same.
        header = b"Content-type: text/html\n\n"
        for answer in self.translate_while_replaced(in_place=True):
            if site.is_error_page(answer):
                continue
            self.assertTrue(answer.startswith(header), answer[:300])
            items = answer[len(header):].split(b",")
            self.assertEqual(items[-1], b"", answer[-300:])
            self.assertLessEqual(set(items[:-1]), {b"one", b"two"}, answer[:300])

    @unittest.skipIf(wrapped(), RACES_UNDER_WRAPPER)
    def test_stored_file_renamed_over_while_written(self):
        # Another program puts whole files in place, without the lock; each
        # writer answers normally or with the error page, and the file
        # always parses.
        site.lay_out_site(self.root)
        versions = [('<log><entry n="v%d"/></log>\n' % n).encode() for n in (1, 2)]
        replacer = Replaced(os.path.join(self.root, site.STORED), versions, in_place=False)
        try:
            replacer.start()
            for number in range(40):
                writer = site.start_writer(self.root, number)
                site.release(writer)
                status, answer = site.finish(writer)
                self.assertEqual(status, 0)
                self.assertTrue(answer == site.WRITTEN or site.is_error_page(answer), answer[:300])
                site.stored_entries(self.root)
        finally:
            replacer.stop.set()
            replacer.join()
        self.assertEqual(site.leftovers(self.root), [])
        self.assertTrue(site.stored_entries(self.root))


if __name__ == "__main__":
    unittest.main(verbosity=2)
