// The built program on a busy server: several SMB1 clients, each from its own address, work
// against a real Samba server at the same time, each round asking for something granted and
// for three things refused (a missing file, a missing folder, a folder where it may not
// write). The refusals carry no name; each must reach the capture log with the resource its
// own client asked for, whatever the other clients sent meanwhile. Needs root.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "support/BuiltProgram.h"
#include "support/ProgramSettingsFile.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

QString E2EDir() { return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../capture/e2e"); }

// One line of the capture log, by its columns.
struct TLogLine {
    bool Failed = false;
    QString Source;
    QString Resource;
};

std::vector<TLogLine> ReadLogLines(const QString& fileName)
{
    QFile file(fileName);
    std::vector<TLogLine> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    const QByteArray bytes = file.readAll();
    for (qsizetype at = 0; at + 116 <= bytes.size(); at += 116)
        lines.push_back({bytes.at(at + 20) == 'Y', QString::fromLatin1(bytes.mid(at + 22, 16).trimmed()),
                         QString::fromLatin1(bytes.mid(at + 64, 50).trimmed())});
    return lines;
}

constexpr int kClients = 4;
constexpr int kRounds = 60;

TEST(ProgramRefusedRequests, EachRefusalCarriesTheResourceItsOwnClientAskedFor)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: network namespaces, a private smbd and packet sockets";
    for (const char* tool : {"/usr/sbin/smbd", "/usr/sbin/ip", "/usr/bin/python3"})
        if (!QFileInfo::exists(QString::fromLatin1(tool)))
            GTEST_SKIP() << "needs " << tool;
    if (RunTool("/usr/bin/python3", {"-c", "import impacket"}, 10000) != 0)
        GTEST_SKIP() << "needs python3-impacket";
    if (!QFileInfo::exists(ProgramPath()))
        GTEST_SKIP() << "the program is not built beside the tests";

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // The guest account works in the share below it.
    ASSERT_TRUE(QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                       | QFile::ExeOther));
    const QString tag = QStringLiteral("rf%1").arg(::getpid() % 100000);
    const QString sambaDir = work.filePath("samba");
    const QString server = "vsrv-" + tag, client = "vcli-" + tag;
    const QString script = E2EDir() + "/samba-netns.sh";

    QProcess program;
    struct TTeardown {
        QString Script, Tag, Dir;
        QProcess& Program;
        ~TTeardown()
        {
            Stop(Program, 3000);
            RunTool("/bin/bash", {Script, "down", Tag, Dir}, 30000);
        }
    } teardown {script, tag, sambaDir, program};
    QString output;
    ASSERT_EQ(RunTool("/bin/bash", {script, "up", tag, sambaDir}, 60000, &output), 0) << output.toStdString();
    // A folder of the share that the guest may read but not write into.
    ASSERT_TRUE(QDir().mkpath(sambaDir + "/share/locked"));
    ASSERT_TRUE(QFile::setPermissions(sambaDir + "/share/locked",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // The clients' own addresses, beside 10.99.0.2 that the probes use.
    QStringList sources;
    for (int i = 0; i < kClients; ++i) {
        sources << QStringLiteral("10.99.0.%1").arg(10 + i);
        ASSERT_EQ(RunTool("/usr/sbin/ip", {"-n", client, "addr", "add", sources.back() + "/24", "dev", "vc-" + tag}, 10000), 0);
    }

    const QString captureLog = work.filePath("data/capture.log");
    ASSERT_TRUE(WriteSettingsFile(work.path(), CaptureAtStartupSettings(captureLog, {"vs-" + tag}).toUtf8()));
    ASSERT_TRUE(StartProgram(program, QProcessEnvironment::systemEnvironment(), QStringLiteral("offscreen"), work.path(),
                             server));

    auto clientRun = [&](const QString& source, const QString& name, int rounds) {
        auto run = std::make_unique<QProcess>();
        run->setProcessChannelMode(QProcess::MergedChannels);
        run->start("/usr/sbin/ip", {"netns", "exec", client, "timeout", "120", "/usr/bin/python3",
                                    E2EDir() + "/smb1-refusals.py", source, "10.99.0.1", "share", name,
                                    QString::number(rounds)});
        return run;
    };
    // Capture runs once a probe's refusal is in the log.
    bool capturing = false;
    for (int probe = 0; probe < 30 && !capturing; ++probe) {
        ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
        auto run = clientRun("10.99.0.2", QStringLiteral("probe%1").arg(probe), 1);
        run->waitForFinished(30000);
        QThread::msleep(200);
        for (const TLogLine& line : ReadLogLines(captureLog))
            capturing = capturing || line.Resource.startsWith("\\probe");
    }
    ASSERT_TRUE(capturing) << "no probe reached the capture log: " << program.readAll().toStdString();
    QThread::msleep(1600); // nothing of the probes can be taken for a client's event

    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < kClients; ++i)
        runs.push_back(clientRun(sources[i], QStringLiteral("c%1").arg(i), kRounds));
    for (int i = 0; i < kClients; ++i) {
        ASSERT_TRUE(runs[i]->waitForFinished(150000));
        EXPECT_EQ(QString::fromLocal8Bit(runs[i]->readAll()).trimmed().toStdString(), "ok") << "client " << i;
    }

    // The last refusal of every client in the log, then a normal end.
    const QString lastOf = QStringLiteral("-denied-%1").arg(kRounds - 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int found = 0; found < kClients && std::chrono::steady_clock::now() < end; QThread::msleep(100)) {
        found = 0;
        for (const TLogLine& line : ReadLogLines(captureLog))
            found += line.Failed && line.Resource.endsWith(lastOf);
    }
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();

    // Each client's refusals, exactly as it was refused; none with another client's name.
    std::map<QString, std::multiset<QString>> refused;
    int others = 0;
    for (const TLogLine& line : ReadLogLines(captureLog)) {
        const int client = sources.indexOf(line.Source);
        if (!line.Failed || client < 0)
            continue;
        refused[line.Source].insert(line.Resource);
        if (!line.Resource.contains(QStringLiteral("\\c%1-").arg(client)))
            ++others;
    }
    EXPECT_EQ(others, 0) << "refusals shown with another client's resource";
    for (int i = 0; i < kClients; ++i) {
        std::multiset<QString> expected;
        for (int round = 0; round < kRounds; ++round) {
            expected.insert(QStringLiteral("\\c%1-missing-%2.txt").arg(i).arg(round));
            expected.insert(QStringLiteral("\\c%1-nodir-%2").arg(i).arg(round));
            expected.insert(QStringLiteral("\\locked\\c%1-denied-%2").arg(i).arg(round));
        }
        EXPECT_TRUE(refused[sources[i]] == expected) << "client " << i << ": " << refused[sources[i]].size()
                                                     << " refusals logged, " << expected.size() << " expected";
    }
}

} // namespace
