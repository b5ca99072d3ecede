// The built program capturing on an adapter that goes away and is made again under its name,
// as a VPN client does with its tun when it reconnects and as a veth is re-created: capture
// comes back to it by itself within a few seconds, with no user action. The program runs
// offscreen inside a private network namespace with a settings file that selects the
// adapter, turns the capture log on and starts capture at start-up. Needs root; the
// namespaces go whatever happens.
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "support/BuiltProgram.h"
#include "support/NetnsLink.h"
#include "support/ProgramSettingsFile.h"
#include "support/SmbPackets.h"
#include "support/VethNamespaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace smbtest;

namespace {

constexpr IP4 kClient = 0x0A5F0002; // 10.95.0.2
constexpr IP4 kServer = 0x0A5F0001; // 10.95.0.1
// How long capture may take to come back to a re-created adapter.
constexpr int kComeBackMs = 5000;

class ProgramAdaptersComeBackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: network namespaces, packet sockets and tun devices";
        if (!QFileInfo::exists(ProgramPath()))
            GTEST_SKIP() << "the program is not built beside the tests";
        ASSERT_TRUE(Work.isValid());
        ASSERT_TRUE(Net.Make({"10.95.0.1/24"}, {"10.95.0.2/24"}));
        Log = Work.filePath("data/capture.log");
    }

    void TearDown() override
    {
        Stop(Program, 3000);
        CloseTun();
    }

    void StartProgram(const QStringList& adapters)
    {
        ASSERT_TRUE(WriteSettingsFile(Work.path(), CaptureAtStartupSettings(Log, adapters).toUtf8()));
        ASSERT_TRUE(::StartProgram(Program, QProcessEnvironment::systemEnvironment(), QStringLiteral("offscreen"),
                                   Work.path(), Net.Server));
    }

    // Makes the tun in the server namespace with its address, up; false when none can be had.
    bool MakeTun()
    {
        TunFd = MakeTunIn(Net.Server, Tun);
        return TunFd >= 0
            && Shell(QString("ip -n %1 addr add 10.96.0.1/24 dev %2 && ip -n %1 link set %2 up").arg(Net.Server, Tun)) == 0;
    }

    // Closing the last descriptor of a tun that is not persistent deletes it.
    void CloseTun()
    {
        if (TunFd >= 0)
            ::close(TunFd);
        TunFd = -1;
    }

    // A request from the peer through the tun, as the VPN's far end would send it.
    void SendThroughTun(const QString& name)
    {
        constexpr IP4 kPeer = 0x0A600002; // 10.96.0.2
        constexpr IP4 kOwn = 0x0A600001;  // 10.96.0.1
        const Bytes packet = TcpPacket(kPeer, kOwn, 40000, 445, SmbNameMessage(kCreateDirectory, name));
        ASSERT_EQ(::write(TunFd, packet.data(), packet.size()), ssize_t(packet.size()));
    }

    void SendOverVeth(const QString& name)
    {
        SendFrames(Net.Client, Net.ClientLink,
                   {EthernetFrame(TcpPacket(kClient, kServer, 40000, 445, SmbNameMessage(kCreateDirectory, name)))});
    }

    QByteArray ReadLog() const
    {
        QFile file(Log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // How often Name stands in the log as a resource.
    int Lines(const QString& name) const { return int(ReadLog().count(name.toLatin1() + ' ')); }

    // Sends a new probe through Send every 100 ms until one reaches the log; the
    // milliseconds that took, or -1 when none came within Ms.
    int MsUntilCaptured(const std::function<void(const QString&)>& send, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        for (int probe = 0; clock.elapsed() < ms; ++probe) {
            EXPECT_EQ(Program.state(), QProcess::Running) << Program.readAll().toStdString();
            const QString name = QStringLiteral("\\probe%1-%2").arg(++Probes).arg(probe);
            send(name);
            QThread::msleep(100);
            if (Lines(name) > 0)
                return int(clock.elapsed());
        }
        return -1;
    }

    // Five requests, each in the log exactly once within a few seconds.
    void ExpectEachLoggedOnce(const QString& prefix, const std::function<void(const QString&)>& send)
    {
        QStringList names;
        for (int i = 0; i < 5; ++i) {
            names << prefix + QString::number(i);
            send(names.back());
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000
               && !std::all_of(names.begin(), names.end(), [&](const QString& name) { return Lines(name) > 0; }))
            QThread::msleep(50);
        QThread::msleep(300);
        for (const QString& name : names)
            EXPECT_EQ(Lines(name), 1) << name.toStdString() << "\n" << ReadLog().toStdString();
    }

    // The adapter goes for a while (long enough for the program to see it gone), then
    // Remake makes it again; capture must come back to it by itself.
    void GoneAndMadeAgain(const std::function<void()>& remove, const std::function<void()>& remake,
                          const std::function<void(const QString&)>& send)
    {
        ASSERT_GE(MsUntilCaptured(send, 10000), 0) << "capture never started: " << Program.readAll().toStdString();
        ASSERT_NO_FATAL_FAILURE(ExpectEachLoggedOnce("\\before", send));
        for (int round = 0; round < 2; ++round) {
            remove();
            // The first time it stays away a while; the second time it is back at once, as a
            // VPN client that reconnects straight away.
            QThread::msleep(round == 0 ? 1500 : 0);
            ASSERT_NO_FATAL_FAILURE(remake());
            const int ms = MsUntilCaptured(send, 15000);
            ASSERT_GE(ms, 0) << "capture did not come back (round " << round << ")";
            EXPECT_LT(ms, kComeBackMs) << "round " << round;
            RecordProperty(QStringLiteral("come_back_ms_round%1").arg(round).toStdString(), ms);
            ASSERT_NO_FATAL_FAILURE(ExpectEachLoggedOnce(QStringLiteral("\\after%1-").arg(round), send));
        }
        ::kill(pid_t(Program.processId()), SIGTERM);
        EXPECT_TRUE(Program.waitForFinished(15000));
        EXPECT_EQ(Program.exitCode(), 0) << Program.readAll().toStdString();
    }

    QTemporaryDir Work;
    TVethNamespaces Net {"vas-", "vac-", "as", "ac"};
    const QString Tun = "at" + ProcessTag();
    QString Log;
    int TunFd = -1;
    int Probes = 0;
    QProcess Program;
};

TEST_F(ProgramAdaptersComeBackTest, TunDeletedAndMadeAgainUnderItsNameIsCapturedAgain)
{
    if (!MakeTun())
        GTEST_SKIP() << "no tun device could be made";
    ASSERT_NO_FATAL_FAILURE(StartProgram({Tun}));
    const auto send = [&](const QString& name) { SendThroughTun(name); };
    GoneAndMadeAgain([&] { CloseTun(); }, [&] { ASSERT_TRUE(MakeTun()); }, send);
}

TEST_F(ProgramAdaptersComeBackTest, VethDeletedAndMadeAgainUnderItsNameIsCapturedAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram({Net.ServerLink}));
    const auto send = [&](const QString& name) { SendOverVeth(name); };
    GoneAndMadeAgain(
        [&] { ASSERT_EQ(Shell(QString("ip -n %1 link del %2").arg(Net.Server, Net.ServerLink)), 0); },
        [&] {
            ASSERT_EQ(Shell(QString("ip -n %1 link add %2 type veth peer name %3 netns %4"
                                    " && ip -n %1 addr add 10.95.0.1/24 dev %2 && ip -n %4 addr add 10.95.0.2/24 dev %3"
                                    " && ip -n %1 link set %2 up && ip -n %4 link set %3 up")
                                .arg(Net.Server, Net.ServerLink, Net.ClientLink, Net.Client)),
                      0);
        },
        send);
}

