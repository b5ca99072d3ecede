/*
 * Shows a large list of captured items as a table that can be sorted by one column and stays
 * responsive as items keep arriving. The free functions map display columns to column ids, compare
 * items, sort index lists in full or by merging new indices into a sorted run, and format
 * timestamps. TItemsModel maps each row to an item index: newest first when unsorted, or through
 * FSortList. New indices are appended to FSortList and merged only when a row is next read.
 * TItemsListView takes its column widths and sort arrow from the model's settings on each reset,
 * and its header clicks and menus call back into the model to sort.
 */
#include "ui/uItemsView.h"

#include "capture/ItemAction.h"
#include "net/Addresses.h"
#include "platform/TextCompare.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace {

// Indexed by column id. Ids 0 and 1 share display column 0, and its header uses the caption at id
// 1.
const char* const kColumnCaptions[kColumnIdCount] = {
    "Timestamp", "Timestamp", "Source", "Source MAC", "Dest", "Dest MAC", "Action", "Resource"};

// Alignment weights by column id; slot 0 is unused, slot 1 is the timestamp column.
const int kColumnWeights[kColumnIdCount] = {0, 13, 10, 10, 10, 10, 15, 25};

// Bit id of the set tells whether column id is shown. For example, set 0b10000110 shows ids 1, 2
// and 7.
bool ShowsColumn(TColumnSet columns, int id) { return (columns >> id) & 1u; }

// Three-way result from operator< alone, so it also serves doubles, where there is no subtraction
// trick.
template <typename T>
int Order(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Goes through DecodeDateTime's parts, so milliseconds are kept.
QDateTime ToQDateTime(TDateTime time)
{
    const TDateTimeParts p = DecodeDateTime(time);
    return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second, p.MilliSecond));
}

// The system's long time format without the zone name, which the Windows form never shows.
QString LongTimeFormat()
{
    // In a Qt time format, 't' is the time zone, and trimmed() drops the space it leaves behind.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return format.trimmed();
}

} // namespace

// Starts at 1 for the timestamp column, which stands for ids 0 and 1 together; ids 2 to 7 add one
// each when shown. For example, ids 2, 6 and 7 give 4.
int DisplayColumnCount(TColumnSet columns)
{
    int count = 1;
    for (int id = 2; id < kColumnIdCount; ++id)
        count += ShowsColumn(columns, id);
    return count;
}

// Times in the same millisecond are equal: "less than a millisecond apart" would not be
// transitive, and a sort needs a strict weak ordering.
int CompareItemsByTime(const TVestrelItem& a, const TVestrelItem& b)
{
    // Time counts days, so a day is 86,400,000 ms. For example, 0.5 days floors to 43,200,000.
    constexpr double kMillisecondsPerDay = 86400000.0;
    return Order(std::floor(a.Time * kMillisecondsPerDay), std::floor(b.Time * kMillisecondsPerDay));
}

int CompareItemsBySource(const TVestrelItem& a, const TVestrelItem& b) { return CompareIP(a.SourceIP, b.SourceIP); }

int CompareItemsByDest(const TVestrelItem& a, const TVestrelItem& b) { return CompareIP(a.DestIP, b.DestIP); }

int CompareItemsByAction(const TVestrelItem& a, const TVestrelItem& b)
{
    // By the enum's numeric value, not by the display name.
    return Order(static_cast<int>(a.Action), static_cast<int>(b.Action));
}

