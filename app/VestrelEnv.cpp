/*
 * Supplies the main window's environment on Linux. ServiceSlots gives the window named create and
 * free pairs, each with a free-order rank. The later slots dereference or copy what earlier ones
 * made: adapter list, name lookup, computer names, MAC lookup, neighbourhood walk, capture, filter
 * and find constraints. The settings store and the connection tables are made on first request.
 * Message boxes and the shell come from process-wide instances. The two file dialogs share one
 * remembered folder.
 */
#include "app/VestrelEnv.h"

#include "capture/MonitoringSvc.h"
#include "filtering/FilteringSvc.h"
#include "filtering/FindItems.h"
#include "net/InterfaceWatch.h"
#include "net/IntrfcesSvc.h"
#include "net/WinSock.h"
#include "platform/CrashLog.h"
#include "platform/linux_ArpTable.h"
#include "platform/linux_ConnectionTables.h"
#include "platform/linux_InterfaceChanges.h"
#include "platform/linux_InterfaceTable.h"
#include "platform/linux_NameLookup.h"
#include "platform/MonotonicClock.h"
#include "platform/linux_NetEnum.h"
#include "platform/linux_SettingsStore.h"
#include "platform/linux_ShareMounts.h"
#include "resolution/ComputersResolution.h"
#include "resolution/NetHoodSvc.h"
#include "resolution/PhysResolution.h"
#include "ui/FileDialogs.h"
#include "ui/linux_MessageBox.h"
#include "ui/linux_ShellOpen.h"
#include "ui/OptionSettings.h"
#include "ui/main/uFilterFrame.h"
#include "ui/constraints/uConstraintsFilter.h"
#include "ui/constraints/uConstraintsFind.h"
#include "ui/main/uMonitoringFrame.h"
#include "ui/main/uSessionFrame.h"

#include <QApplication>
#include <QFileInfo>

namespace {

// The first lines of a list, and how many more there are: a box stays on the screen.
QString ListedForABox(const QStringList& lines)
{
    // Example: with 13 lines, the first 10 are joined by newlines and "(3 more on the error
    // output)" is appended. With 10 or fewer, mid returns them all and nothing is appended.
    constexpr qsizetype kShown = 10;
    QString text = lines.mid(0, kShown).join(QLatin1Char('\n'));
    if (lines.size() > kShown)
        text += QStringLiteral("\n(%1 more on the error output)").arg(lines.size() - kShown);
    return text;
}

} // namespace

TVestrelEnv::TVestrelEnv() = default;

TVestrelEnv::~TVestrelEnv()
{
    // Normally freed by the main window already; in the same order if not, the capture
    // ended first so that the filter sees every event it had posted.
    if (FMonitoring)
        FMonitoring->Stop();
    // The filter was built on a reference to monitoring, so it goes first. The adapter list goes
    // last because the name lookup's broadcast callback, the MAC service and capture were all
    // given it. The table, ARP, enumeration and change objects are left to member destruction.
    FFilter.reset();
    FMonitoring.reset();
    FNetHood.reset();
    FPhys.reset();
    FComputers.reset();
    FNameLookup.reset();
    FInterfaceWatch.reset();
    FInterfaces.reset();
}

void TVestrelEnv::StartExceptionLogging() { StartExceptionTracking(); }

