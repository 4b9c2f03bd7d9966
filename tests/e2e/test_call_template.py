"""Call-template tasks: what an embedded page writes in the caller's body,
protected templates, where hrefs resolve, the request seen by the called
page, failures of the called page, and bounded nesting."""

from harness import Case, error_page, run_table
from pages import (HTML, LIBRARY, at, call, error_page_like, header, include, output, template, translate,
                   viewer)

NESTING = "Creation of dynamic contents went wrong.(%s)"
NO_FILE = "The file did not exist.(%s)"


def calling(name, body, called, stdout, env=None, in_viewer=False, files=None):
    page = viewer(output(body)) if in_viewer else template(body)
    if not in_viewer and isinstance(stdout, str) and not stdout.startswith("Status:"):
        stdout = HTML + stdout
    fixture = {"page.xml": page, **(files or {})}
    if called is not None:
        fixture["part.xml"] = called
    return Case(name, files=fixture, env=env or {}, stdout=stdout)


def chain(levels):
    """Pages l0 (requested) to l<levels>, each calling the next; the last
    one is a plain template."""
    files = {"l%d.xml" % level: template("<i>%d</i>%s" % (level, call("l%d.xml" % (level + 1))),
                                         attrs=' enable-direct-call="yes"' if level == 0 else "")
             for level in range(levels)}
    files["l%d.xml" % levels] = template("LEAF", attrs="")
    return files


