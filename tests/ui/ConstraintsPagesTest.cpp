/*
 * Tests the address, MAC, resource and action pages of the constraints editor against doubles. A
 * real CComputerResolutionSvc runs on a fake name lookup and clock, and a CPhysResolutionSvc runs
 * on fake interface and ARP tables. PagesFixture passes both services to the form, and its OnPage
 * runs the editor on Target with one page shown, then rejects. Each test therefore checks the
 * working copy, and the caller's set only through a later opening. The tests also cover the
 * address edit's parsing, the computer picker, turning folders into masks (SMB mounts included)
 * and the remembered last entries that carry from one opening to the next.
 */
#include "ui/ConstraintsFixture.h"

#include "capture/VestrelItem.h"
#include "net/IntrfcesSvc.h"
#include "platform/fake_ArpTable.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_MonotonicClock.h"
#include "platform/fake_NameLookup.h"
#include "platform/MonotonicClock.h"
#include "resolution/ComputersResolution.h"
#include "resolution/PhysResolution.h"
#include "ui/constraints/uConstraintsAction.h"
#include "ui/constraints/uConstraintsIP.h"
#include "ui/constraints/uConstraintsIPAdd.h"
#include "ui/constraints/uConstraintsMAC.h"
#include "ui/constraints/uConstraintsResource.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTreeView>

#include <mutex>

