// The error log: one line per problem, each with its time, level, client
// and request id, naming the page, with control bytes escaped; and the
// production error page.
#include <gtest/gtest.h>

#include <regex>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "errors/CErrorReporter.h"
#include "errors/CHtmlErrorReporter.h"
#include "TestSupport.h"

namespace {

// One raised item: a library fragment (code -1) or a numbered error.
struct Raised {
    // The code also picks the function that Report raises the item with.
    EError code;
    const char* text;  // the fragment, or the detail (null for none)
};

// A null page stands for a request that names none. The log is the expected text without the
// times.
struct LogCase {
    const char* name;
    const char* page;
    std::vector<Raised> raised;
    const char* log;
};

// The log with the time that begins each line cut off; a line without a
// UTC time in ISO 8601 form there is marked "(no time)".
std::string CutTimes(const std::string& log)
{
    // Built once, as compiling a regex is slow. The blank after the Z belongs to the match and is
    // cut off with it.
    static const std::regex time("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ ");
    std::string cut;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        // The line keeps its line feed. A last line without one runs to the end of the text, so a
        // missing line feed shows up in the comparison and is not lost.
        end = end == std::string::npos ? log.size() : end + 1;
        std::string line = log.substr(start, end - start);
        std::smatch found;
        if (std::regex_search(line, found, time))
            cut += line.substr(static_cast<size_t>(found.length(0)));
        else
            cut += "(no time)" + line;
        start = end;
    }
    return cut;
}

std::string ReadAll(FILE* log)
{
    std::string text;
    // The stream was just written to. The rewind moves back to the start and is also what C
    // requires between writing and reading the same stream.
    rewind(log);
    char buffer[4096];
    size_t length;
    while ((length = fread(buffer, 1, sizeof buffer, log)) > 0)
        text.append(buffer, length);
    // The log is closed here, and as a tmpfile it is deleted with that, so a caller must not use
    // it or its reporter's log afterwards.
    fclose(log);
    return text;
}

// Raises the items through the process-wide functions and returns the page
// and what the reporter wrote to its log, the times cut off.
std::string Report(const char* page, const std::vector<Raised>& raised, bool production, std::string* html,
                   const char* client = nullptr, const char* id = nullptr)
{
    // Without a file the returned text matches no expected log, so the test fails with a readable
    // reason.
    FILE* log = tmpfile();
    if (log == nullptr)
        return "(no temporary file)";
    CStringOutputStream output;
    CHtmlErrorReporter reporter(&output, log);
    reporter.SetPage(page);
    reporter.SetClient(client);
    reporter.SetRequestId(id);
    reporter.SetProduction(production);
    // This must exist before the first item is raised: the raising functions take no list, and
    // what they raise is collected here for the reporter.
    ScopedErrors errors;
    for (const Raised& item : raised) {
        // Texts are passed as arguments to "%s" and not as the format, so a percent sign in one of
        // them stays plain text.
        if (item.code == kErrLibraryMessage)
            LibraryErrorHandler(nullptr, "%s", item.text);
        else if (item.text != nullptr)
            RaiseErrorDetail(item.code, "%s", item.text);
        else
            RaiseError(item.code);
    }
    reporter.Report(errors.errors);
    // A caller that wants the log alone passes null for the page.
    if (html != nullptr)
        *html = output.text;
    return CutTimes(ReadAll(log));
}

const EError L = kErrLibraryMessage;

