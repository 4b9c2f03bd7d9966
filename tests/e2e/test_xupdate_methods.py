"""The methods attribute of modifications: a request of another method runs
no command of the page, reads and locks no stored file, and answers 405 with
the accepted methods in an Allow line.

A request that would change data and that another site's page sent (a
form posted from elsewhere, as the browser tells in Sec-Fetch-Site or,
without that header, in Origin) is refused the same way with 403, after the
methods check; GET, HEAD and OPTIONS never are, nor a command that says
cross-site="allow", nor an origin that PELM_TRUSTED_ORIGINS lists."""

from harness import error_page, run_table
from xupdate_support import B, C, action, connect, detail_text, list_of, mods, page, xcase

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


def from_another_site(told):
    return error_page("The request came from another site.(%s)" % detail_text(told), status="403 Forbidden")


HOST = {"HTTP_HOST": "shop.example"}
CROSS = dict(HOST, HTTP_SEC_FETCH_SITE="cross-site", HTTP_ORIGIN="https://evil.example")
POSTED = mods(REMOVE, attrs=methods("POST"))
# A command that would read a file that is not there while it is set up:
# refused first, it reads nothing.
READS_MISSING = mods(connect("gone.xml") + '<xu:variable name="v" select="/x"/>' + action("remove", "/x"))


def origin(value, **more):
    return dict(HOST, HTTP_ORIGIN=value, **more)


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

    # Another site's form: refused, whatever the command would touch.
    xcase("a post from another site's page", page(POSTED), from_another_site("Sec-Fetch-Site: cross-site"),
          stdin="a=1", env=CROSS),
    xcase("a post from a sister site's page", page(mods(REMOVE)), from_another_site("Sec-Fetch-Site: same-site"),
          stdin="a=1", env=dict(HOST, HTTP_SEC_FETCH_SITE="same-site")),
    xcase("a post from the site's own page", page(POSTED), stdin="a=1",
          env=dict(HOST, HTTP_SEC_FETCH_SITE="same-origin", HTTP_ORIGIN="http://shop.example"), after=CHANGED),
    xcase("a post without either header", page(POSTED), stdin="a=1", env=HOST, after=CHANGED),
    xcase("a stored file under another request's lock is not waited for", page(POSTED),
          from_another_site("Sec-Fetch-Site: cross-site"), stdin="a=1", env=CROSS, dirs=("data.xml.d",)),
    xcase("a stored file is not read", page(READS_MISSING), from_another_site("Sec-Fetch-Site: cross-site"),
          stdin="a=1", env=CROSS),
    xcase("a later command refused: the earlier one changes nothing", page(mods(REMOVE), READS_MISSING),
          from_another_site("Sec-Fetch-Site: cross-site"), stdin="a=1", env=CROSS),
    # Without Sec-Fetch-Site, Origin tells.
    xcase("origin on another port", page(POSTED), from_another_site("Origin: http://shop.example:8080"),
          stdin="a=1", env=origin("http://shop.example:8080")),
    xcase("origin of another scheme", page(POSTED), from_another_site("Origin: https://shop.example"),
          stdin="a=1", env=origin("https://shop.example")),
    xcase("origin null", page(POSTED), from_another_site("Origin: null"), stdin="a=1", env=origin("null")),
    xcase("own origin with its default port, host in capitals", page(POSTED), stdin="a=1",
          env=origin("http://SHOP.example:80"), after=CHANGED),
    xcase("own origin over https", page(POSTED), stdin="a=1",
          env=origin("https://shop.example", HTTPS="on", HTTP_HOST="shop.example:443"), after=CHANGED),
    # What is not refused.
    xcase("a get from another site changes data", page(mods(REMOVE)), env=dict(CROSS, REQUEST_METHOD="GET"),
          after=CHANGED),
    xcase("the methods check comes first", page(POSTED), refused("POST", "PUT"), env=dict(CROSS, REQUEST_METHOD="PUT")),
    xcase("a command open to other sites", page(mods(REMOVE, attrs=' cross-site="allow"')), stdin="a=1", env=CROSS,
          after=CHANGED),
    xcase("another value of cross-site", page(mods(REMOVE, attrs=' cross-site="yes"')),
          error_page("The unjust attribute was detected.(modifications::cross-site)"), stdin="a=1", env=HOST),
    xcase("a trusted origin", page(POSTED), stdin="a=1",
          env=dict(CROSS, HTTP_ORIGIN="https://sister.example",
                   PELM_TRUSTED_ORIGINS="https://partner.example, https://sister.example"),
          after=CHANGED),
    xcase("an origin the trusted list does not hold", page(POSTED), from_another_site("Origin: https://evil.example"),
          stdin="a=1", env=origin("https://evil.example", PELM_TRUSTED_ORIGINS="https://sister.example")),
]

if __name__ == "__main__":
    run_table(CASES)
