// The live view's computers panel and row colours, over the real services with scripted
// platform pieces: a table-driven neighbourhood, a name service that answers nothing, a
// fixed ARP table and recording message boxes.
#include "filtering/FilteringSvc.h"
#include "filtering/FindItems.h"
#include "platform/fake_ArpTable.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_MonotonicClock.h"
#include "platform/fake_NameLookup.h"
#include "platform/fake_NetEnum.h"
#include "resolution/ComputersResolution.h"
#include "resolution/NetHoodSvc.h"
#include "resolution/PhysResolution.h"
#include "resolution/ResolutionTestSupport.h"
#include "support/ItemListSource.h"
#include "ui/ModalDriver.h"
#include "ui/main/uMonitoringFrame.h"
#include "ui/dialogs/uNethoodServer.h"
#include "support/SampleNeighbourhood.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Only kAlphaIP gets an ARP row in SetUp; kGammaIP has none.
constexpr IP4 kAlphaIP = 0xC0A80101;   // 192.168.1.1, in the ARP table
constexpr IP4 kAlphaIP2 = 0xC0A80102;  // 192.168.1.2
constexpr IP4 kGammaIP = 0xC0A80107;
// The MAC that the ARP row gives kAlphaIP; the properties form must show it for ALPHA.
const TMACAddress kAlphaMac {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// The service's tree in pre-order: depth, display name, node.
using TDump = std::vector<std::tuple<int, QString, const void*>>;

// Records each node's pointer along with its name, so comparing with DumpTree checks that every
// tree item stores its own service node, not just a matching name.
void DumpService(const TNetHoodObject* node, int depth, TDump& out)
{
    out.emplace_back(depth, node->DisplayName(), node);
    for (int i = 0; i < node->Count(); ++i)
        DumpService(node->GetChild(i), depth + 1, out);
}

// Reads the node pointer back from Qt::UserRole of column 0, where the view keeps it.
void DumpTree(const QTreeWidgetItem* item, int depth, TDump& out)
{
    out.emplace_back(depth, item->text(0), item->data(0, Qt::UserRole).value<void*>());
    for (int i = 0; i < item->childCount(); ++i)
        DumpTree(item->child(i), depth + 1, out);
}

// Builds the real services bottom up: adapters and the ARP table feed physical resolution, the
// name service and clock feed computer resolution, monitoring sits over both, filtering over
// monitoring, and the neighbourhood service over the scripted NetEnum.
class HoodPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The highlight lists and last-used colours are globals that outlive a test, so each test
        // starts from empty lists and these preset colours.
        ComputersHighlight->Clear();
        ResourcesHighlight->Clear();
        LastComputerColor = 0xFF0000;
        LastResourceColor = 0x00FFFF;
        // Added before Interfaces is built from this table below.
        Adapters.AddAddress(Adapters.AddAdapter("eth0"), 0xC0A8010A, 0xFFFFFF00);
        Arp.AddRow(kAlphaIP, {kAlphaMac.begin(), kAlphaMac.end()});
        Interfaces = std::make_unique<TVestrelInterfaces>(Adapters);
        // The refresh thread sleeps for the whole test.
        Computers = std::make_unique<CComputerResolutionSvc>(Lookup, Clock, 3600.0);
        Phys = std::make_unique<CPhysResolutionSvc>(*Interfaces, Arp, Clock);
        Monitor = std::make_unique<CMonitoringSvc>(nullptr, Computers.get(), Phys.get());
        Filter = std::make_unique<CFilterSvc>(*Monitor);
        Hood = std::make_unique<CNetHoodSvc>(NetEnum);
        // Every enumeration step spins while Gate is set, so a test can hold a walk part-way and
        // release it by clearing Gate.
        NetEnum.SetStepHook([this] {
            while (Gate.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        // One full walk is finished before any test, so every frame starts over a filled service
        // tree.
        Hood->Update();
        ASSERT_TRUE(WaitUntil([this] { return Hood->IsIdle(); }));
    }

    void TearDown() override
    {
        // Cleared first so a walk held by a test can finish; the frame then goes before the
        // services it refers to.
        Gate = false;
        Frame.reset();
        // Drops the found marks that FindItems leaves, which would otherwise carry into the next
        // test.
        ClearFoundItems();
    }

    void CreateFrame()
    {
        // Passing the recording box sends the frame's warnings to Box, where tests count them.
        Frame = std::make_unique<TMonitoringFrame>(*Monitor, TLiveViewServices {Hood.get(), Filter.get(), &Box});
        Frame->resize(800, 400);
        // Records the colour the dialog opens with; an empty ChosenColour acts as Cancel and
        // leaves the colour untouched.
        Frame->ColorDialog = [this](TColorRef& colour) {
            DialogPresets.push_back(colour);
            if (!ChosenColour)
                return false;
            colour = *ChosenColour;
            return true;
        };
        // Read at each call, so tests can switch a kind's highlighting after the frame exists.
        Frame->FindHighlight = [this] { return FindColours; };
        Frame->FilterHighlight = [this] { return FilterColours; };
    }

    // Appends live items; each gets the given source name, as capture names it.
    void AddLive(const std::vector<std::pair<QString, TTestItemFields>>& items)
    {
        // Items are written last to first; names are then set so items[i] names the item at first
        // + i.
        QByteArray data;
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            QBuffer line;
            line.open(QIODevice::WriteOnly);
            MakeTestItem(it->second)->SaveToStream(line);
            data += line.data();
        }
        QBuffer in(&data);
        in.open(QIODevice::ReadOnly);
        const int first = Monitor->Count();
        Monitor->LoadFromStream(in);
        // A load that drops or adds items fails here before names are assigned by position.
        ASSERT_EQ(Monitor->Count(), first + int(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i)
            Monitor->GetItem(first + int(i))->SourceName = items[i].first;
    }

    // First exact match anywhere in the tree, or null; share names carry their server, so they
    // match at most one node.
    QTreeWidgetItem* Node(const QString& text) const
    {
        const auto found = Frame->ComputersTree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }

    void OpenTreeMenuOn(const QString& text)
    {
        // Empty text means the menu opens over no node, with the current item cleared.
        QTreeWidgetItem* node = text.isEmpty() ? nullptr : Node(text);
        ASSERT_TRUE(text.isEmpty() || node) << text.toStdString();
        Frame->ComputersTree->setCurrentItem(node);
        // Calls the popup handler directly rather than through a right click.
        Frame->ComputersTreeContextPopup();
    }

    // The colours the list gives live item index, as (background, text); invalid: own.
    std::pair<QVariant, QVariant> RowColours(int item) const
    {
        const TItemsModel& model = Frame->Model();
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.RowToItemIndex(row) == item) {
                const QModelIndex index = model.index(row, 0);
                return {index.data(Qt::BackgroundRole), index.data(Qt::ForegroundRole)};
            }
        }
        ADD_FAILURE() << "no row for item " << item;
        return {};
    }

    static QColor BrushColour(const QVariant& v) { return v.value<QBrush>().color(); }

    // The colour painted just inside the right end of a row (where no text reaches), as
    // 0xRRGGBB.
    static QRgb PaintedAtRightEnd(QAbstractItemView* view, const QRect& row)
    {
        const QImage image = view->viewport()->grab().toImage();
        const QPoint point(std::min(row.right(), image.width() - 1) - 2, row.center().y());
        return image.pixelColor(point * image.devicePixelRatio()).rgb() & 0xFFFFFF;
    }
    // Palette colours carry more precision than a painted pixel.
    static bool CloseTo(QRgb painted, const QColor& colour)
    {
        return std::abs(qRed(painted) - colour.red()) <= 1 && std::abs(qGreen(painted) - colour.green()) <= 1
            && std::abs(qBlue(painted) - colour.blue()) <= 1;
    }

    // Opens the list menu over live item index; true when Unhighlight is offered.
    bool ListMenuOffersUnhighlight(int item)
    {
        Frame->ListLog->BeforeListMenu(item);
        EXPECT_EQ(Frame->lcUnhighlightAll->isVisible(), Frame->lcUnhighlight->isVisible());
        EXPECT_EQ(Frame->lcDelim2->isVisible(), Frame->lcUnhighlight->isVisible());
        return Frame->lcUnhighlight->isVisible();
    }

    // The sample walk yields nine nodes under two top-level groups.
    FakeNetEnum NetEnum {SampleNeighbourhood()};
    // Atomic because the step hook reads it on the walk's thread.
    std::atomic<bool> Gate {false};
    FakeNameLookup Lookup;
    FakeMonotonicClock Clock;
    FakeInterfaceTable Adapters;
    FakeArpTable Arp;
    FakeMessageBox Box;
    // Declared in build order, so destruction runs Frame, Hood, Filter, Monitor and onwards, each
    // before whatever it refers to, and the fakes last.
    std::unique_ptr<TVestrelInterfaces> Interfaces;
    std::unique_ptr<CComputerResolutionSvc> Computers;
    std::unique_ptr<CPhysResolutionSvc> Phys;
    std::unique_ptr<CMonitoringSvc> Monitor;
    std::unique_ptr<CFilterSvc> Filter;
    std::unique_ptr<CNetHoodSvc> Hood;
    std::unique_ptr<TMonitoringFrame> Frame;

    // Empty: the colour dialog is cancelled.
    std::optional<TColorRef> ChosenColour;
    std::vector<TColorRef> DialogPresets;
    // TColorRef is 0x00BBGGRR (see ColorOfRef at the end), so finds paint text 0x000001 as
    // QColor(1,0,0) on a 0x0000F0 background, QColor(0xF0,0,0).
    TRowHighlightColors FindColours {true, 0x000001, 0x0000F0};
    TRowHighlightColors FilterColours {true, 0x000002, 0x00F000};
};

