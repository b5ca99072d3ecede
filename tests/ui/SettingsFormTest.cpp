/*
 * Exercises the settings dialog through a fixture that builds a fake adapter table, a fake packet
 * capture, the interface service and a monitoring service, then a form wired to them whose file
 * and font questions are lambdas returning what the test last stored. WorkingOptions and
 * WorkingFont hold what the dialog edits, CommittedOptions and CommittedFont what was applied. The
 * tests check that clicks change only the working copy, that Apply or OK copies it to the
 * committed one, and that Cancel rolls the working copy back to the last apply. Pages exist only
 * after Prepare or Execute, and RunModal lambdas replace the modal loop so a test can act inside
 * the dialog and choose its result.
 */
#include "capture/MonitoringSvc.h"
#include "net/IntrfcesSvc.h"
#include "platform/Errors.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_PacketSocket.h"
#include "ui/OptionSettings.h"
#include "ui/dialogs/uSettingsForm.h"
#include "ui/dialogs/uSettingsInterface.h"
#include "ui/dialogs/uSettingsOption.h"
#include "ui/ModalDriver.h"

#include "ModalDriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Every test gets a fresh form, but the options and fonts are shared globals, so SetUp and
// TearDown both put them back to the defaults.
class SettingsFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Working and committed start equal, so any difference a test sees comes from the dialog.
        WorkingOptions = CommittedOptions = DefaultOptions();
        WorkingFont() = CommittedFont() = QApplication::font();
        // One adapter gives the interface service a row to list before it is built from the table.
        Table.AddAdapter("eth0");
        Interfaces = std::make_unique<TVestrelInterfaces>(Table);
        // Only the capture is set on the platform, so the monitoring service opens and closes its
        // log on the fake capture.
        TMonitoringPlatform platform;
        platform.Capture = &Capture;
        Mon = std::make_unique<CMonitoringSvc>(Interfaces.get(), nullptr, nullptr, platform);
        Form = std::make_unique<TSettingsForm>(TOptionServices {Interfaces.get(), Mon.get(), nullptr});
        // The save question returns whatever ChosenFile holds when a browse button is clicked, so
        // a test sets it first.
        Form->AskSaveFileName = [this](const QString&) { return ChosenFile; };
        // ChosenFont starts with no family, so the font question reports a cancel until a test
        // assigns a real font; otherwise it hands that font back.
        Form->AskFont = [this](QFont& font) {
            if (ChosenFont.family().isEmpty())
                return false;
            font = ChosenFont;
            return true;
        };
    }
    void TearDown() override
    {
        // The form was built with pointers to Mon and Interfaces, so it is destroyed before the
        // monitoring service.
        Form.reset();
        Mon.reset();
        WorkingOptions = CommittedOptions = DefaultOptions();
        WorkingFont() = CommittedFont() = QApplication::font();
    }

    // The cast yields null while the other page is shown, or when there is no page, which lets
    // tests tell which page is up.
    TSettingsOptionFrame* Options() const { return dynamic_cast<TSettingsOptionFrame*>(Form->Page()); }
    TSettingsInterfaceFrame* Interface() const { return dynamic_cast<TSettingsInterfaceFrame*>(Form->Page()); }
    // Only moves the tree's current item; the page changes on ShowSelectedPage, a click, Space or
    // Enter, as the tests below show.
    void Select(int node) { Form->PagesTree->setCurrentItem(Form->PagesTree->topLevelItem(node)); }
    // Sends the press straight to the tree with no release, which is enough for the page switch
    // the tests check.
    void Key(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(Form->PagesTree, &press);
    }

    FakeInterfaceTable Table;
    FakePacketCapture Capture;
    std::unique_ptr<TVestrelInterfaces> Interfaces;
    std::unique_ptr<CMonitoringSvc> Mon;
    std::unique_ptr<TSettingsForm> Form;
    QString ChosenFile;
    // Empty family marks "no font chosen" for the AskFont lambda.
    QFont ChosenFont {QString()};
};

