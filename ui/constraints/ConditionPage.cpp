/*
 * Feeds a tree view from a condition page through a virtual rows model that asks the page for each
 * row's texts, icon and edit text as the view draws it. The page keeps the selection, the mode
 * group and the buttons in step: selecting a row loads its mode into the group, a group change
 * writes the mode back and marks the form modified, and removal calls UpdateList to resize the
 * model. The subclass hooks (ConditionCount, ModeOf, SetModeOf and the rest) are the only link to
 * the data. UpdateList must follow every change to the number of conditions.
 */
#include "ui/constraints/ConditionPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

TConditionListModel::TConditionListModel(TConditionPage& page, QStringList columns)
    : TVirtualRowsModel(&page), FPage(page), FColumns(std::move(columns))
{
}

// A valid parent has no children, so the model stays a flat table.
int TConditionListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FColumns.size()); }

QVariant TConditionListModel::data(const QModelIndex& index, int role) const
{
    // The working copy may have fewer conditions than rows until the next SetRowCount.
    if (!index.isValid() || index.row() >= FPage.ConditionCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // A row with fewer texts than columns shows empty cells, since value() returns an empty
        // string past the end.
        return FPage.ConditionTexts(index.row()).value(index.column());
    case Qt::EditRole:
        return index.column() == 0 ? FPage.EditText(index.row()) : QVariant();
    case Qt::DecorationRole:
        return index.column() == 0 ? QVariant(FPage.RowIcon(index.row())) : QVariant();
    case kImageRole:
        return FPage.RowImage(index.row());
    default:
        return {};
    }
}

QVariant TConditionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return FColumns.value(section);
    return {};
}

Qt::ItemFlags TConditionListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    // Only the first column can become editable, and only on pages that allow caption editing.
    if (index.column() == 0 && FPage.CaptionEditable())
        result |= Qt::ItemIsEditable;
    return result;
}

bool TConditionListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= FPage.ConditionCount())
        return false;
    // The page stores the new caption; dataChanged then makes the view read the row again.
    FPage.CondListEdited(index.row(), value.toString());
    emit dataChanged(index, index);
    return true;
}

// ---------------------------------------------------------------------------------------

TConditionPage::TConditionPage(TConstraintsForm& Owner, const QString& title, const QStringList& columns,
                               const std::vector<int>& widths, const TModes& modes)
    : TConstraintsPage(Owner), FModes(modes)
{
    TitlePanel = MakeTitlePanel(title, this);
    CondList = new QTreeView(this);
    CondList->setObjectName(QStringLiteral("CondList"));
    CondList->setRootIsDecorated(false);
    CondList->setUniformRowHeights(true);
    CondList->setSelectionMode(QAbstractItemView::SingleSelection);
    CondList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // No click or key starts editing; F2 is caught by the event filter and handed to the page
    // instead.
    CondList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CondList->setIconSize(QSize(16, 16));
    FModel = new TConditionListModel(*this, columns);
    CondList->setModel(FModel);
    for (std::size_t i = 0; i < widths.size(); ++i)
        CondList->setColumnWidth(int(i), widths[i]);
    CondList->installEventFilter(this);
    connect(CondList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this](const QItemSelection& selected, const QItemSelection& deselected) {
            // With single selection, a non-empty selection holds just one row. A deselection only
            // disables the controls when nothing stays selected, so moving between rows never
            // disables them.
            if (!selected.isEmpty())
                CondListSelectItem(selected.indexes().first().row(), true);
            else if (!deselected.isEmpty() && SelectedRow() < 0)
                CondListSelectItem(deselected.indexes().first().row(), false);
        });

    btnRemove = new QPushButton(QStringLiteral("Удалить"), this);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    btnRemoveAll = new QPushButton(QStringLiteral("Удалить все"), this);
    btnRemoveAll->setObjectName(QStringLiteral("btnRemoveAll"));
    ConstraintModeGroup = new TRadioGroup(QStringLiteral("Режим"), modes.Items, this);
    ConstraintModeGroup->setObjectName(QStringLiteral("ConstraintModeGroup"));
    // Set before OnClick is assigned, so the initial choice runs no handler.
    ConstraintModeGroup->SetItemIndex(0);
    ConstraintModeGroup->OnClick = [this] { ConstraintModeGroupClick(); };
    connect(btnRemove, &QPushButton::clicked, this, &TConditionPage::btnRemoveClick);
    connect(btnRemoveAll, &QPushButton::clicked, this, &TConditionPage::btnRemoveAllClick);
    // Remove needs a selected row; Remove all is enabled by the row count in UpdateList instead.
    FSelectionButtons.push_back(btnRemove);

    FButtons = new QVBoxLayout;
    FButtons->addWidget(btnRemove);
    FButtons->addWidget(btnRemoveAll);
    FButtons->addWidget(ConstraintModeGroup);
    FButtons->addStretch(1);
    // Buttons added by the page go in before this index, ahead of Remove; for example two
    // AddButton calls take positions 0 and 1 and push Remove to 2.
    FFixedButtons = 0;
    auto* middle = new QHBoxLayout;
    middle->addWidget(CondList, 1);
    middle->addLayout(FButtons);
    FBottom = new QVBoxLayout;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TitlePanel);
    layout->addLayout(middle, 1);
    layout->addLayout(FBottom);
}

