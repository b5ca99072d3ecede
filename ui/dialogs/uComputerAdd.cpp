#include "ui/dialogs/uComputerAdd.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

TAddComputerDlg::TAddComputerDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AddComputerDlg"));
    setWindowTitle(QStringLiteral("Добавить компьютер"));
    auto* grid = new QGridLayout(this);
    Label1 = new QLabel(QStringLiteral("Имя компьютера:"), this);
    HostName = new QLineEdit(QStringLiteral("localhost"), this);
    HostName->setObjectName(QStringLiteral("HostName"));
    Label2 = new QLabel(QStringLiteral("IP адрес:"), this);
    IPAddress = new QLineEdit(QStringLiteral("127.0.0.1"), this);
    IPAddress->setObjectName(QStringLiteral("IPAddress"));
    // Only dotted quads can be typed at all, as in an address control.
    IPAddress->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral(R"((\d{1,3})(\.\d{0,3}){0,3})")), IPAddress));
    Label1->setBuddy(HostName);
    Label2->setBuddy(IPAddress);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(HostName, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(IPAddress, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("Да"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 2, 0, 1, 2);
    // The dialog keeps its layout's size and cannot be resized.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A half-typed address cannot be confirmed.
    connect(IPAddress, &QLineEdit::textChanged, this, [this] { btnOK->setEnabled(AddressValid()); });
}

bool TAddComputerDlg::AddressValid() const
{
    // Asked at every key press: a half-typed address is no error worth raising.
    IP4 address = 0;
    return TryStrToIP(IPAddress->text(), address);
}

// Call this only while AddressValid holds, as the header states.
IP4 TAddComputerDlg::Address() const { return StrToIP(IPAddress->text()); }
