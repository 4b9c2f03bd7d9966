"""Template pages: the walk that finds tasks at any depth, header lines, the
XUpdate hook, and the bytes the serializer writes for every kind of node:
markup that browsers read as it was written in the page."""

from harness import Case, error_page, run_table
from pages import HTML, PELM, XUPDATE, at, header, include, template, translate

PART = {"part.txt": "PART"}
DOCTYPE = '<!DOCTYPE p:template [<!ENTITY e "E&#62;E"><!ENTITY f "FF">]>'


XHTML_NS = "http://www.w3.org/1999/xhtml"
SVG_NS = "http://www.w3.org/2000/svg"


def page_case(name, body, stdout, attrs=' enable-direct-call="yes"', files=None, prolog=""):
    """A page served directly; a text answer that is not the error page gets
    the default Content-type line in front."""
    if isinstance(stdout, str) and not stdout.startswith("Status:"):
        stdout = HTML + stdout
    return Case(name, files={"page.xml": prolog + template(body, attrs), **PART, **(files or {})}, stdout=stdout)


CASES = [
    # The header block.
    page_case("no header element gives the default Content-type", "<p>x</p>", "\n<p>x</p>"),
    Case("a Content-type header replaces the default, in any letter case",
         files={"page.xml": template(header("content-TYPE", "text/plain") + "x")},
         stdout="content-TYPE: text/plain\n\nx"),
    page_case("empty template", "", "\n"),
    page_case("headers at any depth, in document order, leave nothing in place",
              '<div>%s<p>a%s</p></div>%s' % (header("X-1", "one"), header("X-2", "two"), header("X-3")),
              "X-1: one\nX-2: two\nX-3: \n\n<div><p>a</p></div>"),
    Case("header content from the request and environment",
         files={"page.xml": template(header("X-T", '<p:param-of name="v"/>/<p:system environment="PELM_X"/>'))},
         env={"QUERY_STRING": "v=q", "PELM_X": "e"}, stdout=HTML + "X-T: q/e\n\n"),
    page_case("header without name", "<p:header/>", error_page("The unjust attribute was detected.(%s)" % at("header::name"))),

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
              error_page("The unjust attribute was detected.(%s)" % at("include::uri"))),
    page_case("task that fails to execute", "<div>%s%s</div>" % (include("part.txt"), include("gone.txt")),
              error_page("The file did not exist.({root}/gone.txt)")),

    # The XUpdate hook.
    page_case("text in content under a root that declares XUpdate", "<p>text</p>",
              error_page("The unjust element was detected.(%s)" % at("p")),
              attrs=' enable-direct-call="yes" xmlns:xu="%s"' % XUPDATE),
    page_case("element declaring XUpdate itself goes to the factory", '<p>a</p><xu:other xmlns:xu="%s"/>' % XUPDATE,
              error_page("The unjust element was detected.(%s)" % at("xu:other"))),

    # Empty elements: minimized only where HTML allows it.
    page_case("void elements are minimized", '<br/><hr/><img src="a.png"/><input name="n"/><meta charset="utf-8"/>'
              '<link rel="x"/><area/><base/><col/><embed/><param/><source/><track/><wbr/>',
              '\n<br /><hr /><img src="a.png" /><input name="n" /><meta charset="utf-8" />'
              '<link rel="x" /><area /><base /><col /><embed /><param /><source /><track /><wbr />'),
    page_case("void element names in any letter case", "<BR/><Img/>", "\n<BR /><Img />"),
    page_case("empty elements that are not void get an end tag",
              '<textarea name="t"></textarea><script src="a.js"></script><div id="x"/><p/><select/>',
              '\n<textarea name="t"></textarea><script src="a.js"></script><div id="x"></div><p></p><select></select>'),
    page_case("XHTML elements follow the same rule",
              '<html xmlns="%s"><body><br/><div/></body></html>' % XHTML_NS,
              '\n<html xmlns="%s"><body><br /><div></div></body></html>' % XHTML_NS),
    page_case("SVG elements are minimized when empty",
              '<svg xmlns="%s"><circle r="1"/><g/><br/></svg>' % SVG_NS,
              '\n<svg xmlns="%s"><circle r="1" /><g /><br /></svg>' % SVG_NS),
    page_case("elements of any other namespace are minimized when empty", '<x:a xmlns:x="urn:x"><x:b/></x:a>',
              '\n<x:a xmlns:x="urn:x"><x:b /></x:a>'),
    page_case("void element with content keeps it", "<br>x</br>", "\n<br>x</br>"),
    page_case("element with an empty CDATA child has both tags", "<p:x xmlns:p='urn:q'><![CDATA[]]></p:x>",
              "\n<p:x xmlns:p=\"urn:q\"><![CDATA[]]></p:x>"),

    # Namespaces.
    page_case("prefix of the root's declaration is kept without a declaration", "<h:p>x</h:p>", "\n<h:p>x</h:p>",
              attrs=' enable-direct-call="yes" xmlns:h="urn:h"'),
    page_case("own declarations are written", '<h:p xmlns:h="urn:h" xmlns="urn:d"><b/></h:p>',
              '\n<h:p xmlns:h="urn:h" xmlns="urn:d"><b /></h:p>'),
    page_case("namespace uri with quote characters and an ampersand", "<a xmlns:q='urn:&quot;&apos;&amp;'/>",
              '\n<a xmlns:q="urn:&quot;\'&#38;"></a>'),

    # Attributes: the whole value, escaped, always between quotation marks.
    page_case("attributes in order", '<a href="x.html" class="c" id="i">t</a>',
              '\n<a href="x.html" class="c" id="i">t</a>'),
    page_case("prefixed attribute", '<a xmlns:x="urn:x" x:k="v" xml:lang="ja"/>',
              '\n<a xmlns:x="urn:x" x:k="v" xml:lang="ja"></a>'),
    page_case("empty attribute value", '<a b=""/>', '\n<a b=""></a>'),
    page_case("ampersand and less-than stay references", '<a href="?a=1&amp;b=2" t="1&lt;2&gt;0"/>',
              '\n<a href="?a=1&amp;b=2" t="1&lt;2&gt;0"></a>'),
    page_case("escaped reference stays escaped", '<input value="a&amp;copy;b"/>', '\n<input value="a&amp;copy;b" />'),
    page_case("quote characters", "<a t='say \"hi\"' u=\"it's\" v='both &apos; and &quot;'/>",
              '\n<a t="say &quot;hi&quot;" u="it\'s" v="both \' and &quot;"></a>'),
    page_case("entity references in a value are expanded, the whole value written",
              '<a t="x&f;y" u="&f;z" data-a="A &brand; B" e="&e;"/>',
              '\n<a t="xFFy" u="FFz" data-a="A Brand &amp; Co B" e="E&gt;E"></a>',
              prolog='<!DOCTYPE p:template [<!ENTITY f "FF"><!ENTITY e "E&#62;E">'
                     '<!ENTITY brand "Brand &#38;#38; Co">]>'),
    page_case("character references in a value", '<a t="&#65;&#x3C;&#34;"/>', '\n<a t="A&lt;&quot;"></a>'),

    # Text and the other nodes.
    page_case("text with markup characters is escaped", "<p>a &lt; b &amp; c &gt; d \"e\" 'f'</p>",
              "\n<p>a &lt; b &amp; c &gt; d \"e\" 'f'</p>"),
    page_case("text outside any element", "before<b/>after", "\nbefore<b></b>after"),
    page_case("comment is written as a comment", "<p><!-- a<b & c --></p>", "\n<p><!-- a<b & c --></p>"),
    page_case("processing instruction is written as one", '<p><?php echo "<x>"; ?><?empty?></p>',
              '\n<p><?php echo "<x>"; ?><?empty?></p>'),
    page_case("CDATA section is written as one", "<p><![CDATA[<b>&]]></p>", "\n<p><![CDATA[<b>&]]></p>"),
    page_case("entity reference is written as its escaped replacement", "<p>&e;</p>", "\n<p>E&gt;E</p>",
              prolog=DOCTYPE),
    page_case("character references arrive as text", "<p>&#65;&#x42;</p>", "\n<p>AB</p>"),
    page_case("non-ASCII text of a page declaring its encoding",
              "<p>caf\u00e9</p>", "\n<p>caf\u00e9</p>", prolog='<?xml version="1.0" encoding="UTF-8"?>'),
    page_case("non-ASCII text of a page without an encoding declaration", "<p>caf\u00e9</p>", "\n<p>caf&#xE9;</p>"),

    # Script and style: raw text, as browsers read it.
    page_case("script text and CDATA are written unescaped",
              "<script>if (1 &lt; 2 &amp;&amp; 3 > 2) go();<![CDATA[ if (a < b && c) x(); ]]></script>",
              "\n<script>if (1 < 2 && 3 > 2) go(); if (a < b && c) x(); </script>"),
    page_case("style text is written unescaped", "<style>a &gt; b { content: \"&amp;\" }</style>",
              '\n<style>a > b { content: "&" }</style>'),
    page_case("XHTML script is raw too", '<script xmlns="%s"><![CDATA[a < b]]></script>' % XHTML_NS,
              '\n<script xmlns="%s">a < b</script>' % XHTML_NS),
    page_case("SVG script keeps XML escaping", '<svg:script xmlns:svg="%s">a &lt; b</svg:script>' % SVG_NS,
              '\n<svg:script xmlns:svg="%s">a &lt; b</svg:script>' % SVG_NS),
    page_case("a comment in a script stays a comment", "<script><!-- x --></script>",
              "\n<script><!-- x --></script>"),
    page_case("text next to a script is escaped", "<p>&lt;<script>&lt;</script>&lt;</p>",
              "\n<p>&lt;<script><</script>&lt;</p>"),
    page_case("an include in a script is written unchanged", "<script><p:include uri=\"code.js\"/></script>",
              "\n<script>if (a < b) {}</script>", files={"code.js": "if (a < b) {}"}),

    # The document type declaration.
    page_case("doctype is written before the content", "<html/>", "\n<!DOCTYPE html>\n<html></html>",
              prolog="<!DOCTYPE html>"),
    page_case("doctype with public and system ids", "<html/>",
              '\n<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" '
              '"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">\n<html></html>',
              prolog='<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" '
                     '"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">'),
    page_case("doctype with a system id only", "<x/>", '\n<!DOCTYPE x SYSTEM "x.dtd">\n<x></x>',
              prolog='<!DOCTYPE x SYSTEM "x.dtd">'),
    page_case("doctype declaring entities is written without them", "<p>&nbsp;</p>",
              "\n<!DOCTYPE html>\n<p>&#xA0;</p>", prolog='<!DOCTYPE html [<!ENTITY nbsp "&#160;">]>'),
    page_case("doctype naming the template root only declares the page's entities", "<p>&f;</p>",
              "\n<p>FF</p>", prolog=DOCTYPE),

    # Blank text is content in a template.
    page_case("blank text between elements is kept", "<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>",
              "\n<ul>\n  <li>a</li>\n  <li>b</li>\n</ul>"),
    page_case("space between inline elements is kept", "<p><b>bold</b> <i>italic</i></p>",
              "\n<p><b>bold</b> <i>italic</i></p>"),
    page_case("blank text around tasks is kept", "<p>%s %s</p>\n" % (include("part.txt"), include("part.txt")),
              "\n<p>PART PART</p>\n"),
    page_case("root attributes and declarations are not written", "<p/>", "\n<p></p>",
              attrs=' enable-direct-call="yes" class="x" xmlns:h="urn:h"'),
]

if __name__ == "__main__":
    run_table(CASES)
