#pragma once
// The choice of the adapters the capture listens on. Every check mark goes to the adapter
// list at once (a running capture opens or closes that adapter's sockets); there is no
// cancel. Item i of the list is adapter i of the adapter list.
#include "ui/ModalRun.h"

#include <QDialog>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class TVestrelInterfaces;

class TAdaptersForm : public QDialog {
public:
    // The list refills whenever the adapter list is refreshed, also when the system's word
    // on adapter changes refreshes it while the dialog is open.
    explicit TAdaptersForm(TVestrelInterfaces& interfaces, QWidget* parent = nullptr);
    ~TAdaptersForm() override;

    // Esc closes with the OK result, as "Да" does.
    void reject() override;

    QListWidget* IfsCheck = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnIfProp = nullptr;
    QPushButton* btnIfsUpdate = nullptr;

    // How the properties dialog is shown.
    TRunModal RunModal = ExecModal;

    void btnIfPropClick();
    void btnIfsUpdateClick();

private:
    void FillList();
    void IfsCheckClick();
    void IfsCheckClickCheck(QListWidgetItem* item);

    TVestrelInterfaces& FInterfaces;
};
