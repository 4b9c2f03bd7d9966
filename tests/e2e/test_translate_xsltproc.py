"""Translate results against xsltproc: every stylesheet of the corpus runs
once through a translate page and once through `xsltproc STYLESHEET INPUT`
on the same files (absolute paths, as the page resolves them), and the
page's body must be byte for byte what xsltproc writes. A stylesheet that
xsltproc refuses (it exits with a failure status) must give the error page.

The corpus covers what parsing decides (blank text, entities, DTD attribute
defaults, CDATA), the EXSLT modules, the output settings and encodings, and
the ordinary work of stylesheets: document(), keys, numbering, sorting."""

import os
import shutil
import subprocess
import tempfile
import unittest
from dataclasses import dataclass, field
from typing import Dict, Union

from harness import Case, lay_out, run_case, run_suite
from pages import output, translate, viewer

XSL = "http://www.w3.org/1999/XSL/Transform"
HEAD = b"Content-type: text/html\n\n"


@dataclass
class Sheet:
    name: str
    style: Union[str, bytes]
    source: Union[str, bytes] = "<doc/>"
    files: Dict[str, Union[str, bytes]] = field(default_factory=dict)
    # xsltproc refuses it: the page must answer with the error page.
    refused: bool = False


def sheet(body: str, out: str = 'method="xml"', top: str = "", ns: str = "", attrs: str = "",
          doctype: str = "") -> str:
    """A stylesheet with the output settings out, the top-level elements top
    and body as the template of the root."""
    return ('%s<xsl:stylesheet version="1.0" xmlns:xsl="%s"%s%s><xsl:output %s/>%s'
            '<xsl:template match="/">%s</xsl:template></xsl:stylesheet>' % (doctype, XSL, ns, attrs, out, top, body))


def text(body: str, top: str = "", ns: str = "", attrs: str = "") -> str:
    return sheet(body, 'method="text"', top, ns, attrs)


def exslt(prefix: str, uri: str, body: str, top: str = "") -> str:
    return text(body, top, ns=' xmlns:%s="%s"' % (prefix, uri), attrs=' extension-element-prefixes="%s"' % prefix)


SPACED = "<doc>\n  <a> </a>\n  <b>  x  </b>\n  <c>\n    <d/>\n  </c>\n</doc>\n"
COPY = '<xsl:copy-of select="."/>'
ITEMS = "<doc>%s</doc>" % "".join('<item n="%d" g="%s">%s</item>' % (n, g, w) for n, g, w in (
    (3, "b", "pear"), (10, "a", "Apple"), (1, "b", "fig"), (22, "a", "apple"), (7, "c", "Banana")))
JAPANESE = "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\uff08\u534a\u89d2\uff71\uff72\uff09"
EXTERNAL_DTD = '<!ATTLIST item kind CDATA "plain"><!ENTITY who "the author">'