// Case folded, code unit by code unit: the order the full sort gets from folded copies.
// Plain ASCII folds by table, the rest through Unicode's simple folding.
int CompareItemsByResource(const TVestrelItem& a, const TVestrelItem& b)
{
    const QChar* p = a.Resource.constData();
    const QChar* q = b.Resource.constData();
    const qsizetype n = a.Resource.size(), m = b.Resource.size();
    const qsizetype common = std::min(n, m);
    for (qsizetype i = 0; i < common; ++i) {
        char16_t c = p[i].unicode(), d = q[i].unicode();
        if (c == d)
            continue;
        // ASCII against ASCII: only A to Z fold, so 'a' and 'A' are equal and go on to the next
        // unit.
        if (c < 128 && d < 128) {
            if (c >= 'A' && c <= 'Z')
                c += 32;
            if (d >= 'A' && d <= 'Z')
                d += 32;
            if (c != d)
                return c < d ? -1 : 1;
            continue;
        }
        // A surrogate folds only as part of its pair. The rest of both texts is folded and
        // compared as a whole, and that decides the result.
        if (QChar::isSurrogate(c) || QChar::isSurrogate(d)) {
            const int r = QStringView(a.Resource).mid(i).toString().toCaseFolded().compare(
                QStringView(b.Resource).mid(i).toString().toCaseFolded(), Qt::CaseSensitive);
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
        // Other BMP units fold one at a time by simple case folding.
        c = QChar::toCaseFolded(c);
        d = QChar::toCaseFolded(d);
        if (c != d)
            return c < d ? -1 : 1;
    }
    // Equal over the common length, so the shorter comes first. For example, "ab" against "ABC"
    // gives -1.
    return n == m ? 0 : (n < m ? -1 : 1);
}

TItemComparer ComparerOfColumn(TColumnSet columns, int displayColumn)
{
    // Display column 0 is always the timestamp, whatever bits 0 and 1 hold.
    if (displayColumn == 0)
        return CompareItemsByTime;
    switch (ColumnIdOfDisplay(columns, displayColumn)) {
    case 2: return CompareItemsBySource;
    case 4: return CompareItemsByDest;
    case 6: return CompareItemsByAction;
    case 7: return CompareItemsByResource;
    // The MAC columns 3 and 5 and any unknown id have no comparer. SortIndexList then leaves the
    // list as it is.
    default: return nullptr;
    }
}

namespace {

// The key of a numeric comparer as one unsigned number, ordered as the comparer orders.
using TNumericKey = std::uint64_t (*)(const TVestrelItem&);

// Returns null for the resource comparer and any other, which SortAllByKey then sorts by folded
// text.
TNumericKey NumericKeyOf(TItemComparer comparer)
{
    if (comparer == CompareItemsByTime)
        return [](const TVestrelItem& i) {
            // Floored milliseconds as a signed number with the sign bit flipped, so unsigned order
            // matches signed order. For example, -1 becomes 0x7FFF...FFFF, which is below 0, which
            // becomes 0x8000...0000.
            return std::uint64_t(std::int64_t(std::floor(i.Time * 86400000.0))) ^ (std::uint64_t(1) << 63);
        };
    if (comparer == CompareItemsBySource)
        return [](const TVestrelItem& i) { return std::uint64_t(i.SourceIP); };
    if (comparer == CompareItemsByDest)
        return [](const TVestrelItem& i) { return std::uint64_t(i.DestIP); };
    if (comparer == CompareItemsByAction)
        return [](const TVestrelItem& i) { return std::uint64_t(i.Action); };
    return nullptr;
}

// Appends text folded as QString::toCaseFolded folds it, ASCII by table.
void AppendFolded(std::vector<char16_t>& out, const QString& text)
{
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // ASCII is folded inline. Anything else goes through QChar.
        const char16_t c = p[i].unicode();
        if (c < 128) {
            out.push_back(c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1].unicode())) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, p[i + 1].unicode()));
            out.push_back(QChar::highSurrogate(folded));
            out.push_back(QChar::lowSurrogate(folded));
            ++i;
        } else {
            out.push_back(QChar::toCaseFolded(c));
        }
    }
}

// A full sort through precomputed keys: a million items are read once each, not once per
// comparison.
template <typename Key>
void SortByKeys(std::vector<int>& list, std::vector<std::pair<Key, int>>& keyed, bool ascending)
{
    // Pairs order by key and then by item index, so ties come out by ascending index. Reading back
    // to front for descending also reverses ties, which matches the tie rule of SortIndexList's
    // comparison.
    std::sort(keyed.begin(), keyed.end());
    if (ascending)
        for (std::size_t i = 0; i < keyed.size(); ++i)
            list[i] = keyed[i].second;
    else
        for (std::size_t i = 0; i < keyed.size(); ++i)
            list[i] = keyed[keyed.size() - 1 - i].second;
}

