// The built program's capture and filter logs pointed at files that are not its logs:
// started, its logs open, ended by SIGTERM, the files read back. Only a fragment of an event line after whole
// event lines is the program's to cut; every byte of any other file stays.
#include "capture/VestrelItem.h"

#include "support/BuiltProgram.h"
#include "support/LogFileShapes.h"
#include "support/ProgramSettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

QByteArray EventLines(int count, const char* stem)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i) {
        TVestrelItem item;
        item.Time = EncodeDateTime({2026, 12, 13, 4, 10, i, 0});
        item.SourceIP = 0x0A000001;
        item.DestIP = 0x0A000002;
        item.Resource = QStringLiteral("\\%1%2").arg(stem).arg(i);
        char line[kEventLineLength];
        item.FormatLine(line);
        lines.append(line, kEventLineLength);
    }
    return lines;
}

// Whether the process holds Path open.
bool HoldsOpen(qint64 pid, const QString& path)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(fd)) == path)
            return true;
    return false;
}

TEST(ProgramLogUserFileTest, ALogPointedAtAUsersFileKeepsEveryByteOfIt)
{
    if (!QFileInfo::exists(ProgramPath()))
        GTEST_SKIP() << "the program is not built beside the tests: " << ProgramPath().toStdString();
    const QByteArray lines = EventLines(3, "earlier");
    const QByteArray fragment = EventLines(1, "cut").left(kEventLineLength - 4);
    const std::vector<TLogFileShape> cases = LogFileShapes(lines, fragment);
    // One program per shape, all at once; its capture log and its filter log each on a file
    // of that shape.
    struct TRun {
        QTemporaryDir Home;
        QString Logs[2];
        QProcess Program;
    };
    std::vector<std::unique_ptr<TRun>> runs;
    for (const TLogFileShape& c : cases) {
        auto& run = *runs.emplace_back(std::make_unique<TRun>());
        ASSERT_TRUE(run.Home.isValid());
        run.Logs[0] = run.Home.filePath("notes.txt");
        run.Logs[1] = run.Home.filePath("filter notes.txt");
        for (const QString& log : run.Logs) {
            QFile file(log);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.Before), c.Before.size());
        }
        const QString filter = QStringLiteral("\r\n[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\FilterSettings]\r\n"
                                              "\"Active\"=dword:00000001\r\n\"Log\"=dword:00000001\r\n\"FilterFile\"=\"%1\"\r\n")
                                   .arg(run.Logs[1]);
        ASSERT_TRUE(WriteSettingsFile(run.Home.path(), (CaptureAtStartupSettings(run.Logs[0], {}) + filter).toUtf8()));
        ASSERT_TRUE(StartProgram(run.Program, QProcessEnvironment::systemEnvironment(), "offscreen", run.Home.path()));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        TRun& run = *runs[i];
        TStopOnExit stop(run.Program);
        const auto bothOpen = [&] {
            return HoldsOpen(run.Program.processId(), run.Logs[0]) && HoldsOpen(run.Program.processId(), run.Logs[1]);
        };
        for (int wait = 0; wait < 150 && !bothOpen(); ++wait)
            ASSERT_FALSE(run.Program.waitForFinished(100)) << run.Program.readAll().toStdString();
        ASSERT_TRUE(bothOpen()) << "the logs were never opened";
        ::kill(pid_t(run.Program.processId()), SIGTERM);
        ASSERT_TRUE(run.Program.waitForFinished(15000));
        EXPECT_EQ(run.Program.exitCode(), 0) << run.Program.readAll().toStdString();
        for (const QString& log : run.Logs) {
            QFile file(log);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), cases[i].Kept) << log.toStdString();
        }
    }
}

} // namespace
