// The event list lays out and paints its rows by arithmetic: each state must look exactly
// as the table's own layout and painting make it, and scrolling through the list must put
// the same rows in view.
#include "support/ItemListSource.h"
#include "support/ItemsListLayoutSeam.h"
#include "ui/lists/uItemsView.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Owns a growing list of test events and serves them by index. Every field of an event comes from
// its running number n, so two sources appended to the same count hold identical events, and each
// sort order differs from arrival order.
class TPaintSource : public IItemSource {
public:
    int Count() const override { return int(Items.size()); }
    // at() throws std::out_of_range for an index outside Items instead of reading past the vector.
    const TVestrelItem& GetItem(int index) const override { return *Items.at(std::size_t(index)); }

    // Events with varied texts, every seventh one failed.
    void Append(int count)
    {
        // Five folder names; n * 3 % 5 visits all five in turn because 3 and 5 share no factor.
        static const char* const folders[] = {"Документы", "Projects", "share", "Отчёты", "tmp"};
        for (int i = 0; i < count; ++i) {
            // n is the count before this event is added, so a later Append continues the numbering
            // instead of repeating the first events.
            const int n = Count();
            // For n = 2: the server is 14 % 13 = 1, the folder is index 6 % 5 = 1 ("Projects") and
            // the file is 15838 % 1000 = 838, giving \\SERVER1\Projects\file838.txt.
            const std::string resource = "\\\\SERVER" + std::to_string(n * 7 % 13) + "\\" + folders[n * 3 % 5]
                + "\\file" + std::to_string(n * 7919 % 1000) + ".txt";
            TTestItemFields fields;
            // Times rise by 0.37 s per event, so the time order matches arrival order.
            fields.Seconds = n * 0.37;
            // The value passed to IP4 jumps by 131 modulo 251, so sources do not follow arrival
            // order.
            fields.Source = 0x0A000000u | IP4(n * 131 % 251);
            fields.Dest = 0x0A010000u | IP4(n * 17 % 29);
            fields.Action = TItemAction(n % 5);
            // The pointer is into the local resource string, which lives only for this iteration,
            // and MakeTestItem is called within the same iteration.
            fields.Resource = resource.c_str();
            // Events 3, 10, 17 and so on are marked failed.
            fields.Failed = n % 7 == 3;
            Items.push_back(MakeTestItem(fields));
        }
    }
    // GetItem hands out references into these owned events, so Build destroys the model and view
    // before it clears this vector.
    std::vector<std::unique_ptr<TVestrelItem>> Items;
};

// What the table gives the style for each cell's row panel: the cell's option as the
// delegate gets it.
struct TCellState {
    QRect Rect;
    // State and Features are kept as plain ints so the defaulted == compares their bit values
    // directly.
    int State;
    int Features;
    // The palette's current colour group, which differs between an active and an inactive window.
    int Group;
    bool operator==(const TCellState&) const = default;
};

// A style proxy installed on the list. It records the option of every row-panel draw and then
// draws through the base style, so recording never changes the pixels.
class TCellRecorder : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        // Only row panels are recorded. qstyleoption_cast yields null for an option that is not a
        // view item option; such a call is skipped but still drawn.
        if (element == PE_PanelItemViewRow)
            if (const auto* cell = qstyleoption_cast<const QStyleOptionViewItem*>(option))
                Cells.push_back({cell->rect, int(cell->state), int(cell->features), int(cell->palette.currentColorGroup())});
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    // mutable because drawPrimitive is const. Picture clears it before each render so it holds the
    // calls of one render only.
    mutable std::vector<TCellState> Cells;
};

// The geometry the table's layout sets.
struct TLayout {
    QRect Viewport, RowHeader, ColumnHeader;
    int RowOffset, ColumnOffset;
    int VMin, VMax, VPage, VStep, VValue;
    int HMin, HMax, HPage, HStep, HValue;
    bool operator==(const TLayout&) const = default;
};

