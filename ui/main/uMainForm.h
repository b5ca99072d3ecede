#pragma once
// The main window: owns every service (created in a fixed order at start-up, freed in a
// fixed order at exit), reads and writes the settings, shows one view at a time, and
// holds the actions, menus, toolbar, side bar and tray icon.
#include "capture/MonitoringSvc.h"
#include "capture/VestrelItem.h"
#include "filtering/FindItems.h"
#include "ui/constraints/uConstraintsForm.h"

#include <QMainWindow>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CComputerResolutionSvc;
class CFilterSvc;
class CMonitoringSvc;
class CNetHoodSvc;
class IConnectionTables;
class IMessageBox;
class IShellOpen;
class ISettingsStore;
class TRegistry;
class QAction;
class QActionGroup;
class QButtonGroup;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QToolButton;
class TLocales;
class TFilterFrame;
class TItemsViewDlg;
class TMonitoringFrame;
class TInterfaceWatch;
class TVestrelInterfaces;
class TVestrelItem;

// One step of the service start-up: Create raises on failure; Free runs at exit for every
// step whose Create was called (it must cope with a step that failed half way), in rising
// FreeOrder.
struct TServiceSlot {
    QString Name;
    std::function<void()> Create;
    std::function<void()> Free;
    int FreeOrder = 0;
};

// One settings group: read at start-up and written at exit, in the order of the list.
// Each gets the registry object with the settings root as its current key.
struct TSettingsGroupSlot {
    QString Name;
    std::function<void(TRegistry&)> Load;
    std::function<void(TRegistry&)> Save;
};

// The settings root under HKEY_LOCAL_MACHINE.
extern const QString kSettingsRoot;

// Decodes a "WindowClient" value: 16 bytes Left, Top, Right, Bottom (little-endian 32-bit
// signed); shorter data fills from the start, the rest 0. Nothing for longer data or for
// a width or height beyond int.
std::optional<QRect> DecodeWindowClient(const QByteArray& data);
QByteArray EncodeWindowClient(const QRect& rect);
// A stored rectangle is applied only when it has a size and lies at least partly on one of
// the screens' available areas; it is then moved and shrunk into that screen.
bool UsablePlacement(const QRect& rect, const std::vector<QRect>& screens);

enum class TViewKind { None, Monitoring, Session, Filter };

// What the main window needs from outside: the services, the settings, boxes and dialogs.
// The program's real one builds the services; tests give doubles.
class TMainFormEnv {
public:
    virtual ~TMainFormEnv() = default;
    // From here on every raised exception is appended to the crash log.
    virtual void StartExceptionLogging() {}
    // WinSock start-up and the services 1 to 7, in this order.
    virtual std::vector<TServiceSlot> ServiceSlots() = 0;
    // Drops the find marks (first step of freeing the services).
    virtual void ClearFoundItems() {}
    // The settings store and its groups in the order they are read and written.
    virtual ISettingsStore& Settings() = 0;
    virtual std::vector<TSettingsGroupSlot> SettingsGroups() = 0;

    // Modal boxes with no owner window.
    virtual IMessageBox& Boxes() = 0;
    // File dialogs without a file-type filter; empty when the user cancelled.
    virtual QString AskOpenFileName() = 0;
    virtual QString AskSaveFileName() = 0;

