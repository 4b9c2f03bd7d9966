// Input streams and XML loading through the push parser.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxslt/documents.h>
#include <libxslt/xslt.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <time.h>
#include <unistd.h>

#include "io/CFileInputStream.h"
#include "views/CExsltModules.h"
#include "xml/CAccessPolicy.h"
#include "xml/CXmlLibs.h"
#include "TestSupport.h"

namespace {

// Checks how files are opened, read and parsed, from the plain input stream up to whole documents.
// Most tests write their content to a temporary file, put a stream on its path, and read it
// directly or hand it to the parser, which opens and closes the stream itself. One test installs a
// read guard for the whole process, steers and counts it through globals, and sends three
// different readers through the same cases. The parser tests compare outcomes, collected errors
// and dumped trees with tables. A temporary file is unlinked by its destructor, so it must outlive
// every read of its path.
class TempFile {
public:
    explicit TempFile(const std::string& content)
    {
        char pattern[] = "/tmp/pelm-unit-XXXXXX";
        int fd = mkstemp(pattern);
        // mkstemp writes the final name into the pattern, which must therefore be a writable array
        // and is copied only after the call.
        path = pattern;
        if (fd >= 0) {
            ssize_t written = write(fd, content.data(), content.size());
            (void)written;
            close(fd);
        }
    }
    ~TempFile() { unlink(path.c_str()); }
    std::string path;
};

// Seconds on the monotonic clock, so that setting the system time during a test cannot distort a
// difference between two calls.
double Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(FileInputStream, MissingFileFailsAfterRetriesAndReadGivesMinusOne)
{
    CFileInputStream stream(X("/nonexistent/pelm/file.xml"));
    double start = Now();
    EXPECT_FALSE(stream.Open());
    // Opening a missing path fails almost at once, so 4 milliseconds or more can only come from
    // waiting between attempts. There is no upper bound, as a busy machine may take much longer.
    EXPECT_GE(Now() - start, 0.004);
    char buffer[4];
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), -1);
    stream.Close();

    // A stream may be built without a path; the failure shows only when it is opened.
    CFileInputStream pathless(nullptr);
    EXPECT_FALSE(pathless.Open());
}

// A guard that chooses, for its first calls on the stored file, a content
// that is gone by the time it is opened (the old content of a commit that
// just finished). Other files read their own way.
std::string g_guarded;
// How many of the first guard calls choose the missing content; set anew for each case.
int g_goneChoices = 0;
// Counts only the calls for the guarded path. It has to restart at 0 for each case, since the
// guard compares it with g_goneChoices.
int g_guardCalls = 0;

bool ChoosesGoneContent(const char* path, SReadChoice* choice)
{
    choice->open = nullptr;
    // Other paths leave before the count, so the outer document written by ReadAsEntity cannot add
    // to the number a case expects.
    if (g_guarded != path)
        return true;
    g_guardCalls++;
    // With g_goneChoices at 1, call 1 chooses the missing file and call 2 leaves the choice null,
    // which means reading the stored file itself.
    choice->open = g_guardCalls <= g_goneChoices ? strdup("/nonexistent/pelm/file.xml.old") : nullptr;
    return true;
}

// What each reader of stored files read of the file at path; empty when it
// read nothing.
std::string ReadByStream(const std::string& path)
{
    CFileInputStream stream(X(path.c_str()));
    // The buffer starts zeroed and at most 31 of its 32 bytes are read, so the text is terminated
    // whatever the length read.
    char buffer[32] = "";
    if (!stream.Open() || stream.Read(buffer, sizeof buffer - 1) <= 0)
        return "";
    return buffer;
}

// Takes over the document and frees it. The name is put back into tag form so that the result
// equals the stored text "<stored/>" and all readers can share one expected value; a null document
// gives an empty string.
std::string RootName(xmlDocPtr document)
{
    xmlNodePtr root = document != nullptr ? xmlDocGetRootElement(document) : nullptr;
    std::string name = root != nullptr ? reinterpret_cast<const char*>(root->name) : "";
    xmlFreeDoc(document);
    return name.empty() ? "" : "<" + name + "/>";
}