// An adapter taken down, renamed and brought back under its name keeps its index and its
// addresses; its capture failed when it went down and must come back all the same.
TEST_F(ProgramAdaptersComeBackTest, AdapterTakenDownRenamedAndBroughtBackIsCapturedAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram({Net.ServerLink}));
    const auto send = [&](const QString& name) { SendOverVeth(name); };
    const QString away = "ar" + ProcessTag();
    GoneAndMadeAgain(
        [&] {
            ASSERT_EQ(Shell(QString("ip -n %1 link set %2 down && ip -n %1 link set %2 name %3").arg(Net.Server, Net.ServerLink, away)), 0);
        },
        [&] {
            ASSERT_EQ(Shell(QString("ip -n %1 link set %3 name %2 && ip -n %1 link set %2 up").arg(Net.Server, Net.ServerLink, away)), 0);
        },
        send);
}

// Containers starting and stopping, address renewals: the kernel announces changes of other
// adapters all the time, and each refreshes the list. The capture of the selected adapter
// goes on through them without a gap: a steady stream of requests is logged whole.
TEST_F(ProgramAdaptersComeBackTest, OtherAdaptersComingAndGoingDoNotInterruptCapture)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram({Net.ServerLink}));
    const auto send = [&](const QString& name) { SendOverVeth(name); };
    ASSERT_GE(MsUntilCaptured(send, 10000), 0) << "capture never started: " << Program.readAll().toStdString();

    std::atomic<bool> done {false};
    std::thread churn([&] {
        const QString other = "ao" + ProcessTag();
        for (int i = 0; !done; ++i) {
            Shell(QString("ip -n %1 link add %2 type veth peer name %2p && ip -n %1 addr add 10.94.%3.1/24 dev %2"
                          " && ip -n %1 link set %2 up && ip -n %1 link del %2")
                      .arg(Net.Server, other)
                      .arg(i % 200));
            QThread::msleep(50);
        }
    });
    QStringList names;
    WithFrameSocketIn(Net.Client, Net.ClientLink, [&](int fd) {
        for (int i = 0; i < 1500; ++i) {
            names << QStringLiteral("\\steady%1").arg(i);
            WriteFrame(fd, EthernetFrame(TcpPacket(kClient, kServer, 40000, 445, SmbNameMessage(kCreateDirectory, names.back()))));
            QThread::usleep(2000);
        }
    });
    done = true;
    churn.join();
    // Until every request is in the log, or a while has passed with one still missing.
    const auto missingIn = [&](const QByteArray& log) {
        int missing = 0;
        for (const QString& name : names)
            missing += log.count(name.toLatin1() + ' ') == 1 ? 0 : 1;
        return missing;
    };
    QElapsedTimer clock;
    clock.start();
    int missing = missingIn(ReadLog());
    while (missing > 0 && clock.elapsed() < 10000) {
        QThread::msleep(50);
        missing = missingIn(ReadLog());
    }
    EXPECT_EQ(missing, 0) << "of " << names.size();
}

