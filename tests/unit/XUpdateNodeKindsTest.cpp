// The node operations against every kind of node a selection can yield:
// each either makes its change and leaves a file that parses back, or fails
// with error 23 and changes nothing.
#include <functional>

#include "XUpdateTestSupport.h"
#include "store/CFileStore.h"
#include "xupdate/CCommandConnections.h"

namespace {

// One sample holding each kind of node the cases select. Order matters, because some paths go by
// position: /root/@*[3] is p:b since xmlns:p is a namespace node and not an attribute, and
// /root/e/node()[2] is the CDATA section, for which XPath has no node test of its own.
const char kStored[] =
    "<?xml version=\"1.0\"?>\n"
    "<!--top-->\n"
    "<root xmlns:p=\"urn:p\" a=\"1\" c=\"3\" p:b=\"2\"><e>text<![CDATA[cd]]><!--c--><?pi x?></e><f/></root>\n";

// The order is tied to the text array in NewContent, which is indexed by these values. The last
// three carry the sequences that may not stand inside a comment, a CDATA section and a processing
// instruction.
enum Content { kElement, kText, kComment, kDashes, kCDataEnd, kPIEnd };

// Returns a new document whose only child is the requested node, which may be a text or a comment
// rather than an element. The caller owns it and must release it with xmlFreeDoc.
xmlDocPtr NewContent(Content kind)
{
    xmlDocPtr document = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    // One entry for each Content value; kElement and kComment stay null because they never reach
    // xmlNewText. The strings are raw, not markup: xmlNewText keeps "T & <u>" as seven literal
    // characters, and escaping happens only on serialization.
    const xmlChar* text[] = {nullptr, reinterpret_cast<const xmlChar*>("T & <u>"), nullptr,
                             reinterpret_cast<const xmlChar*>("a--b"), reinterpret_cast<const xmlChar*>("x]]>y"),
                             reinterpret_cast<const xmlChar*>("x?>y")};
    xmlNodePtr node = kind == kElement   ? xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("n"))
                      : kind == kComment ? xmlNewComment(reinterpret_cast<const xmlChar*>("new"))
                                         : xmlNewText(text[kind]);
    xmlDocSetRootElement(document, node);
    return document;
}

enum Operation { kInsertBefore, kInsertAfter, kAppend, kUpdate, kRemove, kRename };

// One row of the table. The name becomes part of the test name, so it must be unique and hold only
// letters, digits and underscores.
struct KindCase {
    const char* name;
    const char* select;
    Operation operation;
    // Built for every row, but remove and rename never receive it, so kText in those rows is only
    // a filler.
    Content content;
    // Read for kRename alone, and null in the other rows.
    const char* renameTo;
    // Succeeds; and when it succeeds, whether the written file differs.
    bool succeeds;
    // Consulted only when the operation succeeds. It is false for renaming attribute a to "a",
    // which is accepted yet writes the same bytes.
    bool differs = true;
};

class NodeKindsTest : public XUpdateFixture, public ::testing::WithParamInterface<KindCase> {
protected:
    // The stored file as a commit without any change writes it.
    std::string Unchanged()
    {
        // The baseline comes from a commit and not from kStored, because writing may change the
        // layout: the expected text in the last test has the children of root on indented lines,
        // while kStored has them on one.
        Write("unchanged.xml", kStored);
        CCommandConnections connections(&store);
        EXPECT_NE(connections.EditorForChange(Xml(PathOf("unchanged.xml"))), nullptr);
        EXPECT_TRUE(connections.CommitAll());
        return Read("unchanged.xml");
    }

    // Works on the selection the editor already holds, so Select must come first. The content
    // stays with the caller, who frees it later.
    bool Apply(CDocumentEditor& editor, const KindCase& test, xmlDocPtr content)
    {
        switch (test.operation) {
        case kInsertBefore:
            return editor.InsertBefore(content);
        case kInsertAfter:
            return editor.InsertAfter(content);
        case kAppend:
            return editor.Append(content, nullptr, nullptr);
        case kUpdate:
            return editor.Update(content);
        case kRemove:
            return editor.Remove();
        case kRename:
            return editor.Rename(Xml(test.renameTo));
        }
        return false;
    }

