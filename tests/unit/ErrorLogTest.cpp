// The error log: one line per entry and per library problem, each naming the
// page, with control bytes escaped; and the production error page.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string>
#include <vector>

#include "CErrorReporter.h"
#include "CHtmlErrorReporter.h"
#include "TestSupport.h"

namespace {

// One raised item: a library fragment (code -1) or a numbered error.
struct Raised {
    EError code;
    const char* text;  // the fragment, or the detail (null for none)
};

struct LogCase {
    const char* name;
    const char* page;
    std::vector<Raised> raised;
    const char* log;
};

// Raises the items through the process-wide functions and returns the page
// and what the reporter wrote to its log.
std::string Report(const char* page, const std::vector<Raised>& raised, bool production, std::string* html)
{
    FILE* log = tmpfile();
    if (log == nullptr)
        return "(no temporary file)";
    CStringOutputStream output;
    CHtmlErrorReporter reporter(&output, log);
    reporter.SetPage(page);
    reporter.SetProduction(production);
    ScopedErrors errors;
    for (const Raised& item : raised) {
        if (item.code == kErrLibraryMessage)
            LibraryErrorHandler(nullptr, "%s", item.text);
        else if (item.text != nullptr)
            RaiseErrorDetail(item.code, "%s", item.text);
        else
            RaiseError(item.code);
    }
    reporter.Report(errors.errors);
    if (html != nullptr)
        *html = output.text;
    std::string text;
    rewind(log);
    char buffer[4096];
    size_t length;
    while ((length = fread(buffer, 1, sizeof buffer, log)) > 0)
        text.append(buffer, length);
    fclose(log);
    return text;
}

const EError L = kErrLibraryMessage;

const LogCase kLogCases[] = {
    {"a parser error in six calls is one line with its source line",
     "/news/today.pelm",
     {{L, "/srv/site/news/today.pelm:3: "}, {L, "parser "}, {L, "error : "},
      {L, "Opening and ending tag mismatch: b line 2 and a\n"}, {L, "</a>\n"}, {L, "   ^\n"}},
     "pelm.cgi: /news/today.pelm: /srv/site/news/today.pelm:3: parser error : "
     "Opening and ending tag mismatch: b line 2 and a, near: </a>\n"},
    {"two problems in a row stay two lines",
     "/p",
     {{L, "p.xml:1: "}, {L, "namespace "}, {L, "warning : "}, {L, "xmlns: URI x is not absolute\n"},
      {L, "<a xmlns='x'/>\n"}, {L, "            ^\n"},
      {L, "p.xml:2: "}, {L, "parser "}, {L, "error : "}, {L, "Extra content at the end of the document\n"},
      {L, "<b/>\n"}, {L, "^\n"}},
     "pelm.cgi: /p: p.xml:1: namespace warning : xmlns: URI x is not absolute, near: <a xmlns='x'/>\n"
     "pelm.cgi: /p: p.xml:2: parser error : Extra content at the end of the document, near: <b/>\n"},
    {"complete messages without a caret are lines of their own",
     "/p",
     {{L, "xsltParseStylesheetProcess : empty stylesheet\n"}, {L, "xsltApplyStylesheet: no stylesheet\n"},
      {L, "third\n"}},
     "pelm.cgi: /p: xsltParseStylesheetProcess : empty stylesheet\n"
     "pelm.cgi: /p: xsltApplyStylesheet: no stylesheet\n"
     "pelm.cgi: /p: third\n"},
    {"the stylesheet position joins the message after it",
     "/p",
     {{L, "runtime error: file /s.xsl line 4 element value-of\n"}, {L, "Variable 'x' has not been declared.\n"},
      {L, "compilation error: file /s.xsl line 9 element template\n"}, {L, "xsl:template : bad\n"}},
     "pelm.cgi: /p: runtime error: file /s.xsl line 4 element value-of: Variable 'x' has not been declared.\n"
     "pelm.cgi: /p: compilation error: file /s.xsl line 9 element template: xsl:template : bad\n"},
    {"an unfinished fragment ends at the next error",
     "/p",
     {{L, "warning : "}, {L, "no line end"}, {kErrNoPathTranslated, nullptr}, {L, "after\n"}},
     "pelm.cgi: /p: warning : no line end\n"
     "pelm.cgi: /p: Since PATH_TRANSLATED is not specified, it does not operate.\n"
     "pelm.cgi: /p: after\n"},
    {"control bytes of page, message and detail are escaped, tabs kept",
     "/a\x1b[2Jb",
     {{kErrFileMissing, "/x\x1b]0;t\x07y\tz\nw\x7f"}, {L, "lib\rtext\x0b\n"}},
     "pelm.cgi: /a\\x1b[2Jb: The file did not exist. (/x\\x1b]0;t\\x07y\tz\\x0aw\\x7f)\n"
     "pelm.cgi: /a\\x1b[2Jb: lib\\x0dtext\\x0b\n"},
    {"a request without a page", nullptr, {{kErrNoPathTranslated, nullptr}},
     "pelm.cgi: -: Since PATH_TRANSLATED is not specified, it does not operate.\n"},
    {"a caret with nothing before it adds nothing", "/p", {{L, "^\n"}, {kErrBadRequestData, nullptr}},
     "pelm.cgi: /p: POSTED DATA is invalid.\n"},
};

TEST(ErrorLog, Lines)
{
    for (const LogCase& c : kLogCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Report(c.page, c.raised, false, nullptr), c.log);
    }
}

TEST(ErrorLog, AnOverlongLineIsCutAndEnded)
{
    // Fragments of one message, each byte of which becomes four.
    std::string fragment(250, '\x01');
    std::vector<Raised> raised(9, Raised{L, fragment.c_str()});
    raised.push_back({L, "\n"});
    raised.push_back({kErrNoPathTranslated, nullptr});
    std::string log = Report("/p", raised, false, nullptr);
    size_t end = log.find('\n');
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(end, 8191u);
    EXPECT_EQ(log.substr(end - 3, 4), "...\n");
    EXPECT_EQ(log.substr(end + 1), "pelm.cgi: /p: Since PATH_TRANSLATED is not specified, it does not operate.\n");
}

TEST(ErrorLog, ProductionPageHidesTextsButNotTheLog)
{
    std::string html;
    std::string log = Report("/p", {{kErrFileMissing, "/srv/secret/x.xml"}, {L, "/srv/secret/s.xsl:1: boom\n"}}, true, &html);
    EXPECT_EQ(html,
              "Status: 500 Internal Server Error\nContent-type: text/html; charset=UTF-8\n\n"
              "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Norvane Pelm Error Reports</title></head>"
              "<body>\nThe request failed.<br />\n</body></html>\n");
    EXPECT_EQ(log,
              "pelm.cgi: /p: The file did not exist. (/srv/secret/x.xml)\n"
              "pelm.cgi: /p: /srv/secret/s.xsl:1: boom\n");
    Report("/p", {{kErrBadRequestData, nullptr}}, true, &html);
    EXPECT_EQ(html.substr(0, 24), "Status: 400 Bad Request\n");
}

}  // namespace