// A line gives level, client, request id, program, page and message, with a dash for a client or
// id not given. Library fragments are joined up to a line feed. If a source line and a caret line
// follow, the source line is added after "near:" and the caret is dropped. Notes, and a parse
// error after another problem, extend the line before them, as in "(name); in modifications at
// /p:2"; with no problem before them they make their own line.
const LogCase kLogCases[] = {
    {"a parser error in six calls is one line with its source line",
     "/news/today.pelm",
     {{L, "/srv/site/news/today.pelm:3: "}, {L, "parser "}, {L, "error : "},
      {L, "Opening and ending tag mismatch: b line 2 and a\n"}, {L, "</a>\n"}, {L, "   ^\n"}},
     "error - - pelm.cgi: /news/today.pelm: /srv/site/news/today.pelm:3: parser error : "
     "Opening and ending tag mismatch: b line 2 and a, near: </a>\n"},
    {"two problems in a row stay two lines",
     "/p",
     {{L, "p.xml:1: "}, {L, "namespace "}, {L, "warning : "}, {L, "xmlns: URI x is not absolute\n"},
      {L, "<a xmlns='x'/>\n"}, {L, "            ^\n"},
      {L, "p.xml:2: "}, {L, "parser "}, {L, "error : "}, {L, "Extra content at the end of the document\n"},
      {L, "<b/>\n"}, {L, "^\n"}},
     "error - - pelm.cgi: /p: p.xml:1: namespace warning : xmlns: URI x is not absolute, near: <a xmlns='x'/>\n"
     "error - - pelm.cgi: /p: p.xml:2: parser error : Extra content at the end of the document, near: <b/>\n"},
    {"complete messages without a caret are lines of their own",
     "/p",
     {{L, "xsltParseStylesheetProcess : empty stylesheet\n"}, {L, "xsltApplyStylesheet: no stylesheet\n"},
      {L, "third\n"}},
     "error - - pelm.cgi: /p: xsltParseStylesheetProcess : empty stylesheet\n"
     "error - - pelm.cgi: /p: xsltApplyStylesheet: no stylesheet\n"
     "error - - pelm.cgi: /p: third\n"},
    {"the stylesheet position joins the message after it",
     "/p",
     {{L, "runtime error: file /s.xsl line 4 element value-of\n"}, {L, "Variable 'x' has not been declared.\n"},
      {L, "compilation error: file /s.xsl line 9 element template\n"}, {L, "xsl:template : bad\n"}},
     "error - - pelm.cgi: /p: runtime error: file /s.xsl line 4 element value-of: Variable 'x' has not been declared.\n"
     "error - - pelm.cgi: /p: compilation error: file /s.xsl line 9 element template: xsl:template : bad\n"},
    {"an unfinished fragment ends at the next error",
     "/p",
     {{L, "warning : "}, {L, "no line end"}, {kErrNoPathTranslated, nullptr}, {L, "after\n"}},
     "error - - pelm.cgi: /p: warning : no line end\n"
     "error - - pelm.cgi: /p: Since PATH_TRANSLATED is not specified, it does not operate.\n"
     "error - - pelm.cgi: /p: after\n"},
    {"control bytes of page, message and detail are escaped, tabs kept",
     "/a\x1b[2Jb",
     {{kErrFileMissing, "/x\x1b]0;t\x07y\tz\nw\x7f"}, {L, "lib\rtext\x0b\n"}},
     "error - - pelm.cgi: /a\\x1b[2Jb: The file did not exist. (/x\\x1b]0;t\\x07y\tz\\x0aw\\x7f)\n"
     "error - - pelm.cgi: /a\\x1b[2Jb: lib\\x0dtext\\x0b\n"},
    {"a request without a page", nullptr, {{kErrNoPathTranslated, nullptr}},
     "error - - pelm.cgi: -: Since PATH_TRANSLATED is not specified, it does not operate.\n"},
    {"a caret with nothing before it adds nothing", "/p", {{L, "^\n"}, {kErrBadRequestData, nullptr}},
     "warning - - pelm.cgi: /p: POSTED DATA is invalid.\n"},
    // What only says more about the problem before it is no line of its own.
    {"a lock wait that runs out is one line naming the file, its owner and the place",
     "/p",
     {{kErrFileBusy, "/d/x.xml"}, {kNoteLocked, "/d/x.xml"},
      {kNoteLockOwner, "/d/x.xml.d: host web1, pid 42, lease renewed 0.500 s ago"}, {kNoteRetryAfter, "2"},
      {kNotePlace, "xupdate:remove select=/a at /p:3"}},
     "error - - pelm.cgi: /p: The file was locked by another request. (/d/x.xml); The lock is held by "
     "(/d/x.xml.d: host web1, pid 42, lease renewed 0.500 s ago); Retry after (seconds): (2); in xupdate:remove "
     "select=/a at /p:3\n"},
    {"a file that changed at every read is said so, not missing",
     "/p",
     {{kErrFileBusy, "/d/x.xml"}, {kNoteChangedWhileRead, "/d/x.xml"}},
     "error - - pelm.cgi: /p: The file was changed by other requests each time this one read it. (/d/x.xml)\n"},
    {"a file that cannot be locked is not said to be missing",
     "/p",
     {{kErrFileMissing, "/d/x.xml"}, {kNoteStoredFileCause, "/d/x.xml: locking failed: Permission denied"},
      {kErrParse, "modifications at /p:2"}},
     "error - - pelm.cgi: /p: The stored file could not be used. (/d/x.xml: locking failed: Permission denied); "
     "in modifications at /p:2\n"},
    {"a missing field is a warning and the command around it adds no line",
     "/p",
     {{kErrFieldMissing, "name"}, {kErrParse, "modifications at /p:2"}},
     "warning - - pelm.cgi: /p: The specified parameter was not found. (name); in modifications at /p:2\n"},
    {"a malformed stored file is the library's line, with the place",
     "/p",
     {{L, "/d/x.xml:1: parser error : Premature end of data\n"}, {L, "<a\n"}, {L, "  ^\n"},
      {kNoteStoredFileCause, "/d/x.xml: the file is not well-formed XML"}, {kNotePlace, "xupdate:remove at /p:3"}},
     "error - - pelm.cgi: /p: /d/x.xml:1: parser error : Premature end of data, near: <a; in xupdate:remove at "
     "/p:3\n"},
    {"places of a failing element and its command both stay on the line",
     "/p",
     {{kErrNoTarget, "/a"}, {kNotePlace, "xupdate:remove at /p:3"}, {kErrParse, "modifications at /p:2"}},
     "error - - pelm.cgi: /p: The node-set was not found by the specified XPath expression. (/a); in "
     "xupdate:remove at /p:3; in modifications at /p:2\n"},
    {"a place with no problem before it is a line of its own",
     "/p",
     {{kErrParse, "modifications at /p:2"}},
     "error - - pelm.cgi: /p: Parse error. (modifications at /p:2)\n"},
    {"a cause with no error before it is a line of its own",
     "/p",
     {{kNoteStoredFileCause, "/d/x.xml: the file is empty"}},
     "error - - pelm.cgi: /p: The stored file could not be used. (/d/x.xml: the file is empty)\n"},
    {"a multi-line library message is one line", "/p", {{L, "first part\nsecond part\n"}},
     "error - - pelm.cgi: /p: first part second part\n"},
    // C1: raw bytes outside UTF-8 and the code points U+0080 to U+009F.
    {"C1 controls are escaped, other non-ASCII text kept",
     "/p\x9b",
     {{kErrFileMissing, "a\x9b" "31m b\xc2\x9b" "1m \xc3\xa9 \xe2\x82\xac \xa0\xff"}},
     "error - - pelm.cgi: /p\\x9b: The file did not exist. (a\\x9b" "31m b\\x9b" "1m \xc3\xa9 \xe2\x82\xac \xa0\xff)\n"},
};

