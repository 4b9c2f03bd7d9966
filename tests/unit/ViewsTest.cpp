// Views and tasks where the behaviour does not show in a response: how the
// include task writes, what the task factory makes, what the template walk
// attaches, and serializer rules that parsed pages cannot reach.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "page/CDocument.h"
#include "TestSupport.h"
#include "views/CHeaderTask.h"
#include "views/CIncludeTask.h"
#include "views/CTemplate.h"
#include "views/CXsltSource.h"
#include "views/CreateTask.h"
#include "answer/StatusValue.h"

namespace {

// Keeps the length of every Write, not only the bytes.
class CRecordingStream : public CStringOutputStream {
public:
    // The length is recorded before the base class sees the call, because the base returns early
    // on a length of 0 and leaves no trace of it. An empty write thus still shows up in lengths.
    int Write(const void* data, size_t length) override
    {
        lengths.push_back(length);
        return CStringOutputStream::Write(data, length);
    }
    std::vector<size_t> lengths;
};

// A directory of fixture files, removed with everything in it.
class TempSite {
public:
    TempSite()
    {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/pelm-views-XXXXXX";
        root = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    }
    ~TempSite()
    {
        // rmdir removes only an empty directory, so the files go first. A file put there without
        // Add would keep the directory in place.
        for (const std::string& path : files)
            unlink(path.c_str());
        rmdir(root.c_str());
    }
    // Writes the content byte for byte, hence the binary mode, and returns the full path. The path
    // is remembered for removal by the destructor.
    std::string Add(const std::string& name, const std::string& content)
    {
        std::string path = root + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        if (file != nullptr) {
            fwrite(content.data(), 1, content.size(), file);
            fclose(file);
        }
        files.push_back(path);
        return path;
    }
    std::string root;
    std::vector<std::string> files;
};

// Binds the prefix p; it has to stand in the root tag of each fixture page that uses p: elements.
const char* const kPage = "xmlns:p=\"urn:norvane:pelm\"";

// Skips text, comments and other nodes that are not elements; returns null when there is no
// element child.
xmlNodePtr FirstElementChild(xmlNodePtr node)
{
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            return child;
    }
    return nullptr;
}

// Sets up an include task for uri in a page of site and executes it.
bool RunInclude(TempSite& site, const char* uri, CIncludeTask* task, CDocument* document)
{
    std::string page = std::string("<p:viewer ") + kPage + "><p:include uri=\"" + uri + "\"/></p:viewer>";
    if (!document->Load(X(site.Add("page.xml", page).c_str())))
        return false;
    // Execute runs only after a successful Setup, and false can come from loading, Setup or
    // Execute alike. The caller supplies the document and the task because it calls Output on the
    // task after this function has returned.
    return task->Setup(document, FirstElementChild(document->GetRoot())) && task->Execute();
}

TEST(IncludeTask, CopiesInPiecesOfAtMost1024Bytes)
{
    ScopedErrors errors;
    TempSite site;
    std::string data;
    // The pattern repeats every 251 bytes, which does not divide 1024, so the pieces differ: the
    // second starts with the value 20, as 1024 = 4 * 251 + 20. A piece repeated or out of order
    // would therefore change the text. Zero bytes occur too, so the copy can't stop at one.
    for (int i = 0; i < 2500; i++)
        data += static_cast<char>(i % 251);
    site.Add("data.bin", data);
    CDocument document(nullptr, true);
    CIncludeTask task;
    ASSERT_TRUE(RunInclude(site, "data.bin", &task, &document));
    CRecordingStream stream;
    task.Output(&stream);
    EXPECT_EQ(stream.text, data);
    // 2500 = 1024 + 1024 + 452, with no empty write after the last piece.
    EXPECT_EQ(stream.lengths, (std::vector<size_t>{1024, 1024, 452}));
    EXPECT_TRUE(errors.List().empty());
}

TEST(IncludeTask, EmptyFileWritesNothing)
{
    ScopedErrors errors;
    TempSite site;
    site.Add("empty.txt", "");
    CDocument document(nullptr, true);
    CIncludeTask task;
    ASSERT_TRUE(RunInclude(site, "empty.txt", &task, &document));
    CRecordingStream stream;
    task.Output(&stream);
    // Checks lengths and not text, since a write of length 0 would leave the text empty as well.
    EXPECT_TRUE(stream.lengths.empty());
}

TEST(IncludeTask, MissingFileFailsOnExecuteWithItsPath)
{
    ScopedErrors errors;
    TempSite site;
    CDocument document(nullptr, true);
    CIncludeTask task;
    EXPECT_FALSE(RunInclude(site, "missing.txt", &task, &document));
    std::vector<CollectedError> list = errors.List();
    ASSERT_EQ(list.size(), 1u);
    // RunInclude returns false for a failure at any step; the code and the path show that it was
    // the included file that could not be found. The path also shows that the uri is taken
    // relative to the directory of the page.
    EXPECT_EQ(list[0].code, kErrFileMissing);
    EXPECT_EQ(list[0].detail, site.root + "/missing.txt");
}

