// The main window's service actions open their dialogs on the services, and the language
// files beside the program are reported during start-up.
#include "ModalDriver.h"

#include "net/IntrfcesSvc.h"
#include "platform/MonotonicClock.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_MonotonicClock.h"
#include "platform/fake_NameLookup.h"
#include "platform/fake_SettingsStore.h"
#include "platform/fake_ShellOpen.h"
#include "resolution/ComputersResolution.h"
#include "ui/OptionSettings.h"
#include "ui/dialogs/uAbout.h"
#include "ui/dialogs/uAdaptersForm.h"
#include "ui/dialogs/uComputersForm.h"
#include "ui/main/uMainForm.h"
#include "ui/dialogs/uSettingsForm.h"
#include "ui/dialogs/uSettingsOption.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// An environment with two adapters in its fake interface table. Its slots build the interfaces and
// computers services into members, and it has no monitoring service. The tests set Folder and Help
// when the start-up or help behaviour is what they check.
class TDialogsEnv : public TMainFormEnv {
public:
    TDialogsEnv()
    {
        // Added before any form exists, so the interfaces service built from Table when its slot
        // starts sees both adapters.
        Table.AddAdapter("eth0");
        Table.AddAdapter("wlan0");
    }

    std::vector<TServiceSlot> ServiceSlots() override
    {
        // Each slot pairs a name with a start lambda that builds the service into a member and a
        // stop lambda that resets it. Between a stop and the next start, Interfaces() and
        // Computers() return null.
        return {{"Interfaces", [this] { Ifs = std::make_unique<TVestrelInterfaces>(Table); }, [this] { Ifs.reset(); }, 1},
            {"Computers", [this] { Comps = std::make_unique<CComputerResolutionSvc>(Lookup, Clock, 3600.0); },
                [this] { Comps.reset(); }, 0}};
    }
    ISettingsStore& Settings() override { return Store; }
    std::vector<TSettingsGroupSlot> SettingsGroups() override { return {}; }
    IMessageBox& Boxes() override { return Box; }
    QString AskOpenFileName() override { return {}; }
    QString AskSaveFileName() override { return {}; }
    // There is no live list here, so actions that need monitoring have nothing to act on.
    CMonitoringSvc* Monitoring() override { return nullptr; }
    TVestrelInterfaces* Interfaces() override { return Ifs.get(); }
    CComputerResolutionSvc* Computers() override { return Comps.get(); }
    IShellOpen& Shell() override { return ShellDouble; }
    QString LocalesFolder() override { return Folder; }
    QString HelpFile() override { return Help; }

    FakeInterfaceTable Table;
    FakeNameLookup Lookup;
    FakeMonotonicClock Clock;
    FakeSettingsStore Store;
    FakeMessageBox Box;
    FakeShellOpen ShellDouble;
    QString Folder;
    QString Help;
    std::unique_ptr<TVestrelInterfaces> Ifs;
    std::unique_ptr<CComputerResolutionSvc> Comps;
};

class DialogActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // WorkingOptions and CommittedOptions are globals. They are reset before the form is built
        // and again after it is gone, so options committed by one test's Settings dialog never
        // reach the next test.
        WorkingOptions = CommittedOptions = DefaultOptions();
        Form = std::make_unique<TMainForm>(Env);
        ASSERT_TRUE(Form->FormCreate());
    }
    void TearDown() override
    {
        // The form goes first, so the options are restored after anything it does while being
        // destroyed.
        Form.reset();
        WorkingOptions = CommittedOptions = DefaultOptions();
    }

    TDialogsEnv Env;
    std::unique_ptr<TMainForm> Form;
    // Set from inside the modal handler, because the dialog no longer exists once trigger()
    // returns.
    QString Opened;
};

