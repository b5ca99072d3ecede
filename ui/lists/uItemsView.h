#pragma once
// The list mechanics shared by the live, filtered and stand-alone event views: the row
// mapping (newest first unless sorted), the row texts from the column set, sorting with
// comparers and a header arrow, column building and alignment, header divider tracking
// and the header and list menus.
#include "capture/VestrelItem.h"
#include "ui/lists/SortKeys.h"
#include "ui/lists/uColumnsForm.h"

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>

#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <vector>

class QFont;
class QFontMetrics;
class QMenu;
class QAction;
class QStyleOptionViewItem;
class TItemsDelegate;
class TTimestampFormat;
enum class TCellTextWay : int;

constexpr int kColumnIdCount = kColumnCount;

// Display column n >= 1 of a set and the id it shows, both ways (0: the timestamp column).
inline int ColumnIdOfDisplay(TColumnSet columns, int displayColumn) { return ColumnBySubItem(columns, displayColumn); }
inline int DisplayOfColumnId(TColumnSet columns, int id) { return SubItemOfColumn(columns, id); }
// The timestamp column and one per chosen id among 2 to 7.
int DisplayColumnCount(TColumnSet columns);


// A view's layout values; one copy per kind of view, kept for the whole run.
struct TItemsViewSettings {
    TColumnSet Columns = kDefaultColumnSet;
    int OrderColumn = -1;  // display index of the sort column; -1 unsorted
    bool OrderAsc = false;
    int ColumnWidths[kColumnIdCount] = {0, 130, 100, 100, 100, 100, 150, 250};
    // Bit per slot: the width was read from the settings or set by the user and is kept as
    // it is; the others are widened to fit their usual text when the columns are built.
    std::uint8_t ChosenWidths = 0;
};

// The width a column needs for its usual text in a font (a full date and time behind the
// failure mark, a 15-character address, a MAC address) and for its caption; 0 when it has
// no usual length.
int FittingColumnWidth(int id, TColumnSet columns, const QFontMetrics& metrics);

// The width each slot is stored with at exit: the width as it is when it was stored or
// chosen, else fitted as a shown list fits it in the lists' font, so that the widths of a
// view not shown during a run, or of columns it did not show, are not taken next time for
// widths somebody chose.
int StoredColumnWidth(const TItemsViewSettings& settings, int id, const QFontMetrics& listMetrics);
// The font the event lists show their rows in when none is set on them or their windows.
QFont ItemsListFont();

// The comparer of a display column under a set; null for the MAC columns and for a
// column the set does not show.
TItemComparer ComparerOfColumn(TColumnSet columns, int displayColumn);

// The timestamp column's text for a set: date and time, the date alone or the time alone.
QString TimestampText(TDateTime time, TColumnSet columns);
// The user's formats behind it.
const TTimestampFormat& UserTimestampFormat();