void SortAllByKey(std::vector<int>& list, const IItemSource& source, TItemComparer comparer, bool ascending)
{
    // Numeric comparers: one key per item, read through GetItem once.
    if (TNumericKey key = NumericKeyOf(comparer)) {
        std::vector<std::pair<std::uint64_t, int>> keyed(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            keyed[i] = {key(source.GetItem(list[i])), list[i]};
        SortByKeys(list, keyed, ascending);
        return;
    }
    // Resource: case-folded copies side by side in one buffer, past the prefix that every
    // one of them shares, with their next four code units packed into a number so most
    // comparisons touch no text.
    std::vector<char16_t> arena;
    // The spans hold offsets, not pointers, because the arena may reallocate while it grows. The
    // views are built only after it is complete.
    std::vector<std::pair<std::size_t, qsizetype>> spans(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const QString& text = source.GetItem(list[i]).Resource;
        spans[i] = {arena.size(), text.size()};
        AppendFolded(arena, text);
    }
    std::vector<QStringView> folded(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        folded[i] = QStringView(arena.data() + spans[i].first, spans[i].second);
    // The prefix is measured against the first text and only shrinks. For example, "get /a" and
    // "get /b" share 5 units. The loop stops early once it reaches 0.
    qsizetype shared = folded.empty() ? 0 : folded[0].size();
    for (std::size_t i = 1; i < folded.size() && shared > 0; ++i) {
        const qsizetype limit = std::min(shared, folded[i].size());
        qsizetype k = 0;
        while (k < limit && folded[i][k] == folded[0][k])
            ++k;
        shared = k;
    }
    struct TKeyed {
        std::uint64_t Head;
        QStringView Rest;
        qsizetype Length;
        int Index;
    };
    std::vector<TKeyed> keyed(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Every text is cut past the shared prefix, so the four packed units are the first ones
        // that can differ.
        const QStringView text = folded[i].mid(shared);
        std::uint64_t head = 0;
        // The first unit goes in the top 16 bits, so numeric order of Head is the order of those
        // four units. For example, "ab" packs to 0x0061006200000000.
        for (int k = 0; k < 4; ++k)
            head = (head << 16) | (k < text.size() ? std::uint64_t(text[k].unicode()) : 0u);
        // Padding equals a NUL character; the length then puts the shorter text first.
        keyed[i] = {head, text.size() > 4 ? text.mid(4) : QStringView(), text.size(), list[i]};
    }
    // Head, then the rest from unit 4, then length, then index. This is a total order, so equal
    // texts keep ascending index order as in the numeric path.
    std::sort(keyed.begin(), keyed.end(), [&](const TKeyed& a, const TKeyed& b) {
        if (a.Head != b.Head)
            return a.Head < b.Head;
        const int r = a.Rest.compare(b.Rest, Qt::CaseSensitive);
        if (r != 0)
            return r < 0;
        if (a.Length != b.Length)
            return a.Length < b.Length;
        return a.Index < b.Index;
    });
    if (ascending)
        for (std::size_t i = 0; i < keyed.size(); ++i)
            list[i] = keyed[i].Index;
    else
        for (std::size_t i = 0; i < keyed.size(); ++i)
            list[i] = keyed[keyed.size() - 1 - i].Index;
}

} // namespace

void SortIndexList(std::vector<int>& list, const IItemSource& source, TItemComparer comparer,
    bool ascending, std::size_t sortedPrefix)
{
    // A column with no comparer keeps the current order.
    if (!comparer)
        return;
    // Ties are broken by item index, so two distinct indices never compare equal. That gives one
    // defined order, and the upper_bound below has a single place for each index.
    auto before = [&](int i1, int i2) {
        int r = comparer(source.GetItem(i1), source.GetItem(i2));
        if (r == 0)
            r = Order(i1, i2);
        return ascending ? r < 0 : r > 0;
    };
    // A prefix longer than the list is clamped, so it just means the whole list is sorted.
    sortedPrefix = std::min(sortedPrefix, list.size());
    // The key-based full sort is used only for the five known comparers. Any other goes through
    // std::sort with per-pair comparison.
    const bool keyed = comparer == CompareItemsByTime || comparer == CompareItemsBySource
        || comparer == CompareItemsByDest || comparer == CompareItemsByAction || comparer == CompareItemsByResource;
    if (sortedPrefix == 0) {
        if (keyed)
            SortAllByKey(list, source, comparer, ascending);
        else
            std::sort(list.begin(), list.end(), before);
        return;
    }
    // New indices after a sorted run: sort them, then place each by binary search, so a
    // batch costs a few comparisons per new item and one pass of copying.
    std::sort(list.begin() + std::ptrdiff_t(sortedPrefix), list.end(), before);
    std::vector<int> merged;
    merged.reserve(list.size());
    auto from = list.begin();
    const auto sortedEnd = list.begin() + std::ptrdiff_t(sortedPrefix);
    for (auto added = sortedEnd; added != list.end(); ++added) {
        // `from` only moves forward, because the new indices are already in order. Each search
        // runs over the sorted part that is still left.
        auto at = std::upper_bound(from, sortedEnd, *added, before);
        merged.insert(merged.end(), from, at);
        merged.push_back(*added);
        from = at;
    }
    // Whatever is left of the sorted run after the last new index.
    merged.insert(merged.end(), from, sortedEnd);
    list.swap(merged);
}

// The formats are read from the system locale once, at the first call. Bit 0 asks for the date and
// bit 1 for the clock. With neither bit set, the time alone is shown.
QString TimestampText(TDateTime time, TColumnSet columns)
{
    static const QString shortDate = QLocale::system().dateFormat(QLocale::ShortFormat);
    static const QString longTime = LongTimeFormat();
    const QDateTime dt = ToQDateTime(time);
    const bool date = ShowsColumn(columns, 0), clock = ShowsColumn(columns, 1);
    if (date && clock) {
        // As the default date-time text: no time at all when it is exactly midnight.
        if (dt.time().hour() == 0 && dt.time().minute() == 0 && dt.time().second() == 0)
            return dt.date().toString(shortDate);
        return dt.date().toString(shortDate) + QLatin1Char(' ') + dt.time().toString(longTime);
    }
    if (date)
        return dt.date().toString(shortDate);
    return dt.time().toString(longTime);
}

// ---------------------------------------------------------------------------------------

TItemsModel::TItemsModel(const IItemSource& source, TItemsViewSettings& settings, QObject* parent)
    : QAbstractTableModel(parent), FSource(source), FSettings(settings)
{
    // The column count and row count come from the settings and the source at construction. A
    // saved sort order is applied at once.
    FColumnCount = DisplayColumnCount(FSettings.Columns);
    FRowCount = FSource.Count();
    if (Sorted())
        SortAll();
}

// Flat table: no index has children.
int TItemsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FRowCount; }

int TItemsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FColumnCount; }

// Rows outside the shown count map to -1.
int TItemsModel::RowToItemIndex(int row) const
{
    if (row < 0 || row >= FRowCount)
        return -1;
    if (Sorted()) {
        // Reading a row is what merges indices that ItemsAdded appended unsorted.
        MergePending();
        return row < int(FSortList.size()) ? FSortList[std::size_t(row)] : -1;
    }
    // Unsorted rows run newest first. For example, with 10 rows, row 0 is item 9 and row 9 is item
    // 0.
    return FRowCount - 1 - row;
}

QVariant TItemsModel::data(const QModelIndex& index, int role) const
{
    const int item = RowToItemIndex(index.row());
    // Also checked against the source, which may hold fewer items than the model still shows.
    if (item < 0 || item >= FSource.Count())
        return {};
    const TVestrelItem& it = FSource.GetItem(item);
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: {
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
    case Qt::DecorationRole:
        if (column == 0 && it.Failed) {
            // Built once, at the first failed item that is drawn.
            static const QIcon failed = QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
            return failed;
        }
        return {};
    default:
        // Any other role, such as the foreground the delegate paints with, comes from RowStyle
        // with both the row and the item index.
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

void TItemsModel::SortAll()
{
    // The list starts newest first. A column with no comparer leaves it that way, which matches
    // the unsorted display.
    FSortList.resize(std::size_t(FRowCount));
    for (int i = 0; i < FRowCount; ++i)
        FSortList[std::size_t(i)] = FRowCount - 1 - i;
    SortIndexList(FSortList, FSource, ComparerOfColumn(FSettings.Columns, FSettings.OrderColumn), FSettings.OrderAsc);
    FSortedCount = FSortList.size();
}

void TItemsModel::MergePending() const
{
    // Nothing is pending once the sorted count covers the whole list.
    if (FSortedCount >= FSortList.size())
        return;
    SortIndexList(FSortList, FSource, ComparerOfColumn(FSettings.Columns, FSettings.OrderColumn), FSettings.OrderAsc,
        FSortedCount);
    FSortedCount = FSortList.size();
}

// The arguments are ignored. The source's count decides which items are new, and a count that did
// not grow changes nothing.
void TItemsModel::ItemsAdded(int /*First*/, int /*Last*/)
{
    const int count = FSource.Count();
    if (count <= FRowCount)
        return;
    if (Sorted()) {
        // Every index the source holds past the shown rows, First..Last among them.
        for (int i = FRowCount; i < count; ++i)
            FSortList.push_back(i);
    }
    // Rows are counted from the end of the display, so the scroll position stays put while
    // the texts move, as an owner-data list set to the new count would.
    const int old = FRowCount;
    beginInsertRows(QModelIndex(), old, count - 1);
    FRowCount = count;
    endInsertRows();
    // Row numbers now point at different items, because of the newest-first order or the merge. So
    // every old row is told to repaint.
    if (old > 0)
        emit dataChanged(index(0, 0), index(old - 1, FColumnCount - 1));
}

void TItemsModel::ItemsCleared()
{
    // Dropping the sort list also drops any indices still pending.
    beginResetModel();
    FSortList.clear();
    FSortedCount = 0;
    FRowCount = 0;
    endResetModel();
}

void TItemsModel::Reload()
{
    // Columns, count and sort order are all rebuilt from the source and the settings.
    beginResetModel();
    FColumnCount = DisplayColumnCount(FSettings.Columns);
    FRowCount = FSource.Count();
    FSortList.clear();
    FSortedCount = 0;
    if (Sorted())
        SortAll();
    endResetModel();
}

void TItemsModel::SetSortOrder(int Column, bool Ascending)
{
    emit layoutAboutToBeChanged();
    // Sorted() is asked before the new column is stored, so it still tells whether the list was
    // sorted before. Going from unsorted to sorted starts from newest first.
    if (!Sorted() && Column != -1) {
        FSortList.resize(std::size_t(FRowCount));
        for (int i = 0; i < FRowCount; ++i)
            FSortList[std::size_t(i)] = FRowCount - 1 - i;
    }
    FSettings.OrderColumn = Column;
    FSettings.OrderAsc = Ascending;
    // -1 returns the list to unsorted, newest-first rows.
    if (Column == -1)
        FSortList.clear();
    else
        SortIndexList(FSortList, FSource, ComparerOfColumn(FSettings.Columns, Column), Ascending);
    FSortedCount = FSortList.size();
    emit layoutChanged();
}

void TItemsModel::ColumnsChanged(TColumnSet oldColumns)
{
    beginResetModel();
    // Only a sort column past the timestamp needs mapping. Column 0 exists under every column set.
    if (FSettings.OrderColumn > 0) {
        const TItemComparer before = ComparerOfColumn(oldColumns, FSettings.OrderColumn);
        // Old display column to column id, then to its display column in the new set. If the
        // column is now hidden, this gives -1, and the list goes back to unsorted.
        FSettings.OrderColumn =
            DisplayOfColumnId(FSettings.Columns, ColumnIdOfDisplay(oldColumns, FSettings.OrderColumn));
        if (FSettings.OrderColumn == -1) {
            FSortList.clear();
            FSortedCount = 0;
        } else if (ComparerOfColumn(FSettings.Columns, FSettings.OrderColumn) != before) {
            // A stored sort column that named no column lands on the timestamp column: the
            // rows must then really be in its order before new ones are merged in.
            SortIndexList(FSortList, FSource, ComparerOfColumn(FSettings.Columns, FSettings.OrderColumn),
                FSettings.OrderAsc);
            FSortedCount = FSortList.size();
        }
    }
    FColumnCount = DisplayColumnCount(FSettings.Columns);
    endResetModel();
}

// ---------------------------------------------------------------------------------------

namespace {

// Draws a cell as a report list does: background, optional mark, one line of text cut
// with an ellipsis. Much lighter than the generic item painting, which lays every cell's
// text out in full on each repaint.
class TItemsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Draws the background, then an optional icon, then one line of elided text.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const bool selected = opt.state & QStyle::State_Selected;
        // Disabled, then active or inactive window, picks the palette group for the highlight and
        // the text.
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (opt.state & QStyle::State_Active)                              ? QPalette::Active
                                                                               : QPalette::Inactive;
        if (selected)
            painter->fillRect(opt.rect, opt.palette.brush(group, QPalette::Highlight));
        else if (opt.backgroundBrush.style() != Qt::NoBrush)
            painter->fillRect(opt.rect, opt.backgroundBrush);
        QRect text = opt.rect.adjusted(3, 0, -3, 0);
        if (!opt.icon.isNull()) {
            // At most 16 px, and centred vertically. The text starts 3 px after it.
            const int size = std::min(16, text.height());
            opt.icon.paint(painter, QRect(text.left(), text.top() + (text.height() - size) / 2, size, size));
            text.setLeft(text.left() + size + 3);
        }
        const QVariant foreground = index.data(Qt::ForegroundRole);
        // Selected rows always use the highlighted text colour. Otherwise the model's
        // ForegroundRole wins over the palette.
        painter->setPen(selected ? opt.palette.color(group, QPalette::HighlightedText)
                : foreground.isValid() ? foreground.value<QBrush>().color()
                                       : opt.palette.color(group, QPalette::Text));
        painter->setFont(opt.font);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, text.width()));
    }
};

} // namespace

