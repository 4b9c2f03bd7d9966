"""xupdate:if in a modifications command: the test is read when the command
runs, in the stored file as the actions before it left it, and only a true
test runs what is inside; what is inside is set up with the page all the
same. A command none of whose actions ran does not write its file at all."""

from harness import error_page, run_table
from pages import HTML, LIBRARY, at, error_page_like, template
from xupdate_support import A, B, C, LIST, action, command_page, connect, list_of, mods, no_node, page, xcase

D = '<item n="4">d</item>'
APPEND_D = action("append", "/list", D)
WITH_D = list_of(A, B, C, D)
PARSE = "Parse error.(%s)" % at("modifications")
NO_XPATH = "Cannot evaluate the XPath location path in the given context."
FIELD = '<xu:variable name="c"><p:param-of name="c"/></xu:variable>'


def if_(test, body):
    test_attr = "" if test is None else ' test="%s"' % test
    return "<xu:if%s>%s</xu:if>" % (test_attr, body)


def kept(name, body, stdout="\n", **options):
    """A command that must leave data.xml unwritten: same bytes, same inode,
    same time, nothing beside it."""
    return xcase(name, command_page(body), stdout, kept=("data.xml",), **options)


CASES = [
    # The test decides, converted as boolean() converts.
    xcase("a true test runs the actions inside", command_page(if_("count(/list/item) = 3", APPEND_D)),
          after={"data.xml": WITH_D}),
    kept("a false test runs nothing and writes nothing", if_("count(/list/item) &gt; 3", APPEND_D)),
    kept("an empty node-set is false", if_("/list/item[@n='9']", APPEND_D)),
    kept("the number 0 is false", if_("0", APPEND_D)),
    xcase("a string that says false is a true test", command_page(if_("'false'", APPEND_D)),
          after={"data.xml": WITH_D}),
    # What the test reads.
    xcase("the test sees the changes of the actions before it",
          command_page(APPEND_D, if_("count(/list/item) = 4", action("remove", "/list/item[1]"))),
          after={"data.xml": list_of(B, C, D)}),
    kept("a request field through a variable: empty, nothing happens", FIELD + if_("$c != ''", APPEND_D),
         query="c="),
    xcase("a request field through a variable: given, the action runs",
          command_page(FIELD + if_("$c != ''", action("append", "/list", "<item><xu:value-of select='$c'/></item>"))),
          query="c=x", after={"data.xml": list_of(A, B, C, "<item>x</item>")}),
    xcase("the test uses the prefixes in scope",
          page(mods(connect() + if_("/n:list/n:item", action("remove", "/n:list/n:item[1]")),
                    attrs=' xmlns:n="urn:n"')),
          files={"data.xml": '<list xmlns="urn:n"><item/><item/></list>\n'},
          after={"data.xml": '<?xml version="1.0"?>\n<list xmlns="urn:n">\n  <item/>\n</list>\n'}),
    xcase("a variable declared inside a false if is declared all the same",
          command_page(if_("false()", '<xu:variable name="v">x</xu:variable>'),
                       action("append", "/list", "<item><xu:value-of select='$v'/></item>")),
          after={"data.xml": list_of(A, B, C, "<item>x</item>")}),
    xcase("a false if among actions is no error",
          command_page(action("remove", "/list/item[1]"), if_("false()", APPEND_D), action("remove", "/list/item[1]")),
          after={"data.xml": list_of(C)}),
    xcase("an if in a later command sees what the earlier command committed",
          page(mods(connect() + APPEND_D), mods(connect() + if_("/list/item[@n='4']", action("remove", "/list/item[1]")))),
          after={"data.xml": list_of(B, C, D)}),
    xcase("an if in a template page",
          template("<p>%s</p>" % mods(connect() + FIELD + if_("$c = 'x'", APPEND_D))),
          HTML + "\n<p></p>", query="c=x", after={"data.xml": WITH_D}),
    # Nesting.
    xcase("a true if inside a true one runs", command_page(if_("true()", if_("/list/item[3]", APPEND_D))),
          after={"data.xml": WITH_D}),
    xcase("a false if inside a true one runs only the outer actions",
          command_page(if_("true()", action("remove", "/list/item[1]") + if_("/list/item[3]", APPEND_D))),
          after={"data.xml": list_of(B, C)}),
    kept("an if inside a false one is not even tested", if_("false()", if_("no-such-function()", APPEND_D))),
    xcase("a connect inside an if holds for the rest of that if only",
          command_page(if_("true()", connect("other.xml") + action("remove", "/other/x")),
                       action("remove", "/list/item[1]")),
          files={"data.xml": LIST, "other.xml": "<other><x/></other>\n"},
          after={"data.xml": list_of(B, C), "other.xml": '<?xml version="1.0"?>\n<other/>\n'}),
    # Mistakes.
    xcase("a test that cannot be evaluated fails with nothing written",
          command_page(action("remove", "/list/item[1]"), if_("no-such-function()", APPEND_D)),
          error_page_like(LIBRARY, NO_XPATH), kept=("data.xml",)),
    xcase("an if without test", command_page(if_(None, APPEND_D)),
          error_page("The unjust attribute was detected.(%s)" % at("if::test"), PARSE)),
    xcase("a set-up mistake inside a false if is still reported",
          command_page(if_("false()", action("append", None, D))),
          error_page("The unjust attribute was detected.(%s)" % at("append::select"), PARSE)),
    xcase("an if before every connect",
          page(mods(if_("true()", connect() + APPEND_D))),
          error_page("The Connect directive was not specified.(%s)" % at("if"), PARSE)),
    xcase("inside a true if an action that selects nothing fails the whole command",
          command_page(action("remove", "/list/item[1]"), if_("true()", action("remove", "/list/none"))),
          error_page(no_node("/list/none")), kept=("data.xml",)),
]

if __name__ == "__main__":
    run_table(CASES)
