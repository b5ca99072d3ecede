#include "ui/lists/uItemsView.h"

#include "capture/ItemAction.h"
#include "net/Addresses.h"
#include "ui/BusyCursor.h"
#include "ui/VestrelApplication.h"
#include "ui/lists/CellText.h"
#include "ui/lists/SteadyScrollBar.h"
#include "ui/lists/TimestampFormat.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const char* const kColumnCaptions[kColumnIdCount] = {
    "Timestamp", "Timestamp", "Source", "Source MAC", "Dest", "Dest MAC", "Action", "Resource"};

// Alignment weights by column id; slot 0 is unused, slot 1 is the timestamp column.
const int kColumnWeights[kColumnIdCount] = {0, 13, 10, 10, 10, 10, 15, 25};

bool ShowsColumn(TColumnSet columns, int id) { return (columns >> id) & 1u; }

template <typename T>
int Order(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

int DisplayColumnCount(TColumnSet columns)
{
    int count = 1;
    for (int id = 2; id < kColumnIdCount; ++id)
        count += ShowsColumn(columns, id);
    return count;
}

TItemComparer ComparerOfColumn(TColumnSet columns, int displayColumn)
{
    if (displayColumn == 0)
        return CompareItemsByTime;
    switch (ColumnIdOfDisplay(columns, displayColumn)) {
    case 2: return CompareItemsBySource;
    case 4: return CompareItemsByDest;
    case 6: return CompareItemsByAction;
    case 7: return CompareItemsByResource;
    default: return nullptr;
    }
}

const TTimestampFormat& UserTimestampFormat()
{
    static const TTimestampFormat format = TTimestampFormat::OfLocale(QLocale::system());
    return format;
}

QString TimestampText(TDateTime time, TColumnSet columns) { return UserTimestampFormat().Text(time, columns); }

// ---------------------------------------------------------------------------------------

namespace {

// Runs a change of the rows announced to the views, then ends the announcement, also when
// the change fails (a sort whose work threw): the views then read the rows as they are,
// which are sorted afresh when read.
template <typename Change, typename End>
void EndingAnyway(Change change, End end)
{
    try {
        change();
    } catch (...) {
        end();
        throw;
    }
    end();
}

} // namespace

TItemsModel::TItemsModel(const IItemSource& source, TItemsViewSettings& settings, QObject* parent)
    : QAbstractTableModel(parent), FSource(source), FSettings(settings)
{
    FColumnCount = DisplayColumnCount(FSettings.Columns);
    FRowCount = FSource.Count();
    if (Sorted())
        SortAll();
}

int TItemsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FRowCount; }

int TItemsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FColumnCount; }

int TItemsModel::RowToItemIndex(int row) const
{
    if (row < 0 || row >= FRowCount)
        return -1;
    if (Sorted()) {
        MergePending();
        const std::size_t n = FSortList.size();
        if (std::size_t(row) >= n)
            return -1;
        return FSortList[FReversed ? n - 1 - std::size_t(row) : std::size_t(row)];
    }
    return FRowCount - 1 - row;
}

namespace {

// The failure mark: a red disc with a white cross in a white ring, so that it shows on
// every row colour, the red of the filter's highlight included.
QIcon MakeFailedIcon()
{
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 16.0, size / 16.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x40, 0x00, 0x00));
        painter.drawEllipse(QRectF(0, 0, 16, 16));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        painter.setBrush(QColor(0xD0, 0x10, 0x10));
        painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

const QIcon& FailedIcon()
{
    static const QIcon failed = MakeFailedIcon();
    return failed;
}

// Cell text starts this far in; the timestamp column keeps a slot for the failure mark
// on every row, as a report list with an image list does, so marked and unmarked rows
// cut their times alike.
constexpr int kCellMargin = 3;
constexpr int kMarkSize = 16;

} // namespace

int FittingColumnWidth(int id, TColumnSet columns, const QFontMetrics& metrics)
{
    // The widest digit in every place, so that no time or address of the font is wider.
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    auto digits = [&](QString text) {
        for (QChar& c : text)
            if (c.isDigit())
                c = widest;
        return metrics.horizontalAdvance(text);
    };
    const int cell = 2 * kCellMargin + 2;
    // The caption with room for the sort arrow.
    const int caption = metrics.horizontalAdvance(QString::fromLatin1(kColumnCaptions[id])) + 2 * kCellMargin + 24;
    int text = 0;
    switch (id) {
    case 1: {
        const TDateTime sample = EncodeDateTime(TDateTimeParts {2026, 12, 28, 23, 58, 58, 0});
        // The locale's own form, and never less than the full Russian one.
        const bool both = ShowsColumn(columns, 0) && ShowsColumn(columns, 1);
        text = std::max(digits(TimestampText(sample, columns)), both ? digits(QStringLiteral("00.00.0000 00:00:00")) : 0)
            + kMarkSize + kCellMargin;
        break;
    }
    case 2:
    case 4: text = digits(QStringLiteral("000.000.000.000")); break;
    case 3:
    case 5: text = std::max(digits(QStringLiteral("00-00-00-00-00-00")), metrics.horizontalAdvance(QStringLiteral("DD-DD-DD-DD-DD-DD"))); break;
    case 6:
        for (int a = 0; a < kItemActionCount; ++a)
            text = std::max(text, metrics.horizontalAdvance(ActionDisplayName(static_cast<TItemAction>(a))));
        break;
    default: return 0;
    }
    return std::max(text + cell, caption);
}

