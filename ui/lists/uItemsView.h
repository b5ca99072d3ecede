#pragma once
// The list mechanics shared by the live, filtered and stand-alone event views: the row
// mapping (newest first unless sorted), the row texts from the column set, sorting with
// comparers and a header arrow, column building and alignment, header divider tracking
// and the header and list menus.
#include "capture/VestrelItem.h"
#include "platform/LargeBlocks.h"
#include "ui/lists/uColumnsForm.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

class QFontMetrics;
class QMenu;
class QAction;
class QItemSelectionModel;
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

// The items a view shows: indices 0..Count()-1, oldest first.
class IItemSource {
public:
    virtual ~IItemSource() = default;
    virtual int Count() const = 0;
    virtual const TVestrelItem& GetItem(int index) const = 0;
};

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

// Key comparers: negative, zero or positive as a sorts before, equal to or after b.
using TItemComparer = int (*)(const TVestrelItem& a, const TVestrelItem& b);
int CompareItemsByTime(const TVestrelItem& a, const TVestrelItem& b);
int CompareItemsBySource(const TVestrelItem& a, const TVestrelItem& b);
int CompareItemsByDest(const TVestrelItem& a, const TVestrelItem& b);
int CompareItemsByAction(const TVestrelItem& a, const TVestrelItem& b);
int CompareItemsByResource(const TVestrelItem& a, const TVestrelItem& b);

// The comparer of a display column under a set; null for the MAC columns and for a
// column the set does not show.
TItemComparer ComparerOfColumn(TColumnSet columns, int displayColumn);

// Sorts item indices by key, ties broken by the index, the whole order reversed when
// descending. When keep is the length of an already sorted prefix, only the rest is
// sorted and merged in: the same result as a full sort.
void SortIndexList(std::vector<int>& list, const IItemSource& source, TItemComparer comparer,
    bool ascending, std::size_t sortedPrefix = 0);

