#pragma once
// The computer picker of the address page: the computers the computer-name service knows,
// kept up to date while the window is open.
#include "ui/lists/VirtualRowsModel.h"

#include <QDialog>

class CComputerResolutionSvc;
class QPushButton;
class QTreeView;

// Row n is computer n of the service; the count is the service's computer count.
class TComputersListModel : public TVirtualRowsModel {
public:
    explicit TComputersListModel(CComputerResolutionSvc* computers, QObject* parent = nullptr);
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    CComputerResolutionSvc* FComputers;
};

class TAddIPForm : public QDialog {
public:
    explicit TAddIPForm(CComputerResolutionSvc* computers, QWidget* parent = nullptr);
    ~TAddIPForm() override;

    // The selected row, -1 when none.
    int SelectedIndex() const;
    void SelectIndex(int row);
    void ComputersChanged();

    QTreeView* ComputersList = nullptr;
    TComputersListModel* Model = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnClose = nullptr;

private:
    void FormCreate();
    void FormDestroy();
    int ServiceCount() const;

    CComputerResolutionSvc* FComputers;
};
