// Lists and parameters: ownership, borrowed views, fixed values.
#include <gtest/gtest.h>

#include "base/CList.h"
#include "base/CParameter.h"
#include "TestSupport.h"

namespace {

// Shared by the tests in this file and kept from one to the next, so a test that checks it sets it
// to zero first.
int g_destroyed = 0;

class CCountedItem : public CListItem {
public:
    // A list deletes its items through CListItem pointers; the count rises because the base
    // destructor is virtual, which override makes the compiler check.
    ~CCountedItem() override { g_destroyed++; }
};

TEST(List, OwningListDestroysEveryItemOnceAndViewDestroysNothing)
{
    g_destroyed = 0;
    {
        CList owner;
        for (int i = 0; i < 5; i++)
            owner.Append(new CCountedItem);
        {
            CList view;
            view.Borrow(owner);
            int seen = 0;
            for (CListItem* item = view.First(); item != nullptr; item = item->Next())
                seen++;
            EXPECT_EQ(seen, 5);
        }
        // The view's scope has ended but the owner's has not, so a count above zero here would
        // mean the view had released borrowed items.
        EXPECT_EQ(g_destroyed, 0);
    }
    EXPECT_EQ(g_destroyed, 5);
}

TEST(List, ClearEmptiesAndListCanGrowAgain)
{
    g_destroyed = 0;
    CList list;
    list.Append(new CCountedItem);
    list.Append(new CCountedItem);
    list.Clear();
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_TRUE(list.IsEmpty());
    // Reuse after Clear: a link left over from the two destroyed items would show up as a wrong
    // First or a Next that is not null.
    CCountedItem* again = new CCountedItem;
    list.Append(again);
    EXPECT_EQ(list.First(), again);
    EXPECT_EQ(again->Next(), nullptr);
}

TEST(List, ClearingAViewLeavesTheOwnersItems)
{
    g_destroyed = 0;
    {
        CList owner;
        owner.Append(new CCountedItem);
        owner.Append(new CCountedItem);
        CList view;
        view.Borrow(owner);
        view.Clear();
        EXPECT_TRUE(view.IsEmpty());
        EXPECT_EQ(g_destroyed, 0);
        EXPECT_NE(owner.First(), nullptr);
    }
    EXPECT_EQ(g_destroyed, 2);
}

TEST(List, ViewSeesLaterAppendsOnlyWhenOwnerWasNotEmpty)
{
    CList owner;
    CList emptyView;
    // Borrowed while the owner has no first item, so there is nothing to follow later. The second
    // view starts at "a" and reaches "b" through the link that the append adds to "a".
    emptyView.Borrow(owner);
    owner.Append(new CParameter(X("a"), X("1"), false));
    CList view;
    view.Borrow(owner);
    owner.Append(new CParameter(X("b"), X("2"), false));
    EXPECT_TRUE(emptyView.IsEmpty());
    ASSERT_NE(view.First(), nullptr);
    ASSERT_NE(view.First()->Next(), nullptr);
    EXPECT_EQ(S(static_cast<CParameter*>(view.First()->Next())->Name()), "b");
}

// A form body can carry any number of fields: releasing them must not
// recurse once per item (this would overflow the stack).
TEST(List, MillionItemChainIsDestroyedWithoutDeepRecursion)
{
    g_destroyed = 0;
    {
        CList list;
        for (int i = 0; i < 1000000; i++)
            list.Append(new CCountedItem);
    }
    EXPECT_EQ(g_destroyed, 1000000);
}

TEST(Parameter, SetValueRespectsFixedAndClearsWithNull)
{
    CParameter fixed(X("f"), X("old"), true);
    // The third constructor argument was true, so this call is ignored and "old" stays.
    fixed.SetValue(X("new"));
    EXPECT_EQ(S(fixed.Value()), "old");

    CParameter open(X("o"), X("old"), false);
    open.SetValue(X("it's"));
    EXPECT_EQ(S(open.Value()), "it's");
    open.SetValue(nullptr);
    EXPECT_EQ(open.Value(), nullptr);

    // Null name and value stay null and do not turn into empty strings.
    CParameter absent(nullptr, nullptr, false);
    EXPECT_EQ(absent.Name(), nullptr);
    EXPECT_EQ(absent.Value(), nullptr);
}

}  // namespace