int StoredColumnWidth(const TItemsViewSettings& settings, int id, const QFontMetrics& listMetrics)
{
    if (settings.ChosenWidths & (1u << id))
        return settings.ColumnWidths[id];
    return std::max(settings.ColumnWidths[id], FittingColumnWidth(id, settings.Columns, listMetrics));
}

QFont ItemsListFont()
{
    // What a list takes from the application for its class of widget.
    const QTableView probe;
    return QApplication::font(&probe);
}

QString TItemsModel::DisplayText(const TVestrelItem& it, int column) const
{
    if (column == 0)
        return TimestampText(it.Time, FSettings.Columns);
    switch (ColumnIdOfDisplay(FSettings.Columns, column)) {
    case 2: return it.SourceName;
    case 3: return MACToStr(it.SourceMAC);
    case 4: return it.DestName;
    case 5: return MACToStr(it.DestMAC);
    case 6: return ActionDisplayName(it.Action);
    case 7: return it.Resource;
    default: return {};
    }
}

QVariant TItemsModel::data(const QModelIndex& index, int role) const
{
    try {
        return RowData(index, role);
    } catch (...) {
        ReportFailure(std::current_exception());
        return {};
    }
}

void TItemsModel::ReportFailure(const std::exception_ptr& failure) const
{
    if (FFailureReported)
        return;
    FFailureReported = true;
    // From the event loop: a box shown while the list paints would paint it again inside.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [handler = OnFailure, failure] {
            if (handler)
                handler(failure);
            else
                HandleUnhandledException(failure);
        },
        Qt::QueuedConnection);
}

QVariant TItemsModel::RowData(const QModelIndex& index, int role) const
{
    const int item = RowToItemIndex(index.row());
    if (item < 0 || item >= FSource.Count())
        return {};
    const TVestrelItem& it = FSource.GetItem(item);
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: {
        if (column != 0 && (ColumnIdOfDisplay(FSettings.Columns, column) < 2 || ColumnIdOfDisplay(FSettings.Columns, column) >= kColumnIdCount))
            return {};
        return DisplayText(it, column);
    }
    case Qt::DecorationRole:
        if (column == 0 && it.Failed)
            return FailedIcon();
        return {};
    default:
        return RowStyle ? RowStyle(index.row(), item, role) : QVariant();
    }
}

QVariant TItemsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const int id = section == 0 ? 1 : ColumnIdOfDisplay(FSettings.Columns, section);
    return QString::fromLatin1(kColumnCaptions[id]);
}

std::vector<int> TItemsModel::DisplayRows() const
{
    std::vector<int> rows(static_cast<std::size_t>(FRowCount));
    if (Sorted()) {
        MergePending();
        rows.assign(FSortList.begin(), FSortList.end());
        if (FReversed)
            std::reverse(rows.begin(), rows.end());
    } else {
        for (int i = 0; i < FRowCount; ++i)
            rows[std::size_t(i)] = FRowCount - 1 - i;
    }
    return rows;
}

void TItemsModel::SortAll()
{
    std::vector<int> rows(static_cast<std::size_t>(FRowCount));
    for (int i = 0; i < FRowCount; ++i)
        rows[std::size_t(i)] = FRowCount - 1 - i;
    SortRows(std::move(rows));
}

void TItemsModel::SortRows(std::vector<int> rowOrder)
{
    const TItemComparer comparer = ComparerOfColumn(FSettings.Columns, FSettings.OrderColumn);
    // Room for new rows, as the keys keep it.
    FSortList.clear();
    FSortList.reserve(rowOrder.size() + rowOrder.size() / 4);
    FSortList.assign(rowOrder.begin(), rowOrder.end());
    // The rows count as sorted only once the sort has ended: one that fails (its work
    // threw, on whichever thread) leaves them in the order they showed, sorted afresh when
    // they next change.
    FReversed = false;
    FSortedCount = 0;
    try {
        FKeys.SortAll(FSortList.data(), FSortList.size(), FSource, comparer);
    } catch (...) {
        FSortFailed = true;
        throw;
    }
    FSortedCount = FSortList.size();
    FReversed = comparer && !FSettings.OrderAsc;
}

