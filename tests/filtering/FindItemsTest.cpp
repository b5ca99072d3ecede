/*
 * Tests FindItems, which matches each live item against the global FindConstraints and returns
 * copies of the matches. It also records their live indices as marks, read through FoundItems and
 * IsFoundItem, and calls OnFoundItemsChanged once per find. There are no marks before the first
 * find, and each find replaces them. ClearFoundItems drops them, and so does a live clear when a
 * TFoundItemsKeeper is in place.
 */
#include "filtering/FindItems.h"

#include "LiveListFixture.h"

namespace {

class FindItemsTest : public LiveListTest {
protected:
    FindItemsTest()
    {
        // Globals: the destructor clears the marks and resets both, so no test's state reaches the
        // next.
        FindConstraints = &Constraints;
        OnFoundItemsChanged = [this] { ++Repaints; };
    }
    ~FindItemsTest() override
    {
        ClearFoundItems();
        FindConstraints = nullptr;
        OnFoundItemsChanged = nullptr;
    }

    std::vector<int> Marked() const
    {
        std::vector<int> marked;
        for (int i = 0; i < Monitor->Count(); ++i)
            if (IsFoundItem(i))
                marked.push_back(i);
        return marked;
    }

    TItemConstraints Constraints;
    int Repaints = 0;
};

TEST_F(FindItemsTest, EmptySetMarksAndCopiesEveryItem)
{
    AddLive({u"\\a", u"\\b", u"\\c"});
    // An empty constraint set matches every item.
    const TFoundItemList found = FindItems(*Monitor);
    ASSERT_EQ(found.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(found[size_t(i)].get(), Monitor->GetItem(i)) << "a copy, not the live item";
        EXPECT_EQ(found[size_t(i)]->Resource, Monitor->GetItem(i)->Resource);
    }
    EXPECT_EQ(Marked(), (std::vector<int> {0, 1, 2}));
    EXPECT_EQ(Repaints, 1);
}

TEST_F(FindItemsTest, MarksAscendAndOnlyMatchingItemsAreFound)
{
    Constraints.AddResource({false, u"*.txt"_qs});
    AddLive({u"\\0.doc", u"\\1.txt", u"\\2.doc", u"\\3.txt", u"\\4.txt"});
    const TFoundItemList found = FindItems(*Monitor);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->Resource, u"\\1.txt");
    EXPECT_EQ(found[2]->Resource, u"\\4.txt");
    ASSERT_TRUE(FoundItems());
    // Marks are live indices in ascending order.
    EXPECT_EQ(*FoundItems(), (std::vector<int> {1, 3, 4}));
    EXPECT_FALSE(IsFoundItem(-1));
    EXPECT_FALSE(IsFoundItem(5));

    // Later live items are not marked; the next find replaces every mark.
    AddLive({u"\\5.txt"});
    // Item 5 came after the find, so it is not marked.
    EXPECT_FALSE(IsFoundItem(5));
    Constraints.ClearResources();
    Constraints.AddResource({false, u"*.doc"_qs});
    EXPECT_EQ(FindItems(*Monitor).size(), 2u);
    EXPECT_EQ(Marked(), (std::vector<int> {0, 2}));
}

TEST_F(FindItemsTest, MarksAcrossManyRows)
{
    Constraints.AddResource({false, u"*.txt"_qs});
    std::vector<TVestrelItem> items;
    std::vector<int> expected;
    for (int i = 0; i < 200; ++i) {
        // Hits at 63, 64 and 127 as well as every third index; Marked and FoundItems must agree on
        // all 200 rows.
        const bool hit = i % 3 == 0 || i == 63 || i == 64 || i == 127;
        items.push_back(MakeLiveItem(QStringLiteral("\\%1.%2").arg(i).arg(hit ? u"txt" : u"doc")));
        if (hit)
            expected.push_back(i);
    }
    AddLive(items);
    EXPECT_EQ(FindItems(*Monitor).size(), expected.size());
    EXPECT_EQ(Marked(), expected);
    EXPECT_EQ(*FoundItems(), expected);
    EXPECT_FALSE(IsFoundItem(100000));
}

TEST_F(FindItemsTest, NoMarksBeforeAFindOrAfterClearing)
{
    AddLive({u"\\a", u"\\b"});
    EXPECT_FALSE(FoundItems());
    EXPECT_TRUE(Marked().empty());
    FindItems(*Monitor);
    ClearFoundItems();
    EXPECT_FALSE(FoundItems());
    EXPECT_TRUE(Marked().empty());
}

TEST_F(FindItemsTest, EmptyLiveListGivesEmptyResult)
{
    EXPECT_TRUE(FindItems(*Monitor).empty());
    // A find over an empty list leaves an empty mark list, unlike before any find, when there is
    // none.
    ASSERT_TRUE(FoundItems());
    EXPECT_TRUE(FoundItems()->empty());
}

TEST_F(FindItemsTest, MarksGoAtEveryLiveClear)
{
    // The keeper ties the marks to this monitor, so a live clear drops them.
    TFoundItemsKeeper keeper(*Monitor);
    AddLive({u"\\a", u"\\b"});
    FindItems(*Monitor);
    EXPECT_EQ(Marked().size(), 2u);
    Monitor->Clear();
    AddLive({u"\\unrelated", u"\\rows"});
    EXPECT_TRUE(Marked().empty()) << "marks must not colour rows loaded after a clear";
}

TEST_F(FindItemsTest, ResultOutlivesTheLiveItems)
{
    AddLive({u"\\a"});
    const TFoundItemList found = FindItems(*Monitor);
    // The result holds copies, so they stay readable after the live items are cleared.
    Monitor->Clear();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->Resource, u"\\a");
}

} // namespace
