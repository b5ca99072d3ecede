#pragma once
// The program's own environment for the main window: the real services on the Linux
// platform pieces, the settings file, widget message boxes and file dialogs.
#include "ui/OptionSettings.h"
#include "ui/main/uMainForm.h"

#include <functional>
#include <memory>

class CComputerResolutionSvc;
class CFilterSvc;
class CPhysResolutionSvc;
class IArpTable;
class IConnectionTables;
class IInterfaceChanges;
class IInterfaceTable;
class INameLookup;
class INetEnum;
class CNetHoodSvc;
class LinuxSettingsStore;
class TInterfaceWatch;
class TVestrelInterfaces;

// The program's settings groups in their order of reading and writing, each working on
// the services the getters give when it runs.
std::vector<TSettingsGroupSlot> ProgramSettingsGroups(
    const std::function<TOptionServices()>& services, const std::function<CFilterSvc*()>& filter);

class TVestrelEnv : public TMainFormEnv {
public:
    TVestrelEnv();
    ~TVestrelEnv() override;

    void StartExceptionLogging() override;
    std::vector<TServiceSlot> ServiceSlots() override;
    void ClearFoundItems() override;
    ISettingsStore& Settings() override;
    std::vector<TSettingsGroupSlot> SettingsGroups() override;
    IMessageBox& Boxes() override;
    IShellOpen& Shell() override;
    bool SystemTrayOption() override;
    QString AskOpenFileName() override;
    QString AskSaveFileName() override;
    CMonitoringSvc* Monitoring() override { return FMonitoring.get(); }
    CFilterSvc* Filter() override { return FFilter.get(); }
    TVestrelInterfaces* Interfaces() override { return FInterfaces.get(); }
    const TInterfaceWatch* InterfaceWatch() override { return FInterfaceWatch.get(); }
    CComputerResolutionSvc* Computers() override { return FComputers.get(); }
    CNetHoodSvc* NetHood() override { return FNetHood.get(); }
    IConnectionTables* ConnectionTables() override;
    TConstraintsEnv ConstraintsEnv() override;

private:
    std::unique_ptr<LinuxSettingsStore> FSettings;
    std::unique_ptr<IInterfaceTable> FInterfaceTable;
    std::unique_ptr<IArpTable> FArpTable;
    std::unique_ptr<TVestrelInterfaces> FInterfaces;
    // The kernel's word on adapters that come, go or change refreshes the adapter list, so
    // capture follows a re-created tun or veth by its name.
    std::unique_ptr<IInterfaceChanges> FInterfaceChanges;
    std::unique_ptr<TInterfaceWatch> FInterfaceWatch;
    std::unique_ptr<INameLookup> FNameLookup;
    std::unique_ptr<CComputerResolutionSvc> FComputers;
    std::unique_ptr<CPhysResolutionSvc> FPhys;
    std::unique_ptr<INetEnum> FNetEnum;
    std::unique_ptr<CNetHoodSvc> FNetHood;
    std::unique_ptr<CMonitoringSvc> FMonitoring;
    std::unique_ptr<CFilterSvc> FFilter;
    std::unique_ptr<IConnectionTables> FConnectionTables;
};
