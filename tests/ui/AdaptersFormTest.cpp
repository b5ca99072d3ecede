/*
 * Tests the adapter-selection dialog and the adapter property dialog against a fake interface
 * table and a fake packet capture. A fixture builds two adapters, each with one address, and wraps
 * the table in the interfaces service the dialog edits. Tests drive the list by keyboard, mouse
 * and direct check-state changes. They compare the list's check marks with the service's selection
 * and its notifications. Other tests cover refreshes (gone, new, absent-but-selected and failed
 * reads), a running capture following the checks, and the property dialog filled from the current
 * adapter.
 */
#include "capture/MonitoringSvc.h"
#include "net/IntrfcesSvc.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_PacketSocket.h"
#include "ui/dialogs/uAdapterForm.h"
#include "ui/dialogs/uAdaptersForm.h"

#include "CheckBoxClick.h"
#include "ModalDriver.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Addresses are 32-bit integers with the first octet in the top byte.
constexpr IP4 kEth0 = 0x0A000001;  // 10.0.0.1
constexpr IP4 kWlan = 0xC0A80105;  // 192.168.1.5

class AdaptersFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto eth = Table.AddAdapter("eth0");
        Table.AddAddress(eth, kEth0, 0xFFFFFF00);
        const auto wlan = Table.AddAdapter("wlan0");
        Table.AddAddress(wlan, kWlan, 0xFFFF0000);
        // Built after the adapters exist, so the service's first read sees both. Later table
        // changes need Refresh or the update button.
        Interfaces = std::make_unique<TVestrelInterfaces>(Table);
    }

    void RecordSelectChanges()
    {
        // Records the index of each selection change. Tests that skip this leave OnSelectChange
        // unset.
        Interfaces->OnSelectChange = [this](int index) { SelectChanges.push_back(index); };
    }

    // Reads the list's marks, one per row, including rows for absent adapters. Selected instead
    // reads the service by adapter index, so absent entries never appear there.
    static std::vector<bool> Checks(const TAdaptersForm& form)
    {
        std::vector<bool> checks;
        for (int i = 0; i < form.IfsCheck->count(); ++i)
            checks.push_back(form.IfsCheck->item(i)->checkState() == Qt::Checked);
        return checks;
    }
    std::vector<bool> Selected() const
    {
        std::vector<bool> selected;
        for (int i = 0; i < Interfaces->Count(); ++i)
            selected.push_back(Interfaces->GetSelected(i));
        return selected;
    }

    // The global qualifier is needed because this member of the same name would hide the helper.
    static void ClickCheckBox(TAdaptersForm& form, int row) { ::ClickCheckBox(form.IfsCheck, row); }

    FakeInterfaceTable Table;
    std::unique_ptr<TVestrelInterfaces> Interfaces;
    std::vector<int> SelectChanges;
};

// Key presses into the shown dialog's focused control.
void PressKey(int key, const QString& text = {})
{
    // Keys go to the focused widget, so the dialog must be made active first. The ASSERT returns
    // only from this helper.
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &event);
    }
}

