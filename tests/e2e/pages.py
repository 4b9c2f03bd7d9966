"""Builders for the small page, stylesheet and source fixtures of the view
and task tests, and an error-page check for entries whose detail carries a
source line or whose text comes from the XML libraries."""

import re
from typing import Optional

PELM = "urn:norvane:pelm"
XUPDATE = "http://www.xmldb.org/xupdate"
NS = 'xmlns:p="%s"' % PELM
# The line a template page answers with when it declares no Content-type.
HTML = "Content-type: text/html\n"
XSL_NS = 'xmlns:xsl="http://www.w3.org/1999/XSL/Transform"'


def at(detail: str, page: str = "page.xml", line: int = 1) -> str:
    """The detail of a problem at a page node, as the error page writes it:
    the text, then the page file and the node's line."""
    return ("%s at {root}/%s:%d" % (detail, page, line)).replace(" ", "&nbsp;")


def viewer(body: str, attrs: str = "") -> str:
    return '<p:viewer %s%s>%s</p:viewer>' % (NS, attrs, body)


def output(body: str, attrs: str = "") -> str:
    return "<p:output%s>%s</p:output>" % (attrs, body)


def template(body: str, attrs: str = ' enable-direct-call="yes"') -> str:
    return "<p:template %s%s>%s</p:template>" % (NS, attrs, body)


def include(uri: str) -> str:
    return '<p:include uri="%s"/>' % uri


def header(name: str, content: str = "") -> str:
    return '<p:header name="%s">%s</p:header>' % (name, content)


def translate(source: str = "in.xml", stylesheet: str = "style.xsl", params: str = "",
              tag: str = "stylesheet", attrs: str = "") -> str:
    return ('<p:translate><p:source uri="%s"/><p:%s uri="%s"%s>%s</p:%s></p:translate>'
            % (source, tag, stylesheet, attrs, params, tag))


def with_param(name: str, value: Optional[str] = None, content: str = "", attrs: str = "") -> str:
    value_attr = "" if value is None else ' value="%s"' % value
    return '<p:with-param name="%s"%s%s>%s</p:with-param>' % (name, value_attr, attrs, content)


def call(href: str) -> str:
    return '<p:call-template href="%s"/>' % href


def stylesheet(body: str, output_attrs: str = 'method="text"', params=()) -> str:
    """A stylesheet whose root template is body; each parameter defaults to
    its own name in brackets, so an unpassed one is visible."""
    declared = "".join("<xsl:param name=\"%s\" select=\"'[%s]'\"/>" % (name, name) for name in params)
    return ('<xsl:stylesheet version="1.0" %s><xsl:output %s/>%s'
            '<xsl:template match="/">%s</xsl:template></xsl:stylesheet>'
            % (XSL_NS, output_attrs, declared, body))


def show_params(*names: str) -> str:
    """A text stylesheet that writes name=value; for each parameter."""
    body = "".join('<xsl:text>%s=</xsl:text><xsl:value-of select="$%s"/><xsl:text>;</xsl:text>'
                   % (name, name) for name in names)
    return stylesheet(body, params=names)


# Matches one or more entries of the XML libraries.
LIBRARY = object()


def error_page_like(*entries, status: str = "500 Internal Server Error"):
    """The error page whose entries are, in order: exact texts, in which
    "{line}" stands for a line number (of a source-position detail such as
    source/views/CTranslateTask.cpp(74)), and LIBRARY for one or more
    library messages (whose texts depend on the library version)."""
    pattern = re.escape("Status: %s\nContent-type: text/html; charset=UTF-8\n\n"
                        "<html><head><title>Norvane Pelm Error Reports</title></head><body>\n" % status)
    for entry in entries:
        if entry is LIBRARY:
            pattern += r"(?:.*?<br />\n)+?"
            continue
        pieces = entry.split("{line}")
        pattern += r"\d+".join(re.escape(piece) for piece in pieces)
        pattern += re.escape("<br />\n")
    pattern += re.escape("</body></html>\n")
    expression = re.compile(pattern, re.DOTALL)

    def check(output: bytes) -> Optional[str]:
        text = output.decode("utf-8", "replace")
        if expression.fullmatch(text) is None:
            return "expected an error page matching %r" % expression.pattern
        return None
    return check

