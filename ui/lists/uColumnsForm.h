#pragma once
// The column set of an event view and the dialog that edits it. Bit n of a set chooses
// column id n: 0 Date and 1 Time choose what the timestamp column (always display column
// 0) shows; 2 Source, 3 Source MAC, 4 Dest, 5 Dest MAC, 6 Action, 7 Resource are display
// columns 1, 2, ... in rising id order when chosen.
#include <QDialog>

#include <cstdint>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

using TColumnSet = std::uint8_t;
using TColumnId = std::uint8_t;

constexpr TColumnId kColumnDate = 0;
constexpr TColumnId kColumnTime = 1;
constexpr TColumnId kColumnSource = 2;
constexpr TColumnId kColumnSourceMAC = 3;
constexpr TColumnId kColumnDest = 4;
constexpr TColumnId kColumnDestMAC = 5;
constexpr TColumnId kColumnAction = 6;
constexpr TColumnId kColumnResource = 7;
constexpr int kColumnCount = 8;

// Everything but the two MAC columns.
constexpr TColumnSet kDefaultColumnSet = 215;

constexpr bool HasColumn(TColumnSet columns, int id)
{
    return id >= 0 && id < kColumnCount && (columns >> id) & 1;
}

// The column id shown as display column subItem; 0 for the timestamp column and for a
// display column that does not exist.
TColumnId ColumnBySubItem(TColumnSet columns, int subItem);
// The display column of column id column; 0 for Date and Time (the timestamp column), -1
// when the column is not shown.
int SubItemOfColumn(TColumnSet columns, int column);

class TColumnsDlg : public QDialog {
public:
    explicit TColumnsDlg(QWidget* parent = nullptr);

    // Runs the dialog on columns. True when the user confirmed with OK, and columns then
    // holds the new set (which may equal the old one); false leaves columns untouched.
    static bool ExecuteColumnsDlg(TColumnSet& columns);

    // The set the dialog opens with, which Reset restores.
    void SetInitialColumns(TColumnSet columns);
    // The set the check marks make now.
    TColumnSet CheckedColumns() const;
    // Whether entry i's box may be toggled (the Date/Time rule disables one of them).
    bool IsEntryEnabled(int i) const;

    void UpdateChecks();

    // Components, named as the form describes them.
    QLabel* Label1 = nullptr;
    QListWidget* CheckColumns = nullptr;
    QPushButton* btnShow = nullptr;
    QPushButton* btnHide = nullptr;
    QPushButton* btnReset = nullptr;
    QPushButton* Button4 = nullptr;  // "Да"
    QPushButton* Button5 = nullptr;  // "Отмена"

private:
    void CheckColumnsClickCheck(QListWidgetItem* item);
    void btnShowClick();
    void btnHideClick();
    void btnResetClick();
    void SetChecks(TColumnSet columns);
    void SetEntryEnabled(int i, bool enabled);

    TColumnSet FInitialColumns = kDefaultColumnSet;
};