CASES = [
    # What the called page writes.
    calling("template without headers", "<div>%s</div>" % call("part.xml"), template("IN<b/>", attrs=""),
            "\n<div>\nIN<b></b></div>"),
    calling("template with headers writes them inside the body", "<div>%s</div>" % call("part.xml"),
            template(header("X-In", "1") + "IN", attrs=""), "\n<div>X-In: 1\n\nIN</div>"),
    calling("viewer writes its Content-type, headers, empty line and body", "<div>%s</div>" % call("part.xml"),
            viewer(output(header("X-In", "1") + include("in.txt"), ' content-type="text/plain"')),
            "\n<div>Content-type: text/plain\nX-In: 1\n\nIN</div>", files={"in.txt": "IN"}),
    calling("viewer with the default content type", call("part.xml"), viewer(output(include("in.txt"))),
            "\nContent-type: text/html\n\nIN", files={"in.txt": "IN"}),
    calling("from a viewer page", include("a.txt") + call("part.xml") + include("a.txt"), template("IN", attrs=""),
            "Content-type: text/html\n\nA\nINA", in_viewer=True, files={"a.txt": "A"}),
    calling("caller's headers stay in the caller's header block", header("X-Out", "o") + call("part.xml"),
            template(header("X-In", "i"), attrs=""), "X-Out: o\n\nX-In: i\n\n"),
    calling("protected template is served through another page", call("part.xml"),
            template("IN", attrs=' enable-direct-call="no"'), "\n\nIN"),
    calling("called viewer chooses its output by the same user agent", call("part.xml"),
            viewer(output(include("a.txt"), ' ua="msie"') + output(include("b.txt"))),
            "Vary: User-Agent\n\nContent-type: text/html\nVary: User-Agent\n\nB", env={"HTTP_USER_AGENT": "Lynx/2.8"},
            files={"a.txt": "A", "b.txt": "B"}),
    # The called viewer's choice makes the calling page's answer depend on
    # the user agent too, joined with the calling page's own Vary.
    calling("called viewer's Vary joins the calling viewer's", header("Vary", "Cookie") + call("part.xml"),
            viewer(output(include("a.txt"), ' ua="msie"') + output(include("b.txt"))),
            "Content-type: text/html\nVary: Cookie, User-Agent\n\nContent-type: text/html\nVary: User-Agent\n\nB",
            env={"HTTP_USER_AGENT": "Lynx/2.8"}, in_viewer=True, files={"a.txt": "A", "b.txt": "B"}),
    calling("called viewer that does not choose adds no Vary", call("part.xml"), viewer(output(include("b.txt"))),
            "\nContent-type: text/html\n\nB", files={"b.txt": "B"}),
    calling("same page called twice", call("part.xml") + "|" + call("part.xml"), template("IN", attrs=""),
            "\n\nIN|\nIN"),
    calling("called page with a translate", call("part.xml"), template(translate(), attrs=""), "\n\nT:x",
            files={"in.xml": "<d>x</d>", "style.xsl":
                   '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">'
                   '<xsl:output method="text"/><xsl:template match="/">T:<xsl:value-of select="d"/>'
                   '</xsl:template></xsl:stylesheet>'}),

    # The request of the whole run.
    calling("called page sees the request's fields", call("part.xml"),
            template('<p><p:param-of name="v"/></p>' + header("X-V", '<p:param-of name="v"/>'), attrs=""),
            '\nX-V: 42\n\n<p><p:param-of name="v" /></p>', env={"QUERY_STRING": "v=42"}),
    calling("called page missing a field fails as the caller would", call("part.xml"),
            template(header("X-V", '<p:param-of name="w"/>'), attrs=""),
            error_page("The specified parameter was not found.(w)", status="400 Bad Request"),
            env={"QUERY_STRING": "v=42"}),

    # Where hrefs resolve.
    Case("relative hrefs of the called page resolve against its directory",
         files={"page.xml": template(call("parts/part.xml")), "parts/part.xml": template(include("in.txt"), attrs=""),
                "parts/in.txt": "PARTS", "in.txt": "TOP"}, stdout=HTML + "\n\nPARTS"),
    Case("slash href resolves against the document root",
         files={"sub/page.xml": template(call("/parts/part.xml")), "parts/part.xml": template("P", attrs=""),
                "sub/parts/part.xml": template("SUB", attrs="")}, page="sub/page.xml", stdout=HTML + "\n\nP"),

    # Failures.
    calling("call-template without href", "<p:call-template/>", None,
            error_page("The unjust attribute was detected.(%s)" % at("call-template::href"))),
    calling("called page missing", call("gone.xml"), None,
            error_page(NO_FILE % "{root}/gone.xml")),
    calling("called page empty", call("part.xml"), "", error_page("Empty document.({root}/part.xml)")),
    calling("called page not well-formed", call("part.xml"), "<p:template", error_page_like(LIBRARY)),
    calling("called page with a wrong root", call("part.xml"), '<p:page xmlns:p="urn:norvane:pelm"/>',
            error_page("Since the PATH_TRANSLATED environment variable is not supported, it cannot perform.(%s)"
                       % at("p:page", "part.xml"))),
    calling("called page whose task fails to set up", call("part.xml"), template("<p:include/>", attrs=""),
            error_page("The unjust attribute was detected.(%s)" % at("include::uri", "part.xml"))),
    # Set-up of the whole tree of pages comes before any task executes.
    calling("called page fails to set up before the caller executes", include("gone.txt") + call("part.xml"),
            template("<p:header/>", attrs=""), error_page("The unjust attribute was detected.(%s)" % at("header::name", "part.xml"))),
    calling("called page whose task fails to execute", include("a.txt") + call("part.xml"),
            template(include("gone.txt"), attrs=""), error_page(NO_FILE % "{root}/gone.txt"), files={"a.txt": "A"}),
    calling("caller's earlier task fails first", include("gone1.txt") + call("part.xml"),
            template(include("gone2.txt"), attrs=""), error_page(NO_FILE % "{root}/gone1.txt")),

    # Nesting is bounded.
    Case("page that calls itself", files={"page.xml": template("<i>x</i>" + call("page.xml"))},
         stdout=error_page(NESTING % "{root}/page.xml")),
    Case("pages that call each other", files={"page.xml": template(call("b.xml")), "b.xml": template(call("page.xml"))},
         stdout=error_page(NESTING % "{root}/b.xml")),
    Case("viewer that calls itself", files={"page.xml": viewer(output(call("page.xml")))},
         stdout=error_page(NESTING % "{root}/page.xml")),
    Case("32 levels of nesting", files=chain(32), page="l0.xml",
         stdout=HTML + "".join("\n<i>%d</i>" % level for level in range(32)) + "\nLEAF"),
    calling("calls side by side do not nest", call("part.xml") * 40, template("i", attrs=""), "\n" + "\ni" * 40),
    Case("33 levels of nesting", files=chain(33), page="l0.xml", stdout=error_page(NESTING % "{root}/l33.xml")),
]

if __name__ == "__main__":
    run_table(CASES)
