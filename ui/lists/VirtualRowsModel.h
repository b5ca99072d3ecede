#pragma once
// A table model whose rows are asked of their owner when drawn: the row count is its only
// state, and it changes only through SetRowCount.
#include <QAbstractTableModel>

class TVirtualRowsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : FRows; }

    // Rows are added or dropped at the end only, so the list keeps its scroll position and
    // its selection by row, as a virtual list does when told a new count; then every row
    // is fetched again.
    void SetRowCount(int count);
    // The same, but of the rows the list had, only first to last are fetched again (none
    // when first > last): the owner knows the others hold what they held.
    void SetRowCount(int count, int first, int last);
    // Every row is fetched again when next drawn.
    void RefreshRows();

private:
    int FRows = 0;
};
