#pragma once
// Every computer the computer-name service knows, with its name and first address,
// following the service's changes while open; computers can be added by hand.
#include "ui/ModalRun.h"

#include "ui/lists/VirtualRowsModel.h"

#include <QAbstractTableModel>
#include <QDialog>

class CComputerResolutionSvc;
class QPushButton;
class QTreeView;

// Row i is computer i of the service, read under the service's lock when it is drawn.
class TComputersModel : public TVirtualRowsModel {
public:
    explicit TComputersModel(CComputerResolutionSvc& svc, QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    CComputerResolutionSvc& FSvc;
};

class TComputersForm : public QDialog {
public:
    explicit TComputersForm(CComputerResolutionSvc& svc, QWidget* parent = nullptr);
    ~TComputersForm() override;

    // Esc closes with the OK result, as "Закрыть" does.
    void reject() override;

    QTreeView* ComputersList = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnAddHost = nullptr;

    // How the add-computer dialog is shown.
    TRunModal RunModal = ExecModal;

    void btnAddHostClick();
    void ComputersChanged();

private:
    int ServiceCount() const;

    CComputerResolutionSvc& FSvc;
    TComputersModel* FModel = nullptr;
};
