"""Builders for XUpdate pages and cases: a viewer page whose root holds
modifications commands, stored files in the library's formatted layout, and
cases that require no temporary file or lock directory to remain beside
any stored file of the fixture."""

from harness import ABSENT, Case
from pages import NS, XUPDATE

XU = 'xmlns:xu="%s"' % XUPDATE
DECLARATION = '<?xml version="1.0"?>\n'
# The response of a viewer page that has only modifications commands.
DONE = "\n"


def mods(body: str, version: str = "1.0", attrs: str = "") -> str:
    version_attr = "" if version is None else ' version="%s"' % version
    return "<xu:modifications %s%s%s>%s</xu:modifications>" % (XU, version_attr, attrs, body)


def connect(href: str = "data.xml") -> str:
    return '<p:connect href="%s"/>' % href


def action(name: str, select: str = None, content: str = "", attrs: str = "") -> str:
    select_attr = "" if select is None else ' select="%s"' % select
    return "<xu:%s%s%s>%s</xu:%s>" % (name, select_attr, attrs, content, name)


def page(*commands: str) -> str:
    """A viewer page with the commands directly under its root."""
    return "<p:viewer %s>%s</p:viewer>" % (NS, "".join(commands))


def command_page(*body: str) -> str:
    """A viewer page with one command that connects to data.xml first."""
    return page(mods(connect() + "".join(body)))


def stored(*lines: str) -> str:
    """A stored file as the library's formatted dump writes it."""
    return DECLARATION + "".join(line + "\n" for line in lines)


def untouched_beside(files, dirs=()) -> dict:
    """ABSENT for the temporary file and lock directory of every stored
    file, except lock directories the case itself created."""
    after = {}
    for path in files:
        if path.endswith(".xml") and path != "page.xml":
            after[path + ".temp"] = ABSENT
            after[path + ".old"] = ABSENT
            after[path + ".commit"] = ABSENT
            if path + ".d" not in dirs:
                after[path + ".d"] = ABSENT
    return after


def xcase(name, page_text, stdout=DONE, files=None, after=None, query=None, env=None, stdin="", dirs=(),
          links=None, stderr_contains=(), stderr_lacks=(), kept=()):
    fixture = {"page.xml": page_text}
    fixture.update(files if files is not None else {"data.xml": LIST})
    expected = untouched_beside(list(fixture) + list(links or {}), dirs)
    expected.update(after or {})
    environment = dict(env or {})
    if query is not None:
        environment["QUERY_STRING"] = query
    if stdin:
        environment.setdefault("REQUEST_METHOD", "POST")
        environment.setdefault("CONTENT_TYPE", "application/x-www-form-urlencoded")
        environment.setdefault("CONTENT_LENGTH", str(len(stdin)))
    return Case(name, files=fixture, env=environment, stdout=stdout, stdin=stdin, after=expected, dirs=dirs,
                links=dict(links or {}), stderr_contains=stderr_contains, stderr_lacks=stderr_lacks, kept=kept)


# The stored file most cases change: a list of three items.
LIST = '<list><item n="1">a</item><item n="2">b</item><item n="3">c</item></list>\n'


def list_of(*items: str) -> str:
    """The LIST file as written back, with items as formatted lines."""
    return stored("<list>", *("  " + item for item in items), "</list>")


A, B, C = '<item n="1">a</item>', '<item n="2">b</item>', '<item n="3">c</item>'


def detail_text(text: str) -> str:
    """A detail as the error page writes it."""
    for raw, escaped in (("&", "&amp;"), ('"', "&quot;"), ("<", "&lt;"), (">", "&gt;"), (" ", "&nbsp;")):
        text = text.replace(raw, escaped)
    return text


def no_node(select: str) -> str:
    """Error 23 for the selection that found no node fit for the change."""
    return "The node-set was not found by the specified XPath expression.(%s)" % detail_text(select)


def unusable(name: str, cause: str) -> str:
    """The note after a stored file's error: why the file could not be used."""
    return "The stored file could not be used.(%s)" % detail_text("{root}/%s: %s" % (name, cause))