// Opened, the dialog has no current adapter, so "Свойства..." is off and Space toggles
// nothing the user has not chosen; the arrow keys choose one.
TEST_F(AdaptersFormTest, ListShowsTheAdaptersWithTheirSelectionAndNoCurrentItem)
{
    Interfaces->SetSelected(1, true);
    RecordSelectChanges();
    TAdaptersForm form(*Interfaces);
    form.show();
    ASSERT_TRUE(MakeActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.IfsCheck) << "the list has the keyboard";
    EXPECT_EQ(form.windowTitle(), "Выбор сетевых интерфейсов");
    ASSERT_EQ(form.IfsCheck->count(), 2);
    EXPECT_EQ(form.IfsCheck->item(0)->text(), "eth0");
    EXPECT_EQ(form.IfsCheck->item(1)->text(), "wlan0");
    EXPECT_EQ(Checks(form), (std::vector<bool> {false, true}));
    // There is no current item, even though wlan0 is checked.
    EXPECT_EQ(form.IfsCheck->currentItem(), nullptr);
    EXPECT_FALSE(form.btnIfProp->isEnabled());

    // With no current item, Space toggles nothing and sends no notification.
    PressKey(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(Selected(), (std::vector<bool> {false, true}));
    EXPECT_TRUE(SelectChanges.empty());
    EXPECT_FALSE(form.btnIfProp->isEnabled());

    PressKey(Qt::Key_Down);
    ASSERT_NE(form.IfsCheck->currentItem(), nullptr);
    EXPECT_TRUE(form.btnIfProp->isEnabled());
    // The test does not assume which row Down picks; it reads the row back.
    const int chosen = form.IfsCheck->currentRow();
    PressKey(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(SelectChanges, (std::vector<int> {chosen}));
}

TEST_F(AdaptersFormTest, NoAdaptersLeavesAnEmptyListAndPropertiesDisabled)
{
    FakeInterfaceTable empty;
    TVestrelInterfaces none(empty);
    TAdaptersForm form(none);
    form.show();
    EXPECT_EQ(form.IfsCheck->count(), 0);
    EXPECT_FALSE(form.btnIfProp->isEnabled());
    form.btnIfsUpdate->click();
    EXPECT_FALSE(form.btnIfProp->isEnabled());
}

TEST_F(AdaptersFormTest, ClickOnACheckBoxSelectsThatAdapterAndMakesItCurrent)
{
    RecordSelectChanges();
    TAdaptersForm form(*Interfaces);
    form.show();
    ClickCheckBox(form, 1);
    EXPECT_EQ(form.IfsCheck->currentRow(), 1);
    EXPECT_TRUE(form.btnIfProp->isEnabled());
    EXPECT_EQ(Selected(), (std::vector<bool> {false, true}));
    ClickCheckBox(form, 1);
    EXPECT_EQ(Selected(), (std::vector<bool> {false, false}));
    // One notification per toggle.
    EXPECT_EQ(SelectChanges, (std::vector<int> {1, 1}));
}

TEST_F(AdaptersFormTest, SpaceTogglesTheCurrentItem)
{
    RecordSelectChanges();
    TAdaptersForm form(*Interfaces);
    form.show();
    form.IfsCheck->setCurrentRow(0);
    // Only the press is sent; the toggle is expected from it alone.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(form.IfsCheck, &space);
    EXPECT_EQ(Selected(), (std::vector<bool> {true, false}));
    EXPECT_EQ(SelectChanges, (std::vector<int> {0}));
}

TEST_F(AdaptersFormTest, RefreshKeepsMarksOfStayingAdaptersAndDropsTheCurrentItem)
{
    Interfaces->SetSelected(0, true);
    Interfaces->SetSelected(1, true);
    int changes = 0;
    TAdaptersForm form(*Interfaces);
    // Set after the form is built, so the handler can inspect the form's list as it stands during
    // the update.
    Interfaces->OnChange = [&](const TIfaceAdds&, const TIfaceUpds&, const TIfaceDels&) {
        ++changes;
        // The capture hears of the new set before the dialog shows it.
        EXPECT_EQ(form.IfsCheck->count(), 2);
    };
    // A current row is set before the refresh to show that the refresh drops it, which turns
    // properties off.
    form.IfsCheck->setCurrentRow(1);
    Table.RemoveAdapter("eth0");
    Table.AddAdapter("veth1");
    form.btnIfsUpdate->click();
    EXPECT_EQ(changes, 1);
    // Staying adapters come first, then new ones, then the absent but still selected eth0. wlan0
    // keeps its mark.
    ASSERT_EQ(form.IfsCheck->count(), 3);
    EXPECT_EQ(form.IfsCheck->item(0)->text(), "wlan0");
    EXPECT_EQ(form.IfsCheck->item(1)->text(), "veth1");
    EXPECT_EQ(form.IfsCheck->item(2)->text(), "eth0 (нет в системе)") << "selected, so listed after the adapters";
    EXPECT_EQ(Checks(form), (std::vector<bool> {true, false, true}));
    EXPECT_FALSE(form.btnIfProp->isEnabled());
}

// The system's word on adapters refreshes the list while the dialog is open: its rows
// follow, so a check mark set afterwards goes to the adapter it shows, not to the one that
// had that row before. Closed, the dialog hears of refreshes no more.
TEST_F(AdaptersFormTest, RefreshWhileOpenRefillsTheListSoChecksReachTheAdapterShown)
{
    {
        // Never shown, yet the refresh reaches the list. Row 1 is tun0 afterwards, so checking it
        // selects service index 1, tun0, not wlan0, which held row 1 before.
        TAdaptersForm form(*Interfaces);
        Table.RemoveAdapter("eth0");
        Table.AddAdapter("tun0", IF_TYPE_OTHER);
        Interfaces->Refresh();
        ASSERT_EQ(form.IfsCheck->count(), 2);
        EXPECT_EQ(form.IfsCheck->item(1)->text(), "tun0");
        form.IfsCheck->item(1)->setCheckState(Qt::Checked);
        EXPECT_TRUE(Interfaces->GetSelected(1));
        EXPECT_FALSE(Interfaces->GetSelected(0));
    }
    // Destroying the form must clear the service's refresh callback.
    EXPECT_FALSE(Interfaces->OnRefreshed);
}

TEST_F(AdaptersFormTest, FailedRefreshEmptiesTheListInsteadOfShowingGoneAdapters)
{
    TAdaptersForm form(*Interfaces);
    // A nonzero error makes the next read fail. The handler is called directly so its exception
    // reaches the test. The list is still emptied before the throw.
    Table.InterfacesError = 1;
    EXPECT_ANY_THROW(form.btnIfsUpdateClick());
    EXPECT_EQ(form.IfsCheck->count(), 0);
}

// An adapter selected in an earlier run that is gone for good (a removed USB adapter) is
// listed after the adapters, marked as absent and checked: unchecked, it is no longer waited
// for nor kept with the selection, and an adapter of its name that comes later is not
// selected. Checked again before that, it is waited for again. No adapter hears of either.
TEST_F(AdaptersFormTest, AbsentSelectedAdapterIsListedMarkedAndCanBeUnchecked)
{
    Interfaces->SetSelected(0, true);
    // A name missing from the table becomes an absent selection.
    Interfaces->SelectByName("u5x0");
    RecordSelectChanges();
    TAdaptersForm form(*Interfaces);
    form.show();
    ASSERT_TRUE(MakeActive(&form));
    ASSERT_EQ(form.IfsCheck->count(), 3);
    EXPECT_EQ(form.IfsCheck->item(2)->text(), "u5x0 (нет в системе)");
    EXPECT_EQ(Checks(form), (std::vector<bool> {true, false, true}));

    ClickCheckBox(form, 2);
    EXPECT_EQ(form.IfsCheck->currentRow(), 2);
    // The click made the absent row current, but properties stay off.
    EXPECT_FALSE(form.btnIfProp->isEnabled()) << "an absent adapter has no properties to show";
    EXPECT_TRUE(Interfaces->AbsentSelected().isEmpty());
    EXPECT_EQ(Checks(form), (std::vector<bool> {true, false, false})) << "still listed, to be checked again";

    // Space acts on row 2, which the click made current, re-adding the name to the absent
    // selection.
    PressKey(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(Interfaces->AbsentSelected(), QStringList {"u5x0"});
    PressKey(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_TRUE(Interfaces->AbsentSelected().isEmpty());
    // Toggling an absent entry never notifies.
    EXPECT_TRUE(SelectChanges.empty());
    EXPECT_EQ(Selected(), (std::vector<bool> {true, false}));

    // Re-read, the list no longer holds what was unchecked; an adapter of that name that
    // comes is new and unselected.
    Table.AddAdapter("u5x0");
    form.btnIfsUpdate->click();
    ASSERT_EQ(form.IfsCheck->count(), 3);
    EXPECT_EQ(form.IfsCheck->item(2)->text(), "u5x0");
    EXPECT_EQ(Checks(form), (std::vector<bool> {true, false, false}));
    // Selected now has three entries because u5x0 is a real third adapter, unselected.
    EXPECT_EQ(Selected(), (std::vector<bool> {true, false, false}));
}

TEST_F(AdaptersFormTest, ChecksReachARunningCapture)
{
    FakePacketCapture capture;
    TMonitoringPlatform platform;
    platform.Capture = &capture;
    CMonitoringSvc mon(Interfaces.get(), nullptr, nullptr, platform);
    mon.Start();
    ASSERT_TRUE(mon.Active());
    {
        TAdaptersForm form(*Interfaces);
        form.show();
        ClickCheckBox(form, 1);
        // The capture opens only checked devices; row 1 is wlan0.
        EXPECT_EQ(capture.OpenDevices(), std::vector<QString> {"wlan0"});
        ClickCheckBox(form, 0);
        EXPECT_EQ(capture.OpenCount(), 2);
        ClickCheckBox(form, 1);
        // Unchecking wlan0 closes it and leaves eth0 alone.
        EXPECT_EQ(capture.OpenDevices(), std::vector<QString> {"eth0"});

        // A new selected adapter set after a refresh: the capture follows it.
        Table.RemoveAdapter("eth0");
        form.btnIfsUpdate->click();
        EXPECT_EQ(capture.OpenCount(), 0);
        // Row 0 is wlan0, unchecked. Row 1 is eth0, absent but still selected, so nothing is open.
        EXPECT_EQ(Checks(form), (std::vector<bool> {false, true})) << "wlan0, and eth0 waited for";
    }
    // Stopped only after the form is destroyed at the end of the block.
    mon.Stop();
}

TEST_F(AdaptersFormTest, PropertiesShowACopyOfTheCurrentAdapter)
{
    // Adapters[1] is wlan0. Two more addresses give it three, and Refresh is needed for the
    // service to see them and the new speed.
    const auto idx = Table.Adapters[1].Entry.Index;
    Table.AddAddress(idx, 0x0A0A0A0A, 0xFF000000);
    Table.AddAddress(idx, 0x0B0B0B0B, 0xFF000000);
    // 100000000 bps is expected as "100 MBPS".
    Table.Adapters[1].Row.Speed = 100000000;
    Interfaces->Refresh();
    TAdaptersForm form(*Interfaces);
    std::map<QString, QString> shown;
    QString title;
    // Replacing RunModal avoids a blocking exec. The lambda inspects the filled dialog and reports
    // Accepted.
    form.RunModal = [&](QDialog& dialog) {
        title = dialog.windowTitle();
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
            shown[edit->objectName()] = edit->text();
            EXPECT_TRUE(edit->isReadOnly());
        }
        return int(QDialog::Accepted);
    };
    form.IfsCheck->setCurrentRow(1);
    form.btnIfProp->click();
    EXPECT_EQ(title, "Свойства адаптера");
    EXPECT_EQ(shown["txtName"], "wlan0");
    EXPECT_EQ(shown["txtType"], "Ethernet");
    EXPECT_EQ(shown["txtStatus"], "OPERATIONAL");
    EXPECT_EQ(shown["txtMAC"], "02-00-00-00-00-02");
    // Only the first of three addresses.
    EXPECT_EQ(shown["txtIP"], "192.168.1.5");
    EXPECT_EQ(shown["txtMask"], "255.255.0.0");
    EXPECT_EQ(shown["txtSpeed"], "100 MBPS");
}

TEST(AdapterDlgTest, SpeedText)
{
    // Below 2000000 the speed is plain bps. From there it is whole megabits, truncated, so
    // 10500000 gives 10.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 bps"},
        {999999, "999999 bps"},
        {1500000, "1500000 bps"},
        {1999999, "1999999 bps"},
        {2000000, "2 MBPS"},
        {10500000, "10 MBPS"},
        {10000000000ULL, "10000 MBPS"},
    };
    for (const auto& [speed, text] : cases)
        EXPECT_EQ(SpeedText(speed), text) << speed;
}

TEST(AdapterDlgTest, AdapterWithoutAddressesLeavesTheAddressBoxesEmpty)
{
    TIfaceInfo info;
    info.Name = "tun0";
    // A type value with no known name is shown as "Unknown".
    info.IfType = 9999;
    TAdapterDlg dialog;
    // Stale text must be cleared when the adapter has no address.
    dialog.txtIP->setText("stale");
    FillAdapterDlg(dialog, info);
    EXPECT_EQ(dialog.txtName->text(), "tun0");
    EXPECT_EQ(dialog.txtType->text(), "Unknown");
    EXPECT_EQ(dialog.txtIP->text(), "");
    EXPECT_EQ(dialog.txtMask->text(), "");
}

TEST(AdapterDlgTest, EnterAndEscBothCloseWithOk)
{
    TAdapterDlg dialog;
    dialog.show();
    // reject, the Esc path, still leaves the result Accepted. btnClose being the default makes
    // Enter press it.
    dialog.reject();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.btnClose->isDefault());
}

} // namespace
