#pragma once
// Lays a list's rows out and paints them by the table's own code, for tests and benchmarks
// that compare the list's own layout and painting with it.
#include "ui/lists/uItemsView.h"

struct TItemsListLayoutSeam {
    static void UseTableLayout(TItemsListView& view, bool table) { view.FQtLayoutAndPaint = table; }
};
