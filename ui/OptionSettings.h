#pragma once
// The program options of the "Options" settings group: what happens at start-up, the tray,
// the capture log. Two copies: the working one that the settings pages edit and that is
// saved at exit, and the applied one that the rest of the program reads.
#include <QFont>
#include <QString>

class CMonitoringSvc;
class IMessageBox;
class CNetHoodSvc;
class TRegistry;
class TVestrelInterfaces;

struct TOptions {
    bool NethoodStartup = false;
    bool SystemTray = false;
    bool MonitorStartup = false;
    bool Monitor = false;
    QString MonitorFile;
    bool Computers = false;
    QString ComputersFile;
};

// The default log files in the program's data folder ($XDG_DATA_HOME/Vestrel).
QString DefaultDataFile(const QString& name);
TOptions DefaultOptions();

extern TOptions WorkingOptions;
extern TOptions CommittedOptions;

// The services the options act on; any of them may be null.
struct TOptionServices {
    TVestrelInterfaces* Interfaces = nullptr;
    CMonitoringSvc* Monitoring = nullptr;
    CNetHoodSvc* NetHood = nullptr;
    // Asks before a log's Browse button takes a file that exists.
    IMessageBox* Boxes = nullptr;
};

// The interface font, working and applied copies; both start as the application's font.
QFont& WorkingFont();
QFont& CommittedFont();
// Applied font := working font.
void ApplyInterfaceSettings();

// Copies the working options over the applied ones and hands the capture log setting to
// the monitoring service.
void ApplyOptionSettings(const TOptionServices& services);
// Both leave the registry object in the subkey "Adapters" of "Options". Loading selects
// the stored adapters, applies, and starts the neighbourhood walk and the capture when the
// options say so.
void LoadOptionSettings(TRegistry& reg, const TOptionServices& services);
void SaveOptionSettings(TRegistry& reg, const TOptionServices& services);