// The rows of one event view over its item source. The row count changes only inside
// begin/end insert or reset, from ItemsAdded, ItemsCleared and Reload.
class TItemsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TItemsModel(const IItemSource& source, TItemsViewSettings& settings, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int RowToItemIndex(int row) const;
    // The text a cell of an item shows, as the display role gives it.
    QString DisplayText(const TVestrelItem& item, int column) const;
    bool Sorted() const { return FSettings.OrderColumn != -1; }
    // The sorted rows' item indices in ascending key order (the rows run from its end when
    // the order is descending), or in row order when the sort column has no comparer.
    const TRowList& SortList() const
    {
        if (FFollowPending)
            const_cast<TItemsModel*>(this)->Settle();
        MergePending();
        return FSortList;
    }
    // The sort keys' size per item, for the memory figures.
    std::size_t SortKeyBytesPerItem() const { return FKeys.BytesPerItem(); }

    // Items First..Last were appended to the source.
    void ItemsAdded(int First, int Last);
    // The source is about to be emptied.
    void ItemsCleared();
    // Takes the source's count afresh (a new view, or a new column set).
    void Reload();

    // Column (a display index, or -1 for unsorted) becomes the sort column.
    void SetSortOrder(int Column, bool Ascending);
    // The column set changed: the sort column follows its column, or sorting ends when it
    // is no longer shown.
    void ColumnsChanged(TColumnSet oldColumns);

    // The selection of the list that shows the rows: a sorted list keeps it on its items
    // while new items are merged in, unless it is very large.
    void FollowSelection(QItemSelectionModel* selection) { FSelection = selection; }

    // Row colour hook for the views that colour rows (live list highlighting); gets the
    // display row too, since stripes follow rows, not items.
    std::function<QVariant(int row, int itemIndex, int role)> RowStyle;

    // Where Qt calls the list (its rows read, painted, a header clicked) a failure is caught
    // and reported here, once, from the event loop; unset, to the application-wide handler.
    // The rows then show as they stand until the next change of them.
    std::function<void(const std::exception_ptr&)> OnFailure;
    void ReportFailure(const std::exception_ptr& failure) const;
    const IItemSource& Source() const { return FSource; }
    TItemsViewSettings& Settings() { return FSettings; }

private:
    QVariant RowData(const QModelIndex& index, int role) const;
    void SortAll();
    // Sorts the rows by the current column, or keeps their order when it has no comparer.
    void SortRows(std::vector<int> rowOrder);
    // The rows' item indices top to bottom.
    std::vector<int> DisplayRows() const;
    // New rows of a sorted list are merged in when a row is next asked for, so a burst of
    // single-event notifications costs one merge, not one per event.
    void MergePending() const;
    bool FollowsSelection() const;
    // The selection is many rows: it goes through a reordering as the set of its items.
    bool CarriesSelection() const;
    qint64 SelectedRows() const;
    // The items of the selected rows, by item index; the rows that show them.
    std::vector<bool> ChosenItems() const;
    QItemSelection RowsOfChosen(const std::vector<bool>& chosen) const;
    // Every selected range is one row high (or nothing is selected).
    bool SingleRowRanges() const;
    // The row that shows an item of the sorted list, -1 when none does.
    int RowOfItem(int item) const;
    // The rows that show items, -1 for none: searched for a few, looked up for many.
    std::vector<int> RowsOfItems(const std::vector<int>& items) const;
    // The item a row shows as the rows stand, nothing merged: -1 for none.
    int ShownItem(int row) const;
    // Runs change, which puts the rows in another order, and moves the persistent rows
    // (selection, current row) to where their items then show: a new sort order and new
    // items merged in keep the user's events chosen alike. As a layout change when asked,
    // which selections of several rows in one range need.
    template <typename Change>
    void ReorderKeepingItems(bool layoutChange, Change change);
    // Merges the items that arrived since the last pass and moves the persistent rows
    // (selection, current row) to where their items then show.
    void Settle();

    const IItemSource& FSource;
    TItemsViewSettings& FSettings;
    int FRowCount = 0;
    int FColumnCount = 0;
    mutable TRowList FSortList;
    mutable std::size_t FSortedCount = 0;  // FSortList's sorted head; the rest awaits merging
    mutable TSortKeys FKeys;
    // FSortList is kept ascending, so the newest rows of a list sorted by time, descending,
    // land at its end; the rows then read it backwards.
    mutable bool FReversed = false;
    // A sort or merge failed: the rows are read as they stand, not sorted again at every
    // read, until they next change.
    mutable bool FSortFailed = false;
    mutable bool FFailureReported = false;
    QPointer<QItemSelectionModel> FSelection;
    // New rows wait unmerged until Settle moves the persistent rows along with the merge.
    mutable bool FFollowPending = false;
    // A selection of many rows taken off the rows while new ones go in, by item index;
    // Settle selects its items again. Empty when none is carried.
    std::vector<bool> FCarried;
};