// Snapshots the viewport and header geometries, the header offsets, and both scroll bars' ranges,
// steps and values, so the two layout paths can be compared field by field.
TLayout LayoutOf(const TItemsListView& view)
{
    const QScrollBar* v = view.verticalScrollBar();
    const QScrollBar* h = view.horizontalScrollBar();
    return {view.viewport()->geometry(), view.verticalHeader()->geometry(), view.horizontalHeader()->geometry(),
        view.verticalHeader()->offset(), view.horizontalHeader()->offset(), v->minimum(), v->maximum(), v->pageStep(),
        v->singleStep(), v->value(), h->minimum(), h->maximum(), h->pageStep(), h->singleStep(), h->value()};
}

// Lets gtest print a TLayout when EXPECT_EQ fails. Only offsets and scroll bar values are printed,
// not the rectangles.
std::ostream& operator<<(std::ostream& out, const TLayout& l)
{
    return out << "rows offset " << l.RowOffset << " columns offset " << l.ColumnOffset << " v " << l.VMin << ".."
               << l.VMax << " page " << l.VPage << " step " << l.VStep << " value " << l.VValue << " h " << l.HMin
               << ".." << l.HMax << " page " << l.HPage << " step " << l.HStep << " value " << l.HValue;
}

// sendEvent delivers the press and release straight to the widget, bypassing the focus routing a
// real key would take.
void SendKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

// button is the button that changes and buttons the set held after the event, so a release passes
// NoButton held and a drag move passes LeftButton held.
void SendMouse(QWidget* viewport, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(viewport, &event);
}

