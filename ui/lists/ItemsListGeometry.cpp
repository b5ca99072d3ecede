// The list's geometry and painting when every row has one height. The table's own code
// finds a row's place through the row header, which after any change of the row count
// walks all rows once more to sum their heights: with a million rows that is most of
// what a batch of new events costs the view. Here a row's place is its number times the
// height; what is drawn and how the scroll bars and headers are set is what the table
// does, step for step, and anything the arithmetic does not cover goes to the table.
#include "ui/lists/uItemsView.h"

#include <QAbstractButton>
#include <QBitArray>
#include <QCursor>
#include <QHeaderView>
#include <QHoverEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>

// The list sets no spans, which the table would also have to draw.
bool TItemsListView::EvenRows() const
{
    if (FQtLayoutAndPaint)
        return false;
    const QHeaderView* rows = verticalHeader();
    if (!rows->isHidden() || verticalScrollMode() != ScrollPerItem || horizontalScrollMode() != ScrollPerItem
        || !isLeftToRight() || showGrid() || rows->sectionsHidden() || rows->sectionsMoved()
        || rows->stretchLastSection())
        return false;
    const int height = rows->defaultSectionSize();
    // length() carries out a pending resize first, which tells of any row resized by it.
    return height > 0 && qint64(rows->length()) == qint64(rows->count()) * height && !FUnevenRows;
}

bool TItemsListView::PaintsEvenRows() const
{
    // The drop indicator is the table's to draw.
    return EvenRows() && !(showDropIndicator() && state() == DraggingState);
}

void TItemsListView::updateGeometries()
{
    if (FLayingOut)
        return;
    if (!EvenRows()) {
        QTableView::updateGeometries();
        return;
    }
    FLayingOut = true;
    LayOutEvenRows();
    FLayingOut = false;
    QAbstractItemView::updateGeometries();
}

void TItemsListView::LayOutEvenRows()
{
    QHeaderView* rows = verticalHeader();
    QHeaderView* columns = horizontalHeader();
    // The row header is hidden: no width; the column header as high as it asks.
    int height = 0;
    if (!columns->isHidden()) {
        height = qMax(columns->minimumHeight(), columns->sizeHint().height());
        height = qMin(height, columns->maximumHeight());
    }
    setViewportMargins(0, height, 0, 0);

    const QRect vg = viewport()->geometry();
    rows->setGeometry(vg.left(), vg.top(), 0, vg.height());
    QMetaObject::invokeMethod(rows, "updateGeometries");
    columns->setGeometry(vg.left(), vg.top() - height, vg.width(), height);
    if (columns->isHidden())
        QMetaObject::invokeMethod(columns, "updateGeometries");
    // The corner button shows only with both headers.
    if (!FCornerButton)
        for (QAbstractButton* button : findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
            if (button->inherits("QTableCornerButton"))
                FCornerButton = button;
    if (FCornerButton)
        FCornerButton->setHidden(true);

    QSize size = viewport()->size();
    const QSize max = maximumViewportSize();
    const int rowHeight = rows->defaultSectionSize();
    const int rowCount = rows->count();
    if (max.width() >= columns->length() && max.height() >= rows->length())
        size = max;

    const int columnCount = columns->count();
    int columnsInViewport = 0;
    for (int width = 0, column = columnCount - 1; column >= 0; --column) {
        const int logical = columns->logicalIndex(column);
        if (!columns->isSectionHidden(logical)) {
            width += columns->sectionSize(logical);
            if (width > size.width())
                break;
            ++columnsInViewport;
        }
    }
    columnsInViewport = qMax(columnsInViewport, 1);
    const int visibleColumns = columnCount - columns->hiddenSectionCount();
    horizontalScrollBar()->setRange(0, visibleColumns - columnsInViewport);
    horizontalScrollBar()->setPageStep(columnsInViewport);
    if (columnsInViewport >= visibleColumns)
        columns->setOffset(0);
    horizontalScrollBar()->setSingleStep(1);

    // The rows that fit whole, counted from the last.
    const int rowsInViewport = qMax(qMin(rowCount, size.height() / rowHeight), 1);
    verticalScrollBar()->setRange(0, rowCount - rowsInViewport);
    verticalScrollBar()->setPageStep(rowsInViewport);
    if (rowsInViewport >= rowCount)
        rows->setOffset(0);
    verticalScrollBar()->setSingleStep(1);
    FollowVerticalBar();
}

void TItemsListView::FollowVerticalBar()
{
    QHeaderView* rows = verticalHeader();
    const QScrollBar* bar = verticalScrollBar();
    const int value = bar->value();
    // At the end the last row shows whole at the bottom, the first one perhaps in part.
    if (bar->maximum() > 0 && value == bar->maximum())
        rows->setOffsetToLastSection();
    else if (value > -1 && value < rows->count())
        rows->setOffset(value * rows->defaultSectionSize());
}

void TItemsListView::scrollContentsBy(int dx, int dy)
{
    if (!EvenRows()) {
        QTableView::scrollContentsBy(dx, dy);
        return;
    }
    // With no distance the table only cancels its delayed scroll to a clicked row and
    // flushes the pending updates, as it does before any scroll.
    QTableView::scrollContentsBy(0, 0);
    if (dx) {
        QHeaderView* columns = horizontalHeader();
        const QScrollBar* bar = horizontalScrollBar();
        const int oldOffset = columns->offset();
        if (bar->maximum() > 0 && bar->value() == bar->maximum())
            columns->setOffsetToLastSection();
        else
            columns->setOffsetToSectionPosition(bar->value());
        dx = oldOffset - columns->offset();
    }
    if (dy) {
        const int oldOffset = verticalHeader()->offset();
        FollowVerticalBar();
        dy = oldOffset - verticalHeader()->offset();
    }
    scrollDirtyRegion(dx, dy);
    viewport()->scroll(dx, dy);
}

// The table keeps the item under the mouse for the cells' mouse-over state; it is
// followed here at the same moments.
bool TItemsListView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverMove:
    case QEvent::HoverEnter:
        SetHover(static_cast<QHoverEvent*>(event)->position().toPoint());
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        FHover = QModelIndex();
        break;
    default:
        break;
    }
    return QTableView::viewportEvent(event);
}

