"""XUpdate commands that cannot run: bad page markup (found while the view
is built), selections and targets that an operation cannot take, and stored
files that are missing, empty, malformed or locked (found while the page is
prepared). Every case answers with the error page and leaves every stored
file byte for byte as it was, with no temporary file or lock directory of
its own beside it."""

from harness import ABSENT, error_page, run_table
from pages import LIBRARY, at, error_page_like
from xupdate_support import (A, B, C, LIST, action, command_page, connect, list_of, mods, no_node, page, unusable,
                             xcase)

PARSE = "Parse error.(%s)" % at("modifications")
NO_CONNECT = "The Connect directive was not specified.(%s)"
NO_NODE = "The node-set was not found by the specified XPath expression."
NO_XPATH = "Cannot evaluate the XPath location path in the given context."
NO_PARENT = ("The xupdate:attribute was specified although a parent node was NULL. The definition of pelmml "
             "is wrong.(%s)" % at("xupdate:attribute"))
NO_NAME = "The name to rename is not specified.(%s)" % at("rename")
MISSING = "The file did not exist.({root}/missing.xml)"
GONE = unusable("missing.xml", "the file does not exist")
BUSY = "503 Service Unavailable\nRetry-After: 2"


def unjust(detail):
    return "The unjust attribute was detected.(%s)" % at(detail)


def unjust_element(detail):
    return "The unjust element was detected.(%s)" % at(detail)


def setup_fails(name, body, *entries, status="500 Internal Server Error", **options):
    """A command whose setup fails: its entries, then error 2."""
    return xcase(name, command_page(body), error_page(*entries, PARSE, status=status), **options)


def target_fails(name, select, operation="update", content="x", files=None):
    return xcase(name, command_page(action(operation, select, content)), error_page(no_node(select)), files=files)


MIXED = '<?xml version="1.0"?>\n<!--top-->\n<list a="1" b="2"><item>t<!--c--><?pi d?></item></list>\n'

SETUP_CASES = [
    xcase("modifications without version",
          page(mods(connect() + action("remove", "/list/item[1]"), version=None)),
          error_page(unjust("modifications::version"))),
    setup_fails("connect without href", '<p:connect/>' + action("remove", "/list/item[1]"),
                unjust("connect::href")),
    setup_fails("connect without href in the content", action("append", "/list", "<p:connect/><x/>"),
                unjust("connect::href")),
    xcase("action before every connect",
          page(mods(action("insert-after", "/list/item[1]", "<x/>") + connect())),
          error_page(NO_CONNECT % at("insert-after"), PARSE)),
    xcase("remove before every connect", page(mods(action("remove", "/list/item[1]"))),
          error_page(NO_CONNECT % at("remove"), PARSE)),
    xcase("variable with select before every connect",
          page(mods('<xu:variable name="v" select="1 + 1"/>' + connect())),
          error_page(NO_CONNECT % at("variable"), PARSE)),
    xcase("value-of before every connect",
          page(mods(action("append", "/list", '<x><xu:value-of select="1"/></x>') + connect())),
          error_page(NO_CONNECT % at("value-of"), NO_CONNECT % at("append"), PARSE)),
    setup_fails("variable without name", '<xu:variable select="1"/>', unjust("variable::name")),
    setup_fails("variable content with a field not sent",
                '<xu:variable name="v"><p:param-of name="who"/></xu:variable>',
                "The specified parameter was not found.(who)", status="400 Bad Request"),
    setup_fails("element instruction without name", action("append", "/list", "<xu:element/>"),
                unjust("name of xupdate:element")),
    setup_fails("element instruction with a name that is no XML name",
                action("append", "/list", '<xu:element name="1 x"/>'), unjust("name of xupdate:element")),
    # Only an append gives the top of its content a parent: its target.
    setup_fails("attribute instruction at the top of an insert",
                action("insert-after", "/list/item[1]", '<xu:attribute name="a">1</xu:attribute><x/>'), NO_PARENT),
    setup_fails("attribute instruction at the top of an update",
                action("update", "/list/item[1]", '<xu:attribute name="a">1</xu:attribute>x'), NO_PARENT),
    setup_fails("attribute instruction inside another",
                action("append", "/list",
                       '<x><xu:attribute name="a"><xu:attribute name="b"/></xu:attribute></x>'), NO_PARENT),
    setup_fails("attribute instruction without name",
                action("append", "/list", "<x><xu:attribute>1</xu:attribute></x>"),
                unjust("name of xupdate:attribute")),
    # An action never declares a namespace: a second default declaration
    # would leave the file unreadable.
    setup_fails("attribute instruction named xmlns",
                action("append", "/list", '<x xmlns="urn:a"><xu:attribute name="xmlns">urn:b</xu:attribute></x>'),
                unjust("name of xupdate:attribute")),
    setup_fails("attribute instruction named with the xmlns prefix",
                action("append", "/list", '<x><xu:attribute name="xmlns:q">urn:b</xu:attribute></x>'),
                unjust("name of xupdate:attribute")),
    setup_fails("processing instruction without name",
                action("append", "/list", "<xu:processing-instruction>x</xu:processing-instruction>"),
                unjust("name of xupdate:processing-instruction")),
    setup_fails("processing instruction named xml",
                action("append", "/list", '<xu:processing-instruction name="xml">x</xu:processing-instruction>'),
                unjust("name of xupdate:processing-instruction")),
    setup_fails("processing instruction text that would end it",
                action("append", "/list", '<xu:processing-instruction name="n">a?&gt;b'
                                          "</xu:processing-instruction>"),
                unjust_element("xupdate:processing-instruction")),
    setup_fails("comment text with a double dash",
                action("append", "/list", "<xu:comment>a--b</xu:comment>"), unjust_element("xupdate:comment")),
    setup_fails("comment text ending in a dash",
                action("append", "/list", "<xu:comment>a-</xu:comment>"), unjust_element("xupdate:comment")),
    setup_fails("value-of without select", action("append", "/list", "<x><xu:value-of/></x>"),
                unjust("value-of::select")),
    setup_fails("value-of of a stored file that does not exist",
                action("append", "/list", '<x>%s<xu:value-of select="1"/></x>' % connect("missing.xml")),
                MISSING, GONE, after={"missing.xml": ABSENT}),
    setup_fails("instanceData in the content", action("append", "/list", "<x><p:instanceData/></x>"),
                "Since the PATH_TRANSLATED environment variable is not supported, it cannot perform."
                "(%s)" % at("pelm:instanceData")),
    # What the request did wrong is a warning, and the command whose set-up
    # it failed adds no line of its own.
    setup_fails("param-of of a field not sent", action("append", "/list", '<x><p:param-of name="who"/></x>'),
                "The specified parameter was not found.(who)", status="400 Bad Request",
                stderr_contains=("warning pelm.cgi: {root}/page.xml: The specified parameter was not found. (who); "
                                 "in modifications at {root}/page.xml:1\n",),
                stderr_lacks=("Parse error.",)),
    setup_fails("update with empty content", action("update", "/list/item[1]")),
    setup_fails("insert whose content builds nothing",
                action("insert-after", "/list/item[1]", "<!--only a comment-->")),
    setup_fails("rename with empty content", action("rename", "/list/item[1]"), NO_NAME),
    setup_fails("rename to text that is no XML name", action("rename", "/list/item[1]", "two words"), NO_NAME),
    setup_fails("rename to a prefixed name", action("rename", "/list/item[1]", "p:q"), NO_NAME),
    setup_fails("rename to a name from a field that is no XML name",
                action("rename", "/list/item[1]", '<p:param-of name="to"/>'), NO_NAME, query="to=1st"),
    setup_fails("rename of an attribute to xmlns from a field",
                action("rename", "/list/item[1]/@n", '<p:param-of name="to"/>'), NO_NAME, query="to=xmlns"),
    setup_fails("action without select", action("append", content="<x/>"), unjust("append::select")),
] + [setup_fails("%s without select" % name, action(name, content="x"), unjust("%s::select" % name))
     for name in ("insert-before", "insert-after", "update", "remove", "rename")]

