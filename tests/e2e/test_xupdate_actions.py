"""XUpdate actions and content: each action, each content instruction, the
append position rule, variables and connect directives, as the stored files
look after the command committed."""

from harness import run_table
from xupdate_support import (A, B, C, LIST, action, command_page, connect, list_of, mods, page, stored,
                             xcase)

NEW = "<item>new</item>"
MIXED = '<?xml version="1.0"?>\n<!--top-->\n<list a="1" b="2"><item>t<!--c--><?pi d?></item></list>\n'


def append_at(position):
    attrs = "" if position is None else ' child="%s"' % position
    return command_page(action("append", "/list", NEW, attrs))


CASES = [
    # The six actions.
    xcase("insert-before", command_page(action("insert-before", "/list/item[2]", NEW)),
          after={"data.xml": list_of(A, "<item>new</item>", B, C)}),
    xcase("insert-after", command_page(action("insert-after", "/list/item[2]", NEW)),
          after={"data.xml": list_of(A, B, "<item>new</item>", C)}),
    xcase("update replaces children by one text", command_page(action("update", "/list", "fresh")),
          after={"data.xml": stored("<list>fresh</list>")}),
    xcase("update of an attribute", command_page(action("update", "/list/item[2]/@n", "two")),
          after={"data.xml": list_of(A, '<item n="two">b</item>', C)}),
    xcase("remove takes the first selected node only", command_page(action("remove", "/list/item")),
          after={"data.xml": list_of(B, C)}),
    xcase("remove of an attribute", command_page(action("remove", "/list/item[3]/@n")),
          after={"data.xml": list_of(A, B, "<item>c</item>")}),
    xcase("rename takes the text of the content", command_page(action("rename", "/list/item[1]", "<b>entry</b>")),
          after={"data.xml": list_of('<entry n="1">a</entry>', B, C)}),
    xcase("rename of an attribute", command_page(action("rename", "/list/item[1]/@n", "id")),
          after={"data.xml": list_of('<item id="1">a</item>', B, C)}),

    # Append: after the last child, or after the child the position names.
    xcase("append without position", append_at(None), after={"data.xml": list_of(A, B, C, NEW)}),
    xcase("append at last()", append_at("last()"), after={"data.xml": list_of(A, B, C, NEW)}),
    xcase("append at 0 goes after the first child", append_at("0"), after={"data.xml": list_of(A, NEW, B, C)}),
    xcase("append at 1 goes after the second child", append_at("1"), after={"data.xml": list_of(A, B, NEW, C)}),
    xcase("append at 2 goes after the third child", append_at("2"), after={"data.xml": list_of(A, B, C, NEW)}),
    xcase("append at 99 stops at the last child", append_at("99"), after={"data.xml": list_of(A, B, C, NEW)}),
    xcase("append at a negative position", append_at("-4"), after={"data.xml": list_of(A, NEW, B, C)}),
    xcase("append at text without digits", append_at("first"), after={"data.xml": list_of(A, NEW, B, C)}),
    xcase("append at digits then text", append_at(" 1st"), after={"data.xml": list_of(A, B, NEW, C)}),
    xcase("append to an element without children",
          command_page(action("append", "/list/empty", NEW)),
          files={"data.xml": "<list><empty/></list>"},
          after={"data.xml": stored("<list>", "  <empty>", "    <item>new</item>", "  </empty>", "</list>")}),
    xcase("appended text merges with a text child",
          command_page(action("append", "/list/item[1]", "<xu:text>+</xu:text>")),
          after={"data.xml": list_of('<item n="1">a+</item>', B, C)}),
    xcase("inserted text merges with the text before it",
          command_page(action("insert-after", "/list/item[1]/text()", "<xu:text>!</xu:text>")),
          after={"data.xml": list_of('<item n="1">a!</item>', B, C)}),

    # Content instructions.
    xcase("element with an attribute and text",
          command_page(action("append", "/list", '<xu:element name="item"><xu:attribute name="id">7'
                                                 '</xu:attribute>abc</xu:element>')),
          after={"data.xml": list_of(A, B, C, '<item id="7">abc</item>')}),
    xcase("element name with a colon is taken whole",
          command_page(action("append", "/list/item[1]", '<xu:element name="x:y"/>')),
          after={"data.xml": list_of('<item n="1">a<x:y/></item>', B, C)}),
    xcase("literal markup is copied with its attributes",
          command_page(action("append", "/list", '<item n="4" kind="literal"><sub>d</sub></item>')),
          after={"data.xml": list_of(A, B, C, '<item n="4" kind="literal">', '  <sub>d</sub>', '</item>')}),
    xcase("attribute instruction replaces a copied attribute",
          command_page(action("append", "/list",
                              '<item n="4"><xu:attribute name="n">four</xu:attribute>'
                              '<xu:attribute name="m">5</xu:attribute></item>')),
          after={"data.xml": list_of(A, B, C, '<item n="four" m="5"/>')}),
    xcase("text, param-of and value-of make one text node",
          command_page(action("append", "/list/item[3]",
                              '-<p:param-of name="who"/>-<xu:value-of select="/list/item[1]"/>')),
          query="who=Bo",
          after={"data.xml": list_of(A, B, '<item n="3">c-Bo-a</item>')}),
    xcase("attribute value from several pieces",
          command_page(action("append", "/list",
                              '<xu:element name="item"><xu:attribute name="by">'
                              '<p:param-of name="who"/>@<xu:value-of select="count(/list/item)"/>'
                              '</xu:attribute></xu:element>')),
          query="who=Bo",
          after={"data.xml": list_of(A, B, C, '<item by="Bo@3"/>')}),
    xcase("system values become text",
          command_page(action("update", "/list/item[1]",
                              '<p:system environment="GREETING"/>/<p:system now="plain"/>')),
          env={"GREETING": "hello"},
          after={"data.xml": list_of('<item n="1">hello/plain</item>', B, C)}),
    xcase("text instruction ignores CDATA and elements",
          command_page(action("append", "/list",
                              '<xu:element name="e"><xu:text><![CDATA[cd]]><b>x</b>kept</xu:text></xu:element>')),
          after={"data.xml": list_of(A, B, C, "<e>kept</e>")}),
    xcase("literal comments are not copied, comment instructions are",
          command_page(action("append", "/list",
                              '<e><!--literal--><xu:comment>made</xu:comment></e>')),
          after={"data.xml": list_of(A, B, C, "<e>", "  <!--made-->", "</e>")}),
    xcase("processing instruction takes its text as written",
          command_page(action("append", "/list",
                              '<xu:processing-instruction name="note">x <p:param-of name="q"/> y'
                              '</xu:processing-instruction>')),
          after={"data.xml": list_of(A, B, C, "<?note x  y?>")}),
    xcase("value-of selecting nothing gives empty content",
          command_page(action("update", "/list/item[2]", '<xu:value-of select="/none"/>')),
          after={"data.xml": list_of(A, '<item n="2"/>', C)}),
    xcase("value-of of a count and a comparison",
          command_page(action("append", "/list", '<n><xu:value-of select="count(/list/item)"/>'
                                                 '<xu:value-of select="1 &lt; 2"/></n>')),
          after={"data.xml": list_of(A, B, C, "<n>3true</n>")}),
    xcase("value-of takes the first node of several",
          command_page(action("update", "/list/item[3]", '<xu:value-of select="/list/item"/>')),
          after={"data.xml": list_of(A, B, '<item n="3">a</item>')}),
    xcase("only the first top-level node of the content counts",
          command_page(action("append", "/list", "<first/><second/>")),
          after={"data.xml": list_of(A, B, C, "<first/>")}),
    xcase("unknown xupdate instructions build nothing",
          command_page(action("append", "/list", '<xu:unknown><x/></xu:unknown><kept/>')),
          after={"data.xml": list_of(A, B, C, "<kept/>")}),
    xcase("a page-namespace element that is not a value adds nothing",
          command_page(action("append", "/list", '<e>a<p:translate/>b</e>')),
          after={"data.xml": list_of(A, B, C, "<e>ab</e>")}),
    xcase("copied markup of another namespace is declared in the file",
          command_page(action("append", "/list", '<q:e xmlns:q="urn:q" q:a="1"/>')),
          after={"data.xml": list_of(A, B, C, '<q:e xmlns:q="urn:q" q:a="1"/>')}),

    # Variables.
    xcase("variable with select feeds content and selections",
          command_page('<xu:variable name="last" select="count(/list/item)"/>',
                       action("update", "/list/item[number($last)]", '<xu:value-of select="$last"/>')),
          after={"data.xml": list_of(A, B, '<item n="3">3</item>')}),
    xcase("variable from content with a request field",
          command_page('<xu:variable name="n"><p:param-of name="n"/></xu:variable>',
                       action("remove", "/list/item[@n = $n]")),
          query="n=2",
          after={"data.xml": list_of(A, C)}),
    xcase("the later of two variables of one name wins",
          command_page('<xu:variable name="n">1</xu:variable><xu:variable name="n">3</xu:variable>',
                       action("remove", "/list/item[@n = $n]")),
          after={"data.xml": list_of(A, B)}),
    xcase("a variable is a string even when it looks like a number",
          command_page('<xu:variable name="n" select="\'2\'"/>',
                       action("update", "/list/item[2]", '<xu:value-of select="$n + 1"/>')),
          after={"data.xml": list_of(A, '<item n="2">3</item>', C)}),
    xcase("empty variable exists with an empty value",
          command_page('<xu:variable name="e" select="/none"/>',
                       action("update", "/list/item[1]", '<xu:value-of select="concat(\'[\', $e, \']\')"/>')),
          after={"data.xml": list_of('<item n="1">[]</item>', B, C)}),
    xcase("a variable is not visible to content before it",
          command_page(action("update", "/list/item[1]", '<xu:value-of select="count(/list/item)"/>'),
                       '<xu:variable name="v">x</xu:variable>',
                       action("update", "/list/item[2]", '<xu:value-of select="$v"/>')),
          after={"data.xml": list_of('<item n="1">3</item>', '<item n="2">x</item>', C)}),

    # Connect directives.
    xcase("connect sets the file for the actions after it",
          page(mods(connect("a.xml") + action("append", "/list", "<from>a</from>") +
                    connect("b.xml") + action("append", "/list", "<from>b</from>"))),
          files={"a.xml": "<list/>", "b.xml": "<list/>"},
          after={"a.xml": stored("<list>", "  <from>a</from>", "</list>"),
                 "b.xml": stored("<list>", "  <from>b</from>", "</list>")}),
    xcase("connect in the content applies to that action only",
          page(mods(connect("a.xml") + action("append", "/list", connect("b.xml") + "<one/>") +
                    action("append", "/list", "<two/>"))),
          files={"a.xml": "<list/>", "b.xml": "<list/>"},
          after={"a.xml": stored("<list>", "  <two/>", "</list>"),
                 "b.xml": stored("<list>", "  <one/>", "</list>")}),
    xcase("an action before every connect works on the file of its own connect",
          page(mods(action("append", "/list", connect() + NEW))),
          after={"data.xml": list_of(A, B, C, NEW)}),
    xcase("value-of reads the file of the connect before it",
          page(mods(connect("a.xml") + action("append", "/list",
                                              '<v><xu:value-of select="/list/@name"/></v>' + connect("b.xml")))),
          files={"a.xml": '<list name="a"/>', "b.xml": '<list name="b"/>'},
          after={"b.xml": stored('<list name="b">', "  <v>a</v>", "</list>")}),
    xcase("connect of no namespace and hrefs from the document root",
          page(mods('<connect href="/stored/data.xml"/>' + action("append", "/list", NEW))),
          files={"stored/data.xml": LIST},
          after={"stored/data.xml": list_of(A, B, C, NEW)}),
    xcase("if and its content are ignored",
          command_page('<xu:if test="false()">' + action("remove", "/list/item[1]") + "</xu:if>",
                       action("remove", "/list/item[3]")),
          after={"data.xml": list_of(A, B)}),
    xcase("any version is accepted", page(mods(connect() + action("remove", "/list/item[1]"), version="banana")),
          after={"data.xml": list_of(B, C)}),

    # The same kinds of node that some operations refuse take the others.
    xcase("a comment beside a top-level comment",
          command_page(action("insert-after", "/comment()", "<xu:comment>next</xu:comment>")),
          files={"data.xml": MIXED},
          after={"data.xml": stored("<!--top-->", "<!--next-->", '<list a="1" b="2">',
                                    "  <item>t<!--c--><?pi d?></item>", "</list>")}),
    xcase("updates of a text, a comment and a processing instruction",
          command_page(action("update", "/list/item/text()", "T"), action("update", "//item/comment()", "C"),
                       action("update", "//processing-instruction()", "D")),
          files={"data.xml": MIXED},
          after={"data.xml": stored("<!--top-->", '<list a="1" b="2">', "  <item>T<!--C--><?pi D?></item>",
                                    "</list>")}),
    xcase("rename of a processing instruction and removal of the first comment",
          command_page(action("rename", "//processing-instruction()", "q"), action("remove", "//comment()")),
          files={"data.xml": MIXED},
          after={"data.xml": stored('<list a="1" b="2">', "  <item>t<!--c--><?q d?></item>", "</list>")}),

    # One command, one file: each selection sees the changes before it.
    xcase("the second action selects what the first made",
          command_page(action("append", "/list", '<item n="4">d</item>'),
                       action("update", "/list/item[@n = 4]", "dee")),
          after={"data.xml": list_of(A, B, C, '<item n="4">dee</item>')}),
    xcase("two commands on one file",
          page(mods(connect() + action("append", "/list", '<item n="4">d</item>')),
               mods(connect() + '<xu:variable name="seen" select="count(/list/item)"/>' +
                    action("update", "/list/item[@n = 4]", '<xu:value-of select="$seen"/>'))),
          after={"data.xml": list_of(A, B, C, '<item n="4">3</item>')}),
]

if __name__ == "__main__":
    run_table(CASES)
