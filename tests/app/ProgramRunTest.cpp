// The built program, run for real: it starts, shows its window, and on SIGTERM closes the
// normal way, writing its settings file.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString ProgramPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../app/vestrel"));
}

TEST(ProgramRunTest, SigtermClosesTheWindowAndWritesTheSettings)
{
    if (!QFileInfo::exists(ProgramPath()))
        GTEST_SKIP() << "the program is not built beside the tests: " << ProgramPath().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_STATE_HOME", home.filePath("state"));
    const QString settings = home.filePath("config/Holmbridge/Vestrel.reg");

    for (int run = 0; run < 2; ++run) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(ProgramPath(), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        // Running: the window is up and nothing has been written yet on the first run.
        EXPECT_FALSE(program.waitForFinished(1500)) << program.readAllStandardError().toStdString();
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(15000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "run " << run;
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("\"WindowClient\"=hex:"));
        EXPECT_TRUE(text.contains("[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Monitoring]"));
        EXPECT_TRUE(text.contains("\"Columns\"=hex:d7"));
    }
}

// A start-up box waits for an answer when SIGTERM comes: the program still ends the normal
// way, writing its settings (and keeping a damaged file aside).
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
            // groups read and written back.
            {"\"Columns\"=hex:d7\r\n\"OrderColumn\"=dword:00000002", "\"BkColor\"=dword:00123456"}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        const QString settings = home.filePath("config/Holmbridge/Vestrel.reg");
        QDir().mkpath(home.filePath("config/Holmbridge"));
        {
            QFile file(settings);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.Settings);
        }

        QProcess program;
        program.setProcessEnvironment(env);
        program.start(ProgramPath(), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        QByteArray errors;
        for (int i = 0; i < 100 && !errors.contains(c.Warning) && program.state() == QProcess::Running; ++i) {
            program.waitForReadyRead(100);
            errors += program.readAllStandardError();
        }
        ASSERT_TRUE(errors.contains(c.Warning)) << errors.toStdString();
        // The box is up and waits.
        EXPECT_FALSE(program.waitForFinished(700));
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(15000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.contains("\"WindowClient\"=hex:")) << text.toStdString();
        for (const QByteArray& written : c.Written)
            EXPECT_TRUE(text.contains(written)) << written.toStdString() << "\n" << text.toStdString();
        QFile aside(settings + ".damaged");
        EXPECT_EQ(aside.exists(), c.KeptAside);
        if (c.KeptAside && aside.open(QIODevice::ReadOnly))
            EXPECT_EQ(aside.readAll(), c.Settings);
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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_STATE_HOME", home.filePath("state"));
    const QString settings = home.filePath("config/Holmbridge/Vestrel.reg");
    QDir().mkpath(home.filePath("config/Holmbridge"));
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 0, 0 to 2147483647, 600.
        file.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel]\r\n"
                   "\"WindowClient\"=hex:00,00,00,00,00,00,00,00,ff,ff,ff,7f,58,02,00,00\r\n");
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(ProgramPath(), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    EXPECT_FALSE(program.waitForFinished(1500)) << program.readAllStandardError().toStdString();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    QFile file(settings);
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

} // namespace
