/*
 * The live monitoring view: the captured-event list beside a collapsible tree of the network
 * neighbourhood, with the settings it keeps and the highlight lists that painting reads. Events
 * arrive through the monitoring service's listener calls, and a single-shot timer batches them
 * before the model is told. The tree is rebuilt from the neighbourhood service, under that
 * service's lock, whenever the service reports it is idle; its nodes hold raw pointers into the
 * service's tree, so RefreshComputers clears them before a new walk. Row colours come from
 * GetHighlightKind, which ranks find marks, resource highlights, computer highlights and the
 * filter in that order; the tree's delegate and both context menus use the same global highlight
 * lists.
 */
#include "ui/main/uMonitoringFrame.h"

#include "ui/main/FrameTitle.h"

#include "filtering/FilteringSvc.h"
#include "filtering/FindItems.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "resolution/ComputersResolution.h"
#include "resolution/NetHoodSvc.h"
#include "resolution/PhysResolution.h"
#include "ui/dialogs/uNethoodServer.h"
#include "ui/lists/StoredViewSettings.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <mutex>

// Values kept by the settings group below: ViewControl is read and written at the settings root,
// the other three under its Monitoring subkey; WidthComputers also follows drags of the splitter
// while the panel is shown.
bool ViewControl = true;
bool ViewComputers = true;
int WidthComputers = 170;
TItemsViewSettings MonitoringViewSettings;

// Global highlight lists shared by the list's row colours, the tree's delegate and both context
// menus; they live from static initialization to static destruction.
THighlightList* ComputersHighlight = nullptr;
THighlightList* ResourcesHighlight = nullptr;
// The last colour accepted in the colour dialog for each kind, offered as the starting colour the
// next time a server or share is highlighted.
TColorRef LastComputerColor = 0xFF0000;
TColorRef LastResourceColor = 0x00FFFF;

// Called by the namespace-scope lifetime object below, so the lists exist before any frame is
// built.
void CreateHighlightLists()
{
    ComputersHighlight = new THighlightList;
    ResourcesHighlight = new THighlightList;
}

// The pointers are set to null so that NodeHighlight and GetHighlightKind, which test them, report
// no highlight after this has run.
void FreeHighlightLists()
{
    delete ComputersHighlight;
    ComputersHighlight = nullptr;
    delete ResourcesHighlight;
    ResourcesHighlight = nullptr;
}

namespace {

// The lists exist for the whole run, as the unit's initialization and finalization.
struct THighlightListsLifetime {
    // A namespace-scope object: its constructor runs at static initialization and its destructor
    // after main returns.
    THighlightListsLifetime() { CreateHighlightLists(); }
    ~THighlightListsLifetime() { FreeHighlightLists(); }
} HighlightListsLifetime;

// Tree nodes carry the neighbourhood node, and its display type so that painting and
// menus never have to read the service's tree.
constexpr int kNodeRole = Qt::UserRole;
// Stored beside the node pointer so the delegate and the menus can tell servers from shares
// without touching the service's tree.
constexpr int kDisplayTypeRole = Qt::UserRole + 1;

// Index into DisplayTypeImages as filled in CreateComputersPanel; for example a share gives 3 and
// so SP_DirLinkIcon, and any type not listed falls back to 0.
int ImageOfDisplayType(std::uint32_t type)
{
    switch (type) {
    case RESOURCEDISPLAYTYPE_DOMAIN: return 1;
    case RESOURCEDISPLAYTYPE_SERVER: return 2;
    case RESOURCEDISPLAYTYPE_SHARE: return 3;
    default: return 0;
    }
}

// A server's display name is "\\NAME"; the highlight list and the name service know NAME.
QString ServerName(const QString& displayName) { return displayName.mid(2); }

// Opens on the current colour, parented to the active window; on Cancel the dialog returns an
// invalid colour, so false is returned and colour is left as it was.
bool DefaultColorDialog(TColorRef& colour)
{
    const QColor chosen = QColorDialog::getColor(ColorOfRef(colour, QApplication::palette()),
        QApplication::activeWindow());
    if (!chosen.isValid())
        return false;
    colour = RefOfColor(chosen);
    return true;
}

// Paints highlighted servers and shares in their colour with white text.
class TComputersTreeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Fills the normal options first, then for a highlighted server or share overrides the
    // background with its colour and the text with white; everything is read from the item's own
    // roles.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        TColorRef colour = 0;
        if (TMonitoringFrame::NodeHighlight(index.data(Qt::DisplayRole).toString(),
                index.data(kDisplayTypeRole).toUInt(), colour)) {
            option->backgroundBrush = ColorOfRef(colour, option->palette);
            option->palette.setColor(QPalette::Text, ColorOfRef(clWhite, option->palette));
        }
    }
};

} // namespace