// The report list of an event view: columns from the set, header arrow, column clicks,
// divider tracking, header and list menus.
class TItemsListView : public QTableView {
    Q_OBJECT
public:
    TItemsListView(TItemsModel& model, QWidget* parent = nullptr);

    TItemsModel& Model() { return FModel; }

    void BuildColumns();
    void AlignColumns();
    void SetSortOrder(int Column, bool Ascending);
    // The header item under a point in header coordinates: its index, -2 on the header past
    // the last item, -1 off the header.
    int HeaderHitTest(const QPoint& point) const;
    // "Columns": runs the dialog hook, follows the sort column and rebuilds.
    void EditColumns();

    // The columns dialog; returns true on OK with the new set in columns.
    std::function<bool(TColumnSet& columns)> ColumnsDialog = TColumnsDlg::ExecuteColumnsDlg;
    // Called before the list menu opens with the item index under it (-1 for none).
    std::function<void(int itemIndex)> BeforeListMenu;

    QMenu* ListContext() const { return FListContext; }
    QMenu* ListHeaderContext() const { return FListHeaderContext; }
    QAction* lcColumns = nullptr;
    QAction* lcAlignColumns = nullptr;
    QAction* lhcColumns = nullptr;
    QAction* lhcAlignColumns = nullptr;
    QAction* lhcSortDelim = nullptr;
    QAction* lhcSortAscending = nullptr;
    QAction* lhcSortDescending = nullptr;

    // Opens the header or list menu as a click at point (viewport coordinates) or from the
    // keyboard would; returns the menu chosen, without showing it when show is false.
    QMenu* PrepareContextMenu(const QPoint& viewportPoint, bool fromKeyboard, QPoint& globalPoint);

protected:
    // Home and End go to the first and last row, as in a report list, and keep the column.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    // Plain Home and End select the row they go to also when the current row is already
    // there, which the table takes for no move at all.
    void keyPressEvent(QKeyEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event = nullptr) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void verticalScrollbarValueChanged(int value) override;
    void horizontalScrollbarValueChanged(int value) override;

private:
    // Every row one height, none hidden or moved, the row header hidden, scrolling by rows,
    // left to right, no grid: a row's place is its number times the height.
    bool EvenRows() const;
    bool PaintsEvenRows() const;
    // The table's geometry update for even rows, without a walk over the rows.
    void LayOutEvenRows();
    // The table's painting for even rows: the rows in the dirty region, found by arithmetic.
    void PaintEvenRows(QPaintEvent* event);
    void DrawCell(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The row header's offset for the vertical scroll bar's value.
    void FollowVerticalBar();
    // The item under the mouse as the table tracks it, for the cells' mouse-over state.
    void SetHover(const QPoint& viewportPoint) { FHover = indexAt(viewportPoint); }

    void ShowArrow();
    void ListLogColumnClick(int column);
    void HeaderSectionResized(int section, int oldSize, int newSize);
    void HeaderSortAsc();
    void HeaderSortDesc();

    // How cell texts are laid out: all in full, or simple ones from shaped characters (the
    // same pixels).
    void SetCellTextWay(TCellTextWay way);

    // Tests and benchmarks compare the list's own layout and painting with the table's, and
    // its composed texts with texts laid out in full.
    friend struct TItemsListLayoutSeam;

    TItemsModel& FModel;
    // The key being handled, for the selection command asked for without it.
    const QEvent* FKeyEvent = nullptr;
    // Rows laid out and painted by the table's own code, which walks the position of every
    // row after each change of the row count; the list falls back to it by itself wherever
    // its rows are not all alike.
    bool FQtLayoutAndPaint = false;
    TItemsDelegate* FDelegate;
    QMenu* FListContext;
    QMenu* FListHeaderContext;
    bool FBuilding = false;
    QPersistentModelIndex FHover;
    bool FUnevenRows = false;  // a row was given a height of its own
    bool FLayingOut = false;
    QPointer<QWidget> FCornerButton;
};