CORPUS = [
    # Blank text: kept by the parser, decided by the stylesheet.
    Sheet("whitespace-only text kept by default", sheet(COPY), SPACED),
    Sheet("strip-space of all elements", sheet(COPY, top='<xsl:strip-space elements="*"/>'), SPACED),
    Sheet("preserve-space overrides strip-space", sheet(COPY, top='<xsl:strip-space elements="*"/>'
                                                                  '<xsl:preserve-space elements="a c"/>'), SPACED),
    Sheet("text output keeps the spaces", text('<xsl:for-each select="//text()">[<xsl:value-of select="."/>]'
                                               '</xsl:for-each>'), SPACED),
    Sheet("an all-blank result", text('<xsl:copy-of select="doc/c/text()"/>'), SPACED),
    Sheet("xml:space in the source", sheet(COPY, top='<xsl:strip-space elements="*"/>'),
          '<doc><p xml:space="preserve"> <i/> </p><q> <i/> </q></doc>'),
    Sheet("blank text of a document() document", sheet('<xsl:copy-of select="document(\'other.xml\')"/>'),
          files={"other.xml": SPACED}),
    Sheet("blank text of an included stylesheet",
          '<xsl:stylesheet version="1.0" xmlns:xsl="%s"><xsl:include href="part.xsl"/>'
          '<xsl:output method="text"/></xsl:stylesheet>' % XSL, SPACED,
          files={"part.xsl": text('<xsl:for-each select="doc/*"><xsl:text> - </xsl:text>'
                                  '<xsl:value-of select="."/>\n</xsl:for-each>')}),

    # Entities, DTD attribute defaults, CDATA.
    Sheet("namespace declared through an entity",
          '<!DOCTYPE xsl:stylesheet [<!ENTITY xsl "%s"><!ENTITY nbsp "&#160;">]>'
          '<xsl:stylesheet version="1.0" xmlns:xsl="&xsl;"><xsl:output method="xml" encoding="US-ASCII"/>'
          '<xsl:template match="/"><r>a&nbsp;b</r></xsl:template></xsl:stylesheet>' % XSL),
    Sheet("internal entities of the source", sheet(COPY),
          '<!DOCTYPE doc [<!ENTITY greet "hello <b>world</b>">]><doc>&greet;, &greet;</doc>'),
    Sheet("external entity of the source", text('<xsl:value-of select="doc"/>'),
          '<!DOCTYPE doc [<!ENTITY part SYSTEM "part.txt">]><doc>[&part;]</doc>', files={"part.txt": "from a file"}),
    Sheet("attribute defaults of the internal subset", text('<xsl:for-each select="doc/item">'
                                                            '<xsl:value-of select="concat(@kind, \',\')"/>'
                                                            '</xsl:for-each>'),
          '<!DOCTYPE doc [<!ATTLIST item kind CDATA "plain">]><doc><item/><item kind="bold"/></doc>'),
    Sheet("attribute defaults and entities of an external DTD",
          text('<xsl:value-of select="concat(doc/item/@kind, \' by \', doc)"/>'),
          '<!DOCTYPE doc SYSTEM "doc.dtd"><doc>&who;<item/></doc>', files={"doc.dtd": EXTERNAL_DTD}),
    Sheet("CDATA of the source as text", sheet(COPY), "<doc><![CDATA[a < b & c]]> and <![CDATA[]]>d</doc>"),
    Sheet("cdata-section-elements", sheet('<out><s><xsl:value-of select="doc"/></s></out>',
                                          'method="xml" cdata-section-elements="s"'), "<doc>a ]]&gt; b</doc>"),
    Sheet("id() through a DTD", text('<xsl:value-of select="id(\'k2\')"/>'),
          '<!DOCTYPE doc [<!ATTLIST e id ID #IMPLIED>]><doc><e id="k1">one</e><e id="k2">two</e></doc>'),

    # EXSLT, module by module.
    Sheet("exsl node-set and object-type",
          exslt("exsl", "http://exslt.org/common",
                '<xsl:value-of select="count(exsl:node-set($t)/*)"/>,<xsl:value-of select="exsl:object-type($t)"/>',
                top='<xsl:variable name="t"><a/><b/><c/></xsl:variable>')),
    Sheet("str tokenize, replace, padding, split, concat, align",
          exslt("str", "http://exslt.org/strings",
                '<xsl:for-each select="str:tokenize(\'a,b;;c\', \',;\')">[<xsl:value-of select="."/>]'
                '</xsl:for-each>|<xsl:value-of select="str:replace(\'a-b-c\', \'-\', \'+\')"/>'
                '|<xsl:value-of select="str:padding(5, \'ab\')"/>|<xsl:value-of select="count(str:split(\'a  b c\'))"/>'
                '|<xsl:value-of select="str:concat(//item)"/>|<xsl:value-of select="str:align(\'x\', \'....\', \'right\')"/>'
                '|<xsl:value-of select="str:encode-uri(\'a b/\u00e9\', true())"/>'), ITEMS),
    Sheet("func function",
          '<xsl:stylesheet version="1.0" xmlns:xsl="%s" xmlns:func="http://exslt.org/functions" '
          'xmlns:my="urn:my" extension-element-prefixes="func"><xsl:output method="text"/>'
          '<func:function name="my:twice"><xsl:param name="x"/><func:result select="$x * 2"/></func:function>'
          '<xsl:template match="/"><xsl:value-of select="my:twice(21)"/></xsl:template></xsl:stylesheet>' % XSL),
    Sheet("math max, min, abs, sqrt, power, highest",
          exslt("math", "http://exslt.org/math",
                '<xsl:value-of select="math:max(//@n)"/>,<xsl:value-of select="math:min(//@n)"/>,'
                '<xsl:value-of select="math:abs(-2.5)"/>,<xsl:value-of select="math:sqrt(16)"/>,'
                '<xsl:value-of select="math:power(2, 10)"/>,<xsl:value-of select="math:highest(//@n)"/>'), ITEMS),
    Sheet("set distinct, intersection, leading, has-same-node",
          exslt("set", "http://exslt.org/sets",
                '<xsl:value-of select="count(set:distinct(//@g))"/>,'
                '<xsl:value-of select="count(set:intersection(//item[@g=\'a\'], //item[@n&gt;5]))"/>,'
                '<xsl:value-of select="count(set:leading(//item, //item[@g=\'c\']))"/>,'
                '<xsl:value-of select="set:has-same-node(//item, //item[1])"/>'), ITEMS),
    Sheet("date add, difference, fields of fixed dates",
          exslt("date", "http://exslt.org/dates-and-times",
                '<xsl:value-of select="date:add(\'2024-01-31\', \'P1M\')"/>,'
                '<xsl:value-of select="date:difference(\'2024-01-01\', \'2024-03-01\')"/>,'
                '<xsl:value-of select="date:year(\'2026-12-21T10:00:00Z\')"/>,'
                '<xsl:value-of select="date:day-name(\'2026-12-21\')"/>,'
                '<xsl:value-of select="date:add-duration(\'P1D\', \'PT36H\')"/>')),
    Sheet("dyn evaluate and map",
          exslt("dyn", "http://exslt.org/dynamic",
                '<xsl:value-of select="dyn:evaluate(\'count(//item)\')"/>,'
                '<xsl:for-each select="dyn:map(//item, \'@n * 2\')"><xsl:value-of select="."/>;</xsl:for-each>'),
          ITEMS),
    Sheet("saxon expression and eval",
          exslt("saxon", "http://icl.com/saxon",
                '<xsl:value-of select="saxon:eval(saxon:expression(\'1 + 2\'))"/>')),
    Sheet("crypto md5 and sha1",
          exslt("crypto", "http://exslt.org/crypto",
                '<xsl:value-of select="crypto:md5(\'pelm\')"/>,<xsl:value-of select="crypto:sha1(\'pelm\')"/>')),

    # Output settings.
    Sheet("xml indented", sheet('<out><a><b>x</b><c/></a>text<d/></out>', 'method="xml" indent="yes"')),
    Sheet("html indented", sheet('<html><head><title>t</title></head><body><div><p>a</p><p>b<br/>c</p></div>'
                                 '</body></html>', 'method="html" indent="yes"')),
    Sheet("xml doctype public and system", sheet('<out/>', 'method="xml" doctype-public="-//P//DTD O//EN" '
                                                           'doctype-system="o.dtd"')),
    Sheet("html doctype", sheet('<html><body>x</body></html>', 'method="html" '
                                'doctype-public="-//W3C//DTD HTML 4.01//EN" '
                                'doctype-system="http://www.w3.org/TR/html4/strict.dtd"')),
    Sheet("xml standalone and no declaration", sheet('<out>\u00e9</out>', 'method="xml" standalone="yes"') +
          "<!-- -->"),
    Sheet("html special characters and attributes",
          sheet('<html><body><p title="a&amp;b &quot;c&quot;">&lt;x&gt; \u00a0 \u00e9</p>'
                '<option selected="selected">o</option><script>if (a &lt; b) x();</script></body></html>',
                'method="html"')),
    Sheet("disable-output-escaping", sheet('<out><xsl:text disable-output-escaping="yes">&lt;raw/&gt;</xsl:text>'
                                           '<xsl:text>&lt;kept/&gt;</xsl:text></out>')),
    Sheet("comments and processing instructions",
          sheet('<xsl:comment> c </xsl:comment><xsl:processing-instruction name="pi">x="1"'
                '</xsl:processing-instruction><out/>')),

    # Output encodings.
    Sheet("UTF-8 output", sheet('<out><xsl:value-of select="doc"/></out>', 'method="xml" encoding="UTF-8"'),
          "<doc>%s \u00e9 \U0001F600</doc>" % JAPANESE),
    Sheet("ISO-8859-1 output with characters it lacks",
          sheet('<out><xsl:value-of select="doc"/></out>', 'method="xml" encoding="ISO-8859-1"'),
          "<doc>caf\u00e9 %s</doc>" % JAPANESE),
    Sheet("Shift_JIS output", sheet('<out><xsl:value-of select="doc"/></out>', 'method="xml" encoding="Shift_JIS"'),
          "<doc>%s</doc>" % JAPANESE),
    Sheet("EUC-JP output", sheet('<out><xsl:value-of select="doc"/></out>', 'method="xml" encoding="EUC-JP"'),
          "<doc>%s</doc>" % JAPANESE),
    Sheet("html in Shift_JIS gets its meta element",
          sheet('<html><head><title>t</title></head><body><xsl:value-of select="doc"/></body></html>',
                'method="html" encoding="Shift_JIS"'), "<doc>%s</doc>" % JAPANESE),
    Sheet("text in EUC-JP", sheet('<xsl:value-of select="doc"/>', 'method="text" encoding="EUC-JP"'),
          "<doc>%s</doc>" % JAPANESE),
    Sheet("UTF-16 output", sheet('<out><xsl:value-of select="doc"/></out>', 'method="xml" encoding="UTF-16"'),
          "<doc>%s</doc>" % JAPANESE),
    Sheet("text in ISO-8859-1 with characters it lacks",
          sheet('<xsl:value-of select="doc"/>', 'method="text" encoding="ISO-8859-1"'),
          "<doc>caf\u00e9 %s</doc>" % JAPANESE),
    Sheet("xhtml output", sheet('<html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head>'
                                '<body><p>a<br/>b</p><p/></body></html>',
                                'method="xhtml" doctype-public="-//W3C//DTD XHTML 1.0 Strict//EN" '
                                'doctype-system="http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd"')),
    Sheet("html without an encoding", sheet('<html><head><title>\u00e9</title></head><body>\u00e9 %s</body></html>'
                                            % JAPANESE, 'method="html"')),
    Sheet("empty xml result", sheet('<xsl:apply-templates select="nothing"/>')),
    Sheet("empty html result", sheet('', 'method="html"')),
    Sheet("source in Shift_JIS", sheet('<out><xsl:value-of select="doc"/></out>', 'method="xml" encoding="UTF-8"'),
          ('<?xml version="1.0" encoding="Shift_JIS"?><doc>%s</doc>' % JAPANESE).encode("shift_jis")),

    # Messages.
    Sheet("message without terminate", text('<xsl:message>note</xsl:message>done')),
    Sheet("message terminate yes", text('before<xsl:message terminate="yes">stop</xsl:message>after'),
          refused=True),

    # document() with relative paths.
    Sheet("document relative to the stylesheet", text('<xsl:value-of select="document(\'data/other.xml\')/o"/>'),
          files={"data/other.xml": "<o>beside the stylesheet</o>"}),
    Sheet("document relative to the source node",
          text('<xsl:value-of select="document(doc/@href)/o"/>|<xsl:value-of select="document(\'\')/*/@version"/>'),
          '<doc href="sub/o.xml"/>', files={"sub/o.xml": "<o>beside the source</o>"}),
    Sheet("document of a missing file", text('[<xsl:value-of select="count(document(\'none.xml\'))"/>]')),

    # Keys, numbering, sorting.
    Sheet("keys", text('<xsl:for-each select="//item[generate-id() = generate-id(key(\'g\', @g)[1])]">'
                       '<xsl:value-of select="@g"/>=<xsl:value-of select="count(key(\'g\', @g))"/>;</xsl:for-each>',
                       top='<xsl:key name="g" match="item" use="@g"/>'), ITEMS),
    Sheet("numbering", text('<xsl:for-each select="//item"><xsl:number format="i. "/><xsl:number value="@n" '
                            'format="A "/><xsl:number value="@n * 1000" grouping-separator="," grouping-size="3"/>'
                            '<xsl:text>&#10;</xsl:text></xsl:for-each>'), ITEMS),
    Sheet("multi-level numbering", text('<xsl:for-each select="//s"><xsl:number level="multiple" count="s" '
                                        'format="1.a "/></xsl:for-each>'),
          "<doc><s><s/><s><s/></s></s><s/></doc>"),
    Sheet("sorting", text('<xsl:for-each select="//item"><xsl:sort select="@g"/><xsl:sort select="@n" '
                          'data-type="number" order="descending"/><xsl:value-of select="."/>,</xsl:for-each>|'
                          '<xsl:for-each select="//item"><xsl:sort select="." case-order="upper-first"/>'
                          '<xsl:value-of select="."/>,</xsl:for-each>'), ITEMS),

    Sheet("generate-id, system properties, unparsed entities",
          text('<xsl:for-each select="//*"><xsl:value-of select="generate-id()"/>,</xsl:for-each>'
               '<xsl:value-of select="system-property(\'xsl:vendor\')"/>,'
               '<xsl:value-of select="system-property(\'xsl:version\')"/>,'
               '<xsl:value-of select="unparsed-entity-uri(\'pic\')"/>'),
          '<!DOCTYPE doc [<!NOTATION png SYSTEM "image/png"><!ENTITY pic SYSTEM "pic.png" NDATA png>]>'
          '<doc><a/><b/></doc>'),

    # Compilation.
    Sheet("recursive attribute sets",
          sheet('<out xsl:use-attribute-sets="a"/>', top='<xsl:attribute-set name="a" use-attribute-sets="b">'
                '<xsl:attribute name="x">1</xsl:attribute></xsl:attribute-set><xsl:attribute-set name="b" '
                'use-attribute-sets="a"/>'), refused=True),
    Sheet("imports with their precedence",
          '<xsl:stylesheet version="1.0" xmlns:xsl="%s"><xsl:import href="low.xsl"/><xsl:output method="text"/>'
          '<xsl:template match="b">high </xsl:template></xsl:stylesheet>' % XSL, "<doc><a/><b/></doc>",
          files={"low.xsl": '<xsl:stylesheet version="1.0" xmlns:xsl="%s"><xsl:template match="a">low '
                            '</xsl:template><xsl:template match="b">not this</xsl:template></xsl:stylesheet>'
                            % XSL}),
    # A module declared only by an imported or included stylesheet, or only
    # on an inner element, is there all the same.
    Sheet("EXSLT only in an imported stylesheet",
          '<xsl:stylesheet version="1.0" xmlns:xsl="%s"><xsl:import href="lib.xsl"/><xsl:output method="text"/>'
          '<xsl:template match="/"><xsl:apply-templates select="doc"/></xsl:template></xsl:stylesheet>' % XSL,
          "<doc>a b c</doc>",
          files={"lib.xsl": '<xsl:stylesheet version="1.0" xmlns:xsl="%s" xmlns:str="http://exslt.org/strings">'
                            '<xsl:template match="doc"><xsl:value-of select="count(str:tokenize(.))"/>'
                            '</xsl:template></xsl:stylesheet>' % XSL}),
    Sheet("EXSLT declared on an inner element of an included stylesheet",
          '<xsl:stylesheet version="1.0" xmlns:xsl="%s"><xsl:include href="part.xsl"/><xsl:output method="text"/>'
          '</xsl:stylesheet>' % XSL, ITEMS,
          files={"part.xsl": '<xsl:stylesheet version="1.0" xmlns:xsl="%s"><xsl:template match="/">'
                             '<xsl:value-of xmlns:math="http://exslt.org/math" select="math:max(//@n)"/>'
                             '</xsl:template></xsl:stylesheet>' % XSL}),
    Sheet("namespace alias", sheet('<o:out><xsl:attribute name="n">1</xsl:attribute></o:out>',
                                   top='<xsl:namespace-alias stylesheet-prefix="o" result-prefix="xsl"/>',
                                   ns=' xmlns:o="urn:alias"')),
]


