// The built program, run for real: it starts, shows its window, and on SIGTERM, SIGINT or
// SIGHUP closes the normal way, writing its settings file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/BuiltProgram.h"
#include "support/SmallTmpfs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace {

// The program with its settings, data and state inside home, on the offscreen platform.
QProcessEnvironment OffscreenEnvironment(const QTemporaryDir& home)
{
    return ProgramEnvironment(QProcessEnvironment::systemEnvironment(), QStringLiteral("offscreen"), QDir(home.path()));
}

QString SettingsPath(const QTemporaryDir& home)
{
    return home.filePath("config/Holmbridge/Vestrel.reg");
}

// A settings file in place before the program starts.
void WriteSettings(const QTemporaryDir& home, const QByteArray& text)
{
    QDir().mkpath(home.filePath("config/Holmbridge"));
    QFile file(SettingsPath(home));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The signal ends the program the normal way; the same signal again while it closes
// changes nothing.
void EndWithSignal(QProcess& program, int signal)
{
    ASSERT_EQ(program.state(), QProcess::Running);
    ASSERT_TRUE(SignalUntilEnded(program, signal));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// A logout (SIGTERM), Ctrl+C (SIGINT) and the terminal closing (SIGHUP) each end the program
// the normal way, writing its settings.
TEST(ProgramRunTest, EndingSignalsCloseTheWindowAndWriteTheSettings)
{
    if (!QFileInfo::exists(ProgramPath()))
        GTEST_SKIP() << "the program is not built beside the tests: " << ProgramPath().toStdString();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::sigabbrev_np(signal));
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QProcessEnvironment env = OffscreenEnvironment(home);
        const QString settings = SettingsPath(home);
        for (int run = 0; run < 2; ++run) {
            QProcess program;
            program.setProcessEnvironment(env);
            program.start(ProgramPath(), {});
            ASSERT_TRUE(program.waitForStarted(10000));
            // Running: the window is up and the program waits.
            EXPECT_TRUE(StartedUp(program)) << program.readAllStandardError().toStdString();
            ASSERT_NO_FATAL_FAILURE(EndWithSignal(program, signal));
            QFile file(settings);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "run " << run;
            const QByteArray text = file.readAll();
            EXPECT_TRUE(text.contains("\"WindowClient\"=hex:"));
            EXPECT_TRUE(text.contains("[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Monitoring]"));
            EXPECT_TRUE(text.contains("\"Columns\"=hex:d7"));
        }
    }
}

// Started with nohup, the program outlives the terminal: SIGHUP leaves it running, and
// SIGTERM still ends it the normal way.
TEST(ProgramRunTest, UnderNohupSighupLeavesTheProgramRunning)
{
    if (!QFileInfo::exists(ProgramPath()))
        GTEST_SKIP() << "the program is not built beside the tests: " << ProgramPath().toStdString();
    if (!QFileInfo::exists("/usr/bin/nohup"))
        GTEST_SKIP() << "no nohup";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    TStopOnExit stop(program);
    program.setProcessEnvironment(OffscreenEnvironment(home));
    program.start("/usr/bin/nohup", {ProgramPath()});
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(StartedUp(program)) << program.readAllStandardError().toStdString();
    ::kill(pid_t(program.processId()), SIGHUP);
    ASSERT_FALSE(program.waitForFinished(1000)) << "SIGHUP ended a program started with nohup";
    ASSERT_NO_FATAL_FAILURE(EndWithSignal(program, SIGTERM));
    EXPECT_TRUE(QFile::exists(SettingsPath(home)));
}

