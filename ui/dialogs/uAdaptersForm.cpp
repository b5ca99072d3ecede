#include "ui/dialogs/uAdaptersForm.h"

#include "net/IntrfcesSvc.h"
#include "ui/dialogs/uAdapterForm.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

TAdaptersForm::TAdaptersForm(TVestrelInterfaces& interfaces, QWidget* parent)
    : QDialog(parent), FInterfaces(interfaces)
{
    setObjectName(QStringLiteral("AdaptersForm"));
    setWindowTitle(QStringLiteral("Выбор сетевых интерфейсов"));
    resize(420, 260);
    auto* row = new QHBoxLayout(this);
    IfsCheck = new QListWidget(this);
    IfsCheck->setObjectName(QStringLiteral("IfsCheck"));
    row->addWidget(IfsCheck, 1);
    auto* buttons = new QVBoxLayout;
    btnOk = new QPushButton(QStringLiteral("Да"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnIfProp = new QPushButton(QStringLiteral("Свойства..."), this);
    btnIfProp->setObjectName(QStringLiteral("btnIfProp"));
    btnIfsUpdate = new QPushButton(QStringLiteral("Обновить"), this);
    btnIfsUpdate->setObjectName(QStringLiteral("btnIfsUpdate"));
    for (QPushButton* b : {btnOk, btnIfProp, btnIfsUpdate}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    row->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnIfProp, &QPushButton::clicked, this, &TAdaptersForm::btnIfPropClick);
    connect(btnIfsUpdate, &QPushButton::clicked, this, &TAdaptersForm::btnIfsUpdateClick);
    connect(IfsCheck, &QListWidget::currentItemChanged, this, &TAdaptersForm::IfsCheckClick);
    connect(IfsCheck, &QListWidget::itemChanged, this, &TAdaptersForm::IfsCheckClickCheck);
    FillList();
    // Row i must stay adapter i: a refresh renumbers them.
    FInterfaces.OnRefreshed = [this] { FillList(); };
}

TAdaptersForm::~TAdaptersForm() { FInterfaces.OnRefreshed = nullptr; }

void TAdaptersForm::reject() { accept(); }

void TAdaptersForm::FillList()
{
    {
        // Filling is not a user's check.
        const QSignalBlocker blocker(IfsCheck);
        IfsCheck->setUpdatesEnabled(false);
        IfsCheck->clear();
        for (int i = 0; i < FInterfaces.Count(); ++i) {
            TIfaceInfo info;
            FInterfaces.GetInterface(i, info);
            auto* item = new QListWidgetItem(info.Name, IfsCheck);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(info.Selected ? Qt::Checked : Qt::Unchecked);
        }
        FAbsentRows = FInterfaces.AbsentSelected();
        for (const QString& name : FAbsentRows) {
            auto* item = new QListWidgetItem(QStringLiteral("%1 (нет в системе)").arg(name), IfsCheck);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
        // Through the view, so that taking the keyboard does not make the first adapter
        // current: Space would then toggle an adapter the user never chose.
        IfsCheck->setCurrentIndex(QModelIndex());
        IfsCheck->setUpdatesEnabled(true);
    }
    IfsCheckClick();
}

bool TAdaptersForm::AbsentRow(int row, QString& name) const
{
    const int at = row - FInterfaces.Count();
    if (at < 0 || at >= FAbsentRows.size())
        return false;
    name = FAbsentRows[at];
    return true;
}

void TAdaptersForm::IfsCheckClick()
{
    // An absent adapter has no properties to show.
    QString absent;
    btnIfProp->setEnabled(IfsCheck->currentItem() != nullptr && !AbsentRow(IfsCheck->currentRow(), absent));
}

void TAdaptersForm::IfsCheckClickCheck(QListWidgetItem* item)
{
    // The view's check box takes the click before the item becomes current: the toggled
    // item is made current here, so "Свойства..." shows the adapter just toggled.
    if (IfsCheck->currentItem() != item)
        IfsCheck->setCurrentItem(item);
    IfsCheckClick();
    const int index = IfsCheck->row(item);
    const bool checked = item->checkState() == Qt::Checked;
    QString absent;
    if (index >= 0 && index < FInterfaces.Count())
        FInterfaces.SetSelected(index, checked);
    else if (AbsentRow(index, absent)) {
        if (checked)
            FInterfaces.SelectByName(absent);
        else
            FInterfaces.DeselectAbsent(absent);
    }
}

void TAdaptersForm::btnIfsUpdateClick()
{
    // The running capture follows the new adapter set before the list refills; a failed
    // read refills it empty, so no check mark stands for an adapter the list no longer holds.
    FInterfaces.Refresh();
}

void TAdaptersForm::btnIfPropClick()
{
    const int index = IfsCheck->currentRow();
    if (index < 0 || index >= FInterfaces.Count())
        return;
    TIfaceInfo info;
    FInterfaces.GetInterface(index, info);
    TAdapterDlg dialog(this);
    FillAdapterDlg(dialog, info);
    RunModal(dialog);
}
