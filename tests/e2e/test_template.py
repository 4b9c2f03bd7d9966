"""Template pages: the walk that finds tasks at any depth, header lines, the
XUpdate hook, and the bytes the serializer writes for every kind of node."""

from harness import Case, error_page, run_table
from pages import PELM, XUPDATE, header, include, template, translate

PART = {"part.txt": "PART"}
DOCTYPE = '<!DOCTYPE p:template [<!ENTITY e "E&#62;E"><!ENTITY f "FF">]>'


def page_case(name, body, stdout, attrs=' enable-direct-call="yes"', files=None, prolog=""):
    return Case(name, files={"page.xml": prolog + template(body, attrs), **PART, **(files or {})}, stdout=stdout)


CASES = [
    # The header block.
    page_case("no header element gives an empty header block", "<p>x</p>", "\n<p>x</p>"),
    page_case("empty template", "", "\n"),
    page_case("headers at any depth, in document order, leave nothing in place",
              '<div>%s<p>a%s</p></div>%s' % (header("X-1", "one"), header("X-2", "two"), header("X-3")),
              "X-1: one\nX-2: two\nX-3: \n\n<div><p>a</p></div>"),
    Case("header content from the request and environment",
         files={"page.xml": template(header("X-T", '<p:param-of name="v"/>/<p:system environment="PELM_X"/>'))},
         env={"QUERY_STRING": "v=q", "PELM_X": "e"}, stdout="X-T: q/e\n\n"),
    page_case("header without name", "<p:header/>", error_page("The unjust attribute was detected.(header::name)")),

    # Tasks are found at any depth; their children are never visited or written.
    page_case("task deep in the content", "<a><b><c>%s</c></b></a>" % include("part.txt"), "\n<a><b><c>PART</c></b></a>"),
    page_case("task element is replaced by its output only",
              '<p:include uri="part.txt"><b>child</b>%s</p:include>' % header("X-Inner"), "\nPART"),
    page_case("translate children are not written",
              "<div>%s</div>" % translate(), "\n<div>one</div>",
              files={"in.xml": "<d>one</d>", "style.xsl":
                     '<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">'
                     '<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="d"/>'
                     '</xsl:template></xsl:stylesheet>'}),
    page_case("unknown page element is markup, and its task elements are not tasks",
              '<p:output ua="x"><p:include uri="part.txt" /></p:output>',
              '\n<p:output ua="x"><p:include uri="part.txt" /></p:output>'),
    page_case("inline element in the content is markup", '<p>[<p:param-of name="v"/>]</p>',
              '\n<p>[<p:param-of name="v" />]</p>'),
    page_case("page namespace declared anew below is not the page declaration",
              '<div xmlns:p="%s"><p:include uri="part.txt"/></div>' % PELM,
              '\n<div xmlns:p="%s"><p:include uri="part.txt" /></div>' % PELM),
    page_case("page namespace under another prefix", '<q:include xmlns:q="%s" uri="part.txt"/>' % PELM,
              '\n<q:include xmlns:q="%s" uri="part.txt" />' % PELM),
    page_case("task that fails to set up", "<div>%s<p:include/></div>" % include("part.txt"),
              error_page("The unjust attribute was detected.(include::uri)")),
    page_case("task that fails to execute", "<div>%s%s</div>" % (include("part.txt"), include("gone.txt")),
              error_page("The file did not exist.({root}/gone.txt)")),

    # The XUpdate hook.
    page_case("text in content under a root that declares XUpdate", "<p>text</p>", error_page(),
              attrs=' enable-direct-call="yes" xmlns:xu="%s"' % XUPDATE),
    page_case("element declaring XUpdate itself goes to the factory", '<p>a</p><xu:other xmlns:xu="%s"/>' % XUPDATE,
              error_page()),

    # Elements.
    page_case("element without child is self-closing", "<br/><script></script><p>x</p>",
              "\n<br /><script /><p>x</p>"),
    page_case("element with an empty CDATA child has both tags", "<script><![CDATA[]]></script>",
              "\n<script></script>"),
    page_case("prefix of the root's declaration is kept without a declaration", "<h:p>x</h:p>", "\n<h:p>x</h:p>",
              attrs=' enable-direct-call="yes" xmlns:h="urn:h"'),
    page_case("own declarations are written", '<h:p xmlns:h="urn:h" xmlns="urn:d"><b/></h:p>',
              '\n<h:p xmlns:h="urn:h" xmlns="urn:d"><b /></h:p>'),
    page_case("default namespace declaration", '<html xmlns="http://www.w3.org/1999/xhtml"><body/></html>',
              '\n<html xmlns="http://www.w3.org/1999/xhtml"><body /></html>'),
    page_case("namespace uri with a quotation mark", "<a xmlns:q='urn:&quot;x'/>", "\n<a xmlns:q='urn:\"x' />"),
    page_case("namespace uri with both quote characters stays well-formed", "<a xmlns:q='urn:&quot;&apos;'/>",
              '\n<a xmlns:q="urn:&quot;\'" />'),

    # Attributes.
    page_case("attributes in order", '<a href="x.html" class="c" id="i">t</a>',
              '\n<a href="x.html" class="c" id="i">t</a>'),
    page_case("prefixed attribute", '<a xmlns:x="urn:x" x:k="v" xml:lang="ja"/>',
              '\n<a xmlns:x="urn:x" x:k="v" xml:lang="ja" />'),
    page_case("empty attribute value", '<a b=""/>', '\n<a b="" />'),
    page_case("escaped ampersand and less-than are written bare", '<a href="?a=1&amp;b=2" t="1&lt;2"/>',
              '\n<a href="?a=1&b=2" t="1<2" />'),
    page_case("attribute with a quotation mark", "<a t='say \"hi\"'/>", "\n<a t='say \"hi\"' />"),
    page_case("attribute with an apostrophe", '<a t="it\'s"/>', '\n<a t="it\'s" />'),
    page_case("attribute with both quote characters stays well-formed", '<a t="it\'s &quot;q&quot;" u="v"/>',
              '\n<a t="it\'s &quot;q&quot;" u="v" />'),
    page_case("attribute around an entity reference keeps its first piece", '<a t="x&f;y" u="&f;z"/>',
              '\n<a t="x" u="FF" />', prolog=DOCTYPE),

    # Text and the other nodes.
    page_case("text with markup characters is escaped", "<p>a &lt; b &amp; c &gt; d \"e\" 'f'</p>",
              "\n<p>a &lt; b &amp; c &gt; d \"e\" 'f'</p>"),
    page_case("text outside any element", "before<b/>after", "\nbefore<b />after"),
    page_case("comment is written as its escaped text", "<p><!-- a<b --></p>", "\n<p> a&lt;b </p>"),
    page_case("processing instruction is written as its escaped content", '<p><?php echo "<x>"; ?></p>',
              '\n<p>echo "&lt;x&gt;"; </p>'),
    page_case("CDATA section is written as escaped text", "<p><![CDATA[<b>&]]></p>", "\n<p>&lt;b&gt;&amp;</p>"),
    page_case("entity reference is written as its escaped replacement", "<p>&e;</p>", "\n<p>E&gt;E</p>",
              prolog=DOCTYPE),
    page_case("character references arrive as text", "<p>&#65;&#x42;</p>", "\n<p>AB</p>"),
    page_case("non-ASCII text of a page declaring its encoding",
              "<p>caf\u00e9</p>", "\n<p>caf\u00e9</p>", prolog='<?xml version="1.0" encoding="UTF-8"?>'),
    page_case("non-ASCII text of a page without an encoding declaration", "<p>caf\u00e9</p>", "\n<p>caf&#xE9;</p>"),
    page_case("blank text between elements is not kept", "<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>",
              "\n<ul><li>a</li><li>b</li></ul>"),
    page_case("blank text after a text child is kept", "<p>a<b>b</b> <i>c</i></p>", "\n<p>a<b>b</b> <i>c</i></p>"),
    page_case("root attributes and declarations are not written", "<p/>", "\n<p />",
              attrs=' enable-direct-call="yes" class="x" xmlns:h="urn:h"'),
]

if __name__ == "__main__":
    run_table(CASES)
