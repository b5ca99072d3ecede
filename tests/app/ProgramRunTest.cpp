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

} // namespace