TEST_F(HoodPanelTest, TreeIsAPreOrderCopyOfTheServiceTreeWithImagesAndDomainsExpanded)
{
    CreateFrame();
    EXPECT_EQ(Frame->ComputersStatus->text(), " Computers");
    TDump expected, shown;
    {
        // Walks run on another thread, so the service tree is read under its lock.
        std::lock_guard guard(Hood->Lock);
        for (int i = 0; i < Hood->Count(); ++i)
            DumpService(Hood->GetNode(i), 0, expected);
    }
    QTreeWidget* tree = Frame->ComputersTree;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        DumpTree(tree->topLevelItem(i), 0, shown);
    // Checks the full walk happened before comparing, so two empty dumps cannot pass.
    ASSERT_EQ(expected.size(), 9u);
    EXPECT_EQ(shown, expected);

    // Domains open expanded, servers stay collapsed.
    EXPECT_TRUE(Node("WG1")->isExpanded());
    EXPECT_FALSE(Node("\\\\ALPHA")->isExpanded());
    // Each node's icon must be the exact pixmap the frame keeps for its display type, compared by
    // cache key.
    const std::pair<const char*, int> images[] = {{"WG2", 1}, {"\\\\GAMMA", 2}, {"\\\\GAMMA\\tmp", 3}};
    for (const auto& [name, image] : images)
        EXPECT_EQ(Node(name)->icon(0).cacheKey(), Frame->DisplayTypeImages[image].cacheKey()) << name;
}

