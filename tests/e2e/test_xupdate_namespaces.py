"""Stored data in namespaces, selected by the prefixes that the page
declares where an action, a value-of or a variable stands: on the
modifications element, above it, or on the element itself. The page's
prefixes need not match the file's."""

import xml.etree.ElementTree as ElementTree

from harness import error_page, run_table
from pages import LIBRARY, NS, at, error_page_like
from xupdate_support import XU, action, connect, no_node, stored, xcase

SHOP = '<shop xmlns="urn:shop" xmlns:x="urn:extra"><item id="1">a</item><item id="2">b</item><x:note>n</x:note></shop>\n'
S = 'xmlns:s="urn:shop"'
NO_XPATH = "Cannot evaluate the XPath location path in the given context."
PARSE = "Parse error.(%s)" % at("modifications")


def shop(*lines):
    return stored('<shop xmlns="urn:shop" xmlns:x="urn:extra">', *("  " + line for line in lines), "</shop>")


def on_page(body, root_attrs="", mods_attrs=""):
    return '<p:viewer %s %s><xu:modifications %s version="1.0" %s>%s%s</xu:modifications></p:viewer>' % (
        NS, root_attrs, XU, mods_attrs, connect(), body)


FIRST_GONE = shop('<item id="2">b</item>', "<x:note>n</x:note>")

CASES = [
    xcase("a prefix declared on modifications", on_page(action("remove", "/s:shop/s:item[1]"), mods_attrs=S),
          files={"data.xml": SHOP}, after={"data.xml": FIRST_GONE}),
    xcase("a prefix declared on the page root", on_page(action("remove", "/s:shop/s:item[1]"), root_attrs=S),
          files={"data.xml": SHOP}, after={"data.xml": FIRST_GONE}),
    xcase("a prefix declared on the action", on_page(action("remove", "/s:shop/s:item[1]", attrs=" " + S)),
          files={"data.xml": SHOP}, after={"data.xml": FIRST_GONE}),
    xcase("two prefixes in one expression",
          on_page(action("update", "/s:shop/e:note", "m"), mods_attrs=S + ' xmlns:e="urn:extra"'),
          files={"data.xml": SHOP}, after={"data.xml": shop('<item id="1">a</item>', '<item id="2">b</item>',
                                                            "<x:note>m</x:note>")}),
    xcase("the nearest declaration of a prefix counts",
          on_page(action("remove", "/*/s:note", attrs=' xmlns:s="urn:extra"'), mods_attrs=S),
          files={"data.xml": SHOP}, after={"data.xml": shop('<item id="1">a</item>', '<item id="2">b</item>')}),
    xcase("a value-of with a prefix",
          on_page(action("update", "/s:shop/s:item[1]", '<xu:value-of select="count(/s:shop/s:item)"/>'),
                  mods_attrs=S),
          files={"data.xml": SHOP}, after={"data.xml": shop('<item id="1">2</item>', '<item id="2">b</item>',
                                                            "<x:note>n</x:note>")}),
    xcase("a variable select with a prefix",
          on_page('<xu:variable name="last" select="/s:shop/s:item[last()]/@id"/>' +
                  action("remove", "/s:shop/s:item[@id = $last]"), mods_attrs=S),
          files={"data.xml": SHOP}, after={"data.xml": shop('<item id="1">a</item>', "<x:note>n</x:note>")}),
    xcase("a prefix bound to another namespace selects nothing",
          on_page(action("remove", "/s:shop/s:item[1]"), mods_attrs='xmlns:s="urn:other"'),
          error_page(no_node("/s:shop/s:item[1]")), files={"data.xml": SHOP}),
    # A prefix declared on one action is not seen by the next one.
    xcase("a prefix of another action is not in scope",
          on_page(action("remove", "/s:shop/s:item[1]", attrs=" " + S) + action("remove", "/s:shop/s:item[1]")),
          error_page_like(LIBRARY, NO_XPATH), files={"data.xml": SHOP}),
    xcase("a value-of with an undeclared prefix",
          on_page(action("update", "/*[1]", '<xu:value-of select="count(/q:shop)"/>')),
          error_page_like(LIBRARY, NO_XPATH, PARSE), files={"data.xml": SHOP}),
]


