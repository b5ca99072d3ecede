// The built program with its capture or filter log set to a named pipe that nobody reads, or
// that a reader drains slowly, while events pour in from frames written onto a veth link in
// namespaces the test makes. A write to such a pipe waits once its buffer is full: the
// window must never wait on it, the other log must get every event, SIGTERM must end the
// program within seconds, and the pipe must stay a pipe. Needs root.
#include "capture/VestrelItem.h"

#include "support/BuiltProgram.h"
#include "support/NetnsLink.h"
#include "support/ProgramSettingsFile.h"
#include "support/SmbPackets.h"
#include "support/VethNamespaces.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace smbtest;

namespace {

constexpr IP4 kServer = 0x0A610001; // 10.97.0.1
constexpr IP4 kClient = 0x0A610002; // 10.97.0.2

// Reads the pipe a line's worth at a time, every 50 ms, for as long as it lives. Opened
// without waiting for a writer, as a reader already there when the program starts.
class TSlowReader {
public:
    explicit TSlowReader(const QString& fifo)
        : FFd(::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
        , FThread([this] {
              char line[kEventLineLength];
              while (!FStop) {
                  if (const ssize_t got = ::read(FFd, line, sizeof line); got > 0)
                      FRead += got;
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          })
    {
    }
    ~TSlowReader()
    {
        FStop = true;
        FThread.join();
        ::close(FFd);
    }
    TSlowReader(const TSlowReader&) = delete;
    TSlowReader& operator=(const TSlowReader&) = delete;

    bool Opened() const { return FFd >= 0; }
    long Read() const { return FRead; }

private:
    int FFd;
    std::atomic<bool> FStop {false};
    std::atomic<long> FRead {0};
    std::thread FThread;
};

class ProgramLogPipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: network namespaces and packet sockets";
        if (!QFileInfo::exists(ProgramPath()))
            GTEST_SKIP() << "the program is not built beside the tests: " << ProgramPath().toStdString();
        ASSERT_TRUE(Net.Make({"10.97.0.1/24"}, {"10.97.0.2/24"}));
    }

    // One create-folder request per name, written onto the client end.
    void Send(const QString& stem, int count)
    {
        std::vector<Bytes> frames;
        for (int i = 0; i < count; ++i)
            frames.push_back(
                EthernetFrame(TcpPacket(kClient, kServer, 40000, 445, SmbNameMessage(kCreateDirectory, stem + QString::number(i)))));
        SendFrames(Net.Client, Net.ClientLink, frames);
    }

    TVethNamespaces Net {"logpipe-s-", "logpipe-c-", "lps", "lpc"};
};

TEST_F(ProgramLogPipeTest, ALogOnAPipeNeitherHoldsTheWindowNorTheEndAndThePipeStays)
{
    struct TCase {
        const char* Name;
        bool CaptureLogOnPipe; // else the filter log
        bool SlowReader;       // else nobody reads
    };
    const TCase cases[] = {
        {"capture log, nobody reads", true, false},
        {"capture log, a slow reader", true, true},
        {"filter log, nobody reads", false, false},
        {"filter log, a slow reader", false, true},
    };
    // Far more than a pipe's 64 KiB buffer holds.
    constexpr int kEvents = 1500;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString fifo = home.filePath("pipe.log");
        const QString regular = home.filePath("regular.log");
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString captureLog = c.CaptureLogOnPipe ? fifo : regular;
        const QString filterLog = c.CaptureLogOnPipe ? regular : fifo;
        ASSERT_TRUE(WriteSettingsFile(
            home.path(), (CaptureAtStartupSettings(captureLog, {Net.ServerLink}) + PassAllFilterSettings(filterLog)).toUtf8()));
        std::unique_ptr<TSlowReader> reader;
        if (c.SlowReader) {
            reader = std::make_unique<TSlowReader>(fifo);
            ASSERT_TRUE(reader->Opened());
        }

        QProcess program;
        TStopOnExit stop(program);
        ASSERT_TRUE(StartProgram(program, QProcessEnvironment::systemEnvironment(), "offscreen", home.path(), Net.Server));
        // Captures once a probe reaches the regular log.
        const auto lines = [&] { return QFileInfo(regular).size() / kEventLineLength; };
        for (int probe = 0; probe < 100 && lines() == 0; ++probe) {
            Send(QStringLiteral("\\probe%1-").arg(probe), 1);
            ASSERT_FALSE(program.waitForFinished(200)) << program.readAll().toStdString();
        }
        const qint64 probes = lines();
        ASSERT_GT(probes, 0) << "the program never captured";

        // Every event reaches the regular log at once: the window never waits on the pipe (the
        // slow reader drains 20 lines a second: a window waiting on it would take most of a
        // minute).
        Send(QStringLiteral("\\flood"), kEvents);
        QElapsedTimer flood;
        flood.start();
        while (lines() < probes + kEvents && flood.elapsed() < 20000)
            ASSERT_FALSE(program.waitForFinished(100)) << program.readAll().toStdString();
        EXPECT_GE(lines(), probes + kEvents) << "the window stopped";

        ::kill(pid_t(program.processId()), SIGTERM);
        QElapsedTimer ending;
        ending.start();
        ASSERT_TRUE(program.waitForFinished(10000)) << "SIGTERM did not end the program";
        std::cout << c.Name << ": ended " << ending.elapsed() << " ms after SIGTERM\n";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        const QString output = QString::fromLocal8Bit(program.readAll());
        EXPECT_EQ(program.exitCode(), 0) << output.toStdString();

        // The pipe stays a pipe and gets no line; the program said why.
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        if (reader) {
            EXPECT_EQ(reader->Read(), 0);
        }
        EXPECT_TRUE(output.contains(QStringLiteral("Log not opened:")) && output.contains(fifo)
            && output.contains(QStringLiteral("не обычный файл")))
            << output.toStdString();
    }
}

} // namespace