    // A member, so it outlives the connections objects, which are locals given its address.
    CFileStore store;
};

TEST_P(NodeKindsTest, ChangesOrFailsCleanly)
{
    const KindCase& test = GetParam();
    std::string unchanged = Unchanged();
    Write("stored.xml", kStored);
    CCommandConnections connections(&store);
    CDocumentEditor* editor = connections.EditorForChange(Xml(PathOf("stored.xml")));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->Select(Xml(test.select)));
    xmlDocPtr content = NewContent(test.content);
    // Not an assertion that stops the test: a refused operation must still be followed by a commit
    // that succeeds, so that the file can be compared.
    EXPECT_EQ(Apply(*editor, test, content), test.succeeds);
    ASSERT_TRUE(connections.CommitAll());
    xmlFreeDoc(content);

    std::string written = Read("stored.xml");
    if (!test.succeeds) {
        // Comparing the whole list demands exactly one report; a second one, or another code,
        // fails the test.
        EXPECT_EQ(reporter.Codes(), std::vector<EError>{kErrNoTarget});
        EXPECT_EQ(written, unchanged);
        return;
    }
    EXPECT_TRUE(reporter.Errors().empty());
    EXPECT_EQ(written != unchanged, test.differs) << written;
    // Without the recover option xmlReadMemory returns null for malformed input, so a stray "<" or
    // a second root element would show up here.
    xmlDocPtr reread = xmlReadMemory(written.data(), static_cast<int>(written.size()), "reread", nullptr, 0);
    EXPECT_NE(reread, nullptr) << written;
    EXPECT_TRUE(reporter.Errors().empty()) << written;
    xmlFreeDoc(reread);
}

// Rows are grouped by the kind of node selected. Refusals follow from what XML can hold: an
// element beside the root would make a second root, while a comment there is fine; renaming a to
// "c" would give root two attributes of one name; "XML" is a reserved target in any letter case.
// The last rows select no node at all: count(/root) yields the number 1, 's' a string, and /none
// an empty set.
const KindCase kCases[] = {
    {"DocumentInsertBefore", "/", kInsertBefore, kComment, nullptr, false},
    {"DocumentAppend", "/", kAppend, kComment, nullptr, false},
    {"DocumentUpdate", "/", kUpdate, kText, nullptr, false},
    {"DocumentRemove", "/", kRemove, kText, nullptr, false},
    {"DocumentRename", "/", kRename, kText, "z", false},
    {"RootInsertElementBefore", "/root", kInsertBefore, kElement, nullptr, false},
    {"RootInsertElementAfter", "/root", kInsertAfter, kElement, nullptr, false},
    {"RootInsertTextAfter", "/root", kInsertAfter, kText, nullptr, false},
    {"RootInsertCommentBefore", "/root", kInsertBefore, kComment, nullptr, true},
    {"RootAppend", "/root", kAppend, kElement, nullptr, true},
    {"RootUpdate", "/root", kUpdate, kText, nullptr, true},
    {"RootRemove", "/root", kRemove, kText, nullptr, false},
    {"RootRename", "/root", kRename, kText, "z", true},
    {"ElementInsertBefore", "/root/e", kInsertBefore, kElement, nullptr, true},
    {"EmptyElementAppend", "/root/f", kAppend, kText, nullptr, true},
    {"ElementRemove", "/root/e", kRemove, kText, nullptr, true},
    {"AttributeInsertAfter", "/root/@a", kInsertAfter, kElement, nullptr, false},
    {"AttributeAppend", "/root/@a", kAppend, kText, nullptr, false},
    {"AttributeUpdate", "/root/@a", kUpdate, kText, nullptr, true},
    {"AttributeRemove", "/root/@a", kRemove, kText, nullptr, true},
    {"AttributeRename", "/root/@a", kRename, kText, "z", true},
    {"AttributeRenameToItsOwnName", "/root/@a", kRename, kText, "a", true, false},
    {"AttributeRenameOntoAnother", "/root/@a", kRename, kText, "c", false},
    {"NamespacedAttributeRemove", "/root/@*[3]", kRemove, kText, nullptr, true},
    {"TextInsertBefore", "/root/e/text()", kInsertBefore, kText, nullptr, true},
    {"TextAppend", "/root/e/text()", kAppend, kElement, nullptr, false},
    {"TextUpdate", "/root/e/text()", kUpdate, kText, nullptr, true},
    {"TextRename", "/root/e/text()", kRename, kText, "z", false},
    {"CDataUpdate", "/root/e/node()[2]", kUpdate, kText, nullptr, true},
    {"CDataUpdateWithEnd", "/root/e/node()[2]", kUpdate, kCDataEnd, nullptr, false},
    {"CDataRemove", "/root/e/node()[2]", kRemove, kText, nullptr, true},
    {"CommentUpdate", "/root/e/comment()", kUpdate, kText, nullptr, true},
    {"CommentUpdateWithDashes", "/root/e/comment()", kUpdate, kDashes, nullptr, false},
    {"CommentAppend", "/root/e/comment()", kAppend, kText, nullptr, false},
    {"TopCommentInsertElementAfter", "/comment()", kInsertAfter, kElement, nullptr, false},
    {"TopCommentInsertCommentAfter", "/comment()", kInsertAfter, kComment, nullptr, true},
    {"TopCommentRemove", "/comment()", kRemove, kText, nullptr, true},
    {"PIUpdate", "//processing-instruction()", kUpdate, kText, nullptr, true},
    {"PIUpdateWithEnd", "//processing-instruction()", kUpdate, kPIEnd, nullptr, false},
    {"PIRename", "//processing-instruction()", kRename, kText, "z", true},
    {"PIRenameToXml", "//processing-instruction()", kRename, kText, "XML", false},
    {"NamespaceInsertAfter", "/root/namespace::*", kInsertAfter, kElement, nullptr, false},
    {"NamespaceAppend", "/root/namespace::*", kAppend, kElement, nullptr, false},
    {"NamespaceUpdate", "/root/namespace::*", kUpdate, kText, nullptr, false},
    {"NamespaceRemove", "/root/namespace::*", kRemove, kText, nullptr, false},
    {"NamespaceRename", "/root/namespace::*", kRename, kText, "z", false},
    {"NumberRemove", "count(/root)", kRemove, kText, nullptr, false},
    {"StringUpdate", "'s'", kUpdate, kText, nullptr, false},
    {"BooleanRename", "true()", kRename, kText, "z", false},
    {"EmptySetAppend", "/none", kAppend, kText, nullptr, false},
    {"NoContextNodeRemove", "..", kRemove, kText, nullptr, false},
};

