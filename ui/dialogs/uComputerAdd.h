#pragma once
// Asks for a computer to add by hand: a name and an IPv4 address.
#include "net/Addresses.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TAddComputerDlg : public QDialog {
public:
    explicit TAddComputerDlg(QWidget* parent = nullptr);

    // The address typed; valid only while AddressValid().
    IP4 Address() const;
    bool AddressValid() const;

    QLabel* Label1 = nullptr;
    QLineEdit* HostName = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* IPAddress = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};