// ViewControl is read before OpenKey because the registry object arrives with the settings root as
// its current key; after OpenKey the reads come from the Monitoring subkey.
void LoadMonitoringSettings(TRegistry& reg)
{
    ReadStoredBool(reg, QStringLiteral("ViewControl"), ViewControl);
    reg.OpenKey(QStringLiteral("Monitoring"), true);
    ReadStoredBool(reg, QStringLiteral("ViewComputers"), ViewComputers);
    ReadStoredInteger(reg, QStringLiteral("WidthComputers"), WidthComputers);
    ReadViewSettings(reg, MonitoringViewSettings);
}

// Mirrors the load order exactly, so every value is written to the same key it is read from.
void SaveMonitoringSettings(TRegistry& reg)
{
    reg.WriteBool(QStringLiteral("ViewControl"), ViewControl);
    reg.OpenKey(QStringLiteral("Monitoring"), true);
    reg.WriteBool(QStringLiteral("ViewComputers"), ViewComputers);
    reg.WriteInteger(QStringLiteral("WidthComputers"), WidthComputers);
    WriteViewSettings(reg, MonitoringViewSettings);
}

// Without services there is no neighbourhood tree to fill, no filter to add to and no message box
// for Properties.
TMonitoringFrame::TMonitoringFrame(CMonitoringSvc& svc, QWidget* parent)
    : TMonitoringFrame(svc, TLiveViewServices {}, parent)
{
}