// A capture is on the link, whatever its addresses: a second address added to the selected
// adapter and taken away again during a burst of 30,000 requests a second (an alias, a
// virtual address taken over, a second lease) keeps the capture open, and every request is
// logged once.
TEST_F(ProgramAdaptersComeBackTest, AddressAddedAndRemovedDuringABurstLosesNothing)
{
    constexpr int kRequests = 60000;
    constexpr int kPerMs = 30; // 30,000 a second
    ASSERT_NO_FATAL_FAILURE(StartProgram({Net.ServerLink}));
    const auto send = [&](const QString& name) { SendOverVeth(name); };
    ASSERT_GE(MsUntilCaptured(send, 10000), 0) << "capture never started: " << Program.readAll().toStdString();
    const qint64 before = QFileInfo(Log).size();

    std::atomic<int> sent {0};
    std::thread burst([&] {
        WithFrameSocketIn(Net.Client, Net.ClientLink, [&](int fd) {
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < kRequests; ++i) {
                if (i % kPerMs == 0) {
                    std::this_thread::sleep_until(next);
                    next += std::chrono::milliseconds(1);
                }
                const QString name = QStringLiteral("\\b%1").arg(i);
                WriteFrame(fd, EthernetFrame(TcpPacket(kClient, kServer, 40000, 445, SmbNameMessage(kCreateDirectory, name))));
                sent = i + 1;
            }
        });
    });
    // Each change lands in the middle of the burst, and the program has refreshed its list
    // after the first before the second comes.
    const auto whenSent = [&](int count) {
        while (sent < count && sent < kRequests)
            QThread::msleep(1);
    };
    whenSent(kRequests / 3);
    const int added = Shell(QString("ip -n %1 addr add 10.95.7.1/24 dev %2").arg(Net.Server, Net.ServerLink));
    whenSent(2 * kRequests / 3);
    const int removed = Shell(QString("ip -n %1 addr del 10.95.7.1/24 dev %2").arg(Net.Server, Net.ServerLink));
    burst.join();
    ASSERT_EQ(added, 0);
    ASSERT_EQ(removed, 0);
    ASSERT_EQ(sent, kRequests);

    // Every request's line, or the program's word that it has stopped adding any.
    QElapsedTimer clock;
    clock.start();
    qint64 size = -1;
    while (clock.elapsed() < 30000 && QFileInfo(Log).size() - before < qint64(kRequests) * 116) {
        const qint64 now = QFileInfo(Log).size();
        if (now == size && clock.elapsed() > 5000)
            break; // nothing more came for a while
        size = now;
        QThread::msleep(200);
    }
    ::kill(pid_t(Program.processId()), SIGTERM);
    EXPECT_TRUE(Program.waitForFinished(15000));
    EXPECT_EQ(Program.exitCode(), 0) << Program.readAll().toStdString();
    const QByteArray log = ReadLog();
    std::vector<int> seen(kRequests, 0);
    for (qsizetype at = 0; at + 116 <= log.size(); at += 116) {
        const QByteArray name = log.mid(at + 64, 50).trimmed();
        if (name.startsWith("\\b")) {
            bool ok = false;
            const int i = name.mid(2).toInt(&ok);
            if (ok && i >= 0 && i < kRequests)
                ++seen[std::size_t(i)];
        }
    }
    const auto missing = std::count(seen.begin(), seen.end(), 0);
    const auto doubled = std::count_if(seen.begin(), seen.end(), [](int n) { return n > 1; });
    EXPECT_EQ(missing, 0) << "of " << kRequests;
    EXPECT_EQ(doubled, 0);
}

} // namespace