namespace {

// Sends only a press, with no release or text, as the page keys F2 and F3 need.
void Key(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// Packs the first octet into the top byte, so Ip(10, 0, 0, 5) is 0x0A000005. It is constexpr so
// that it can fill the tables below.
constexpr IP4 Ip(int a, int b, int c, int d) { return IP4(a) << 24 | IP4(b) << 16 | IP4(c) << 8 | IP4(d); }

// The editor with a computer-name service and a MAC cache on doubles.
class PagesFixture : public ConstraintsFixture {
protected:
    FakeNameLookup Lookup;
    FakeMonotonicClock Clock;
    std::unique_ptr<CComputerResolutionSvc> Computers;
    FakeInterfaceTable Interfaces;
    FakeArpTable Arp;
    std::unique_ptr<TVestrelInterfaces> Adapters;
    std::unique_ptr<CPhysResolutionSvc> Phys;
    TItemConstraints Target;

    void SetUp() override
    {
        // The services are built in SetUp, after the doubles they are given exist.
        Computers = std::make_unique<CComputerResolutionSvc>(Lookup, Clock, 3600.0);
        Adapters = std::make_unique<TVestrelInterfaces>(Interfaces);
        // The two ARP rows link addresses .9 and .11 to the MACs that the MAC page tests resolve.
        Arp.AddRow(Ip(10, 0, 0, 9), {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
        Arp.AddRow(Ip(10, 0, 0, 11), {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x60});
        Phys = std::make_unique<CPhysResolutionSvc>(*Adapters, Arp, Clock);
    }

    // The services are released first, while the doubles they were built on still exist. Then the
    // base checks that no driver was left.
    void TearDown() override
    {
        Phys.reset();
        Computers.reset();
        ConstraintsFixture::TearDown();
    }

    // This hides the base Env, which is not virtual. RunEditor still calls the base one, so the
    // pages get the services only through OnPage.
    TConstraintsEnv Env()
    {
        TConstraintsEnv env = ConstraintsFixture::Env();
        env.Computers = Computers.get();
        env.Phys = Phys.get();
        return env;
    }

    // Each call builds a new form. Its driver rejects, so Target is never changed by the work.
    // Drivers that the work queues for nested dialogs go behind this one.
    template <class TPage>
    void OnPage(int pageNumber, const std::function<void(TConstraintsForm&, TPage&)>& work)
    {
        TConstraintsForm form(Env());
        Modals.push_front([&](QDialog&) {
            work(form, ShowPage<TPage>(form, pageNumber));
            return int(QDialog::Rejected);
        });
        form.Execute(Target, CountingTemplate());
    }

    // Hands ownership of a new computer record to the service.
    void AddComputer(const QString& name, std::vector<IP4> ips)
    {
        auto computer = std::make_unique<TComputerObject>();
        computer->Name = name;
        computer->IPs = std::move(ips);
        Computers->AddOrUpdate(std::move(computer));
    }
};

// ---------------------------------------------------------------------------------------
// Address page and computer picker

using IPPageTest = PagesFixture;

TEST_F(IPPageTest, RowsShowTheComputerNameWhereKnown)
{
    Computers->AddComputer(QStringLiteral("srv1"), Ip(10, 0, 0, 5), 0);
    Target.AddIP({true, Ip(10, 0, 0, 5)});
    Target.AddIP({false, Ip(10, 0, 0, 7)});
    OnPage<TIPConstraintsFrame>(2, [&](TConstraintsForm& form, TIPConstraintsFrame& page) {
        EXPECT_EQ(page.TitlePanel->text(), "Компьютеры");
        // Painting the list is what asks for the unknown address's name, and only for it.
        form.resize(700, 450);
        form.show();
        page.CondList->grab();
        for (int i = 0; i < 500 && Lookup.CountOf(TLookupKind::AddressToName, QStringLiteral("10.0.0.7")) == 0; ++i)
            QThread::msleep(10);
        EXPECT_EQ(Lookup.CountOf(TLookupKind::AddressToName, QStringLiteral("10.0.0.7")), 1);
        EXPECT_EQ(Lookup.CountOf(TLookupKind::AddressToName, QStringLiteral("10.0.0.5")), 0);
        // What the list shows: name (or the address) and address, and the side's image.
        const QAbstractItemModel* shown = page.CondList->model();
        auto cells = [shown](int row) {
            return QStringList {shown->index(row, 0).data().toString(), shown->index(row, 1).data().toString()};
        };
        EXPECT_EQ(cells(0), QStringList({"srv1", "10.0.0.5"}));
        // An unknown name is shown as the address in both columns.
        EXPECT_EQ(cells(1), QStringList({"10.0.0.7", "10.0.0.7"}));
        // IsSource true shows image 0 and false shows image 1.
        EXPECT_EQ(page.RowImage(0), 0);
        EXPECT_EQ(page.RowImage(1), 1);
    });
}

// A fresh page's address edit starts at 192.168.0.1. Add appends a destination condition and
// selects it, and mode index 1 means destination.
TEST_F(IPPageTest, AddIPAppendsADestConditionAndSelectsIt)
{
    OnPage<TIPConstraintsFrame>(2, [&](TConstraintsForm& form, TIPConstraintsFrame& page) {
        EXPECT_EQ(page.IPAddress->Address(), Ip(192, 168, 0, 1));
        page.btnAddIP->click();
        ASSERT_EQ(form.Working().IPCount(), 1);
        EXPECT_FALSE(form.Working().GetIP(0)->IsSource);
        EXPECT_EQ(form.Working().GetIP(0)->IP, Ip(192, 168, 0, 1));
        EXPECT_EQ(page.SelectedRow(), 0);
        EXPECT_TRUE(page.ConstraintModeGroup->isEnabled());
        EXPECT_EQ(page.ConstraintModeGroup->ItemIndex(), 1);
        EXPECT_TRUE(form.btnApply->isEnabled());
        // F3 makes it a source condition.
        Key(page.CondList, Qt::Key_F3);
        EXPECT_TRUE(form.Working().GetIP(0)->IsSource);
        EXPECT_EQ(page.RowImage(0), 0);
    });
}

// Address() gives a number for any text. Empty text or bare dots give 0, missing octets count as
// 0, an octet above 255 becomes 255, and leading zeros are read as decimal, so "010" gives 10.
TEST(IPAddressEditTest, EveryTextGivesAnAddress)
{
    const std::pair<const char*, IP4> cases[] = {{"10.1.2.3", Ip(10, 1, 2, 3)}, {"", 0}, {"...", 0},
        {"1.2", Ip(1, 2, 0, 0)}, {"300.1.1.1", Ip(255, 1, 1, 1)}, {"192.168.000.010", Ip(192, 168, 0, 10)}};
    TIPAddressEdit edit;
    for (const auto& [text, address] : cases) {
        edit.setText(QString::fromLatin1(text));
        EXPECT_EQ(edit.Address(), address) << text;
    }
}

// alpha has three addresses and bare has none, whose address cell is empty. The picker is run
// three times: accepted with no row selected, rejected with alpha selected, and accepted with
// alpha. Only the last one adds, writing each of alpha's addresses in order as a destination.
TEST_F(IPPageTest, PickerAddsEveryAddressOfTheChosenComputer)
{
    AddComputer(QStringLiteral("alpha"), {Ip(10, 0, 0, 1), Ip(10, 0, 0, 2), Ip(10, 0, 0, 3)});
    AddComputer(QStringLiteral("bare"), {});
    OnPage<TIPConstraintsFrame>(2, [&](TConstraintsForm& form, TIPConstraintsFrame& page) {
        // No row selected: nothing, and no change reported.
        Modals.push_back(Accepting<TAddIPForm>([](TAddIPForm& picker) {
            EXPECT_EQ(picker.windowTitle(), "Добавить IP");
            EXPECT_EQ(picker.Model->rowCount(), 2);
            EXPECT_EQ(picker.Model->index(0, 0).data().toString(), "alpha");
            EXPECT_EQ(picker.Model->index(0, 1).data().toString(), "10.0.0.1");
            EXPECT_EQ(picker.Model->index(1, 1).data().toString(), "");
        }));
        page.btnAdd->click();
        EXPECT_EQ(form.Working().IPCount(), 0);
        EXPECT_FALSE(form.ConstraintsModified());

        // A cancelled picker adds nothing either.
        Modals.push_back([](QDialog& dialog) {
            static_cast<TAddIPForm&>(dialog).SelectIndex(0);
            return int(QDialog::Rejected);
        });
        page.btnAdd->click();
        EXPECT_EQ(form.Working().IPCount(), 0);

        Modals.push_back(Accepting<TAddIPForm>([](TAddIPForm& picker) { picker.SelectIndex(0); }));
        page.btnAdd->click();
        ASSERT_EQ(form.Working().IPCount(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FALSE(form.Working().GetIP(i)->IsSource);
            EXPECT_EQ(form.Working().GetIP(i)->IP, Ip(10, 0, 0, 1 + i));
        }
        EXPECT_EQ(page.SelectedRow(), -1);
        EXPECT_EQ(page.CondList->model()->rowCount(), 3);
    });
}

// Choosing a computer with no addresses still counts as a change, even though no row is added.
TEST_F(IPPageTest, AComputerWithoutAddressesStillCountsAsAChange)
{
    AddComputer(QStringLiteral("bare"), {});
    OnPage<TIPConstraintsFrame>(2, [&](TConstraintsForm& form, TIPConstraintsFrame& page) {
        Modals.push_back(Accepting<TAddIPForm>([](TAddIPForm& picker) { picker.SelectIndex(0); }));
        page.btnAdd->click();
        EXPECT_EQ(form.Working().IPCount(), 0);
        EXPECT_TRUE(form.ConstraintsModified());
    });
}

// The selected computer is removed while the picker is open. Nothing is added and no change is
// reported, unlike the case of a computer that has no addresses.
TEST_F(IPPageTest, AComputerGoneWhileThePickerWasOpenAddsNothing)
{
    AddComputer(QStringLiteral("alpha"), {Ip(10, 0, 0, 1)});
    AddComputer(QStringLiteral("beta"), {Ip(10, 0, 0, 2)});
    OnPage<TIPConstraintsFrame>(2, [&](TConstraintsForm& form, TIPConstraintsFrame& page) {
        Modals.push_back(Accepting<TAddIPForm>([&](TAddIPForm& picker) {
            picker.SelectIndex(1);
            Computers->RemoveComputer(QStringLiteral("beta"));
        }));
        page.btnAdd->click();
        EXPECT_EQ(form.Working().IPCount(), 0);
        EXPECT_FALSE(form.ConstraintsModified());
    });
}

// The first sendPostedEvents delivers alpha's queued notice before the picker exists. After that,
// the picker sees beta only once the posted events are delivered. The OnChange set up beforehand
// must be empty once the picker is destroyed.
TEST_F(IPPageTest, PickerFollowsTheServiceWhileOpen)
{
    AddComputer(QStringLiteral("alpha"), {Ip(10, 0, 0, 1)});
    QCoreApplication::sendPostedEvents();
    Computers->OnChange = [](CComputerResolutionSvc*) {};
    {
        TAddIPForm picker(Computers.get());
        EXPECT_EQ(picker.Model->rowCount(), 1);
        AddComputer(QStringLiteral("beta"), {Ip(10, 0, 0, 2)});
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(picker.Model->rowCount(), 2);
    }
    EXPECT_FALSE(Computers->OnChange);
}

// ---------------------------------------------------------------------------------------
// MAC page

class MACPageTest : public PagesFixture {
protected:
    // LastMACText outlives each OnPage. Clearing it keeps an entry from one test out of the next.
    void SetUp() override
    {
        PagesFixture::SetUp();
        LastMACText.clear();
    }
};

// MAC ...5E resolves through ARP to .9, which has the name srv2. MAC ...60 resolves to .11, which
// has no name, so its address fills both columns. The third MAC is not in the ARP table and shows
// "Undefined".
TEST_F(MACPageTest, RowsResolveThroughTheARPCacheAndTheNameService)
{
    Computers->AddComputer(QStringLiteral("srv2"), Ip(10, 0, 0, 9), 0);
    Target.AddMAC({false, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}});
    Target.AddMAC({true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x60}});
    Target.AddMAC({true, {0x02, 0, 0, 0, 0, 1}});
    OnPage<TMACConstraintsFrame>(3, [&](TConstraintsForm&, TMACConstraintsFrame& page) {
        EXPECT_EQ(page.TitlePanel->text(), " MAC Адреса");
        EXPECT_EQ(page.RowTexts(0), QStringList({"00-1A-2B-3C-4D-5E", "srv2", "10.0.0.9"}));
        EXPECT_EQ(page.RowImage(0), 1);
        EXPECT_EQ(page.RowTexts(1), QStringList({"00-1A-2B-3C-4D-60", "10.0.0.11", "10.0.0.11"}));
        EXPECT_EQ(page.RowTexts(2), QStringList({"02-00-00-00-00-01", "Undefined", "Undefined"}));
        EXPECT_EQ(page.RowImage(2), 0);
    });
}

// The edit shows the digits grouped with dashes, in the case they were typed in. The stored MAC is
// formatted in upper case, and LastMACText keeps the raw digits. The second opening starts with
// them already in the edit.
TEST_F(MACPageTest, AddMACTakesTwelveHexDigits)
{
    OnPage<TMACConstraintsFrame>(3, [&](TConstraintsForm& form, TMACConstraintsFrame& page) {
        page.MACEdit->setText(QStringLiteral("001a2b3c4d5e"));
        EXPECT_EQ(page.MACEdit->displayText(), "00-1a-2b-3c-4d-5e");
        page.btnAddMAC->click();
        ASSERT_EQ(form.Working().MACCount(), 1);
        EXPECT_EQ(MACToStr(form.Working().GetMAC(0)->MAC), "00-1A-2B-3C-4D-5E");
        EXPECT_FALSE(form.Working().GetMAC(0)->IsSource);
        EXPECT_EQ(page.SelectedRow(), 0);
        EXPECT_EQ(page.ConstraintModeGroup->ItemIndex(), 1);
        EXPECT_TRUE(form.btnApply->isEnabled());
        EXPECT_EQ(LastMACText, "001a2b3c4d5e");
        Key(page.CondList, Qt::Key_F3);
        EXPECT_TRUE(form.Working().GetMAC(0)->IsSource);
        EXPECT_EQ(Boxes.ShownCount(), 0);
    });
    // A page opened anew starts with the last entry.
    OnPage<TMACConstraintsFrame>(3, [&](TConstraintsForm&, TMACConstraintsFrame& page) {
        EXPECT_EQ(page.MACEdit->displayText(), "00-1a-2b-3c-4d-5e");
    });
}

// Each text is refused: empty, only six digits, a non-hex first character, or no hex digits at
// all. Each refusal adds one error box and no row. The preset LastMACText stays as it was, because
// only accepted entries replace it.
TEST_F(MACPageTest, AnIncompleteOrNonHexEntryIsRefused)
{
    LastMACText = QStringLiteral("0a0b0c0d0e0f");
    for (const char* text : {"", "001a2b", "G11a2b3c4d5e", "zzzzzzzzzzzz"}) {
        SCOPED_TRACE(text);
        OnPage<TMACConstraintsFrame>(3, [&](TConstraintsForm& form, TMACConstraintsFrame& page) {
            page.MACEdit->setText(QString::fromLatin1(text));
            const int before = Boxes.ShownCount();
            page.btnAddMAC->click();
            EXPECT_EQ(form.Working().MACCount(), 0);
            EXPECT_FALSE(form.ConstraintsModified());
            ASSERT_EQ(Boxes.ShownCount(), before + 1);
            const TShownMessage shown = Boxes.Shown().back();
            EXPECT_EQ(shown.Text, "Enter a valid MAC number");
            EXPECT_EQ(shown.Caption, "Input Error");
            EXPECT_EQ(shown.Icon, TMsgIcon::Error);
        });
    }
    EXPECT_EQ(LastMACText, "0a0b0c0d0e0f");
}

// OnRefresh is set only while the MAC page lives. A refresh after a new ARP row fills in the
// address of the shown row, and leaving the page clears the event.
TEST_F(MACPageTest, ThePageHoldsTheCacheRefreshEventWhileItLives)
{
    Target.AddMAC({false, {0x02, 0, 0, 0, 0, 2}});
    OnPage<TMACConstraintsFrame>(3, [&](TConstraintsForm& form, TMACConstraintsFrame& page) {
        EXPECT_TRUE(Phys->OnRefresh);
        EXPECT_EQ(page.RowTexts(0).value(2), "Undefined");
        Arp.AddRow(Ip(10, 0, 0, 20), {0x02, 0, 0, 0, 0, 2});
        Phys->Refresh();
        EXPECT_EQ(page.RowTexts(0).value(2), "10.0.0.20");
        ShowPage<TIPConstraintsFrame>(form, 2);
        EXPECT_FALSE(Phys->OnRefresh);
    });
}

TEST_F(MACPageTest, AFailingARPReloadLeavesTheRowUnresolved)
{
    Target.AddMAC({false, {0x02, 0, 0, 0, 0, 3}});
    OnPage<TMACConstraintsFrame>(3, [&](TConstraintsForm&, TMACConstraintsFrame& page) {
        // With the ARP table set to fail and the clock advanced, the row must still read
        // "Undefined" and not hold an error.
        Arp.Error = 1;
        Clock.Advance(3600);
        EXPECT_EQ(page.RowTexts(0), QStringList({"02-00-00-00-00-03", "Undefined", "Undefined"}));
    });
}

// ---------------------------------------------------------------------------------------
// Resource page

class ResourcePageTest : public PagesFixture {
protected:
    // Each test starts with "*.exe" as the default new mask and with no remembered folder.
    void SetUp() override
    {
        PagesFixture::SetUp();
        LastMask = QStringLiteral("*.exe");
        LastBrowseFolder.clear();
    }

    // Ends the open in-place edit with text, as typing it and Enter do.
    static void FinishEdit(TResourceConstraintsFrame& page, const QString& text)
    {
        // The in-place editor is a QLineEdit child of the list's viewport. Return ends the edit
        // the way a user's key does.
        auto* editor = page.CondList->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << "no in-place edit open";
        editor->setText(text);
        Key(editor, Qt::Key_Return);
        // The view commits and closes the edit from its queue.
        QCoreApplication::processEvents();
    }
};

// Add mask appends a row holding LastMask and marks it in NewMaskIndex as the row being added.
// Finishing the edit writes the text to the row, stores it as the next default and clears the
// mark. The next opening's new row then starts as "*.doc".
TEST_F(ResourcePageTest, AddMaskStartsAnEditAndItsTextBecomesTheNextDefault)
{
    OnPage<TResourceConstraintsFrame>(5, [&](TConstraintsForm& form, TResourceConstraintsFrame& page) {
        EXPECT_EQ(page.TitlePanel->text(), "Сетевые Ресурсы");
        page.btnAddMask->click();
        ASSERT_EQ(form.Working().ResourceCount(), 1);
        EXPECT_EQ(form.Working().GetResource(0)->Mask, "*.exe");
        EXPECT_EQ(page.NewMaskIndex(), 0);
        auto* editor = page.CondList->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), "*.exe");
        FinishEdit(page, QStringLiteral("*.doc"));
        EXPECT_EQ(form.Working().GetResource(0)->Mask, "*.doc");
        EXPECT_EQ(LastMask, "*.doc");
        EXPECT_EQ(page.NewMaskIndex(), -1);
        EXPECT_TRUE(form.ConstraintsModified());
    });
    OnPage<TResourceConstraintsFrame>(5, [&](TConstraintsForm& form, TResourceConstraintsFrame& page) {
        page.btnAddMask->click();
        EXPECT_EQ(form.Working().GetResource(0)->Mask, "*.doc");
    });
}

// Target's "*.txt" is row 0 and the new "*.exe" is row 1. Apply clears the modified state, so
// finishing with the unchanged "*.exe" reports nothing, though LastMask is still stored. An edit
// of only blanks is dropped. Leading blanks in any other edit are kept.
TEST_F(ResourcePageTest, EditsThatEndBlankOrUnchangedAreIgnored)
{
    Target.AddResource({false, QStringLiteral("*.txt")});
    OnPage<TResourceConstraintsFrame>(5, [&](TConstraintsForm& form, TResourceConstraintsFrame& page) {
        page.btnAddMask->click();
        form.Apply();
        FinishEdit(page, QStringLiteral("*.exe"));
        EXPECT_FALSE(form.ConstraintsModified());
        EXPECT_EQ(LastMask, "*.exe");

        page.CondListEdited(0, QStringLiteral("  \t"));
        EXPECT_EQ(form.Working().GetResource(0)->Mask, "*.txt");
        EXPECT_FALSE(form.ConstraintsModified());

        // Blanks inside an accepted edit are kept as typed.
        page.CondListEdited(0, QStringLiteral(" *.log"));
        EXPECT_EQ(form.Working().GetResource(0)->Mask, " *.log");
        EXPECT_TRUE(form.ConstraintsModified());
    });
}

// F2 edits an existing row. LastMask follows only edits of newly added rows, so it stays "*.exe".
// F3 toggles Exclude on the selected row, as on the other pages.
TEST_F(ResourcePageTest, F2EditsAnOlderRowWithoutChangingTheDefault)
{
    Target.AddResource({false, QStringLiteral("*.txt")});
    Target.AddResource({false, QStringLiteral("*.ini")});
    OnPage<TResourceConstraintsFrame>(5, [&](TConstraintsForm& form, TResourceConstraintsFrame& page) {
        page.SelectRow(1);
        Key(page.CondList, Qt::Key_F2);
        FinishEdit(page, QStringLiteral("*.cfg"));
        EXPECT_EQ(form.Working().GetResource(1)->Mask, "*.cfg");
        EXPECT_EQ(form.Working().GetResource(0)->Mask, "*.txt");
        EXPECT_EQ(LastMask, "*.exe");
        Key(page.CondList, Qt::Key_F3);
        EXPECT_TRUE(form.Working().GetResource(1)->Exclude);
        EXPECT_EQ(page.RowImage(1), 1);
    });
}

// FolderMask drops a drive root or a UNC server and share and turns / into \. A bare root gives an
// empty mask. The browser's first start is empty because no folder is remembered yet. Its second
// start is the folder chosen before. The second click gets an empty answer and counts as
// cancelled.
TEST_F(ResourcePageTest, ABrowsedFolderBecomesAMaskWithoutItsRoot)
{
    const std::pair<const char*, const char*> cases[] = {{"C:\\Data\\Reports", "Data\\Reports"},
        {"\\\\srv\\share\\dir", "dir"}, {"C:\\", ""}, {"/srv/public/docs", "srv\\public\\docs"}};
    for (const auto& [folder, mask] : cases)
        EXPECT_EQ(FolderMask(QString::fromUtf8(folder)), QString::fromUtf8(mask)) << folder;

    OnPage<TResourceConstraintsFrame>(5, [&](TConstraintsForm& form, TResourceConstraintsFrame& page) {
        Folders << QStringLiteral("C:\\Data\\Reports");
        page.btnAdd->click();
        ASSERT_EQ(form.Working().ResourceCount(), 1);
        EXPECT_EQ(form.Working().GetResource(0)->Mask, "Data\\Reports");
        EXPECT_FALSE(form.Working().GetResource(0)->Exclude);
        EXPECT_EQ(page.SelectedRow(), 0);
        EXPECT_TRUE(form.ConstraintsModified());
        page.btnAdd->click(); // cancelled
        EXPECT_EQ(form.Working().ResourceCount(), 1);
    });
    EXPECT_EQ(Starts, QStringList({"", "C:\\Data\\Reports"}));
    EXPECT_EQ(LastBrowseFolder, "C:\\Data\\Reports");
}

TEST_F(ResourcePageTest, AFolderOnAnSmbMountBecomesItsPathOnTheShare)
{
    // A cifs mount at /mnt/office of //server/share, and a gvfs base under which SMB shares
    // appear.
    Mounts.Rows = {{"/", "/", "ext4", "/dev/sda1"}, {"/", "/mnt/office", "cifs", "//server/share"}};
    Mounts.Gvfs = QStringLiteral("/run/user/1000/gvfs");
    OnPage<TResourceConstraintsFrame>(5, [&](TConstraintsForm& form, TResourceConstraintsFrame& page) {
        Folders << QStringLiteral("/mnt/office/docs") << QStringLiteral("/run/user/1000/gvfs/smb-share:server=fs01,share=public/reports/2024")
                << QStringLiteral("/srv/public/docs");
        for (int i = 0; i < 3; ++i)
            page.btnAdd->click();
        ASSERT_EQ(form.Working().ResourceCount(), 3);
        // As events name resources on the share; other folders keep the rule without the root.
        EXPECT_EQ(form.Working().GetResource(0)->Mask, "docs");
        EXPECT_EQ(form.Working().GetResource(1)->Mask, "reports\\2024");
        EXPECT_EQ(form.Working().GetResource(2)->Mask, "srv\\public\\docs");
        // Rows are deleted from the highest index down, so index 1 still refers to its row when it
        // is deleted. Only "docs" is left to match.
        form.Working().DeleteResource(2);
        form.Working().DeleteResource(1);
        TVestrelItem event;
        event.Resource = QStringLiteral("\\docs");
        EXPECT_TRUE(form.Working().ResourceMatch(event));
        event.Resource = QStringLiteral("\\mnt\\office\\docs");
        EXPECT_FALSE(form.Working().ResourceMatch(event));
    });
    // The remembered folder is the last one chosen, whatever kind of path it was.
    EXPECT_EQ(LastBrowseFolder, "/srv/public/docs");
}

// ---------------------------------------------------------------------------------------
// Action page

using ActionPageTest = PagesFixture;

// Item i stands for bit i. The default set has all five bits, 31. Unchecking item 3 clears bit 3
// (8), giving 23. The second opening, with 0b10101 (21), must check items 0, 2 and 4. The first
// run rejected, so Target had kept its default until then.
TEST_F(ActionPageTest, BoxesFollowAndWriteTheActionBits)
{
    OnPage<TActionConstraintsFrame>(4, [&](TConstraintsForm& form, TActionConstraintsFrame& page) {
        ASSERT_EQ(page.ActionsCheck->count(), 5);
        QStringList texts;
        for (int i = 0; i < 5; ++i) {
            texts << page.ActionsCheck->item(i)->text();
            EXPECT_EQ(page.ActionsCheck->item(i)->checkState(), Qt::Checked);
        }
        EXPECT_EQ(texts, QStringList({"Open", "CreateDir", "DeleteDir", "Delete", "Share"}));
        EXPECT_FALSE(form.ConstraintsModified());
        page.ActionsCheck->item(3)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(form.Working().Actions, 23);
        EXPECT_TRUE(form.btnApply->isEnabled());
        for (int i = 0; i < 5; ++i)
            page.ActionsCheck->item(i)->setCheckState(Qt::Unchecked);
        EXPECT_EQ(form.Working().Actions, 0);
    });
    Target.Actions = 0b10101;
    OnPage<TActionConstraintsFrame>(4, [&](TConstraintsForm&, TActionConstraintsFrame& page) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(page.ActionsCheck->item(i)->checkState() == Qt::Checked, i % 2 == 0) << i;
    });
}

} // namespace
