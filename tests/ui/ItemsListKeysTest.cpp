// Keys pressed into a shown event list move and select rows as in a report list: Home and
// End go to the first and last row, Shift extends the selection there, Ctrl moves only the
// current row; the row gone to comes into view. On a short list and on a long one.
#include "support/ItemListSource.h"
#include "ui/lists/uItemsView.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class TKeysSource : public TTestItemList {
public:
    explicit TKeysSource(int count)
    {
        for (int n = 0; n < count; ++n)
            Add({n * 0.5, 0x0A000001u + IP4(n % 200), 0x0A010001u, TItemAction(n % 5),
                n % 2 ? "\\\\SERVER\\share\\a.txt" : "\\\\SERVER\\docs", false});
    }
};

// Shows the list in an active window, its columns built; false when the window never
// became active.
bool ShowActive(TItemsListView& view)
{
    view.resize(800, 300);
    view.show();
    view.BuildColumns();
    view.activateWindow();
    return QTest::qWaitForWindowActive(&view);
}

struct TKeyCase {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    bool ToLast;          // the current row goes to the last row, else to the first
    bool SelectionStays;  // Ctrl: the clicked row stays the only one selected
    bool Extends;         // Shift: from the clicked row to the current one
};

const TKeyCase kKeyCases[] = {
    {"Home", Qt::Key_Home, Qt::NoModifier, false, false, false},
    {"End", Qt::Key_End, Qt::NoModifier, true, false, false},
    {"Shift+Home", Qt::Key_Home, Qt::ShiftModifier, false, false, true},
    {"Shift+End", Qt::Key_End, Qt::ShiftModifier, true, false, true},
    {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, false, true, false},
    {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, true, true, false},
};

TEST(ItemsListKeysTest, HomeAndEndGoToTheFirstAndLastRowAsTheOtherMovementKeysDo)
{
    for (const int count : {16, 200000}) {
        TKeysSource source(count);
        TItemsViewSettings settings;
        TItemsModel model(source, settings);
        TItemsListView view(model);
        ASSERT_TRUE(ShowActive(view));
        const int last = count - 1;
        for (const TKeyCase& c : kKeyCases) {
            SCOPED_TRACE(testing::Message() << count << " rows, " << c.Name);
            // A click on a row in the middle of what shows, the view scrolled halfway.
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
            QApplication::processEvents();
            const int clicked = view.rowAt(view.viewport()->height() / 2);
            ASSERT_GE(clicked, 0);
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(clicked, 2)).center());
            ASSERT_EQ(view.currentIndex(), model.index(clicked, 2));

            QTest::keyClick(view.windowHandle(), c.Key, c.Modifiers);
            QApplication::processEvents();
            const int to = c.ToLast ? last : 0;
            EXPECT_EQ(view.currentIndex(), model.index(to, 2)) << "the current row, in its column";
            const QModelIndexList selected = view.selectionModel()->selectedRows();
            if (c.SelectionStays) {
                EXPECT_EQ(selected, QModelIndexList {model.index(clicked, 0)});
            } else {
                const int from = c.Extends ? clicked : to;
                EXPECT_EQ(selected.size(), qsizetype(std::abs(to - from) + 1));
                for (int row : {from, to, (from + to) / 2})
                    EXPECT_TRUE(view.selectionModel()->isRowSelected(row)) << row;
                EXPECT_FALSE(view.selectionModel()->isRowSelected(c.ToLast ? std::min(from, to) - 1 : std::max(from, to) + 1));
            }
            // The row gone to shows whole.
            const QRect shown = view.visualRect(model.index(to, 2));
            EXPECT_TRUE(view.viewport()->rect().contains(shown)) << "row " << to << " in view";
        }
    }
}

// The first key pressed into a list without a current row (a new file opened while the
// list had the focus): Home and End go to the first and last row all the same.
TEST(ItemsListKeysTest, HomeAndEndWithoutACurrentRow)
{
    for (const bool end : {false, true}) {
        SCOPED_TRACE(end ? "End" : "Home");
        TKeysSource source(40);
        TItemsViewSettings settings;
        TItemsModel model(source, settings);
        TItemsListView view(model);
        ASSERT_TRUE(ShowActive(view));
        view.setFocus();
        model.ItemsCleared();
        source.Items.clear();
        for (int n = 0; n < 40; ++n)
            source.Items.push_back(MakeTestItem({n * 0.5, 0x0A000001u, 0x0A010001u, TItemAction::Open, "\\\\SERVER\\docs"}));
        model.ItemsAdded(0, 39);
        QApplication::processEvents();
        ASSERT_TRUE(view.hasFocus());
        ASSERT_FALSE(view.currentIndex().isValid());
        QTest::keyClick(view.windowHandle(), end ? Qt::Key_End : Qt::Key_Home);
        QApplication::processEvents();
        const int row = end ? 39 : 0;
        EXPECT_EQ(view.currentIndex().row(), row);
        EXPECT_EQ(view.selectionModel()->selectedRows(), QModelIndexList {model.index(row, 0)});
        EXPECT_TRUE(view.viewport()->rect().contains(view.visualRect(model.index(row, 0))));
    }
}

} // namespace
