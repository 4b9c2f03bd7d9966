"""Whitespace-only text of a page: content where it stands in a value built
from text and inline values, layout where the program reads structure
(between outputs, around and at the top of XUpdate actions, between
elements that build stored structure)."""

from harness import Case, run_table
from pages import HTML, XUPDATE, header, include, output, show_params, template, translate, viewer, with_param
from xupdate_support import A, B, C, XU, action, command_page, connect, list_of, mods, page, xcase

NAMES = {"QUERY_STRING": "first=John&last=Smith"}
FULL_NAME = '<p:param-of name="first"/> <p:param-of name="last"/>'

CASES = [
    # Values built from text and inline values keep their blanks.
    Case("header value keeps the space between two fields",
         files={"page.xml": template(header("X-Name", FULL_NAME))}, env=NAMES,
         stdout=HTML + "X-Name: John Smith\n\n"),
    Case("header value on lines of its own loses the layout at its ends",
         files={"page.xml": template('<p:header name="Location">\n    /find?q=%s\n  </p:header>' % FULL_NAME)},
         env=NAMES, stdout=HTML + "Location: /find?q=John Smith\n\n"),
    Case("with-param value keeps the space between two fields",
         files={"page.xml": viewer(output(translate(params=with_param("who", content=FULL_NAME)))),
                "in.xml": "<d/>", "style.xsl": show_params("who")},
         env=NAMES, stdout="Content-type: text/html\n\nwho=John Smith;"),
    xcase("stored text keeps the space between two fields",
          command_page(action("append", "/list", "<item>%s</item>" % FULL_NAME)), env=NAMES,
          after={"data.xml": list_of(A, B, C, "<item>John Smith</item>")}),
    xcase("stored attribute keeps the space between two fields",
          command_page(action("append", "/list", '<item><xu:attribute name="n">%s</xu:attribute></item>'
                              % FULL_NAME)), env=NAMES,
          after={"data.xml": list_of(A, B, C, '<item n="John Smith"/>')}),
    xcase("variable keeps the space between two fields",
          page(mods(connect() + '<xu:variable name="v">%s</xu:variable>' % FULL_NAME +
                    action("append", "/list", '<item><xu:value-of select="$v"/></item>'))), env=NAMES,
          after={"data.xml": list_of(A, B, C, "<item>John Smith</item>")}),

    # Layout: passed over where structure is read.
    xcase("indentation of stored structure and at the top of the content is layout",
          command_page(action("append", "/list", '\n  <item>\n    <xu:attribute name="n">4</xu:attribute>\n'
                              '    <b>d</b>\n  </item>\n')),
          after={"data.xml": list_of(A, B, C, '<item n="4">', "  <b>d</b>", "</item>")}),
    xcase("update content on lines of its own is the value alone",
          command_page(action("update", "/list/item[1]", '\n  <p:param-of name="first"/>\n')), env=NAMES,
          after={"data.xml": list_of('<item n="1">John</item>', B, C)}),
    xcase("indented modifications and viewer outputs under a root that declares XUpdate",
          '<p:viewer xmlns:p="urn:norvane:pelm" %s>\n  %s\n  %s\n</p:viewer>'
          % (XU, output(include("x.txt")),
             mods("\n    " + connect() + "\n    " + action("remove", "/list/item[2]") + "\n  ")),
          stdout="Content-type: text/html\n\nX", files={"data.xml": '<list><item n="1">a</item>'
                                                        '<item n="2">b</item><item n="3">c</item></list>\n',
                                                        "x.txt": "X"},
          after={"data.xml": list_of(A, C)}),
    Case("indented template under a root that declares XUpdate",
         files={"page.xml": template("\n  %s\n  %s\n" % (include("x.txt"), mods(connect() + action("remove", "/list/item"))),
                                     attrs=' enable-direct-call="yes" xmlns:xu="%s"' % XUPDATE),
                "data.xml": "<list><item/></list>\n", "x.txt": "X"},
         stdout=HTML + "\n\n  X\n  \n", after={"data.xml": '<?xml version="1.0"?>\n<list/>\n'}),
]

if __name__ == "__main__":
    run_table(CASES)
