#pragma once
// The built program as the app tests run it: where it lies beside the tests, the
// environment that keeps its settings inside a test's own folder, and a certain stop.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

#include <sys/syscall.h>
#include <unistd.h>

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

// Starts the built program as Program with Base's environment on the Qt Platform, its
// folders under Home; inside network namespace Ns when one is given ("ip netns exec"
// becomes the program, so the pid is the program's). False when it did not start.
inline bool StartProgram(QProcess& program, const QProcessEnvironment& base, const QString& platform, const QString& home,
                         const QString& ns = {}, int waitMs = 5000)
{
    QProcessEnvironment env = ProgramEnvironment(base, platform, QDir(home));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    if (ns.isEmpty())
        program.start(ProgramPath(), {});
    else
        program.start(QStringLiteral("/usr/sbin/ip"), {QStringLiteral("netns"), QStringLiteral("exec"), ns, ProgramPath()});
    return program.waitForStarted(waitMs);
}

// Process Pid's threads as the kernel sees them: whether any of them runs or waits for a
// CPU or the disk, and the CPU time they used, in clock ticks. False when it is gone.
inline bool ProcessActivity(qint64 pid, bool& busy, qint64& ticks)
{
    busy = false;
    ticks = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads) {
        QFile stat(tasks.filePath(thread + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        // After the name in parentheses: the state first, user and system time 12th and 13th.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            continue;
        busy = busy || fields[0] == "R" || fields[0] == "D";
        ticks += fields[11].toLongLong() + fields[12].toLongLong();
    }
    return !threads.isEmpty();
}

// Waits until process Pid has done what it was asked (a file to load, a window to build):
// none of its threads runs or waits for a CPU, and it used next to no CPU time, three
// looks in a row. A starved program still waits for a CPU, so it does not pass for idle.
// False when it was still busy after TimeoutMs, or is gone.
inline bool WaitUntilIdle(qint64 pid, int timeoutMs = 120000)
{
    const QDeadlineTimer deadline(timeoutMs);
    bool busy = false;
    qint64 last = -1, ticks = 0;
    for (int quiet = 0; quiet < 3;) {
        if (deadline.hasExpired() || !ProcessActivity(pid, busy, ticks))
            return false;
        // A timer's work now and then (a caret's blink) is under a tick a look.
        quiet = !busy && last >= 0 && ticks - last <= 1 ? quiet + 1 : 0;
        last = ticks;
        QThread::msleep(100);
    }
    return true;
}

// Program has come up and waits for the user, or a signal: it runs and is idle.
inline bool StartedUp(QProcess& program, int timeoutMs = 120000)
{
    return program.state() == QProcess::Running && WaitUntilIdle(program.processId(), timeoutMs)
        && program.state() == QProcess::Running;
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

// Sends Signal to the running program, and again about every millisecond while it closes,
// until it has ended or WaitMs have passed; false when it is still running. Through a pidfd:
// a process that has ended and been reaped may give its id to another.
inline bool SignalUntilEnded(QProcess& program, int signal, int waitMs = 15000)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(program.processId()), 0));
    if (pidfd < 0)
        return program.state() == QProcess::NotRunning;
    const QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired() && ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0
           && !program.waitForFinished(1)) {
    }
    ::close(pidfd);
    return program.state() == QProcess::NotRunning || program.waitForFinished(1000);
}
