// The response writers and the error page, byte for byte.
#include <gtest/gtest.h>

#include <regex>
#include <ctype.h>
#include <stdio.h>
#include <string>

#include "errors/CErrorReporter.h"
#include "io/CFileOutputStream.h"
#include "TestSupport.h"

namespace {

TEST(Writers, WriteQuotedValueAlwaysUsesQuotationMarksAndEscapesThem)
{
    // Only the quotation mark is escaped. Ampersand, less-than and apostrophe pass through as they
    // are, and an empty value still gets its pair of marks.
    struct Row {
        const char* value;
        const char* written;
    } rows[] = {
        {"", "\"\""},
        {"a&b<c", "\"a&b<c\""},
        {"it's", "\"it's\""},
        {"say \"hi\"", "\"say &quot;hi&quot;\""},
        {"both ' and \"x\"", "\"both ' and &quot;x&quot;\""},
        {"\"", "\"&quot;\""},
    };
    for (const Row& row : rows) {
        CStringOutputStream stream;
        stream.WriteQuotedValue(X(row.value));
        EXPECT_EQ(stream.text, row.written);
    }
}

TEST(Writers, TextStringAndEscapes)
{
    CStringOutputStream stream;
    stream.WriteText(nullptr);
    // Counts calls, not bytes: null text must not even cause an empty write.
    EXPECT_EQ(stream.writes, 0);
    stream.WriteText(X("a"));
    stream.WriteString("b");
    // A space becomes &nbsp; and the four markup characters become entities, while the apostrophe,
    // the tab and the three UTF-8 bytes stay. The expected text starts with "ab" because the
    // stream still holds the two earlier writes.
    stream.WriteHtmlEscaped("x y\"&<>'\t\xe3\x81\x82");
    EXPECT_EQ(stream.text, "abx&nbsp;y&quot;&amp;&lt;&gt;'\t\xe3\x81\x82");
}

TEST(Writers, FileStreamWritesExactlyAndNothingForZeroLength)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    CFileOutputStream stream(file);
    EXPECT_EQ(stream.Write("abc", 0), 0);
    EXPECT_EQ(stream.Write("abc", 3), 3);
    // C requires a reposition between writing and reading the same FILE; this one also goes back
    // to the first byte.
    rewind(file);
    // Zeroed and longer than the three bytes expected, so the text read is terminated for the
    // string comparison.
    char buffer[8] = {0};
    EXPECT_EQ(fread(buffer, 1, sizeof buffer, file), 3u);
    EXPECT_STREQ(buffer, "abc");
    fclose(file);
}

const char kHead[] = "Content-type: text/html; charset=UTF-8\n\n<html><head><title>Norvane Pelm Error Reports</title></head><body>\n";
const char kTail[] = "</body></html>\n";

// The status goes in front of the content type, since the blank line in kHead ends the headers. It
// may carry a further header after a newline, as the row with Retry-After does.
std::string Page(const char* status, const std::string& body)
{
    return std::string("Status: ") + status + "\n" + kHead + body + kTail;
}

TEST(ErrorPage, StatusFollowsTheFirstEntry)
{
    // An empty list answers 500. Order matters: kErrBadRequestData alone gives 400, but behind
    // kErrTemplateRequested the answer is 403, and behind kErrFileMissing it is 500.
    struct Row {
        std::vector<EError> codes;
        const char* status;
    } rows[] = {
        {{}, "500 Internal Server Error"},
        {{kErrBadRequestData}, "400 Bad Request"},
        {{kErrFileBusy, kNoteLocked}, "503 Service Unavailable\nRetry-After: 2"},
        {{kErrFieldTooLarge}, "413 Payload Too Large"},
        {{kErrQueryFieldTooLarge}, "414 URI Too Long"},
        {{kErrStoredFileTooLarge}, "507 Insufficient Storage"},
        {{kErrDeadline}, "503 Service Unavailable"},
        {{kErrTemplateRequested, kErrBadRequestData}, "403 Forbidden"},
        {{kErrFileMissing, kErrBadRequestData}, "500 Internal Server Error"},
        {{kErrLibraryMessage, kErrTemplateRequested}, "500 Internal Server Error"},
    };
    for (const Row& row : rows) {
        ScopedErrors errors;
        std::string body;
        for (EError code : row.codes) {
            // This code has no message in the table, so a std::string must not be built from its
            // null pointer. The text comes in through the library's handler instead.
            if (code == kErrLibraryMessage) {
                LibraryErrorHandler(nullptr, "%s", "lib");
                body += "lib<br />\n";
                continue;
            }
            RaiseError(code);
            body += std::string(ErrorRow(code).message) + "<br />\n";
        }
        errors.Report();
        EXPECT_EQ(errors.page.text, Page(row.status, body));
    }
}

