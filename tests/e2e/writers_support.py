"""A small site for tests in which many requests change one stored file:
a page that appends an entry numbered by a form field, a page that lists the
entries through a translate, and helpers to start, judge and inspect them.

Writers read their form body from a pipe, so a test can start many of them
and then release them all at the same moment by writing the bodies."""

import os
import subprocess
import xml.etree.ElementTree as ElementTree

from harness import program
from pages import output, stylesheet, translate, viewer
from xupdate_support import action, connect, mods, page

STORED = "log.xml"
WRITER = "append.pelm"
# A hit counter and a book of numbered entries, both computed from what the
# files held: what two writers read must never be the same.
COUNTER = "count.pelm"
COUNTED = "counter.xml"
NUMBERED = "book.xml"
READER = "list.pelm"
ERROR_TITLE = b"<title>Norvane Pelm Error Reports</title>"
# A viewer page that holds only a command answers with an empty line.
WRITTEN = b"\n"
LISTED = b"Content-type: text/html\n\n"

FORWARD = "a-then-b.pelm"
BACKWARD = "b-then-a.pelm"


def crossed(first, first_root, second, second_root):
    entry = '<e><xu:attribute name="by"><p:param-of name="n"/></xu:attribute></e>'
    return page(mods(connect(first) + '<xu:variable name="seen" select="count(/%s/e)"/>' % first_root +
                     action("append", "/" + first_root, entry) + connect(second) +
                     action("append", "/" + second_root, entry)))


SITE = {
    STORED: '<log><entry n="seed"/></log>\n',
    WRITER: page(mods(connect(STORED) + action(
        "append", "/log", '<entry><xu:attribute name="n"><p:param-of name="n"/></xu:attribute></entry>'))),
    READER: viewer(output(translate(STORED, "list.xsl"))),
    COUNTED: '<counter hits="0"/>\n',
    NUMBERED: "<book/>\n",
    COUNTER: page(mods(
        connect(COUNTED) + action("update", "/counter/@hits", '<xu:value-of select="/counter/@hits + 1"/>') +
        connect(NUMBERED) + '<xu:variable name="next" select="count(/book/entry) + 1"/>' +
        action("append", "/book", '<entry><xu:attribute name="n"><xu:value-of select="$next"/></xu:attribute>'
               '<xu:attribute name="by"><p:param-of name="n"/></xu:attribute></entry>'))),
    "a.xml": "<a/>\n",
    "b.xml": "<b/>\n",
    # Each locks its first file while it is set up (the variable reads it)
    # and its second when it runs: two of them in opposite orders wait for
    # each other until one gives up.
    FORWARD: crossed("a.xml", "a", "b.xml", "b"),
    BACKWARD: crossed("b.xml", "b", "a.xml", "a"),
    "list.xsl": stylesheet('<xsl:for-each select="/log/entry"><xsl:value-of select="@n"/>'
                           '<xsl:text> </xsl:text></xsl:for-each>'),
}


def lay_out_site(root):
    for name, content in SITE.items():
        with open(os.path.join(root, name), "w") as handle:
            handle.write(content)


def environment(root, page_name, body=b""):
    env = {"DOCUMENT_ROOT": root, "PATH_TRANSLATED": os.path.join(root, page_name)}
    for key in ("PATH", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if key in os.environ:
            env[key] = os.environ[key]
    if body:
        env.update(REQUEST_METHOD="POST", CONTENT_TYPE="application/x-www-form-urlencoded",
                   CONTENT_LENGTH=str(len(body)))
    return env


def start_writer(root, number, page_name=WRITER):
    """A writer of entry number, waiting for its body on standard input."""
    body = b"n=%d" % number
    process = subprocess.Popen(program(), env=environment(root, page_name, body), cwd=root,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.body = body
    return process


def release(process):
    process.stdin.write(process.body)
    process.stdin.close()
    # Nothing more to send: communicate then only collects the answer.
    process.stdin = None


def finish(process, timeout=120):
    """Waits for a writer; its exit status and standard output."""
    try:
        answer, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise
    return process.returncode, answer


def is_error_page(answer):
    return answer.startswith(b"Status: ") and ERROR_TITLE in answer


def read_list(root):
    """Runs the list page once: exit status, answer, and the listed entries
    (None when the answer is not a normal listing)."""
    result = subprocess.run(program(), env=environment(root, READER), cwd=root, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if result.returncode != 0 or not result.stdout.startswith(LISTED):
        return result.returncode, result.stdout, None
    return result.returncode, result.stdout, result.stdout[len(LISTED):].decode().split()


def stored_entries(root):
    """The n attributes of the stored file's entries, in order; raises when
    the file does not parse."""
    return [entry.get("n") for entry in ElementTree.parse(os.path.join(root, STORED)).getroot()]


def counted(root):
    """The counter's value and the book's entries as (n, by) pairs."""
    hits = ElementTree.parse(os.path.join(root, COUNTED)).getroot().get("hits")
    book = ElementTree.parse(os.path.join(root, NUMBERED)).getroot()
    return int(hits), [(entry.get("n"), entry.get("by")) for entry in book]


def writers_in(root, name):
    """The by attributes of the entries of a.xml or b.xml."""
    return [entry.get("by") for entry in ElementTree.parse(os.path.join(root, name)).getroot()]


def leftovers(root):
    """Everything beside the site's own files: temporary files, locks."""
    return sorted(set(os.listdir(root)) - set(SITE))
