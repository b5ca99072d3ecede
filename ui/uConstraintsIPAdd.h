#pragma once
// The computer picker of the address page: the computers the computer-name service knows,
// kept up to date while the window is open.
#include <QAbstractTableModel>
#include <QDialog>

class CComputerResolutionSvc;
class QPushButton;
class QTreeView;

class TComputersListModel : public QAbstractTableModel {
public:
    explicit TComputersListModel(CComputerResolutionSvc* computers, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The service's computer count, rows added or taken at the end.
    void SetRowCount(int count);

private:
    CComputerResolutionSvc* FComputers;
    int FRows = 0;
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