// Every number an error is known by has a row, and every row can head an
// answer: a status of three digits and a reason, and a text of its own.
TEST(ErrorTable, EveryNumberHasARowThatCanAnswer)
{
    std::vector<bool> seen(39, false);
    for (int i = 0; i < kErrorCount; i++) {
        const SErrorRow& row = ErrorRow(static_cast<EError>(i));
        SCOPED_TRACE(i);
        // A null status becomes an empty string, which the length assertion then stops before
        // status[3] is read.
        std::string status = row.status != nullptr ? row.status : "";
        ASSERT_GE(status.size(), 5u);
        EXPECT_TRUE(isdigit(status[0]) && isdigit(status[1]) && isdigit(status[2]) && status[3] == ' ');
        // Holds in both directions: these three codes must have no message, and every other code
        // must have one.
        EXPECT_EQ(row.message == nullptr, i == kErrLibraryMessage || i == kNoteWarning || i == kNoteNotice);
        if (row.number >= 0 && row.number < 39)
            seen[static_cast<size_t>(row.number)] = true;
    }
    for (int number = 0; number < 39; number++)
        EXPECT_TRUE(seen[static_cast<size_t>(number)]) << "no row for error " << number;
}

TEST(ErrorPage, DetailsAreEscapedMessagesOfTheLibraryToo)
{
    ScopedErrors errors;
    RaiseErrorDetail(kErrFileMissing, "%s", "/srv/my site/a%20b&<x>.xml");
    // An empty detail still prints its parentheses, unlike an error raised without a detail.
    RaiseErrorDetail(kErrBadAttribute, "%s", "");
    // The newline that ends the library's text is kept on the page, ahead of the line break tag.
    LibraryErrorHandler(nullptr, "bad <tag> & \"%s\"\n", "q");
    RaiseErrorDetail(kErrOutOfMemory, "%s(%d)", "source/x.cpp", 7);
    errors.Report();
    EXPECT_EQ(errors.page.text,
              Page("500 Internal Server Error",
                   "The file did not exist.(/srv/my&nbsp;site/a%20b&amp;&lt;x&gt;.xml)<br />\n"
                   "The unjust attribute was detected.()<br />\n"
                   "bad &lt;tag&gt; &amp; &quot;q&quot;\n<br />\n"
                   "Out of memory.(source/x.cpp(7))<br />\n"));
}

TEST(ErrorPage, LongTextsAreCut)
{
    ScopedErrors errors;
    std::string longText(3000, 'd');
    RaiseErrorDetail(kErrFileMissing, "%s", longText.c_str());
    LibraryErrorHandler(nullptr, "%s", longText.c_str());
    std::vector<CollectedError> list = errors.List();
    ASSERT_EQ(list.size(), 2u);
    // Details and library messages have separate limits: of the same 3000 characters, 1023 and 255
    // remain. The library's text is stored as the message itself, hence no detail.
    EXPECT_EQ(list[0].detail.size(), 1023u);
    EXPECT_EQ(list[1].message.size(), 255u);
    EXPECT_FALSE(list[1].hasDetail);
}

TEST(ErrorPage, EachEntryIsOneLineOfTheLog)
{
    FILE* log = tmpfile();
    ASSERT_NE(log, nullptr);
    CStringOutputStream page;
    {
        ScopedErrors errors;
        RaiseErrorDetail(kErrFileMissing, "%s", "/a b");
        LibraryErrorHandler(nullptr, "%s", "line one\nline two\n");
        RaiseError(kErrNoPathTranslated);
        // Uses its own reporter to pass the log file in; the entries still come from the
        // ScopedErrors above.
        CHtmlErrorReporter(&page, log).Report(errors.errors);
    }
    rewind(log);
    char buffer[512] = {0};
    // Reads at most 511 bytes, and the length returned bounds the string compared below.
    size_t length = fread(buffer, 1, sizeof buffer - 1, log);
    fclose(log);
    // Each line begins with its time.
    static const std::regex time("(^|\n)\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ ");
    // The time differs on each run, so it is cut out before comparing; $1 puts back the newline
    // matched in front of it, keeping the lines apart. The library's inner newline has become a
    // space, and its last one adds no empty line.
    EXPECT_EQ(std::regex_replace(std::string(buffer, length), time, "$1"),
              "error - - pelm.cgi: -: The file did not exist. (/a b)\n"
              "error - - pelm.cgi: -: line one line two\n"
              "error - - pelm.cgi: -: Since PATH_TRANSLATED is not specified, it does not operate.\n");
}

}  // namespace