TEST_F(DialogActionsTest, AdapterSelectionGoesStraightToTheAdapterList)
{
    ASSERT_TRUE(Form->aAdapterSelect->isEnabled());
    // The handler is set before the action fires, because the dialog runs modally inside
    // trigger(). By the time trigger() returns, the handler has checked the dialog and closed it.
    DriveNextModal([this](QWidget* modal) {
        auto* form = dynamic_cast<TAdaptersForm*>(modal);
        ASSERT_NE(form, nullptr);
        Opened = form->windowTitle();
        ASSERT_EQ(form->IfsCheck->count(), 2);
        // Only row 1 is checked before Ok, so afterwards the service reports index 1 selected and
        // index 0 not.
        form->IfsCheck->item(1)->setCheckState(Qt::Checked);
        form->btnOk->click();
    });
    Form->aAdapterSelect->trigger();
    EXPECT_EQ(Opened, "Выбор сетевых интерфейсов");
    EXPECT_TRUE(Env.Ifs->GetSelected(1));
    EXPECT_FALSE(Env.Ifs->GetSelected(0));
}

TEST_F(DialogActionsTest, TheAddressesButtonOpensTheComputersListAndClosingFreesItsSlot)
{
    ASSERT_TRUE(Form->aComputersList->isEnabled());
    ASSERT_TRUE(Form->ExpressButtons[3]->isEnabled());
    DriveNextModal([this](QWidget* modal) {
        auto* form = dynamic_cast<TComputersForm*>(modal);
        ASSERT_NE(form, nullptr);
        Opened = form->windowTitle();
        // While the computers form is open it holds the service's OnChange; closing it must clear
        // that, as checked after the click.
        EXPECT_TRUE(bool(Env.Comps->OnChange));
        form->btnClose->click();
    });
    Form->ExpressButtons[3]->click();
    EXPECT_EQ(Opened, "Список компьютеров");
    EXPECT_FALSE(bool(Env.Comps->OnChange));
}

TEST_F(DialogActionsTest, SettingsConfirmedWithOkAreApplied)
{
    DriveNextModal([this](QWidget* modal) {
        auto* form = dynamic_cast<TSettingsForm*>(modal);
        ASSERT_NE(form, nullptr);
        auto* page = dynamic_cast<TSettingsOptionFrame*>(form->Page());
        ASSERT_NE(page, nullptr);
        // One click from the DefaultOptions set in SetUp turns SystemTray on, and Ok commits it to
        // CommittedOptions.
        page->TrayCheck->click();
        form->btnOk->click();
    });
    Form->aSettings->trigger();
    EXPECT_TRUE(CommittedOptions.SystemTray);
}

TEST_F(DialogActionsTest, AboutOpensItsLinksThroughTheShell)
{
    DriveNextModal([this](QWidget* modal) {
        auto* about = dynamic_cast<TfmAbout*>(modal);
        ASSERT_NE(about, nullptr);
        // The link is emitted as if clicked; the shell double records each URL it is asked to
        // open.
        emit about->JvLinkLabel3->linkActivated(kAboutSupportMail);
        about->btnClose->click();
    });
    Form->aAbout->trigger();
    EXPECT_EQ(Env.ShellDouble.Opened, QStringList {kAboutSupportMail});
}

// The help file opens through the shell the environment gives, as the About box's links do.
TEST(DialogHelpTest, TheHelpFileOpensThroughTheShell)
{
    // A plain test rather than the fixture, because Help must be set before the form is created.
    TDialogsEnv env;
    env.Help = QStringLiteral("/opt/vestrel/vestrel.chm");
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    // The actions' enabled state is only checked once UpdateActions has worked it out.
    form.UpdateActions();
    ASSERT_TRUE(form.actHelp->isEnabled());
    form.actHelp->trigger();
    // The absolute path is opened as a file URL: the file scheme followed by the same path.
    EXPECT_EQ(env.ShellDouble.Opened, QStringList {QStringLiteral("file:///opt/vestrel/vestrel.chm")});
}

TEST(DialogStartUpTest, LanguageFilesBesideTheProgramAreReportedAtStartUp)
{
    QTemporaryDir dir;
    // An empty file is enough, since only its name and location are reported. The single box shows
    // the text "name: full path" under the caption Vestrel.
    QFile file(dir.filePath("Vestrel_ru.loc"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TDialogsEnv env;
    env.Folder = dir.path();
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    ASSERT_EQ(env.Box.ShownCount(), 1);
    EXPECT_EQ(env.Box.Shown()[0].Text, "Vestrel_ru.loc: " + dir.filePath("Vestrel_ru.loc"));
    EXPECT_EQ(env.Box.Shown()[0].Caption, "Vestrel");
}

} // namespace