void TItemsModel::MergePending() const
{
    if (FSortedCount >= FSortList.size() || FFollowPending || FSortFailed)
        return;
    // Without a comparer new rows simply follow the others. Rows that all arrived at once
    // (a file opened while sorted) are sorted in one go, not merged into nothing.
    try {
        if (FSortedCount == 0 && FKeys.Comparer()) {
            FKeys.SortAll(FSortList.data(), FSortList.size(), FSource, FKeys.Comparer());
            FSortList.reserve(FSortList.size() + FSortList.size() / 4);
        } else {
            FKeys.Merge(FSortList, FSortedCount, FSource);
        }
    } catch (...) {
        // A sort or merge cut short leaves every row listed but not every key made: the
        // rows are sorted afresh when they next change.
        FSortedCount = 0;
        FSortFailed = true;
        throw;
    }
    FSortedCount = FSortList.size();
    FReversed = FKeys.Comparer() && !FSettings.OrderAsc;
}

void TItemsModel::ItemsAdded(int /*First*/, int /*Last*/)
{
    const int count = FSource.Count();
    if (count <= FRowCount)
        return;
    const int old = FRowCount;
    // New rows are a change: a sort that failed is tried again with them.
    const bool retry = FSortFailed;
    FSortFailed = false;
    if (!Sorted()) {
        // Newest first: the new rows go in above the others, so the selection and the
        // current row move down with their events while the scroll position stays put.
        beginInsertRows(QModelIndex(), 0, count - old - 1);
        FRowCount = count;
        endInsertRows();
        return;
    }
    // Rows kept on their items (selection, current row) are moved once the new items are
    // merged in, after the notifications of this pass; the merge waits for it.
    const bool follow = !FFollowPending && FollowsSelection();
    // A sort that failed is made when the persistent rows move with it.
    if (follow && !retry)
        MergePending();
    // A selection of many rows leaves the rows while they go in, as the set of its items:
    // kept by the selection model, every one of its ranges would be moved by the insertion.
    if (follow && CarriesSelection()) {
        FCarried = ChosenItems();
        FSelection->clearSelection();
    }
    // Until merged, the new rows show at the end of the ascending list: at the top when the
    // rows read it backwards.
    const int at = FReversed ? 0 : old;
    beginInsertRows(QModelIndex(), at, at + count - old - 1);
    // Every index the source holds past the shown rows, First..Last among them; listed only
    // now, so rows read while the insertion is announced still show the old order.
    for (int i = FRowCount; i < count; ++i)
        FSortList.push_back(i);
    FRowCount = count;
    endInsertRows();
    if (old > 0)
        emit dataChanged(index(0, 0), index(old - 1, FColumnCount - 1));
    if (follow) {
        FFollowPending = true;
        QTimer::singleShot(0, this, [this] {
            try {
                Settle();
            } catch (...) {
                ReportFailure(std::current_exception());
            }
        });
    }
}

bool TItemsModel::FollowsSelection() const
{
    // Rows kept on their events: the current row and the selection, whatever its size (a
    // large one goes through the merge as the set of its events, as through a new order).
    return !persistentIndexList().isEmpty();
}

bool TItemsModel::CarriesSelection() const
{
    // Through a layout change the selection model keeps a persistent index for every
    // selected row, which for a million costs seconds.
    constexpr qint64 kMostKeptRows = 4096;
    return FSelection && FColumnCount > 0 && SelectedRows() > kMostKeptRows;
}

qint64 TItemsModel::SelectedRows() const
{
    qint64 rows = 0;
    if (FSelection)
        for (const QItemSelectionRange& range : FSelection->selection())
            rows += range.height();
    return rows;
}

std::vector<bool> TItemsModel::ChosenItems() const
{
    std::vector<bool> chosen(std::size_t(std::max(FSource.Count(), 0)), false);
    for (const QItemSelectionRange& range : FSelection->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            if (const int item = ShownItem(row); item >= 0 && std::size_t(item) < chosen.size())
                chosen[std::size_t(item)] = true;
    return chosen;
}

QItemSelection TItemsModel::RowsOfChosen(const std::vector<bool>& chosen) const
{
    QItemSelection rows;
    const int last = FColumnCount - 1;
    int first = -1;
    for (int row = 0; row <= FRowCount; ++row) {
        const int item = row < FRowCount ? ShownItem(row) : -1;
        const bool in = item >= 0 && std::size_t(item) < chosen.size() && chosen[std::size_t(item)];
        if (in && first < 0)
            first = row;
        else if (!in && first >= 0) {
            rows.append(QItemSelectionRange(index(first, 0), index(row - 1, last)));
            first = -1;
        }
    }
    return rows;
}

int TItemsModel::RowOfItem(int item) const
{
    const std::size_t n = FSortList.size();
    std::size_t pos = n;
    if (const TItemComparer comparer = FKeys.Comparer()) {
        const TVestrelItem& it = FSource.GetItem(item);
        const auto at = std::lower_bound(FSortList.begin(), FSortList.end(), item, [&](int row, int) {
            const int c = comparer(FSource.GetItem(row), it);
            return c < 0 || (c == 0 && row < item);
        });
        if (at != FSortList.end() && *at == item)
            pos = std::size_t(at - FSortList.begin());
    }
    if (pos == n)
        pos = std::size_t(std::find(FSortList.begin(), FSortList.end(), item) - FSortList.begin());
    if (pos == n)
        return -1;
    return int(FReversed ? n - 1 - pos : pos);
}

std::vector<int> TItemsModel::RowsOfItems(const std::vector<int>& items) const
{
    std::vector<int> rows(items.size(), -1);
    if (!Sorted()) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] >= 0 && items[i] < FRowCount)
                rows[i] = FRowCount - 1 - items[i];
        return rows;
    }
    // A search costs some twenty item reads in a million rows, the rows' inverse a pass
    // over all of them.
    constexpr std::size_t kMostSearched = 1024;
    if (FKeys.Comparer() && FSortedCount == FSortList.size() && items.size() <= kMostSearched) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] >= 0)
                rows[i] = RowOfItem(items[i]);
        return rows;
    }
    const std::size_t n = FSortList.size();
    std::vector<int> rowOf(std::size_t(std::max(FSource.Count(), 0)), -1);
    for (std::size_t r = 0; r < n; ++r)
        if (const std::size_t item = std::size_t(FSortList[r]); item < rowOf.size())
            rowOf[item] = int(FReversed ? n - 1 - r : r);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] >= 0 && std::size_t(items[i]) < rowOf.size())
            rows[i] = rowOf[std::size_t(items[i])];
    return rows;
}

