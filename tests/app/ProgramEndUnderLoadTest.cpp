// The built program ended while SMB traffic streams in: capture log and filter log on, the
// filter passing everything, requests written onto a veth link in namespaces the test makes
// until the program is gone. However it is ended, the filter log holds every event of the
// capture log, and signals that come while it flushes them leave its exit status alone.
// Needs root; the namespaces go whatever happens.
#include "capture/VestrelItem.h"

#include "support/BuiltProgram.h"
#include "support/NetnsLink.h"
#include "support/ProgramSettingsFile.h"
#include "support/SmbPackets.h"
#include "support/VethNamespaces.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

using namespace smbtest;

namespace {

constexpr IP4 kServer = 0x0A630001; // 10.99.0.1
constexpr IP4 kClient = 0x0A630002; // 10.99.0.2

// Requests with names of their own, so that none is taken for a repeat or a copy of another.
std::vector<Bytes> Requests(int count)
{
    std::vector<Bytes> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(EthernetFrame(TcpPacket(kClient, kServer, std::uint16_t(40000 + i % 1000), 445,
            SmbNameMessage(kCreateDirectory, QStringLiteral("\\load%1").arg(i)))));
    return frames;
}

qint64 Lines(const QString& log)
{
    return QFileInfo(log).size() / kEventLineLength;
}

QByteArray Contents(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

TEST(ProgramEndUnderLoadTest, TheFilterLogHasEveryEventOfTheCaptureLogHoweverTheProgramEnds)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: network namespaces and packet sockets";
    if (!QFileInfo::exists(ProgramPath()))
        GTEST_SKIP() << "the program is not built beside the tests: " << ProgramPath().toStdString();
    TVethNamespaces net {"endload-s-", "endload-c-", "els", "elc"};
    ASSERT_TRUE(net.Make({"10.99.0.1/24"}, {"10.99.0.2/24"}));
    const std::vector<Bytes> frames = Requests(100000);
    // A logout, Ctrl+C, the terminal closing: each closes the window as its close button does.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::sigabbrev_np(signal));
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString captureLog = home.filePath("capture.log");
        const QString filterLog = home.filePath("filter.log");
        ASSERT_TRUE(WriteSettingsFile(home.path(),
            (CaptureAtStartupSettings(captureLog, {net.ServerLink}) + PassAllFilterSettings(filterLog)).toUtf8()));
        QProcess program;
        TStopOnExit stop(program);
        ASSERT_TRUE(StartProgram(program, QProcessEnvironment::systemEnvironment(), "offscreen", home.path(), net.Server));
        // The filter is on once its log is open.
        for (int i = 0; i < 300 && !QFileInfo::exists(filterLog); ++i)
            ASSERT_FALSE(program.waitForFinished(100)) << program.readAll().toStdString();
        ASSERT_TRUE(QFileInfo::exists(filterLog)) << "the filter log was never opened";

        // Traffic flows from now until the program is gone; bounded, so that what the program
        // has to work off at its end stays within reach of a slow (sanitizer) build.
        std::atomic<bool> ended {false};
        std::thread sender([&] {
            WithFrameSocketIn(net.Client, net.ClientLink, [&](int fd) {
                for (std::size_t i = 0; !ended && i < frames.size(); ++i)
                    WriteFrame(fd, frames[i]);
            });
        });
        for (int i = 0; i < 300 && Lines(filterLog) < 2000 && !program.waitForFinished(100); ++i) {
        }
        const bool flowing = Lines(filterLog) >= 2000 && program.state() == QProcess::Running;
        // Signalled again and again while it closes.
        const bool closed = flowing && SignalUntilEnded(program, signal, 60000);
        ended = true;
        sender.join();
        ASSERT_TRUE(flowing) << "the events never reached the filter log: " << program.readAll().toStdString();
        ASSERT_TRUE(closed) << "the program did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();

        const QByteArray captured = Contents(captureLog);
        const QByteArray filtered = Contents(filterLog);
        EXPECT_GE(captured.size() / kEventLineLength, 2000);
        EXPECT_EQ(filtered.size() / kEventLineLength, captured.size() / kEventLineLength) << "events in each log";
        EXPECT_TRUE(filtered == captured) << "the same events in the same order";
    }
}

} // namespace
