"""Header values computed by a transform inside the header's content, and
the one Status line of a response: a computed value is the string value of
the transform's result, without blanks at its ends; an empty one writes no
line; a computed Status replaces a literal one and must read as a status."""

from harness import Case, error_page, run_table
from pages import (HTML, LIBRARY, at, error_page_like, header, include, output, stylesheet, template, translate,
                   viewer, with_param)
from xupdate_support import LIST, A, B, C, action, connect, list_of, mods

POSTS = '<posts><post id="1">Hello</post><post id="2">World</post></posts>'
# "404 Not Found" when no post has the id, nothing otherwise.
STATUS_XSL = stylesheet('<xsl:if test="not(posts/post[@id=$id])">404 Not Found</xsl:if>', params=("id",))
# The value of the "value" parameter, blanks and line breaks around it.
VALUE_XSL = stylesheet('<xsl:text>\n  </xsl:text><xsl:value-of select="$value"/><xsl:text>  \n</xsl:text>',
                       params=("value",))
# Markup, an escaped ampersand and an XML declaration: only the text counts.
MARKUP_XSL = stylesheet('<a>x &amp; <b>y</b></a>', output_attrs='method="xml"')
FILES = {"posts.xml": POSTS, "status.xsl": STATUS_XSL, "value.xsl": VALUE_XSL, "markup.xsl": MARKUP_XSL,
         "body.txt": "B"}
STATUS = translate("posts.xml", "status.xsl", with_param("id"))
BAD_VALUE = "A computed header value is not valid.(%s)"


def value(name_of_field="v"):
    """A transform whose result is the request field, padded with blanks."""
    return translate("posts.xml", "value.xsl", with_param("value", content='<p:param-of name="%s"/>' % name_of_field))


def case(name, page, stdout, query="", files=None):
    fixture = dict(FILES)
    fixture.update(files or {})
    fixture["page.xml"] = page
    return Case(name, files=fixture, env={"QUERY_STRING": query}, stdout=stdout)


def detail(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace(" ", "&nbsp;")


CASES = [
    # Status from the data.
    case("a computed Status replaces the literal one",
         viewer(output(header("Status", "200 OK") + header("Status", STATUS) + include("body.txt"))),
         "Content-type: text/html\nStatus: 404 Not Found\n\nB", query="id=9"),
    case("an empty computed Status leaves the literal one",
         viewer(output(header("Status", "200 OK") + header("Status", STATUS) + include("body.txt"))),
         "Content-type: text/html\nStatus: 200 OK\n\nB", query="id=1"),
    case("a computed Status before the literal one replaces it all the same",
         viewer(output(header("Status", STATUS) + header("Status", "200 OK") + include("body.txt"))),
         "Content-type: text/html\nStatus: 404 Not Found\n\nB", query="id=9"),
    case("an empty computed Status alone writes no Status line",
         viewer(output(header("Status", STATUS) + include("body.txt"))), "Content-type: text/html\n\nB", query="id=2"),
    case("of two literal Status lines only the last is written",
         viewer(output(header("Status", "201 Created") + header("Status", "202 Accepted") + include("body.txt"))),
         "Content-type: text/html\nStatus: 202 Accepted\n\nB"),
    case("of two computed Status lines the last one with a value is written",
         viewer(output(header("Status", value("a")) + header("Status", value("b")) + header("Status", value("c"))
                       + include("body.txt"))),
         "Content-type: text/html\nStatus: 410 Gone\n\nB", query="a=409+Conflict&b=410+Gone&c="),
    case("a computed Status in a template page",
         template(header("Status", "200 OK") + "<p>" + header("Status", STATUS) + "</p>"),
         HTML + "Status: 404 Not Found\n\n<p></p>", query="id=3"),
    # Values that are no status.
    case("a computed Status without a reason phrase",
         viewer(output(header("Status", value()) + include("body.txt"))),
         error_page(BAD_VALUE % detail("Status: 404")), query="v=404"),
    case("a computed Status that is no number",
         viewer(output(header("Status", value()) + include("body.txt"))),
         error_page(BAD_VALUE % detail("Status: Not Found")), query="v=Not+Found"),
    case("a computed Status of two digits",
         viewer(output(header("Status", value()) + include("body.txt"))),
         error_page(BAD_VALUE % detail("Status: 40 Gone")), query="v=40+Gone"),
    # Location and other values.
    case("a computed Location with its 303",
         viewer(output(header("Status", "303 See Other") + header("Location", value()))),
         "Content-type: text/html\nStatus: 303 See Other\nLocation: /post?id=1\n\n", query="v=/post%3Fid%3D1"),
    case("an empty computed Location writes no line",
         viewer(output(header("Location", value()) + include("body.txt"))), "Content-type: text/html\n\nB",
         query="v=+"),
    case("a computed value is the result's text: no declaration, no markup, no escaping",
         viewer(output(header("X-Value", translate("posts.xml", "markup.xsl")) + include("body.txt"))),
         "Content-type: text/html\nX-Value: x & y\n\nB"),
    # Only the ends of the whole value lose their blanks; line breaks are
    # never written.
    case("text and inline values around a transform join it in document order",
         viewer(output(header("Link", '&lt;<p:param-of name="w"/>' + value() + '&gt;; rel=next') +
                       include("body.txt"))),
         "Content-type: text/html\nLink: <one  two  >; rel=next\n\nB",
         query="w=one&v=two"),
    # A template page names its type unless a Content-type line is written.
    case("a computed Content-type of a template page replaces the automatic one",
         template(header("Content-type", value()) + "<p/>"), "Content-type: text/plain\n\n<p></p>",
         query="v=text/plain"),
    case("an empty computed Content-type leaves the automatic one",
         template(header("Content-type", value()) + "<p/>"), HTML + "\n<p></p>", query="v="),
    # Header tasks run before the page's modifications, wherever they stand.
    Case("a computed header reads the stored file as the request found it",
         files={"data.xml": LIST, "count.xsl": stylesheet('<xsl:value-of select="count(list/item)"/>'),
                "page.xml": template(mods(connect() + action("append", "/list", "<item>d</item>")) +
                                     header("X-Count", translate("data.xml", "count.xsl")))},
         stdout=HTML + "X-Count: 3\n\n",
         after={"data.xml": list_of(A, B, C, "<item>d</item>")}),
    # A transform that fails.
    case("a header transform whose stylesheet is missing gives the error page",
         viewer(output(header("X-Value", translate("posts.xml", "gone.xsl")) + include("body.txt"))),
         error_page("The file did not exist.({root}/gone.xsl)")),
    case("a header transform whose stylesheet is not one gives the error page",
         viewer(output(header("X-Value", translate("posts.xml", "body.txt")) + include("body.txt"))),
         error_page_like(LIBRARY)),
    case("a header transform without its stylesheet fails when the page is read",
         viewer(output(header("X-Value", "<p:translate><p:source uri='posts.xml'/></p:translate>"))),
         error_page("It is necessary to set and specify XML source and XSLT source.(%s)" % at("translate"))),
]

if __name__ == "__main__":
    run_table(CASES)
