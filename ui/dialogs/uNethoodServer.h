#pragma once
// The properties window of a neighbourhood server: host name, address and MAC, read only.
#include <QDialog>

class QLineEdit;
class QPushButton;

class TNethoodServerForm : public QDialog {
    Q_OBJECT
public:
    explicit TNethoodServerForm(QWidget* parent = nullptr);

    QLineEdit* Hostname = nullptr;
    QLineEdit* IPAddress = nullptr;
    QLineEdit* MAC = nullptr;
    QPushButton* Button1 = nullptr;

    // "Close" is also the cancel button: Escape closes with OK as well.
    void reject() override { accept(); }
};