// The model must exist before the list view, which is built on it; the panel is created before the
// list so that it is the splitter's first widget and the list the second.
TMonitoringFrame::TMonitoringFrame(CMonitoringSvc& svc, const TLiveViewServices& services, QWidget* parent)
    : QWidget(parent), FSvc(svc), FServices(services), FItems(svc)
{
    ColorDialog = DefaultColorDialog;
    setObjectName(QStringLiteral("MonitoringFrame"));
    // The model sorts the list when a sort column is stored.
    FModel = std::make_unique<TItemsModel>(FItems, MonitoringViewSettings);
    FModel->RowStyle = [this](int row, int item, int role) { return ListLogCustomDrawItem(row, item, role); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FrameTitle = CreateFrameTitle(QStringLiteral("Мониторинг"), this);
    layout->addWidget(FrameTitle);

    ComputersSplitter = new QSplitter(Qt::Horizontal, this);
    ComputersSplitter->setObjectName(QStringLiteral("ComputersSplitter"));
    ComputersSplitter->setChildrenCollapsible(false);
    pUnderComputers = new QWidget(ComputersSplitter);
    pUnderComputers->setObjectName(QStringLiteral("pUnderComputers"));
    pUnderComputers->setMinimumWidth(80);
    CreateComputersPanel();
    ListLog = new TItemsListView(*FModel, ComputersSplitter);
    ComputersSplitter->addWidget(pUnderComputers);
    ComputersSplitter->addWidget(ListLog);
    // Only the list stretches, so resizing the window keeps the panel at its width.
    ComputersSplitter->setStretchFactor(1, 1);
    layout->addWidget(ComputersSplitter, 1);
    // Recording the width only while the panel is visible keeps a hidden panel from storing a zero
    // width.
    connect(ComputersSplitter, &QSplitter::splitterMoved, this, [this] {
        if (pUnderComputers->isVisible())
            WidthComputers = pUnderComputers->width();
    });

    // Three entries appended to the list's own menu; BeforeListMenu shows them only for rows that
    // can be unhighlighted and puts the row's item index (-1 for no row) in lcUnhighlight's data
    // for the click handler.
    QMenu* listMenu = ListLog->ListContext();
    lcDelim1 = listMenu->addSeparator();
    lcUnhighlight = listMenu->addAction(QStringLiteral("Unhighlight"), this, &TMonitoringFrame::lcUnhighlightClick);
    lcUnhighlight->setObjectName(QStringLiteral("lcUnhighlight"));
    lcUnhighlightAll =
        listMenu->addAction(QStringLiteral("Unhighlight All"), this, &TMonitoringFrame::lcUnhighlightAllClick);
    lcUnhighlightAll->setObjectName(QStringLiteral("lcUnhighlightAll"));
    lcDelim2 = listMenu->addSeparator();
    ListLog->BeforeListMenu = [this](int item) {
        const unsigned kind = item == -1 ? hkNone : GetHighlightKind(item);
        const bool offered = kind == hkFound || kind == hkComputer || kind == hkResource;
        lcUnhighlight->setVisible(offered);
        lcUnhighlight->setData(item);
        lcUnhighlightAll->setVisible(offered);
        lcDelim2->setVisible(offered);
    };

    OnFoundItemsChanged = [this] { ListLog->viewport()->update(); };

    // Single-shot timer that releases a batch of new rows once RowsInterval has passed since the
    // last batch.
    FRowsTimer = new QTimer(this);
    FRowsTimer->setSingleShot(true);
    connect(FRowsTimer, &QTimer::timeout, this, &TMonitoringFrame::ShowNewRows);

    ListLog->BuildColumns();
    // Listening starts only once the model and columns are ready, so the first event already has a
    // place to go.
    FSvc.AddListener(this);
    ShowComputers(ViewComputers);
    ComputersSplitter->setSizes({WidthComputers, 10000});

    // The hook and the idle test happen under one lock, so an update cannot finish between them
    // unseen; when the walk is still running the tree is filled later by NethoodChanged.
    if (CNetHoodSvc* hood = FServices.NetHood) {
        std::lock_guard guard(hood->Lock);
        hood->OnUpdated = [this](CNetHoodSvc*) { NethoodChanged(); };
        if (hood->IsIdle()) {
            ComputersStatus->setText(QStringLiteral(" Computers"));
            FillComputersTree();
        } else {
            ComputersStatus->setText(QStringLiteral(" Search Computers..."));
        }
    }
}

TMonitoringFrame::~TMonitoringFrame()
{
    // Unhooked under the lock so the service cannot call into a frame being destroyed.
    if (CNetHoodSvc* hood = FServices.NetHood) {
        std::lock_guard guard(hood->Lock);
        hood->OnUpdated = nullptr;
    }
    OnFoundItemsChanged = nullptr;
    FSvc.RemoveListener(this);
}

void TMonitoringFrame::CreateComputersPanel()
{
    QStyle* style = this->style();
    // Indexed by ImageOfDisplayType: generic, domain, server, share.
    DisplayTypeImages[0] = style->standardIcon(QStyle::SP_DriveNetIcon);
    DisplayTypeImages[1] = style->standardIcon(QStyle::SP_DirIcon);
    DisplayTypeImages[2] = style->standardIcon(QStyle::SP_ComputerIcon);
    DisplayTypeImages[3] = style->standardIcon(QStyle::SP_DirLinkIcon);

    auto* panel = new QVBoxLayout(pUnderComputers);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);
    auto* bar = new QWidget(pUnderComputers);
    bar->setObjectName(QStringLiteral("ComputersBar"));
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, palette().color(QPalette::Button));
    bar->setPalette(barPalette);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    ComputersStatus = new QLabel(QStringLiteral("  Компьютеры"), bar);
    ComputersStatus->setObjectName(QStringLiteral("ComputersStatus"));
    ComputersStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    barLayout->addWidget(ComputersStatus, 1);
    sbCopmuterClose = new QToolButton(bar);
    sbCopmuterClose->setObjectName(QStringLiteral("sbCopmuterClose"));
    sbCopmuterClose->setText(QStringLiteral("x"));
    sbCopmuterClose->setAutoRaise(true);
    QFont closeFont = sbCopmuterClose->font();
    closeFont.setBold(true);
    sbCopmuterClose->setFont(closeFont);
    connect(sbCopmuterClose, &QToolButton::clicked, this, &TMonitoringFrame::sbCopmuterCloseClick);
    barLayout->addWidget(sbCopmuterClose);
    panel->addWidget(bar);

    ComputersTree = new QTreeWidget(pUnderComputers);
    ComputersTree->setObjectName(QStringLiteral("ComputersTree"));
    ComputersTree->setHeaderHidden(true);
    ComputersTree->setColumnCount(1);
    ComputersTree->setSelectionMode(QAbstractItemView::SingleSelection);
    ComputersTree->setItemDelegate(new TComputersTreeDelegate(ComputersTree));
    ComputersTree->setContextMenuPolicy(Qt::CustomContextMenu);
    panel->addWidget(ComputersTree, 1);

    NethoodContext = new QMenu(this);
    NethoodContext->setObjectName(QStringLiteral("NethoodContext"));
    ncUpdate = NethoodContext->addAction(QStringLiteral("Update"), this, &TMonitoringFrame::ncUpdateClick);
    ncDelim1 = NethoodContext->addSeparator();
    ncProperties = NethoodContext->addAction(QStringLiteral("Properties"), this, &TMonitoringFrame::ncPropertiesClick);
    ncAddtofilter = NethoodContext->addAction(QStringLiteral("Add to filter"), this, &TMonitoringFrame::ncAddtofilterClick);
    ncHighlight = NethoodContext->addAction(QStringLiteral("Highlight..."), this, &TMonitoringFrame::ncHighlightClick);
    // When the click is on empty space the current item stays as it was, so the menu acts on the
    // node selected before.
    connect(ComputersTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        // A right click selects the node under the pointer first.
        if (QTreeWidgetItem* node = ComputersTree->itemAt(point))
            ComputersTree->setCurrentItem(node);
        ComputersTreeContextPopup();
        NethoodContext->popup(ComputersTree->viewport()->mapToGlobal(point));
    });
}

