"""The request driver: early exits, page loading failures and the error page."""

from harness import Case, error_page, error_page_starting, run_table

FORM = {"CONTENT_TYPE": "application/x-www-form-urlencoded", "CONTENT_LENGTH": "2000"}
LONG_PAIR = "a=" + "x" * 1998

CASES = [
    Case("path translated missing", env={"PATH_TRANSLATED": None},
         stdout=error_page("Since PATH_TRANSLATED is not specified, it does not operate."),
         stderr_contains=("pelm.cgi: Since PATH_TRANSLATED is not specified, it does not operate.\n",)),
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
         stdout=error_page("POSTED DATA is invalid.", status="400 Bad Request")),
    Case("missing page file", page="no such page.xml",
         stdout=error_page("The file did not exist.({root}/no&nbsp;such&nbsp;page.xml)"),
         stderr_contains=("pelm.cgi: The file did not exist. ({root}/no such page.xml)\n",)),
    Case("missing page file with percent signs", page="100%25.xml",
         stdout=error_page("The file did not exist.({root}/100%25.xml)")),
    Case("empty page file", files={"page.xml": ""}, stdout=error_page("Empty document.({root}/page.xml)")),
    Case("malformed page file", files={"page.xml": "<viewer><output></viewer>"},
         stdout=error_page_starting(contains=("Opening and ending tag mismatch",
                                              "&lt;viewer&gt;&lt;output&gt;&lt;/viewer&gt;"))),
    Case("page of two bytes", files={"page.xml": "<a"},
         stdout=error_page_starting(contains=("Couldn't find end of Start Tag a",))),
    Case("document root derived from path info", page=None,
         env={"PATH_INFO": "/sub/missing.xml", "PATH_TRANSLATED": "{root}/sub/missing.xml"},
         stdout=error_page("The file did not exist.({root}/sub/missing.xml)")),
]

if __name__ == "__main__":
    run_table(CASES)