TEST_F(SettingsFormTest, OpensOnTheOptionsPageFilledFromTheAppliedOptions)
{
    // Options and log file come from the committed copy; the monitor start-up box stays off
    // because MonitorStartup is untouched.
    CommittedOptions.SystemTray = true;
    CommittedOptions.Monitor = true;
    CommittedOptions.MonitorFile = "/var/tmp/applied.log";
    WorkingOptions.NethoodStartup = true;  // never applied: dropped on opening
    WorkingOptions.ComputersFile = "/tmp/stored.log";  // its box is off: kept as stored
    Form->Prepare();
    EXPECT_EQ(Form->windowTitle(), "Настройки");
    EXPECT_FALSE(Form->btnApply->isEnabled());
    EXPECT_FALSE(Form->Modified());
    EXPECT_EQ(Form->PagesTree->topLevelItem(0)->text(0), "Опции");
    EXPECT_EQ(Form->PagesTree->topLevelItem(1)->text(0), "Интерфейсы");
    TSettingsOptionFrame* page = Options();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->TitlePanel->text(), "Настройки");
    EXPECT_FALSE(page->NethoodCheck->isChecked());
    EXPECT_TRUE(page->TrayCheck->isChecked());
    // MonitorCheck follows MonitorStartup, while MonitorLogCheck follows Monitor, which is why
    // their states differ here.
    EXPECT_FALSE(page->MonitorCheck->isChecked());
    EXPECT_TRUE(page->MonitorLogCheck->isChecked());
    EXPECT_EQ(page->MonitorLogEdit->text(), "/var/tmp/applied.log");
    EXPECT_TRUE(page->MonitorLogEdit->isEnabled());
    EXPECT_TRUE(page->btnMonitorLogBrowse->isEnabled());
    EXPECT_FALSE(page->ComputersLogCheck->isChecked());
    EXPECT_EQ(page->ComputersLogEdit->text(), "/tmp/stored.log");
    // With its box off, the computers-log edit and browse button are disabled even though the edit
    // shows the stored name.
    EXPECT_FALSE(page->ComputersLogEdit->isEnabled());
    EXPECT_FALSE(page->btnComputersLogBrowse->isEnabled());
    EXPECT_FALSE(WorkingOptions.NethoodStartup);
    EXPECT_EQ(WorkingOptions.ComputersFile, "/tmp/stored.log");
}

TEST_F(SettingsFormTest, ApplyFollowsTheModifiedMark)
{
    Form->Prepare();
    TSettingsOptionFrame* page = Options();
    // A click changes only the working copy and enables Apply.
    page->TrayCheck->click();
    EXPECT_TRUE(WorkingOptions.SystemTray);
    EXPECT_FALSE(CommittedOptions.SystemTray);
    EXPECT_TRUE(Form->btnApply->isEnabled());
    // Back to the applied value: still marked.
    page->TrayCheck->click();
    EXPECT_TRUE(Form->btnApply->isEnabled());
    page->NethoodCheck->click();
    // Apply copies the working options, tray back off and Nethood on, into the committed ones and
    // clears the mark.
    Form->btnApply->click();
    EXPECT_FALSE(Form->btnApply->isEnabled());
    EXPECT_TRUE(CommittedOptions.NethoodStartup);
    EXPECT_FALSE(CommittedOptions.SystemTray);
    // Start-up options act only at the next start.
    EXPECT_FALSE(Mon->Active());
}

TEST_F(SettingsFormTest, LogBoxesEnableTheirControlsAndApplyOpensAndClosesTheCaptureLog)
{
    QTemporaryDir dir;
    // The logs subdirectory is not created here, so the file existing after Apply shows the log
    // was opened at that path.
    const QString log = dir.filePath("logs/capture.log");
    Form->Prepare();
    TSettingsOptionFrame* page = Options();
    page->MonitorLogCheck->click();
    EXPECT_TRUE(page->MonitorLogEdit->isEnabled());
    EXPECT_TRUE(page->btnMonitorLogBrowse->isEnabled());
    // Set before the click because the browse button asks for the name through AskSaveFileName.
    ChosenFile = log;
    page->btnMonitorLogBrowse->click();
    EXPECT_EQ(page->MonitorLogEdit->text(), log);
    EXPECT_EQ(WorkingOptions.MonitorFile, log);
    EXPECT_FALSE(Mon->LogActive());
    Form->Apply();
    EXPECT_TRUE(Mon->LogActive());
    EXPECT_TRUE(QFileInfo::exists(log));
    EXPECT_EQ(CommittedOptions.MonitorFile, log);

    // Turning the box off and applying closes the capture log again.
    page->MonitorLogCheck->click();
    EXPECT_FALSE(page->MonitorLogEdit->isEnabled());
    Form->Apply();
    EXPECT_FALSE(Mon->LogActive());
}

