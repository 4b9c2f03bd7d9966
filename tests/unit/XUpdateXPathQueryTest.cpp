// XPath queries: results of every type, string variables, and a query
// without a document, which fails quietly and leaves reporting to callers.
#include "XUpdateTestSupport.h"
#include "xupdate/CXPathQuery.h"

namespace {

// Evaluates XPath expressions against one small document held in memory and checks what the query
// object gives back, as a string or as a node at an index. Each test builds its own query and
// evaluates an expression first, because both forms are taken from the latest result. After a
// failed evaluation or a released result, both must come back null.
class XPathQueryTest : public XUpdateFixture {
protected:
    void SetUp() override
    {
        XUpdateFixture::SetUp();
        // The length must follow the text: 3 bytes for the opening tag, 8 for each of the three b
        // elements and 4 for the closing tag make 31.
        document = xmlReadMemory("<a><b>1</b><b>2</b><b>3</b></a>", 31, "query", nullptr, 0);
        ASSERT_NE(document, nullptr);
    }

    void TearDown() override
    {
        xmlFreeDoc(document);
        XUpdateFixture::TearDown();
    }

    // A null value becomes "(none)", so that a missing result cannot pass for the empty string
    // that "/a/none" rightly gives.
    std::string StringOf(CXPathQuery& query, const char* expression)
    {
        EXPECT_TRUE(query.Evaluate(Xml(expression))) << expression;
        xmlChar* value = query.CastToString();
        std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "(none)";
        xmlFree(value);
        return text;
    }

    xmlDocPtr document = nullptr;
};

TEST_F(XPathQueryTest, StringValuesOfEveryResultType)
{
    CXPathQuery query(document);
    EXPECT_EQ(StringOf(query, "count(/a/b)"), "3");
    // The string value of a node set is that of its first node in document order, hence "1" and
    // not "123".
    EXPECT_EQ(StringOf(query, "/a/b"), "1");
    EXPECT_EQ(StringOf(query, "/a/none"), "");
    EXPECT_EQ(StringOf(query, "2 > 1"), "true");
    EXPECT_EQ(StringOf(query, "'text'"), "text");
}

TEST_F(XPathQueryTest, NodesOnlyFromANodeSet)
{
    CXPathQuery query(document);
    ASSERT_TRUE(query.Evaluate(Xml("/a/b")));
    ASSERT_NE(query.NodeAt(2), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(query.NodeAt(2)->children->content)), "3");
    // Three b elements have the indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(query.NodeAt(3), nullptr);
    EXPECT_EQ(query.NodeAt(-1), nullptr);
    for (const char* expression : {"count(/a/b)", "'s'", "true()", "/a/none"}) {
        ASSERT_TRUE(query.Evaluate(Xml(expression)));
        EXPECT_EQ(query.NodeAt(0), nullptr) << expression;
    }
    query.ReleaseResult();
    EXPECT_EQ(query.NodeAt(0), nullptr);
    EXPECT_EQ(query.CastToString(), nullptr);
}

TEST_F(XPathQueryTest, VariablesAreStringsAndTheLaterOneWins)
{
    CXPathQuery query(document);
    query.RegisterVariable(Xml("n"), Xml("1"));
    query.RegisterVariable(Xml("n"), Xml("2"));
    // number() turns the variable into a position. The bare string "2" would count as true, keep
    // all three b elements and give "1".
    EXPECT_EQ(StringOf(query, "/a/b[number($n)]"), "2");
    EXPECT_EQ(StringOf(query, "concat($n, $n)"), "22");
    EXPECT_FALSE(query.Evaluate(Xml("$missing")));
    EXPECT_EQ(query.CastToString(), nullptr);
}

TEST_F(XPathQueryTest, WithoutADocumentEverythingFailsQuietly)
{
    CXPathQuery query(nullptr);
    query.RegisterVariable(Xml("n"), Xml("1"));
    // The expression needs no node at all, yet it must fail when there is no document.
    EXPECT_FALSE(query.Evaluate(Xml("1 + 1")));
    EXPECT_EQ(query.CastToString(), nullptr);
    EXPECT_EQ(query.NodeAt(0), nullptr);
    EXPECT_TRUE(reporter.Errors().empty());
}

}  // namespace
