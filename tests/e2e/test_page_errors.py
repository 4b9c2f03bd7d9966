"""Errors an author can act on: each page problem names the page file and
the line of the node; page-namespace names that nothing reads are logged as
warnings with their line while the response stays as it was; a page that
fails without a word from any part still gets an entry."""

from harness import Case, error_page, run_table
from pages import HTML, NS, XUPDATE, at, call, include, template
from xupdate_support import XU, connect

UNJUST = "The unjust attribute was detected.(%s)"
PART = {"part.txt": "PART"}


def lines(*rows):
    """A page written over several lines, one row a line."""
    return "\n".join(rows) + "\n"


def warning(text, page="page.xml"):
    """A warning line: the requested page, then the file and line it is about."""
    return "warning pelm.cgi: {root}/page.xml: {root}/%s:%s\n" % (page, text)


CASES = [
    # The line is the line of the element concerned.
    Case("missing attribute on a later line",
         files={"page.xml": lines('<p:template %s enable-direct-call="yes">' % NS, "<div>", "  <p:include/>",
                                  "</div>", "</p:template>")},
         stdout=error_page(UNJUST % at("include::uri", line=3))),
    Case("problem in a called page names that page and its line",
         files={"page.xml": template(call("parts/part.xml")),
                "parts/part.xml": lines("<p:template %s>" % NS, "", "<p:header/>", "</p:template>")},
         stdout=error_page(UNJUST % at("header::name", "parts/part.xml", 3))),
    Case("missing attribute of an inline value",
         files={"page.xml": lines("<p:template %s enable-direct-call='yes'>" % NS,
                                  '<p:header name="X"><p:param-of/></p:header>', "</p:template>")},
         stdout=error_page(UNJUST % at("param-of::name", line=2))),
    Case("XUpdate problems name the instruction's line and then the command's",
         files={"page.xml": lines("<p:viewer %s>" % NS, '<xu:modifications %s version="1.0">' % XU,
                                  "  " + connect("data.xml"), '  <xu:remove select="/a"/>', "  <xu:append>",
                                  "    <x/>", "  </xu:append>", "</xu:modifications>", "</p:viewer>"),
                "data.xml": "<a/>"},
         stdout=error_page(UNJUST % at("append::select", line=5),
                           "Parse error.(%s)" % at("modifications", line=2))),
    Case("node that no part takes under a root that declares XUpdate",
         files={"page.xml": lines('<p:template %s xmlns:xu="%s" enable-direct-call="yes">' % (NS, XUPDATE),
                                  "  <b>x</b>", "</p:template>")},
         stdout=error_page("The unjust element was detected.(%s)" % at("b", line=2))),

    # Names that nothing reads: a warning, the response unchanged.
    Case("misspelt task element is a warning and written as markup",
         files={"page.xml": lines("<p:template %s enable-direct-call='yes'>" % NS, '<p:includ uri="part.txt"/>',
                                  '<p:heder name="X">x</p:heder>', "</p:template>"), **PART},
         stdout=HTML + '\n\n<p:includ uri="part.txt" />\n<p:heder name="X">x</p:heder>\n',
         stderr_contains=(warning("2: unknown page element p:includ"), warning("3: unknown page element p:heder"))),
    Case("misspelt attribute of a known element is a warning",
         files={"page.xml": lines("<p:template %s enable-direct-call='yes'>" % NS,
                                  '<p:include uri="part.txt" ur="x"/><i p:class="c"/>', "</p:template>"), **PART},
         stdout=HTML + "\n\nPART<i p:class=\"c\"></i>\n",
         stderr_contains=(warning("2: unknown attribute ur of p:include"),
                          warning("2: unknown page attribute p:class"))),
    Case("unknown name in a called page names that page",
         files={"page.xml": template(call("part.xml")), "part.xml": template("<p:ouput/>", attrs="")},
         stdout=HTML + "\n\n<p:ouput />", stderr_contains=(warning("1: unknown page element p:ouput", "part.xml"),)),

    # Failures without a word from the part that failed.
    Case("called page that is empty", files={"page.xml": template(call("part.xml")), "part.xml": ""},
         stdout=error_page("Empty document.({root}/part.xml)")),
    Case("called page that is missing has no entry but its own",
         files={"page.xml": template(call("gone.xml"))}, stdout=error_page("The file did not exist.({root}/gone.xml)")),
    Case("include that fails to execute is reported once",
         files={"page.xml": template(include("gone.txt"))},
         stdout=error_page("The file did not exist.({root}/gone.txt)")),
]

if __name__ == "__main__":
    run_table(CASES)
