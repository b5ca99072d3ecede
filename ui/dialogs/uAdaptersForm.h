#pragma once
// The choice of the adapters the capture listens on. Every check mark goes to the adapter
// list at once (a running capture opens or closes that adapter's sockets); there is no
// cancel. Item i of the list is adapter i of the adapter list; after the adapters come the
// names selected whose adapter is not there, marked so, to be unchecked when gone for good.
#include "ui/ModalRun.h"

#include <QDialog>
#include <QStringList>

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

    // Whether row is one of the absent names, and which.
    bool AbsentRow(int row, QString& name) const;

    TVestrelInterfaces& FInterfaces;
    // The absent names listed, in their rows' order: an unchecked one stays listed, so that
    // it can be checked again.
    QStringList FAbsentRows;
};
