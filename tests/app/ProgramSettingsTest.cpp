// Settings files as users and other builds leave them, through a real start of the built
// program and its SIGTERM exit, the file read back: numbered conditions with gaps, a
// condition that cannot be read under a filter that was on, values of the wrong type. No
// value of the user's may go without a report, and the stored filter switch changes only
// when the user changes it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/BuiltProgram.h"
#include "support/LeakCheckEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

const QByteArray kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
const QByteArray kRoot = "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel";
const QByteArray kReport = "Settings value not read, default used:";

class ProgramSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo::exists(ProgramPath()))
            GTEST_SKIP() << "the program is not built beside the tests: " << ProgramPath().toStdString();
        ASSERT_TRUE(Home.isValid());
        QDir().mkpath(Home.filePath("config/Holmbridge"));
    }

    QString SettingsPath() const { return Home.filePath("config/Holmbridge/Vestrel.reg"); }
    void Store(const QByteArray& text)
    {
        QFile file(SettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray Stored() const
    {
        QFile file(SettingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // One start and SIGTERM exit (also while the start-up box waits); what the program said
    // on its error output.
    QByteArray Run()
    {
        QProcess program;
        TStopOnExit stop(program);
        QProcessEnvironment env =
            ProgramEnvironment(QProcessEnvironment::systemEnvironment(), QStringLiteral("offscreen"), QDir(Home.path()));
        IgnoreSystemLibraryLeaks(env, Home.path());
        program.setProcessEnvironment(env);
        program.start(ProgramPath(), {});
        EXPECT_TRUE(program.waitForStarted(10000));
        EXPECT_FALSE(program.waitForFinished(2500)) << program.readAllStandardError().toStdString();
        ::kill(pid_t(program.processId()), SIGTERM);
        EXPECT_TRUE(program.waitForFinished(15000));
        const QByteArray errors = program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
        return errors;
    }

    QTemporaryDir Home;
};

// The line that reports unreadable values, or empty.
QByteArray ReportLine(const QByteArray& errors)
{
    const qsizetype at = errors.indexOf(kReport);
    return at < 0 ? QByteArray() : errors.mid(at, errors.indexOf('\n', at) - at);
}

TEST_F(ProgramSettingsTest, NumberedConditionsWithAGapAreAllReadAndKept)
{
    Store(kHeader + kRoot + "\\FilterSettings]\r\n\"Active\"=dword:00000001\r\n\r\n"
          + kRoot + "\\FilterSettings\\Constraints]\r\n\"IP1\"=\"S;10.0.0.1\"\r\n\"IP3\"=\"D;10.0.0.3\"\r\n"
          "\"Resource2\"=\"0;*.doc\"\r\n");
    const QByteArray errors = Run();
    EXPECT_TRUE(ReportLine(errors).isEmpty()) << errors.toStdString();
    const QByteArray saved = Stored();
    EXPECT_TRUE(saved.contains("\"Active\"=dword:00000001")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"IP0\"=\"S;10.0.0.1\"\r\n\"IP1\"=\"D;10.0.0.3\"")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"Resource0\"=\"0;*.doc\"")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("\"IP3\"")) << saved.toStdString();
}

TEST_F(ProgramSettingsTest, AnUnreadableConditionKeepsTheStoredSwitchUntilTheFileIsMended)
{
    const QByteArray group = kRoot + "\\FilterSettings]\r\n\"Active\"=dword:00000001\r\n\r\n" + kRoot
        + "\\FilterSettings\\Constraints]\r\n\"IP0\"=\"S;10.0.0.500\"\r\n\"IP1\"=\"D;10.0.0.3\"\r\n";
    Store(kHeader + group);
    const QByteArray report = ReportLine(Run());
    EXPECT_TRUE(report.contains("FilterSettings\\Constraints\\IP0")) << report.toStdString();
    QByteArray saved = Stored();
    // The filter stayed off, but neither its switch nor its conditions were rewritten.
    EXPECT_TRUE(saved.contains("\"Active\"=dword:00000001")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"IP0\"=\"S;10.0.0.500\"")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"IP1\"=\"D;10.0.0.3\"")) << saved.toStdString();

    // Mended: the filter is on again, which its exit writes back.
    saved.replace("10.0.0.500", "10.0.0.5");
    Store(saved);
    const QByteArray errors = Run();
    EXPECT_TRUE(ReportLine(errors).isEmpty()) << errors.toStdString();
    saved = Stored();
    EXPECT_TRUE(saved.contains("\"Active\"=dword:00000001")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"IP0\"=\"S;10.0.0.5\"\r\n\"IP1\"=\"D;10.0.0.3\"")) << saved.toStdString();
}

TEST_F(ProgramSettingsTest, ValuesOfTheWrongTypeAreReportedKeepTheirDefaultsAndAreReplaced)
{
    Store(kHeader + kRoot + "\\Options]\r\n\"Monitor\"=\"1\"\r\n\"SystemTray\"=hex:01\r\n\r\n"
          + kRoot + "\\Monitoring]\r\n\"WidthComputers\"=\"abc\"\r\n\"Columns\"=dword:000000ff\r\n"
          "\"OrderColumn\"=dword:00000003\r\n\r\n"
          + kRoot + "\\FilterSettings]\r\n\"FilterFile\"=dword:00000001\r\n");
    const QByteArray report = ReportLine(Run());
    ASSERT_FALSE(report.isEmpty());
    for (const char* name : {"Options\\Monitor", "Options\\SystemTray", "Monitoring\\WidthComputers",
             "Monitoring\\Columns", "FilterSettings\\FilterFile"})
        EXPECT_TRUE(report.contains(QByteArray("Software\\Holmbridge\\Vestrel\\") + name)) << name << "\n" << report.toStdString();
    EXPECT_EQ(report.count("Software\\Holmbridge\\Vestrel\\"), 5) << report.toStdString();

    const QByteArray saved = Stored();
    for (const char* written : {"\"Monitor\"=dword:00000000", "\"SystemTray\"=dword:00000000",
             "\"WidthComputers\"=dword:000000aa", "\"Columns\"=hex:d7", "\"OrderColumn\"=dword:00000003",
             "\"FilterFile\"=\""})
        EXPECT_TRUE(saved.contains(written)) << written << "\n" << saved.toStdString();
    const QByteArray errors = Run();
    EXPECT_TRUE(ReportLine(errors).isEmpty()) << "replaced at exit: " << errors.toStdString();
}

} // namespace
