"""Nothing raised during a request that succeeds goes unsaid: the
libraries' messages (an xsl:message without terminate, a parser warning)
are written to the error log as warning lines, one line each, escaped like
error lines, whatever PELM_PRODUCTION says; the answer stays as it is."""

from harness import Case, run_table
from pages import output, stylesheet, translate, viewer

PAGE = viewer(output(translate()))
TEXT = "Content-type: text/html\n\n"


def message_style(*messages):
    body = "".join("<xsl:message>%s</xsl:message>" % text for text in messages)
    return stylesheet(body + "ok")


def warning_case(name, style, stderr, source="<x/>", env=None):
    return Case(name, files={"page.xml": PAGE, "in.xml": source, "style.xsl": style},
                env=dict({"PATH_INFO": "/page.xml"}, **(env or {})), stdout=TEXT + "ok", stderr_contains=stderr)


CASES = [
    warning_case("an xsl:message", message_style('debug <xsl:value-of select="name(*)"/>'),
                 ("warning pelm.cgi: /page.xml: debug x\n",)),
    warning_case("two messages, two lines", message_style("first", "second"),
                 ("warning pelm.cgi: /page.xml: first\nwarning pelm.cgi: /page.xml: second\n",)),
    warning_case("production does not silence the log", message_style("still here"),
                 ("warning pelm.cgi: /page.xml: still here\n",), env={"PELM_PRODUCTION": "yes"}),
    warning_case("a message's line break is escaped", message_style("one&#10;two&#13;three"),
                 ("warning pelm.cgi: /page.xml: one two\\x0dthree\n",)),
    warning_case("a parser warning", stylesheet("ok"),
                 ("warning pelm.cgi: /page.xml: {root}/in.xml:1: parser warning : Unsupported version '1.7'",),
                 source='<?xml version="1.7"?><x/>'),
]

if __name__ == "__main__":
    run_table(CASES)
