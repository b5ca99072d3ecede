// The built program against a real Samba server: in the server namespace of a veth pair,
// under its own Xvfb, with a settings file that selects the veth adapter, turns the
// capture log on and starts capture at start-up. A client session in the other namespace
// must reach the capture log; SIGTERM must close the program the normal way, writing its
// settings back. Needs root; the namespaces, smbd and Xvfb are removed whatever happens.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "support/LeakCheckEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

QString ProgramPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../app/vestrel"));
}

// The namespace script of the capture end-to-end test.
QString NetnsScript()
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../capture/e2e/samba-netns.sh");
}

int RunTool(const QString& program, const QStringList& arguments, int timeoutMs, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return -2;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitCode();
}

// Ends a process for certain, politely first.
void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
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
                Stop(*Program);
            if (Xvfb)
                Stop(*Xvfb);
            RunTool("/bin/bash", {Script, "down", Tag, Dir}, 30000);
        }
    } teardown {NetnsScript(), tag, sambaDir};
    QString output;
    ASSERT_EQ(RunTool("/bin/bash", {NetnsScript(), "up", tag, sambaDir}, 60000, &output), 0) << output.toStdString();

    // Settings: the veth adapter selected, capture log on, capture at start-up.
    const QString config = work.filePath("config");
    const QString captureLog = work.filePath("data/capture.log");
    QDir().mkpath(config + "/Holmbridge");
    {
        QFile reg(config + "/Holmbridge/Vestrel.reg");
        ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
        QString escaped = captureLog;
        escaped.replace("\\", "\\\\");
        reg.write(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options]\r\n"
                                 "\"MonitorStartup\"=dword:00000001\r\n"
                                 "\"Monitor\"=dword:00000001\r\n"
                                 "\"MonitorFile\"=\"%1\"\r\n\r\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options\\Adapters]\r\n"
                                 "\"%2\"=\"Network Interface\"\r\n")
                      .arg(escaped, link)
                      .toUtf8());
    }

    // Xvfb and the program in the server namespace (X's abstract sockets are per namespace).
    const QString display = QStringLiteral(":%1").arg(80 + ::getpid() % 100);
    teardown.Xvfb = &xvfb;
    xvfb.start("/usr/sbin/ip", {"netns", "exec", server, "/usr/bin/Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.waitForStarted(5000));
    QThread::msleep(1000);

    teardown.Program = &program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("XDG_DATA_HOME", work.filePath("data"));
    env.insert("XDG_STATE_HOME", work.filePath("state"));
    IgnoreSystemLibraryLeaks(env, work.path());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    // "ip netns exec" runs the program in its own place: the pid is the program's.
    program.start("/usr/sbin/ip", {"netns", "exec", server, ProgramPath()});
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_FALSE(program.waitForFinished(3000)) << program.readAll().toStdString();

    // A short session from the client namespace.
    ASSERT_EQ(RunTool("/usr/sbin/ip",
                  {"netns", "exec", client, "/usr/bin/smbclient", "//10.99.0.1/share", "-m", "NT1",
                      "--option=client min protocol=NT1", "-U%", "-c", "mkdir uidir; rmdir uidir"},
                  30000, &output),
        0)
        << output.toStdString();
    QThread::msleep(1000);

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

    QFile settings(config + "/Holmbridge/Vestrel.reg");
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    EXPECT_TRUE(text.contains("\"WindowClient\"=hex:")) << "written back at exit";
    EXPECT_TRUE(text.contains("[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Monitoring]"));
    EXPECT_TRUE(text.contains(("\"" + link + "\"=\"Network Interface\"").toUtf8())) << "the selection kept";
    EXPECT_TRUE(text.contains("\"MonitorStartup\"=dword:00000001"));
}

} // namespace