// Storage from AllocateLargeBlock: for the sorted rows, read at random by the merge.
template <typename T>
struct TLargeBlockAllocator {
    using value_type = T;
    TLargeBlockAllocator() = default;
    template <typename U>
    TLargeBlockAllocator(const TLargeBlockAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateLargeBlock(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { FreeLargeBlock(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const TLargeBlockAllocator<U>&) const { return true; }
};
// Item indices in row order.
using TRowList = std::vector<int, TLargeBlockAllocator<int>>;

// Key words on cache-line boundaries, so a key of four words never straddles two lines.
// Growing copies the words in one block (a vector with its own allocator constructs and
// moves them one by one).
class TKeyWords {
public:
    TKeyWords() = default;
    TKeyWords(const TKeyWords&) = delete;
    TKeyWords& operator=(const TKeyWords&) = delete;
    TKeyWords(TKeyWords&& other) noexcept { Take(other); }
    TKeyWords& operator=(TKeyWords&& other) noexcept
    {
        if (this != &other) {
            Free();
            Take(other);
        }
        return *this;
    }
    ~TKeyWords() { Free(); }

    std::uint64_t* data() { return FData; }
    const std::uint64_t* data() const { return FData; }
    std::size_t size() const { return FSize; }
    std::uint64_t& operator[](std::size_t i) { return FData[i]; }
    const std::uint64_t& operator[](std::size_t i) const { return FData[i]; }
    // New words are zero; growth leaves room for half as many again.
    void resize(std::size_t n);
    void assign(std::size_t n, std::uint64_t value);
    void reserve(std::size_t n);

private:
    void Grow(std::size_t capacity);
    void Free();
    void Take(TKeyWords& other);
    std::uint64_t* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
};

// The sort keys of a source's items, kept in item order so new items are placed among
// sorted rows without reading the items the rows show: the number a numeric comparer
// orders by, or for Resource the first bytes of the case-folded text past the prefix that
// every text shares. Texts whose key bytes are equal are told apart by the comparer.
class TSortKeys {
public:
    // Key words per item: one for the numeric comparers, four for Resource.
    static constexpr int kResourceWords = 4;
    // An item's index with its first key word.
    struct TEntry {
        std::uint64_t Key;
        int Index;
    };

    // Drops the keys, keeping the comparer (the source was emptied).
    void Clear();
    // Sorts the items listed by the comparer, ties by index, ascending, keying them.
    void SortAll(int* rows, std::size_t count, const IItemSource& source, TItemComparer comparer);
    // list[0..sorted) is in the order SortAll gives; the indices after it (all of them
    // newer than any before) are merged in, in one pass: keyed, sorted, placed by a walk
    // along the fence and a few key reads each, the old rows moved once.
    void Merge(TRowList& list, std::size_t sorted, const IItemSource& source);
    // The same with a search over all rows for each new item, as it was (kept for the
    // benchmarks' comparison).
    void MergeBySearch(TRowList& list, std::size_t sorted, const IItemSource& source);
    TItemComparer Comparer() const { return FComparer; }
    std::size_t BytesPerItem() const { return std::size_t(FWords) * sizeof(std::uint64_t); }

private:
    // Keys the given items, keying every item afresh when one lacks the shared prefix.
    void KeyItems(const IItemSource& source, const std::vector<int>& items);
    // Keys the given items straight from their texts; false when one lacks the shared
    // prefix (its key and the ones after it are then left to KeyItems).
    bool KeyNewItems(const IItemSource& source, const int* items, std::size_t count);
    // Merge for keys of Words words, once the new items are keyed.
    template <int Words>
    void MergeKeyed(TRowList& list, std::size_t sorted, const IItemSource& source);
    bool KeyLess(int a, int b) const;
    bool KeyEqual(int a, int b) const;
    // The order of two items whose first key words are equal: the other words, the texts,
    // the indices.
    bool RunLess(int a, int b, const IItemSource& source) const;

    TItemComparer FComparer = nullptr;
    int FWords = 0;
    TKeyWords FKeys;  // FWords per item, item order
    std::u16string FPrefix;            // Resource: the folded prefix every keyed text has
    bool FHavePrefix = false;
    // A merge's working lists, kept from batch to batch: allocated and given back for each,
    // they made the allocator sweep up every small block freed since the last batch.
    std::vector<int> FBatch;
    std::vector<TEntry> FEntries, FSpare;
    std::vector<std::size_t> FAt, FLeft;
    std::vector<int> FProbe;
    // The fence of the merge: some of the sorted rows (every so many when built) with
    // their key words in row order, so each new item's stretch of rows is found without
    // reading keys all over the table. Kept from merge to merge, its rows' places moved
    // along; valid for FFenceRows sorted rows. Built afresh after any other change of
    // the rows or of the keys.
    template <int Words>
    void BuildFence(const int* rows, std::size_t count);
    std::vector<std::uint64_t> FFenceKeys;
    std::vector<std::uint64_t> FFenceFirst;  // the first key words alone, for the walk
    std::vector<int> FFenceItems;
    std::vector<std::size_t> FFencePos;
    std::size_t FFenceRows = 0;
    bool FFenceValid = false;
};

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

    // The rows kept on their items always move through a layout change, as they once did
    // (kept for the benchmarks' comparison).
    bool FollowThroughLayout = false;
    // New rows are merged in by the search the merge once used (kept for the benchmarks'
    // comparison).
    bool MergeBySearch = false;

    // Row colour hook for the views that colour rows (live list highlighting); gets the
    // display row too, since stripes follow rows, not items.
    std::function<QVariant(int row, int itemIndex, int role)> RowStyle;
    const IItemSource& Source() const { return FSource; }
    TItemsViewSettings& Settings() { return FSettings; }

private:
    void SortAll();
    // Sorts the rows by the current column, or keeps their order when it has no comparer.
    void SortRows(std::vector<int> rowOrder);
    // The rows' item indices top to bottom.
    std::vector<int> DisplayRows() const;
    // New rows of a sorted list are merged in when a row is next asked for, so a burst of
    // single-event notifications costs one merge, not one per event.
    void MergePending() const;
    bool FollowsSelection() const;
    // Every selected range is one row high (or nothing is selected).
    bool SingleRowRanges() const;
    // The row that shows an item of the sorted list, -1 when none does.
    int RowOfItem(int item) const;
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
    bool FReversed = false;
    QPointer<QItemSelectionModel> FSelection;
    // New rows wait unmerged until Settle moves the persistent rows along with the merge.
    mutable bool FFollowPending = false;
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

    // How cell texts are laid out: all in full, as before, or simple ones from shaped
    // characters (the same pixels).
    void SetCellTextWay(TCellTextWay way);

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

    // Rows laid out and painted by the table's own code, which walks the position of every
    // row after each change of the row count (kept for the benchmarks' and tests' comparison).
    bool QtLayoutAndPaint = false;

protected:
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

    TItemsModel& FModel;
    TItemsDelegate* FDelegate;
    QMenu* FListContext;
    QMenu* FListHeaderContext;
    bool FBuilding = false;
    QPersistentModelIndex FHover;
    bool FUnevenRows = false;  // a row was given a height of its own
    bool FLayingOut = false;
    QPointer<QWidget> FCornerButton;
};