int TItemsModel::ShownItem(int row) const
{
    if (row < 0 || row >= FRowCount)
        return -1;
    if (!Sorted())
        return FRowCount - 1 - row;
    const std::size_t n = FSortList.size();
    if (std::size_t(row) >= n)
        return -1;
    return FSortList[FReversed ? n - 1 - std::size_t(row) : std::size_t(row)];
}

template <typename Change>
void TItemsModel::ReorderKeepingItems(bool layoutChange, Change change)
{
    // A selection of many rows goes through as the set of its items, unless it already is.
    std::vector<bool> chosen = std::exchange(FCarried, {});
    const bool carried = !chosen.empty() || CarriesSelection();
    if (carried && chosen.empty()) {
        chosen = ChosenItems();
        FSelection->clearSelection();
    }
    const auto chooseAgain = [&] {
        if (!carried)
            return;
        FSelection->select(RowsOfChosen(chosen), QItemSelectionModel::Select);
        // Made part of what was chosen before, as a selection model keeps it once the user
        // goes on: a Shift extension from here adds to it.
        FSelection->select(QItemSelection(), QItemSelectionModel::Select);
    };
    if (layoutChange)
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The items the persistent rows show now: the selection model keeps one for each
    // selected row through a layout change (a selection of every row, none).
    const QModelIndexList from = persistentIndexList();
    std::vector<int> items;
    items.reserve(std::size_t(from.size()));
    for (const QModelIndex& index : from)
        items.push_back(ShownItem(index.row()));
    try {
        change();
    } catch (...) {
        // The rows stay as they were, and so do the persistent rows.
        if (layoutChange)
            emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        chooseAgain();
        throw;
    }
    const std::vector<int> rows = RowsOfItems(items);
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype i = 0; i < from.size(); ++i)
        to.append(rows[std::size_t(i)] < 0 ? QModelIndex() : index(rows[std::size_t(i)], from[i].column()));
    changePersistentIndexList(from, to);
    if (layoutChange)
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    chooseAgain();
}

void TItemsModel::Settle()
{
    if (!FFollowPending)
        return;
    // Persistent rows that stand alone (the current row, selected rows one range each) just
    // move with their items. A range of several rows needs the layout change, which the
    // selection takes apart and puts together again, and which costs the row header a pass
    // over every row, twice.
    const bool alone = SingleRowRanges();
    ReorderKeepingItems(!alone, [this] {
        FFollowPending = false;
        MergePending();
    });
    if (alone && FRowCount > 0)
        emit dataChanged(index(0, 0), index(FRowCount - 1, FColumnCount - 1));
}

bool TItemsModel::SingleRowRanges() const
{
    if (!FSelection)
        return false;
    const QItemSelection selection = FSelection->selection();
    return std::all_of(selection.begin(), selection.end(), [](const QItemSelectionRange& range) { return range.height() == 1; });
}

void TItemsModel::ItemsCleared()
{
    beginResetModel();
    FFollowPending = false;
    FCarried.clear();
    FSortFailed = false;
    FFailureReported = false;
    FSortList.clear();
    FSortedCount = 0;
    FKeys.Clear();
    FRowCount = 0;
    endResetModel();
}

void TItemsModel::Reload()
{
    Settle();
    beginResetModel();
    FColumnCount = DisplayColumnCount(FSettings.Columns);
    FRowCount = FSource.Count();
    FSortFailed = false;
    FFailureReported = false;
    FSortList.clear();
    FSortedCount = 0;
    FKeys.Clear();
    if (Sorted())
        EndingAnyway([&] { SortAll(); }, [&] { endResetModel(); });
    else
        endResetModel();
}