// An external entity of another document: the entity loader.
std::string ReadAsEntity(const std::string& path)
{
    TempFile outer("<!DOCTYPE r [<!ENTITY e SYSTEM \"" + path + "\">]><r>&e;</r>");
    // XML_PARSE_NOENT replaces the reference by the entity's content, which makes the stored root
    // a child element of r. If the entity cannot be loaded, no such element is found and the
    // result is empty.
    xmlDocPtr document = xmlReadFile(outer.path.c_str(), nullptr, XML_PARSE_NOENT | XML_PARSE_NOERROR |
                                                                      XML_PARSE_NOWARNING);
    xmlNodePtr root = document != nullptr ? xmlDocGetRootElement(document) : nullptr;
    xmlNodePtr child = root != nullptr ? root->children : nullptr;
    while (child != nullptr && child->type != XML_ELEMENT_NODE)
        child = child->next;
    std::string name = child != nullptr ? "<" + std::string(reinterpret_cast<const char*>(child->name)) + "/>" : "";
    xmlFreeDoc(document);
    return name;
}

// A stylesheet or document() load: the XSLT library's document loader.
std::string ReadAsDocument(const std::string& path)
{
    // The loader is called through the library's global function pointer, so whichever loader is
    // installed at that moment gets tested.
    return RootName(xsltDocDefaultLoader(X(path.c_str()), nullptr, XML_PARSE_NOERROR | XML_PARSE_NOWARNING,
                                         nullptr, XSLT_LOAD_DOCUMENT));
}

// The stored file is read once the chosen content is gone, by every reader
// alike; a guard that keeps choosing what is not there fails the read after
// a few choices.
TEST(FileInputStream, ChoiceGoneMeanwhileIsMadeAgain)
{
    // guardCalls is the exact number of choices expected. The 100 in the last case just has to
    // exceed the number of attempts: the reader gives up after the third.
    struct Case {
        const char* name;
        int goneChoices;
        bool opened;
        int guardCalls;
    } cases[] = {
        {"nothing chosen", 0, true, 1},
        {"old content gone once", 1, true, 2},
        {"gone at every choice", 100, false, 3},
    };
    struct Reader {
        const char* name;
        std::string (*read)(const std::string& path);
    } readers[] = {
        {"file stream", ReadByStream},
        {"external entity", ReadAsEntity},
        {"stylesheet or document()", ReadAsDocument},
    };
    // The root must be an empty element without attributes, because two of the readers rebuild
    // this text from the element name alone.
    TempFile file("<stored/>");
    g_guarded = file.path;
    CAccessPolicy::Install(nullptr);
    CExsltModules::RegisterFor(nullptr);
    InstallReadGuard(ChoosesGoneContent);
    for (const Reader& reader : readers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(reader.name) + ": " + c.name);
            g_goneChoices = c.goneChoices;
            g_guardCalls = 0;
            EXPECT_EQ(reader.read(file.path), c.opened ? "<stored/>" : "");
            EXPECT_EQ(g_guardCalls, c.guardCalls);
        }
    }
    // The guard would otherwise stay in force for later tests in the process. The loop uses only
    // EXPECT checks, so a failing case still gets here.
    InstallReadGuard(nullptr);
    CAccessPolicy::Release();
}

TEST(FileInputStream, EmptyFileReadsZeroAndClosedStreamMinusOne)
{
    TempFile file("");
    CFileInputStream stream(X(file.path.c_str()));
    ASSERT_TRUE(stream.Open());
    char buffer[4];
    // Zero means the end of an open file, while -1 means there is nothing open to read from;
    // callers can tell an empty file from a failure.
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 0);
    stream.Close();
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), -1);
}