std::vector<TServiceSlot> TVestrelEnv::ServiceSlots()
{
    // Created in this order; freed by FreeOrder: the find constraints first, then the
    // filter, monitoring, neighbourhood, computer-name and MAC services, the adapter list,
    // WinSock last.
    return {
        {QStringLiteral("WinSock"), [] { WinSockStartup(); }, [] { WinSockCleanup(); }, 7},
        {QStringLiteral("Interfaces"),
            [this] {
                // The table comes first because TVestrelInterfaces is built on a reference to it.
                // Likewise the change source comes before the watch that reads it.
                FInterfaceTable = std::make_unique<LinuxInterfaceTable>();
                FInterfaces = std::make_unique<TVestrelInterfaces>(*FInterfaceTable);
                FInterfaceChanges = std::make_unique<LinuxInterfaceChanges>();
                // A failed read goes to the application's error box, as from the dialog.
                FInterfaceWatch = std::make_unique<TInterfaceWatch>(*FInterfaceChanges, [this] { FInterfaces->Refresh(); });
            },
            [this] {
                // The watch goes first, so its refresh callback cannot run on an adapter list that
                // is already freed.
                FInterfaceWatch.reset();
                FInterfaceChanges.reset();
                FInterfaces.reset();
                FInterfaceTable.reset();
            },
            6},
        {QStringLiteral("Computers"),
            [this] {
                // NetBIOS name queries go to the networks the capture listens on.
                TVestrelInterfaces* interfaces = FInterfaces.get();
                // The callback captures the adapter list's pointer as it stood when this slot ran,
                // not this. When there was no list, it yields no broadcast addresses.
                FNameLookup = std::make_unique<LinuxNameLookup>([interfaces] {
                    return interfaces ? interfaces->SelectedBroadcasts() : std::vector<IP4> {};
                });
                FComputers = std::make_unique<CComputerResolutionSvc>(*FNameLookup, LinuxMonotonicClock::Instance());
            },
            [this] {
                FComputers.reset();
                FNameLookup.reset();
            },
            4},
        {QStringLiteral("Phys"),
            [this] {
                FArpTable = std::make_unique<LinuxArpTable>();
                // This dereferences FInterfaces, so the Interfaces slot must have run before this
                // one. The list order, not the rank, decides creation.
                FPhys = std::make_unique<CPhysResolutionSvc>(*FInterfaces, *FArpTable);
            },
            [this] {
                FPhys.reset();
                FArpTable.reset();
            },
            5},
        {QStringLiteral("NetHood"),
            [this] {
                FNetEnum = std::make_unique<LinuxNetEnum>();
                FNetHood = std::make_unique<CNetHoodSvc>(*FNetEnum);
                // Every server the walk finds gets its addresses looked up in the background.
                FNetHood->OnComputerFound = [this](const QString& name) {
                    // FComputers is read each time a name arrives, so names found while the
                    // computer service is absent are dropped.
                    if (FComputers)
                        FComputers->RequestName(name);
                };
            },
            [this] {
                FNetHood.reset();
                FNetEnum.reset();
            },
            3},
        {QStringLiteral("Monitoring"),
            [this] {
                TMonitoringPlatform platform;
                platform.Boxes = &LinuxMessageBox::Instance();
                // The exception's text is decoded from the local 8-bit encoding and shown in an
                // error box titled with the application name.
                platform.ShowException = [](const std::exception& e) {
                    LinuxMessageBox::Instance().Show(QString::fromLocal8Bit(e.what()), QApplication::applicationName(),
                        TMsgButtons::Ok, TMsgIcon::Error);
                };
                // All three pointers are passed as they are, so any service whose slot has not run
                // reaches capture as null.
                FMonitoring = std::make_unique<CMonitoringSvc>(FInterfaces.get(), FComputers.get(), FPhys.get(), platform);
            },
            [this] { FMonitoring.reset(); }, 2},
        {QStringLiteral("Filter"), [this] { FFilter = std::make_unique<CFilterSvc>(*FMonitoring); },
            [this] { FFilter.reset(); }, 1},
        {QStringLiteral("FindConstraints"), [] { FindConstraints = new TItemConstraints(); },
            [] {
                // Resetting to null keeps the global from pointing at freed constraints.
                delete FindConstraints;
                FindConstraints = nullptr;
            },
            0},
    };
}

// The global qualifier calls the free function; the unqualified name would call this member again.
void TVestrelEnv::ClearFoundItems() { ::ClearFoundItems(); }