void TItemsListView::mouseMoveEvent(QMouseEvent* event)
{
    const State before = state();
    QTableView::mouseMoveEvent(event);
    if (before != DraggingState && before != ExpandingState && before != CollapsingState && before != EditingState)
        SetHover(event->position().toPoint());
}

void TItemsListView::verticalScrollbarValueChanged(int value)
{
    QTableView::verticalScrollbarValueChanged(value);
    const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->rect().contains(point))
        SetHover(point);
}

void TItemsListView::horizontalScrollbarValueChanged(int value)
{
    QTableView::horizontalScrollbarValueChanged(value);
    const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->rect().contains(point))
        SetHover(point);
}

void TItemsListView::PaintEvenRows(QPaintEvent* event)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QPoint offset = dirtyRegionOffset();
    const QHeaderView* rows = verticalHeader();
    const QHeaderView* columns = horizontalHeader();
    const bool alternate = alternatingRowColors();

    QPainter painter(viewport());
    if (columns->count() == 0 || rows->count() == 0 || !itemDelegate())
        return;

    const int rowCount = rows->count();
    const int rowHeight = rows->defaultSectionSize();
    const int length = rows->length();
    const int rowOffset = rows->offset();
    // The row at a viewport position, -1 above the first row and at or past the end.
    auto rowAt = [&](int position) {
        const int at = position + rowOffset;
        if (at < 0 || at >= length)
            return -1;
        const int row = at / rowHeight;
        return row < rowCount ? row : -1;
    };
    const int x = columns->length() - columns->offset() - 1;
    const int y = length - rowOffset - 1;

    const int firstVisualRow = qMax(rowAt(0), 0);
    int lastVisualRow = rowAt(rows->height());
    if (lastVisualRow == -1)
        lastVisualRow = FModel.rowCount(rootIndex()) - 1;
    int firstVisualColumn = columns->visualIndexAt(0);
    int lastVisualColumn = columns->visualIndexAt(columns->width());
    if (firstVisualColumn == -1)
        firstVisualColumn = 0;
    if (lastVisualColumn == -1)
        lastVisualColumn = columns->count() - 1;
    // A cell met again in another rectangle of the region is not drawn twice.
    const int drawnColumns = lastVisualColumn - firstVisualColumn + 1;
    QBitArray drawn((lastVisualRow - firstVisualRow + 1) * drawnColumns);

    const QRegion region = event->region().translated(offset);
    for (QRect dirtyArea : region) {
        dirtyArea.setBottom(qMin(dirtyArea.bottom(), y));
        dirtyArea.setRight(qMin(dirtyArea.right(), x));
        if (!dirtyArea.isValid())
            continue;
        int left = columns->visualIndexAt(dirtyArea.left());
        int right = columns->visualIndexAt(dirtyArea.right());
        if (left == -1)
            left = 0;
        if (right == -1)
            right = columns->count() - 1;
        int bottom = rowAt(dirtyArea.bottom());
        if (bottom == -1)
            bottom = rowCount - 1;
        const int top = rowAt(dirtyArea.top());
        bool alternateBase = (top & 1) && alternate;
        if (top == -1 || top > bottom)
            continue;

        for (int row = top; row <= bottom; ++row) {
            const int rowY = row * rowHeight - rowOffset + offset.y();
            for (int visualColumn = left; visualColumn <= right; ++visualColumn) {
                const int bit = (row - firstVisualRow) * drawnColumns + visualColumn - firstVisualColumn;
                if (bit < 0 || bit >= drawn.size() || drawn.testBit(bit))
                    continue;
                drawn.setBit(bit);
                const int column = columns->logicalIndex(visualColumn);
                if (columns->isSectionHidden(column))
                    continue;
                const QModelIndex index = FModel.index(row, column, rootIndex());
                if (!index.isValid())
                    continue;
                option.rect = QRect(columnViewportPosition(column) + offset.x(), rowY, columnWidth(column), rowHeight);
                if (alternate) {
                    if (alternateBase)
                        option.features |= QStyleOptionViewItem::Alternate;
                    else
                        option.features &= ~QStyleOptionViewItem::Alternate;
                }
                DrawCell(painter, option, index);
            }
            alternateBase = !alternateBase && alternate;
        }
    }
}

void TItemsListView::DrawCell(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    if (selectionModel() && selectionModel()->isSelected(index))
        cell.state |= QStyle::State_Selected;
    if (index == FHover)
        cell.state |= QStyle::State_MouseOver;
    if (option.state & QStyle::State_Enabled) {
        QPalette::ColorGroup group = QPalette::Normal;
        if (!(FModel.flags(index) & Qt::ItemIsEnabled)) {
            cell.state &= ~QStyle::State_Enabled;
            group = QPalette::Disabled;
        }
        cell.palette.setCurrentColorGroup(group);
    }
    const QModelIndex current = currentIndex();
    if (index == current && (hasFocus() || viewport()->hasFocus()) && current.isValid())
        cell.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
    itemDelegateForIndex(index)->paint(&painter, cell, index);
}