// Callers check that the neighbourhood service exists and hold its lock; each top-level node is
// added with its whole subtree.
void TMonitoringFrame::FillComputersTree()
{
    CNetHoodSvc* hood = FServices.NetHood;
    // Nodes of an earlier walk (one not started from this view) would otherwise stay
    // beside the new ones.
    ComputersTree->clear();
    const int count = hood->Count();
    for (int i = 0; i < count; ++i)
        AddNethoodSubtree(hood->GetNode(i));
}

// The stored node pointer is valid only while the service's tree lives, which is why
// RefreshComputers clears the tree before asking for a new walk.
QTreeWidgetItem* TMonitoringFrame::NewTreeNode(TNetHoodObject* node, QTreeWidgetItem* parent)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(ComputersTree);
    const std::uint32_t type = node->NetResource().dwDisplayType;
    item->setText(0, node->DisplayName());
    item->setIcon(0, DisplayTypeImages[ImageOfDisplayType(type)]);
    item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(node)));
    item->setData(0, kDisplayTypeRole, type);
    return item;
}

// Depth-first walk without recursion, keeping the service's node and the tree item in step. Trace
// for domain D with servers S1 (share Sh1) and S2: D, S1 under D, Sh1 under S1; Sh1 has no
// sibling, so climb to S1, whose sibling S2 is added under D; S2 has no sibling, climbing reaches
// D and the loop ends. Siblings of Node itself are never visited.
void TMonitoringFrame::AddNethoodSubtree(TNetHoodObject* Node)
{
    if (!Node)
        return;
    QTreeWidgetItem* top = NewTreeNode(Node, nullptr);
    TNetHoodObject* current = Node;
    QTreeWidgetItem* currentItem = top;
    for (;;) {
        if (TNetHoodObject* child = current->FirstChild()) {
            current = child;
            currentItem = NewTreeNode(child, currentItem);
            continue;
        }
        // Climb until a node has a next sibling, never above Node.
        while (current != Node && !current->NextSibling()) {
            current = current->Parent();
            currentItem = currentItem->parent();
        }
        if (current == Node)
            break;
        current = current->NextSibling();
        currentItem = NewTreeNode(current, currentItem->parent());
    }
    // Only domains start expanded, so their servers show at once.
    if (Node->NetResource().dwDisplayType == RESOURCEDISPLAYTYPE_DOMAIN)
        top->setExpanded(true);
}

