// A sort or merge of a list whose work fails on one of the shared pool's threads (here the
// item source failing once, as an allocation would): the failure reaches whoever asked
// for the rows, the views get the end of every change announced to them, the rows stay
// listed as they stand and are in the full order after their next change.
#include "support/ItemListSource.h"
#include "support/ItemsModelRows.h"
#include "ui/lists/uItemsView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <numeric>
#include <string>
#include <vector>

namespace {

class TFailingSource : public IItemSource {
public:
    int Count() const override { return int(Items.size()); }
    const TVestrelItem& GetItem(int index) const override
    {
        int failing = index;
        if (FailingItem.compare_exchange_strong(failing, -1))
            throw std::bad_alloc();
        return *Items.at(std::size_t(index));
    }
    void Append(int count)
    {
        for (int i = 0; i < count; ++i) {
            const int n = Count();
            const std::string text = "\\\\srv\\Папка" + std::to_string(n % 97) + "\\file" + std::to_string((n * 7919) % 100003);
            Items.push_back(MakeTestItem({double(n), 1, 2, TItemAction::Open, text.c_str()}));
        }
    }
    std::vector<std::unique_ptr<TVestrelItem>> Items;
    // Reading this item fails once.
    mutable std::atomic<int> FailingItem {-1};
};

std::vector<int> ResourceOrder(const TFailingSource& source)
{
    std::vector<int> rows(std::size_t(source.Count()));
    for (int i = 0; i < source.Count(); ++i)
        rows[std::size_t(i)] = i;
    std::sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int r = CompareItemsByResource(*source.Items[std::size_t(a)], *source.Items[std::size_t(b)]);
        return r != 0 ? r < 0 : a < b;
    });
    return rows;
}

TEST(ListSortFailureTest, AFailedSortOrMergeReachesTheCallerAndTheRowsAreSortedWithTheirNextChange)
{
    // Enough rows for the sort's keying to be split over two threads.
    TFailingSource source;
    source.Append(140000);
    TItemsViewSettings settings;
    TItemsModel model(source, settings);
    int announced = 0, ended = 0;
    QObject::connect(&model, &QAbstractItemModel::layoutAboutToBeChanged, [&] { ++announced; });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&] { ++ended; });

    // The sort by Resource, failing in its second slice: the rows stay as they showed.
    const std::vector<int> shown = Rows(model);
    source.FailingItem = 5;
    EXPECT_THROW(model.SetSortOrder(4, true), std::bad_alloc);
    EXPECT_EQ(source.FailingItem, -1) << "the failing item was read";
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(Rows(model), shown);

    // New rows are the next change: all of them in the full order.
    source.Append(5000);
    model.ItemsAdded(140000, source.Count() - 1);
    EXPECT_EQ(Rows(model), ResourceOrder(source));

    // A batch of new rows, failing while the new items are keyed on the pool's threads:
    // reading the rows again does not sort them again, and every row is still listed.
    source.Append(5000);
    source.FailingItem = source.Count() - 1;
    model.ItemsAdded(145000, source.Count() - 1);
    EXPECT_THROW(model.SortList(), std::bad_alloc);
    EXPECT_EQ(source.FailingItem, -1);
    std::vector<int> listed = Rows(model);
    std::sort(listed.begin(), listed.end());
    std::vector<int> all(std::size_t(source.Count()));
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(listed, all);

    // The next batch sorts them all as usual.
    source.Append(5000);
    model.ItemsAdded(150000, source.Count() - 1);
    EXPECT_EQ(Rows(model), ResourceOrder(source));
}

} // namespace