// Names each test after its row, so a failure shows the case and not just an index.
INSTANTIATE_TEST_SUITE_P(Kinds, NodeKindsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KindCase>& kind) { return kind.param.name; });

// Text from a form is stored as it is written, markup characters and all.
TEST_F(XUpdateFixture, UpdateStoresLiteralText)
{
    Write("stored.xml", kStored);
    CFileStore store;
    CCommandConnections connections(&store);
    CDocumentEditor* editor = connections.EditorForChange(Xml(PathOf("stored.xml")));
    ASSERT_NE(editor, nullptr);
    xmlDocPtr content = NewContent(kText);
    // A filled element, an attribute and an empty element, changed through one editor and written
    // by one commit. The same content serves all three, so Update must leave it usable.
    for (const char* select : {"/root/e", "/root/@a", "/root/f"}) {
        ASSERT_TRUE(editor->Select(Xml(select)));
        EXPECT_TRUE(editor->Update(content)) << select;
    }
    xmlFreeDoc(content);
    ASSERT_TRUE(connections.CommitAll());
    // The match is exact, indentation included. "T & <u>" becomes "T &amp; &lt;u&gt;" in elements
    // and attribute alike, and e loses its CDATA section, comment and processing instruction,
    // since an update replaces all its children.
    EXPECT_EQ(Read("stored.xml"),
              "<?xml version=\"1.0\"?>\n<!--top-->\n"
              "<root xmlns:p=\"urn:p\" a=\"T &amp; &lt;u&gt;\" c=\"3\" p:b=\"2\">\n"
              "  <e>T &amp; &lt;u&gt;</e>\n  <f>T &amp; &lt;u&gt;</f>\n</root>\n");
    EXPECT_TRUE(reporter.Errors().empty());
}

}  // namespace
