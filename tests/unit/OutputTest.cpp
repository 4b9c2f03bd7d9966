// The response writers and the error page, byte for byte.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>

#include "CErrorReporter.h"
#include "CFileOutputStream.h"
#include "TestSupport.h"

namespace {

TEST(Writers, WriteQuotedValueAlwaysUsesQuotationMarksAndEscapesThem)
{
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
    EXPECT_EQ(stream.writes, 0);
    stream.WriteText(X("a"));
    stream.WriteString("b");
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
    rewind(file);
    char buffer[8] = {0};
    EXPECT_EQ(fread(buffer, 1, sizeof buffer, file), 3u);
    EXPECT_STREQ(buffer, "abc");
    fclose(file);
}

const char kHead[] = "Content-type: text/html; charset=UTF-8\n\n<html><head><title>Norvane Pelm Error Reports</title></head><body>\n";
const char kTail[] = "</body></html>\n";

std::string Page(const char* status, const std::string& body)
{
    return std::string("Status: ") + status + "\n" + kHead + body + kTail;
}

TEST(ErrorPage, StatusFollowsTheFirstEntry)
{
    struct Row {
        std::vector<int> codes;
        const char* status;
    } rows[] = {
        {{}, "500 Internal Server Error"},
        {{16}, "400 Bad Request"},
        {{28, 16}, "403 Forbidden"},
        {{11, 16}, "500 Internal Server Error"},
        {{-1, 28}, "500 Internal Server Error"},
    };
    for (const Row& row : rows) {
        ScopedErrors errors;
        std::string body;
        for (int code : row.codes) {
            if (code == -1) {
                LibraryErrorHandler(nullptr, "%s", "lib");
                body += "lib<br />\n";
                continue;
            }
            RaiseError(code);
            body += std::string(ErrorMessage(code)) + "<br />\n";
        }
        ReportErrors();
        EXPECT_EQ(errors.page.text, Page(row.status, body));
    }
}

TEST(ErrorPage, DetailsAreEscapedMessagesOfTheLibraryToo)
{
    ScopedErrors errors;
    RaiseErrorDetail(11, "%s", "/srv/my site/a%20b&<x>.xml");
    RaiseErrorDetail(8, "%s", "");
    LibraryErrorHandler(nullptr, "bad <tag> & \"%s\"\n", "q");
    RaiseErrorDetail(1, "%s(%d)", "source/x.cpp", 7);
    ReportErrors();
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
    RaiseErrorDetail(11, "%s", longText.c_str());
    LibraryErrorHandler(nullptr, "%s", longText.c_str());
    std::vector<CollectedError> list = errors.List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].detail.size(), 1023u);
    EXPECT_EQ(list[1].message.size(), 255u);
    EXPECT_FALSE(list[1].hasDetail);
}

TEST(ErrorPage, EachEntryIsOneLineOfTheLog)
{
    FILE* log = tmpfile();
    ASSERT_NE(log, nullptr);
    CStringOutputStream page;
    CHtmlErrorReporter* reporter = new CHtmlErrorReporter(&page, log);
    InstallErrorReporter(reporter);
    RaiseErrorDetail(11, "%s", "/a b");
    LibraryErrorHandler(nullptr, "%s", "line one\nline two\n");
    RaiseError(21);
    ReportErrors();
    InstallErrorReporter(nullptr);
    ResetLibraryErrorHandlers();
    delete reporter;
    rewind(log);
    char buffer[512] = {0};
    size_t length = fread(buffer, 1, sizeof buffer - 1, log);
    fclose(log);
    EXPECT_EQ(std::string(buffer, length),
              "pelm.cgi: -: The file did not exist. (/a b)\n"
              "pelm.cgi: -: line one line two\n"
              "pelm.cgi: -: Since PATH_TRANSLATED is not specified, it does not operate.\n");
}

}  // namespace