// Called through OnUpdated; takes the service's lock before reading its state or tree.
void TMonitoringFrame::NethoodChanged()
{
    CNetHoodSvc* hood = FServices.NetHood;
    if (!hood)
        return;
    std::lock_guard guard(hood->Lock);
    if (hood->IsIdle()) {
        ComputersStatus->setText(QStringLiteral(" Компьютеры"));
        FillComputersTree();
        ComputersTree->viewport()->update();
    } else {
        ComputersStatus->setText(QStringLiteral(" Поиск компьютеров..."));
    }
}

// Both highlight lists are emptied too, so every server and share highlight, in the tree and in
// the list's rows, is lost by a refresh; the status reads as searching until OnUpdated reports the
// new tree.
void TMonitoringFrame::RefreshComputers()
{
    ComputersHighlight->Clear();
    ResourcesHighlight->Clear();
    ListLog->viewport()->update();
    // The tree points into the service's tree, which the new walk frees.
    ComputersTree->clear();
    FContextNode = nullptr;
    ComputersStatus->setText(QStringLiteral(" Search Computers..."));
    if (FServices.NetHood)
        FServices.NetHood->Update();
}

// Caches the node, name and display type for the menu handlers. Properties is offered for servers
// only; Add to filter and Highlight for servers and shares. The Highlight entry toggles: data 0
// with Unhighlight when the name is already listed, data 1 with Highlight... otherwise, which
// ncHighlightClick reads back.
void TMonitoringFrame::ComputersTreeContextPopup()
{
    QTreeWidgetItem* node = ComputersTree->currentItem();
    if (!node) {
        FContextNode = nullptr;
        ncProperties->setVisible(false);
        ncAddtofilter->setVisible(false);
        ncHighlight->setVisible(false);
        ncDelim1->setVisible(false);
        return;
    }
    FContextNode = static_cast<TNetHoodObject*>(node->data(0, kNodeRole).value<void*>());
    FContextName = node->text(0);
    FContextType = node->data(0, kDisplayTypeRole).toUInt();
    const bool server = FContextType == RESOURCEDISPLAYTYPE_SERVER;
    const bool share = FContextType == RESOURCEDISPLAYTYPE_SHARE;
    ncProperties->setVisible(server);
    ncAddtofilter->setVisible(server || share);
    bool found = false;
    if (server)
        found = ComputersHighlight->IndexOf(ServerName(FContextName)) != -1;
    else if (share)
        found = ResourcesHighlight->IndexOf(FContextName) != -1;
    ncHighlight->setData(found ? 0 : 1);
    ncHighlight->setText(found ? QStringLiteral("Unhighlight") : QStringLiteral("Highlight..."));
    ncHighlight->setVisible(server || share);
    ncDelim1->setVisible(server || share);
}

