/*
 * Maps between column ids and display columns of a column set, and builds the dialog that edits
 * the set as one checkable entry per column id. The dialog loads a set with SetInitialColumns,
 * reads it back with CheckedColumns, and after every check change runs UpdateChecks, which locks
 * Date or Time whenever it is the only one of the two checked. The handlers that change check
 * marks block the list's signals while they do it and then call UpdateChecks once themselves.
 */
#include "ui/lists/uColumnsForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

// Counts shown columns upward from Source. With the default set 215 (bits 0, 1, 2, 4, 6, 7),
// subItem 1 gives Source, 2 Dest, 3 Action, 4 Resource, and 5 gives 0.
TColumnId ColumnBySubItem(TColumnSet columns, int subItem)
{
    if (subItem < 1)
        return 0;
    int count = 0;
    for (int id = kColumnSource; id < kColumnCount; ++id)
        if (HasColumn(columns, id) && ++count == subItem)
            return static_cast<TColumnId>(id);
    return 0;
}

// With set 215, column 6 (Action) gives 3, since Source and Dest are shown before it; column 3
// (Source MAC) is not shown and gives -1, as does any id outside 0..7.
int SubItemOfColumn(TColumnSet columns, int column)
{
    if (column == kColumnDate || column == kColumnTime)
        return 0;
    int count = 0;
    for (int id = kColumnSource; id < kColumnCount; ++id) {
        if (HasColumn(columns, id))
            ++count;
        if (id == column)
            return HasColumn(columns, id) ? count : -1;
    }
    return -1;
}

namespace {

// Entries the Date/Time rule has disabled: still selectable, their box drawn greyed.
constexpr int kEntryDisabledRole = Qt::UserRole + 1;

class EntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only the drawn state loses Enabled; the item keeps ItemIsEnabled, so it can still be
        // selected.
        if (index.data(kEntryDisabledRole).toBool())
            option->state &= ~QStyle::State_Enabled;
    }
};

// Entry i stands for column id i; SetChecks and CheckedColumns rely on this order.
const char* const kEntryTexts[kColumnCount] = {"Date", "Time", "Source", "Source MAC",
                                               "Dest", "Dest MAC", "Action", "Resource"};

}  // namespace

TColumnsDlg::TColumnsDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Колонки"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Label1 = new QLabel(QStringLiteral("Колонки:"), this);
    CheckColumns = new QListWidget(this);
    CheckColumns->setObjectName(QStringLiteral("CheckColumns"));
    CheckColumns->setSelectionMode(QAbstractItemView::SingleSelection);
    CheckColumns->setItemDelegate(new EntryDelegate(CheckColumns));
    for (const char* text : kEntryTexts) {
        auto* item = new QListWidgetItem(QString::fromLatin1(text), CheckColumns);
        // SetEntryEnabled later removes or restores only ItemIsUserCheckable.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }

    btnShow = new QPushButton(QStringLiteral("Показать"), this);
    btnHide = new QPushButton(QStringLiteral("Скрыть"), this);
    btnReset = new QPushButton(QStringLiteral("Сброс"), this);
    Button4 = new QPushButton(QStringLiteral("Да"), this);
    Button5 = new QPushButton(QStringLiteral("Отмена"), this);
    // Only Button4 is the default button, so Enter accepts the dialog whichever button has focus.
    for (QPushButton* button : {btnShow, btnHide, btnReset, Button5})
        button->setAutoDefault(false);
    Button4->setDefault(true);

    auto* side = new QVBoxLayout;
    side->addWidget(btnShow);
    side->addWidget(btnHide);
    side->addWidget(btnReset);
    side->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(CheckColumns);
    middle->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(Button4);
    bottom->addWidget(Button5);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(middle);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // High enough for all kColumnCount entries without scrolling: one row's height times 8, the
    // frame on both sides, and 4 pixels more.
    CheckColumns->setFixedSize(160, CheckColumns->sizeHintForRow(0) * kColumnCount + 2 * CheckColumns->frameWidth() + 4);

    // Fires for user clicks on a box; code that sets checks blocks it and calls UpdateChecks
    // itself.
    connect(CheckColumns, &QListWidget::itemChanged, this, &TColumnsDlg::CheckColumnsClickCheck);
    connect(btnShow, &QPushButton::clicked, this, &TColumnsDlg::btnShowClick);
    connect(btnHide, &QPushButton::clicked, this, &TColumnsDlg::btnHideClick);
    connect(btnReset, &QPushButton::clicked, this, &TColumnsDlg::btnResetClick);
    connect(Button4, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button5, &QPushButton::clicked, this, &QDialog::reject);

    SetInitialColumns(kDefaultColumnSet);
}

