#pragma once
// The pattern of the editor's four list pages (time ranges, addresses, MAC addresses,
// resource masks): a virtual list whose row n is condition n of the working copy, a mode
// group for the selected condition's one flag, F3 to flip it, Remove and Remove all. Each
// page supplies its own conditions, columns, images and adds.
#include "ui/constraints/ConstraintWidgets.h"
#include "ui/constraints/uConstraintsForm.h"
#include "ui/lists/VirtualRowsModel.h"

#include <QStringList>

#include <functional>
#include <vector>

class QPushButton;
class QTreeView;
class QVBoxLayout;
class TConditionPage;

// Rows are asked of the page when drawn.
class TConditionListModel : public TVirtualRowsModel {
public:
    static constexpr int kImageRole = Qt::UserRole + 1;

    TConditionListModel(TConditionPage& page, QStringList columns);
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;


private:
    TConditionPage& FPage;
    QStringList FColumns;
};

class TConditionPage : public TConstraintsPage {
public:
    struct TModes {
        QStringList Items;  // the mode group's two items
        QIcon Images[2];    // image 0 and image 1
    };

    TConditionPage(TConstraintsForm& Owner, const QString& title, const QStringList& columns,
                   const std::vector<int>& widths, const TModes& modes);

    void UpdateList();
    int SelectedRow() const;
    void SelectRow(int row);
    // The image index and texts of row n, as the list shows them.
    int RowImage(int row) const;
    QIcon RowIcon(int row) const;
    QStringList RowTexts(int row) const;
    void RepaintList() { FModel->RefreshRows(); }

    // Handlers.
    void ConstraintModeGroupClick();
    void CondListKeyDown(int key);
    void btnRemoveClick();
    void btnRemoveAllClick();

    QLabel* TitlePanel = nullptr;
    QTreeView* CondList = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnRemoveAll = nullptr;
    TRadioGroup* ConstraintModeGroup = nullptr;

    // What each page gives: its conditions of the working copy, the mode as the group's
    // index (0 or 1), the image index of a row (the mode by default) and the row's texts.
    virtual int ConditionCount() const = 0;
    virtual int ModeOf(int index) const = 0;
    virtual void SetModeOf(int index, int mode) = 0;
    virtual void DeleteCondition(int index) = 0;
    virtual void ClearConditions() = 0;
    virtual QStringList ConditionTexts(int index) const = 0;
    virtual int ConditionImage(int index) const { return ModeOf(index); }
    // In-place editing of a row's caption (the resource page).
    virtual bool CaptionEditable() const { return false; }
    virtual QString EditText(int index) const { return ConditionTexts(index).value(0); }
    virtual void CondListEdited(int, const QString&) {}
    // Keys beyond F3; true when handled.
    virtual bool PageKeyDown(int) { return false; }

protected:
    // The buttons column at the right (the page adds its buttons in order; Remove, Remove
    // all and the mode group follow) and the area under the list.
    void AddButton(QPushButton* button, bool needsSelection = false);
    // Widens a column, where the font needs it, so that a text like sample shows whole.
    void FitColumn(int column, const QString& sample);
    QVBoxLayout* BottomArea() const { return FBottom; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CondListSelectItem(int row, bool selected);
    void EnableSelectionControls(bool enabled);

    TConditionListModel* FModel = nullptr;
    QVBoxLayout* FButtons = nullptr;
    QVBoxLayout* FBottom = nullptr;
    int FFixedButtons = 0;
    std::vector<QPushButton*> FSelectionButtons;
    TModes FModes;
};