// The computer is looked up by the server name under the resolution service's lock; the lock ends
// with its block, so the warning box and the modal form run without it. The MAC is asked for only
// when the computer has an address.
void TMonitoringFrame::ncPropertiesClick()
{
    if (FContextType != RESOURCEDISPLAYTYPE_SERVER)
        return;
    CComputerResolutionSvc* computers = FSvc.Computers;
    auto form = std::make_unique<TNethoodServerForm>(QApplication::activeWindow());
    IP4 address = 0;
    bool known = false;
    bool hasAddress = false;
    if (computers) {
        std::lock_guard guard(computers->Lock());
        if (TComputerObject* computer = computers->FindByName(ServerName(FContextName))) {
            known = true;
            form->Hostname->setText(computer->Name);
            // A computer known by name only has no address to show.
            if (!computer->IPs.empty()) {
                address = computer->IPs.front();
                hasAddress = true;
                form->IPAddress->setText(IPToStr(address));
            }
        }
    }
    if (!known) {
        // Without a box service an unknown computer is passed over silently.
        if (FServices.Boxes)
            FServices.Boxes->Show(QStringLiteral("Computer has not properties for view"),
                QStringLiteral("Nethood service"), TMsgButtons::Ok, TMsgIcon::Warning);
        return;
    }
    TMACAddress mac {};
    if (hasAddress && FSvc.Phys && FSvc.Phys->ResolveMAC(address, mac))
        form->MAC->setText(MACToStr(mac));
    form->exec();
}

// For a server every address the resolution service knows is added as its own IP condition; a
// server it does not know adds nothing. A share is added by its full display name.
void TMonitoringFrame::ncAddtofilterClick()
{
    CFilterSvc* filter = FServices.Filter;
    if (!filter)
        return;
    if (FContextType == RESOURCEDISPLAYTYPE_SERVER) {
        CComputerResolutionSvc* computers = FSvc.Computers;
        if (!computers)
            return;
        std::lock_guard guard(computers->Lock());
        if (TComputerObject* computer = computers->FindByName(ServerName(FContextName))) {
            for (IP4 ip : computer->IPs)
                filter->Constraints().AddIP(TIPCondition {false, ip});
        }
    } else if (FContextType == RESOURCEDISPLAYTYPE_SHARE) {
        filter->Constraints().AddResource(TResourceCondition {false, FContextName});
    }
}

// Data 0 removes the name from its list; otherwise the dialog opens on the last colour of that
// kind, and only on acceptance is the colour remembered and the name added. Both views repaint in
// either case.
void TMonitoringFrame::ncHighlightClick()
{
    THighlightList* list = nullptr;
    TColorRef* last = nullptr;
    QString name;
    if (FContextType == RESOURCEDISPLAYTYPE_SERVER) {
        list = ComputersHighlight;
        last = &LastComputerColor;
        name = ServerName(FContextName);
    } else if (FContextType == RESOURCEDISPLAYTYPE_SHARE) {
        list = ResourcesHighlight;
        last = &LastResourceColor;
        name = FContextName;
    } else {
        return;
    }
    if (ncHighlight->data().toInt() == 0) {
        const int index = list->IndexOf(name);
        if (index != -1)
            list->Delete(index);
    } else {
        TColorRef colour = *last;
        if (ColorDialog && ColorDialog(colour)) {
            *last = colour;
            list->Add(name, colour);
        }
    }
    InvalidateHighlights();
}

// A null node is never highlighted.
bool TMonitoringFrame::ComputersTreeCustomDrawItem(const QTreeWidgetItem* node, TColorRef& colour) const
{
    return node && NodeHighlight(node->text(0), node->data(0, kDisplayTypeRole).toUInt(), colour);
}