void TItemsModel::SetSortOrder(int Column, bool Ascending)
{
    Settle();
    ReorderKeepingItems(true, [&] {
        // The user's new order is a change: a sort that failed is tried again.
        FSortFailed = false;
        std::vector<int> rows = DisplayRows();
        const bool sameKeys = Sorted() && Column != -1 && FKeys.Comparer()
            && ComparerOfColumn(FSettings.Columns, Column) == FKeys.Comparer();
        FSettings.OrderColumn = Column;
        FSettings.OrderAsc = Ascending;
        if (Column == -1) {
            FSortList.clear();
            FSortedCount = 0;
            FKeys.SortAll(FSortList.data(), FSortList.size(), FSource, nullptr);
            FReversed = false;
        } else if (sameKeys) {
            // The same keys the other way round: descending is the exact reverse.
            FReversed = !Ascending;
        } else {
            SortRows(std::move(rows));
        }
    });
    FFailureReported = false;
}

void TItemsModel::ColumnsChanged(TColumnSet oldColumns)
{
    Settle();
    beginResetModel();
    FColumnCount = DisplayColumnCount(FSettings.Columns);
    if (FSettings.OrderColumn > 0) {
        const TItemComparer before = ComparerOfColumn(oldColumns, FSettings.OrderColumn);
        std::vector<int> rows = DisplayRows();
        FSettings.OrderColumn =
            DisplayOfColumnId(FSettings.Columns, ColumnIdOfDisplay(oldColumns, FSettings.OrderColumn));
        if (FSettings.OrderColumn == -1) {
            FSortList.clear();
            FSortedCount = 0;
            FKeys.SortAll(FSortList.data(), FSortList.size(), FSource, nullptr);
            FReversed = false;
        } else if (ComparerOfColumn(FSettings.Columns, FSettings.OrderColumn) != before) {
            // A stored sort column that named no column lands on the timestamp column: the
            // rows must then really be in its order before new ones are merged in.
            EndingAnyway([&] { SortRows(std::move(rows)); }, [&] { endResetModel(); });
            return;
        }
    }
    endResetModel();
}

// ---------------------------------------------------------------------------------------

// Draws a cell as a report list does: background, optional mark, one line of text cut
// with an ellipsis. Much lighter than the generic item painting: the texts come straight
// from the row's item, and the row's colours are asked for once per row, not per cell
// and role.
class TItemsDelegate : public QStyledItemDelegate {
public:
    TItemsDelegate(TItemsModel& model, QObject* parent) : QStyledItemDelegate(parent), FModel(model) {}

    // Between these the row colours may be kept from cell to cell: nothing changes them
    // while the list paints.
    void BeginPaint() { FPainting = true; FColoursRow = -1; }
    void EndPaint() { FPainting = false; FColoursRow = -1; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        int item = -1;
        const TVestrelItem* it = nullptr;
        const TRowColours* rowColours = &FNoColours;
        try {
            item = FModel.RowToItemIndex(row);
            it = item >= 0 && item < FModel.Source().Count() ? &FModel.Source().GetItem(item) : nullptr;
            rowColours = &RowColours(row, item, it != nullptr);
        } catch (...) {
            // A row that cannot be read paints empty; the others paint as usual.
            FModel.ReportFailure(std::current_exception());
            it = nullptr;
            FColoursRow = -1;
        }
        const TRowColours& colours = *rowColours;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (option.state & QStyle::State_Active)                                 ? QPalette::Active
                                                                                    : QPalette::Inactive;
        if (selected)
            painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        else if (colours.Background.style() != Qt::NoBrush)
            painter->fillRect(option.rect, colours.Background);
        QRect text = option.rect.adjusted(kCellMargin, 0, -kCellMargin, 0);
        if (index.column() == 0) {
            const int size = std::min(kMarkSize, text.height());
            if (it && it->Failed)
                FailedIcon().paint(painter, QRect(text.left(), text.top() + (text.height() - size) / 2, size, size));
            text.setLeft(text.left() + kMarkSize + kCellMargin);
        }
        painter->setPen(selected ? option.palette.color(group, QPalette::HighlightedText)
                : colours.HasForeground ? colours.Foreground
                                        : option.palette.color(group, QPalette::Text));
        painter->setFont(option.font);
        const QString shown = it ? FModel.DisplayText(*it, index.column()) : QString();
        if (!shown.isEmpty())
            FText.Draw(painter, QPointF(text.left(), text.top() + (text.height() - option.fontMetrics.height()) / 2),
                shown, text.width(), option.font, option.fontMetrics);
        if (option.state & QStyle::State_HasFocus)
            DrawFocusFrame(painter, option, index);
    }