TEST_F(HoodPanelTest, TreeMenuOffersWhatTheNodeKindAllows)
{
    CreateFrame();
    struct Case {
        const char* Node;
        bool Properties, AddToFilter;
    };
    // Empty space and a domain offer only Update; a server offers everything; a share can be
    // filtered or highlighted but has no properties.
    const Case cases[] = {
        {"", false, false},
        {"WG1", false, false},
        {"\\\\ALPHA", true, true},
        {"\\\\ALPHA\\pub", false, true},
    };
    for (const Case& c : cases) {
        OpenTreeMenuOn(QString::fromLatin1(c.Node));
        SCOPED_TRACE(c.Node);
        EXPECT_TRUE(Frame->ncUpdate->isVisible());
        EXPECT_EQ(Frame->ncProperties->isVisible(), c.Properties);
        EXPECT_EQ(Frame->ncAddtofilter->isVisible(), c.AddToFilter);
        EXPECT_EQ(Frame->ncHighlight->isVisible(), c.AddToFilter);
        EXPECT_EQ(Frame->ncDelim1->isVisible(), c.AddToFilter);
        if (c.AddToFilter) {
            EXPECT_EQ(Frame->ncHighlight->text(), "Highlight...");
        }
    }
}

TEST_F(HoodPanelTest, RightClickSelectsTheNodeUnderThePointerBeforeTheMenuOpens)
{
    CreateFrame();
    Frame->show();
    QTreeWidget* tree = Frame->ComputersTree;
    tree->expandAll();
    // ALPHA sits under the expanded WG1, so its row has a rect to aim at.
    const QPoint onAlpha = tree->visualItemRect(Node("\\\\ALPHA")).center();
    emit tree->customContextMenuRequested(onAlpha);
    EXPECT_EQ(tree->currentItem(), Node("\\\\ALPHA"));
    EXPECT_TRUE(Frame->NethoodContext->isVisible());
    EXPECT_TRUE(Frame->ncProperties->isVisible());
    // The menu acts on the service node stored in the selected item.
    EXPECT_EQ(Frame->ContextNode(), tree->currentItem()->data(0, Qt::UserRole).value<void*>());
    Frame->NethoodContext->close();
    // Below the last node the selection stays as it was.
    emit tree->customContextMenuRequested(QPoint(5, tree->viewport()->height() - 2));
    EXPECT_EQ(tree->currentItem(), Node("\\\\ALPHA"));
    Frame->NethoodContext->close();
}

