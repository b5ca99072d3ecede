/*
 * Tests the constraints editor and its time dialog headless, through the fixture's queue of modal
 * drivers. Each editor test runs TConstraintsForm::Execute on a caller's TItemConstraints. The
 * driver queued by RunEditor works the open form, and any nested modal, such as the time dialog,
 * takes the next driver queued in Modals, in order. The checks cover what reaches the caller on
 * OK, Apply and Cancel, how pages are built and freed as tree nodes are clicked, the list-page
 * pattern on the time page, and how the time dialog keeps To after From. One test runs the real
 * modal loop and types into the focused widget.
 */
#include "ui/ConstraintsFixture.h"

#include "ModalDriver.h"

#include "ui/constraints/uAddTimeDlg.h"
#include "ui/constraints/uConstraintsAction.h"
#include "ui/constraints/uConstraintsIP.h"
#include "ui/constraints/uConstraintsTimestamp.h"

#include <QApplication>
#include <QDateEdit>
#include <QRadioButton>
#include <QTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>

#include <stdexcept>

namespace {

// Year and month are fixed, so a date depends on the day alone. For example, At(2, 11, 30, 15) is
// the row shown as "02.03.2026" and "11:30:15" in the time page tests below.
TDateTime At(int day, int hour, int minute, int second, int ms = 0)
{
    TDateTimeParts parts;
    parts.Year = 2026;
    parts.Month = 3;
    parts.Day = day;
    parts.Hour = hour;
    parts.Minute = minute;
    parts.Second = second;
    parts.MilliSecond = ms;
    return EncodeDateTime(parts);
}

// Sends only a press, with no release and no text, and delivers it at once. That is enough for
// keys the widgets act on when pressed, such as F3, F2, Space and Return.
void Key(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// Builds a destination condition, with IsSource false. The address page tests show it with image 1
// and mode index 1.
TIPCondition Dest(IP4 ip) { return {false, ip}; }

// ---------------------------------------------------------------------------------------
// The dialog

using ConstraintsFormTest = ConstraintsFixture;

// Runs the editor once for each title, to show that the root node takes the template's title
// rather than fixed text. The five children are in the order of the page numbers ShowPage uses: 1
// time, 2 address, 3 MAC, 4 action, 5 resources. Page 0 is the root.
TEST_F(ConstraintsFormTest, PageTreeNamesTheGeneralPageAfterTheTemplate)
{
    TItemConstraints target;
    for (const QString& title : {QStringLiteral("Filter Settings"), QStringLiteral("Find")}) {
        RunEditor(target, CountingTemplate(title), [&](TConstraintsForm& form) {
            QTreeWidgetItem* root = form.PagesTree->topLevelItem(0);
            EXPECT_EQ(root->text(0), title);
            QStringList children;
            for (int i = 0; i < root->childCount(); ++i)
                children << root->child(i)->text(0);
            EXPECT_EQ(children, QStringList({"Дата/Время", "Компьютер", "MAC адреса", "Действия", "Ресурсы"}));
            // The general page is shown first.
            EXPECT_NE(dynamic_cast<TActionConstraintsFrame*>(form.CurrentPage()), nullptr);
            // Nothing has been modified yet, so Apply starts disabled.
            EXPECT_FALSE(form.btnApply->isEnabled());
        });
    }
}

// The working copy gets both kinds of change, an added address and modified settings, before
// Cancel. The test expects that neither one reaches the caller's set or the template's apply
// callback.
TEST_F(ConstraintsFormTest, CancelLeavesTheCallersSetAndSettingsAlone)
{
    TItemConstraints target;
    target.AddIP(Dest(0x0A000001));
    const bool result = RunEditor(target, CountingTemplate(), [&](TConstraintsForm& form) {
        form.SetSettingsModified();
        ShowPage<TIPConstraintsFrame>(form, 2).btnAddIPClick();
        // Either kind of change is enough to enable Apply.
        EXPECT_TRUE(form.btnApply->isEnabled());
        form.btnCancel->click();
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(target.IPCount(), 1);
    EXPECT_EQ(ApplyCalls, 0);
}

// Apply copies the working copy to the caller at once and disables itself again. The second add,
// made after Apply, is dropped by Cancel, and Execute still returns false. So the result follows
// the closing button even when an Apply came first.
TEST_F(ConstraintsFormTest, ApplyThenCancelKeepsWhatWasApplied)
{
    TItemConstraints target;
    const bool result = RunEditor(target, CountingTemplate(), [&](TConstraintsForm& form) {
        ShowPage<TIPConstraintsFrame>(form, 2).btnAddIPClick();
        form.btnApply->click();
        EXPECT_FALSE(form.btnApply->isEnabled());
        EXPECT_EQ(target.IPCount(), 1);
        ShowPage<TIPConstraintsFrame>(form, 2).btnAddIPClick();
        form.btnCancel->click();
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(target.IPCount(), 1);
}

// The cases are told apart with a mark. After the working copy is made, the driver sets Exclude on
// the caller's first range. Any copy back from the working copy clears the mark again, so an
// Exclude of false means the caller's set was replaced. Trace of "both": an address is added and
// settings change. OK then copies back (Exclude false), calls apply once and leaves one address.
TEST_F(ConstraintsFormTest, OkCopiesOnlyWhatChanged)
{
    struct TCase {
        const char* Name;
        bool ChangeConditions, ChangeSettings, ApplyFirst;
        bool TargetReplaced;
        int Applies;
    };
    const TCase cases[] = {
        {"no change", false, false, false, false, 0},
        {"conditions only", true, false, false, true, 0},
        {"settings only", false, true, false, false, 1},
        {"both", true, true, false, true, 1},
        {"OK right after Apply", true, true, true, true, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The fixture lives across all loop iterations, so the apply counter must start at zero
        // for each case.
        ApplyCalls = 0;
        TItemConstraints target;
        target.AddTime({false, At(1, 9, 0, 0), At(1, 10, 0, 0)});
        const bool result = RunEditor(target, CountingTemplate(), [&](TConstraintsForm& form) {
            // A mark the working copy does not have: a copy back wipes it.
            target.GetTime(0)->Exclude = true;
            if (c.ChangeConditions)
                ShowPage<TIPConstraintsFrame>(form, 2).btnAddIPClick();
            if (c.ChangeSettings)
                form.SetSettingsModified();
            if (c.ApplyFirst) {
                form.btnApply->click();
                // Apply's copy back has just cleared the mark. Setting it again makes it show
                // whether OK copies a second time. In the expected result it stays true.
                target.GetTime(0)->Exclude = true;
            }
            form.btnOk->click();
        });
        EXPECT_TRUE(result);
        EXPECT_EQ(ApplyCalls, c.Applies);
        // After Apply nothing is copied again by OK.
        EXPECT_EQ(!target.GetTime(0)->Exclude, c.TargetReplaced && !c.ApplyFirst);
        // In the ApplyFirst case the address reaches the caller through Apply, so the count is
        // still 1.
        EXPECT_EQ(target.IPCount(), c.ChangeConditions ? 1 : 0);
    }
}

// QPointer becomes null when its widget is destroyed. This shows that leaving a node deletes its
// page, while clicking the node already shown keeps the same widget.
TEST_F(ConstraintsFormTest, PagesAreKeptOnTheirOwnNodeAndFreedWhenLeft)
{
    TItemConstraints target;
    RunEditor(target, CountingTemplate(), [&](TConstraintsForm& form) {
        QPointer<QWidget> time = &ShowPage<TTimestampConstraintsFrame>(form, 1);
        // A click on the node already shown gives back the same page object, not a rebuilt one.
        form.PagesTreeClickPage(1);
        EXPECT_EQ(form.CurrentPage(), time.data());
        ShowPage<TIPConstraintsFrame>(form, 2);
        EXPECT_TRUE(time.isNull());
        // A newly built page is placed in PageContainer.
        EXPECT_EQ(form.CurrentPage()->parentWidget(), form.PageContainer);
    });
}

// Only Space or Return on the tree's current node change the page. A selection change alone does
// not, so keyboard browsing of the tree does not rebuild pages.
TEST_F(ConstraintsFormTest, KeysInTheTree)
{
    TItemConstraints target;
    RunEditor(target, CountingTemplate(), [&](TConstraintsForm& form) {
        QTreeWidgetItem* timeNode = form.PagesTree->topLevelItem(0)->child(0);
        // Moving the selection alone does not change the page.
        form.PagesTree->setCurrentItem(timeNode);
        EXPECT_NE(dynamic_cast<TActionConstraintsFrame*>(form.CurrentPage()), nullptr);
        Key(form.PagesTree, Qt::Key_Space);
        EXPECT_NE(dynamic_cast<TTimestampConstraintsFrame*>(form.CurrentPage()), nullptr);
        form.PagesTree->setCurrentItem(form.PagesTree->topLevelItem(0)->child(1));
        Key(form.PagesTree, Qt::Key_Return);
        EXPECT_NE(dynamic_cast<TIPConstraintsFrame*>(form.CurrentPage()), nullptr);
    });
}

// Key presses into the editor shown by its own modal loop, as the user types them.
void PressKeys(const QString& keys, int key = 0)
{
    // At the start, focus must already be inside the shown editor, or the events would go nowhere.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "the shown editor has the keyboard";
    // The focused widget is read again for every key. Focus can move while typing, for example
    // into an in-place editor, and later keys must follow it. Each key is sent as a press and then
    // a release, carrying its text.
    const auto send = [](int k, const QString& text) {
        QWidget* target = QApplication::focusWidget();
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, k, Qt::NoModifier, text);
            QApplication::sendEvent(target, &event);
        }
    };
    // A letter maps to Qt::Key_A plus its offset, so 'b' becomes Key_B with text "b". Any other
    // character uses its Unicode code, which for printable ASCII matches the Qt key code, for
    // example '*' and '.'.
    for (QChar c : keys)
        send(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode(), QString(c));
    // A key of 0 means no closing key. Return and Enter carry "\r" as their text. Other keys, such
    // as Escape, carry none.
    if (key)
        send(key, key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r") : QString());
}

// The editor has no default button: Enter in an edit or a list never closes it (which
// applied and, for the find, ran the search, losing what was typed); the in-place editor
// of the resource list takes its Enter as the end of the edit.
TEST_F(ConstraintsFormTest, EnterInTheEditsAndListsNeverClosesTheEditor)
{
    // Here the real QDialog::exec runs instead of a queued driver, so key events take the same
    // route as a user's keystrokes.
    TItemConstraints target;
    TConstraintsEnv env = Env();
    env.ExecModal = [](QDialog& dialog) { return dialog.exec(); };
    TConstraintsForm form(env);
    bool driven = false;
    DriveNextModal([&](QWidget* modal) {
        ASSERT_EQ(modal, &form);
        ASSERT_TRUE(MakeActive(&form));
        // If any button were the default, a Return that reaches the dialog would click it.
        for (QPushButton* button : form.findChildren<QPushButton*>())
            EXPECT_FALSE(button->isDefault()) << button->text().toStdString();

        form.PagesTreeClickPage(3);
        auto* mac = form.findChild<QLineEdit*>(QStringLiteral("MACEdit"));
        ASSERT_NE(mac, nullptr);
        mac->setFocus();
        // The cursor is put at the start, so the typed digits fill the masked field from its first
        // position. The expected "0a-1b" shows the separators that the edit inserts itself.
        mac->setCursorPosition(0);
        PressKeys(QStringLiteral("0a1b"), Qt::Key_Return);
        EXPECT_TRUE(form.isVisible()) << "Enter in the MAC edit";
        EXPECT_TRUE(mac->displayText().startsWith(QStringLiteral("0a-1b"), Qt::CaseInsensitive))
            << mac->displayText().toStdString();

        form.PagesTreeClickPage(2);
        auto* ip = form.findChild<QLineEdit*>(QStringLiteral("IPAddress"));
        ASSERT_NE(ip, nullptr);
        ip->setFocus();
        // This time keypad Enter is used instead of Return, so both keys are covered.
        PressKeys(QStringLiteral("10"), Qt::Key_Enter);
        EXPECT_TRUE(form.isVisible()) << "Enter in the address edit";

        form.PagesTreeClickPage(5);
        auto* list = form.CurrentPage()->findChild<QTreeView*>(QStringLiteral("CondList"));
        auto* addMask = form.CurrentPage()->findChild<QPushButton*>(QStringLiteral("btnAddMask"));
        ASSERT_NE(list, nullptr);
        ASSERT_NE(addMask, nullptr);
        addMask->click();
        ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr) << "the new mask is being edited";
        // Clearing removes the default mask that the new row starts with, so only the typed text
        // is committed.
        qobject_cast<QLineEdit*>(QApplication::focusWidget())->clear();
        PressKeys(QStringLiteral("*.doc"), Qt::Key_Return);
        QCoreApplication::processEvents();  // the list ends its edit once the key is through
        EXPECT_TRUE(form.isVisible()) << "Enter ending the in-place edit";
        ASSERT_EQ(form.Working().ResourceCount(), 1);
        EXPECT_EQ(form.Working().GetResource(0)->Mask, "*.doc");
        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));
        // Return is pressed with a row current in the list, while no edit is open.
        PressKeys({}, Qt::Key_Return);
        EXPECT_TRUE(form.isVisible()) << "Enter in the resource list";
        // The flag is set before Escape, because Escape closes the dialog and ends exec. The flag
        // proves the callback ran this far.
        driven = true;
        PressKeys({}, Qt::Key_Escape);
    });
    // Escape rejects the dialog, so nothing typed reaches the caller's set.
    EXPECT_FALSE(form.Execute(target, CountingTemplate()));
    EXPECT_TRUE(driven);
    EXPECT_EQ(target.ResourceCount(), 0) << "nothing applied";
    EXPECT_EQ(ApplyCalls, 0);
}

// The general page's factory throws. The test expects that the editor still opens, with no page
// shown, and that other pages still build. Going back to node 0 calls the factory again, which
// fails again and leaves the area empty.
TEST_F(ConstraintsFormTest, APageThatFailsToBuildLeavesTheAreaEmpty)
{
    TItemConstraints target;
    TGeneralConstraintsTemplate failing {QStringLiteral("General"),
        [](TConstraintsForm&) -> QWidget* { throw std::runtime_error("no page"); }, {}, {}};
    RunEditor(target, failing, [&](TConstraintsForm& form) {
        EXPECT_EQ(form.CurrentPage(), nullptr);
        ShowPage<TIPConstraintsFrame>(form, 2);
        form.PagesTreeClickPage(0);
        EXPECT_EQ(form.CurrentPage(), nullptr);
    });
}

// The driver rejects right after a page is built. The page must not outlive Execute.
TEST_F(ConstraintsFormTest, ClosingFreesTheWorkingCopyAndItsPage)
{
    TItemConstraints target;
    QPointer<QWidget> page;
    TConstraintsForm form(Env());
    Modals.push_back([&](QDialog&) {
        page = &ShowPage<TTimestampConstraintsFrame>(form, 1);
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(form.Execute(target, CountingTemplate()));
    EXPECT_TRUE(page.isNull());
}

// The driver throws from inside the modal run, after emptying the working copy's addresses.
// Execute must let the exception through, free the page, clear CurrentPage and keep the caller's
// single address.
TEST_F(ConstraintsFormTest, AnErrorWhileOpenStillFreesThePagesAndLeavesTheTargetAlone)
{
    TItemConstraints target;
    target.AddIP(Dest(0x0A000001));
    QPointer<QWidget> page;
    TConstraintsForm form(Env());
    // The lambda only throws, so the return type must be given for it to serve as a TDriver.
    Modals.push_back([&](QDialog&) -> int {
        auto& ip = ShowPage<TIPConstraintsFrame>(form, 2);
        page = &ip;
        ip.btnRemoveAllClick();
        throw std::runtime_error("failed while open");
    });
    EXPECT_THROW(form.Execute(target, CountingTemplate()), std::runtime_error);
    EXPECT_TRUE(page.isNull());
    EXPECT_EQ(target.IPCount(), 1);
    EXPECT_EQ(form.CurrentPage(), nullptr);
}

// ---------------------------------------------------------------------------------------
// The list page pattern, on the time page

class TimePageTest : public ConstraintsFixture {
protected:
    // The caller's set that every test in this class edits.
    TItemConstraints Target;

    // Three ranges on days 1 to 3. Only the second is excluded, which the image and mode index
    // checks rely on.
    void SetUp() override
    {
        Target.AddTime({false, At(1, 9, 0, 0), At(1, 10, 0, 0)});
        Target.AddTime({true, At(2, 11, 30, 15), At(2, 12, 0, 0)});
        Target.AddTime({false, At(3, 0, 0, 0), At(3, 23, 59, 59)});
    }

    // Works the time page of an editor run on Target.
    void OnTimePage(const std::function<void(TConstraintsForm&, TTimestampConstraintsFrame&)>& work)
    {
        // Shows node 1, the time page, in an editor run on Target.
        RunEditor(Target, CountingTemplate(), [&](TConstraintsForm& form) {
            work(form, ShowPage<TTimestampConstraintsFrame>(form, 1));
        });
    }
};

// Each row shows the date, then From and To. Image 0 marks an included range and 1 an excluded
// one. Remove, Update and the mode group wait for a selection. Add and Remove all do not.
TEST_F(TimePageTest, RowsAndButtonsBeforeAnySelection)
{
    OnTimePage([](TConstraintsForm&, TTimestampConstraintsFrame& page) {
        ASSERT_EQ(page.CondList->model()->rowCount(), 3);
        EXPECT_EQ(page.RowTexts(0), QStringList({"01.03.2026", "09:00:00", "10:00:00"}));
        EXPECT_EQ(page.RowTexts(1), QStringList({"02.03.2026", "11:30:15", "12:00:00"}));
        EXPECT_EQ(page.RowImage(0), 0);
        EXPECT_EQ(page.RowImage(1), 1);
        EXPECT_TRUE(page.btnRemoveAll->isEnabled());
        EXPECT_FALSE(page.btnRemove->isEnabled());
        EXPECT_FALSE(page.btnUpdate->isEnabled());
        EXPECT_FALSE(page.ConstraintModeGroup->isEnabled());
        EXPECT_TRUE(page.btnAdd->isEnabled());
    });
}

// Selecting a row loads its Exclude into the mode group, but loading it must not count as an edit.
TEST_F(TimePageTest, SelectingShowsTheModeWithoutReportingAChange)
{
    OnTimePage([](TConstraintsForm& form, TTimestampConstraintsFrame& page) {
        page.SelectRow(1);
        EXPECT_EQ(page.ConstraintModeGroup->ItemIndex(), 1);
        EXPECT_TRUE(page.ConstraintModeGroup->isEnabled());
        EXPECT_TRUE(page.btnRemove->isEnabled());
        EXPECT_TRUE(page.btnUpdate->isEnabled());
        page.SelectRow(0);
        EXPECT_EQ(page.ConstraintModeGroup->ItemIndex(), 0);
        EXPECT_FALSE(form.ConstraintsModified());
        EXPECT_FALSE(form.btnApply->isEnabled());
    });
}

// F3 with no selection does nothing. On a selected row it flips Exclude and updates the row image,
// the mode group and Apply. All of these changes stay in the working copy.
TEST_F(TimePageTest, F3FlipsTheSelectedRangeOnly)
{
    OnTimePage([&](TConstraintsForm& form, TTimestampConstraintsFrame& page) {
        Key(page.CondList, Qt::Key_F3); // nothing selected
        EXPECT_FALSE(form.ConstraintsModified());
        page.SelectRow(0);
        Key(page.CondList, Qt::Key_F3);
        EXPECT_TRUE(form.Working().GetTime(0)->Exclude);
        EXPECT_EQ(page.RowImage(0), 1);
        EXPECT_EQ(page.ConstraintModeGroup->ItemIndex(), 1);
        EXPECT_TRUE(form.btnApply->isEnabled());
        Key(page.CondList, Qt::Key_F3);
        EXPECT_FALSE(form.Working().GetTime(0)->Exclude);
        // Delete is not a key of the page.
        Key(page.CondList, Qt::Key_Delete);
        EXPECT_EQ(form.Working().TimeCount(), 3);
        // The caller's set is not touched before Apply.
        EXPECT_FALSE(Target.GetTime(0)->Exclude);
    });
}

// Button 1 of the mode group stands for exclude. Clicking it writes to the selected record, here
// row 2.
TEST_F(TimePageTest, ModeGroupClickWritesTheSelectedRecord)
{
    OnTimePage([](TConstraintsForm& form, TTimestampConstraintsFrame& page) {
        page.SelectRow(2);
        page.ConstraintModeGroup->Button(1)->click();
        EXPECT_TRUE(form.Working().GetTime(2)->Exclude);
        EXPECT_TRUE(form.ConstraintsModified());
    });
}

// After row 0 is removed, index 0 holds the former row 1, which is the excluded one.
TEST_F(TimePageTest, RemoveAndRemoveAll)
{
    OnTimePage([](TConstraintsForm& form, TTimestampConstraintsFrame& page) {
        page.SelectRow(0);
        page.btnRemove->click();
        ASSERT_EQ(form.Working().TimeCount(), 2);
        EXPECT_TRUE(form.Working().GetTime(0)->Exclude); // the former row 1
        EXPECT_EQ(page.CondList->model()->rowCount(), 2);
        // The removed row's selection does not pass to the row behind it.
        EXPECT_EQ(page.SelectedRow(), -1);
        EXPECT_FALSE(page.ConstraintModeGroup->isEnabled());
        EXPECT_TRUE(form.ConstraintsModified());
        page.btnRemoveAll->click();
        EXPECT_EQ(form.Working().TimeCount(), 0);
        EXPECT_EQ(page.CondList->model()->rowCount(), 0);
        EXPECT_FALSE(page.btnRemoveAll->isEnabled());
    });
}

// Before and after bracket the dialog's own Now, so From must lie between them. 1e-9 is a
// tolerance in days. The range should be one minute, 1/1440 day, within 50 ms. From 23:58 on, the
// day's end can shorten the minute, so that check is skipped.
TEST_F(TimePageTest, AddWithTheDialogDefaults)
{
    OnTimePage([&](TConstraintsForm& form, TTimestampConstraintsFrame& page) {
        Modals.push_back(Accepting<TAddTimeForm>());
        const TDateTime before = Now();
        page.btnAdd->click();
        const TDateTime after = Now();
        ASSERT_EQ(form.Working().TimeCount(), 4);
        const TTimeCondition* added = form.Working().GetTime(3);
        EXPECT_FALSE(added->Exclude);
        EXPECT_GE(added->From, before - 1e-9);
        EXPECT_LE(added->From, after + 1e-9);
        const double minute = 1.0 / 1440;
        const QTime fromTime = TimeOfDayOf(added->From);
        if (fromTime < QTime(23, 58, 0)) {
            EXPECT_NEAR(added->To - added->From, minute, 1.0 / 86400000 * 50);
        }
        EXPECT_EQ(DayOf(added->From), DayOf(added->To));
        // The new range is appended as row 3 and is left unselected.
        EXPECT_EQ(page.SelectedRow(), -1);
        EXPECT_EQ(page.CondList->model()->rowCount(), 4);
        EXPECT_TRUE(form.ConstraintsModified());
    });
}

// A rejected time dialog adds nothing and reports no change.
TEST_F(TimePageTest, AddCancelledAddsNothing)
{
    OnTimePage([&](TConstraintsForm& form, TTimestampConstraintsFrame& page) {
        Modals.push_back(Rejecting());
        page.btnAdd->click();
        EXPECT_EQ(form.Working().TimeCount(), 3);
        EXPECT_FALSE(form.ConstraintsModified());
    });
}

// Update presets the pickers from the selected row, day 2 from 11:30:15 to 12:00. Accepting them
// unchanged reports no change, and a rejected dialog keeps the record. A new date moves both ends
// to day 20 and keeps the times and Exclude.
TEST_F(TimePageTest, UpdatePresetsThePickersAndReportsOnlyRealChanges)
{
    OnTimePage([&](TConstraintsForm& form, TTimestampConstraintsFrame& page) {
        page.SelectRow(1);
        Modals.push_back(Accepting<TAddTimeForm>([](TAddTimeForm& dialog) {
            EXPECT_EQ(dialog.DatePicker->date(), QDate(2026, 3, 2));
            EXPECT_EQ(dialog.TimeFromPicker->time(), QTime(11, 30, 15));
            EXPECT_EQ(dialog.TimeToPicker->time(), QTime(12, 0, 0));
        }));
        page.btnUpdate->click();
        EXPECT_FALSE(form.ConstraintsModified());

        Modals.push_back(Rejecting());
        page.btnUpdate->click();
        EXPECT_DOUBLE_EQ(form.Working().GetTime(1)->From, At(2, 11, 30, 15));

        Modals.push_back(Accepting<TAddTimeForm>([](TAddTimeForm& dialog) { dialog.DatePicker->setDate(QDate(2026, 3, 20)); }));
        page.btnUpdate->click();
        EXPECT_NEAR(form.Working().GetTime(1)->From, At(20, 11, 30, 15), 1e-9);
        EXPECT_NEAR(form.Working().GetTime(1)->To, At(20, 12, 0, 0), 1e-9);
        EXPECT_TRUE(form.Working().GetTime(1)->Exclude);
        EXPECT_TRUE(form.ConstraintsModified());
        EXPECT_EQ(page.RowTexts(1).value(0), "20.03.2026");
    });
}

// After a row is removed and the page is left, the rebuilt time page reads the working copy. So it
// shows two rows, with no selection carried over.
TEST_F(TimePageTest, ANewPageShowsTheWorkingCopyAsItIsNow)
{
    OnTimePage([&](TConstraintsForm& form, TTimestampConstraintsFrame& page) {
        page.SelectRow(0);
        page.btnRemove->click();
        ShowPage<TIPConstraintsFrame>(form, 2);
        auto& again = ShowPage<TTimestampConstraintsFrame>(form, 1);
        EXPECT_EQ(again.CondList->model()->rowCount(), 2);
        EXPECT_EQ(again.SelectedRow(), -1);
    });
}

// ---------------------------------------------------------------------------------------
// The time dialog

TEST(AddTimeFormTest, ToIsPushedAfterFrom)
{
    // The cases follow one rule. If From moves to or past To, To becomes From plus one minute,
    // capped at 23:59:59.099. If To is set before From, To becomes From plus one second. For
    // example, with From at 9:00, setting To to 7:00 gives 9:00:01. From at 23:59:30 gives the
    // cap, because a minute later would be the next day.
    struct TCase {
        const char* Name;
        QTime From, To;   // preset
        bool ChangeFrom;  // the user changes From (else To) to Value
        QTime Value;
        QTime ExpectedTo;
    };
    const TCase cases[] = {
        {"From late in the day", QTime(10, 0), QTime(10, 1), true, QTime(23, 59, 30), QTime(23, 59, 59, 99)},
        {"From at 23:59:59", QTime(10, 0), QTime(10, 1), true, QTime(23, 59, 59), QTime(23, 59, 59, 99)},
        {"From past To", QTime(7, 0), QTime(8, 0), true, QTime(9, 0), QTime(9, 1)},
        {"From equal to To", QTime(7, 0), QTime(8, 0), true, QTime(8, 0), QTime(8, 1)},
        {"From still earlier", QTime(7, 0), QTime(8, 0), true, QTime(7, 30), QTime(8, 0)},
        {"To before From", QTime(9, 0), QTime(10, 0), false, QTime(7, 0), QTime(9, 0, 1)},
        {"To later than From", QTime(9, 0), QTime(10, 0), false, QTime(11, 0), QTime(11, 0)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh dialog for each case, so no presets carry over.
        TAddTimeForm dialog;
        dialog.PresetFrom(c.From);
        dialog.PresetTo(c.To);
        (c.ChangeFrom ? dialog.TimeFromPicker : dialog.TimeToPicker)->setTime(c.Value);
        EXPECT_EQ(dialog.TimeToPicker->time(), c.ExpectedTo);
    }
}

// The date check allows for the day rolling over between the first Now and the check. To may never
// pass kLatestTimeTo. The minute check is skipped near midnight, for the same reason as in the
// page test.
TEST(AddTimeFormTest, StartsAtNowAndAMinuteLater)
{
    const TDateTime before = Now();
    TAddTimeForm dialog;
    EXPECT_EQ(dialog.windowTitle(), "Временные условия");
    EXPECT_EQ(dialog.DatePicker->date(), DayOf(before).addDays(DayOf(Now()) == DayOf(before) ? 0 : 1));
    const int from = dialog.TimeFromPicker->time().msecsSinceStartOfDay();
    const int to = dialog.TimeToPicker->time().msecsSinceStartOfDay();
    EXPECT_LE(to, kLatestTimeTo.msecsSinceStartOfDay());
    if (from < QTime(23, 58).msecsSinceStartOfDay()) {
        EXPECT_NEAR(to - from, 60000, 50);
    }
    // A range built by the dialog lies on one day.
    EXPECT_EQ(DayOf(dialog.From()), DayOf(dialog.To()));
}

} // namespace