    TCellTextPainter& CellText() { return FText; }

private:
    // The current cell's frame, last and clipped to the cell, where and as the style's own
    // item painting draws it round a cell of text. The failure mark is not set apart as the
    // style would set apart an icon: its slot is part of the text's room on every row.
    void DrawFocusFrame(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        item.features &= ~QStyleOptionViewItem::HasDecoration;
        item.icon = QIcon();
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        QStyleOptionFocusRect frame;
        frame.QStyleOption::operator=(item);
        frame.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &item, widget);
        frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup group = (item.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        frame.backgroundColor =
            item.palette.color(group, (item.state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Window);
        painter->save();
        painter->setClipRect(option.rect);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, painter, widget);
        painter->restore();
    }

    struct TRowColours {
        QBrush Background;
        QColor Foreground;
        bool HasForeground = false;
    };

    const TRowColours& RowColours(int row, int item, bool valid) const
    {
        if (FPainting && row == FColoursRow && item == FColoursItem)
            return FColours;
        FColours = TRowColours();
        if (valid && FModel.RowStyle) {
            FColours.Background = qvariant_cast<QBrush>(FModel.RowStyle(row, item, Qt::BackgroundRole));
            const QVariant foreground = FModel.RowStyle(row, item, Qt::ForegroundRole);
            FColours.HasForeground = foreground.isValid();
            if (FColours.HasForeground)
                FColours.Foreground = foreground.value<QBrush>().color();
        }
        FColoursRow = FPainting ? row : -1;
        FColoursItem = item;
        return FColours;
    }

    TItemsModel& FModel;
    const TRowColours FNoColours;
    // Keeps the laid-out texts and shaped characters between repaints.
    mutable TCellTextPainter FText;
    bool FPainting = false;
    mutable int FColoursRow = -1;
    mutable int FColoursItem = -1;
    mutable TRowColours FColours;
};

void TItemsListView::SetCellTextWay(TCellTextWay way) { FDelegate->CellText() = TCellTextPainter(way); }

void TItemsListView::paintEvent(QPaintEvent* event)
{
    FDelegate->BeginPaint();
    if (PaintsEvenRows())
        PaintEvenRows(event);
    else
        QTableView::paintEvent(event);
    FDelegate->EndPaint();
}

namespace {

// Qt draws the down arrow for ascending; the lists' users know the Windows header, where
// an ascending column shows the up arrow.
class TItemsHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override
    {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        if (option->sortIndicator != QStyleOptionHeader::None)
            option->sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortUp
                                                                                : QStyleOptionHeader::SortDown;
    }
};

} // namespace

TItemsListView::TItemsListView(TItemsModel& model, QWidget* parent)
    : QTableView(parent), FModel(model)
{
    setHorizontalHeader(new TItemsHeader(Qt::Horizontal, this));
    setVerticalScrollBar(new TSteadyScrollBar(Qt::Vertical, this));
    setModel(&FModel);
    FModel.FollowSelection(selectionModel());
    FDelegate = new TItemsDelegate(FModel, this);
    setItemDelegate(FDelegate);
    setObjectName(QStringLiteral("ListLog"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setMinimumWidth(220);
    verticalHeader()->hide();
    // Every row has one height, so a million rows cost nothing to lay out.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int, int, int newSize) {
        if (newSize != verticalHeader()->defaultSectionSize())
            FUnevenRows = true;
    });
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);

    FListContext = new QMenu(this);
    FListContext->setObjectName(QStringLiteral("ListContext"));
    lcColumns = FListContext->addAction(QStringLiteral("Columns"), this, &TItemsListView::EditColumns);
    lcAlignColumns = FListContext->addAction(QStringLiteral("Align Columns"), this, &TItemsListView::AlignColumns);

    FListHeaderContext = new QMenu(this);
    FListHeaderContext->setObjectName(QStringLiteral("ListHeaderContext"));
    lhcColumns = FListHeaderContext->addAction(QStringLiteral("Columns"), this, &TItemsListView::EditColumns);
    lhcAlignColumns = FListHeaderContext->addAction(QStringLiteral("Align Columns"), this, &TItemsListView::AlignColumns);
    lhcSortDelim = FListHeaderContext->addSeparator();
    lhcSortAscending = FListHeaderContext->addAction(QStringLiteral("Sort Ascending"), this, &TItemsListView::HeaderSortAsc);
    lhcSortDescending = FListHeaderContext->addAction(QStringLiteral("Sort Descending"), this, &TItemsListView::HeaderSortDesc);
    lhcSortAscending->setCheckable(true);
    lhcSortDescending->setCheckable(true);

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TItemsListView::ListLogColumnClick);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &TItemsListView::HeaderSectionResized);
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QPoint global;
        const QPoint viewportPoint = viewport()->mapFrom(this, horizontalHeader()->mapTo(this, p));
        if (QMenu* menu = PrepareContextMenu(viewportPoint, false, global))
            menu->popup(global);
    });
    connect(&FModel, &QAbstractItemModel::modelReset, this, &TItemsListView::BuildColumns);
    // An emptied list (a new file opened, the journal cleared) starts again at the top: the
    // rows that come next would otherwise show from the old offset, as far as they reach.
    connect(&FModel, &QAbstractItemModel::modelReset, this, [this] {
        if (FModel.rowCount() == 0)
            verticalScrollBar()->setValue(verticalScrollBar()->minimum());
    });
}

