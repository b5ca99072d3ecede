#pragma once
// The built program as the app tests run it: where it lies beside the tests, the
// environment that keeps its settings inside a test's own folder, and a certain stop.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

inline QString ProgramPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../app/vestrel"));
}

// Ends a process for certain, politely first.
inline void Stop(QProcess& process, int waitMs = 5000)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished(waitMs);
    }
}

// base with the given Qt platform and the settings, data and state folders under home.
inline QProcessEnvironment ProgramEnvironment(QProcessEnvironment base, const QString& platform, const QDir& home)
{
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    base.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    base.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    return base;
}

// Stops a process when the test leaves its scope, whatever way it leaves.
class TStopOnExit {
public:
    explicit TStopOnExit(QProcess& process)
        : FProcess(process)
    {
    }
    ~TStopOnExit() { Stop(FProcess); }
    TStopOnExit(const TStopOnExit&) = delete;
    TStopOnExit& operator=(const TStopOnExit&) = delete;

private:
    QProcess& FProcess;
};
