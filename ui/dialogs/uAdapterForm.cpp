/*
 * Builds the read-only adapter properties dialog and fills it from one TIfaceInfo passed in, so
 * the fields do not follow later changes to the adapter. SpeedText turns the link speed into the
 * text of the speed box.
 */
#include "ui/dialogs/uAdapterForm.h"

#include "net/Addresses.h"
#include "net/IntrfcesSvc.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TAdapterDlg::TAdapterDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AdapterDlg"));
    setWindowTitle(QStringLiteral("Свойства адаптера"));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto box = [this, form](QLineEdit*& edit, const char* name, const char* label) {
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        edit->setMinimumWidth(220);
        // The read-only boxes are painted in the button colour, so they look inert while their
        // text can still be selected and copied.
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Base, pal.color(QPalette::Button));
        edit->setPalette(pal);
        form->addRow(QString::fromLatin1(label), edit);
    };
    box(txtName, "txtName", "If Name:");
    box(txtType, "txtType", "Type:");
    box(txtStatus, "txtStatus", "Status:");
    box(txtMAC, "txtMAC", "MAC:");
    box(txtIP, "txtIP", "IP Addr:");
    box(txtMask, "txtMask", "IP Mask:");
    box(txtSpeed, "txtSpeed", "Speed:");
    column->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    buttons->addWidget(btnClose);
    column->addLayout(buttons);
    // Both Enter and Esc close with the OK result.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // The dialog takes its layout's size and cannot be resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TAdapterDlg::reject() { accept(); }

QString SpeedText(std::uint64_t speed)
{
    // Integer division truncates. For example, 1999999 gives 1 and the text "1999999 bps", 2000000
    // gives "2 MBPS", 54000000 gives "54 MBPS", and 0 gives "0 bps".
    const std::uint64_t mbps = speed / 1000000;
    if (mbps <= 1)
        return QString::number(speed) + QStringLiteral(" bps");
    return QString::number(mbps) + QStringLiteral(" MBPS");
}

void FillAdapterDlg(TAdapterDlg& dialog, const TIfaceInfo& info)
{
    dialog.txtName->setText(info.Name);
    dialog.txtType->setText(IfTypeToStr(info.IfType));
    dialog.txtStatus->setText(OperStatusToStr(info.OperStatus));
    dialog.txtMAC->setText(MACToStr(info.MAC));
    // An adapter without any address leaves both boxes empty.
    if (!info.Addresses.empty()) {
        // When an adapter has several addresses, only the first one and its mask are shown.
        dialog.txtIP->setText(IPToStr(info.Addresses.front().IP));
        dialog.txtMask->setText(IPToStr(info.Addresses.front().Mask));
    } else {
        dialog.txtIP->clear();
        dialog.txtMask->clear();
    }
    dialog.txtSpeed->setText(SpeedText(info.Speed));
}
