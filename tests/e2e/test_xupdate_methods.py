"""The methods attribute of modifications: a request of another method runs
no command of the page, reads and locks no stored file, and answers 405 with
the accepted methods in an Allow line."""

from harness import error_page, run_table
from xupdate_support import B, C, action, connect, list_of, mods, page, xcase

REMOVE = connect() + action("remove", "/list/item[1]")
CHANGED = {"data.xml": list_of(B, C)}
UNJUST = "The unjust attribute was detected.(modifications::methods)"


def refused(allowed, method="GET"):
    named = "The request method %s is not allowed here; allowed: %s." % (method, allowed)
    if method is None:
        named = "The request method is not allowed here; allowed: %s." % allowed
    text = error_page(named, status="405 Method Not Allowed")
    return text.replace("Content-type:", "Allow: %s\nContent-type:" % allowed, 1)


def methods(value):
    return ' methods="%s"' % value


CASES = [
    xcase("a post runs a command for posts", page(mods(REMOVE, attrs=methods("POST"))), stdin="a=1", after=CHANGED),
    xcase("a get is refused", page(mods(REMOVE, attrs=methods("POST"))), refused("POST"),
          env={"REQUEST_METHOD": "GET"}),
    xcase("a request without a method is refused", page(mods(REMOVE, attrs=methods("POST"))),
          refused("POST", None)),
    xcase("the method's name is escaped", page(mods(REMOVE, attrs=methods("POST"))),
          refused("POST", "G&lt;b&gt;ET"), env={"REQUEST_METHOD": "G<b>ET"}),
    xcase("another refused method is named", page(mods(REMOVE, attrs=methods("POST"))),
          refused("POST", "DELETE"), env={"REQUEST_METHOD": "DELETE"}),
    xcase("names in any case, separated by blanks or commas",
          page(mods(REMOVE, attrs=methods("post, put  delete"))), refused("POST, PUT, DELETE"),
          env={"REQUEST_METHOD": "GET"}),
    xcase("another accepted method runs the command", page(mods(REMOVE, attrs=methods("POST PUT"))),
          env={"REQUEST_METHOD": "PUT"}, after=CHANGED),
    # Nothing runs or is read: neither the other command nor the value-of
    # of a file that is not there.
    xcase("a refused command stops every command of the page",
          page(mods(connect() + action("remove", "/list/item[3]")),
               mods(connect("gone.xml") + action("update", "/x", '<xu:value-of select="/x"/>'),
                    attrs=methods("POST"))),
          refused("POST"), env={"REQUEST_METHOD": "GET"}),
    xcase("a name that is no method name", page(mods(REMOVE, attrs=methods("PO$T"))), error_page(UNJUST),
          stdin="a=1"),
    xcase("an empty list", page(mods(REMOVE, attrs=methods(" , "))), error_page(UNJUST), stdin="a=1"),
    xcase("without the attribute every method runs the command", page(mods(REMOVE)),
          env={"REQUEST_METHOD": "GET"}, after=CHANGED),
]

if __name__ == "__main__":
    run_table(CASES)
