// The built program against a real Samba server: in the server namespace of a veth pair,
// under its own Xvfb, with a settings file that selects the veth adapter, turns the
// capture log on and starts capture at start-up. A client session in the other namespace
// must reach the capture log; SIGTERM must close the program the normal way, writing its
// settings back. Needs root; the namespaces, smbd and Xvfb are removed whatever happens.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "support/BuiltProgram.h"
#include "support/ProgramSettingsFile.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// The namespace script of the capture end-to-end test.
QString NetnsScript()
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../capture/e2e/samba-netns.sh");
}

TEST(ProgramEndToEnd, CapturesASambaSessionIntoItsLogAndKeepsItsSettings)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: network namespaces, a private smbd and packet sockets";
    for (const char* tool : {"/usr/sbin/smbd", "/usr/bin/smbclient", "/usr/sbin/ip", "/usr/bin/Xvfb"})
        if (!QFileInfo::exists(QString::fromLatin1(tool)))
            GTEST_SKIP() << "needs " << tool;
    if (!QFileInfo::exists(ProgramPath()))
        GTEST_SKIP() << "the program is not built beside the tests";

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString tag = QStringLiteral("ui%1").arg(::getpid() % 100000);
    const QString sambaDir = work.filePath("samba");
    const QString server = "vsrv-" + tag, client = "vcli-" + tag, link = "vs-" + tag;

    // Declared before the teardown, so they still exist when it stops them.
    QProcess xvfb;
    QProcess program;
    struct TTeardown {
        QString Script, Tag, Dir;
        QProcess* Xvfb = nullptr;
        QProcess* Program = nullptr;
        ~TTeardown()
        {
            if (Program)
                Stop(*Program, 3000);
            if (Xvfb)
                Stop(*Xvfb, 3000);
            RunTool("/bin/bash", {Script, "down", Tag, Dir}, 30000);
        }
    } teardown {NetnsScript(), tag, sambaDir};
    QString output;
    ASSERT_EQ(RunTool("/bin/bash", {NetnsScript(), "up", tag, sambaDir}, 60000, &output), 0) << output.toStdString();

    // Settings: the veth adapter selected, capture log on, capture at start-up.
    const QString captureLog = work.filePath("data/capture.log");
    ASSERT_TRUE(WriteSettingsFile(work.path(), CaptureAtStartupSettings(captureLog, {link}).toUtf8()));

    // Xvfb and the program in the server namespace (X's abstract sockets are per namespace).
    // Xvfb picks a free display and tells its number once it takes clients.
    teardown.Xvfb = &xvfb;
    xvfb.start("/usr/sbin/ip", {"netns", "exec", server, "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted(5000));
    QByteArray number;
    while (!number.contains('\n') && xvfb.waitForReadyRead(30000))
        number += xvfb.readAllStandardOutput();
    ASSERT_FALSE(number.trimmed().isEmpty()) << "Xvfb told no display";
    const QString display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    teardown.Program = &program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    ASSERT_TRUE(StartProgram(program, env, QStringLiteral("xcb"), work.path(), server));
    ASSERT_TRUE(StartedUp(program)) << program.readAll().toStdString();

    // A short session from the client namespace.
    ASSERT_EQ(RunTool("/usr/sbin/ip",
                  {"netns", "exec", client, "/usr/bin/smbclient", "//10.99.0.1/share", "-m", "NT1",
                      "--option=client min protocol=NT1", "-U%", "-c", "mkdir uidir; rmdir uidir"},
                  30000, &output),
        0)
        << output.toStdString();
    // The session in the log before the program ends.
    const auto logged = [&] {
        QFile log(captureLog);
        const QByteArray lines = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        return lines.contains("CreateDir \\uidir") && lines.contains("DeleteDir \\uidir");
    };
    for (const QDeadlineTimer deadline(30000); !logged() && !deadline.hasExpired();)
        QThread::msleep(50);

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();

    QFile log(captureLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "the capture log was opened at start-up";
    const QByteArray lines = log.readAll();
    EXPECT_TRUE(lines.contains("CreateDir \\uidir")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("DeleteDir \\uidir")) << lines.toStdString();
    EXPECT_EQ(lines.size() % 116, 0);

    QFile settings(SettingsFilePath(work.path()));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    EXPECT_TRUE(text.contains("\"WindowClient\"=hex:")) << "written back at exit";
    EXPECT_TRUE(text.contains("[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Monitoring]"));
    EXPECT_TRUE(text.contains(("\"" + link + "\"=\"Network Interface\"").toUtf8())) << "the selection kept";
    EXPECT_TRUE(text.contains("\"MonitorStartup\"=dword:00000001"));
}

} // namespace