void TItemsListView::ShowArrow()
{
    QHeaderView* header = horizontalHeader();
    const int column = FModel.Settings().OrderColumn;
    if (column >= 0 && column < FModel.columnCount()) {
        header->setSortIndicatorShown(true);
        header->setSortIndicator(column, FModel.Settings().OrderAsc ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else {
        header->setSortIndicatorShown(false);
    }
}

void TItemsListView::BuildColumns()
{
    FBuilding = true;
    TItemsViewSettings& s = FModel.Settings();
    const int count = FModel.columnCount();
    for (int n = 0; n < count; ++n) {
        const int id = n == 0 ? 1 : ColumnIdOfDisplay(s.Columns, n);
        // A width nobody chose fits the column's usual text in this list's font, and is
        // kept so, to be stored at exit.
        if (!(s.ChosenWidths & (1u << id)))
            s.ColumnWidths[id] = std::max(s.ColumnWidths[id], FittingColumnWidth(id, s.Columns, fontMetrics()));
        setColumnWidth(n, s.ColumnWidths[id]);
    }
    FBuilding = false;
    ShowArrow();
}

void TItemsListView::AlignColumns()
{
    TItemsViewSettings& s = FModel.Settings();
    int total = kColumnWeights[1];
    for (int id = 2; id < kColumnIdCount; ++id)
        if (ShowsColumn(s.Columns, id))
            total += kColumnWeights[id];
    const double scale = double(viewport()->width()) / total;
    FBuilding = true;
    setColumnWidth(0, int(kColumnWeights[1] * scale));
    s.ColumnWidths[1] = columnWidth(0);
    s.ChosenWidths |= 1u << 1;
    for (int n = 1; n < FModel.columnCount(); ++n) {
        const int id = ColumnIdOfDisplay(s.Columns, n);
        setColumnWidth(n, int(kColumnWeights[id] * scale));
        s.ColumnWidths[id] = columnWidth(n);
        s.ChosenWidths |= 1u << id;
    }
    FBuilding = false;
    ShowArrow();
}

void TItemsListView::SetSortOrder(int Column, bool Ascending)
{
    const TBusyScope busy(this, Column >= 0 && Column < FModel.columnCount()
            ? QStringLiteral("Сортировка по столбцу «%1»...")
                  .arg(FModel.headerData(Column, Qt::Horizontal, Qt::DisplayRole).toString())
            : QStringLiteral("Возврат к порядку поступления событий..."));
    try {
        FModel.SetSortOrder(Column, Ascending);
    } catch (...) {
        // The rows stay in the order they showed.
        FModel.ReportFailure(std::current_exception());
    }
    ShowArrow();
    // The current event, wherever the new order put it, stays in view.
    if (currentIndex().isValid())
        scrollTo(currentIndex());
    viewport()->update();
}

int TItemsListView::HeaderHitTest(const QPoint& point) const
{
    const QHeaderView* header = horizontalHeader();
    if (!header->rect().contains(point))
        return -1;
    const int section = header->logicalIndexAt(point);
    return section < 0 ? -2 : section;
}

void TItemsListView::EditColumns()
{
    if (!ColumnsDialog)
        return;
    TItemsViewSettings& s = FModel.Settings();
    TColumnSet columns = s.Columns;
    const TColumnSet old = s.Columns;
    if (!ColumnsDialog(columns) || columns == old)
        return;
    s.Columns = columns;
    const TBusyScope busy(this, QStringLiteral("Перестроение столбцов..."));
    try {
        FModel.ColumnsChanged(old);  // the reset rebuilds the columns
    } catch (...) {
        FModel.ReportFailure(std::current_exception());
    }
}

void TItemsListView::ListLogColumnClick(int column)
{
    const TItemsViewSettings& s = FModel.Settings();
    SetSortOrder(column, column == s.OrderColumn ? !s.OrderAsc : false);
}

// A divider drag stores the column's new width at once; widths set by the view itself
// are stored by the code that sets them.
void TItemsListView::HeaderSectionResized(int section, int, int newSize)
{
    if (FBuilding)
        return;
    TItemsViewSettings& s = FModel.Settings();
    const int id = section == 0 ? 1 : ColumnIdOfDisplay(s.Columns, section);
    if (id > 0) {
        s.ColumnWidths[id] = newSize;
        s.ChosenWidths |= 1u << id;
    }
}

void TItemsListView::HeaderSortAsc()
{
    if (lhcSortAscending->property("marked").toBool())
        SetSortOrder(-1, false);
    else
        SetSortOrder(lhcSortAscending->data().toInt(), true);
}

void TItemsListView::HeaderSortDesc()
{
    if (lhcSortDescending->property("marked").toBool())
        SetSortOrder(-1, false);
    else
        SetSortOrder(lhcSortDescending->data().toInt(), false);
}

QMenu* TItemsListView::PrepareContextMenu(const QPoint& viewportPoint, bool fromKeyboard, QPoint& globalPoint)
{
    QPoint point = viewportPoint;
    if (!fromKeyboard) {
        QHeaderView* header = horizontalHeader();
        const QPoint headerPoint = header->mapFrom(this, viewport()->mapTo(this, point));
        const int c = HeaderHitTest(headerPoint);
        if (c != -1) {
            const TItemsViewSettings& s = FModel.Settings();
            lhcSortDelim->setVisible(c >= 0);
            lhcSortAscending->setVisible(c >= 0);
            lhcSortDescending->setVisible(c >= 0);
            const bool asc = c == s.OrderColumn && s.OrderAsc;
            const bool desc = c == s.OrderColumn && !s.OrderAsc;
            lhcSortAscending->setChecked(asc);
            lhcSortAscending->setProperty("marked", asc);
            lhcSortDescending->setChecked(desc);
            lhcSortDescending->setProperty("marked", desc);
            lhcSortAscending->setData(c);
            lhcSortDescending->setData(c);
            globalPoint = header->mapToGlobal(headerPoint);
            return FListHeaderContext;
        }
    } else {
        const QRect client = viewport()->rect();
        point = visualRect(currentIndex()).center();
        if (!currentIndex().isValid() || !client.contains(point)) {
            if (FModel.rowCount() > 0)
                point = visualRect(FModel.index(rowAt(0) < 0 ? 0 : rowAt(0), 0)).topLeft() + QPoint(2, 2);
            if (!client.contains(point))
                point = QPoint(2, 2);
        }
    }
    const int row = rowAt(point.y());
    try {
        const int item = row < 0 ? -1 : FModel.RowToItemIndex(row);
        if (BeforeListMenu)
            BeforeListMenu(item);
    } catch (...) {
        FModel.ReportFailure(std::current_exception());
        return nullptr;
    }
    globalPoint = viewport()->mapToGlobal(point);
    return FListContext;
}

QModelIndex TItemsListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (cursorAction != MoveHome && cursorAction != MoveEnd)
        return QTableView::moveCursor(cursorAction, modifiers);
    // The table moves between columns on Home and End, and between rows only with Ctrl.
    // Whether the selection follows is the keys' business as for the other movement keys:
    // Shift extends it, Ctrl leaves it.
    const QModelIndex row = QTableView::moveCursor(cursorAction, modifiers | Qt::ControlModifier);
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        // Without a current row the table goes to the first cell whatever the key; End
        // still goes to the last row.
        if (cursorAction == MoveHome || !row.isValid())
            return row;
        int last = FModel.rowCount(rootIndex()) - 1;
        while (last > row.row() && isRowHidden(last))
            --last;
        return FModel.index(last, row.column(), rootIndex());
    }
    if (!row.isValid() || isColumnHidden(current.column()))
        return row;
    return FModel.index(row.row(), current.column(), rootIndex());
}