TEST(ErrorLog, Lines)
{
    for (const LogCase& c : kLogCases) {
        // The rows share the one assertion below, and the trace adds the name of the row to its
        // failure message.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Report(c.page, c.raised, false, nullptr), c.log);
    }
}

TEST(ErrorLog, LinesNameTheClientAndTheRequest)
{
    // Two problems of one request repeat the same client and id, so lines of requests that run at
    // once can be sorted out. The level is set per line: bad request data is a warning here, the
    // other an error.
    std::string log = Report("/p", {{kErrBadRequestData, nullptr}, {kErrNoPathTranslated, nullptr}}, false,
                             nullptr, "2001:db8::1", "0123456789abcdef");
    EXPECT_EQ(log,
              "warning 2001:db8::1 0123456789abcdef pelm.cgi: /p: POSTED DATA is invalid.\n"
              "error 2001:db8::1 0123456789abcdef pelm.cgi: /p: Since PATH_TRANSLATED is not specified, it does not "
              "operate.\n");
    // Whatever a server put there cannot split the line.
    log = Report("/p", {{kErrNoPathTranslated, nullptr}}, false, nullptr, "a\nb c", "");
    // The line feed in the client became the four characters \x0a, its blank stayed, and the empty
    // id is written as a dash like a missing one.
    EXPECT_EQ(log, "error a\\x0ab c - pelm.cgi: /p: Since PATH_TRANSLATED is not specified, it does not operate.\n");
}

