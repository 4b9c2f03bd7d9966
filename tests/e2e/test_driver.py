"""The request driver: early exits, page loading failures and the error page."""

from harness import Case, error_page, error_page_starting, production_page, run_table
from pages import at, include, output, translate, viewer
from xupdate_support import connect, action, mods, page as xpage

FORM = {"CONTENT_TYPE": "multipart/form-data; boundary=b", "CONTENT_LENGTH": "2000"}
LONG_PAIR = "--b\r\nno header block" + "x" * 1982
SITE_HEAD = "Status: 500 Internal Server Error\nContent-type: text/html; charset=UTF-8\n\n"
METHODS_PAGE = ('<p:viewer xmlns:p="urn:norvane:pelm"><x:modifications version="1.0" methods="POST" '
                'xmlns:x="http://www.xmldb.org/xupdate"/><p:output/></p:viewer>')

# A page that includes a file by an href from the document root, and one by
# a relative href. Without a root the first must never be read from "/".
ABSOLUTE = {"page.xml": viewer(output(include("/{root}/inside.txt"))), "inside.txt": "inside"}
RELATIVE = {"page.xml": viewer(output(include("inside.txt"))), "inside.txt": "inside"}
NO_ROOT = "DOCUMENT_ROOT is not specified.(/{root}/inside.txt)"


def no_root(name, files, stdout, **env):
    return Case(name, files=files, page=None,
                env={"PATH_TRANSLATED": "{root}/page.xml", "REQUEST_METHOD": "GET", **env}, stdout=stdout)