bool TColumnsDlg::ExecuteColumnsDlg(TColumnSet& columns)
{
    TColumnsDlg dialog;
    dialog.SetInitialColumns(columns);
    // adjustSize comes first so that rect() has the final size when centring; with no active
    // window Qt places the dialog.
    if (QWidget* main = QApplication::activeWindow()) {
        dialog.adjustSize();
        dialog.move(main->frameGeometry().center() - dialog.rect().center());
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    columns = dialog.CheckedColumns();
    return true;
}

void TColumnsDlg::SetInitialColumns(TColumnSet columns)
{
    FInitialColumns = columns;
    SetChecks(columns);
    // With nothing selected, Show and Hide do nothing until the user picks an entry.
    CheckColumns->clearSelection();
    CheckColumns->setCurrentRow(-1);
    UpdateChecks();
}

void TColumnsDlg::SetChecks(TColumnSet columns)
{
    const QSignalBlocker blocker(CheckColumns);
    for (int i = 0; i < kColumnCount; ++i)
        CheckColumns->item(i)->setCheckState(HasColumn(columns, i) ? Qt::Checked : Qt::Unchecked);
}

TColumnSet TColumnsDlg::CheckedColumns() const
{
    TColumnSet columns = 0;
    for (int i = 0; i < kColumnCount; ++i)
        if (CheckColumns->item(i)->checkState() == Qt::Checked)
            columns |= static_cast<TColumnSet>(1u << i);
    return columns;
}

bool TColumnsDlg::IsEntryEnabled(int i) const
{
    const QListWidgetItem* item = CheckColumns->item(i);
    // An index with no item gives false.
    return item && !item->data(kEntryDisabledRole).toBool();
}

void TColumnsDlg::SetEntryEnabled(int i, bool enabled)
{
    const QSignalBlocker blocker(CheckColumns);
    QListWidgetItem* item = CheckColumns->item(i);
    item->setData(kEntryDisabledRole, !enabled);
    item->setFlags(enabled ? item->flags() | Qt::ItemIsUserCheckable : item->flags() & ~Qt::ItemIsUserCheckable);
}

void TColumnsDlg::UpdateChecks()
{
    const bool date = CheckColumns->item(kColumnDate)->checkState() == Qt::Checked;
    const bool time = CheckColumns->item(kColumnTime)->checkState() == Qt::Checked;
    // When exactly one of the two is checked, that one is disabled so it cannot be unchecked: Date
    // checked and Time unchecked disables Date only. With both checked, both stay open, and
    // unchecking one then locks the other.
    if (date == time) {
        // With neither checked both must stay open too, or an entry could be left
        // unchecked and disabled (after Reset to a set without either).
        SetEntryEnabled(kColumnDate, true);
        SetEntryEnabled(kColumnTime, true);
    } else {
        SetEntryEnabled(kColumnDate, !date);
        SetEntryEnabled(kColumnTime, !time);
    }
    CheckColumns->viewport()->update();
}

void TColumnsDlg::CheckColumnsClickCheck(QListWidgetItem*)
{
    UpdateChecks();
}

void TColumnsDlg::btnShowClick()
{
    const QList<QListWidgetItem*> selected = CheckColumns->selectedItems();
    if (selected.isEmpty())
        return;
    {
        const QSignalBlocker blocker(CheckColumns);
        // Needs no enabled test: an unchecked entry is never disabled, and checking a disabled one
        // changes nothing.
        selected.first()->setCheckState(Qt::Checked);
    }
    UpdateChecks();
}

void TColumnsDlg::btnHideClick()
{
    const QList<QListWidgetItem*> selected = CheckColumns->selectedItems();
    // A disabled entry is the only checked one of Date and Time, so refusing it keeps at least one
    // of them shown.
    if (selected.isEmpty() || !IsEntryEnabled(CheckColumns->row(selected.first())))
        return;
    {
        const QSignalBlocker blocker(CheckColumns);
        selected.first()->setCheckState(Qt::Unchecked);
    }
    UpdateChecks();
}

void TColumnsDlg::btnResetClick()
{
    // Restores the set given to SetInitialColumns, not kDefaultColumnSet.
    SetChecks(FInitialColumns);
    UpdateChecks();
}