// A click on a row's second cell.
void ClickRow(TItemsListView& view, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The cell's centre in viewport coordinates. Column 1 avoids the first column.
    const QPoint at = view.visualRect(view.model()->index(row, 1)).center();
    SendMouse(view.viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    SendMouse(view.viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
}

void Wheel(TItemsListView& view, int delta)
{
    const QPoint at(20, 20);
    // An angle delta of 120 is one wheel notch in Qt's units; a negative delta scrolls down. The
    // pixel delta is left empty so the view goes by the angle delta.
    QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
}

// A shown list of 400 events whose height leaves the last row in part.
class ItemsListPaintTest : public ::testing::Test {
protected:
    void SetUp() override { Build(); }

    // Rebuilds everything for each case so no state leaks between cases. Owners go before what
    // they refer to: the other window, then the view, then the model, and only then the source's
    // events.
    void Build()
    {
        OtherWindow.reset();
        View.reset();
        Model.reset();
        Settings = TItemsViewSettings();
        Source.Items.clear();
        Source.Append(400);
        Model = std::make_unique<TItemsModel>(Source, Settings);
        View = std::make_unique<TItemsListView>(*Model);
        // The view does not own Recorder. View is declared after Recorder, so it is destroyed
        // first.
        View->setStyle(&Recorder);
        View->resize(900, 351);
        View->show();
        View->BuildColumns();
        View->activateWindow();
        View->setFocus();
        // Lets the show, resize and focus events settle before a case changes the state.
        QApplication::processEvents();
    }

    struct TPicture {
        TLayout Layout;
        QImage Image;
        std::vector<TCellState> Cells;
    };

    // The list laid out and drawn one way: the whole list, or the viewport's region.
    TPicture Picture(bool qtPath, const QRegion& region)
    {
        // true selects the table's own layout, false the list's arithmetic. updateGeometries is a
        // protected slot, so it is called by name to redo the layout under the chosen path.
        TItemsListLayoutSeam::UseTableLayout(*View, qtPath);
        QMetaObject::invokeMethod(View.get(), "updateGeometries");
        TPicture picture;
        picture.Layout = LayoutOf(*View);
        Recorder.Cells.clear();
        // An empty region renders the whole widget, headers and scroll bars included; otherwise
        // only the viewport is rendered, clipped to the region.
        QWidget* target = region.isEmpty() ? static_cast<QWidget*>(View.get()) : View->viewport();
        picture.Image = QImage(target->size(), QImage::Format_ARGB32_Premultiplied);
        // Pixels that neither path paints stay magenta in both images, so only pixels painted
        // differently can make the images differ.
        picture.Image.fill(Qt::magenta);
        target->render(&picture.Image, QPoint(), region.isEmpty() ? QRegion(target->rect()) : region);
        picture.Cells = Recorder.Cells;
        return picture;
    }

    TPaintSource Source;
    TItemsViewSettings Settings;
    TCellRecorder Recorder;
    std::unique_ptr<TItemsModel> Model;
    std::unique_ptr<TItemsListView> View;
    std::unique_ptr<QWidget> OtherWindow;
};

struct TPaintCase {
    const char* Name;
    std::function<void(TItemsListView& view, TItemsModel& model)> Set;
    // Rectangles in viewport coordinates.
    QRegion Region = {};  // of the viewport; empty: the whole list
    // Whether the list's window is expected to be active after Set.
    bool Active = true;
};

TEST_F(ItemsListPaintTest, EveryStateLooksAsTheTablePaintsIt)
{
    // The value is truncated: with a maximum of 7 and part 0.5, int(3.5) gives 3.
    const auto scrollTo = [](TItemsListView& view, double part) {
        QScrollBar* bar = view.verticalScrollBar();
        bar->setValue(int(bar->maximum() * part));
    };
    // Installs a row style hook that receives the view row and the item number. Backgrounds key on
    // the item and foregrounds on either, so sorted cases paint by item while row % 9 still
    // follows screen position.
    const auto highlight = [](TItemsModel& model) {
        model.RowStyle = [](int row, int item, int role) -> QVariant {
            if (role == Qt::BackgroundRole && item % 4 == 1)
                return QBrush(QColor(255, 230, 160));
            if (role == Qt::ForegroundRole && (item % 6 == 2 || row % 9 == 0))
                return QBrush(QColor(200, 0, 40));
            return QVariant();
        };
    };
    const std::vector<TPaintCase> cases = {
        {"unsorted, the current row focused", [](TItemsListView& view, TItemsModel& model) {
             view.setCurrentIndex(model.index(3, 0));
         }},
        {"the current row moved by Ctrl+Down, the focus taken away", [](TItemsListView& view, TItemsModel&) {
             // Ctrl+Down moves the current row to 4 without selecting it, leaving row 3 selected.
             ClickRow(view, 3);
             SendKey(&view, Qt::Key_Down, Qt::ControlModifier);
             view.clearFocus();
         }},
        {"the current row moved by Ctrl+Down, selected and focused", [](TItemsListView& view, TItemsModel&) {
             ClickRow(view, 3);
             SendKey(&view, Qt::Key_Down, Qt::ControlModifier);
             // Ctrl+Space toggles the selection of the moved current row.
             SendKey(&view, Qt::Key_Space, Qt::ControlModifier);
         }},
        {"sorted by resource", [](TItemsListView& view, TItemsModel&) { view.SetSortOrder(4, true); }},
        {"sorted by time, descending", [](TItemsListView& view, TItemsModel&) { view.SetSortOrder(0, false); }},
        {"a clicked row", [](TItemsListView& view, TItemsModel&) { ClickRow(view, 5); }},
        {"a shift-clicked range", [](TItemsListView& view, TItemsModel&) {
             ClickRow(view, 2);
             ClickRow(view, 9, Qt::ShiftModifier);
         }},
        {"a range by the keyboard, sorted", [](TItemsListView& view, TItemsModel&) {
             view.SetSortOrder(4, false);
             ClickRow(view, 1);
             for (int i = 0; i < 4; ++i)
                 SendKey(&view, Qt::Key_Down, Qt::ShiftModifier);
         }},
        {"highlighted rows and a selection over them", [&](TItemsListView& view, TItemsModel& model) {
             highlight(model);
             ClickRow(view, 4);
             ClickRow(view, 6, Qt::ShiftModifier);
         }},
        {"scrolled to the middle", [&](TItemsListView& view, TItemsModel& model) {
             highlight(model);
             // The current row is set before scrolling, so it may end up outside the viewport.
             view.setCurrentIndex(model.index(200, 0));
             scrollTo(view, 0.5);
         }},
        {"scrolled to the end, the top row in part", [&](TItemsListView& view, TItemsModel& model) {
             highlight(model);
             view.selectionModel()->select(model.index(398, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
             scrollTo(view, 1.0);
         }},
        {"scrolled sideways", [&](TItemsListView& view, TItemsModel& model) {
             highlight(model);
             // At 430 pixels wide the columns no longer fit and a horizontal scroll bar appears.
             // processEvents applies the new layout before the click looks up a cell's rectangle.
             view.resize(430, 351);
             QApplication::processEvents();
             ClickRow(view, 3);
             scrollTo(view, 0.3);
             // A small value, neither the start nor the end of the horizontal range.
             view.horizontalScrollBar()->setValue(2);
         }},
        {"scrolled sideways to the end", [&](TItemsListView& view, TItemsModel&) {
             view.resize(430, 351);
             QApplication::processEvents();
             scrollTo(view, 1.0);
             view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
         }},
        {"alternate rows", [&](TItemsListView& view, TItemsModel&) {
             view.setAlternatingRowColors(true);
             scrollTo(view, 0.25);
             // The row under y = 30 after scrolling, whatever its number.
             ClickRow(view, view.rowAt(30));
         }},
        {"a region cutting through rows", [&](TItemsListView& view, TItemsModel& model) {
             highlight(model);
             ClickRow(view, 2);
             ClickRow(view, 7, Qt::ShiftModifier);
             scrollTo(view, 0.6);
         },
            QRegion(QRect(0, 5, 300, 33)) + QRegion(QRect(150, 20, 400, 57)) + QRegion(QRect(600, 100, 80, 10))},
        {"the mouse dragged over rows", [&](TItemsListView& view, TItemsModel&) {
             QWidget* viewport = view.viewport();
             const QPoint from = view.visualRect(view.model()->index(2, 1)).center();
             const QPoint to = view.visualRect(view.model()->index(6, 2)).center();
             SendMouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
             // The button is never released, so the view is caught mid-drag.
             SendMouse(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
         }},
        // The table's own way for what the arithmetic does not cover.
        {"rows of their own heights, the total unchanged", [&](TItemsListView& view, TItemsModel&) {
             // The two changed rows get +9 and -9 around the new height h, so together they take
             // 2h, as two default rows would.
             const int height = view.verticalHeader()->defaultSectionSize() + 10;
             view.verticalHeader()->setDefaultSectionSize(height);
             view.setRowHeight(3, height + 9);
             view.setRowHeight(395, height - 9);
             scrollTo(view, 0.5);
             ClickRow(view, view.rowAt(60));
         }},
        {"a hidden row", [&](TItemsListView& view, TItemsModel&) {
             view.setRowHidden(2, true);
             ClickRow(view, 4);
         }},
        {"a grid", [&](TItemsListView& view, TItemsModel&) {
             view.setShowGrid(true);
             scrollTo(view, 1.0);
         }},
        {"an inactive window", [&](TItemsListView& view, TItemsModel& model) {
             highlight(model);
             ClickRow(view, 2);
             ClickRow(view, 5, Qt::ShiftModifier);
             // A second shown window takes activation, which the case then expects the list's
             // window to have lost (Active false).
             OtherWindow = std::make_unique<QWidget>();
             OtherWindow->resize(100, 100);
             OtherWindow->show();
             OtherWindow->activateWindow();
             QApplication::processEvents();
         },
            QRegion(), false},
    };
    for (const TPaintCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Build first, so each case starts from the same 400 events, size and focus.
        Build();
        c.Set(*View, *Model);
        QApplication::processEvents();
        // ASSERT stops the whole test at the first case that leaves the window's activity other
        // than expected.
        ASSERT_EQ(View->isActiveWindow(), c.Active);

        // Both pictures come from the same state; only the layout path differs between the two
        // renders.
        const TPicture table = Picture(true, c.Region);
        const TPicture ours = Picture(false, c.Region);
        EXPECT_EQ(ours.Layout, table.Layout);
        EXPECT_FALSE(table.Cells.empty());
        EXPECT_EQ(ours.Cells.size(), table.Cells.size());
        // Compared with == rather than EXPECT_EQ, so a mismatch reports this message instead of
        // printing every recorded option.
        EXPECT_TRUE(ours.Cells == table.Cells) << "the cells' options or their order differ";
        // QImage == compares size, format and every pixel.
        EXPECT_TRUE(ours.Image == table.Image) << "the pixels differ";
    }
}

// The states above are really told apart: selection, focus, mouse-over and the window's
// activity reach the cells.
TEST_F(ItemsListPaintTest, CellsTellSelectionFocusHoverAndActivity)
{
    ClickRow(*View, 2);
    // The move carries LeftButton held, so it drags the selection from row 2 to row 4 and puts the
    // mouse over one cell of row 4.
    SendMouse(View->viewport(), QEvent::MouseMove, View->visualRect(Model->index(4, 1)).center(), Qt::NoButton,
        Qt::LeftButton);
    const TPicture picture = Picture(false, QRegion());
    int selected = 0, focused = 0, hovered = 0, active = 0;
    for (const TCellState& cell : picture.Cells) {
        selected += (cell.State & QStyle::State_Selected) != 0;
        focused += (cell.State & QStyle::State_HasFocus) != 0;
        hovered += (cell.State & QStyle::State_MouseOver) != 0;
        active += (cell.State & QStyle::State_Active) != 0;
    }
    // Rows 2, 3 and 4, with one recorded row panel per cell.
    EXPECT_EQ(selected, 3 * Model->columnCount()) << "rows 2 to 4 dragged over";
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(hovered, 1);
    // The window is active, so every cell is expected to carry State_Active.
    EXPECT_EQ(active, int(picture.Cells.size()));
}

// The pixels where two pictures differ.
QImage Difference(const QImage& a, const QImage& b)
{
    // Bit 1 marks a pixel that differs. The loops run over a's size, so b is read at the same
    // coordinates and is expected to be at least as large.
    QImage mask(a.size(), QImage::Format_Mono);
    mask.fill(0);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                mask.setPixel(x, y, 1);
    return mask;
}

// The keys move the current row, and the list shows it with the frame the style's own item
// painting (a stock delegate) draws on the current cell: the same pixels, at the same place,
// there while the list has the focus and gone when another widget takes it.
TEST(ItemsListFocusTest, TheCurrentCellShowsTheStylesFrameWhileTheListHasTheFocus)
{
    TPaintSource source;
    source.Append(200);
    TItemsViewSettings settings;
    TItemsModel model(source, settings);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The view and the line edit are children of window, which deletes them.
    auto* view = new TItemsListView(model, &window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(view);
    layout->addWidget(other);
    window.resize(900, 380);
    window.show();
    view->BuildColumns();
    window.activateWindow();
    // The focus frame depends on the window being active, so keys and grabs wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Kept so the list's delegate can be restored after the stock one has been used.
    QAbstractItemDelegate* ours = view->itemDelegate();
    QStyledItemDelegate stock;

    // Item 192 (row 7) carries the failure mark: the frame goes round the whole cell as on
    // the other rows (the mark's slot is kept on every row), checked on an unmarked row.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model.index(5, 2)).center());
    ASSERT_TRUE(view->hasFocus());
    // Keys sent to the window go through Qt's focus routing to the focused widget, unlike SendKey.
    QWindow* keys = window.windowHandle();
    struct TMove {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        int Row, Column;
    };
    // Starting from row 5, column 2: two Ctrl+Down reach rows 6 and 7, Ctrl+Left moves to column
    // 1, Ctrl+Up returns to row 6, and a final Ctrl+Left reaches column 0.
    for (const TMove& move : {TMove {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, 6, 2},
             TMove {"Ctrl+Down again", Qt::Key_Down, Qt::ControlModifier, 7, 2},
             TMove {"Left", Qt::Key_Left, Qt::ControlModifier, 7, 1},
             TMove {"Ctrl+Up", Qt::Key_Up, Qt::ControlModifier, 6, 1},
             TMove {"Left again, to the time", Qt::Key_Left, Qt::ControlModifier, 6, 0}}) {
        SCOPED_TRACE(move.Name);
        view->setFocus();
        QTest::keyClick(keys, move.Key, move.Modifiers);
        ASSERT_EQ(view->currentIndex(), model.index(move.Row, move.Column));
        EXPECT_EQ(view->selectionModel()->selectedRows(), QModelIndexList {model.index(5, 0)}) << "Ctrl moves only the current row";

        QImage focused[2], unfocused[2];
        // Way 0 uses the list's delegate and way 1 the stock one; each grabs the viewport with
        // focus and again after the line edit takes it.
        for (int way = 0; way < 2; ++way) {
            view->setItemDelegate(way == 0 ? ours : &stock);
            view->setFocus();
            QApplication::processEvents();
            ASSERT_TRUE(view->hasFocus());
            focused[way] = view->viewport()->grab().toImage();
            // Clicking the line edit moves the focus; the next pass gives it back with setFocus.
            QTest::mouseClick(other, Qt::LeftButton);
            ASSERT_TRUE(other->hasFocus());
            unfocused[way] = view->viewport()->grab().toImage();
        }
        view->setItemDelegate(ours);
        // Pixels that change when the focus leaves, expected to be only the focus frame.
        const QImage ourFrame = Difference(focused[0], unfocused[0]);
        const QImage stockFrame = Difference(focused[1], unfocused[1]);
        EXPECT_TRUE(ourFrame == stockFrame) << "the frame's pixels are where the style puts them";
        int framePixels = 0;
        const QRect cell = view->visualRect(view->currentIndex());
        for (int y = 0; y < ourFrame.height(); ++y)
            for (int x = 0; x < ourFrame.width(); ++x)
                if (ourFrame.pixelIndex(x, y)) {
                    ++framePixels;
                    EXPECT_TRUE(cell.contains(x, y)) << x << ',' << y << " outside the current cell";
                    // Drawn over the same pixels (the stock delegate puts the time elsewhere),
                    // the frame gives the same colour.
                    if (unfocused[0].pixel(x, y) == unfocused[1].pixel(x, y)) {
                        ASSERT_EQ(focused[0].pixel(x, y), focused[1].pixel(x, y)) << "the frame's colour at " << x << ',' << y;
                    }
                }
        // More frame pixels than the cell's height, so more than a single line is drawn.
        EXPECT_GT(framePixels, cell.height()) << "a frame shows on the current cell";
    }
}

// What a user sees of the list after each step.
struct TInView {
    // TopRow and BottomRow are the rows under the viewport's first and last pixel lines; rowAt
    // gives -1 where no row lies.
    int Value, Maximum, Page, RowOffset, TopRow, BottomRow, Current;
    std::vector<int> Selected;
    QImage Image;
};

struct TStep {
    const char* Name;
    std::function<void(TItemsListView& view, TItemsModel& model, TPaintSource& source)> Do;
};

// Builds a fresh list of 3000 events under the chosen layout path and order column, runs the steps
// in order, and records what is in view after each one. Each call builds its own source, so both
// paths start from identical events.
std::vector<TInView> Walk(bool qtPath, int orderColumn, const std::vector<TStep>& steps)
{
    TPaintSource source;
    source.Append(3000);
    TItemsViewSettings settings;
    settings.OrderColumn = orderColumn;
    TItemsModel model(source, settings);
    TItemsListView view(model);
    // The path is chosen before the first show, so every layout of the run uses it.
    TItemsListLayoutSeam::UseTableLayout(view, qtPath);
    view.resize(700, 333);
    view.show();
    view.BuildColumns();
    view.activateWindow();
    view.setFocus();
    // The keys start from the first row.
    view.setCurrentIndex(model.index(0, 0));
    QApplication::processEvents();
    std::vector<TInView> seen;
    for (const TStep& step : steps) {
        step.Do(view, model, source);
        QApplication::processEvents();
        TInView in;
        in.Value = view.verticalScrollBar()->value();
        in.Maximum = view.verticalScrollBar()->maximum();
        in.Page = view.verticalScrollBar()->pageStep();
        in.RowOffset = view.verticalHeader()->offset();
        in.TopRow = view.rowAt(0);
        in.BottomRow = view.rowAt(view.viewport()->height() - 1);
        in.Current = view.currentIndex().row();
        for (const QModelIndex& index : view.selectionModel()->selectedRows())
            in.Selected.push_back(index.row());
        // Sorted because selectedRows gives rows in no fixed order.
        std::sort(in.Selected.begin(), in.Selected.end());
        in.Image = view.viewport()->grab().toImage();
        seen.push_back(std::move(in));
    }
    return seen;
}

TEST(ItemsListScrollTest, KeysWheelAndNewEventsPutTheSameRowsInView)
{
    const auto key = [](int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [k, modifiers](TItemsListView& view, TItemsModel&, TPaintSource&) { SendKey(&view, k, modifiers); };
    };
    const auto wheel = [](int delta) {
        return [delta](TItemsListView& view, TItemsModel&, TPaintSource&) { Wheel(view, delta); };
    };
    // ItemsAdded receives the first and last new positions, inclusive: with 3000 events,
    // append(500) reports 3000 to 3499.
    const auto append = [](int count) {
        return [count](TItemsListView&, TItemsModel& model, TPaintSource& source) {
            const int first = source.Count();
            source.Append(count);
            model.ItemsAdded(first, source.Count() - 1);
        };
    };
    const std::vector<TStep> steps = {
        {"PageDown", key(Qt::Key_PageDown)},
        {"PageDown again", key(Qt::Key_PageDown)},
        {"wheel down", wheel(-120)},
        {"wheel down twice", wheel(-240)},
        {"new events in the middle", append(500)},
        {"wheel up", wheel(120)},
        {"End", key(Qt::Key_End)},
        {"Ctrl+End", key(Qt::Key_End, Qt::ControlModifier)},
        {"new events at the end", append(300)},
        {"Ctrl+End again", key(Qt::Key_End, Qt::ControlModifier)},
        {"PageUp", key(Qt::Key_PageUp)},
        {"Shift+PageDown", key(Qt::Key_PageDown, Qt::ShiftModifier)},
        {"one more event", append(1)},
        {"Up", key(Qt::Key_Up)},
        {"scroll bar dragged", [](TItemsListView& view, TItemsModel&, TPaintSource&) {
             // Integer division: with a maximum of 100 the value becomes 33.
             view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 3);
         }},
        {"taller window", [](TItemsListView& view, TItemsModel&, TPaintSource&) { view.resize(700, 410); }},
        {"new events", append(2000)},
        {"Home", key(Qt::Key_Home)},
        {"Ctrl+Home", key(Qt::Key_Home, Qt::ControlModifier)},
        {"Down", key(Qt::Key_Down)},
        {"wheel up at the top", wheel(120)},
    };
    for (const int orderColumn : {-1, 4, 0}) {
        SCOPED_TRACE(orderColumn);
        const std::vector<TInView> table = Walk(true, orderColumn, steps);
        const std::vector<TInView> ours = Walk(false, orderColumn, steps);
        // ASSERT so the loop below never indexes past a shorter vector.
        ASSERT_EQ(ours.size(), table.size());
        bool moved = false;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(steps[i].Name);
            EXPECT_EQ(ours[i].Value, table[i].Value);
            EXPECT_EQ(ours[i].Maximum, table[i].Maximum);
            EXPECT_EQ(ours[i].Page, table[i].Page);
            EXPECT_EQ(ours[i].RowOffset, table[i].RowOffset);
            EXPECT_EQ(ours[i].TopRow, table[i].TopRow);
            EXPECT_EQ(ours[i].BottomRow, table[i].BottomRow);
            EXPECT_EQ(ours[i].Current, table[i].Current);
            EXPECT_EQ(ours[i].Selected, table[i].Selected);
            EXPECT_TRUE(ours[i].Image == table[i].Image) << "the pixels differ";
            // Tracks whether any step moved the table's top row, so a run where neither path
            // scrolled cannot pass unnoticed.
            moved |= i > 0 && table[i].TopRow != table[i - 1].TopRow;
        }
        EXPECT_TRUE(moved);
        const auto after = [&](const char* name) {
            // If no step has the name, at becomes end and at() throws std::out_of_range.
            const auto at = std::find_if(steps.begin(), steps.end(), [&](const TStep& s) { return s.Name == std::string(name); });
            return table.at(std::size_t(at - steps.begin()));
        };
        // The vertical scroll bar at its maximum means the last rows are shown.
        EXPECT_EQ(after("Ctrl+End").Value, after("Ctrl+End").Maximum) << "Ctrl+End shows the last row";
        EXPECT_EQ(after("Ctrl+Home").Value, 0) << "Ctrl+Home shows the first row";
    }
}

} // namespace