LIBRARY_CASES = [
    xcase("variable select that does not compile", command_page('<xu:variable name="v" select="1 +"/>'),
          error_page_like(LIBRARY, NO_XPATH, PARSE)),
    xcase("value-of that does not compile", command_page(action("append", "/list", '<x><xu:value-of select="["/>'
                                                                                    "</x>")),
          error_page_like(LIBRARY, NO_XPATH, PARSE)),
    xcase("value-of of a variable not declared",
          command_page(action("append", "/list", '<x><xu:value-of select="$nobody"/></x>')),
          error_page_like(LIBRARY, NO_XPATH, PARSE)),
    xcase("select that does not compile", command_page(action("remove", "/list/item[")),
          error_page_like(LIBRARY, NO_XPATH)),
    xcase("select of a variable that content did not declare",
          command_page('<xu:variable name="v"></xu:variable>', action("remove", "/list/item[@n = $v]")),
          error_page_like(LIBRARY, NO_XPATH)),
    xcase("select of a function the library lacks", command_page(action("remove", "/list/item[nothing()]")),
          error_page_like(LIBRARY, NO_XPATH)),
    xcase("malformed stored file", command_page(action("remove", "/list/item")),
          error_page_like(LIBRARY), files={"data.xml": "<list><item></list>"}),
    xcase("stored file of two bytes", command_page(action("remove", "/list/item")),
          error_page_like(LIBRARY), files={"data.xml": "<l"}),
]

