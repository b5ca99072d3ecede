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

// Home and End when the current row is already the one they go to, the list scrolled away
// from it: plain selects that row alone, Shift selects from the anchor (the row the
// current row was last put on without Shift) to it, Ctrl changes no selection; the row
// comes into view. Reached with Ctrl, by a click on it, by a Shift extension, and right
// after a file was opened into the list (its current row set by the list on focus,
// nothing selected).
TEST(ItemsListKeysTest, HomeAndEndFromTheRowTheyGoTo)
{
    enum class TStart { CtrlMoved, Clicked, Extended, Opened };
    struct TStartCase {
        const char* Name;
        TStart Start;
    };
    const TStartCase starts[] = {{"after Ctrl", TStart::CtrlMoved}, {"after a click", TStart::Clicked},
        {"after Shift", TStart::Extended}, {"right after Open", TStart::Opened}};
    const int count = 2000;
    const int middle = 7;
    for (const TStartCase& start : starts)
    for (const TKeyCase& c : kKeyCases) {
        const int to = c.ToLast ? count - 1 : 0;
        // After Open the list puts its current row on the first row.
        if (start.Start == TStart::Opened && c.ToLast)
            continue;
        SCOPED_TRACE(testing::Message() << start.Name << ", " << c.Name);
        TKeysSource source(count);
        TItemsViewSettings settings;
        TItemsModel model(source, settings);
        QWidget window;
        auto* view = new TItemsListView(model, &window);
        auto* elsewhere = new QWidget(&window);
        elsewhere->setFocusPolicy(Qt::StrongFocus);
        view->setGeometry(0, 0, 800, 300);
        elsewhere->setGeometry(0, 300, 10, 10);
        window.resize(800, 310);
        window.show();
        view->BuildColumns();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        std::vector<int> before;  // the rows selected before the key
        switch (start.Start) {
        case TStart::CtrlMoved:
        case TStart::Extended: {
            view->scrollTo(model.index(to == 0 ? middle + 20 : count - 1 - middle - 20, 0), QAbstractItemView::PositionAtCenter);
            QApplication::processEvents();
            const int clicked = view->rowAt(view->viewport()->height() / 2);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model.index(clicked, 2)).center());
            QTest::keyClick(window.windowHandle(), c.Key, start.Start == TStart::CtrlMoved ? Qt::ControlModifier : Qt::ShiftModifier);
            if (start.Start == TStart::CtrlMoved)
                before = {clicked};
            else
                for (int r = std::min(clicked, to); r <= std::max(clicked, to); ++r)
                    before.push_back(r);
            break;
        }
        case TStart::Clicked:
            view->scrollTo(model.index(to, 0));
            QApplication::processEvents();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model.index(to, 2)).center());
            before = {to};
            break;
        case TStart::Opened:
            elsewhere->setFocus();
            model.ItemsCleared();
            model.ItemsAdded(0, count - 1);
            QApplication::processEvents();
            view->setFocus();
            QApplication::processEvents();
            break;
        }
        ASSERT_EQ(view->currentIndex().row(), to);
        // Scrolled away from the row, as with the wheel.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        QApplication::processEvents();
        ASSERT_FALSE(view->viewport()->rect().intersects(view->visualRect(model.index(to, 0))));

        QTest::keyClick(window.windowHandle(), c.Key, c.Modifiers);
        QApplication::processEvents();
        EXPECT_EQ(view->currentIndex().row(), to);
        std::vector<int> selected;
        for (const QModelIndex& row : view->selectionModel()->selectedRows())
            selected.push_back(row.row());
        std::sort(selected.begin(), selected.end());
        std::vector<int> expected = before;
        if (!(c.Modifiers & Qt::ControlModifier))
            expected = {to};
        if ((c.Modifiers & Qt::ShiftModifier) && start.Start == TStart::Extended)
            expected = before;
        EXPECT_EQ(selected, expected);
        EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(model.index(to, 2)))) << "row " << to << " in view";
    }
}

} // namespace