def names_read_back(*expected):
    """A check of the stored file: its elements, read back, in document
    order, as (namespace, local name) pairs ("" for none), and the
    attributes of each without a namespace."""
    def check(content):
        seen = []
        for element in ElementTree.fromstring(content).iter():
            namespace, _, local = element.tag[1:].rpartition("}") if element.tag[0] == "{" else ("", "", element.tag)
            seen.append((namespace, local, tuple(sorted(element.attrib))))
        wanted = [(ns, local, tuple(attrs)) for ns, local, *attrs in expected]
        return None if seen == wanted else "read back as %r, built as %r" % (seen, wanted)
    return check


ROOTED = '<shop xmlns="urn:shop"><item id="1">a</item></shop>\n'
BARE = '<shop><item id="1">a</item></shop>\n'
SHOP_ROOT = ("urn:shop", "shop")
FIRST_ITEM = ("urn:shop", "item", "id")

# Elements built without a namespace and placed under a default namespace
# read back without one; nothing else changes.
ROUND_TRIPS = [
    xcase("a literal element without namespace appended under a default namespace",
          on_page(action("append", "/s:shop", '<plain n="1"><inner/></plain>'), mods_attrs=S),
          files={"data.xml": ROOTED},
          after={"data.xml": names_read_back(SHOP_ROOT, FIRST_ITEM, ("", "plain", "n"), ("", "inner"))}),
    xcase("an xupdate:element appended under a default namespace",
          on_page(action("append", "/s:shop", '<xu:element name="built"><xu:attribute name="k">v</xu:attribute>'
                                              '<xu:element name="deeper"/></xu:element>'), mods_attrs=S),
          files={"data.xml": ROOTED},
          after={"data.xml": names_read_back(SHOP_ROOT, FIRST_ITEM, ("", "built", "k"), ("", "deeper"))}),
    xcase("an element inserted before an element of the default namespace",
          on_page(action("insert-before", "/s:shop/s:item", "<plain/>"), mods_attrs=S),
          files={"data.xml": ROOTED},
          after={"data.xml": names_read_back(SHOP_ROOT, ("", "plain"), FIRST_ITEM)}),
    xcase("an element appended into an element without children",
          on_page(action("append", "/s:shop/s:item", "<plain/>"), mods_attrs=S),
          files={"data.xml": '<shop xmlns="urn:shop"><item id="1"/></shop>\n'},
          after={"data.xml": names_read_back(SHOP_ROOT, FIRST_ITEM, ("", "plain"))}),
    xcase("a default namespace inside the content, with an element without one below it",
          on_page(action("append", "/s:shop", '<plain><item xmlns="urn:shop"><bare xmlns=""/></item></plain>'), mods_attrs=S),
          files={"data.xml": ROOTED},
          after={"data.xml": names_read_back(SHOP_ROOT, FIRST_ITEM, ("", "plain"), ("urn:shop", "item"),
                                             ("", "bare"))}),
    xcase("an element of the default namespace declares nothing more",
          on_page(action("append", "/s:shop", '<item xmlns="urn:shop" id="2"/>'), mods_attrs=S),
          files={"data.xml": ROOTED},
          after={"data.xml": stored('<shop xmlns="urn:shop">', '  <item id="1">a</item>', '  <item id="2"/>',
                                    "</shop>")}),
    xcase("without a default namespace nothing is declared",
          on_page(action("append", "/shop", '<plain/>')),
          files={"data.xml": BARE},
          after={"data.xml": stored("<shop>", '  <item id="1">a</item>', "  <plain/>", "</shop>")}),
    xcase("a file already stored with elements in the default namespace is not rewritten for it",
          on_page(action("update", "/s:shop/s:item", "b"), mods_attrs=S),
          files={"data.xml": '<shop xmlns="urn:shop"><item id="1">a</item><old/></shop>\n'},
          after={"data.xml": stored('<shop xmlns="urn:shop">', '  <item id="1">b</item>', "  <old/>",
                                    "</shop>")}),
]

CASES += ROUND_TRIPS

if __name__ == "__main__":
    run_table(CASES)