TARGET_CASES = [
    target_fails("select of nothing", "/list/none"),
    target_fails("select of a number", "count(/list/item)"),
    target_fails("select of a string", "'text'"),
    target_fails("select of a boolean", "true()", operation="remove"),
    target_fails("select of the document node", "/"),
    target_fails("remove of the document node", "/", operation="remove"),
    target_fails("select of a namespace node", "/list/namespace::*", operation="insert-after", content="<x/>"),
    target_fails("remove of a namespace node", "/list/namespace::*", operation="remove"),
    target_fails("remove of the root element", "/list", operation="remove"),
    target_fails("an element beside the root element", "/list", operation="insert-before", content="<x/>"),
    target_fails("text beside the root element", "/list", operation="insert-after", content="text"),
    target_fails("an element beside a top-level comment", "/comment()", operation="insert-after",
                 content="<x/>", files={"data.xml": MIXED}),
    target_fails("append under a text node", "/list/item/text()", operation="append", content="<x/>",
                 files={"data.xml": MIXED}),
    target_fails("append under an attribute", "/list/@a", operation="append", content="x",
                 files={"data.xml": MIXED}),
    target_fails("append under a comment", "//item/comment()", operation="append", content="x",
                 files={"data.xml": MIXED}),
    target_fails("insert beside an attribute", "/list/@a", operation="insert-before", content="<x/>",
                 files={"data.xml": MIXED}),
    target_fails("rename of a text node", "/list/item/text()", operation="rename", files={"data.xml": MIXED}),
    target_fails("rename of a comment", "//comment()", operation="rename", files={"data.xml": MIXED}),
    target_fails("rename onto another attribute", "/list/@a", operation="rename", content="b",
                 files={"data.xml": MIXED}),
    target_fails("update of a comment with a double dash", "//item/comment()", content="a--b",
                 files={"data.xml": MIXED}),
    target_fails("update of a processing instruction with its end", "//processing-instruction()",
                 content="a?&gt;b", files={"data.xml": MIXED}),
]

STORE_CASES = [
    xcase("stored file does not exist", page(mods(connect("missing.xml") + action("remove", "/list/item"))),
          error_page(MISSING, GONE), after={"missing.xml": ABSENT}),
    xcase("stored file is empty", command_page(action("remove", "/list/item")),
          error_page(unusable("data.xml", "the file is empty")), files={"data.xml": ""},
          stderr_contains=("error pelm.cgi: {root}/page.xml: The stored file could not be used. ({root}/data.xml: "
                           "the file is empty); in xupdate:remove select=/list/item at {root}/page.xml:1\n",),
          stderr_lacks=("The failing element is",)),
    # A lock that stays taken is worth trying again; a missing file is not.
    # The page keeps its entries; the log says in one line what happened.
    xcase("lock directory already present", command_page(action("remove", "/list/item")),
          error_page("The file did not exist.({root}/data.xml)",
                     "The file was locked by another request.({root}/data.xml)", status=BUSY),
          dirs=("data.xml.d",),
          stderr_contains=("error pelm.cgi: {root}/page.xml: The file was locked by another request. ({root}/data.xml); "
                           "The lock is held by ({root}/data.xml.d: host ",
                           " s ago); Retry after (seconds): (2); in xupdate:remove select=/list/item at "
                           "{root}/page.xml:1\n"),
          stderr_lacks=("The file did not exist.", "The failing element is")),
    # Its set-up failed: the command around it adds no line of its own.
    xcase("value-of of a file whose lock stays taken", command_page(
          action("update", "/list/item[1]", '<xu:value-of select="count(/list/item)"/>')),
          error_page("The file did not exist.({root}/data.xml)",
                     "The file was locked by another request.({root}/data.xml)", PARSE, status=BUSY),
          dirs=("data.xml.d",),
          stderr_contains=("error pelm.cgi: {root}/page.xml: The file was locked by another request. ({root}/data.xml); "
                           "The lock is held by ({root}/data.xml.d: host ",
                           "; in modifications at {root}/page.xml:1\n"),
          stderr_lacks=("The file did not exist.", "Parse error.")),
    xcase("two spellings of one file share it",
          page(mods(connect() + action("remove", "/list/item[1]") + connect("./data.xml") +
                    action("remove", "/list/item[1]"))),
          after={"data.xml": list_of(C)}),

    # All or nothing: the first action's change is not written, the third
    # (whose file is missing) never runs.
    xcase("second of three actions finds no node",
          page(mods(connect() + action("remove", "/list/item[1]") + action("update", "/list/none", "x") +
                    connect("missing.xml") + action("remove", "/list/item"))),
          error_page(no_node("/list/none")), after={"missing.xml": ABSENT, "missing.xml.d": ABSENT,
                                      "missing.xml.temp": ABSENT}),
    xcase("a later action's file is missing after an earlier file was changed",
          page(mods(connect("a.xml") + action("append", "/list", "<x/>") +
                    connect("missing.xml") + action("remove", "/list/item"))),
          error_page(MISSING, GONE), files={"a.xml": LIST},
          after={"missing.xml": ABSENT, "missing.xml.d": ABSENT, "missing.xml.temp": ABSENT}),
    xcase("a failing command stops the commands after it",
          page(mods(connect() + action("update", "/list/none", "x")),
               mods(connect() + action("remove", "/list/item[1]"))),
          error_page(no_node("/list/none"))),
    xcase("a remove whose content fails still removes",
          command_page(action("remove", "/list/item[1]", "<x><xu:element/></x>")),
          after={"data.xml": list_of(B, C)}),
]

if __name__ == "__main__":
    run_table(SETUP_CASES + LIBRARY_CASES + TARGET_CASES + STORE_CASES)
