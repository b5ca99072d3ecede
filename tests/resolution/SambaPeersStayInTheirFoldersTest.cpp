// The Samba peers the tests start (nmbd and smbd in namespaces, the capture tests' smbd)
// keep their logs, sockets, locks and state in the tests' own folders: the machine's Samba
// folders are as they were after the Samba tests of this program ran and the capture
// tests' server came up and went. Tests that ctest runs at once must not share, or leave,
// a daemon's file.
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <map>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where a Samba of the machine keeps its files (Debian's build).
const QStringList kMachineFolders {QStringLiteral("/var/log/samba"), QStringLiteral("/run/samba"),
    QStringLiteral("/var/lib/samba"), QStringLiteral("/var/cache/samba")};

// Each file, folder and socket under the folders, with what a write, a new file in its
// place or a new entry in it changes.
std::map<QString, QString> Snapshot()
{
    std::map<QString, QString> entries;
    for (const QString& folder : kMachineFolders) {
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        QStringList paths {folder};
        while (it.hasNext())
            paths << it.next();
        for (const QString& path : paths) {
            struct stat st {};
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            entries[path] = QStringLiteral("inode %1, %2 bytes, changed %3.%4")
                                .arg(st.st_ino)
                                .arg(st.st_size)
                                .arg(st.st_mtim.tv_sec)
                                .arg(st.st_mtim.tv_nsec, 9, 10, QLatin1Char('0'));
        }
    }
    return entries;
}

// A daemon of the machine's own Samba that runs, named by its pid file; empty when none does.
QString MachinesOwnDaemon()
{
    for (const char* name : {"smbd", "nmbd", "samba", "winbindd"}) {
        QFile pidFile(QStringLiteral("/run/samba/%1.pid").arg(QLatin1String(name)));
        if (pidFile.open(QIODevice::ReadOnly)) {
            const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
            if (pid > 0 && ::kill(pid, 0) == 0)
                return QString::fromLatin1(name);
        }
    }
    return {};
}

TEST(SambaPeersSetUp, LeaveTheMachinesSambaFoldersAsTheyWere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: network namespaces and Samba daemons";
    for (const char* tool : {"ip", "smbd", "nmbd", "nmblookup"})
        if (QStandardPaths::findExecutable(tool, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    if (const QString running = MachinesOwnDaemon(); !running.isEmpty())
        GTEST_SKIP() << "the machine's own " << running.toStdString() << " runs and writes there";

    const std::map<QString, QString> before = Snapshot();

    // This program's Samba tests: nmbd alone, and nmbd with smbd.
    QString output;
    const int status = RunTool(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
        {QStringLiteral("--gtest_filter=NetBiosInNamespace.*:NetHoodSamba.ServerListsItsVisibleSharesWithComments")}, 240000,
        &output);
    EXPECT_EQ(status, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 2 tests"))) << output.toStdString();

    // The capture tests' smbd, up and down again.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString script = QStringLiteral(VESTREL_E2E_DIR "/samba-netns.sh");
    const QString tag = QStringLiteral("pp%1").arg(::getpid());
    const QString server = work.filePath(QStringLiteral("server"));
    EXPECT_EQ(RunTool(QStringLiteral("bash"), {script, QStringLiteral("up"), tag, server}, 60000, &output), 0)
        << output.toStdString();
    EXPECT_EQ(RunTool(QStringLiteral("bash"), {script, QStringLiteral("down"), tag, server}, 60000), 0);

    const std::map<QString, QString> after = Snapshot();
    QStringList changed;
    for (const auto& [path, was] : before) {
        const auto now = after.find(path);
        if (now == after.end())
            changed << path + QStringLiteral(": gone");
        else if (now->second != was)
            changed << path + QStringLiteral(": ") + was + QStringLiteral(" -> ") + now->second;
    }
    for (const auto& [path, is] : after)
        if (!before.count(path))
            changed << path + QStringLiteral(": new, ") + is;
    EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char('\n')).toStdString();
}

} // namespace