TEST(CreateTask, MakesTasksOnlyForTheirNamesAndMarksHeaders)
{
    struct Row {
        const char* name;
        bool made;
        bool isBody;
    };
    // "Include" shows that case matters. The other rows without a task are names for which the
    // factory makes nothing, and for those isBody stays true; only "header" turns it false.
    const Row rows[] = {
        {"translate", true, true}, {"include", true, true},      {"call-template", true, true},
        {"header", true, false},   {"output", false, true},      {"param-of", false, true},
        {"Include", false, true},  {"with-param", false, true},  {"source", false, true},
    };
    xmlDocPtr tree = xmlNewDoc(X("1.0"));
    for (const Row& row : rows) {
        // The element has no namespace, so the outcome of each row rests on the local name alone.
        xmlNodePtr element = xmlNewDocNode(tree, nullptr, X(row.name), nullptr);
        bool isBody = true;
        CTaskBase* task = nullptr;
        // True is expected for the names without a task too: making none is not a failure, and the
        // caller has to look at task to tell the two apart.
        EXPECT_TRUE(CreateTask(element, &task, &isBody)) << row.name;
        EXPECT_EQ(task != nullptr, row.made) << row.name;
        EXPECT_EQ(isBody, row.isBody) << row.name;
        delete task;
        // The element was never linked into the tree, so xmlFreeDoc would not free it.
        xmlFreeNode(element);
    }
    xmlFreeDoc(tree);
}

TEST(HeaderTask, CopyingConstructorWritesOneLine)
{
    CHeaderTask line(X("Content-type"), X("text/plain"));
    CHeaderTask empty(X("X-Empty"), nullptr);
    // Line breaks are dropped from name and value, so that neither can start a further header
    // line: "X-\r\nName" becomes "X-Name" and "a\nb\r" becomes "ab".
    CHeaderTask broken(X("X-\r\nName"), X("a\nb\r"));
    ASSERT_TRUE(line.IsComplete() && empty.IsComplete() && broken.IsComplete());
    CStringOutputStream stream;
    line.Output(&stream);
    empty.Output(&stream);
    broken.Output(&stream);
    EXPECT_EQ(stream.text, "Content-type: text/plain\nX-Empty: \nX-Name: ab\n");
}

