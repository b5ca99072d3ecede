#include "ui/lists/VirtualRowsModel.h"

#include <algorithm>

void TVirtualRowsModel::SetRowCount(int count)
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
    RefreshRows();
}

void TVirtualRowsModel::RefreshRows()
{
    if (FRows > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(FRows - 1, columnCount() - 1));
}
