#pragma once
// What a sorted list shows, as item indices, and the order a comparer alone gives the same
// items: what the list tests compare.
#include "ui/lists/SortKeys.h"
#include "ui/lists/uItemsView.h"

#include <algorithm>
#include <vector>

// Rows as item indices, top to bottom.
inline std::vector<int> Rows(const TItemsModel& model)
{
    std::vector<int> rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows.push_back(model.RowToItemIndex(r));
    return rows;
}

// The order the comparer alone gives: the reference for the keyed sort and the keyed merge.
// Items the comparer finds equal keep their index order.
inline std::vector<int> ComparerOrder(const IItemSource& source, TItemComparer comparer, bool ascending)
{
    std::vector<int> rows(std::size_t(source.Count()));
    for (int i = 0; i < source.Count(); ++i)
        rows[std::size_t(i)] = i;
    std::sort(rows.begin(), rows.end(), [&](int a, int b) {
        int r = comparer(source.GetItem(a), source.GetItem(b));
        if (r == 0)
            r = a < b ? -1 : 1;
        return ascending ? r < 0 : r > 0;
    });
    return rows;
}
