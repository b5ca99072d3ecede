// Column sets: display columns to ids and back, and the columns dialog driven through its
// widgets, with the rule that keeps one of Date and Time checked.
#include "ui/lists/uColumnsForm.h"

#include "ModalDriver.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// ColumnBySubItem maps a list sub-item to a column id under a set. Sub-item 0 is the date/time
// column, and each later sub-item is the next shown column from Source on. Under 215 (Date, Time,
// Source, Dest, Action, Resource), sub-items 1 to 4 give 2, 4, 6 and 7. A negative sub-item, or
// one past the last shown column, gives 0. Under 3 only Date and Time are shown, so every sub-item
// gives 0.
TEST(ColumnSetTest, ColumnBySubItem)
{
    struct Row {
        int subItem;
        int under215, under255, under3;
    };
    const Row rows[] = {{-3, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 2, 0}, {2, 4, 3, 0}, {3, 6, 4, 0},
                        {4, 7, 5, 0},  {5, 0, 6, 0}, {6, 0, 7, 0}, {7, 0, 0, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(ColumnBySubItem(215, r.subItem), r.under215) << r.subItem;
        EXPECT_EQ(ColumnBySubItem(255, r.subItem), r.under255) << r.subItem;
        EXPECT_EQ(ColumnBySubItem(3, r.subItem), r.under3) << r.subItem;
    }
}

// Under any set, even 0, Date and Time share sub-item 0. A column missing from the set, or past
// the last id (8), gives -1. Under 215, Source MAC (3) is hidden, so Dest (4) becomes sub-item 2.
TEST(ColumnSetTest, SubItemOfColumn)
{
    struct Row {
        int column;
        int under215, under255, under0;
    };
    const Row rows[] = {{0, 0, 0, 0},  {1, 0, 0, 0},  {2, 1, 1, -1}, {3, -1, 2, -1}, {4, 2, 3, -1},
                        {5, -1, 4, -1}, {6, 3, 5, -1}, {7, 4, 6, -1}, {8, -1, -1, -1}};
    for (const Row& r : rows) {
        EXPECT_EQ(SubItemOfColumn(215, r.column), r.under215) << r.column;
        EXPECT_EQ(SubItemOfColumn(255, r.column), r.under255) << r.column;
        EXPECT_EQ(SubItemOfColumn(0, r.column), r.under0) << r.column;
    }
}

// Ids start at Source because Date and Time both land on sub-item 0, which maps back to 0, so Time
// (1) would not round-trip. All 256 byte-sized sets are checked.
TEST(ColumnSetTest, EveryShownColumnMapsBackToItself)
{
    for (int set = 0; set < 256; ++set)
        for (int id = kColumnSource; id < kColumnCount; ++id)
            if (HasColumn(static_cast<TColumnSet>(set), id)) {
                ASSERT_EQ(ColumnBySubItem(static_cast<TColumnSet>(set), SubItemOfColumn(static_cast<TColumnSet>(set), id)), id)
                    << set << " " << id;
            }
}

TEST(ColumnSetTest, ASortColumnFollowsItsIdAcrossSets)
{
    // Sub-item 3 under 215 is Action. The id, not the sub-item, carries across sets: 223 is 215 |
    // 8 and 151 is 215 & ~64.
    const TColumnId sorted = ColumnBySubItem(215, 3);
    EXPECT_EQ(sorted, kColumnAction);
    EXPECT_EQ(SubItemOfColumn(223, sorted), 4);   // Source MAC added before it
    EXPECT_EQ(SubItemOfColumn(151, sorted), -1);  // Action hidden: unsorted
}

// Drives a dialog that is never shown, through its own widgets, with key events and clicks.
class ColumnsDlgTest : public ::testing::Test {
protected:
    TColumnsDlg Dlg;

    void Select(int row) { Dlg.CheckColumns->setCurrentRow(row); }
    // Space on the current entry, as the user toggles a box from the keyboard.
    void PressSpace()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(Dlg.CheckColumns, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(Dlg.CheckColumns, &release);
    }
    // Selects first, because space toggles only the current entry.
    void Toggle(int row)
    {
        Select(row);
        PressSpace();
    }
    bool Checked(int row) const { return Dlg.CheckColumns->item(row)->checkState() == Qt::Checked; }
};

TEST_F(ColumnsDlgTest, ShowsTheSetWithTheFormsTexts)
{
    // Both Date and Time are checked in 215, so neither is locked and every entry is enabled.
    Dlg.SetInitialColumns(215);
    EXPECT_EQ(Dlg.windowTitle(), QStringLiteral("Колонки"));
    EXPECT_EQ(Dlg.Label1->text(), QStringLiteral("Колонки:"));
    EXPECT_EQ(Dlg.btnShow->text(), QStringLiteral("Показать"));
    EXPECT_EQ(Dlg.btnHide->text(), QStringLiteral("Скрыть"));
    EXPECT_EQ(Dlg.btnReset->text(), QStringLiteral("Сброс"));
    EXPECT_EQ(Dlg.Button4->text(), QStringLiteral("Да"));
    EXPECT_EQ(Dlg.Button5->text(), QStringLiteral("Отмена"));
    EXPECT_TRUE(Dlg.Button4->isDefault());
    // Entry order matches the column ids, so the row index i is also the id that HasColumn tests.
    const char* texts[] = {"Date", "Time", "Source", "Source MAC", "Dest", "Dest MAC", "Action", "Resource"};
    ASSERT_EQ(Dlg.CheckColumns->count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Dlg.CheckColumns->item(i)->text(), texts[i]);
        EXPECT_EQ(Checked(i), HasColumn(215, i));
        EXPECT_TRUE(Dlg.IsEntryEnabled(i));
    }
    EXPECT_TRUE(Dlg.CheckColumns->selectedItems().isEmpty());
    EXPECT_EQ(Dlg.CheckedColumns(), 215);
}

