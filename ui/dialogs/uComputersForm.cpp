/*
 * Shows the resolution service's computers in a two-column virtual list, with the name and first
 * IP of each, and lets the user add a computer by hand. The model keeps no copies: it reads each
 * cell from the service under the service's recursive lock, and only the row count is pushed to
 * it, from the service's OnChange callback. The dialog installs that callback when built and
 * clears it in its destructor.
 */
#include "ui/dialogs/uComputersForm.h"

#include "net/Addresses.h"
#include "resolution/ComputersResolution.h"
#include "ui/dialogs/uComputerAdd.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>
#include <mutex>

TComputersModel::TComputersModel(CComputerResolutionSvc& svc, QObject* parent)
    : TVirtualRowsModel(parent), FSvc(svc)
{
}

// A flat list: no valid index has children, and the top level has two columns.
int TComputersModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TComputersModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    QString name, address;
    {
        // The lock is held only while the strings are copied; building the QVariant happens after
        // it is released.
        const std::lock_guard<std::recursive_mutex> lock(FSvc.Lock());
        // Removed since the last notification: the row stays empty until it comes.
        if (index.row() < FSvc.Count()) {
            const TComputerObject* computer = FSvc.GetComputer(index.row());
            name = computer->Name;
            // A computer without any IP shows an empty address cell.
            if (!computer->IPs.empty())
                address = IPToStr(computer->IPs.front());
        }
    }
    // Column 0 shows the name and every other column shows the address.
    return index.column() == 0 ? name : address;
}

QVariant TComputersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Хост") : QStringLiteral("IP адрес");
}

TComputersForm::TComputersForm(CComputerResolutionSvc& svc, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint), FSvc(svc)
{
    setObjectName(QStringLiteral("ComputersForm"));
    setWindowTitle(QStringLiteral("Список компьютеров"));
    resize(440, 320);
    auto* column = new QVBoxLayout(this);
    ComputersList = new QTreeView(this);
    ComputersList->setObjectName(QStringLiteral("ComputersList"));
    ComputersList->setRootIsDecorated(false);
    ComputersList->setItemsExpandable(false);
    ComputersList->setUniformRowHeights(true);
    ComputersList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ComputersList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FModel = new TComputersModel(FSvc, this);
    ComputersList->setModel(FModel);
    ComputersList->header()->resizeSection(0, 170);
    ComputersList->header()->resizeSection(1, 150);
    column->addWidget(ComputersList, 1);
    auto* buttons = new QHBoxLayout;
    btnAddHost = new QPushButton(QStringLiteral("Добавить..."), this);
    btnAddHost->setObjectName(QStringLiteral("btnAddHost"));
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton* b : {btnAddHost, btnClose})
        b->setAutoDefault(false);
    buttons->addWidget(btnAddHost);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    column->addLayout(buttons);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnAddHost, &QPushButton::clicked, this, &TComputersForm::btnAddHostClick);

    // This replaces any OnChange handler the service had before.
    FSvc.OnChange = [this](CComputerResolutionSvc*) { ComputersChanged(); };
    // The count is read after the callback is installed, so a change that comes between the two
    // still resets the count.
    FModel->SetRowCount(ServiceCount());
}

// Cleared so that the service does not call into a destroyed dialog.
TComputersForm::~TComputersForm() { FSvc.OnChange = nullptr; }

// Esc closes with the accepted result, as "Закрыть" does.
void TComputersForm::reject() { accept(); }

int TComputersForm::ServiceCount() const
{
    // Count is read under the same lock that data() takes.
    const std::lock_guard<std::recursive_mutex> lock(FSvc.Lock());
    return FSvc.Count();
}

void TComputersForm::ComputersChanged() { FModel->SetRowCount(ServiceCount()); }

void TComputersForm::btnAddHostClick()
{
    TAddComputerDlg dialog(this);
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    // Never looked up again; the list grows when the service's notification comes.
    FSvc.AddComputer(dialog.HostName->text(), dialog.Address(), 0);
}