// The name service knows the server as alpha.lan, with ALPHA only as an alias, so highlighting
// ALPHA must still match events captured under alpha.lan.
TEST_F(HoodPanelTest, HighlightedServerColoursItsNodeAndTheEventsItSends)
{
    {
        // Capture knows the server by its full name; ALPHA is an alias.
        auto alpha = std::make_unique<TComputerObject>();
        alpha->Name = "alpha.lan";
        alpha->AddAlias("ALPHA");
        alpha->IPs = {kAlphaIP};
        Computers->AddOrUpdate(std::move(alpha));
    }
    // Items 0 and 2 are sent by ALPHA under its two names; item 1 only targets a share on it.
    AddLive({{"alpha.lan", {1, kAlphaIP, kGammaIP, TItemAction::Open, "\\\\GAMMA\\tmp\\a"}},
        {"gamma", {2, kGammaIP, kAlphaIP, TItemAction::Open, "\\\\alpha\\pub\\b"}},
        {"Alpha", {3, kGammaIP, kGammaIP, TItemAction::Open, "\\\\x\\y"}}});
    CreateFrame();

    // A cancelled dialog highlights nothing.
    OpenTreeMenuOn("\\\\ALPHA");
    // ChosenColour is still empty here, so the dialog is cancelled.
    Frame->ncHighlightClick();
    EXPECT_EQ(ComputersHighlight->Count(), 0);

    ChosenColour = 0x0000FF;
    Frame->ncHighlightClick();
    // Both dialogs open with red: the cancel left LastComputerColor at its preset.
    EXPECT_EQ(DialogPresets, (std::vector<TColorRef> {0xFF0000, 0xFF0000}));
    EXPECT_EQ(LastComputerColor, 0x0000FFu);
    // The list matches without regard to case, so the ALPHA node is found as "alpha".
    ASSERT_EQ(ComputersHighlight->IndexOf("alpha"), 0);
    TColorRef colour = 0;
    ASSERT_TRUE(Frame->ComputersTreeCustomDrawItem(Node("\\\\ALPHA"), colour));
    EXPECT_EQ(colour, 0x0000FFu);
    EXPECT_FALSE(Frame->ComputersTreeCustomDrawItem(Node("\\\\BETA"), colour));
    Frame->show();
    // With no current or selected item, no selection colour covers the painted highlight.
    Frame->ComputersTree->setCurrentItem(nullptr);
    Frame->ComputersTree->clearSelection();
    // The chosen 0x0000FF is red as a TColorRef, so the row paints 0xFF0000.
    EXPECT_EQ(PaintedAtRightEnd(Frame->ComputersTree, Frame->ComputersTree->visualItemRect(Node("\\\\ALPHA"))),
        0xFF0000u);
    EXPECT_NE(PaintedAtRightEnd(Frame->ComputersTree, Frame->ComputersTree->visualItemRect(Node("\\\\BETA"))),
        0xFF0000u);

    // The sender by its name (through the alias) and by the alias itself; never the
    // receiving side.
    for (int item : {0, 2}) {
        const auto [background, text] = RowColours(item);
        EXPECT_EQ(BrushColour(background), QColor(255, 0, 0)) << item;
        EXPECT_EQ(BrushColour(text), QColor(Qt::white)) << item;
        EXPECT_EQ(Frame->GetHighlightKind(item), hkComputer);
    }
    EXPECT_EQ(Frame->GetHighlightKind(1), hkNone);

    OpenTreeMenuOn("\\\\ALPHA");
    // The same menu item becomes Unhighlight once the node is highlighted, and clicking it opens
    // no dialog.
    EXPECT_EQ(Frame->ncHighlight->text(), "Unhighlight");
    Frame->ncHighlightClick();
    EXPECT_EQ(ComputersHighlight->Count(), 0);
    EXPECT_EQ(Frame->GetHighlightKind(0), hkNone);
    EXPECT_EQ(DialogPresets.size(), 2u);
}

TEST_F(HoodPanelTest, HighlightedShareColoursEventsOnItsWholeNameOnly)
{
    // Item 0 names the share exactly but in other case; item 1 names a file inside it.
    AddLive({{"gamma", {1, kGammaIP, kAlphaIP, TItemAction::Open, "\\\\alpha\\PUB"}},
        {"gamma", {2, kGammaIP, kAlphaIP, TItemAction::Open, "\\\\ALPHA\\pub\\file.txt"}}});
    CreateFrame();
    ChosenColour = 0x00FF00;
    OpenTreeMenuOn("\\\\ALPHA\\pub");
    Frame->ncHighlightClick();
    // Shares keep their own last colour, so the dialog opens with the resource preset, not the
    // computer one.
    EXPECT_EQ(DialogPresets, (std::vector<TColorRef> {0x00FFFF}));
    EXPECT_EQ(LastResourceColor, 0x00FF00u);
    TColorRef colour = 0;
    int listIndex = -1;
    EXPECT_EQ(Frame->GetHighlightKind(0, &colour, &listIndex), hkResource);
    EXPECT_EQ(colour, 0x00FF00u);
    // listIndex is the share's position in ResourcesHighlight.
    EXPECT_EQ(listIndex, 0);
    EXPECT_EQ(Frame->GetHighlightKind(1), hkNone);
    // The last colour is remembered for the next share.
    OpenTreeMenuOn("\\\\ALPHA\\music");
    ChosenColour.reset();
    Frame->ncHighlightClick();
    // Cancelled, yet the dialog opened with the colour chosen for pub.
    EXPECT_EQ(DialogPresets.back(), 0x00FF00u);
}

