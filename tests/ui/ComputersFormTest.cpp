/*
 * Drives the computers list dialog and the add-computer dialog against a resolution service built
 * on a fake name lookup and a fake clock. The list reads its first rows from the service, but
 * later changes reach it only as posted notifications, so tests pump the event loop until the
 * expected row count appears. The add dialog is answered through the form's RunModal hook rather
 * than run modally, and the hook records the title and defaults it showed. The last tests type
 * into the address field and check that OK follows whether the address is complete, without
 * anything reaching the crash log.
 */
#include "platform/CrashLog.h"
#include "platform/MonotonicClock.h"
#include "platform/fake_MonotonicClock.h"
#include "platform/fake_NameLookup.h"
#include "resolution/ComputersResolution.h"
#include "ui/dialogs/uComputerAdd.h"
#include "ui/dialogs/uComputersForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <mutex>

namespace {

class ComputersFormTest : public ::testing::Test {
protected:
    // A fresh service for each test, so every test starts with no computers.
    void SetUp() override { Svc = std::make_unique<CComputerResolutionSvc>(Lookup, Clock, 3600.0); }

    // Handles the service's posted notifications until the list shows rows (or 5 s pass).
    static void PumpUntilRows(const TComputersForm& form, int rows)
    {
        // The deadline keeps a missing notification from hanging the test; callers then check the
        // count with ASSERT_EQ.
        QDeadlineTimer deadline(5000);
        while (form.ComputersList->model()->rowCount() != rows && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    static QString Cell(const TComputersForm& form, int row, int column)
    {
        // Display text of the cell, or "" for a row the model does not have, which a test below
        // relies on.
        return form.ComputersList->model()->index(row, column).data().toString();
    }
    void Merge(const QString& name, std::vector<IP4> ips)
    {
        // Goes straight to the service, bypassing the dialog.
        auto computer = std::make_unique<TComputerObject>();
        computer->Name = name;
        computer->IPs = std::move(ips);
        Svc->AddOrUpdate(std::move(computer));
    }
    // Answers the add-computer dialog: optionally types, then OK or Cancel.
    TRunModal Answer(bool ok, const QString& name = {}, const QString& ip = {})
    {
        // Captures by copy, so the hook outlives the call. A null QString, the default, leaves a
        // field as the dialog filled it; an empty non-null one would clear it.
        return [=, this](QDialog& dialog) {
            auto& add = static_cast<TAddComputerDlg&>(dialog);
            // Recorded before any typing, so AddDefaults holds the dialog's own defaults.
            AddTitle = add.windowTitle();
            AddDefaults = add.HostName->text() + " " + add.IPAddress->text();
            if (!name.isNull())
                add.HostName->setText(name);
            if (!ip.isNull())
                add.IPAddress->setText(ip);
            return int(ok ? QDialog::Accepted : QDialog::Rejected);
        };
    }

    FakeNameLookup Lookup;
    FakeMonotonicClock Clock;
    std::unique_ptr<CComputerResolutionSvc> Svc;
    QString AddTitle, AddDefaults;
};

TEST_F(ComputersFormTest, EmptyListGrowsWhenAComputerIsAddedByHand)
{
    TComputersForm form(*Svc);
    EXPECT_EQ(form.windowTitle(), "Список компьютеров");
    auto* header = form.ComputersList->model();
    EXPECT_EQ(header->headerData(0, Qt::Horizontal).toString(), "Хост");
    EXPECT_EQ(header->headerData(1, Qt::Horizontal).toString(), "IP адрес");
    EXPECT_EQ(form.ComputersList->header()->sectionSize(0), 170);
    EXPECT_EQ(form.ComputersList->model()->rowCount(), 0);

    form.RunModal = Answer(true);
    form.btnAddHost->click();
    EXPECT_EQ(AddTitle, "Добавить компьютер");
    EXPECT_EQ(AddDefaults, "localhost 127.0.0.1");
    // The list changes only through the service's notification.
    EXPECT_EQ(form.ComputersList->model()->rowCount(), 0);
    // Handling the posted change is what adds the row.
    PumpUntilRows(form, 1);
    ASSERT_EQ(form.ComputersList->model()->rowCount(), 1);
    EXPECT_EQ(Cell(form, 0, 0), "localhost");
    EXPECT_EQ(Cell(form, 0, 1), "127.0.0.1");
    // Holds the service's recursive lock while reading its computer. A computer added by hand gets
    // RefreshInterval 0.
    const std::lock_guard<std::recursive_mutex> lock(Svc->Lock());
    EXPECT_EQ(Svc->GetComputer(0)->RefreshInterval, 0);
}

TEST_F(ComputersFormTest, TypedNameAndAddressArePassedOnAsTyped)
{
    TComputersForm form(*Svc);
    form.RunModal = Answer(true, "  Build-Srv ", "10.20.30.40");
    form.btnAddHost->click();
    PumpUntilRows(form, 1);
    ASSERT_EQ(form.ComputersList->model()->rowCount(), 1);
    // The spaces around the name stay: nothing between the dialog and the list trims them.
    EXPECT_EQ(Cell(form, 0, 0), "  Build-Srv ");
    EXPECT_EQ(Cell(form, 0, 1), "10.20.30.40");
}

TEST_F(ComputersFormTest, CancelAddsNothing)
{
    TComputersForm form(*Svc);
    form.RunModal = Answer(false, "ghost", "10.0.0.9");
    form.btnAddHost->click();
    // One turn of the event loop, so any notification would be handled before the count is read.
    QCoreApplication::processEvents();
    const std::lock_guard<std::recursive_mutex> lock(Svc->Lock());
    EXPECT_EQ(Svc->Count(), 0);
}

TEST_F(ComputersFormTest, RowsShowTheFirstAddressAndSurviveMissingOnes)
{
    Merge("multi", {0x0A000001, 0x0A000002, 0x0A000003});
    Merge("noaddr", {});
    // Merged before the form exists, so its constructor reads both rows without pumping.
    TComputersForm form(*Svc);
    ASSERT_EQ(form.ComputersList->model()->rowCount(), 2);
    std::map<QString, QString> rows;
    // Keyed by name, because the test does not rely on row order.
    for (int r = 0; r < 2; ++r)
        rows[Cell(form, r, 0)] = Cell(form, r, 1);
    // Only the first of three addresses shows, and a computer with no address gets an empty cell.
    EXPECT_EQ(rows["multi"], "10.0.0.1");
    EXPECT_EQ(rows["noaddr"], "");
}

TEST_F(ComputersFormTest, ARowRemovedBeforeItsNotificationIsEmpty)
{
    Merge("a", {0x0A000001});
    Merge("b", {0x0A000002});
    TComputersForm form(*Svc);
    ASSERT_EQ(form.ComputersList->model()->rowCount(), 2);
    Svc->RemoveComputer("a");
    Svc->RemoveComputer("b");
    // Asked for before the notification is handled: no row, no error.
    EXPECT_EQ(Cell(form, 1, 0), "");
    EXPECT_EQ(Cell(form, 1, 1), "");
    // Once the removals' notifications are handled, both rows go.
    PumpUntilRows(form, 0);
    EXPECT_EQ(form.ComputersList->model()->rowCount(), 0);
}

TEST_F(ComputersFormTest, ReverseLookupsOfTheCaptureAppearWhileOpen)
{
    TComputersForm form(*Svc);
    form.show();
    Lookup.SetAnswer(TLookupKind::AddressToName, "10.1.2.3", {{"fileserver", {0x0A010203}}});
    Svc->RequestIP(0x0A010203);
    PumpUntilRows(form, 1);
    ASSERT_EQ(form.ComputersList->model()->rowCount(), 1);
    EXPECT_EQ(Cell(form, 0, 0), "fileserver");
    EXPECT_EQ(Cell(form, 0, 1), "10.1.2.3");
}

TEST_F(ComputersFormTest, ClosingReleasesTheChangeSlot)
{
    {
        TComputersForm form(*Svc);
        // The form sets the service's OnChange while it exists, and it is empty again once the
        // form is destroyed.
        EXPECT_TRUE(bool(Svc->OnChange));
        form.reject();
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    EXPECT_FALSE(bool(Svc->OnChange));
    // A change after the dialog is gone reaches nobody.
    Merge("late", {0x0A000001});
    // Runs whatever the merge posted, with no form left to receive it.
    QCoreApplication::processEvents();
}

TEST(AddComputerDlgTest, OkOnlyWithACompleteAddress)
{
    TAddComputerDlg dialog;
    EXPECT_EQ(dialog.Address(), 0x7F000001u);
    EXPECT_TRUE(dialog.btnOK->isDefault());
    const std::pair<const char*, bool> cases[] = {
        {"192.168.0.1", true}, {"192.168.0", false}, {"", false}, {"300.1.1.1", false}, {"0.0.0.0", true}};
    for (const auto& [text, ok] : cases) {
        dialog.IPAddress->setText(QString::fromLatin1(text));
        EXPECT_EQ(dialog.btnOK->isEnabled(), ok) << text;
    }
}

// Every key press checks the address typed so far; a half-typed address is an ordinary
// state, not an error for the crash log.
TEST(AddComputerDlgTest, TypingAnAddressLeavesTheCrashLogAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath("Vestrel.log");
    // Saved and restored at the end, so later tests keep their own crash log files.
    const QStringList saved = CrashLogFiles();
    SetCrashLogFiles({log});
    StartExceptionTracking();
    // Tracking must be live, or an empty log would prove nothing.
    ASSERT_TRUE(ThrowHookPresent());

    TAddComputerDlg dialog;
    dialog.show();
    dialog.IPAddress->setFocus();
    dialog.IPAddress->selectAll();
    auto press = [&](int key, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(dialog.IPAddress, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(dialog.IPAddress, &up);
    };
    // With all the text selected, Delete empties the field.
    press(Qt::Key_Delete, {});
    EXPECT_EQ(dialog.IPAddress->text(), "");
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    for (QChar ch : QStringLiteral("10.20.30.4"))
        press(ch == '.' ? Qt::Key_Period : Qt::Key_0 + (ch.unicode() - '0'), QString(ch));
    EXPECT_EQ(dialog.IPAddress->text(), "10.20.30.4");
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    press(Qt::Key_Backspace, {});
    EXPECT_EQ(dialog.IPAddress->text(), "10.20.30.");
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    press(Qt::Key_9, "9");
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    EXPECT_EQ(dialog.Address(), 0x0A141E09u);

    StopExceptionTracking();
    SetCrashLogFiles(saved);
    QFile file(log);
    // The log must not exist; if it does, its contents go into the failure message.
    EXPECT_FALSE(file.exists()) << (file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string());
}

} // namespace
