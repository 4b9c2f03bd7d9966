"""Viewer pages: the choice of output branches by user agent, the header
block, the body tasks in order, and what directly under the root is passed
over or handed to the modifications factory."""

from harness import Case, error_page, run_table
from pages import NS, XUPDATE, at, header, include, output, stylesheet, translate, viewer

FILES = {"a.txt": "A", "b.txt": "B", "c.txt": "C"}
FIREFOX = "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0"
BRANCHES = (output(include("a.txt"), ' ua="firefox"') + output(include("b.txt"), ' ua="MSIE"')
            + output(include("c.txt")))


def viewer_case(name, body, stdout, agent=FIREFOX, root_attrs="", files=None):
    env = {} if agent is None else {"HTTP_USER_AGENT": agent}
    return Case(name, files={"page.xml": viewer(body, root_attrs), **FILES, **(files or {})}, env=env,
                stdout=stdout)


CASES = [
    # Choice by user agent: a piece of it, in any ASCII letter case.
    viewer_case("ua matches in another letter case", BRANCHES, "Content-type: text/html\nVary: User-Agent\n\nA"),
    viewer_case("ua matches anywhere in the user agent", BRANCHES, "Content-type: text/html\nVary: User-Agent\n\nB",
                agent="Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"),
    viewer_case("output without ua matches any user agent", BRANCHES, "Content-type: text/html\nVary: User-Agent\n\nC",
                agent="Lynx/2.8.9"),
    viewer_case("output without ua matches a request without user agent", BRANCHES,
                "Content-type: text/html\nVary: User-Agent\n\nC", agent=None),
    viewer_case("empty ua matches any user agent", output(include("a.txt"), ' ua=""') + output(include("b.txt")),
                "Content-type: text/html\nVary: User-Agent\n\nA", agent="Lynx/2.8.9"),
    # A request without a user agent (or with an empty one) matches only
    # outputs without ua, even an empty ua.
    viewer_case("empty ua does not match an empty user agent",
                output(include("a.txt"), ' ua=""') + output(include("b.txt")), "Content-type: text/html\nVary: User-Agent\n\nB",
                agent=""),
    viewer_case("empty ua does not match a request without user agent",
                output(include("a.txt"), ' ua=""') + output(include("b.txt")), "Content-type: text/html\nVary: User-Agent\n\nB",
                agent=None),
    viewer_case("ua does not match a request without user agent",
                output(include("a.txt"), ' ua="M"') + output(include("b.txt")), "Content-type: text/html\nVary: User-Agent\n\nB",
                agent=None),
    # Another user agent would get an answer: the empty one depends on it too.
    viewer_case("no output matches", output(include("a.txt"), ' ua="MSIE"'), "Vary: User-Agent\n"
                "\n"),
    viewer_case("viewer without outputs", "", "\n"),
    viewer_case("content-type attribute", output(include("a.txt"), ' content-type="text/plain; charset=UTF-8"'),
                "Content-type: text/plain; charset=UTF-8\n\nA"),
    viewer_case("empty content-type attribute", output(include("a.txt"), ' content-type=""'),
                "Content-type: \n\nA"),

    # Only the body list being empty ends the choice.
    viewer_case("first branch with a body task is the only one used",
                output(include("a.txt")) + output(include("b.txt"), ' content-type="text/plain"'),
                "Content-type: text/html\n\nA"),
    viewer_case("branch of headers only leaves the choice open",
                output(header("X-First", "1")) + output(header("X-Second", "2") + include("b.txt"),
                                                        ' content-type="text/plain"')
                + output(include("c.txt")),
                "Content-type: text/html\nX-First: 1\nX-Second: 2\n\nB"),
    viewer_case("empty branch leaves the choice open", output("") + output(include("b.txt")),
                "Content-type: text/html\n\nB"),
    viewer_case("branch whose tasks are unknown leaves the choice open",
                output("<p:unknown/><p:param-of name=\"x\"/>") + output(include("b.txt")),
                "Content-type: text/html\n\nB"),
    viewer_case("non-matching branch between matching ones is skipped",
                output(header("X-A", "a")) + output(include("b.txt"), ' ua="MSIE"') + output(include("c.txt")),
                "Content-type: text/html\nX-A: a\nVary: User-Agent\n\nC"),

    # The header block and the body of the chosen branch.
    # One Content-type line: the page's own header wins over the automatic
    # line, and of the automatic lines the first stands.
    viewer_case("header named Content-type replaces the automatic line",
                output(header("Content-type", "text/plain") + include("a.txt")),
                "Content-type: text/plain\n\nA"),
    viewer_case("header named content-type in another case",
                output(header("X-1", "one") + header("CONTENT-TYPE", "text/plain") + include("a.txt"),
                       ' content-type="text/html; charset=UTF-8"'),
                "X-1: one\nCONTENT-TYPE: text/plain\n\nA"),
    viewer_case("two Content-type headers: the first stands",
                output(header("Content-type", "text/plain") + header("content-type", "text/css") + include("a.txt")),
                "Content-type: text/plain\n\nA"),
    # A computed Content-type that came out empty writes no line: the
    # automatic one stands; one that gave a value replaces it.
    viewer_case("computed Content-type that came out empty",
                output(header("Content-type", translate()) + include("a.txt"), ' content-type="text/plain"'),
                "Content-type: text/plain\n\nA",
                files={"in.xml": "<x/>", "style.xsl": stylesheet("")}),
    viewer_case("computed Content-type with a value",
                output(header("Content-type", translate()) + include("a.txt"), ' content-type="text/plain"'),
                "Content-type: text/css\n\nA",
                files={"in.xml": "<x/>", "style.xsl": stylesheet("text/css")}),
    viewer_case("the first automatic line stands",
                output(header("X-First", "1"), ' content-type="text/plain"') + output(include("b.txt"),
                                                                                     ' content-type="text/css"'),
                "Content-type: text/plain\nX-First: 1\n\nB"),

    # Vary: every answer of a page that chooses by the user agent, one line
    # with the page's own Vary, each name once; none for a page that does
    # not choose.
    viewer_case("Vary joins the page's own", output(header("Vary", "Accept-Language") + include("a.txt"), ' ua="fox"'),
                "Content-type: text/html\nVary: Accept-Language, User-Agent\n\nA"),
    viewer_case("Vary names each once", output(header("Vary", "accept-encoding, user-agent") + header("X-1", "1")
                                               + header("vary", "Accept-Encoding,Cookie") + include("a.txt"),
                                               ' ua="fox"'),
                "Content-type: text/html\nVary: accept-encoding, user-agent, Cookie\nX-1: 1\n\nA"),
    viewer_case("Vary of a page that does not choose stays its own",
                output(header("Vary", "Cookie, Cookie") + include("a.txt")),
                "Content-type: text/html\nVary: Cookie\n\nA"),
    viewer_case("Vary star", output(header("Vary", "*") + include("a.txt"), ' ua="fox"'),
                "Content-type: text/html\nVary: *\n\nA"),
    viewer_case("the error page of a page that chooses says Vary too",
                output(header("X-Q", '<p:param-of name="q"/>') + include("a.txt"), ' ua="fox"'),
                error_page("The specified parameter was not found.(q)", status="400 Bad Request").replace(
                    "Content-type:", "Vary: User-Agent\nContent-type:", 1)),
    viewer_case("the error page of a page that does not choose says no Vary",
                output(header("X-Q", '<p:param-of name="q"/>') + include("a.txt")),
                error_page("The specified parameter was not found.(q)", status="400 Bad Request")),
    viewer_case("Vary when another output was chosen", output(include("a.txt"), ' ua="MSIE"') + output(include("b.txt")),
                "Content-type: text/html\nVary: User-Agent\n\nB"),
    viewer_case("headers anywhere in the branch precede the body",
                output(include("a.txt") + header("X-1", "one") + include("b.txt") + header("X-2", "two")),
                "Content-type: text/html\nX-1: one\nX-2: two\n\nAB"),
    viewer_case("body tasks in document order", output(include("c.txt") + include("a.txt") + include("c.txt")),
                "Content-type: text/html\n\nCAC"),
    viewer_case("text, markup and unknown page elements in a branch are passed over",
                output("text<b>%s</b><!--c--><p:unknown>%s</p:unknown>%s" % (include("b.txt"), include("c.txt"),
                                                                          include("a.txt"))),
                "Content-type: text/html\n\nA"),

    # Directly under the root.
    viewer_case("page element other than output under the root is ignored",
                include("b.txt") + header("X-No", "no") + output(include("a.txt")), "Content-type: text/html\n\nA"),
    viewer_case("text and other markup under the root are ignored",
                "text<b/><!--c-->" + output(include("a.txt")), "Content-type: text/html\n\nA"),
    viewer_case("outputs are found after other children", "<b/>" + output(include("a.txt")),
                "Content-type: text/html\n\nA"),
    # The modifications factory makes commands only of modifications elements.
    viewer_case("comment under a root that declares XUpdate goes to the factory",
                "<!--c-->" + output(include("a.txt")),
                error_page("The unjust element was detected.(%s)" % at("comment")), root_attrs=' xmlns:xu="%s"' % XUPDATE),
    viewer_case("foreign element under a root that declares XUpdate goes to the factory",
                output(include("a.txt")) + "<b/>",
                error_page("The unjust element was detected.(%s)" % at("b")), root_attrs=' xmlns:xu="%s"' % XUPDATE),
    viewer_case("element declaring XUpdate itself goes to the factory",
                output(include("a.txt")) + '<xu:other xmlns:xu="%s"/>' % XUPDATE,
                error_page("The unjust element was detected.(%s)" % at("xu:other"))),
    viewer_case("page elements under a root that declares XUpdate are not handed over",
                output(include("a.txt")) + "<p:unknown/>", "Content-type: text/html\n\nA",
                root_attrs=' xmlns:xu="%s"' % XUPDATE),
    viewer_case("modifications inside an output is ignored",
                output('<xu:modifications xmlns:xu="%s" version="1.0"/>' % XUPDATE + include("a.txt")),
                "Content-type: text/html\n\nA"),

    # Failures: set-up of a task stops the build, execution stops the preparation.
    viewer_case("task that fails to set up", output(include("a.txt") + "<p:include/>"),
                error_page("The unjust attribute was detected.(%s)" % at("include::uri"))),
    viewer_case("branch not chosen is not set up",
                output(include("a.txt")) + output("<p:include/>"), "Content-type: text/html\n\nA"),
    viewer_case("task that fails to execute leaves only the error page",
                output(header("X-A", "a") + include("a.txt") + include("missing.txt") + include("b.txt")),
                error_page("The file did not exist.({root}/missing.txt)")),
]

if __name__ == "__main__":
    run_table(CASES)