// Static so the delegate can ask without a frame. Servers are matched without the first two
// characters of their display name, shares by the whole display name, and other types never;
// colour is written only when a match is found.
bool TMonitoringFrame::NodeHighlight(const QString& displayName, unsigned displayType, TColorRef& colour)
{
    if (!ComputersHighlight || !ResourcesHighlight)
        return false;
    int index = -1;
    if (displayType == RESOURCEDISPLAYTYPE_SERVER) {
        index = ComputersHighlight->IndexOf(ServerName(displayName));
        if (index != -1)
            colour = ComputersHighlight->Colour(index);
    } else if (displayType == RESOURCEDISPLAYTYPE_SHARE) {
        index = ResourcesHighlight->IndexOf(displayName);
        if (index != -1)
            colour = ResourcesHighlight->Colour(index);
    }
    return index != -1;
}

// The owner decides what hiding means through ShowComputersAction; with none set the button does
// nothing.
void TMonitoringFrame::sbCopmuterCloseClick()
{
    if (ShowComputersAction)
        ShowComputersAction();
}

// Order of precedence: find mark (only when its highlight setting is on), resource, computer,
// filter. An index outside the live list gives hkNone. Colour and ListIndex are filled only for
// resource and computer matches, ListIndex with the position in that highlight list.
unsigned TMonitoringFrame::GetHighlightKind(int Index, TColorRef* Colour, int* ListIndex) const
{
    if (Index < 0 || Index >= FSvc.Count())
        return hkNone;
    if (FindHighlight && IsFoundItem(Index) && FindHighlight().Highlight)
        return hkFound;
    const TVestrelItem& item = *FSvc.GetItem(Index);
    if (ResourcesHighlight) {
        const int j = ResourcesHighlight->IndexOf(item.Resource);
        if (j != -1) {
            if (Colour)
                *Colour = ResourcesHighlight->Colour(j);
            if (ListIndex)
                *ListIndex = j;
            return hkResource;
        }
    }
    // An empty computer list skips the lookup, and so the resolution service's lock.
    if (ComputersHighlight && ComputersHighlight->Count() > 0) {
        // Every name the resolution service knows for the source is tried, so a highlight on any
        // of a computer's names colours its rows; the first listed match wins. An unknown source
        // is tried by its own name.
        QStringList candidates;
        if (CComputerResolutionSvc* computers = FSvc.Computers) {
            std::lock_guard guard(computers->Lock());
            if (const TComputerObject* computer = computers->FindByName(item.SourceName))
                computer->GetNames(candidates);
        }
        if (candidates.isEmpty())
            candidates.append(item.SourceName);
        for (const QString& name : candidates) {
            const int j = ComputersHighlight->IndexOf(name);
            if (j != -1) {
                if (Colour)
                    *Colour = ComputersHighlight->Colour(j);
                if (ListIndex)
                    *ListIndex = j;
                return hkComputer;
            }
        }
    }
    if (FilterHighlight && FServices.Filter && FServices.Filter->InFilter(Index) && FilterHighlight().Highlight)
        return hkFilter;
    return hkNone;
}

// Answers only background and foreground roles. Computer and resource rows get their colour behind
// white text; rows with no highlight get stripes by view row, not by item index, so rows 0, 2, 4
// are tinted whatever the sort.
QVariant TMonitoringFrame::ListLogCustomDrawItem(int row, int itemIndex, int role) const
{
    const bool background = role == Qt::BackgroundRole;
    if (!background && role != Qt::ForegroundRole)
        return {};
    TColorRef colour = 0;
    const QPalette& palette = ListLog ? ListLog->palette() : this->palette();
    switch (GetHighlightKind(itemIndex, &colour)) {
    case hkFound: {
        const TRowHighlightColors find = FindHighlight();
        return QBrush(ColorOfRef(background ? find.BkColor : find.FontColor, palette));
    }
    case hkComputer:
    case hkResource:
        return QBrush(ColorOfRef(background ? colour : clWhite, palette));
    case hkFilter: {
        const TRowHighlightColors filter = FilterHighlight();
        return QBrush(ColorOfRef(background ? filter.BkColor : filter.FontColor, palette));
    }
    default:
        if (background && row % 2 == 0)
            return QBrush(ColorOfRef(cl3DLight, palette));
        return {};
    }
}