    // Services the actions use, null while they do not exist.
    virtual CMonitoringSvc* Monitoring() = 0;
    virtual CFilterSvc* Filter() { return nullptr; }
    virtual TVestrelInterfaces* Interfaces() { return nullptr; }
    // What follows the system's word on adapter changes; null where nothing does.
    virtual const TInterfaceWatch* InterfaceWatch() { return nullptr; }
    virtual CComputerResolutionSvc* Computers() { return nullptr; }
    virtual CNetHoodSvc* NetHood() { return nullptr; }
    // Opens the About box's links and the help file.
    virtual IShellOpen& Shell() = 0;
    // Where the language files are looked for: the executable's folder.
    virtual QString LocalesFolder();
    // The machine's connection tables for the connections view and the connection list.
    virtual IConnectionTables* ConnectionTables() { return nullptr; }
    // The applied "SystemTray" option.
    virtual bool SystemTrayOption() { return false; }
    virtual bool TrayAvailable();
    // The help file beside the executable, "" when there is none.
    virtual QString HelpFile();
    virtual void ShowHelp(const QString& helpFile);
    // The screens' available areas (without panels and docks).
    virtual std::vector<QRect> ScreenRects();
    // What the constraints editor's pages reach: services, boxes and the modal runner.
    virtual TConstraintsEnv ConstraintsEnv();
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(TMainFormEnv& env, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Start-up in its fixed order. False when the services could not be created: the
    // window is then never shown and the program ends with a failure status.
    bool FormCreate();
    void FormShow();
    // Writes the settings (when start-up got past the services), frees the view, then the
    // services in order. Runs once; the destructor runs it when nobody did.
    void FormDestroy();
    // The settings could not be written at the end: told on the error output and in a box
    // with the file and the reason; the program's exit status says so too.
    bool SettingsSaveFailed() const { return FSettingsSaveFailed; }

    void ShowView(TViewKind kind);
    TViewKind CurrentViewKind() const { return FCurrentViewKind; }
    QWidget* CurrentView() const { return FCurrentView; }
    TMonitoringFrame* MonitoringView() const;
    TFilterFrame* FilterView() const;
    bool Initialized() const { return FInitialized; }
    bool HasFileName() const { return FHasFileName; }
    QString FileName() const { return FFileName; }
    // The live journal holds events that are in no file: neither saved nor written to a
    // capture log that is on.
    bool JournalUnsaved() const;

    // Recomputes the enabled and checked states, as when the application goes idle.
    void UpdateActions();
    // Recomputes them once the events being handled now are done; armed by whatever can
    // change a state, so nothing runs while nothing happens.
    void ScheduleUpdateActions();
    // The status bar's count of what the kernel and the program dropped since capture
    // last started.
    void ShowCaptureLosses(CMonitoringSvc* mon);
    void ShowUncapturedAdapters();
    void ShowAdapterWatch();

    // Actions, named as the menus and handlers know them.
    QAction *aOpen, *aOpenNewWnd, *aSave, *aSaveAs, *aSaveConnList, *aSaveFilter, *FileExit1;
    QAction *aClear, *aSelectAll, *aFindItems;
    QAction *aShowContPanel, *aShowComputers, *aMainMode, *aConnectionsMode, *aFilterMode, *aAlignColumns;
    QAction *aStart, *aStop, *aUpdate, *aFilterOn, *aFilterOff;
    QAction* aSetupFilter;
    QAction *aAdapterSelect, *aComputersList, *aSettings;
    QAction *actHelp, *aAbout;

    QWidget* pUnderOutlook = nullptr;
    QToolButton* ExpressButtons[4] = {};
    QToolBar* ToolBar = nullptr;
    QSystemTrayIcon* TrayIcon() const { return FTrayIcon; }

    // Handlers with file names already chosen (the dialog actions call these).
    void aOpenAccept(const QString& fileName);
    void aSaveExecute();
    void aSaveAccept(const QString& fileName);
    void aSaveFilterAccept(const QString& fileName);
    // Opens the file's events in a window of their own; null when the file cannot be read.
    TItemsViewDlg* aOpenNewWndAccept(const QString& fileName);
    // The find's results (copies, oldest first) in a window of their own, titled
    // "Find Items"; opened also when nothing matched.
    TItemsViewDlg* ShowFoundItems(std::vector<std::unique_ptr<TVestrelItem>> items);
    void aSaveConnListAccept(const QString& fileName);
    // The constraints editor on the find's and the filter's constraint sets.
    void aFindItemsExecute();
    void aSetupFilterExecute();
    // Takes the items of a find when the find settings ask for a window of their own, in
    // place of the stand-alone window.
    std::function<void(TFoundItemList Items, const QString& Caption)> OnFindResults;

    // Minimize: to the tray when the option is on and an icon can be shown.
    void MinimizeRequested();
    void TrayClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateSideBar();
    void LoadSettings();
    void SaveSettings();
    void FreeServices();
    void FreeView();
    // Writes count items, newest (count-1) first, through a temporary file.
    bool SaveItems(const QString& fileName, int count, const std::function<const TVestrelItem&(int)>& item);
    // The live journal to FileName; the journal's name changes only when it was written.
    bool SaveJournal(const QString& fileName);
    // A save may have renamed a new file over a log's name: the logs go on in it.
    void ReopenReplacedLogs();
    // Before the live journal is replaced: false when the user keeps it (Cancel, or a save
    // that did not happen).
    bool AskToSaveJournal();
    // Tells how far a damaged event file was read.
    void ReportPartialRead(const QString& fileName, const TEventFileRead& read);
    void ErrorBox(const QString& text, const QString& caption);

    TMainFormEnv& FEnv;
    QWidget* FCurrentView = nullptr;
    TViewKind FCurrentViewKind = TViewKind::None;
    bool FInitialized = false;
    bool FDestroyed = false;
    bool FSettingsSaveFailed = false;
    bool FShownOnce = false;
    bool FHasFileName = false;
    QString FFileName;
    QString FHelpFile;
    std::vector<TServiceSlot> FServices;
    std::size_t FServicesCreated = 0;
    std::vector<TSettingsGroupSlot> FGroups;
    std::vector<bool> FGroupLoaded;
    QActionGroup* FModeGroup = nullptr;
    QButtonGroup* FSideGroup = nullptr;
    QSystemTrayIcon* FTrayIcon = nullptr;
    // The window sits in the tray, hidden; it went there maximized or full screen or neither,
    // and comes back so. Hidden, the window manager forgets that state, so it is kept here.
    bool FInTray = false;
    Qt::WindowStates FTrayState;
    QTimer* FIdleTimer = nullptr;
    // While capture runs, the loss counts (which nothing announces) are shown afresh.
    QTimer* FLossesTimer = nullptr;
    QLabel* FLossesLabel = nullptr;
    // Selected adapters that capture does not listen on while it runs (gone, down, failed).
    QLabel* FUncapturedLabel = nullptr;
    // Adapter changes are not followed: the system would not tell of them.
    QLabel* FAdapterWatchLabel = nullptr;
    // Arms the recompute when the live list gets its first item or is cleared.
    struct TActionsListener : IMonitoringListener {
        TMainForm* Form = nullptr;
        void ItemsAdded(int First, int) override
        {
            if (First == 0)
                Form->ScheduleUpdateActions();
        }
        void ItemsCleared() override { Form->ScheduleUpdateActions(); }
    } FActionsListener;
    CMonitoringSvc* FListenedMonitoring = nullptr;
    std::unique_ptr<TLocales> FLocales;
    std::unique_ptr<TFoundItemsKeeper> FFoundKeeper;
    class TJournalChanges;
    std::unique_ptr<TJournalChanges> FJournalChanges;
};
