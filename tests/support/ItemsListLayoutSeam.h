#pragma once
// Lays a list's rows out and paints them by the table's own code, or lays every cell text out
// in full, for tests and benchmarks that compare the list's own ways with them.
#include "ui/lists/CellText.h"
#include "ui/lists/uItemsView.h"

struct TItemsListLayoutSeam {
    static void UseTableLayout(TItemsListView& view, bool table) { view.FQtLayoutAndPaint = table; }
    static void UseCellTextWay(TItemsListView& view, TCellTextWay way) { view.SetCellTextWay(way); }
};
