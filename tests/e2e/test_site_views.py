"""The example site's viewer and template pages, run from a copy of
examples/site: the form round trip of the translate page, the include,
header lines, browser branches, the page layout and its protected parts."""

import os
import re

from harness import Case, error_page, run_table

SITE = os.path.join(os.environ.get("PELM_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                    "examples", "site")
FORBIDDEN = "The pelmml file which used the Template directive was requested directly. Processing is not permitted."
HTML = "Content-type: text/html; charset=UTF-8\n\n"
HOME = '<a href="index.pelm">'
STYLE = '<link rel="stylesheet" href="style.css">'


def site_files():
    files = {}
    for directory, _, names in os.walk(SITE):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as handle:
                files[os.path.relpath(path, SITE)] = handle.read()
    return files


def pieces(name):
    """A page made of includes: its head, the site's header, its main part
    and the site's end, one after the other."""
    files = site_files()
    return b"".join(files["inc/" + piece] for piece in
                    ("%s-head.html" % name, "site-header.html", "%s.html" % name, "site-end.html"))


def holds(start, *pieces, absent=(), layout=False):
    """The output begins with start, holds every piece and none of absent;
    with layout, blank text between tags (the page's indentation, which a
    template keeps) is left out of the comparison."""
    def check(output):
        text = output.decode("utf-8", "replace")
        if layout:
            head, _, body = text.partition("\n\n")
            text = head + "\n\n" + re.sub(r"(^|>)\s+<", r"\1<", body)
        if not text.startswith(start):
            return "expected the output to start with %r" % start
        for piece in pieces:
            if piece not in text:
                return "expected %r in the output" % piece
        for piece in absent:
            if piece in text:
                return "did not expect %r in the output" % piece
        return None
    return check


def site_case(name, page, stdout, env=None, stdin=""):
    return Case(name, files=site_files(), page=page, env=env or {}, stdout=stdout, stdin=stdin)


BOOKS = ["<li>Leaves of Grass (Walt Whitman, 1855)</li>", "<li>Moby-Dick (Herman Melville, 1851)</li>",
         "<li>Poems (Emily Dickinson, 1890)</li>", "<li>Pride and Prejudice (Jane Austen, 1813)</li>",
         "<li>Walden (Henry David Thoreau, 1854)</li>"]

CASES = [
    site_case("translate page lists every book by default", "translate.pelm",
              holds(HTML + '<!DOCTYPE html>\n<html lang="en">', "<h1>Books by genre</h1>", '<option value="all" selected>all</option>',
                    *BOOKS, "Asked from unknown", HOME, STYLE)),
    site_case("translate form field chooses the genre", "translate.pelm",
              holds(HTML, BOOKS[0], BOOKS[2], '<option value="poetry" selected>poetry</option>',
                    absent=(BOOKS[1], BOOKS[3], BOOKS[4], '<option value="all" selected>')),
              env={"QUERY_STRING": "genre=poetry"}),
    site_case("translate form posted", "translate.pelm", holds(HTML, BOOKS[4], absent=(BOOKS[0], BOOKS[1])),
              env={"CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": "11"}, stdin="genre=essay"),
    site_case("translate heading is fixed and the address comes from the server", "translate.pelm",
              holds(HTML, "<h1>Books by genre</h1>", "Asked from 192.0.2.1", absent=("Hacked", "203.0.113.5")),
              env={"QUERY_STRING": "heading=Hacked&REMOTE_ADDR=203.0.113.5", "REMOTE_ADDR": "192.0.2.1"}),
    site_case("include page copies the files one after the other", "include.pelm",
              b"Content-type: text/html; charset=UTF-8\n\n" + pieces("notice")),
    site_case("header page", "headers.pelm",
              holds("Content-type: text/html; charset=UTF-8\nCache-Control: no-cache\n"
                    "X-Served-For: client 192.0.2.1\nX-Generated: 20",
                    "\n\n" + pieces("headers").decode()), env={"REMOTE_ADDR": "192.0.2.1"}),
    site_case("browser page for a text browser", "browser.pelm",
              b"Content-type: text/plain; charset=UTF-8\nVary: User-Agent\n\n" + site_files()["inc/text-browser.txt"],
              env={"HTTP_USER_AGENT": "Lynx/2.8.9rel.1 libwww-FM/2.14"}),
    site_case("browser page for an old browser", "browser.pelm",
              b"Content-type: text/html; charset=UTF-8\nVary: User-Agent\n\n" + site_files()["inc/old-browser.html"],
              env={"HTTP_USER_AGENT": "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"}),
    site_case("browser page for any other browser", "browser.pelm",
              b"Content-type: text/html; charset=UTF-8\nVary: User-Agent\n\n" + pieces("browser"),
              env={"HTTP_USER_AGENT": "Mozilla/5.0 Firefox/120.0"}),
    site_case("layout embeds header, poetry list and footer", "layout.pelm",
              holds(HTML + '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8" />'
                    '<meta name="viewport" content="width=device-width, initial-scale=1" /><title>Page layout</title>'
                    '<link rel="icon" href="favicon.ico" /><link rel="stylesheet" href="style.css" /></head>'
                    '<body>' + site_files()["inc/site-header.html"].decode().strip(),
                    '<ul class="books"><li>Leaves of Grass</li><li>Poems</li></ul>',
                    '<footer class="site"><p>Served by pelm.cgi on the example site.</p></footer></body></html>',
                    absent=("Moby-Dick", "pelm:"), layout=True), env={"QUERY_STRING": "genre=novel"}),
    site_case("protected header part requested directly", "parts/header.pelm",
              error_page(FORBIDDEN, status="403 Forbidden")),
    site_case("protected footer part requested directly", "parts/footer.pelm",
              error_page(FORBIDDEN, status="403 Forbidden")),
]

if __name__ == "__main__":
    run_table(CASES)
