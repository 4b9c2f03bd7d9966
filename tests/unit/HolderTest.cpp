// Holders: each object released exactly once, by whoever owns it last, and
// never a null; the XML library's strings and documents and the C
// library's blocks through their own release functions (the sanitizer and
// valgrind builds catch a leak or a double release of those).
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <string.h>
#include <string>
#include <utility>
#include <vector>

#include "base/CHolder.h"
#include "base/CMallocString.h"
#include "base/CXmlString.h"
#include "xml/XmlHolders.h"

namespace {

struct SThing {
    int id;
};

std::vector<int> g_released;

void ReleaseThing(SThing* thing)
{
    g_released.push_back(thing->id);
}

using CThing = CHolder<SThing, ReleaseThing>;

// A function of the kind Out serves: it stores a new object at *out.
bool MakeInto(SThing* made, SThing** out)
{
    *out = made;
    return true;
}

class HolderTest : public ::testing::Test {
protected:
    void SetUp() override { g_released.clear(); }
};

TEST_F(HolderTest, EachObjectIsReleasedOnceByItsLastOwner)
{
    SThing a{1}, b{2}, c{3}, d{4}, e{5};
    {
        CThing empty;
        CThing held(&a);
        EXPECT_EQ(held.Get(), &a);
        EXPECT_TRUE(empty.IsNull());

        // Reset releases what was held and keeps the new one.
        held.Reset(&b);
        EXPECT_EQ(g_released, std::vector<int>({1}));
        EXPECT_EQ(held.Get(), &b);

        // Take hands ownership over: nothing is released for it.
        CThing taken(&c);
        SThing* given = taken.Take();
        EXPECT_EQ(given, &c);
        EXPECT_TRUE(taken.IsNull());

        // A move leaves the source empty; the target owns it now.
        CThing moved(std::move(held));
        EXPECT_TRUE(held.IsNull());
        EXPECT_EQ(moved.Get(), &b);

        // A move assignment releases what the target held first.
        CThing target(&d);
        target = std::move(moved);
        EXPECT_EQ(g_released, std::vector<int>({1, 4}));
        EXPECT_EQ(target.Get(), &b);

        // Out releases what was held before the function stores into it.
        CThing filled(&e);
        SThing f{6};
        EXPECT_TRUE(MakeInto(&f, filled.Out()));
        EXPECT_EQ(g_released, std::vector<int>({1, 4, 5}));
        EXPECT_EQ(filled.Get(), &f);
    }
    // Leaving the scope released f and b, once each; the empty holders,
    // the taken c and the moved-from holders released nothing.
    EXPECT_EQ(g_released, std::vector<int>({1, 4, 5, 6, 2}));
}

TEST_F(HolderTest, SelfMoveAndResetToNullReleaseNothingTwice)
{
    SThing a{1};
    CThing held(&a);
    CThing& same = held;
    held = std::move(same);
    EXPECT_EQ(held.Get(), &a);
    EXPECT_TRUE(g_released.empty());
    held.Reset();
    held.Reset();
    EXPECT_EQ(g_released, std::vector<int>({1}));
}

TEST(LibraryHolders, OwnTheLibrariesObjectsAndShowTheirText)
{
    CXmlString text(xmlStrdup(AsXml("caf\xc3\xa9")));
    ASSERT_FALSE(text.IsNull());
    EXPECT_STREQ(text.Text(), "caf\xc3\xa9");
    text.Reset(xmlStrdup(AsXml("again")));
    EXPECT_STREQ(text.Text(), "again");
    CXmlString none;
    EXPECT_EQ(none.Text(), nullptr);

    CMallocString copy(strdup("path/of/a/file"));
    CMallocString kept(std::move(copy));
    EXPECT_TRUE(copy.IsNull());
    EXPECT_STREQ(kept.Get(), "path/of/a/file");

    CMalloced<char*> table(static_cast<char**>(calloc(4, sizeof(char*))));
    ASSERT_FALSE(table.IsNull());
    EXPECT_EQ(table.Get()[3], nullptr);

    static const char kPage[] = "<page><item>one</item></page>";
    CXmlDoc document(xmlReadMemory(kPage, static_cast<int>(strlen(kPage)), "page.xml", nullptr, 0));
    ASSERT_FALSE(document.IsNull());
    CXPathContext context(xmlXPathNewContext(document.Get()));
    ASSERT_FALSE(context.IsNull());
    CXPathExpression compiled(xmlXPathCompile(AsXml("string(/page/item)")));
    ASSERT_FALSE(compiled.IsNull());
    CXPathObject result(xmlXPathCompiledEval(compiled.Get(), context.Get()));
    ASSERT_FALSE(result.IsNull());
    CXmlString value(xmlXPathCastToString(result.Get()));
    EXPECT_STREQ(value.Text(), "one");
    // An expression that does not compile leaves its holder empty.
    CXPathExpression broken(xmlXPathCompile(AsXml("/page[")));
    EXPECT_TRUE(broken.IsNull());
}

}  // namespace