void TItemsListView::keyPressEvent(QKeyEvent* event)
{
    const bool homeOrEnd = event->key() == Qt::Key_Home || event->key() == Qt::Key_End;
    const QModelIndex current = currentIndex();
    if (!homeOrEnd || !current.isValid() || selectionModel() == nullptr) {
        QTableView::keyPressEvent(event);
        return;
    }
    const QModelIndex to = moveCursor(event->key() == Qt::Key_Home ? MoveHome : MoveEnd, event->modifiers());
    if (to != current) {
        QTableView::keyPressEvent(event);
        return;
    }
    // Already there: the key does what it does as a move. Plain selects the row alone and
    // makes it the anchor; Shift selects from the anchor, which a current row moved there
    // with Ctrl (or set by the list) is, to the row: the row itself; Ctrl changes nothing.
    const QItemSelectionModel::SelectionFlags command = selectionCommand(to, event);
    if (!(command & QItemSelectionModel::Current)) {
        if (command != QItemSelectionModel::NoUpdate) {
            FKeyEvent = event;
            setCurrentIndex(to);
            FKeyEvent = nullptr;
        }
    } else if (!selectionModel()->isRowSelected(to.row(), to.parent())) {
        selectionModel()->select(to, command);
    }
    scrollTo(to);
    event->accept();
}

QItemSelectionModel::SelectionFlags TItemsListView::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // setCurrentIndex asks without the event; the key being handled decides.
    return QTableView::selectionCommand(index, event ? event : FKeyEvent);
}

void TItemsListView::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint global;
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
    if (QMenu* menu = PrepareContextMenu(keyboard ? QPoint() : event->pos(), keyboard, global))
        menu->popup(global);
    event->accept();
}