CASES = [
    Case("path translated missing", env={"PATH_TRANSLATED": None},
         stdout=error_page("Since PATH_TRANSLATED is not specified, it does not operate."),
         stderr_contains=("pelm.cgi: -: Since PATH_TRANSLATED is not specified, it does not operate.\n",)),
    Case("path translated empty", env={"PATH_TRANSLATED": ""},
         stdout=error_page("Since PATH_TRANSLATED is not specified, it does not operate.")),
    # Standard input is not read: the over-long pair would give error 16.
    Case("no document root and no path info", page=None,
         env={"PATH_TRANSLATED": "{root}/page.xml", **FORM}, stdin=LONG_PAIR,
         stdout=error_page("DOCUMENT_ROOT is not specified.")),
    Case("no document root and no path translated", page=None, env={"PATH_INFO": "/page.xml"},
         stdout=error_page("DOCUMENT_ROOT is not specified.")),
    # The form is parsed before the page is named.
    Case("unusable form body", env={"PATH_TRANSLATED": None, **FORM}, stdin=LONG_PAIR,
         stdout=error_page("POSTED DATA is invalid.(malformed&nbsp;multipart/form-data)", status="400 Bad Request")),
    Case("missing page file", page="no such page.xml",
         stdout=error_page("The file did not exist.({root}/no&nbsp;such&nbsp;page.xml)"),
         stderr_contains=("pelm.cgi: {root}/no such page.xml: The file did not exist. ({root}/no such page.xml)\n",)),
    Case("missing page file with percent signs", page="100%25.xml",
         stdout=error_page("The file did not exist.({root}/100%25.xml)")),
    Case("empty page file", files={"page.xml": ""}, stdout=error_page("Empty document.({root}/page.xml)")),
    # On the page each of the parser's calls is an entry; in the log the
    # problem is one line.
    Case("malformed page file", files={"page.xml": "<viewer><output></viewer>"},
         stdout=error_page_starting(contains=("Opening and ending tag mismatch",
                                              "&lt;viewer&gt;&lt;output&gt;&lt;/viewer&gt;")),
         stderr_contains=("pelm.cgi: {root}/page.xml: {root}/page.xml:1: parser error : Opening and ending tag"
                          " mismatch: output line 1 and viewer, near: <viewer><output></viewer>\n",)),
    # Production: the status stays, the texts go to the log only.
    Case("production page for a missing page", page="missing.xml",
         env={"PELM_PRODUCTION": "yes", "PATH_INFO": "/missing.xml"},
         stdout=production_page(),
         stderr_contains=("pelm.cgi: /missing.xml: The file did not exist. ({root}/missing.xml)\n",)),
    Case("production page keeps the status", env={"PATH_TRANSLATED": None, "PELM_PRODUCTION": "1", **FORM},
         stdin=LONG_PAIR, stdout=production_page(status="400 Bad Request"),
         stderr_contains=("POSTED DATA is invalid. (malformed multipart/form-data)\n",)),
    Case("production of a malformed page hides the file's line", files={"page.xml": "<viewer>secret</wrong>"},
         env={"PELM_PRODUCTION": "on"}, stdout=production_page(),
         stderr_contains=("near: <viewer>secret</wrong>\n",)),
    # The site's own pages for visitors: by status, else its general page,
    # else the built-in one; status, Allow and the log stay.
    Case("site page for the status", page="missing.xml",
         files={"errors/500.html": "<p>our 500</p>\n", "errors/error.html": "<p>our error</p>\n"},
         env={"PELM_PRODUCTION": "yes", "PELM_ERROR_PAGES": "{root}/errors"},
         stdout=SITE_HEAD + "<p>our 500</p>\n",
         stderr_contains=("The file did not exist. ({root}/missing.xml)\n",)),
    Case("site's general error page", env={"PATH_TRANSLATED": None, "PELM_PRODUCTION": "1", **FORM,
                                            "PELM_ERROR_PAGES": "{root}/errors"},
         files={"errors/500.html": "<p>our 500</p>\n", "errors/error.html": "<p>our error</p>\n"},
         stdin=LONG_PAIR, stdout=SITE_HEAD.replace("500 Internal Server Error", "400 Bad Request")
         + "<p>our error</p>\n"),
    Case("site page of a 405 keeps the Allow line",
         files={"page.xml": METHODS_PAGE, "errors/405.html": "<p>our 405</p>\n"},
         env={"REQUEST_METHOD": "GET", "PELM_PRODUCTION": "yes", "PELM_ERROR_PAGES": "{root}/errors"},
         stdout="Status: 405 Method Not Allowed\nAllow: POST\nContent-type: text/html; charset=UTF-8\n\n"
                "<p>our 405</p>\n"),
    Case("no site page in the folder", page="missing.xml", files={"errors/404.html": "<p>our 404</p>\n"},
         env={"PELM_PRODUCTION": "yes", "PELM_ERROR_PAGES": "{root}/errors"}, stdout=production_page()),
    Case("site pages given by a relative path", page="missing.xml", files={"errors/500.html": "<p>our 500</p>\n"},
         env={"PELM_PRODUCTION": "yes", "PELM_ERROR_PAGES": "errors"}, stdout=production_page(),
         stderr_contains=("PELM_ERROR_PAGES is not an absolute path, the built-in page is sent: errors\n",)),
    Case("site pages only in production", page="missing.xml", files={"errors/500.html": "<p>our 500</p>\n"},
         env={"PELM_ERROR_PAGES": "{root}/errors"},
         stdout=error_page("The file did not exist.({root}/missing.xml)")),
    Case("production switched off", page="missing.xml", env={"PELM_PRODUCTION": "no"},
         stdout=error_page("The file did not exist.({root}/missing.xml)")),
    Case("production set empty", page="missing.xml", env={"PELM_PRODUCTION": ""},
         stdout=error_page("The file did not exist.({root}/missing.xml)")),
    Case("page of two bytes", files={"page.xml": "<a"},
         stdout=error_page_starting(contains=("Couldn't find end of Start Tag a",))),
    # No root to take hrefs from: an href from the root fails, a relative
    # one still serves.
    no_root("empty document root and no path info", ABSOLUTE, error_page(NO_ROOT), DOCUMENT_ROOT=""),
    no_root("empty document root and path info as long as path translated", ABSOLUTE, error_page(NO_ROOT),
            DOCUMENT_ROOT="", PATH_INFO="{root}/page.xml"),
    no_root("no document root and path info longer than path translated", ABSOLUTE, error_page(NO_ROOT),
            PATH_INFO="/longer{root}/page.xml"),
    no_root("no root for the source of a transform", {"page.xml": viewer(output(translate(source="/etc/hostname")))},
            error_page("DOCUMENT_ROOT is not specified.(/etc/hostname)",
                       "It is necessary to set and specify XML source and XSLT source.(%s)" % at("translate")),
            DOCUMENT_ROOT=""),
    no_root("no root for a stored file",
            {"page.xml": xpage(mods(connect("/etc/hostname") + action("remove", "/x")))},
            error_page("DOCUMENT_ROOT is not specified.(/etc/hostname)",
                       "Parse error.(%s)" % at("modifications")), DOCUMENT_ROOT=""),
    no_root("no root for an embedded page", {"page.xml": viewer(output('<p:call-template href="/etc/hostname"/>'))},
            error_page("DOCUMENT_ROOT is not specified.(/etc/hostname)"), DOCUMENT_ROOT=""),
    no_root("empty document root, a relative href serves", RELATIVE, "Content-type: text/html\n\ninside",
            DOCUMENT_ROOT=""),
    no_root("empty document root derived from path info",
            {"page.xml": viewer(output(include("/inside.txt"))), "inside.txt": "inside"},
            "Content-type: text/html\n\ninside",
            DOCUMENT_ROOT="", PATH_INFO="/page.xml"),
    Case("document root derived from path info", page=None,
         env={"PATH_INFO": "/sub/missing.xml", "PATH_TRANSLATED": "{root}/sub/missing.xml"},
         stdout=error_page("The file did not exist.({root}/sub/missing.xml)")),
]

if __name__ == "__main__":
    run_table(CASES)
