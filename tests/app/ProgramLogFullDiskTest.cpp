// The built program logging onto a disk that fills: capture and filter log on a 64 KiB
// tmpfs, events from frames written onto a veth link in namespaces the test makes. The
// logs must hold whole lines only; with room again and the program restarted, the program's
// own reader must reach every line written after, also behind a fragment an older build
// left. Needs root; the namespaces and the mount go whatever happens.
#include "capture/VestrelItem.h"

#include "support/BuiltProgram.h"
#include "support/NetnsLink.h"
#include "support/ProgramSettingsFile.h"
#include "support/SmallTmpfs.h"
#include "support/SmbPackets.h"
#include "support/VethNamespaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace smbtest;

namespace {

constexpr IP4 kServer = 0x0A620001; // 10.98.0.1
constexpr IP4 kClient = 0x0A620002; // 10.98.0.2

class ProgramLogFullDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: network namespaces, packet sockets and a tmpfs";
        if (!QFileInfo::exists(ProgramPath()))
            GTEST_SKIP() << "the program is not built beside the tests: " << ProgramPath().toStdString();
        ASSERT_TRUE(Disk.Error().isEmpty()) << Disk.Error().toStdString();
        ASSERT_TRUE(Home.isValid());
        ASSERT_TRUE(Net.Make({"10.98.0.1/24"}, {"10.98.0.2/24"}));
        WriteSettings();
    }

    // Capture at start-up on the server end, both logs on the small disk, the filter on
    // with no conditions, so that every event reaches both logs.
    void WriteSettings()
    {
        const QString filter = QStringLiteral("\r\n"
                                              "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\FilterSettings]\r\n"
                                              "\"Active\"=dword:00000001\r\n"
                                              "\"Log\"=dword:00000001\r\n"
                                              "\"FilterFile\"=\"%1\"\r\n")
                                   .arg(FilterLog());
        ASSERT_TRUE(WriteSettingsFile(Home.path(), (CaptureAtStartupSettings(CaptureLog(), {Net.ServerLink}) + filter).toUtf8()));
    }

    QString CaptureLog() const { return Disk.FilePath("capture.log"); }
    QString FilterLog() const { return Disk.FilePath("filter.log"); }

    // The program in the server namespace; returns once it captures: a probe event (named
    // "\probe...", left out when the logs are compared) has reached its capture log.
    void Start(QProcess& program)
    {
        ASSERT_TRUE(StartProgram(program, QProcessEnvironment::systemEnvironment(), "offscreen", Home.path(), Net.Server));
        for (int i = 0; i < 100 && !QFileInfo::exists(CaptureLog()); ++i)
            ASSERT_FALSE(program.waitForFinished(100)) << program.readAll().toStdString();
        ASSERT_TRUE(QFileInfo::exists(CaptureLog()));
        // Its whole lines: a fragment at its end is cut off when the program opens it.
        const qint64 before = QFileInfo(CaptureLog()).size() / kEventLineLength * kEventLineLength;
        const auto probed = [&] {
            const qint64 size = QFileInfo(CaptureLog()).size();
            return size > before && size % kEventLineLength == 0;
        };
        for (int probe = 0; probe < 100 && !probed(); ++probe) {
            Send({QString("\\probe%1").arg(probe)});
            ASSERT_FALSE(program.waitForFinished(200)) << program.readAll().toStdString();
        }
        ASSERT_TRUE(probed()) << "the program never captured";
    }

    void EndWithSigterm(QProcess& program)
    {
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(15000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    }

    // One run of the program: started, sent a request for each name and, once neither log
    // grows, ended. The boxes about a full disk may be up; SIGTERM still ends the program
    // the normal way.
    void RunSending(const QStringList& names)
    {
        QProcess program;
        TStopOnExit stop(program);
        ASSERT_NO_FATAL_FAILURE(Start(program));
        Send(names);
        WaitUntilQuiet();
        ASSERT_NO_FATAL_FAILURE(EndWithSigterm(program));
    }

    // Stem0, Stem1, ... up to Count names.
    static QStringList Names(const QString& stem, int count)
    {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << stem + QString::number(i);
        return names;
    }

    // One create-folder request per name, written onto the client end.
    void Send(const QStringList& names)
    {
        std::vector<Bytes> frames;
        for (const QString& name : names)
            frames.push_back(EthernetFrame(TcpPacket(kClient, kServer, 40000, 445, SmbNameMessage(kCreateDirectory, name))));
        SendFrames(Net.Client, Net.ClientLink, frames);
    }

    // Until neither log has grown for a second.
    void WaitUntilQuiet()
    {
        qint64 last = -1;
        for (int i = 0; i < 30; ++i) {
            const qint64 now = QFileInfo(CaptureLog()).size() + QFileInfo(FilterLog()).size();
            if (now == last)
                return;
            last = now;
            QThread::msleep(1000);
        }
    }

    // The log as the program reads an event file: every line up to the end.
    static QStringList ReadBack(const QString& log)
    {
        QFile file(log);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << log.toStdString();
        std::vector<std::unique_ptr<TVestrelItem>> items;
        const TEventFileRead read = ReadEventLines(file, items);
        EXPECT_TRUE(read.Complete()) << log.toStdString() << " stops at line " << read.StopLine;
        QStringList names;
        for (const auto& item : items)
            names << item->Resource;
        return names;
    }
    static QStringList WithoutProbes(QStringList names)
    {
        names.removeIf([](const QString& name) { return name.startsWith("\\probe"); });
        return names;
    }

    TSmallTmpfs Disk {QStringLiteral("64k")};
    QTemporaryDir Home;
    TVethNamespaces Net {"logfull-s-", "logfull-c-", "lfs", "lfc"};
};

TEST_F(ProgramLogFullDiskTest, LogsKeepWholeLinesAndLinesAfterARestartWithRoomAreRead)
{
    const QStringList first = Names("\\full", 700);
    ASSERT_NO_FATAL_FAILURE(RunSending(first));
    QStringList kept[2];
    const QString logs[2] = {CaptureLog(), FilterLog()};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(logs[n].toStdString());
        const qint64 size = QFileInfo(logs[n]).size();
        EXPECT_EQ(size % kEventLineLength, 0) << size;
        const QStringList all = ReadBack(logs[n]);
        EXPECT_EQ(all.size(), size / kEventLineLength);
        kept[n] = WithoutProbes(all);
        EXPECT_GT(kept[n].size(), 100);
        EXPECT_LT(kept[n].size(), first.size()) << "the disk filled";
        EXPECT_EQ(kept[n].join(' ').toStdString(), first.mid(0, kept[n].size()).join(' ').toStdString())
            << "the first events, in order";
    }

    // Room again; the capture log ends in part of a line, as an older build left it.
    ASSERT_TRUE(Disk.Resize(QStringLiteral("4m")));
    {
        TVestrelItem item;
        item.Time = EncodeDateTime({2026, 12, 13, 4, 30, 0, 0});
        item.Resource = QStringLiteral("\\cut");
        char line[kEventLineLength];
        item.FormatLine(line);
        QFile file(CaptureLog());
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(line, 112), 112);
    }
    const QStringList later = Names("\\later", 50);
    ASSERT_NO_FATAL_FAILURE(RunSending(later));
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(logs[n].toStdString());
        EXPECT_EQ(QFileInfo(logs[n]).size() % kEventLineLength, 0);
        const QStringList read = WithoutProbes(ReadBack(logs[n]));
        EXPECT_EQ(read.join(' ').toStdString(), (kept[n] + later).join(' ').toStdString())
            << "every line written after the restart is read";
    }
}

} // namespace