def page_files(entry: Sheet) -> dict:
    files = {"page.xml": viewer(output(translate())), "style.xsl": entry.style, "in.xml": entry.source}
    files.update(entry.files)
    return files


def xsltproc(root: str) -> subprocess.CompletedProcess:
    return subprocess.run(["xsltproc", os.path.join(root, "style.xsl"), os.path.join(root, "in.xml")], cwd=root,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


class SameAsXsltproc(unittest.TestCase):
    def test_corpus(self):
        for entry in CORPUS:
            with self.subTest(sheet=entry.name):
                root = tempfile.mkdtemp(prefix="pelm-e2e-")
                try:
                    self.compare(entry, root)
                finally:
                    shutil.rmtree(root, ignore_errors=True)

    def compare(self, entry: Sheet, root: str) -> None:
        lay_out(Case(entry.name, files=page_files(entry)), root)
        expected = xsltproc(root)
        answer = run_case(Case(entry.name), root)
        self.assertEqual(answer.returncode, 0)
        if entry.refused:
            self.assertNotEqual(expected.returncode, 0, "xsltproc accepted it: %r" % expected.stdout)
            self.assertTrue(answer.stdout.startswith(b"Status: 500"), "expected the error page: %r" % answer.stdout)
            return
        self.assertEqual(expected.returncode, 0, "xsltproc refused it: %r" % expected.stderr)
        self.assertEqual(answer.stdout, HEAD + expected.stdout)


if __name__ == "__main__":
    raise SystemExit(0 if run_suite(SameAsXsltproc) else 1)