TEST_F(HoodPanelTest, UpdateDropsHighlightsAndRefillsTheTreeWhenTheWalkEnds)
{
    CreateFrame();
    ComputersHighlight->Add("ALPHA", 1);
    ResourcesHighlight->Add("\\\\ALPHA\\pub", 2);
    // Holds the new walk so the state between its start and end can be checked.
    Gate = true;
    Frame->ncUpdateClick();
    // Update drops every highlight and empties the tree at once, before the walk ends.
    EXPECT_EQ(ComputersHighlight->Count() + ResourcesHighlight->Count(), 0);
    EXPECT_EQ(Frame->ComputersTree->topLevelItemCount(), 0);
    EXPECT_EQ(Frame->ComputersStatus->text(), " Search Computers...");
    OpenTreeMenuOn("");
    EXPECT_FALSE(Frame->ncProperties->isVisible());
    Gate = false;
    ASSERT_TRUE(WaitUntil([this] { return Frame->ComputersTree->topLevelItemCount() > 0; }));
    EXPECT_EQ(Frame->ComputersStatus->text(), " Компьютеры");
    // Refilled with the same two top-level groups.
    EXPECT_EQ(Frame->ComputersTree->topLevelItemCount(), 2);
    EXPECT_NE(Node("\\\\GAMMA\\tmp"), nullptr);
}

TEST_F(HoodPanelTest, UpdateAndClosingDuringAWalkStuckOnAServerReturnAtOnce)
{
    // ALPHA takes the connection and never answers: only a cancel ends its open.
    NetEnum.HoldUntilCancelled("\\\\ALPHA");
    // Counts opens of ALPHA so far; before is taken after SetUp's walk, so only this test's opens
    // count.
    const auto alphaOpens = [this] { return NetEnum.OpenedContainers().count("\\\\ALPHA"); };
    const int before = alphaOpens();
    CreateFrame();
    Frame->show();
    Frame->ncUpdate->trigger();
    ASSERT_TRUE(WaitUntil([&] { return alphaOpens() == before + 1; }));

    QElapsedTimer timer;
    timer.start();
    // The second Update must cancel the open stuck on ALPHA and start over, not wait for it.
    Frame->ncUpdate->trigger();
    EXPECT_LT(timer.elapsed(), 1000) << "the menu's Update waited for the server";
    ASSERT_TRUE(WaitUntil([&] { return alphaOpens() == before + 2; }));
    EXPECT_EQ(Frame->ComputersStatus->text(), " Поиск компьютеров...");

    // Quitting: the view goes, then the service, while the walk waits for ALPHA again.
    timer.start();
    // The frame goes first, then the service; destroying the service must cancel the walk stuck on
    // ALPHA again, giving two cancels in all.
    Frame.reset();
    Hood.reset();
    EXPECT_LT(timer.elapsed(), 1000) << "quitting waited for the server";
    EXPECT_EQ(NetEnum.Cancels(), 2);
}

TEST_F(HoodPanelTest, ViewCreatedDuringAWalkWaitsForItsEnd)
{
    // The walk is held open while the frame is built.
    Gate = true;
    Hood->Update();
    CreateFrame();
    EXPECT_EQ(Frame->ComputersStatus->text(), " Search Computers...");
    EXPECT_EQ(Frame->ComputersTree->topLevelItemCount(), 0);
    Gate = false;
    ASSERT_TRUE(WaitUntil([this] { return Frame->ComputersTree->topLevelItemCount() == 2; }));
    EXPECT_EQ(Frame->ComputersStatus->text(), " Компьютеры");
}

