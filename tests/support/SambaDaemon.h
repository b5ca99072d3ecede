#pragma once
// Starting private Samba daemons inside a test's network namespaces, and the small file and
// command helpers their set-up needs.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <unistd.h>

namespace samba_daemon {

inline bool RunQuietly(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool WriteFile(const QString& path, const QString& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}

// Runs `daemon -F -s conf` in namespace ns in the foreground; the pid, or -1 when fork failed.
// Its logs go to the folder "log" beside conf from its first line on (the machine's own log
// folder is where it writes before it has read conf); conf names the daemon's other folders.
inline pid_t StartInNamespace(const QString& ns, const char* daemon, const QString& conf)
{
    const QString logs = QFileInfo(conf).absolutePath() + QStringLiteral("/log");
    QDir().mkpath(logs);
    const QByteArray nsName = ns.toLocal8Bit(), confName = conf.toLocal8Bit(), logName = logs.toLocal8Bit();
    const pid_t pid = fork();
    if (pid == 0) {
        // A group of their own: what they signal to their group must not reach us.
        setsid();
        if (const int null = open("/dev/null", O_RDWR); null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        // A clean start: no descriptors, signal mask or environment of ours.
        close_range(3, ~0U, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const char* env[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};
        execle("/usr/bin/ip", "ip", "netns", "exec", nsName.constData(), daemon, "-F", "--no-process-group", "-s",
            confName.constData(), "-l", logName.constData(), static_cast<char*>(nullptr), env);
        _exit(127);
    }
    return pid;
}

} // namespace samba_daemon
