// The built program capturing on links that administrators meet every day, built by the
// test in private network namespaces: a bridge and its veth port both selected, frames that
// still carry 802.1Q/802.1ad tags, and a tun device without a hardware address. The program
// runs offscreen inside the namespace with a settings file that selects the adapters, turns
// the capture log on and starts capture at start-up; every event the test sends must be in
// the log exactly once. Needs root; the namespaces go whatever happens.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "support/BridgeOfPorts.h"
#include "support/BuiltProgram.h"
#include "support/CaptureLogLines.h"
#include "support/NetnsLink.h"
#include "support/ProgramSettingsFile.h"
#include "support/SambaDaemon.h"
#include "support/SmbPackets.h"
#include "support/VethNamespaces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sched.h>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace smbtest;

namespace {

constexpr IP4 kClient = 0x0A620002; // 10.98.0.2
constexpr IP4 kServer = 0x0A620001; // 10.98.0.1

constexpr std::uint16_t kTagQ = 0x8100;  // 802.1Q
constexpr std::uint16_t kTagAd = 0x88A8; // 802.1ad, the outer tag of QinQ
constexpr std::uint16_t kTagOld = 0x9100; // the outer tag of older QinQ switches

// A request that creates the named folder, from the client to the server.
Bytes Request(const QString& name, IP4 source = kClient, IP4 dest = kServer)
{
    return TcpPacket(source, dest, 40000, 445, SmbNameMessage(kCreateDirectory, name));
}

// Lines of the capture log whose resource is Name.
int LinesNaming(const QByteArray& log, const QString& name)
{
    int count = 0;
    for (qsizetype at = 0; at + 116 <= log.size(); at += 116) {
        if (log.mid(at + 64, 50).trimmed() == name.toLatin1())
            ++count;
    }
    return count;
}

class ProgramCaptureLinksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: network namespaces, packet sockets and tun devices";
        if (!QFileInfo::exists(ProgramPath()))
            GTEST_SKIP() << "the program is not built beside the tests";
        ASSERT_TRUE(Work.isValid());
        ASSERT_TRUE(Net.Make({}, {"10.98.0.2/24"}));
        Log = Work.filePath("data/capture.log");
    }

    void TearDown() override
    {
        Stop(Program, 3000);
        if (TunFd >= 0)
            ::close(TunFd);
    }

    // Settings that select Adapters, log to Log and start capture; the program in the
    // server namespace, running.
    void StartProgram(const QStringList& adapters)
    {
        ASSERT_TRUE(WriteSettingsFile(Work.path(), CaptureAtStartupSettings(Log, adapters).toUtf8()));
        ASSERT_TRUE(::StartProgram(Program, QProcessEnvironment::systemEnvironment(), QStringLiteral("offscreen"),
                                   Work.path(), Net.Server));
    }

    // Sends probe requests through Send until one reaches the log: capture runs on every
    // selected adapter from then on (they are all opened before the first packet is read).
    void WaitUntilCapturing(const std::function<void(const QString& name)>& send)
    {
        for (int probe = 0; probe < 100; ++probe) {
            ASSERT_EQ(Program.state(), QProcess::Running) << Program.readAll().toStdString();
            send(QStringLiteral("\\probe%1").arg(probe));
            QThread::msleep(100);
            if (ReadLog().contains("\\probe"))
                return;
        }
        FAIL() << "no probe reached the capture log: " << Program.readAll().toStdString();
    }

    QByteArray ReadLog() const
    {
        QFile file(Log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The log once every name is in it and a copy would have come too, after the program
    // ended the normal way.
    QByteArray LogOf(const QStringList& names)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const QByteArray log = ReadLog();
            if (std::all_of(names.begin(), names.end(), [&](const QString& name) { return LinesNaming(log, name) > 0; })
                || std::chrono::steady_clock::now() > end)
                break;
            QThread::msleep(50);
        }
        QThread::msleep(500);
        ::kill(pid_t(Program.processId()), SIGTERM);
        EXPECT_TRUE(Program.waitForFinished(15000));
        EXPECT_EQ(Program.exitCode(), 0) << Program.readAll().toStdString();
        return ReadLog();
    }

    static void ExpectEachOnce(const QByteArray& log, const QStringList& names)
    {
        bool each = true;
        for (const QString& name : names) {
            EXPECT_EQ(LinesNaming(log, name), 1) << name.toStdString();
            each = each && LinesNaming(log, name) == 1;
        }
        if (!each)
            ADD_FAILURE() << "the capture log:\n" << log.toStdString();
    }

    QTemporaryDir Work;
    TVethNamespaces Net {"vls-", "vlc-", "ls", "lc"};
    const QString Bridge = "lb" + ProcessTag(), Tun = "lt" + ProcessTag();
    QString Log;
    int TunFd = -1;
    QProcess Program;
};