TEST_F(ColumnsDlgTest, TheOnlyCheckedOfDateAndTimeIsLocked)
{
    // 213 is 215 without Time (2), so Date is the only checked one of the pair.
    Dlg.SetInitialColumns(213);  // Date without Time
    EXPECT_TRUE(Checked(kColumnDate));
    EXPECT_FALSE(Dlg.IsEntryEnabled(kColumnDate));
    EXPECT_TRUE(Dlg.IsEntryEnabled(kColumnTime));

    Toggle(kColumnDate);  // a locked box does not toggle
    EXPECT_TRUE(Checked(kColumnDate));

    // With both of the pair checked, neither is locked any more.
    Toggle(kColumnTime);
    EXPECT_TRUE(Checked(kColumnTime));
    EXPECT_TRUE(Dlg.IsEntryEnabled(kColumnDate));
    EXPECT_TRUE(Dlg.IsEntryEnabled(kColumnTime));

    // Unchecking Date gives 213 - 1 + 2 = 214, and now Time is the locked one.
    Toggle(kColumnDate);
    EXPECT_FALSE(Checked(kColumnDate));
    EXPECT_FALSE(Dlg.IsEntryEnabled(kColumnTime));
    EXPECT_EQ(Dlg.CheckedColumns(), 214);

    // The other entries toggle freely.
    Toggle(kColumnSourceMAC);
    // Source MAC adds bit 8: 222.
    EXPECT_EQ(Dlg.CheckedColumns(), 214 | 8);
}

TEST_F(ColumnsDlgTest, ShowAndHideWorkOnTheSelectedEntry)
{
    Dlg.SetInitialColumns(214);  // Time without Date
    Dlg.btnHide->click();        // nothing selected
    Dlg.btnShow->click();
    EXPECT_EQ(Dlg.CheckedColumns(), 214);

    // Under 214 Time is the only checked one of the pair, so hiding it is refused.
    Select(kColumnTime);
    Dlg.btnHide->click();  // locked by the rule
    EXPECT_EQ(Dlg.CheckedColumns(), 214);

    Select(kColumnSourceMAC);
    Dlg.btnShow->click();
    EXPECT_EQ(Dlg.CheckedColumns(), 214 | 8);
    Select(kColumnAction);
    Dlg.btnHide->click();
    // 222 without Action (64) gives 158.
    EXPECT_EQ(Dlg.CheckedColumns(), (214 | 8) & ~64);

    // Show checks Date, which unlocks Time; hide then unchecks Date and locks Time again.
    Select(kColumnDate);
    Dlg.btnShow->click();
    EXPECT_TRUE(Dlg.IsEntryEnabled(kColumnTime));
    Dlg.btnHide->click();
    EXPECT_FALSE(Checked(kColumnDate));
    EXPECT_FALSE(Dlg.IsEntryEnabled(kColumnTime));
}