// A request that succeeds logs what was raised on the way, errors as
// warnings and notices as notices; the page is untouched.
TEST(ErrorLog, ASucceedingRequestLogsWhatWasRaisedAsWarningsAndNotices)
{
    FILE* log = tmpfile();
    ASSERT_NE(log, nullptr);
    CStringOutputStream output;
    CHtmlErrorReporter reporter(&output, log);
    reporter.SetPage("/p");
    {
        // The inner block ends the collecting once the warnings are logged; LogWarnings needs the
        // list while it still exists.
        ScopedErrors errors;
        // One item of each kind: the notice keeps its level, while the error for the missing file
        // is logged as a warning like the one after it.
        RaiseNotice("%s: removed a lock that its owner left behind", "/d/x.xml.d");
        RaiseErrorDetail(kErrFileMissing, "%s", "/d/optional.xml");
        RaiseWarning("%s", "a field was cut");
        reporter.LogWarnings(errors.errors);
    }
    // LogWarnings writes to the log alone. Anything in the output here would have got into the
    // page of a request that succeeded.
    EXPECT_EQ(output.text, "");
    EXPECT_EQ(CutTimes(ReadAll(log)),
              "notice - - pelm.cgi: /p: /d/x.xml.d: removed a lock that its owner left behind\n"
              "warning - - pelm.cgi: /p: The file did not exist. (/d/optional.xml)\n"
              "warning - - pelm.cgi: /p: a field was cut\n");
}

TEST(ErrorLog, AnOverlongLineIsCutAndEnded)
{
    // Fragments of one message, each byte of which becomes four.
    std::string fragment(250, '\x01');
    // Nine fragments of 250 bytes are 2250, or 9000 once escaped, which is more than a line may
    // hold. The items all point into the one string, which has to live until Report returns.
    std::vector<Raised> raised(9, Raised{L, fragment.c_str()});
    // The line feed completes the overlong message, and the error after it shows that the cut does
    // not spill into the next line.
    raised.push_back({L, "\n"});
    raised.push_back({kErrNoPathTranslated, nullptr});
    std::string log = Report("/p", raised, false, nullptr);
    size_t end = log.find('\n');
    // The time and its blank are 21 characters. With them the line feed stands at index 8191,
    // which makes it the last of the 8192 bytes.
    ASSERT_NE(end, std::string::npos);
    // 8192 bytes in all with the time, which Report cut off, and the line feed.
    EXPECT_EQ(end + strlen("2026-12-21T18:25:02Z "), 8191u);
    // The dots that mark the cut count towards the limit; they take the place of text and do not
    // lengthen the line.
    EXPECT_EQ(log.substr(end - 3, 4), "...\n");
    EXPECT_EQ(log.substr(end + 1), "error - - pelm.cgi: /p: Since PATH_TRANSLATED is not specified, it does not operate.\n");
}

TEST(ErrorLog, ProductionPageHidesTextsButNotTheLog)
{
    std::string html;
    // Both items carry a path. The page must show neither, not even escaped, while the log keeps
    // both in full for the administrator.
    std::string log = Report("/p", {{kErrFileMissing, "/srv/secret/x.xml"}, {L, "/srv/secret/s.xsl:1: boom\n"}}, true, &html);
    EXPECT_EQ(html,
              "Status: 500 Internal Server Error\nContent-type: text/html; charset=UTF-8\n\n"
              "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Norvane Pelm Error Reports</title></head>"
              "<body>\nThe request failed.<br />\n</body></html>\n");
    EXPECT_EQ(log,
              "error - - pelm.cgi: /p: The file did not exist. (/srv/secret/x.xml)\n"
              "error - - pelm.cgi: /p: /srv/secret/s.xsl:1: boom\n");
    // The status follows from what was raised: bad request data alone gives 400, where the missing
    // file above gave 500. The first 24 characters are the status line with its line feed.
    Report("/p", {{kErrBadRequestData, nullptr}}, true, &html);
    EXPECT_EQ(html.substr(0, 24), "Status: 400 Bad Request\n");
}

}  // namespace
