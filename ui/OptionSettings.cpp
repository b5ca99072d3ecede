/*
 * Keeps two global copies of the options and of the interface font, moves the options between them
 * and the settings registry, and hands the applied values to the services. Settings pages edit the
 * working copies, and the apply functions copy them into the applied ones. Loading fills the
 * working copy, selects the stored adapters, applies, and only then starts the services.
 */
#include "ui/OptionSettings.h"

#include "capture/MonitoringSvc.h"
#include "net/IntrfcesSvc.h"
#include "platform/SettingsStore.h"
#include "resolution/NetHoodSvc.h"

#include <QDir>
#include <QStandardPaths>

// An empty XDG_DATA_HOME counts as unset. For example, with it unset and the home folder /home/u,
// "capture.log" becomes /home/u/.local/share/Vestrel/capture.log.
QString DefaultDataFile(const QString& name)
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Vestrel/") + name;
}

TOptions DefaultOptions()
{
    TOptions options;
    options.MonitorFile = DefaultDataFile(QStringLiteral("capture.log"));
    options.ComputersFile = DefaultDataFile(QStringLiteral("computers.log"));
    return options;
}

// Both copies start with the default log paths, so a registry with no stored paths leaves these in
// use.
TOptions WorkingOptions = DefaultOptions();
TOptions CommittedOptions = DefaultOptions();

// Made on first use: a font needs the application object.
QFont& CommittedFont()
{
    static QFont font;
    return font;
}

QFont& WorkingFont()
{
    // Whenever the working font is asked for first, the applied one is built at the same moment,
    // so both start from the same application font.
    CommittedFont();
    static QFont font;
    return font;
}

void ApplyInterfaceSettings() { CommittedFont() = WorkingFont(); }

void ApplyOptionSettings(const TOptionServices& services)
{
    CommittedOptions.NethoodStartup = WorkingOptions.NethoodStartup;
    CommittedOptions.SystemTray = WorkingOptions.SystemTray;
    CommittedOptions.MonitorStartup = WorkingOptions.MonitorStartup;
    CommittedOptions.Monitor = WorkingOptions.Monitor;
    // A log path is copied only while its log is on, so turning a log off keeps the last applied
    // path.
    if (WorkingOptions.Monitor)
        CommittedOptions.MonitorFile = WorkingOptions.MonitorFile;
    CommittedOptions.Computers = WorkingOptions.Computers;
    if (WorkingOptions.Computers)
        CommittedOptions.ComputersFile = WorkingOptions.ComputersFile;
    if (services.Monitoring) {
        // The log's folder is made when missing, as the program's data folder is.
        if (WorkingOptions.Monitor)
            QDir().mkpath(QFileInfo(WorkingOptions.MonitorFile).absolutePath());
        services.Monitoring->SetLogFile(WorkingOptions.Monitor, WorkingOptions.MonitorFile);
    }
}

namespace {

// Every stored adapter holds this same text; loading reads only the value names, which are the
// adapter names.
const QString kAdapterData = QStringLiteral("Network Interface");

} // namespace

void LoadOptionSettings(TRegistry& reg, const TOptionServices& services)
{
    reg.OpenKey(QStringLiteral("Options"), true);
    ReadStoredBool(reg, "NethoodStartup", WorkingOptions.NethoodStartup);
    ReadStoredBool(reg, "SystemTray", WorkingOptions.SystemTray);
    ReadStoredBool(reg, "MonitorStartup", WorkingOptions.MonitorStartup);
    ReadStoredBool(reg, "Monitor", WorkingOptions.Monitor);
    ReadStoredString(reg, "MonitorFile", WorkingOptions.MonitorFile);
    ReadStoredBool(reg, "Computers", WorkingOptions.Computers);
    ReadStoredString(reg, "ComputersFile", WorkingOptions.ComputersFile);

    reg.OpenKey(QStringLiteral("Adapters"), true);
    // An adapter not there yet (a VPN's tun) is captured once it comes.
    if (TVestrelInterfaces* interfaces = services.Interfaces)
        for (const QString& name : reg.GetValueNames())
            interfaces->SelectByName(name);
    // Applied before the capture starts, so the monitoring service already has the log setting
    // when Start runs.
    ApplyOptionSettings(services);
    if (WorkingOptions.NethoodStartup && services.NetHood)
        services.NetHood->Update();
    if (WorkingOptions.MonitorStartup && services.Monitoring)
        services.Monitoring->Start();
}

void SaveOptionSettings(TRegistry& reg, const TOptionServices& services)
{
    reg.OpenKey(QStringLiteral("Options"), true);
    reg.WriteBool(QStringLiteral("NethoodStartup"), WorkingOptions.NethoodStartup);
    reg.WriteBool(QStringLiteral("SystemTray"), WorkingOptions.SystemTray);
    reg.WriteBool(QStringLiteral("MonitorStartup"), WorkingOptions.MonitorStartup);
    reg.WriteBool(QStringLiteral("Monitor"), WorkingOptions.Monitor);
    reg.WriteString(QStringLiteral("MonitorFile"), WorkingOptions.MonitorFile);
    reg.WriteBool(QStringLiteral("Computers"), WorkingOptions.Computers);
    reg.WriteString(QStringLiteral("ComputersFile"), WorkingOptions.ComputersFile);

    // The key is emptied first, so an adapter that is no longer chosen leaves no value behind.
    reg.DeleteKey(QStringLiteral("Adapters"));
    reg.OpenKey(QStringLiteral("Adapters"), true);
    if (TVestrelInterfaces* interfaces = services.Interfaces) {
        for (int i = 0; i < interfaces->Count(); ++i) {
            TIfaceInfo info;
            interfaces->GetInterface(i, info);
            // Only chosen adapters are written, each as a value named after the adapter.
            if (info.Selected)
                reg.WriteString(info.Name, kAdapterData);
        }
        // Away at the moment, still chosen.
        for (const QString& name : interfaces->AbsentSelected())
            reg.WriteString(name, kAdapterData);
    }
}
