#pragma once
// nmbd in a network namespace of its own, joined by a veth pair to a second namespace in
// which a test program runs one of its disabled scenarios again, with a hosts file that
// knows neither machine and no name server: only NetBIOS can name them. Nothing reaches
// the machine's network; everything created is removed again.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/SambaDaemon.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nmbd_pair {

// Set in the scenario's environment.
inline const char* const kInsideVariable = "VESTREL_IN_NETBIOS_NAMESPACE";
// The peer runs nmbd as NBPEER with the alias NBFILES in workgroup NBGROUP.
inline const char* const kPeerIP = "10.233.5.1";
inline const char* const kOwnIP = "10.233.5.2";
inline const char* const kOwnBroadcast = "10.233.5.255";

inline bool Inside()
{
    return qEnvironmentVariableIsSet(kInsideVariable);
}

using samba_daemon::RunQuietly;
using samba_daemon::WriteFile;

// Two namespaces joined by a veth pair, nmbd in the peer one. Everything it creates it
// removes again, whatever state set-up reached.
class NmbdPair {
public:
    ~NmbdPair() { TearDown(); }

    QString SetUp()
    {
        const QString tag = QString::number(getpid());
        PeerNs = "nbs" + tag;
        OwnNs = "nbc" + tag;
        const QString peerIf = "nbvs" + tag, ownIf = "nbvc" + tag;
        if (!Dir.isValid())
            return "no temporary folder";
        const QString root = Dir.path();
        for (const char* sub : {"run", "lock", "state", "cache", "private", "log"})
            QDir(root).mkpath(sub);

        const QStringList steps[] = {
            {"netns", "add", PeerNs},
            {"netns", "add", OwnNs},
            {"link", "add", peerIf, "type", "veth", "peer", "name", ownIf},
            {"link", "set", peerIf, "netns", PeerNs},
            {"link", "set", ownIf, "netns", OwnNs},
            {"-n", PeerNs, "addr", "add", QString(kPeerIP) + "/24", "dev", peerIf},
            {"-n", OwnNs, "addr", "add", QString(kOwnIP) + "/24", "dev", ownIf},
            {"-n", PeerNs, "link", "set", peerIf, "up"},
            {"-n", OwnNs, "link", "set", ownIf, "up"},
            {"-n", PeerNs, "link", "set", "lo", "up"},
            {"-n", OwnNs, "link", "set", "lo", "up"},
        };
        for (const QStringList& step : steps) {
            if (!RunQuietly("ip", step))
                return "ip " + step.join(' ') + " failed";
            if (step.size() > 1 && step[0] == "netns")
                FCreatedNs << step[2];
        }

        const QString conf = root + "/smb.conf";
        const QString text = QString(R"([global]
workgroup = NBGROUP
netbios name = NBPEER
netbios aliases = NBFILES
interfaces = %1
bind interfaces only = yes
pid directory = %2/run
lock directory = %2/lock
state directory = %2/state
cache directory = %2/cache
private dir = %2/private
ncalrpc dir = %2/run/ncalrpc
nmbd:socket dir = %2/run/nmbd
log file = %2/log/nmbd.log
log level = 1
local master = no
dns proxy = no
)").arg(peerIf, root);
        if (!WriteFile(conf, text))
            return "cannot write the configuration";
        // The scenario's resolver: a hosts file that knows neither machine, no name server.
        if (!WriteFile(root + "/hosts", "127.0.0.1 localhost\n") || !WriteFile(root + "/nsswitch.conf", "hosts: files\n")
            || !WriteFile(root + "/resolv.conf", "nameserver 127.0.0.1\n"))
            return "cannot write the resolver files";

        const pid_t pid = samba_daemon::StartInNamespace(PeerNs, "/usr/sbin/nmbd", conf);
        if (pid < 0)
            return "fork failed";
        FDaemon = pid;
        return {};
    }

    void TearDown()
    {
        if (FDaemon > 0) {
            kill(-FDaemon, SIGTERM);
            for (int i = 0; i < 40 && waitpid(FDaemon, nullptr, WNOHANG) == 0; ++i)
                usleep(50000);
            if (waitpid(FDaemon, nullptr, WNOHANG) == 0) {
                kill(-FDaemon, SIGKILL);
                waitpid(FDaemon, nullptr, 0);
            }
            FDaemon = -1;
        }
        for (const QString& ns : FCreatedNs)
            RunQuietly("ip", {"netns", "del", ns});
        FCreatedNs.clear();
    }

    // For a failure message: whether nmbd still runs, or how it ended.
    QString DaemonState() const
    {
        int status = 0;
        if (FDaemon <= 0 || waitpid(FDaemon, &status, WNOHANG) == 0)
            return QStringLiteral("nmbd runs");
        return QStringLiteral("nmbd ended (wait status %1)").arg(status);
    }

    QTemporaryDir Dir;
    QString PeerNs, OwnNs;

private:
    QStringList FCreatedNs;
    pid_t FDaemon = -1;
};

// Runs the disabled scenario (Suite.DISABLED_Name given as "Suite.Name") of this program
// inside the pair's own namespace and checks that it passed.
inline void RunScenario(const QString& scenario)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: creates network namespaces and runs nmbd";
    for (const char* tool : {"ip", "nmbd"})
        if (QStandardPaths::findExecutable(tool, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    NmbdPair pair;
    const QString failure = pair.SetUp();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const qsizetype dot = scenario.indexOf(u'.');
    const QString filter = scenario.left(dot) + ".DISABLED_" + scenario.mid(dot + 1);
    // ip netns exec gives the child a mount namespace of its own, so the binds stay there.
    const QString script = QStringLiteral("set -e; for f in hosts nsswitch.conf resolv.conf; do "
                                          "mount --bind \"$1/$f\" \"$(readlink -f /etc/$f)\"; done; "
                                          "exec \"$2\" --gtest_also_run_disabled_tests --gtest_filter=\"$3\"");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("ip"),
                {"netns", "exec", pair.OwnNs, "sh", "-c", script, "sh", pair.Dir.path(), self, filter});
    ASSERT_TRUE(child.waitForStarted(5000));
    if (!child.waitForFinished(150000)) {
        child.kill();
        child.waitForFinished(5000);
        FAIL() << "scenario did not finish in time:\n" << child.readAll().toStdString();
    }
    QByteArray output = child.readAll();
    if (!output.contains("[  PASSED  ] 1 test")) {
        QFile log(pair.Dir.filePath(QStringLiteral("log/nmbd.log")));
        if (log.open(QIODevice::ReadOnly))
            output += "\n--- nmbd's log ---\n" + log.readAll().right(6000);
        output += "\n" + pair.DaemonState().toUtf8();
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace nmbd_pair