TEST_F(ColumnsDlgTest, ResetRestoresTheOpeningSet)
{
    // Reset goes back to the set given to SetInitialColumns, not to a later state, and reapplies
    // the lock to Date.
    Dlg.SetInitialColumns(213);
    Toggle(kColumnTime);
    Toggle(kColumnDate);
    Toggle(kColumnDestMAC);
    Select(kColumnResource);
    Dlg.btnHide->click();
    ASSERT_NE(Dlg.CheckedColumns(), 213);
    Dlg.btnReset->click();
    EXPECT_EQ(Dlg.CheckedColumns(), 213);
    EXPECT_FALSE(Dlg.IsEntryEnabled(kColumnDate));
    EXPECT_TRUE(Dlg.IsEntryEnabled(kColumnTime));
}

TEST_F(ColumnsDlgTest, ASetWithoutDateAndTimeNeverLeavesALockedEmptyBox)
{
    // 4 is Source alone, with neither Date nor Time.
    Dlg.SetInitialColumns(4);
    EXPECT_FALSE(Checked(kColumnDate));
    EXPECT_FALSE(Checked(kColumnTime));
    EXPECT_TRUE(Dlg.IsEntryEnabled(kColumnDate));
    EXPECT_TRUE(Dlg.IsEntryEnabled(kColumnTime));

    // Checking Date makes it the only checked one of the pair, so it locks at once.
    Toggle(kColumnDate);
    EXPECT_FALSE(Dlg.IsEntryEnabled(kColumnDate));

    // Back to neither: both must be open again, or Date would stay unchecked and locked.
    Dlg.btnReset->click();
    EXPECT_EQ(Dlg.CheckedColumns(), 4);
    EXPECT_TRUE(Dlg.IsEntryEnabled(kColumnDate));
    EXPECT_TRUE(Dlg.IsEntryEnabled(kColumnTime));
    Toggle(kColumnTime);
    EXPECT_TRUE(Checked(kColumnTime));
}

// Each case opens the dialog through ExecuteColumnsDlg starting from 215, while DriveNextModal
// acts inside it. Showing Source MAC gives 223, which is kept only on accept. Cancel, Escape and
// closing return false and leave 215.
TEST(ExecuteColumnsDlgTest, OkGivesTheNewSetAndCancelKeepsTheOld)
{
    struct Case {
        const char* what;
        std::function<void(TColumnsDlg*)> act;
        bool result;
        TColumnSet after;
    };
    auto toggleSourceMac = [](TColumnsDlg* dlg) {
        dlg->CheckColumns->setCurrentRow(kColumnSourceMAC);
        dlg->btnShow->click();
    };
    // Sends only a press: QDialog handles Return (pressing its default button, Button4) and Escape
    // (reject) in its key press handler.
    auto key = [](TColumnsDlg* dlg, Qt::Key k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(dlg, &press);
    };
    const Case cases[] = {
        {"OK after a change", [&](TColumnsDlg* d) { toggleSourceMac(d); d->Button4->click(); }, true, 223},
        {"OK without a change", [](TColumnsDlg* d) { d->Button4->click(); }, true, 215},
        {"Enter", [&](TColumnsDlg* d) { toggleSourceMac(d); key(d, Qt::Key_Return); }, true, 223},
        {"Cancel", [&](TColumnsDlg* d) { toggleSourceMac(d); d->Button5->click(); }, false, 215},
        {"Escape", [&](TColumnsDlg* d) { toggleSourceMac(d); key(d, Qt::Key_Escape); }, false, 215},
        {"closed", [&](TColumnsDlg* d) { toggleSourceMac(d); d->close(); }, false, 215},
    };
    for (const Case& c : cases) {
        // Set fresh for each case, because the driver lambda captures these by reference.
        TColumnSet columns = 215;
        bool opened = false;
        DriveNextModal([&](QWidget* modal) {
            auto* dlg = dynamic_cast<TColumnsDlg*>(modal);
            ASSERT_NE(dlg, nullptr);
            opened = true;
            EXPECT_EQ(dlg->CheckedColumns(), 215);
            EXPECT_TRUE(dlg->CheckColumns->selectedItems().isEmpty());
            c.act(dlg);
        });
        EXPECT_EQ(TColumnsDlg::ExecuteColumnsDlg(columns), c.result) << c.what;
        EXPECT_TRUE(opened) << c.what;
        EXPECT_EQ(columns, c.after) << c.what;
    }
}

}  // namespace