// The kind is worked out again for the stored item, since highlights may have changed while the
// menu was open. A found row clears every find mark, not just its own; filter rows and rows with
// no highlight leave everything as it is and skip the repaint.
void TMonitoringFrame::lcUnhighlightClick()
{
    int listIndex = -1;
    switch (GetHighlightKind(lcUnhighlight->data().toInt(), nullptr, &listIndex)) {
    case hkFound:
        ::ClearFoundItems();
        break;
    case hkComputer:
        ComputersHighlight->Delete(listIndex);
        break;
    case hkResource:
        ResourcesHighlight->Delete(listIndex);
        break;
    default:
        return;
    }
    InvalidateHighlights();
}

void TMonitoringFrame::lcUnhighlightAllClick()
{
    ::ClearFoundItems();
    ComputersHighlight->Clear();
    ResourcesHighlight->Clear();
    InvalidateHighlights();
}

// Both views read the same lists, so both repaint.
void TMonitoringFrame::InvalidateHighlights()
{
    ListLog->viewport()->update();
    ComputersTree->viewport()->update();
}

// Each captured event is told on its own; showing each would repaint the list hundreds of
// times a second under a steady trickle, so the rows follow at most RowsInterval apart.
void TMonitoringFrame::ItemsAdded(int First, int Last)
{
    // A RowsInterval of zero or less turns batching off and passes each range straight to the
    // model.
    if (RowsInterval <= 0) {
        FModel->ItemsAdded(First, Last);
        return;
    }
    // A pending release will show these rows too, since ShowNewRows reads the service's count
    // rather than the ranges it was told.
    if (FRowsTimer->isActive())
        return;
    // Before the first batch the interval counts as elapsed. Example: RowsInterval 250 and the
    // last batch 100 ms ago starts the timer for 150 ms.
    const qint64 since = FSinceRows.isValid() ? FSinceRows.elapsed() : RowsInterval;
    if (since >= RowsInterval)
        ShowNewRows();
    else
        FRowsTimer->start(int(RowsInterval - since));
}

// Restarts the clock and tells the model of every row it lacks; with 10 rows shown and 25 items
// the model gets ItemsAdded(10, 24). Nothing happens when the list has not grown, as after a
// clear.
void TMonitoringFrame::ShowNewRows()
{
    FRowsTimer->stop();
    FSinceRows.start();
    const int count = FSvc.Count();
    if (count > FModel->rowCount())
        FModel->ItemsAdded(FModel->rowCount(), count - 1);
}

void TMonitoringFrame::ItemsCleared()
{
    // A pending release is dropped so it cannot add rows from before the clear; the find marks are
    // cleared too when the owner set the callback.
    FRowsTimer->stop();
    FModel->ItemsCleared();
    if (ClearFoundItems)
        ClearFoundItems();
}

// Columns are rebuilt from the current settings when the frame is clicked.
void TMonitoringFrame::FrameClick()
{
    ListLog->BuildColumns();
}

void TMonitoringFrame::AlignColumns()
{
    ListLog->AlignColumns();
}

// The handle between the panel and the list is hidden with it, so no drag bar remains beside the
// list.
void TMonitoringFrame::ShowComputers(bool visible)
{
    pUnderComputers->setVisible(visible);
    if (ComputersSplitter->handle(1))
        ComputersSplitter->handle(1)->setVisible(visible);
}