// The frame keeps items whose service nodes the new walk frees; the menu, custom draw and painting
// below must not read those nodes, and the walk's end must replace the tree, not add to it.
TEST_F(HoodPanelTest, WalkStartedElsewhereNeitherDuplicatesNodesNorReadsFreedOnes)
{
    CreateFrame();
    Gate = true;
    // The service frees its tree while the view still shows it.
    Hood->Update();
    ComputersHighlight->Add("ALPHA", 0x0000FF);
    OpenTreeMenuOn("\\\\ALPHA");
    EXPECT_EQ(Frame->ncHighlight->text(), "Unhighlight");
    TColorRef colour = 0;
    EXPECT_TRUE(Frame->ComputersTreeCustomDrawItem(Node("\\\\ALPHA"), colour));
    Frame->show();
    Frame->ComputersTree->expandAll();
    // Grabbing forces a paint of every expanded node, running custom draw on each.
    Frame->ComputersTree->grab();
    Gate = false;
    ASSERT_TRUE(WaitUntil([this] { return Hood->IsIdle(); }));
    // Gives the frame a short time to take the walk's end before counting.
    SettleFor(0.05);
    EXPECT_EQ(Frame->ComputersTree->topLevelItemCount(), 2);
    EXPECT_EQ(Frame->ComputersTree->findItems("\\\\ALPHA", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
}

TEST_F(HoodPanelTest, PropertiesShowAKnownServerAndWarnAboutAnUnknownOne)
{
    // ALPHA is known with its address; GAMMA below by name only, with no addresses.
    Computers->AddComputer("ALPHA", kAlphaIP, 0);
    {
        auto nameOnly = std::make_unique<TComputerObject>();
        nameOnly->Name = "GAMMA";
        Computers->AddOrUpdate(std::move(nameOnly));
    }
    CreateFrame();
    struct Shown {
        QString Caption, Host, Address, Mac;
        bool ClosedWithOk = false;
    };
    auto showProperties = [this](const char* node) {
        Shown shown;
        // Reads the form while it runs its own loop, then closes it with its first button.
        DriveNextModal([&shown](QWidget* modal) {
            auto* form = qobject_cast<TNethoodServerForm*>(modal);
            ASSERT_NE(form, nullptr);
            shown.Caption = form->windowTitle();
            shown.Host = form->Hostname->text();
            shown.Address = form->IPAddress->text();
            shown.Mac = form->MAC->text();
            form->Button1->click();
            shown.ClosedWithOk = form->result() == QDialog::Accepted;
        });
        OpenTreeMenuOn(node);
        Frame->ncPropertiesClick();
        return shown;
    };
    const Shown alpha = showProperties("\\\\ALPHA");
    EXPECT_EQ(alpha.Caption, "Свойства компьтера");
    EXPECT_EQ(alpha.Host, "ALPHA");
    EXPECT_EQ(alpha.Address, "192.168.1.1");
    // The MAC comes from the ARP row for ALPHA's address.
    EXPECT_EQ(alpha.Mac, MACToStr(kAlphaMac));
    EXPECT_TRUE(alpha.ClosedWithOk);

    // Known by name only: nothing to show for the address, and nothing read past the list.
    const Shown gamma = showProperties("\\\\GAMMA");
    EXPECT_EQ(gamma.Host, "GAMMA");
    EXPECT_EQ(gamma.Address, "");
    EXPECT_EQ(gamma.Mac, "");
    // An empty address list is not treated as unknown: no warning.
    EXPECT_EQ(Box.ShownCount(), 0);

    // BETA is unknown to the name service, so a warning replaces the form.
    OpenTreeMenuOn("\\\\BETA");
    Frame->ncPropertiesClick();
    ASSERT_EQ(Box.ShownCount(), 1);
    const TShownMessage box = Box.Shown().front();
    EXPECT_EQ(box.Text, "Computer has not properties for view");
    EXPECT_EQ(box.Caption, "Nethood service");
    EXPECT_EQ(box.Icon, TMsgIcon::Warning);
}

TEST_F(HoodPanelTest, AddToFilterAddsTheServersAddressesAsDestinationsOrTheShareMask)
{
    {
        auto alpha = std::make_unique<TComputerObject>();
        alpha->Name = "ALPHA";
        alpha->IPs = {kAlphaIP, kAlphaIP2};
        Computers->AddOrUpdate(std::move(alpha));
    }
    CreateFrame();
    TItemConstraints& constraints = Filter->Constraints();
    OpenTreeMenuOn("\\\\BETA");  // unknown to the name service: nothing, silently
    Frame->ncAddtofilterClick();
    EXPECT_EQ(constraints.IPCount(), 0);
    OpenTreeMenuOn("\\\\ALPHA");
    Frame->ncAddtofilterClick();
    // Both addresses are added in the server's order, as destinations.
    ASSERT_EQ(constraints.IPCount(), 2);
    EXPECT_EQ(constraints.GetIP(0)->IP, kAlphaIP);
    EXPECT_EQ(constraints.GetIP(1)->IP, kAlphaIP2);
    EXPECT_FALSE(constraints.GetIP(0)->IsSource);
    EXPECT_FALSE(constraints.GetIP(1)->IsSource);
    OpenTreeMenuOn("\\\\ALPHA\\pub");
    Frame->ncAddtofilterClick();
    ASSERT_EQ(constraints.ResourceCount(), 1);
    // A share goes in as an including resource mask of its whole name.
    EXPECT_EQ(constraints.GetResource(0)->Mask, "\\\\ALPHA\\pub");
    EXPECT_FALSE(constraints.GetResource(0)->Exclude);
    // No warning for any of the three clicks.
    EXPECT_EQ(Box.ShownCount(), 0);
}

TEST_F(HoodPanelTest, CloseButtonRunsTheShowComputersAction)
{
    CreateFrame();
    int runs = 0;
    Frame->ShowComputersAction = [&runs] { ++runs; };
    // Clicking the panel's close button runs the action once.
    Frame->sbCopmuterClose->click();
    EXPECT_EQ(runs, 1);
}

// Row colours: five live items over the kinds, and the menu commands on them.
class LiveHighlightTest : public HoodPanelTest {
protected:
    void SetUp() override
    {
        HoodPanelTest::SetUp();
        // Marks items 0 and 2, whose shares fall under the mask, as filtered.
        TResourceCondition filtered {false, "\\\\f\\*"};
        Filter->Constraints().AddResource(filtered);
        Filter->SetActive(true);
        AddLive({
            {"ALPHA", {0, 1, 2, TItemAction::Open, "\\\\f\\found-filtered"}},   // 0
            {"ALPHA", {1, 1, 2, TItemAction::Open, "\\\\S\\share"}},            // 1
            {"other", {2, 1, 2, TItemAction::Open, "\\\\f\\filtered"}},         // 2
            {"ALPHA", {3, 1, 2, TItemAction::Open, "\\\\x\\found-computer"}},   // 3
            {"other", {4, 1, 2, TItemAction::Open, "\\\\x\\plain"}},            // 4
            {"other", {5, 1, 2, TItemAction::Open, "\\\\x\\plain2"}},           // 5
        });
        // Marks items 0 and 3 as found; ALPHA's source name matches "alpha" for items 0, 1 and 3,
        // and item 1's share matches the resource highlight despite case.
        TItemConstraints found;
        found.AddResource({false, "*found*"});
        FindItems(*Monitor, found);
        ComputersHighlight->Add("alpha", 0x0000FF);
        ResourcesHighlight->Add("\\\\s\\SHARE", 0x00FF00);
        // Built last so the frame starts with every mark in place.
        CreateFrame();
    }

    std::vector<unsigned> Kinds() const
    {
        std::vector<unsigned> kinds;
        for (int i = 0; i < Monitor->Count(); ++i)
            kinds.push_back(Frame->GetHighlightKind(i));
        return kinds;
    }
};

// From these cases: found beats computer, resource beats computer, computer beats filter, and a
// kind whose highlighting is off is skipped.
TEST_F(LiveHighlightTest, FirstKindThatHoldsDecides)
{
    EXPECT_EQ(Kinds(), (std::vector<unsigned> {hkFound, hkResource, hkFilter, hkFound, hkNone, hkNone}));
    FindColours.Highlight = false;
    EXPECT_EQ(Kinds(), (std::vector<unsigned> {hkComputer, hkResource, hkFilter, hkComputer, hkNone, hkNone}));
    FilterColours.Highlight = false;
    ComputersHighlight->Clear();
    EXPECT_EQ(Kinds(), (std::vector<unsigned> {hkNone, hkResource, hkNone, hkNone, hkNone, hkNone}));
}

// Found and filtered rows take their kind's colours; rows of no kind are striped by row position,
// every other row from row 0.
TEST_F(LiveHighlightTest, RowsTakeTheColoursOfTheirKindAndUnhighlightedRowsAreStriped)
{
    const QColor light = Frame->ListLog->palette().color(QPalette::Midlight);
    const auto found = RowColours(0);
    EXPECT_EQ(BrushColour(found.first), QColor(0xF0, 0, 0));
    EXPECT_EQ(BrushColour(found.second), QColor(1, 0, 0));
    const auto filtered = RowColours(2);
    EXPECT_EQ(BrushColour(filtered.first), QColor(0, 0xF0, 0));
    EXPECT_EQ(BrushColour(filtered.second), QColor(2, 0, 0));
    // Newest first: item 5 is row 0, item 4 row 1.
    EXPECT_EQ(BrushColour(RowColours(5).first), light);
    EXPECT_FALSE(RowColours(5).second.isValid());
    EXPECT_FALSE(RowColours(4).first.isValid());
    // A new event pushes the items down; the stripes stay on their rows.
    AddLive({{"other", {6, 1, 2, TItemAction::Open, "\\\\x\\plain3"}}});
    EXPECT_FALSE(RowColours(5).first.isValid());
    EXPECT_EQ(BrushColour(RowColours(4).first), light);

    // What the list paints: the found row (now row 6) and a striped one (row 0).
    Frame->show();
    QTableView* list = Frame->ListLog;
    const int lastColumn = list->model()->columnCount() - 1;
    // Spans first to last column, so its right end is the end of the whole row.
    auto rowRect = [&](int row) {
        return list->visualRect(list->model()->index(row, 0)).united(list->visualRect(list->model()->index(row, lastColumn)));
    };
    list->scrollToTop();
    EXPECT_TRUE(CloseTo(PaintedAtRightEnd(list, rowRect(0)), light));
    EXPECT_FALSE(CloseTo(PaintedAtRightEnd(list, rowRect(1)), light));
    // Item 0, found, is now row 6; its background 0x0000F0 paints as 0xF00000.
    EXPECT_EQ(PaintedAtRightEnd(list, rowRect(6)), 0xF00000u);
}

TEST_F(LiveHighlightTest, UnhighlightActsOnTheRowsKind)
{
    // Only found and resource rows, both highlightable, offer it; filter, plain and no-row menus
    // do not.
    const std::pair<int, bool> offered[] = {{0, true}, {1, true}, {2, false}, {4, false}, {-1, false}};
    for (const auto& [item, expected] : offered)
        EXPECT_EQ(ListMenuOffersUnhighlight(item), expected) << item;

    // On one found row: every found row loses the find colour.
    ListMenuOffersUnhighlight(0);
    // Clears every find mark, so those rows fall back to the next kind that holds.
    Frame->lcUnhighlightClick();
    EXPECT_EQ(FoundItems(), nullptr);
    EXPECT_EQ(Kinds(), (std::vector<unsigned> {hkComputer, hkResource, hkFilter, hkComputer, hkNone, hkNone}));

    // Item 3 now shows as a computer, so Unhighlight clears the computer list.
    ListMenuOffersUnhighlight(3);
    Frame->lcUnhighlightClick();
    EXPECT_EQ(ComputersHighlight->Count(), 0);
    ListMenuOffersUnhighlight(1);
    Frame->lcUnhighlightClick();
    EXPECT_EQ(ResourcesHighlight->Count(), 0);
    EXPECT_EQ(Kinds(), (std::vector<unsigned> {hkFilter, hkNone, hkFilter, hkNone, hkNone, hkNone}));
}

TEST_F(LiveHighlightTest, UnhighlightWithFindHighlightingOffLeavesTheMarks)
{
    // With finds not shown, row 3 shows as a computer, so Unhighlight clears computers and keeps
    // the find marks.
    FindColours.Highlight = false;
    ListMenuOffersUnhighlight(3);
    Frame->lcUnhighlightClick();
    EXPECT_NE(FoundItems(), nullptr);
    EXPECT_EQ(ComputersHighlight->Count(), 0);
}

TEST_F(LiveHighlightTest, UnhighlightAllKeepsFilterColours)
{
    ListMenuOffersUnhighlight(1);
    // Clears finds, computers and resources alike; filter colours come from the filter and stay.
    Frame->lcUnhighlightAllClick();
    EXPECT_EQ(Kinds(), (std::vector<unsigned> {hkFilter, hkNone, hkFilter, hkNone, hkNone, hkNone}));
}

// Add returns the sorted position: beta at 0, Alpha then goes before it, ЖУК sorts after both at
// 2, and ALPHA matches Alpha and returns 0, keeping colour 2 and the first spelling.
TEST(HighlightListTest, SortedCaseInsensitiveAndKeepsTheFirstColour)
{
    THighlightList list;
    EXPECT_EQ(list.Add("beta", 1), 0);
    EXPECT_EQ(list.Add("Alpha", 2), 0);
    EXPECT_EQ(list.Add("ЖУК", 3), 2);
    EXPECT_EQ(list.Add("ALPHA", 9), 0);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Colour(0), 2u);
    EXPECT_EQ(list.Name(0), "Alpha");
    EXPECT_EQ(list.IndexOf("жук"), 2);
    EXPECT_EQ(list.IndexOf("gamma"), -1);
    list.Delete(1);
    EXPECT_EQ(list.IndexOf("BETA"), -1);
    // After the delete only two entries remain, so index 2 is out of range and throws.
    EXPECT_THROW(list.Delete(2), EListError);
    // A TColorRef holds red in its low byte: 0x00336699 is red 0x99, green 0x66, blue 0x33.
    EXPECT_EQ(ColorOfRef(0x00336699, QPalette()), QColor(0x99, 0x66, 0x33));
    EXPECT_EQ(RefOfColor(QColor(0x99, 0x66, 0x33)), 0x00336699u);
}

} // namespace
