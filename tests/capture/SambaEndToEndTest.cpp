// End to end against a real Samba server: two network namespaces joined by a veth pair,
// a private smbd in the server one, the monitoring service capturing on the server's veth
// with the real adapter list, name and MAC services, and scripted SMB1 clients in the
// client namespace. The live list and the capture log must hold exactly the session's
// events.
//
// The test runs twice over: as root it builds the namespaces and then runs itself again
// inside the server namespace (where the adapter list sees that namespace's links), which
// captures, drives the clients and checks. Teardown runs whatever happened.
#include "capture/MonitoringSvc.h"
#include "capture/MonitoringThread.h"

#include "net/IntrfcesSvc.h"
#include "platform/CodePages.h"
#include "platform/MessageBox.h"
#include "platform/linux_ArpTable.h"
#include "platform/linux_InterfaceTable.h"
#include "resolution/ComputersResolution.h"
#include "resolution/PhysResolution.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

const char* const kInsideEnv = "VESTREL_SAMBA_E2E_DIR";
const char* const kTagEnv = "VESTREL_SAMBA_E2E_TAG";

// The helper scripts stand beside this file.
QString ScriptDir() { return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + "/e2e"; }

struct RunResult {
    int exitCode = -1;
    QString output;
};

RunResult RunTool(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    RunResult result;
    if (!process.waitForStarted(5000)) {
        result.output = program + ": " + process.errorString();
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        result.output = QString::fromLocal8Bit(process.readAll()) + "\n(timed out)";
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

bool ToolsPresent(QString& missing)
{
    for (const char* tool : {"/usr/sbin/smbd", "/usr/bin/smbclient", "/usr/sbin/ip", "/usr/bin/unshare"}) {
        if (!QFileInfo::exists(tool)) {
            missing = tool;
            return false;
        }
    }
    if (RunTool("/usr/bin/python3", {"-c", "import impacket"}, 10000).exitCode != 0) {
        missing = "python3-impacket";
        return false;
    }
    return true;
}

// The namespaces, links and smbd of one run; removed when it goes.
class SambaNamespaces {
public:
    SambaNamespaces() : Tag(QString::number(getpid() % 100000)) {}
    ~SambaNamespaces() { RunTool("/bin/bash", {Script(), "down", Tag, Dir.path()}, 30000); }

    RunResult Up() { return RunTool("/bin/bash", {Script(), "up", Tag, Dir.path()}, 30000); }
    static QString Script() { return ScriptDir() + "/samba-netns.sh"; }

    const QString Tag;
    QTemporaryDir Dir {"/tmp/vestrel-samba-XXXXXX"};
};

TEST(SambaEndToEnd, CapturesTheScriptedSession)
{
    if (qEnvironmentVariableIsSet(kInsideEnv))
        GTEST_SKIP() << "runs inside the server namespace only through the outer test";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: network namespaces, a private smbd and packet sockets";
    QString missing;
    if (!ToolsPresent(missing))
        GTEST_SKIP() << "needs " << missing.toStdString();

    SambaNamespaces net;
    ASSERT_TRUE(net.Dir.isValid());
    const RunResult up = net.Up();
    ASSERT_EQ(up.exitCode, 0) << up.output.toStdString();

    QStringList arguments {"netns", "exec", "vsrv-" + net.Tag, "/usr/bin/env", QString(kInsideEnv) + "=" + net.Dir.path(),
                           QString(kTagEnv) + "=" + net.Tag, QCoreApplication::applicationFilePath(),
                           "--gtest_filter=SambaEndToEndInside.*"};
    const RunResult inside = RunTool("/usr/sbin/ip", arguments, 120000);
    EXPECT_EQ(inside.exitCode, 0) << inside.output.toStdString();
    EXPECT_TRUE(inside.output.contains("[  PASSED  ] 1 test")) << inside.output.toStdString();
}

struct RecordingBoxes : IMessageBox {
    TMsgResult Show(const QString& text, const QString& caption, TMsgButtons, TMsgIcon) override
    {
        Shown << caption + ": " + text;
        return TMsgResult::Ok;
    }
    QStringList Shown;
};

// What an item says, without its time, names and MACs: the log line's columns from the
// failed flag on.
QString Describe(const TVestrelItem& item)
{
    char line[kEventLineLength];
    item.FormatLine(line);
    return AnsiToUnicode(line + 20, kEventLineColumns - 20).trimmed();
}

// The events the session must produce, in order: failed flag, source, destination,
// action, resource. Each client run starts 1.6 s after the last, so no event of one run is
// a duplicate of the previous run's last.
const char* const kExpected[] = {
    // smbclient on port 445: it looks at IPC$ before the share.
    "N 10.99.0.2       10.99.0.1       Share     \\\\10.99.0.1\\IPC$",
    "N 10.99.0.2       10.99.0.1       Share     \\\\10.99.0.1\\SHARE",
    "N 10.99.0.2       10.99.0.1       CreateDir \\newdir",
    "N 10.99.0.2       10.99.0.1       DeleteDir \\newdir",
    "N 10.99.0.2       10.99.0.1       Open      \\put.txt",
    "N 10.99.0.2       10.99.0.1       Open      \\readme.txt",
    "N 10.99.0.2       10.99.0.1       Delete    \\put.txt",
    "N 10.99.0.2       10.99.0.1       CreateDir \\existing",
    "Y 10.99.0.2       10.99.0.1       CreateDir \\existing",
    "N 10.99.0.2       10.99.0.1       Open      \\missing.txt",
    "Y 10.99.0.2       10.99.0.1       Open      \\missing.txt",
    "N 10.99.0.2       10.99.0.1       DeleteDir \\nosuchdir",
    "Y 10.99.0.2       10.99.0.1       DeleteDir \\nosuchdir",
    "N 10.99.0.2       10.99.0.1       CreateDir \\Папка",
    "N 10.99.0.2       10.99.0.1       DeleteDir \\Папка",
    // A share that does not exist.
    "N 10.99.0.2       10.99.0.1       Share     \\\\10.99.0.1\\IPC$",
    "N 10.99.0.2       10.99.0.1       Share     \\\\10.99.0.1\\NOSHARE",
    "Y 10.99.0.2       10.99.0.1       Share     \\\\10.99.0.1\\NOSHARE",
    // IPC$ itself (connected twice within the run: one event).
    "N 10.99.0.2       10.99.0.1       Share     \\\\10.99.0.1\\IPC$",
    // Port 139.
    "N 10.99.0.2       10.99.0.1       Share     \\\\10.99.0.1\\IPC$",
    "N 10.99.0.2       10.99.0.1       Share     \\\\10.99.0.1\\SHARE",
    "N 10.99.0.2       10.99.0.1       CreateDir \\dir139",
    "N 10.99.0.2       10.99.0.1       DeleteDir \\dir139",
    // Session set-up chained with the tree connect, then OPEN_ANDX with 8-bit names.
    "N 10.99.0.2       10.99.0.1       Share     \\\\10.99.0.1\\SHARE",
    "N 10.99.0.2       10.99.0.1       Open      \\readme.txt",
    "N 10.99.0.2       10.99.0.1       Open      \\nothere.txt",
    "Y 10.99.0.2       10.99.0.1       Open      \\nothere.txt",
};

TMACAddress MACOfLink(const QString& ns, const QString& link)
{
    const RunResult r = RunTool("/usr/sbin/ip", {"-n", ns, "-br", "link", "show", link}, 10000);
    const QStringList fields = r.output.simplified().split(' ');
    TMACAddress mac {};
    if (fields.size() < 3)
        return mac;
    const QStringList bytes = fields[2].split(':');
    for (int i = 0; i < 6 && i < bytes.size(); ++i)
        mac[i] = static_cast<std::uint8_t>(bytes[i].toUInt(nullptr, 16));
    return mac;
}

TEST(SambaEndToEndInside, Session)
{
    if (!qEnvironmentVariableIsSet(kInsideEnv))
        GTEST_SKIP() << "runs inside the server namespace only";
    const QString dir = qEnvironmentVariable(kInsideEnv);
    const QString tag = qEnvironmentVariable(kTagEnv);
    const QString client = "vcli-" + tag;

    LinuxInterfaceTable table;
    TVestrelInterfaces interfaces(table);
    LinuxArpTable arp;
    CPhysResolutionSvc phys(interfaces, arp);
    CComputerResolutionSvc computers;
    RecordingBoxes boxes;
    QStringList errors;
    CMonitoringSvc svc(&interfaces, &computers, &phys,
                       TMonitoringPlatform {nullptr, &boxes, [&](const std::exception& e) { errors << e.what(); }});
    const QString logName = dir + "/capture.log";
    svc.SetLogFile(true, logName);
    ASSERT_TRUE(svc.LogActive());

    int veth = -1;
    for (int i = 0; i < interfaces.Count(); ++i) {
        TIfaceInfo info;
        interfaces.GetInterface(i, info);
        if (info.Name == "vs-" + tag)
            veth = i;
    }
    ASSERT_GE(veth, 0) << "the server's veth is not in the adapter list";
    interfaces.SetSelected(veth, true);
    svc.Start();
    ASSERT_EQ(svc.Thread()->SocketAddresses(), std::vector<IP4> {StrToIP("10.99.0.1")});

    QFile local(dir + "/local.txt");
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("local file\n");
    local.close();
    const QString getTo = dir + "/got.txt";
    const QStringList smb1 {"-m", "NT1", "--option=client min protocol=NT1", "-U%"};
    auto smbclient = [&](const QString& service, const QStringList& extra, const QString& commands) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        QStringList arguments {"netns", "exec", client, "timeout", "20", "/usr/bin/smbclient"};
        arguments << smb1 << extra << service << "-c" << commands;
        return RunTool("/usr/sbin/ip", arguments, 30000);
    };

    RunResult r = smbclient("//10.99.0.1/share", {},
                            "mkdir newdir; rmdir newdir; put " + local.fileName() + " put.txt; get readme.txt " + getTo
                                + "; del put.txt; mkdir existing; get missing.txt " + getTo
                                + "; rmdir nosuchdir; mkdir Папка; rmdir Папка");
    EXPECT_TRUE(r.output.contains("NT_STATUS_OBJECT_NAME_COLLISION")) << r.output.toStdString();
    r = smbclient("//10.99.0.1/noshare", {}, "ls");
    EXPECT_NE(r.exitCode, 0) << r.output.toStdString();
    r = smbclient("//10.99.0.1/IPC$", {}, "exit");
    r = smbclient("//10.99.0.1/share", {"-p", "139"}, "mkdir dir139; rmdir dir139");
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    r = RunTool("/usr/sbin/ip",
            {"netns", "exec", client, "timeout", "20", "/usr/bin/python3", ScriptDir() + "/smb1-andx.py", "10.99.0.1",
             "445", "SHARE", "\\readme.txt", "\\nothere.txt"},
            30000);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();

    // The last packets through the socket and posted; Stop then handles everything posted.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         svc.Thread()->EventsPosted() < std::size(kExpected) && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    svc.Stop();

    QStringList expected;
    for (const char* line : kExpected)
        expected << QString::fromUtf8(line);
    QStringList seen;
    for (int i = 0; i < svc.Count(); ++i)
        seen << Describe(*svc.GetItem(i));
    EXPECT_EQ(seen.join("\n").toStdString(), expected.join("\n").toStdString());

    // The log holds the same events, one 116-byte line each, in the same order.
    QFile log(logName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    ASSERT_EQ(bytes.size(), svc.Count() * kEventLineLength);
    for (int i = 0; i < svc.Count(); ++i) {
        char line[kEventLineLength];
        svc.GetItem(i)->FormatLine(line);
        EXPECT_EQ(bytes.mid(i * kEventLineLength, kEventLineLength), QByteArray(line, kEventLineLength)) << i;
    }

    // Names stay the addresses (no name service knows them here); MACs come from the
    // neighbour table and, for the server's own address, from its adapter.
    const TMACAddress clientMAC = MACOfLink(client, "vc-" + tag);
    const TMACAddress serverMAC = MACOfLink("vsrv-" + tag, "vs-" + tag);
    ASSERT_FALSE(IsZeroMAC(clientMAC));
    for (int i = 0; i < svc.Count(); ++i) {
        const TVestrelItem& item = *svc.GetItem(i);
        EXPECT_EQ(item.SourceName, "10.99.0.2");
        EXPECT_EQ(item.DestName, "10.99.0.1");
        EXPECT_EQ(MACToStr(item.SourceMAC), MACToStr(clientMAC)) << i;
        EXPECT_EQ(MACToStr(item.DestMAC), MACToStr(serverMAC)) << i;
    }
    EXPECT_TRUE(boxes.Shown.isEmpty()) << boxes.Shown.join("\n").toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

} // namespace