TEST_F(SettingsFormTest, AFileNameIsAppliedOnlyWhileItsBoxIsOn)
{
    const QString before = CommittedOptions.ComputersFile;
    Form->Prepare();
    TSettingsOptionFrame* page = Options();
    page->ComputersLogCheck->click();
    page->ComputersLogEdit->setText("/tmp/list-a.log");
    page->ComputersLogCheck->click();  // off again before applying
    Form->Apply();
    // Switching the box off before Apply leaves the committed flag and name as they were, while
    // the working copy keeps the typed name for a later switch-on.
    EXPECT_FALSE(CommittedOptions.Computers);
    EXPECT_EQ(CommittedOptions.ComputersFile, before);
    EXPECT_EQ(WorkingOptions.ComputersFile, "/tmp/list-a.log");
    page->ComputersLogCheck->click();
    Form->Apply();
    EXPECT_EQ(CommittedOptions.ComputersFile, "/tmp/list-a.log");
}

// Stored log names whose boxes are off were never applied: opening the dialog and leaving
// it, by Cancel or by OK without an edit, must not replace them with the applied ones.
TEST_F(SettingsFormTest, OpeningAndLeavingKeepsStoredLogNames)
{
    WorkingOptions.MonitorFile = "/srv/custom-capture.log";
    WorkingOptions.ComputersFile = "/srv/custom-computers.log";
    // Commits the stored names while both boxes are off, so they become the applied names that
    // Prepare must keep.
    ApplyOptionSettings({Interfaces.get(), Mon.get(), nullptr});
    const TOptions stored = WorkingOptions;
    // Runs the same check once cancelled and once accepted without an edit.
    for (int result : {int(QDialog::Rejected), int(QDialog::Accepted)}) {
        Form->RunModal = [&](QDialog&) {
            // The edit still shows the stored name although its box is off.
            EXPECT_EQ(Options()->MonitorLogEdit->text(), "/srv/custom-capture.log");
            return result;
        };
        Form->Execute();
        EXPECT_EQ(WorkingOptions.MonitorFile, stored.MonitorFile);
        EXPECT_EQ(WorkingOptions.ComputersFile, stored.ComputersFile);
    }
    // Switched on and applied, the stored name is the one taken.
    Form->RunModal = [this](QDialog&) {
        Options()->MonitorLogCheck->click();
        return int(QDialog::Accepted);
    };
    QTemporaryDir dir;
    // Set before Execute, this name is kept since the box is off; the click inside the dialog
    // switches it on and OK applies it.
    WorkingOptions.MonitorFile = dir.filePath("capture.log");
    EXPECT_TRUE(Form->Execute());
    EXPECT_EQ(CommittedOptions.MonitorFile, dir.filePath("capture.log"));
}

// The logs are appended to: choosing an existing file asks first whether to add the events
// to its end (never Qt's offer to replace it); a No leaves the dialog open and the log as
// it was, a Yes takes the file, whose bytes stay as they are.
TEST_F(SettingsFormTest, TheLogBrowseButtonsAskBeforeTakingAnExistingFileAndNeverReplaceIt)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("notes.txt");
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Shopping list\nmilk\nbread, eggs and the rest");
    }
    FakeMessageBox boxes;
    // A form whose message boxes go to the fake, which answers from a queue and records each box
    // shown.
    Form = std::make_unique<TSettingsForm>(TOptionServices {Interfaces.get(), Mon.get(), nullptr, &boxes});
    Form->Prepare();
    int questions = 0;
    // The same No-then-Yes sequence runs for the capture-log row and the computers-log row.
    for (auto [check, browse, edit] : {std::tuple {Options()->MonitorLogCheck, Options()->btnMonitorLogBrowse,
                                           Options()->MonitorLogEdit},
             std::tuple {Options()->ComputersLogCheck, Options()->btnComputersLogBrowse, Options()->ComputersLogEdit}}) {
        check->click();
        const QString before = edit->text();
        int leftOpen = 0;
        boxes.QueueAnswer(TMsgResult::No);
        // questions counts the questions Qt itself would ask, and leftOpen counts the picks after
        // which the save dialog stayed open.
        BrowseAndPick(browse, existing, questions, &leftOpen);
        EXPECT_EQ(leftOpen, 1) << "a No leaves the dialog open";
        EXPECT_EQ(edit->text(), before);
        boxes.QueueAnswer(TMsgResult::Yes);
        BrowseAndPick(browse, existing, questions, &leftOpen);
        EXPECT_EQ(leftOpen, 1);
        EXPECT_EQ(edit->text(), existing);
    }
    EXPECT_EQ(questions, 0) << "Qt's question offers to replace the file";
    // Two rows with two picks each give four boxes.
    ASSERT_EQ(boxes.ShownCount(), 4);
    for (const TShownMessage& shown : boxes.Shown()) {
        EXPECT_TRUE(shown.Text.contains(existing)) << shown.Text.toStdString();
        EXPECT_TRUE(shown.Text.contains("дописываться в его конец")) << shown.Text.toStdString();
        EXPECT_EQ(shown.Buttons, TMsgButtons::YesNo);
    }
    // A new name asks nothing.
    BrowseAndPick(Options()->btnMonitorLogBrowse, dir.filePath("new.log"), questions);
    EXPECT_EQ(Options()->MonitorLogEdit->text(), dir.filePath("new.log"));
    EXPECT_EQ(boxes.ShownCount(), 4);
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Taking the file for appending leaves its bytes unchanged.
    EXPECT_EQ(file.readAll(), "Shopping list\nmilk\nbread, eggs and the rest");
}