// Every frame that comes in on the port is seen on the port and again on the bridge above
// it: a burst of 20 distinct requests must still be 20 lines, and a request repeated at
// once one line, as on a single adapter.
TEST_F(ProgramCaptureLinksTest, BridgeAndItsPortBothSelectedGiveEachEventOnce)
{
    ASSERT_EQ(Shell(QString("ip -n %1 link add %2 type bridge && ip -n %1 link set %3 master %2"
                            " && ip -n %1 addr add 10.98.0.1/24 dev %2 && ip -n %1 addr add 10.98.0.5/32 dev %3"
                            " && ip -n %1 link set %2 up")
                        .arg(Net.Server, Bridge, Net.ServerLink)),
              0);
    ASSERT_NO_FATAL_FAILURE(StartProgram({Bridge, Net.ServerLink}));
    ASSERT_NO_FATAL_FAILURE(WaitUntilCapturing([&](const QString& name) {
        SendFrames(Net.Client, Net.ClientLink, {EthernetFrame(Request(name))});
    }));

    QStringList names;
    std::vector<Bytes> burst;
    for (int i = 0; i < 20; ++i) {
        names << QStringLiteral("\\bridge%1").arg(i);
        burst.push_back(EthernetFrame(Request(names.back())));
    }
    SendFrames(Net.Client, Net.ClientLink, burst);
    QThread::msleep(200);
    names << QStringLiteral("\\repeated");
    SendFrames(Net.Client, Net.ClientLink, {EthernetFrame(Request(names.back())), EthernetFrame(Request(names.back()))});

    const QByteArray log = LogOf(names);
    ExpectEachOnce(log, names);
    // And in the order they were sent.
    qsizetype last = -1;
    for (const QString& name : names) {
        const qsizetype at = log.indexOf(name.toLatin1() + ' ');
        EXPECT_GT(at, last) << name.toStdString();
        last = at;
    }
}

// Two peers on two ports of one bridge send to each other at once from two CPUs: every
// frame is seen on the port it comes in on and again on the port it leaves by, and the
// other peer's frames are stamped between the copies. Each request, with its own sequence
// number and IP identification, is one line.
TEST_F(ProgramCaptureLinksTest, TwoPeersThroughBothSelectedPortsOfABridgeGiveEachRequestOnce)
{
    TPeerNamespace peer;
    ASSERT_TRUE(peer.Make(Net.Server, "10.98.0.3/24"));
    ASSERT_EQ(Shell(QString("ip -n %1 link add %2 type bridge && ip -n %1 link set %3 master %2"
                            " && ip -n %1 link set %4 master %2 && ip -n %1 addr add 10.98.0.1/32 dev %3"
                            " && ip -n %1 addr add 10.98.0.4/32 dev %4 && ip -n %1 link set %2 up")
                        .arg(Net.Server, Bridge, Net.ServerLink, peer.Port)),
              0);
    ASSERT_NO_FATAL_FAILURE(StartProgram({Net.ServerLink, peer.Port}));
    ASSERT_NO_FATAL_FAILURE(WaitUntilCapturing([&](const QString& name) {
        SendFrames(Net.Client, Net.ClientLink, {EthernetFrame(Request(name))});
    }));

    constexpr IP4 kPeer = 0x0A620003; // 10.98.0.3
    constexpr int kEach = 5000;
    std::vector<TFrameSender> senders {{Net.Client, Net.ClientLink, {}}, {peer.Ns, peer.Link, {}}};
    QStringList names;
    for (int i = 0; i < kEach; ++i) {
        names << QStringLiteral("\\c%1").arg(i) << QStringLiteral("\\p%1").arg(i);
        const auto numbered = [&](const QString& name, IP4 source, IP4 dest) {
            return EthernetFrame(Numbered(Request(name, source, dest), std::uint16_t(i + 1), std::uint32_t(1000 + 100 * i)));
        };
        senders[0].Frames.push_back(numbered(names[names.size() - 2], kClient, kPeer));
        senders[1].Frames.push_back(numbered(names.back(), kPeer, kClient));
    }
    SendAtOnce(senders);

    const QString lastClient = QStringLiteral("\\c%1").arg(kEach - 1), lastPeer = QStringLiteral("\\p%1").arg(kEach - 1);
    const TOnceCount count = CountOnce(LinesByName(LogOf({lastClient, lastPeer})), names);
    EXPECT_EQ(count.Missing, 0);
    EXPECT_EQ(count.Doubled, 0);
}