// Every node with a task carries it; a header node carries a placeholder that
// writes nothing, while the header task writes its line in the header block.
// Values a computed Status may take; the e2e tables show the error page for
// a few of the others.
TEST(StatusLine, ValueIsThreeDigitsABlankAndAReason)
{
    // The separator must be a space, though a tab may occur inside the reason, and a reason of
    // blanks alone does not count. The number is not held to a range, as 999 passes. Line feed and
    // delete are refused in the reason.
    struct Row {
        const char* value;
        bool valid;
    } rows[] = {
        {"404 Not Found", true},
        {"200 OK", true},
        {"303 See\tOther", true},
        {"999 X", true},
        {"404", false},
        {"404 ", false},
        {"404  ", false},
        {"404 \t", false},
        {"4040 Not Found", false},
        {"40 Gone", false},
        {"40x Gone", false},
        {" 404 Not Found", false},
        {"404\tNot Found", false},
        {"404 Not\nFound", false},
        {"404 Not\x7f", false},
        {"", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsStatusValue(reinterpret_cast<const xmlChar*>(row.value)), row.valid) << row.value;
}

TEST(TemplateWalk, AttachesTasksAndPlaceholders)
{
    ScopedErrors errors;
    TempSite site;
    site.Add("part.txt", "PART");
    // Written without whitespace between the tags, because the test reaches the nodes through
    // children and next, where a text node would come in between.
    std::string page = std::string("<p:template ") + kPage +
                       "><div><p:header name=\"X-A\">a</p:header><p:include uri=\"part.txt\"/>"
                       "<p:unknown><p:include uri=\"part.txt\"/></p:unknown></div></p:template>";
    CDocument document(nullptr, false);
    ASSERT_TRUE(document.Load(X(site.Add("page.xml", page).c_str())));
    CTemplate view;
    ASSERT_TRUE(view.Setup(&document, document.GetRoot()));
    xmlNodePtr div = FirstElementChild(document.GetRoot());
    xmlNodePtr headerNode = div->children;
    xmlNodePtr includeNode = headerNode->next;
    xmlNodePtr unknownNode = includeNode->next;
    EXPECT_EQ(div->_private, nullptr);
    EXPECT_EQ(unknownNode->_private, nullptr);
    // The walk does not go into an element it doesn't know: this include would get a task
    // elsewhere, but here it stays plain markup and is written out as such below.
    EXPECT_EQ(FirstElementChild(unknownNode)->_private, nullptr);
    ASSERT_NE(headerNode->_private, nullptr);
    ASSERT_NE(includeNode->_private, nullptr);

    ASSERT_TRUE(view.Prepare());
    CStringOutputStream placeholder;
    static_cast<CTaskBase*>(headerNode->_private)->Output(&placeholder);
    EXPECT_EQ(placeholder.text, "");
    CStringOutputStream whole;
    view.Output(&whole);
    // The header line comes first, then the empty line that ends the header block, then the body.
    // The p:template element itself is not written, and the known include is replaced by the
    // content of its file.
    EXPECT_EQ(whole.text, "X-A: a\n\n<div>PART<p:unknown><p:include uri=\"part.txt\" /></p:unknown></div>");
}

// The parser never keeps a declaration of the xml prefix, so these lists
// are built by hand.
TEST(Serializer, NamespaceListStopsAtTheXmlPrefixAndSkipsUnusable)
{
    xmlNs xmlDeclaration = {};
    xmlDeclaration.type = XML_NAMESPACE_DECL;
    xmlDeclaration.href = X("http://www.w3.org/XML/1998/namespace");
    xmlDeclaration.prefix = X("xml");
    xmlNs after = {};
    after.type = XML_NAMESPACE_DECL;
    after.href = X("urn:after");
    after.prefix = X("a");
    xmlDeclaration.next = &after;
    xmlNs withoutUri = {};
    withoutUri.type = XML_NAMESPACE_DECL;
    withoutUri.prefix = X("n");
    xmlNs before = {};
    before.type = XML_NAMESPACE_DECL;
    before.href = X("urn:before");
    withoutUri.next = &before;
    // The finished list runs withoutUri, before, xmlDeclaration, after.
    before.next = &xmlDeclaration;

    CStringOutputStream first;
    CTemplate::OutputNamespaces(&first, &xmlDeclaration);
    // Nothing is written although a usable declaration follows, so the xml prefix ends the list
    // and is not merely skipped.
    EXPECT_EQ(first.text, "");
    CStringOutputStream later;
    CTemplate::OutputNamespaces(&later, &withoutUri);
    // The entry without a URI is passed over, the one without a prefix becomes the default
    // declaration, and the list ends before "urn:after" is reached.
    EXPECT_EQ(later.text, " xmlns=\"urn:before\"");
}

TEST(Serializer, AttributeWithoutValueNodeIsWrittenEmpty)
{
    xmlDocPtr tree = xmlNewDoc(X("1.0"));
    xmlNodePtr element = xmlNewDocNode(tree, nullptr, X("a"), nullptr);
    xmlDocSetRootElement(tree, element);
    // A null value gives an attribute node without a text child, which the serializer must not
    // follow; the assertion below makes sure that this is the case being tested.
    xmlAttrPtr bare = xmlNewProp(element, X("bare"), nullptr);
    xmlNewProp(element, X("k"), X("v"));
    ASSERT_EQ(bare->children, nullptr);
    CStringOutputStream stream;
    CTemplate::OutputElement(&stream, element);
    EXPECT_EQ(stream.text, "<a bare=\"\" k=\"v\"></a>");
    xmlFreeDoc(tree);
}

TEST(XsltSource, StylesheetThatDoesNotCompileFailsAndMissingFileIsReported)
{
    ScopedErrors errors;
    TempSite site;
    // The file is well-formed XML, but xsl:value-of lacks its required select attribute, so it is
    // compiling that fails and not parsing.
    std::string broken = site.Add("broken.xsl",
                                  "<xsl:stylesheet version=\"1.0\" "
                                  "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                  "<xsl:template match=\"/\"><xsl:value-of/></xsl:template></xsl:stylesheet>");
    CXsltSource compiled(new CFileInputStream(X(broken.c_str())));
    EXPECT_FALSE(compiled.Load());
    EXPECT_EQ(compiled.Get(), nullptr);
    EXPECT_FALSE(errors.List().empty());

    std::string gone = site.root + "/gone.xsl";
    CXsltSource missing(new CFileInputStream(X(gone.c_str())));
    // The broken stylesheet may have left any number of errors in the list, so the missing file is
    // judged by the one entry it adds.
    size_t before = errors.List().size();
    EXPECT_FALSE(missing.Load());
    std::vector<CollectedError> list = errors.List();
    ASSERT_EQ(list.size(), before + 1);
    EXPECT_EQ(list.back().code, kErrFileMissing);
    EXPECT_EQ(list.back().detail, gone);
}

}  // namespace
