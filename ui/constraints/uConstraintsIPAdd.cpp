/*
 * Shows the name service's computers in a two-column picker, with each computer's name and first
 * address, and gives the selected row back to the address page. The model holds only a row count;
 * each cell is read from the service, under its lock, when the cell is drawn. While the picker is
 * open it is the service's OnChange handler, which resets the row count and repaints the list. The
 * handler is cleared when the picker is destroyed.
 */
#include "ui/constraints/uConstraintsIPAdd.h"

#include "resolution/ComputersResolution.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>
#include <mutex>

TComputersListModel::TComputersListModel(CComputerResolutionSvc* computers, QObject* parent)
    : TVirtualRowsModel(parent), FComputers(computers)
{
}

// Columns exist only at the top level, so the list stays flat.
int TComputersListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TComputersListModel::data(const QModelIndex& index, int role) const
{
    if (!FComputers || !index.isValid() || role != Qt::DisplayRole)
        return {};
    // The strings are copied while the lock is held and returned after it is released.
    QString name, address;
    {
        std::lock_guard<std::recursive_mutex> lock(FComputers->Lock());
        // A computer gone since the count was taken leaves its row empty.
        if (index.row() < FComputers->Count()) {
            const TComputerObject* computer = FComputers->GetComputer(index.row());
            name = computer->Name;
            // Only the first address is shown; a computer with no address leaves the second column
            // empty.
            if (!computer->IPs.empty())
                address = IPToStr(computer->IPs.front());
        }
    }
    return index.column() == 0 ? name : address;
}

QVariant TComputersListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Хост") : QStringLiteral("IP адрес");
}

TAddIPForm::TAddIPForm(CComputerResolutionSvc* computers, QWidget* parent) : QDialog(parent), FComputers(computers)
{
    setObjectName(QStringLiteral("AddIPForm"));
    setWindowTitle(QStringLiteral("Добавить IP"));
    resize(440, 300);
    ComputersList = new QTreeView(this);
    ComputersList->setObjectName(QStringLiteral("ComputersList"));
    ComputersList->setRootIsDecorated(false);
    ComputersList->setUniformRowHeights(true);
    ComputersList->setSelectionMode(QAbstractItemView::SingleSelection);
    ComputersList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ComputersList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Model = new TComputersListModel(computers, this);
    ComputersList->setModel(Model);
    ComputersList->setColumnWidth(0, 170);
    ComputersList->setColumnWidth(1, 150);
    btnAdd = new QPushButton(QStringLiteral("Добавить"), this);
    // Enter in the list presses Add, which accepts the dialog.
    btnAdd->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("Отмена"), this);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnClose);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(ComputersList, 1);
    layout->addLayout(buttons);
    connect(btnAdd, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

// Clearing the handler here keeps the service from calling into a deleted dialog.
TAddIPForm::~TAddIPForm() { FormDestroy(); }

int TAddIPForm::ServiceCount() const
{
    if (!FComputers)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(FComputers->Lock());
    return FComputers->Count();
}

void TAddIPForm::FormCreate()
{
    if (FComputers)
        FComputers->OnChange = [this](CComputerResolutionSvc*) { ComputersChanged(); };
    // The row count starts from the service's count at opening; a null service gives an empty
    // list.
    Model->SetRowCount(ServiceCount());
}

void TAddIPForm::FormDestroy()
{
    if (FComputers)
        FComputers->OnChange = nullptr;
}

void TAddIPForm::ComputersChanged()
{
    Model->SetRowCount(ServiceCount());
    // The viewport is repainted so rows whose content changed show it at once.
    ComputersList->viewport()->update();
}

int TAddIPForm::SelectedIndex() const
{
    const QModelIndexList rows = ComputersList->selectionModel()->selectedRows();
    // With single selection at most one row is selected. No selection gives -1, which btnAddClick
    // treats as no choice.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TAddIPForm::SelectIndex(int row)
{
    // ClearAndSelect with Rows replaces any earlier selection with the whole given row.
    ComputersList->selectionModel()->select(Model->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
