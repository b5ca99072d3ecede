// The kept keys of Resource texts against the comparer: a fresh sort by keys and batches
// merged by keys must end in the comparer's order, whether the texts are keyed by their
// characters' ranks or by collation sort keys, and when a text arrives that turns the one
// way into the other.
#include "support/ItemListSource.h"
#include "support/ItemsModelRows.h"
#include "ui/lists/ResourceCollation.h"
#include "ui/lists/uItemsView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Letters, digits and signs the ranks cover, in both cases and with accents.
const std::u16string kRanked = u"aAbBeEzZ09 \\._-~еЕёЁжЖяЯиИйЙéÉøØαΑ";
// Characters only sort keys cover: a combining breve (и with it is й), an expanding
// letter and ligature, letters outside the Basic Plane in either case, a Han character,
// the Catalan l·l.
const std::u16string kUnranked[] = {u"\u0306", u"ß", u"\uFB01", u"\U00010428", u"\U00010400", u"中", u"l·l"};

// Texts behind a shared path, of lengths around what a key holds, from a few letters so
// that many share long starts.
QString RandomText(std::mt19937& random, bool withUnranked)
{
    std::u16string text = random() % 4 ? u"\\\\srv\\Общие\\" : u"\\\\SRV\\общие\\";
    const std::size_t length = random() % 3 ? 20 + random() % 10 : random() % 40;
    // A few letters each, so that many texts share long starts.
    const std::size_t from = random() % kRanked.size(), letters = 2 + random() % 5;
    for (std::size_t i = 0; i < length; ++i) {
        if (withUnranked && random() % 12 == 0)
            text += kUnranked[random() % std::size(kUnranked)];
        else
            text += kRanked[(from + random() % letters * 5) % kRanked.size()];
    }
    return QString::fromStdU16String(text);
}

void Add(TTestItemList& source, std::mt19937& random, int count, bool withUnranked)
{
    for (int i = 0; i < count; ++i) {
        source.Items.push_back(MakeTestItem({double(source.Count()), 1, 2, TItemAction::Open, ""}));
        source.Items.back()->Resource = RandomText(random, withUnranked);
    }
}

// The ranks: equal for letters that differ by case or accent alone, in the order of the
// alphabet, none for what does not collate as one element of its own.
TEST(ResourceKeysTest, RanksFollowTheFirstLevelOfTheCollation)
{
    const std::uint16_t* ranks = ResourceCollation::Ranks();
    auto rank = [&](char16_t unit) { return ranks[unit]; };
    for (const std::u16string_view same : {u"aA", u"eEéÉ", u"еЕёЁ", u"жЖ", u"яЯ", u"иИ"})
        for (const char16_t unit : same) {
            EXPECT_NE(rank(unit), 0) << int(unit);
            EXPECT_EQ(rank(unit), rank(same[0])) << int(unit);
        }
    for (const std::u16string_view ascending : {u"09", u"abez", u"еёжзийкя"})
        for (std::size_t i = 1; i < ascending.size(); ++i)
            EXPECT_LE(rank(ascending[i - 1]), rank(ascending[i])) << int(ascending[i]);
    EXPECT_LT(rank(u'е'), rank(u'ж'));
    EXPECT_LT(rank(u'и'), rank(u'й')) << "й is a letter of its own";
    for (const char16_t unit : {u'\u0306', u'ß', u'\u0000', u'\u0483'})
        EXPECT_EQ(rank(unit), 0) << int(unit);
}

TEST(ResourceKeysTest, FreshSortsAgreeWithTheComparer)
{
    for (const bool withUnranked : {false, true}) {
        SCOPED_TRACE(withUnranked ? "with unranked characters" : "ranked characters only");
        std::mt19937 random(withUnranked ? 5 : 6);
        TTestItemList source;
        Add(source, random, 3000, withUnranked);
        for (const bool ascending : {true, false}) {
            std::vector<int> rows(source.Items.size());
            for (std::size_t i = 0; i < rows.size(); ++i)
                rows[i] = int(i);
            SortIndexList(rows, source, CompareItemsByResource, ascending);
            EXPECT_EQ(rows, ComparerOrder(source, CompareItemsByResource, ascending)) << (ascending ? "ascending" : "descending");
        }
    }
}

// Batches of ranked texts, then one with a text only sort keys cover, then more of both.
TEST(ResourceKeysTest, MergedBatchesAgreeWithTheComparer)
{
    struct TBatch {
        int Count;
        bool WithUnranked;
    };
    const TBatch batches[] = {{1, false}, {40, false}, {1500, false}, {3, false}, {1, true}, {1200, false}, {700, true}, {5, true}};
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        std::mt19937 random(7);
        TTestItemList source;
        TItemsViewSettings settings;
        TItemsModel model(source, settings);
        model.SetSortOrder(4, ascending);
        for (const TBatch& batch : batches) {
            const int first = source.Count();
            Add(source, random, batch.Count, batch.WithUnranked);
            model.ItemsAdded(first, source.Count() - 1);
            ASSERT_EQ(Rows(model), ComparerOrder(source, CompareItemsByResource, ascending)) << "after " << source.Count() << " rows";
        }
    }
}

} // namespace