void TConditionPage::AddButton(QPushButton* button, bool needsSelection)
{
    FButtons->insertWidget(FFixedButtons++, button);
    if (needsSelection)
        FSelectionButtons.push_back(button);
}

void TConditionPage::FitColumn(int column, const QString& sample)
{
    // Column 0 also holds the row icon plus 8 pixels of spacing; 16 more pixels leave room for the
    // cell's padding.
    const int icon = column == 0 ? CondList->iconSize().width() + 8 : 0;
    const int needed = CondList->fontMetrics().horizontalAdvance(sample) + icon + 16;
    // The width only grows, so a column given at construction is never narrowed.
    CondList->setColumnWidth(column, std::max(CondList->columnWidth(column), needed));
}

int TConditionPage::RowImage(int row) const { return ConditionImage(row); }

// Image index 1 picks the second icon; every other index, including images beyond 1, shows the
// first.
QIcon TConditionPage::RowIcon(int row) const { return FModes.Images[RowImage(row) == 1 ? 1 : 0]; }

QStringList TConditionPage::RowTexts(int row) const { return ConditionTexts(row); }

int TConditionPage::SelectedRow() const
{
    const QModelIndexList rows = CondList->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TConditionPage::SelectRow(int row)
{
    CondList->selectionModel()->select(FModel->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    CondList->setCurrentIndex(FModel->index(row, 0));
    CondList->scrollTo(FModel->index(row, 0));
}

void TConditionPage::EnableSelectionControls(bool enabled)
{
    ConstraintModeGroup->setEnabled(enabled);
    for (QPushButton* button : FSelectionButtons)
        button->setEnabled(enabled);
}

void TConditionPage::UpdateList()
{
    const int count = ConditionCount();
    // A removed row takes its selection with it: the row moving up into its place is a
    // different condition, and the mode group would show the old one's mode.
    if (SelectedRow() >= 0 && count < FModel->rowCount())
        CondList->selectionModel()->clearSelection();
    FModel->SetRowCount(count);
    EnableSelectionControls(SelectedRow() >= 0);
    btnRemoveAll->setEnabled(count > 0);
}

void TConditionPage::CondListSelectItem(int row, bool selected)
{
    EnableSelectionControls(selected);
    // SetItemIndex runs the group's OnClick, but ConstraintModeGroupClick then finds the mode
    // unchanged and returns without marking the form modified.
    if (selected && row < ConditionCount())
        ConstraintModeGroup->SetItemIndex(ModeOf(row));
}

void TConditionPage::ConstraintModeGroupClick()
{
    const int row = SelectedRow();
    if (row < 0 || row >= ConditionCount())
        return;
    // A group with no item checked (index -1) reads as mode 0.
    const int mode = ConstraintModeGroup->ItemIndex() == 1 ? 1 : 0;
    if (ModeOf(row) == mode)
        return;
    SetModeOf(row, mode);
    ConstraintsForm().SetModified();
    RepaintList();
}

void TConditionPage::CondListKeyDown(int key)
{
    if (SelectedRow() < 0)
        return;
    if (key == Qt::Key_F3) {
        // Flipping the group runs OnClick, which stores the new mode through
        // ConstraintModeGroupClick.
        ConstraintModeGroup->SetItemIndex(ConstraintModeGroup->ItemIndex() == 0 ? 1 : 0);
        return;
    }
    // The page's result is ignored: the key is consumed either way by the event filter.
    PageKeyDown(key);
}

bool TConditionPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == CondList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_F3 || key == Qt::Key_F2) {
            CondListKeyDown(key);
            // F2 and F3 are swallowed even without a selection, so the view never acts on them
            // itself.
            return true;
        }
    }
    return TConstraintsPage::eventFilter(watched, event);
}

void TConditionPage::btnRemoveClick()
{
    const int row = SelectedRow();
    if (row < 0 || row >= ConditionCount())
        return;
    DeleteCondition(row);
    ConstraintsForm().SetModified();
    // The row count has dropped, so UpdateList also clears the selection that pointed at the
    // removed row.
    UpdateList();
}

void TConditionPage::btnRemoveAllClick()
{
    ClearConditions();
    ConstraintsForm().SetModified();
    UpdateList();
}