// A private smbd in a namespace of its own, serving a writable guest share on Address; it
// and whatever it started go when this goes.
class TPrivateSmbd {
public:
    TPrivateSmbd(const QString& ns, const QString& dir) : FNs(ns), FDir(dir) {}
    ~TPrivateSmbd()
    {
        if (FPid > 0) {
            ::kill(-FPid, SIGTERM);
            for (int i = 0; i < 40 && ::waitpid(FPid, nullptr, WNOHANG) == 0; ++i)
                ::usleep(50000);
            ::kill(-FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        // Helpers smbd started in groups of their own.
        Shell(QString("for p in $(ip netns pids %1 2>/dev/null); do kill -KILL $p; done; true").arg(FNs));
    }

    // Starts smbd and waits until it takes connections from ClientNs; false when it does not.
    bool Start(const QString& address, const QString& clientNs)
    {
        for (const char* sub : {"private", "lock", "state", "cache", "pid", "ncalrpc", "log", "share"})
            QDir().mkpath(FDir + "/" + sub);
        QFile::setPermissions(FDir + "/share", QFileDevice::Permissions(0x7777));
        const QString conf = FDir + "/smb.conf";
        const QString text = QString(R"([global]
server role = standalone server
server min protocol = NT1
map to guest = Bad User
guest account = nobody
interfaces = %1/24
bind interfaces only = yes
smb ports = 445
disable netbios = yes
private dir = %2/private
lock directory = %2/lock
state directory = %2/state
cache directory = %2/cache
pid directory = %2/pid
ncalrpc dir = %2/ncalrpc
log file = %2/log/log.%m
load printers = no
printcap name = /dev/null
disable spoolss = yes
[share]
path = %2/share
read only = no
guest ok = yes
guest only = yes
)").arg(address, FDir);
        if (!samba_daemon::WriteFile(conf, text))
            return false;
        FPid = samba_daemon::StartInNamespace(FNs, "/usr/sbin/smbd", conf);
        for (int i = 0; FPid > 0 && i < 100; ++i) {
            if (Shell(QString("ip netns exec %1 bash -c 'exec 3<>/dev/tcp/%2/445' 2>/dev/null").arg(clientNs, address)) == 0)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

private:
    const QString FNs, FDir;
    pid_t FPid = -1;
};

// Six real smbclient sessions at once through a bridge, captured first on the port toward
// the clients alone, then on the bridge and both its ports: every request is one line
// either way. Each session makes and removes a folder of its own and removes one that does
// not exist (a request sent once, refused).
TEST_F(ProgramCaptureLinksTest, ParallelSmbSessionsGiveTheSameLinesOnOneAdapterAndOnThree)
{
    if (!QFileInfo::exists("/usr/sbin/smbd") || !QFileInfo::exists("/usr/bin/smbclient"))
        GTEST_SKIP() << "needs smbd and smbclient";
    TPeerNamespace peer;
    ASSERT_TRUE(peer.Make(Net.Server, "10.98.0.3/24"));
    ASSERT_EQ(Shell(QString("ip -n %1 link add %2 type bridge && ip -n %1 link set %3 master %2"
                            " && ip -n %1 link set %4 master %2 && ip -n %1 addr add 10.98.0.1/24 dev %2"
                            " && ip -n %1 addr add 10.98.0.5/32 dev %3 && ip -n %1 addr add 10.98.0.4/32 dev %4"
                            " && ip -n %1 link set %2 up && ip -n %5 link set lo up")
                        .arg(Net.Server, Bridge, Net.ServerLink, peer.Port, peer.Ns)),
              0);
    TPrivateSmbd smbd(peer.Ns, Work.filePath("samba"));
    ASSERT_TRUE(smbd.Start("10.98.0.3", Net.Client)) << "smbd did not start";

    constexpr int kSessions = 6;
    // The requests of one run's sessions as their lines show them, without time and addresses.
    auto run = [&](const QStringList& adapters, const QString& tag) -> QStringList {
        Log = Work.filePath("data/" + tag + ".log");
        StartProgram(adapters);
        WaitUntilCapturing([&](const QString& name) {
            SendFrames(Net.Client, Net.ClientLink, {EthernetFrame(Request(name))});
        });
        std::vector<std::unique_ptr<QProcess>> sessions;
        for (int k = 0; k < kSessions; ++k) {
            const QString folder = QString("%1s%2").arg(tag).arg(k);
            sessions.push_back(std::make_unique<QProcess>());
            sessions.back()->setProcessChannelMode(QProcess::MergedChannels);
            sessions.back()->start("/usr/sbin/ip",
                {"netns", "exec", Net.Client, "timeout", "20", "/usr/bin/smbclient", "-m", "NT1",
                 "--option=client min protocol=NT1", "-U%", "//10.98.0.3/share", "-c",
                 QString("mkdir %1; rmdir %1; rmdir %1gone").arg(folder)});
        }
        for (auto& session : sessions)
            EXPECT_TRUE(session->waitForFinished(30000)) << session->readAll().toStdString();
        const QByteArray log = LogOf({QString("\\%1s%2gone").arg(tag).arg(kSessions - 1)});
        QStringList requests;
        for (qsizetype at = 0; at + 116 <= log.size(); at += 116) {
            const QByteArray line = log.mid(at, 116);
            if (line.at(20) == 'N' && line.mid(64, 50).trimmed().startsWith("\\" + tag.toLatin1()))
                requests << QString::fromLatin1(line.mid(54, 60)).simplified().replace(tag, "*");
        }
        requests.sort();
        return requests;
    };
    const QStringList one = run({Net.ServerLink}, "r1");
    const QStringList three = run({Bridge, Net.ServerLink, peer.Port}, "r3");
    ASSERT_EQ(one.size(), 3 * kSessions) << one.join('\n').toStdString();
    EXPECT_EQ(three.join('\n').toStdString(), one.join('\n').toStdString());
}

// Tags the receiving kernel takes off and tags it leaves in the frame: the outgoing copy of
// a frame sent from a packet socket keeps all of its tags, an incoming QinQ frame its inner
// one, a frame behind the 0x9100 tag of older QinQ switches every one. Each is IPv4, so each
// is an event.
TEST_F(ProgramCaptureLinksTest, FramesInsideOneOrTwoVlanTagsAreEvents)
{
    ASSERT_EQ(Shell(QString("ip -n %1 addr add 10.98.0.1/24 dev %2").arg(Net.Server, Net.ServerLink)), 0);
    ASSERT_NO_FATAL_FAILURE(StartProgram({Net.ServerLink}));
    ASSERT_NO_FATAL_FAILURE(WaitUntilCapturing([&](const QString& name) {
        SendFrames(Net.Client, Net.ClientLink, {EthernetFrame(Request(name))});
    }));

    const QStringList incoming {"\\in-q", "\\in-qinq", "\\in-qq", "\\in-old", "\\in-oldq"};
    SendFrames(Net.Client, Net.ClientLink,
               {TaggedFrame(Request(incoming[0]), {kTagQ}), TaggedFrame(Request(incoming[1]), {kTagAd, kTagQ}),
                TaggedFrame(Request(incoming[2]), {kTagQ, kTagQ}), TaggedFrame(Request(incoming[3]), {kTagOld}),
                TaggedFrame(Request(incoming[4]), {kTagOld, kTagQ})});
    const QStringList outgoing {"\\out-q", "\\out-qinq", "\\out-qq", "\\out-oldq"};
    SendFrames(Net.Server, Net.ServerLink,
               {TaggedFrame(Request(outgoing[0], kServer, kClient), {kTagQ}),
                TaggedFrame(Request(outgoing[1], kServer, kClient), {kTagAd, kTagQ}),
                TaggedFrame(Request(outgoing[2], kServer, kClient), {kTagQ, kTagQ}),
                TaggedFrame(Request(outgoing[3], kServer, kClient), {kTagOld, kTagQ})});

    ExpectEachOnce(LogOf(incoming + outgoing), incoming + outgoing);
}

// A tun device has no link-layer header and no hardware address: it is listed with its
// address, selected by its name and captured from the IP header on.
TEST_F(ProgramCaptureLinksTest, TunDeviceIsListedSelectedAndCaptured)
{
    TunFd = MakeTunIn(Net.Server, Tun);
    if (TunFd < 0)
        GTEST_SKIP() << "no tun device could be made";
    ASSERT_EQ(Shell(QString("ip -n %1 addr add 10.96.0.1/24 dev %2 && ip -n %1 link set %2 up").arg(Net.Server, Tun)), 0);
    ASSERT_NO_FATAL_FAILURE(StartProgram({Tun}));
    constexpr IP4 kPeer = 0x0A600002; // 10.96.0.2
    constexpr IP4 kOwn = 0x0A600001;  // 10.96.0.1
    auto write = [&](const Bytes& packet) { ASSERT_EQ(::write(TunFd, packet.data(), packet.size()), ssize_t(packet.size())); };
    ASSERT_NO_FATAL_FAILURE(WaitUntilCapturing([&](const QString& name) { write(Request(name, kPeer, kOwn)); }));

    QStringList names;
    for (int i = 0; i < 10; ++i) {
        names << QStringLiteral("\\tun%1").arg(i);
        write(Request(names.back(), kPeer, kOwn));
    }
    const QByteArray log = LogOf(names);
    ExpectEachOnce(log, names);
    const qsizetype at = log.indexOf("\\tun0 ");
    ASSERT_GE(at, 64);
    EXPECT_EQ(log.mid(at - 64 + 22, 32).simplified(), "10.96.0.2 10.96.0.1");
}

// The MAC that EthernetFrame sends to, for a link that is to take the frames as its own.
const QString kFramesMac = QStringLiteral("02:00:00:00:00:99");

// A bridge and its three ports, all selected; the frames go to the bridge itself, so each is
// seen on its port and on the bridge, and the bridge's capture holds four senders' frames
// where a port's holds one or two. The program is stopped during the burst: every capture
// is then as far behind as its kernel ring, the bridge's furthest, and the copies of one
// packet are read tens of thousands of packets apart. Each request is still one line.
TEST_F(ProgramCaptureLinksTest, ProgramStoppedDuringABurstOnABridgeAndThreePortsGivesEachRequestOnce)
{
    TPeerNamespace second("b"), third("c");
    ASSERT_TRUE(second.Make(Net.Server, "10.98.0.3/24"));
    ASSERT_TRUE(third.Make(Net.Server, "10.98.0.4/24"));
    ASSERT_TRUE(MakeBridge(Net.Server, Bridge, {Net.ServerLink, second.Port, third.Port}));
    ASSERT_EQ(Shell(QString("ip -n %1 link set %2 address %3 && ip -n %1 addr add 10.98.0.1/24 dev %2"
                            " && ip -n %1 addr add 10.98.0.5/32 dev %4 && ip -n %1 addr add 10.98.0.6/32 dev %5"
                            " && ip -n %1 addr add 10.98.0.7/32 dev %6")
                        .arg(Net.Server, Bridge, kFramesMac, Net.ServerLink, second.Port, third.Port)),
              0);
    ASSERT_NO_FATAL_FAILURE(StartProgram({Bridge, Net.ServerLink, second.Port, third.Port}));
    ASSERT_NO_FATAL_FAILURE(WaitUntilCapturing([&](const QString& name) {
        SendFrames(Net.Client, Net.ClientLink, {EthernetFrame(Request(name))});
    }));

    constexpr int kEach = 10000;
    QStringList names;
    std::vector<TFrameSender> senders {
        {Net.Client, Net.ClientLink, NumberedRequests("\\s0-", kEach, kClient, kServer, names)},
        {Net.Client, Net.ClientLink, NumberedRequests("\\s1-", kEach, kClient, kServer, names)},
        {second.Ns, second.Link, NumberedRequests("\\s2-", kEach, 0x0A620003, kServer, names)},
        {third.Ns, third.Link, NumberedRequests("\\s3-", kEach, 0x0A620004, kServer, names)},
    };
    // Stopped a while after the burst too.
    SendWhileStopped(senders, pid_t(Program.processId()), kEach / 2, std::chrono::milliseconds(300));

    const TOnceCount count = CountOnce(LinesByName(LogOf({names[kEach - 1], names[2 * kEach - 1], names[3 * kEach - 1], names.back()})), names);
    EXPECT_EQ(count.Missing, 0);
    EXPECT_EQ(count.Doubled, 0);
}

// Waits until the queue of Device in Ns has sent at least Packets and holds none; false
// when it does not within ten seconds.
bool QueueEmptied(const QString& ns, const QString& device, int packets)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        QProcess tc;
        tc.start("/usr/sbin/tc", {"-n", ns, "-s", "qdisc", "show", "dev", device});
        tc.waitForFinished(5000);
        const QString stats = QString::fromLocal8Bit(tc.readAllStandardOutput());
        const auto sent = QRegularExpression("Sent \\d+ bytes (\\d+) pkt").match(stats);
        if (sent.hasMatch() && sent.captured(1).toInt() >= packets && stats.contains("backlog 0b 0p"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// The program on a router whose two sides are both selected: each packet is seen coming in
// on one side and, after the outgoing side's queue, going out on the other with a TTL one
// lower. A token bucket of 2 Mbit/s lets a burst of 1,000 requests out over 0.4 s, so the
// copies are up to 0.4 s apart. Each request is one line.
TEST_F(ProgramCaptureLinksTest, RouterWithBothSidesSelectedAndAQueueOutGivesEachRequestOnce)
{
    TPeerNamespace far("r");
    ASSERT_TRUE(far.Make(Net.Server, "10.97.0.2/24"));
    ASSERT_EQ(Shell(QString("ip -n %1 link set %2 address %3 && ip -n %1 addr add 10.98.0.1/24 dev %2"
                            " && ip -n %1 addr add 10.97.0.1/24 dev %4 && ip netns exec %1 sysctl -qw net.ipv4.ip_forward=1"
                            " && tc -n %1 qdisc add dev %4 root tbf rate 2mbit burst 2kb latency 1s")
                        .arg(Net.Server, Net.ServerLink, kFramesMac, far.Port)),
              0);
    constexpr IP4 kFar = 0x0A610002; // 10.97.0.2
    ASSERT_NO_FATAL_FAILURE(StartProgram({Net.ServerLink, far.Port}));
    ASSERT_NO_FATAL_FAILURE(WaitUntilCapturing([&](const QString& name) {
        SendFrames(Net.Client, Net.ClientLink, {EthernetFrame(Request(name, kClient, kFar))});
    }));

    constexpr int kEach = 500;
    QStringList names;
    SendAtOnce({{Net.Client, Net.ClientLink, NumberedRequests("\\r0-", kEach, kClient, kFar, names)},
                {Net.Client, Net.ClientLink, NumberedRequests("\\r1-", kEach, kClient, kFar, names)}});
    ASSERT_TRUE(QueueEmptied(Net.Server, far.Port, 2 * kEach)) << "the router did not send the requests on";

    const TOnceCount count = CountOnce(LinesByName(LogOf(names)), names);
    EXPECT_EQ(count.Missing, 0);
    EXPECT_EQ(count.Doubled, 0);
}

// A one-armed router: a packet comes in on the selected adapter and goes out by it again to
// a host on the same link, with a TTL one lower. Each request is one line.
TEST_F(ProgramCaptureLinksTest, OneArmedRouterGivesEachRequestOnce)
{
    ASSERT_EQ(Shell(QString("ip -n %1 link set %2 address %3 && ip -n %1 addr add 10.98.0.1/24 dev %2"
                            " && ip netns exec %1 sysctl -qw net.ipv4.ip_forward=1"
                            " && ip -n %4 addr add 10.98.0.9/24 dev %5")
                        .arg(Net.Server, Net.ServerLink, kFramesMac, Net.Client, Net.ClientLink)),
              0);
    constexpr IP4 kNeighbour = 0x0A620009; // 10.98.0.9, on the client's link
    ASSERT_NO_FATAL_FAILURE(StartProgram({Net.ServerLink}));
    ASSERT_NO_FATAL_FAILURE(WaitUntilCapturing([&](const QString& name) {
        SendFrames(Net.Client, Net.ClientLink, {EthernetFrame(Request(name, kClient, kNeighbour))});
    }));

    constexpr int kEach = 5000;
    QStringList names;
    SendAtOnce({{Net.Client, Net.ClientLink, NumberedRequests("\\o0-", kEach, kClient, kNeighbour, names)},
                {Net.Client, Net.ClientLink, NumberedRequests("\\o1-", kEach, kClient, kNeighbour, names)}});

    const TOnceCount count = CountOnce(LinesByName(LogOf({names[kEach - 1], names.back()})), names);
    EXPECT_EQ(count.Missing, 0);
    EXPECT_EQ(count.Doubled, 0);
}

} // namespace