TItemsListView::TItemsListView(TItemsModel& model, QWidget* parent)
    : QTableView(parent), FModel(model)
{
    setModel(&FModel);
    setItemDelegate(new TItemsDelegate(this));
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
    // Rows are 4 px taller than a line of the view's font.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    // The arrow stays off until ShowArrow finds a valid sort column.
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
    // Converts the header point to viewport coordinates, because PrepareContextMenu maps it back
    // and hit-tests the header itself.
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QPoint global;
        const QPoint viewportPoint = viewport()->mapFrom(this, horizontalHeader()->mapTo(this, p));
        if (QMenu* menu = PrepareContextMenu(viewportPoint, false, global))
            menu->popup(global);
    });
    // Every model reset, including ColumnsChanged and Reload, reapplies the stored widths and the
    // arrow.
    connect(&FModel, &QAbstractItemModel::modelReset, this, &TItemsListView::BuildColumns);
}

void TItemsListView::ShowArrow()
{
    QHeaderView* header = horizontalHeader();
    const int column = FModel.Settings().OrderColumn;
    // No arrow for -1, or for a column the model no longer has.
    if (column >= 0 && column < FModel.columnCount()) {
        header->setSortIndicatorShown(true);
        header->setSortIndicator(column, FModel.Settings().OrderAsc ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else {
        header->setSortIndicatorShown(false);
    }
}

void TItemsListView::BuildColumns()
{
    // Suppresses HeaderSectionResized, so applying stored widths does not write them back.
    FBuilding = true;
    const TItemsViewSettings& s = FModel.Settings();
    const int count = FModel.columnCount();
    for (int n = 0; n < count; ++n)
        setColumnWidth(n, s.ColumnWidths[n == 0 ? 1 : ColumnIdOfDisplay(s.Columns, n)]);
    FBuilding = false;
    ShowArrow();
}

void TItemsListView::AlignColumns()
{
    TItemsViewSettings& s = FModel.Settings();
    // Shares the viewport width out by weight over the shown columns. For example, timestamp,
    // source and resource weigh 13+10+25=48. At 480 px they get 130, 100 and 250.
    int total = kColumnWeights[1];
    for (int id = 2; id < kColumnIdCount; ++id)
        if (ShowsColumn(s.Columns, id))
            total += kColumnWeights[id];
    const double scale = double(viewport()->width()) / total;
    FBuilding = true;
    setColumnWidth(0, int(kColumnWeights[1] * scale));
    // Stores the width the view actually applied, not the computed one.
    s.ColumnWidths[1] = columnWidth(0);
    for (int n = 1; n < FModel.columnCount(); ++n) {
        const int id = ColumnIdOfDisplay(s.Columns, n);
        setColumnWidth(n, int(kColumnWeights[id] * scale));
        s.ColumnWidths[id] = columnWidth(n);
    }
    FBuilding = false;
    ShowArrow();
}

void TItemsListView::SetSortOrder(int Column, bool Ascending)
{
    FModel.SetSortOrder(Column, Ascending);
    ShowArrow();
    viewport()->update();
}

int TItemsListView::HeaderHitTest(const QPoint& point) const
{
    const QHeaderView* header = horizontalHeader();
    // -1 off the header, -2 on the header past the last section, otherwise the section number.
    if (!header->rect().contains(point))
        return -1;
    const int section = header->logicalIndexAt(point);
    return section < 0 ? -2 : section;
}

void TItemsListView::EditColumns()
{
    // Without a dialog callback the menu item does nothing.
    if (!ColumnsDialog)
        return;
    TItemsViewSettings& s = FModel.Settings();
    TColumnSet columns = s.Columns;
    const TColumnSet old = s.Columns;
    // The dialog edits a copy. Cancelling or leaving the set unchanged keeps the settings and the
    // model as they are.
    if (!ColumnsDialog(columns) || columns == old)
        return;
    s.Columns = columns;
    FModel.ColumnsChanged(old);  // the reset rebuilds the columns
}

// Clicking the sorted column flips its direction. Any other column starts descending.
void TItemsListView::ListLogColumnClick(int column)
{
    const TItemsViewSettings& s = FModel.Settings();
    SetSortOrder(column, column == s.OrderColumn ? !s.OrderAsc : false);
}

// A divider drag stores the column's new width at once; widths set by the view itself
// are stored by the code that sets them.
void TItemsListView::HeaderSectionResized(int section, int, int newSize)
{
    // Only drags made by the user are stored.
    if (FBuilding)
        return;
    TItemsViewSettings& s = FModel.Settings();
    const int id = section == 0 ? 1 : ColumnIdOfDisplay(s.Columns, section);
    // Widths are stored by column id, so they follow a column when other columns are hidden or
    // shown.
    if (id > 0)
        s.ColumnWidths[id] = newSize;
}

void TItemsListView::HeaderSortAsc()
{
    // A checkable action has already toggled its check when the handler runs. So "marked" holds
    // the state set when the menu was prepared. Choosing the marked direction again turns sorting
    // off.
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
        // -2 still opens the header menu, but without the sort items, since there is no column to
        // sort.
        const int c = HeaderHitTest(headerPoint);
        if (c != -1) {
            const TItemsViewSettings& s = FModel.Settings();
            lhcSortDelim->setVisible(c >= 0);
            lhcSortAscending->setVisible(c >= 0);
            lhcSortDescending->setVisible(c >= 0);
            // Only the currently sorted column gets a check, on its direction.
            const bool asc = c == s.OrderColumn && s.OrderAsc;
            const bool desc = c == s.OrderColumn && !s.OrderAsc;
            lhcSortAscending->setChecked(asc);
            lhcSortAscending->setProperty("marked", asc);
            lhcSortDescending->setChecked(desc);
            lhcSortDescending->setProperty("marked", desc);
            // The section travels with the actions to HeaderSortAsc and HeaderSortDesc.
            lhcSortAscending->setData(c);
            lhcSortDescending->setData(c);
            globalPoint = header->mapToGlobal(headerPoint);
            return FListHeaderContext;
        }
    } else {
        const QRect client = viewport()->rect();
        // From the keyboard, the menu opens at the current cell. If that cell is not set or not
        // visible, it opens 2 px inside the first visible row, and failing that at (2,2).
        point = visualRect(currentIndex()).center();
        if (!currentIndex().isValid() || !client.contains(point)) {
            if (FModel.rowCount() > 0)
                point = visualRect(FModel.index(rowAt(0) < 0 ? 0 : rowAt(0), 0)).topLeft() + QPoint(2, 2);
            if (!client.contains(point))
                point = QPoint(2, 2);
        }
    }
    const int row = rowAt(point.y());
    // -1 when the point is below the last row. BeforeListMenu gets it either way to set up the
    // list menu.
    const int item = row < 0 ? -1 : FModel.RowToItemIndex(row);
    if (BeforeListMenu)
        BeforeListMenu(item);
    globalPoint = viewport()->mapToGlobal(point);
    return FListContext;
}

void TItemsListView::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint global;
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
    // A keyboard request passes no point, because PrepareContextMenu works out its own.
    if (QMenu* menu = PrepareContextMenu(keyboard ? QPoint() : event->pos(), keyboard, global))
        menu->popup(global);
    event->accept();
}
