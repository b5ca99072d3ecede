#pragma once
// The live view: the journal list over the monitoring service's live list, newest first
// unless sorted, with the computers panel beside it.
#include "capture/MonitoringSvc.h"
#include "ui/lists/HighlightList.h"
#include "ui/lists/uItemsView.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QWidget>

#include <functional>
#include <memory>

class CFilterSvc;
class CNetHoodSvc;
class IMessageBox;
class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TNetHoodObject;
class TRegistry;

// The live view's settings: one copy for the whole run, read at start-up, saved at exit.
extern bool ViewControl;
extern bool ViewComputers;
extern int WidthComputers;
extern TItemsViewSettings MonitoringViewSettings;

// Highlighted computers (server names without the leading backslashes) and shares (their
// whole display names), with their colours. They live from program start to end, are
// never stored, and exist apart from any view.
extern THighlightList* ComputersHighlight;
extern THighlightList* ResourcesHighlight;
// The colour last chosen for each list, for this run only.
extern TColorRef LastComputerColor;
extern TColorRef LastResourceColor;
void CreateHighlightLists();
void FreeHighlightLists();

// The colours of one kind of highlighting (found rows, filtered rows).
struct TRowHighlightColors {
    bool Highlight = false;
    TColorRef FontColor = 0;
    TColorRef BkColor = 0;
};

// Why a live row is coloured; the first that holds wins.
enum THighlightKind : unsigned {
    hkNone = 0,
    hkFound = 1,
    hkComputer = 2,
    hkResource = 3,
    hkFilter = 4,
};

// What the live view needs besides the live list; any of them may be missing.
struct TLiveViewServices {
    CNetHoodSvc* NetHood = nullptr;
    CFilterSvc* Filter = nullptr;
    // The main window's boxes; only the neighbourhood's commands tell something.
    IMessageBox* Boxes = nullptr;
};

// The "Monitoring" group: ViewControl at the settings root, the rest in the subkey
// "Monitoring", which stays the current key. A value is taken only when it has the
// expected type.
void LoadMonitoringSettings(TRegistry& reg);
void SaveMonitoringSettings(TRegistry& reg);

// The monitoring service's live list as an item source.
class TMonitoringItems : public IItemSource {
public:
    explicit TMonitoringItems(const CMonitoringSvc& svc) : FSvc(svc) {}
    int Count() const override { return FSvc.Count(); }
    const TVestrelItem& GetItem(int index) const override { return *FSvc.GetItem(index); }

private:
    const CMonitoringSvc& FSvc;
};

class TMonitoringFrame : public QWidget, public IMonitoringListener {
public:
    TMonitoringFrame(CMonitoringSvc& svc, QWidget* parent = nullptr);
    TMonitoringFrame(CMonitoringSvc& svc, const TLiveViewServices& services, QWidget* parent = nullptr);
    ~TMonitoringFrame() override;

    void ItemsAdded(int First, int Last) override;
    void ItemsCleared() override;

    // Rebuilds the columns once the frame has its final size.
    void FrameClick();
    void AlignColumns();
    // Shows or hides the computers panel and its splitter.
    void ShowComputers(bool visible);
    // Drops every highlight, empties the tree and starts a new neighbourhood walk; the
    // tree is filled again when the walk ends.
    void RefreshComputers();
    // The end of a walk (finished or aborted).
    void NethoodChanged();
    // Copies a top-level neighbourhood node and everything under it into the tree.
    void AddNethoodSubtree(TNetHoodObject* Node);

    // Sets up the tree's menu for the current node.
    void ComputersTreeContextPopup();
    void ncUpdateClick() { RefreshComputers(); }
    void ncPropertiesClick();
    void ncAddtofilterClick();
    void ncHighlightClick();
    // The highlight colour of a tree node, false when it has none.
    bool ComputersTreeCustomDrawItem(const QTreeWidgetItem* node, TColorRef& colour) const;
    // The same by what a node shows: its display name and display type.
    static bool NodeHighlight(const QString& displayName, unsigned displayType, TColorRef& colour);
    void sbCopmuterCloseClick();

    // The highlight kind of live item Index; for computers and shares also the entry's
    // colour and its index in its list.
    unsigned GetHighlightKind(int Index, TColorRef* Colour = nullptr, int* ListIndex = nullptr) const;
    // The row's colours, for the background and text roles; an invalid value keeps the
    // list's own.
    QVariant ListLogCustomDrawItem(int row, int itemIndex, int role) const;
    void lcUnhighlightClick();
    void lcUnhighlightAllClick();
    // Repaints the list and the tree, e.g. after highlights or their settings changed.
    void InvalidateHighlights();

    TItemsModel& Model() { return *FModel; }
    // While events stream in, the rows follow the live list at most once in this many
    // milliseconds (an event after a quiet spell shows at once); 0 follows every event.
    int RowsInterval = 33;
    TItemsListView* ListLog = nullptr;
    QLabel* FrameTitle = nullptr;
    QWidget* pUnderComputers = nullptr;
    QSplitter* ComputersSplitter = nullptr;
    QLabel* ComputersStatus = nullptr;
    QToolButton* sbCopmuterClose = nullptr;
    QTreeWidget* ComputersTree = nullptr;
    QMenu* NethoodContext = nullptr;
    QAction* ncUpdate = nullptr;
    QAction* ncDelim1 = nullptr;
    QAction* ncProperties = nullptr;
    QAction* ncAddtofilter = nullptr;
    QAction* ncHighlight = nullptr;  // data: 1 highlights, 0 unhighlights
    QAction* lcDelim1 = nullptr;
    QAction* lcUnhighlight = nullptr;  // data: the item index of the row
    QAction* lcUnhighlightAll = nullptr;
    QAction* lcDelim2 = nullptr;
    // Other, domain, server, share.
    QIcon DisplayTypeImages[4];

    // The neighbourhood node the tree's menu was opened for (the menu's tag).
    TNetHoodObject* ContextNode() const { return FContextNode; }

    // Drops the find marks when the live list is cleared.
    std::function<void()> ClearFoundItems;
    // The applied find and filter highlighting; off while unset.
    std::function<TRowHighlightColors()> FindHighlight;
    std::function<TRowHighlightColors()> FilterHighlight;
    // The colour dialog: true on OK with the choice in colour, which comes preset.
    std::function<bool(TColorRef& colour)> ColorDialog;
    // Runs the main window's "show computers" action.
    std::function<void()> ShowComputersAction;

private:
    void CreateComputersPanel();
    void FillComputersTree();
    QTreeWidgetItem* NewTreeNode(TNetHoodObject* node, QTreeWidgetItem* parent);
    // Lets the rows follow the events that arrived since they last did.
    void ShowNewRows();

    CMonitoringSvc& FSvc;
    TLiveViewServices FServices;
    // The menu's node, with its name and display type as the tree showed them.
    TNetHoodObject* FContextNode = nullptr;
    QString FContextName;
    unsigned FContextType = 0;
    TMonitoringItems FItems;
    std::unique_ptr<TItemsModel> FModel;
    QTimer* FRowsTimer = nullptr;
    QElapsedTimer FSinceRows;
};
