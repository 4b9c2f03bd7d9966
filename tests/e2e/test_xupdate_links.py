"""Stored files reached through symbolic links: the link stays a link and
the file it leads to takes the new content, replaced atomically in its own
directory, where its temporary file and lock are made too."""

from harness import error_page, run_table
from xupdate_support import B, C, LIST, action, command_page, connect, list_of, mods, page, unusable, xcase

REMOVE_FIRST = command_page(action("remove", "/list/item[1]"))
CHANGED = list_of(B, C)
MISSING = "The file did not exist.({root}/data.xml)"
GONE = unusable("data.xml", "the file does not exist")

CASES = [
    xcase("a link to a file beside it", REMOVE_FIRST, files={"real.xml": LIST}, links={"data.xml": "real.xml"},
          after={"real.xml": CHANGED}),
    xcase("a link into another directory", REMOVE_FIRST, files={"store/real.xml": LIST},
          links={"data.xml": "store/real.xml"}, after={"store/real.xml": CHANGED}),
    xcase("an absolute link", REMOVE_FIRST, files={"store/real.xml": LIST},
          links={"data.xml": "{root}/store/real.xml"}, after={"store/real.xml": CHANGED}),
    xcase("a chain of two links", REMOVE_FIRST, files={"store/real.xml": LIST},
          links={"data.xml": "mid.xml", "mid.xml": "store/real.xml"}, after={"store/real.xml": CHANGED}),
    xcase("a link to a file in a linked directory", REMOVE_FIRST, files={"store/real.xml": LIST},
          links={"data.xml": "alias/real.xml", "alias": "store"}, after={"store/real.xml": CHANGED}),
    xcase("a link that leads nowhere", REMOVE_FIRST, error_page(MISSING, GONE), files={},
          links={"data.xml": "gone.xml"}),
    xcase("a command over two linked files",
          page(mods(connect("a.xml") + action("remove", "/list/item[1]") +
                    connect("b.xml") + action("remove", "/list/item[3]"))),
          files={"store/a.xml": LIST, "store/b.xml": LIST}, links={"a.xml": "store/a.xml", "b.xml": "store/b.xml"},
          after={"store/a.xml": CHANGED, "store/b.xml": list_of('<item n="1">a</item>', B)}),
]

if __name__ == "__main__":
    run_table(CASES)
