"""XUpdate commands among the other tasks of a page: when they run, what
later tasks read, and what the page shows."""

from harness import error_page, run_table
from pages import output, stylesheet, template, translate, viewer
from xupdate_support import A, B, C, LIST, action, connect, list_of, mods, no_node, xcase

ITEMS = stylesheet('<xsl:for-each select="list/item"><xsl:value-of select="."/>,</xsl:for-each>')
LISTING = translate(source="data.xml", stylesheet="items.xsl")
APPEND = mods(connect() + action("append", "/list", '<item n="4">d</item>'))
FILES = {"data.xml": LIST, "items.xsl": ITEMS}
WITH_D = list_of(A, B, C, '<item n="4">d</item>')

CASES = [
    xcase("a translate after a command reads the changed file",
          template("<ul>%s%s</ul>" % (APPEND, LISTING)), "Content-type: text/html\n\n<ul>a,b,c,d,</ul>", files=FILES,
          after={"data.xml": WITH_D}),
    xcase("a translate before a command reads the file as it was",
          template("<ul>%s</ul>%s" % (LISTING, APPEND)), "Content-type: text/html\n\n<ul>a,b,c,</ul>", files=FILES,
          after={"data.xml": WITH_D}),
    xcase("a command deep in a template leaves nothing in its place",
          template("<div><p>%s</p></div>" % APPEND), "Content-type: text/html\n\n<div><p></p></div>", files=FILES,
          after={"data.xml": WITH_D}),
    xcase("a command after the output of a viewer runs after its tasks",
          viewer(output(LISTING) + APPEND), "Content-type: text/html\n\na,b,c,", files=FILES,
          after={"data.xml": WITH_D}),
    xcase("a command that fails hides the output of the tasks before it",
          viewer(output(LISTING) + mods(connect() + action("remove", "/list/none"))),
          error_page(no_node("/list/none")), files=FILES),
    xcase("a command inside an output is not run",
          viewer(output(LISTING + APPEND)), "Content-type: text/html\n\na,b,c,", files=FILES),
]

if __name__ == "__main__":
    run_table(CASES)