TEST(ParseStream, Outcomes)
{
    struct Row {
        const char* content;
        CXmlLibs::EParsed outcome;
    } rows[] = {
        {"<a/>", CXmlLibs::kParsedClean},
        {"<a", CXmlLibs::kParseFailed},
        {"<a>", CXmlLibs::kParseFailed},
        {"", CXmlLibs::kParsedEmpty},
        {"<?xml version=\"1.0\"?>\n<root><b>text</b></root>\n", CXmlLibs::kParsedClean},
        {"<a></b>", CXmlLibs::kParseFailed},
        // A relative namespace name is only a warning: the tree stands.
        {"<a xmlns=\"rel\"/>", CXmlLibs::kParsedWithMessages},
    };
    for (const Row& row : rows) {
        ScopedErrors errors;
        TempFile file(row.content);
        CFileInputStream stream(X(file.path.c_str()));
        CXmlLibs::EParsed outcome = CXmlLibs::kParsedClean;
        xmlDocPtr document = CXmlLibs::ParseStream(&stream, true, CXmlLibs::kStoredOptions, &outcome);
        EXPECT_EQ(outcome, row.outcome) << row.content;
        // A tree comes back for exactly these two outcomes; warnings alone do not cost the caller
        // the document.
        bool parsed = row.outcome == CXmlLibs::kParsedClean || row.outcome == CXmlLibs::kParsedWithMessages;
        EXPECT_EQ(document != nullptr, parsed) << row.content;
        bool sawLibrary = false;
        for (const CollectedError& error : errors.List()) {
            EXPECT_EQ(error.code, kErrLibraryMessage) << row.content;
            sawLibrary = true;
        }
        // An empty file belongs to neither group: it yields no tree, but no library message
        // either, so the outcome value is the only sign of it.
        bool spoke = row.outcome == CXmlLibs::kParseFailed || row.outcome == CXmlLibs::kParsedWithMessages;
        EXPECT_EQ(sawLibrary, spoke) << row.content;
        if (document != nullptr) {
            // The document carries the stream's path as its URL, although the parser is fed chunks
            // and never opens the file by name.
            EXPECT_STREQ(reinterpret_cast<const char*>(document->URL), file.path.c_str());
        }
        xmlFreeDoc(document);
        char buffer[4];
        EXPECT_EQ(stream.Read(buffer, sizeof buffer), -1) << "stream closed afterwards";
    }
}

TEST(ParseStream, LargeDocumentAcrossManyChunks)
{
    // The 5000 items make about 134 KB of text. The count of children at the end would show an
    // item lost or doubled where two chunks meet.
    std::string content = "<list>";
    for (int i = 0; i < 5000; i++)
        content += "<item n=\"" + std::to_string(i) + "\">value</item>";
    content += "</list>";
    TempFile file(content);
    CFileInputStream stream(X(file.path.c_str()));
    xmlDocPtr document = CXmlLibs::ParseStream(&stream, true);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(xmlChildElementCount(xmlDocGetRootElement(document)), 5000u);
    xmlFreeDoc(document);
}

TEST(ParseStream, MissingFileReportsItsPathExactly)
{
    ScopedErrors errors;
    // The path holds a percent escape and a space: unescaping it as a URI, or using it as a format
    // string, would change the reported detail.
    CFileInputStream stream(X("/nonexistent/100%25 sure.xml"));
    EXPECT_EQ(CXmlLibs::ParseStream(&stream, true), nullptr);
    std::vector<CollectedError> list = errors.List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].code, kErrFileMissing);
    EXPECT_EQ(list[0].detail, "/nonexistent/100%25 sure.xml");

    ScopedErrors quiet;
    CFileInputStream again(X("/nonexistent/x.xml"));
    // With false as the second argument a missing file still gives null, but nothing is raised.
    EXPECT_EQ(CXmlLibs::ParseStream(&again, false), nullptr);
    EXPECT_TRUE(quiet.List().empty());
    EXPECT_EQ(CXmlLibs::ParseStream(nullptr, true), nullptr);
}

