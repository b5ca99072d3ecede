/*
 * Keeps the model's row count and tells attached views of each change: a grown or shrunk count is
 * announced as rows inserted or removed at the end, then a dataChanged covers the rows the caller
 * wants fetched again.
 */
#include "ui/lists/VirtualRowsModel.h"

#include <algorithm>
#include <limits>

void TVirtualRowsModel::SetRowCount(int count)
{
    // The upper bound is clamped to count - 1 below, so every current row is fetched again.
    SetRowCount(count, 0, std::numeric_limits<int>::max());
}

void TVirtualRowsModel::SetRowCount(int count, int first, int last)
{
    count = std::max(count, 0);
    if (count > FRows) {
        beginInsertRows({}, FRows, count - 1);
        FRows = count;
        endInsertRows();
    } else if (count < FRows) {
        beginRemoveRows({}, count, FRows - 1);
        FRows = count;
        endRemoveRows();
    }
    first = std::max(first, 0);
    // Clamped to the new count; with count 0 last becomes -1, so first > last and no dataChanged
    // is sent.
    last = std::min(last, count - 1);
    if (first <= last && columnCount() > 0)
        emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

void TVirtualRowsModel::RefreshRows()
{
    if (FRows > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(FRows - 1, columnCount() - 1));
}