TEST_F(SettingsFormTest, CancelDropsWhatWasNotAppliedAndOkApplies)
{
    // Edits made inside the modal run are dropped by the Rejected result.
    Form->RunModal = [this](QDialog&) {
        Options()->TrayCheck->click();
        Options()->MonitorLogEdit->setText("/tmp/x.log");
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(Form->Execute());
    EXPECT_FALSE(CommittedOptions.SystemTray);
    // Nothing cancelled is left to be written at exit.
    EXPECT_FALSE(WorkingOptions.SystemTray);
    // The typed log name is dropped too, and the working name matches the committed one again.
    EXPECT_EQ(WorkingOptions.MonitorFile, CommittedOptions.MonitorFile);

    Form->RunModal = [this](QDialog&) {
        Options()->TrayCheck->click();
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(Form->Execute());
    EXPECT_TRUE(CommittedOptions.SystemTray);

    // What Apply took stays after a Cancel; what came after it goes.
    Form->RunModal = [this](QDialog&) {
        Options()->NethoodCheck->click();
        Form->btnApply->click();
        Options()->MonitorCheck->click();
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(Form->Execute());
    // The Nethood change was applied mid-session, so Cancel keeps it; the monitor start-up click
    // came after Apply and is dropped.
    EXPECT_TRUE(WorkingOptions.NethoodStartup);
    EXPECT_TRUE(CommittedOptions.NethoodStartup);
    EXPECT_FALSE(WorkingOptions.MonitorStartup);
}

TEST_F(SettingsFormTest, TreeClickAndSpaceOrEnterSwitchPagesArrowsDoNot)
{
    Form->Prepare();
    Form->show();
    // The tree now points at Interfaces while Options is still shown; neither that nor Down
    // switches the page.
    Select(1);
    Key(Qt::Key_Down);
    EXPECT_NE(Options(), nullptr) << "moving the selection alone keeps the page";
    // Space switches to the selected page, and Return does the same below.
    Key(Qt::Key_Space);
    ASSERT_NE(Interface(), nullptr);
    EXPECT_EQ(Interface()->TitlePanel->text(), "Интерфейсы");
    EXPECT_EQ(Interface()->FontEdit->text(), "Пример текста");
    Select(0);
    Key(Qt::Key_Return);
    EXPECT_NE(Options(), nullptr);
    Select(1);
    // Emitting the signal directly stands in for a mouse click on the node.
    emit Form->PagesTree->itemClicked(Form->PagesTree->topLevelItem(1), 0);
    EXPECT_NE(Interface(), nullptr);
}

// Where Tab takes the keyboard in the shown dialog, from the tree round to the tree.
std::vector<QWidget*> TabRound(QWidget* start)
{
    std::vector<QWidget*> visited;
    // The round starts from the given widget with keyboard focus.
    start->setFocus(Qt::TabFocusReason);
    // Stops when focus is lost or after 60 steps, so a chain that never returns to the start
    // cannot loop forever.
    for (QWidget* focus = QApplication::focusWidget(); focus && visited.size() < 60;) {
        visited.push_back(focus);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
        // The release goes to whatever holds focus after the press.
        QApplication::sendEvent(QApplication::focusWidget(), &release);
        focus = QApplication::focusWidget();
        if (focus == start)
            break;
    }
    return visited;
}

// Tab goes tree, the page's controls, then OK, Отмена and Применить (while it is enabled),
// on either page.
TEST_F(SettingsFormTest, TabGoesTreePageControlsThenTheButtons)
{
    Form->show();
    // Focus moves on Tab only in the active window, so the test stops if the form cannot be made
    // active.
    ASSERT_TRUE(MakeActive(Form.get()));
    for (int node : {0, 1}) {
        Form->Prepare();
        Select(node);
        Key(Qt::Key_Space);
        QWidget* page = Form->Page();
        ASSERT_NE(page, nullptr);
        for (bool applyOn : {false, true}) {
            // Marking the form modified enables Apply, which only then is expected in the tab
            // chain.
            if (applyOn)
                Form->SetModified();
            const std::vector<QWidget*> round = TabRound(Form->PagesTree);
            std::string names;
            for (QWidget* w : round)
                names += w->objectName().toStdString() + " ";
            SCOPED_TRACE(names);
            std::vector<QWidget*> buttons {Form->btnOk, Form->btnCancel};
            if (applyOn)
                buttons.push_back(Form->btnApply);
            // With two buttons the round must hold at least five widgets: the tree, two buttons
            // and at least two page controls.
            ASSERT_GT(round.size(), 2 + buttons.size()) << node;
            EXPECT_EQ(round.front(), Form->PagesTree);
            // For a round of seven with three buttons, pageEnd is 4: entries 1 to 3 must lie
            // inside the page and 4 to 6 be the buttons in order.
            const std::size_t pageEnd = round.size() - buttons.size();
            for (std::size_t i = 1; i < pageEnd; ++i)
                EXPECT_TRUE(page->isAncestorOf(round[i])) << node << " step " << i << " "
                                                          << round[i]->metaObject()->className();
            EXPECT_EQ(std::vector<QWidget*>(round.begin() + std::ptrdiff_t(pageEnd), round.end()), buttons)
                << node << (applyOn ? " with Применить" : "");
        }
    }
}

TEST_F(SettingsFormTest, EditsSurviveSwitchingPagesWhileModified)
{
    Form->Prepare();
    // The change goes into the working options at once, so the rebuilt page shows it after
    // switching back.
    Options()->MonitorCheck->click();
    Select(1);
    Form->ShowSelectedPage();
    Select(0);
    Form->ShowSelectedPage();
    EXPECT_TRUE(Options()->MonitorCheck->isChecked());
    EXPECT_TRUE(WorkingOptions.MonitorStartup);
}

TEST_F(SettingsFormTest, FontChoiceMarksModifiedAndApplyCommitsIt)
{
    Form->Prepare();
    Select(1);
    Form->ShowSelectedPage();
    TSettingsInterfaceFrame* page = Interface();
    ASSERT_NE(page, nullptr);
    page->btnFontSelect->click();  // cancelled
    EXPECT_FALSE(Form->Modified());
    // With a real font set, the next click takes it, marks the form modified and applies it to the
    // sample edit, but not to the committed font.
    ChosenFont = QFont("Courier", 15);
    page->btnFontSelect->click();
    EXPECT_TRUE(Form->btnApply->isEnabled());
    EXPECT_EQ(WorkingFont().pointSize(), 15);
    EXPECT_EQ(page->FontEdit->font().pointSize(), 15);
    EXPECT_NE(CommittedFont().pointSize(), 15);
    Form->Apply();
    EXPECT_EQ(CommittedFont().pointSize(), 15);
}

TEST_F(SettingsFormTest, APageThatCannotBeBuiltLeavesThePageAreaEmpty)
{
    // Building page 1 throws, while page 0 gets a plain widget.
    Form->CreatePage = [](int stateIndex) -> QWidget* {
        if (stateIndex == 1)
            throw Exception("no fonts");
        return new QWidget;
    };
    Form->Prepare();
    ASSERT_NE(Form->Page(), nullptr);
    Select(1);
    Form->ShowSelectedPage();
    // After the failed build no page is shown, and selecting page 0 builds a page again.
    EXPECT_EQ(Form->Page(), nullptr);
    Select(0);
    Form->ShowSelectedPage();
    EXPECT_NE(Form->Page(), nullptr);
}

} // namespace