// Pages and stored files keep entity references; stored files lose
// ignorable blank text, pages keep it, with the line of each element; a
// transform's documents are parsed as the XSLT library parses its own,
// whatever was parsed before in the same process.
TEST(ParseStream, PageStoredAndTransformOptions)
{
    TempFile file("<!DOCTYPE a [<!ENTITY e \"ent\"><!ATTLIST b d CDATA \"dflt\">]>\n"
                  "<a>\n  <b>&e;</b>\n  <c><![CDATA[<x>]]></c>\n</a>");
    // The stored options come first and last, so a setting left over from the transform or page
    // parse would show in the last row. The transform row differs from the page row in three ways:
    // the default attribute d is filled in, the entity is replaced by "ent", and the CDATA section
    // has become plain text, written with escapes.
    struct Row {
        int options;
        const char* expected;
    } rows[] = {
        {CXmlLibs::kStoredOptions, "<a><b>&e;</b><c><![CDATA[<x>]]></c></a>"},
        {XSLT_PARSE_OPTIONS, "<a>\n  <b d=\"dflt\">ent</b>\n  <c>&lt;x&gt;</c>\n</a>"},
        {CXmlLibs::kPageOptions, "<a>\n  <b>&e;</b>\n  <c><![CDATA[<x>]]></c>\n</a>"},
        {CXmlLibs::kStoredOptions, "<a><b>&e;</b><c><![CDATA[<x>]]></c></a>"},
    };
    for (const Row& row : rows) {
        ScopedErrors errors;
        CFileInputStream stream(X(file.path.c_str()));
        xmlDocPtr document = CXmlLibs::ParseStream(&stream, true, row.options);
        ASSERT_NE(document, nullptr);
        xmlBufferPtr buffer = xmlBufferCreate();
        // Level 0 and format 0 add no indentation, so any blank text in the dump was really in the
        // tree.
        xmlNodeDump(buffer, document, xmlDocGetRootElement(document), 0, 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(xmlBufferContent(buffer)), row.expected) << row.options;
        EXPECT_EQ(xmlGetLineNo(xmlFirstElementChild(xmlDocGetRootElement(document))), 3) << row.options;
        xmlBufferFree(buffer);
        xmlFreeDoc(document);
    }
}

// The check a commit makes before its rename must agree with the load that
// will later read the file, or it would refuse good files or pass bad ones.
TEST(XmlLibs, ParsesWholeAgreesWithParseStream)
{
    // One expected answer serves both functions, so a row also fails when the two agree on the
    // wrong one.
    const struct {
        const char* label;
        const char* content;
        bool loads;
    } cases[] = {
        {"plain", "<r><i a='1'>t</i><!--c--><?p d?></r>\n", true},
        {"default namespace", "<r xmlns='urn:a'><i/></r>", true},
        {"second default namespace declaration", "<r xmlns='urn:a' xmlns='urn:b'/>", false},
        {"attribute given twice", "<r a='1' a='2'/>", false},
        {"undeclared prefix, a namespace error only", "<p:r/>", true},
        {"entity of the internal subset", "<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>", true},
        {"entity declared nowhere", "<r>&e;</r>", false},
        {"mismatched tags", "<r><i></r>", false},
        {"text after the root", "<r/>x", false},
        {"truncated", "<r><i>", false},
        {"empty", "", false},
        {"invalid UTF-8", "<r>\x87\x8a</r>", false},
        {"control character", "<r>\x01</r>", false},
    };
    for (const auto& c : cases) {
        ScopedErrors errors;
        TempFile file(c.content);
        CFileInputStream loaded(X(file.path.c_str()));
        xmlDocPtr document = CXmlLibs::ParseStream(&loaded, false);
        EXPECT_EQ(document != nullptr, c.loads) << c.label;
        xmlFreeDoc(document);
        // A second stream is needed because ParseStream closes the one it was given.
        CFileInputStream checked(X(file.path.c_str()));
        EXPECT_EQ(CXmlLibs::ParsesWhole(&checked), c.loads) << c.label;
    }
}

}  // namespace