ISettingsStore& TVestrelEnv::Settings()
{
    // The store is made on first use and its load is reported once. A failed read takes precedence
    // over skipped lines, so at most one warning box appears.
    if (!FSettings) {
        FSettings = std::make_unique<LinuxSettingsStore>();
        if (!FSettings->LoadError().isEmpty())
            Boxes().Show(QStringLiteral("The settings file \"%1\" could not be read (%2); the settings start from their defaults.")
                             .arg(FSettings->FilePath(), FSettings->LoadError()),
                QApplication::applicationName(), TMsgButtons::Ok, TMsgIcon::Warning);
        else if (const QStringList& skipped = FSettings->SkippedLines(); !skipped.isEmpty())
            Boxes().Show(QStringLiteral("Some lines of the settings file \"%1\" could not be read and were skipped; everything "
                                        "else was read.\n\n%2\n\nThe file as it is now is kept beside it when the settings "
                                        "are saved.")
                             .arg(FSettings->FilePath(), ListedForABox(skipped)),
                QApplication::applicationName(), TMsgButtons::Ok, TMsgIcon::Warning);
    }
    return *FSettings;
}

// The getters run each time a group loads or saves, so each group works on the services that exist
// at that moment, which may be null.
std::vector<TSettingsGroupSlot> ProgramSettingsGroups(
    const std::function<TOptionServices()>& services, const std::function<CFilterSvc*()>& filter)
{
    // The order of this list is the order of reading and writing. The Options and FilterSettings
    // groups wrap their functions to pass in the current services.
    return {
        {QStringLiteral("Options"), [services](TRegistry& reg) { LoadOptionSettings(reg, services()); },
            [services](TRegistry& reg) { SaveOptionSettings(reg, services()); }},
        {QStringLiteral("Monitoring"), LoadMonitoringSettings, SaveMonitoringSettings},
        {QStringLiteral("Filtering"), LoadFilterViewSettings, SaveFilterViewSettings},
        {QStringLiteral("Session"), LoadSessionSettings, SaveSessionSettings},
        {QStringLiteral("FilterSettings"), [filter](TRegistry& reg) { LoadFilterSettings(reg, filter()); },
            [filter](TRegistry& reg) { SaveFilterSettings(reg, filter()); }},
        {QStringLiteral("Find"), LoadFindSettings, SaveFindSettings},
    };
}

std::vector<TSettingsGroupSlot> TVestrelEnv::SettingsGroups()
{
    // Both getters capture this and read the members at call time, not when the list is built.
    return ProgramSettingsGroups(
        [this] { return TOptionServices {FInterfaces.get(), FMonitoring.get(), FNetHood.get()}; },
        [this] { return FFilter.get(); });
}

IConnectionTables* TVestrelEnv::ConnectionTables()
{
    // Made on first request and kept for the environment's life; every call returns the same
    // pointer.
    if (!FConnectionTables)
        FConnectionTables = std::make_unique<LinuxConnectionTables>();
    return FConnectionTables.get();
}

TConstraintsEnv TVestrelEnv::ConstraintsEnv()
{
    // Starts from the base class's environment and fills in the computer and MAC services and the
    // share mounts. The two services are null if their slots have not run.
    TConstraintsEnv env = TMainFormEnv::ConstraintsEnv();
    env.Computers = FComputers.get();
    env.Phys = FPhys.get();
    env.Mounts = &LinuxShareMounts::Instance();
    return env;
}

bool TVestrelEnv::SystemTrayOption() { return CommittedOptions.SystemTray; }

IMessageBox& TVestrelEnv::Boxes() { return LinuxMessageBox::Instance(); }

IShellOpen& TVestrelEnv::Shell() { return LinuxShellOpen::Instance(); }

namespace {

// The folder of the last file chosen in any of the program's file dialogs, for this run.
QString LastFileFolder;

// An empty name, as from a cancelled dialog, leaves the folder unchanged. Otherwise
// "/home/u/a.log" sets it to "/home/u". The name is returned unchanged.
QString Remember(const QString& fileName)
{
    if (!fileName.isEmpty())
        LastFileFolder = QFileInfo(fileName).absolutePath();
    return fileName;
}

} // namespace

QString TVestrelEnv::AskOpenFileName()
{
    // The dialog is parented to the active window and opens in the last folder; on the first call
    // the folder is an empty string.
    return Remember(FileDialogs::AskOpenFileName(QApplication::activeWindow(), LastFileFolder));
}

QString TVestrelEnv::AskSaveFileName()
{
    return Remember(FileDialogs::AskSaveFileName(QApplication::activeWindow(), LastFileFolder));
}