// A start-up box waits for an answer when SIGTERM comes: the program still ends the normal
// way, writing its settings (and keeping the file aside, damaged or with a value not taken).
TEST(ProgramRunTest, SigtermDuringAStartUpBoxEndsTheNormalWay)
{
    if (!QFileInfo::exists(ProgramPath()))
        GTEST_SKIP() << "the program is not built beside the tests: " << ProgramPath().toStdString();
    struct TCase {
        const char* Name;
        QByteArray Settings;
        QByteArray Warning; // on stderr just before the box shows
        QList<QByteArray> Written;
        bool KeptAside;
    };
    const QByteArray header = "Windows Registry Editor Version 5.00\r\n\r\n";
    const TCase cases[] = {
        {"damaged file", "not a settings file at all\r\n", "Settings file not read", {"\"Columns\"=hex:d7"}, true},
        {"one bad value",
            header + "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Filtering]\r\n\"Columns\"=hex:d7,00\r\n"
                     "\"OrderColumn\"=dword:00000002\r\n\r\n"
                     "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Find]\r\n\"BkColor\"=dword:00123456\r\n",
            "Settings value not read",
            // The bad value replaced by its default, the rest of its group and the later
            // groups read and written back; the file as it was kept beside.
            {"\"Columns\"=hex:d7\r\n\"OrderColumn\"=dword:00000002", "\"BkColor\"=dword:00123456"}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString settings = SettingsPath(home);
        ASSERT_NO_FATAL_FAILURE(WriteSettings(home, c.Settings));

        QProcess program;
        program.setProcessEnvironment(OffscreenEnvironment(home));
        program.start(ProgramPath(), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        QByteArray errors;
        for (int i = 0; i < 100 && !errors.contains(c.Warning) && program.state() == QProcess::Running; ++i) {
            program.waitForReadyRead(100);
            errors += program.readAllStandardError();
        }
        ASSERT_TRUE(errors.contains(c.Warning)) << errors.toStdString();
        // The box is up and waits.
        EXPECT_TRUE(StartedUp(program));
        ASSERT_NO_FATAL_FAILURE(EndWithSignal(program, SIGTERM));

        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("\"WindowClient\"=hex:")) << text.toStdString();
        for (const QByteArray& written : c.Written)
            EXPECT_TRUE(text.contains(written)) << written.toStdString() << "\n" << text.toStdString();
        QFile aside(settings + ".damaged");
        EXPECT_EQ(aside.exists(), c.KeptAside);
        if (c.KeptAside && aside.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(aside.readAll(), c.Settings);
        }
        if (c.Warning == "Settings file not read") {
            // The reader's error is in the crash log with what is wrong, and the program's
            // own frames with their offsets within the routine.
            QFile crash(home.filePath("state/Vestrel/Vestrel.log"));
            ASSERT_TRUE(crash.open(QIODevice::ReadOnly));
            const QString log = QString::fromLatin1(crash.readAll());
            EXPECT_TRUE(log.contains("ParseError\r\nMessage: line 1: not a registry export file\r\n")) << log.toStdString();
            // The raising part of a routine may lie apart from it, as the compiler's cold clone.
            EXPECT_TRUE(QRegularExpression(R"(\{vestrel\} ParseSettingsFile\(.*\)( \[clone \.cold\])? \+ \$[0-9a-f]+)")
                            .match(log)
                            .hasMatch())
                << log.toStdString();
        }
    }
}

// A stored rectangle far larger than the screen is not used: the program starts at its
// default placement, stays responsive to SIGTERM and stores a rectangle that fits.
TEST(ProgramRunTest, AnAbsurdStoredRectangleIsNotUsed)
{
    if (!QFileInfo::exists(ProgramPath()))
        GTEST_SKIP() << "the program is not built beside the tests: " << ProgramPath().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // 0, 0 to 2147483647, 600.
    ASSERT_NO_FATAL_FAILURE(WriteSettings(home,
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel]\r\n"
        "\"WindowClient\"=hex:00,00,00,00,00,00,00,00,ff,ff,ff,7f,58,02,00,00\r\n"));
    QProcess program;
    program.setProcessEnvironment(OffscreenEnvironment(home));
    program.start(ProgramPath(), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    EXPECT_TRUE(StartedUp(program)) << program.readAllStandardError().toStdString();
    ASSERT_NO_FATAL_FAILURE(EndWithSignal(program, SIGTERM));
    QFile file(SettingsPath(home));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const qsizetype at = text.indexOf("\"WindowClient\"=hex:");
    ASSERT_GE(at, 0) << text.toStdString();
    const QByteArray stored = QByteArray::fromHex(text.mid(at + 19, 47).replace(",", ""));
    ASSERT_EQ(stored.size(), 16);
    const auto number = [&](int offset) {
        return qint32(quint32(quint8(stored[offset])) | quint32(quint8(stored[offset + 1])) << 8
            | quint32(quint8(stored[offset + 2])) << 16 | quint32(quint8(stored[offset + 3])) << 24);
    };
    EXPECT_LE(number(8) - number(0), 4096) << "a width that fits a screen";
    EXPECT_LE(number(12) - number(4), 4096);
}

// A logout (SIGTERM) with a settings folder that cannot be written: the user's changes are
// lost, so the error output names the file and the system's reason, the exit status is 2,
// and the crash log holds the failure once.
TEST(ProgramRunTest, ASettingsSaveThatFailsAtSigtermIsToldOnTheErrorOutputAndInTheStatus)
{
    if (!QFileInfo::exists(ProgramPath()))
        GTEST_SKIP() << "the program is not built beside the tests: " << ProgramPath().toStdString();
    enum class TDisk { ReadOnly, Full };
    // The system's reason, as the system or Qt's Russian catalogue words it.
    const QList<QByteArray> readOnly {"Read-only file system"};
    const QList<QByteArray> full {"No space left on device", "Нет свободного места на устройстве"};
    struct TCase {
        const char* Name;
        TDisk Disk;
        bool FolderThere;
        QByteArray Said; // after the file's name
        QList<QByteArray> Reasons;
    };
    const TCase cases[] = {
        {"the file cannot be written", TDisk::ReadOnly, true, ": Read-only file system", readOnly},
        {"its folder cannot be made", TDisk::ReadOnly, false, ": cannot create the folder ", readOnly},
        {"the disk is full", TDisk::Full, true, ": ", full},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSmallTmpfs config(QStringLiteral("64k"));
        if (!config.Error().isEmpty())
            GTEST_SKIP() << config.Error().toStdString();
        // The user's settings, where there is a folder for them.
        const QByteArray stored = "Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Find]\r\n"
                                  "\"BkColor\"=dword:00123456\r\n";
        if (c.FolderThere) {
            ASSERT_TRUE(QDir().mkpath(config.FilePath("Holmbridge")));
            QFile settings(config.FilePath("Holmbridge/Vestrel.reg"));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            ASSERT_EQ(settings.write(stored), stored.size());
        }
        if (c.Disk == TDisk::ReadOnly) {
            ASSERT_TRUE(config.MakeReadOnly());
        } else {
            QFile filler(config.FilePath("filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            while (filler.write(QByteArray(4096, 'x')) > 0) {
            }
        }
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = OffscreenEnvironment(home);
        env.insert("XDG_CONFIG_HOME", config.Path());
        QProcess program;
        TStopOnExit stop(program);
        program.setProcessEnvironment(env);
        program.start(ProgramPath(), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(StartedUp(program)) << program.readAllStandardError().toStdString();
        // Signalled again while it closes: the status stays the failed save's.
        ASSERT_TRUE(SignalUntilEnded(program, SIGTERM));
        const QByteArray errors = program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 2) << errors.toStdString();
        const QByteArray file = QFile::encodeName(config.FilePath("Holmbridge/Vestrel.reg"));
        EXPECT_TRUE(errors.contains("Settings not saved: Cannot save the settings to " + file + c.Said)) << errors.toStdString();
        EXPECT_TRUE(std::any_of(c.Reasons.begin(), c.Reasons.end(), [&](const QByteArray& reason) { return errors.contains(reason); }))
            << errors.toStdString();
        if (c.FolderThere) {
            QFile settings(QFile::decodeName(file));
            ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
            EXPECT_EQ(settings.readAll(), stored) << "the user's settings file is kept as it was";
        }
        QFile crash(home.filePath("state/Vestrel/Vestrel.log"));
        ASSERT_TRUE(crash.open(QIODevice::ReadOnly));
        EXPECT_EQ(crash.readAll().count("Cannot save the settings to "), 1);
    }
}

} // namespace
