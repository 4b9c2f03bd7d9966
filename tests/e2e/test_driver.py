"""The request driver: early exits, page loading failures and the error page."""

from harness import Case, error_page, error_page_starting, run_table

FORM = {"CONTENT_TYPE": "multipart/form-data; boundary=b", "CONTENT_LENGTH": "2000"}
LONG_PAIR = "--b\r\nno header block" + "x" * 1982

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
         stdout=error_page("The request failed."),
         stderr_contains=("pelm.cgi: /missing.xml: The file did not exist. ({root}/missing.xml)\n",)),
    Case("production page keeps the status", env={"PATH_TRANSLATED": None, "PELM_PRODUCTION": "1", **FORM},
         stdin=LONG_PAIR, stdout=error_page("The request failed.", status="400 Bad Request"),
         stderr_contains=("POSTED DATA is invalid. (malformed multipart/form-data)\n",)),
    Case("production of a malformed page hides the file's line", files={"page.xml": "<viewer>secret</wrong>"},
         env={"PELM_PRODUCTION": "on"}, stdout=error_page("The request failed."),
         stderr_contains=("near: <viewer>secret</wrong>\n",)),
    Case("production switched off", page="missing.xml", env={"PELM_PRODUCTION": "no"},
         stdout=error_page("The file did not exist.({root}/missing.xml)")),
    Case("production set empty", page="missing.xml", env={"PELM_PRODUCTION": ""},
         stdout=error_page("The file did not exist.({root}/missing.xml)")),
    Case("page of two bytes", files={"page.xml": "<a"},
         stdout=error_page_starting(contains=("Couldn't find end of Start Tag a",))),
    Case("document root derived from path info", page=None,
         env={"PATH_INFO": "/sub/missing.xml", "PATH_TRANSLATED": "{root}/sub/missing.xml"},
         stdout=error_page("The file did not exist.({root}/sub/missing.xml)")),
]

if __name__ == "__main__":
    run_table(CASES)
