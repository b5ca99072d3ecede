// The built program on a real X server with a window manager and a tray, driven as a user
// does with xdotool: the boxes carry their own captions, and a click on the tray icon
// brings the window back instead of ending the program. Xvfb, openbox, trayer and the
// program are stopped whatever happens.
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

namespace {

QString ProgramPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../app/vestrel"));
}

void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// An X server of its own with openbox and a trayer panel on it.
class TDesktop {
public:
    ~TDesktop()
    {
        Stop(FTray);
        Stop(FWindowManager);
        Stop(FServer);
    }

    bool Start(std::string& why)
    {
        // Xvfb picks a free display itself and tells its number: no clash with other
        // servers started at the same time.
        FServer.start(QStringLiteral("/usr/bin/Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!FServer.waitForStarted(5000)) {
            why = "Xvfb did not start";
            return false;
        }
        QByteArray number;
        while (!number.contains('\n') && FServer.waitForReadyRead(10000))
            number += FServer.readAllStandardOutput();
        if (number.trimmed().isEmpty()) {
            why = "Xvfb told no display number";
            return false;
        }
        Display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("DISPLAY"), Display);
        Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The tray icon goes through the X tray protocol, not a desktop bus.
        Env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        FWindowManager.setProcessEnvironment(Env);
        FWindowManager.start(QStringLiteral("/usr/bin/openbox"), {});
        FTray.setProcessEnvironment(Env);
        FTray.start(QStringLiteral("/usr/bin/trayer"),
            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24"),
                QStringLiteral("--SetDockType"), QStringLiteral("true")});
        if (!FWindowManager.waitForStarted(5000) || !FTray.waitForStarted(5000)) {
            why = "openbox or trayer did not start";
            return false;
        }
        const bool managed = WaitFor([this] {
            QProcess prop;
            prop.setProcessEnvironment(Env);
            prop.start(QStringLiteral("/usr/bin/xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            return prop.waitForFinished(5000) && prop.readAllStandardOutput().contains("window id");
        });
        if (!managed || Tool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--class"), QStringLiteral("^trayer$")}).isEmpty()) {
            why = "openbox or trayer did not come up";
            return false;
        }
        return true;
    }

    // Runs xdotool on this display; its output, empty when it failed or took too long.
    QString Tool(const QStringList& args, int timeoutMs = 15000) const
    {
        QProcess tool;
        tool.setProcessEnvironment(Env);
        tool.start(QStringLiteral("/usr/bin/xdotool"), args);
        if (!tool.waitForFinished(timeoutMs)) {
            Stop(tool);
            return {};
        }
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }

    // The windows of a process, the visible ones only when asked.
    QStringList Windows(qint64 pid, bool visibleOnly) const
    {
        QStringList args {QStringLiteral("search")};
        if (visibleOnly)
            args << QStringLiteral("--onlyvisible");
        args << QStringLiteral("--pid") << QString::number(pid);
        return Tool(args).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Waits until check holds, some seconds at most.
    template <class TCheck>
    static bool WaitFor(TCheck check)
    {
        for (int i = 0; i < 100; ++i) {
            if (check())
                return true;
            QThread::msleep(100);
        }
        return check();
    }

    QString Display;
    QProcessEnvironment Env;

private:
    QProcess FServer, FWindowManager, FTray;
};

TEST(DesktopSessionTest, BoxesKeepTheirCaptionsAndTheTrayIconBringsTheWindowBack)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/trayer", "/usr/bin/xdotool", "/usr/bin/xprop"})
        if (!QFileInfo::exists(QString::fromLatin1(tool)))
            GTEST_SKIP() << "needs " << tool << " (tools/install-deps.sh installs it)";
    if (!QFileInfo::exists(ProgramPath()))
        GTEST_SKIP() << "the program is not built beside the tests: " << ProgramPath().toStdString();
    TDesktop desktop;
    std::string why;
    ASSERT_TRUE(desktop.Start(why)) << why;

    // The tray option on; a filtered-view group that cannot be read, so start-up shows
    // its "Initialization Fail" box after the options were read.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir().mkpath(home.filePath("config/Holmbridge"));
    const QString settings = home.filePath("config/Holmbridge/Vestrel.reg");
    {
        QFile reg(settings);
        ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
        reg.write("Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options]\r\n"
                  "\"SystemTray\"=dword:00000001\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Filtering]\r\n"
                  "\"Columns\"=hex:01,02\r\n");
    }
    QProcessEnvironment env = desktop.Env;
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_STATE_HOME", home.filePath("state"));
    IgnoreSystemLibraryLeaks(env, home.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    struct TStopper {
        QProcess& Program;
        ~TStopper() { Stop(Program); }
    } stopper {program};
    program.start(ProgramPath(), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const qint64 pid = program.processId();

    const QString box = desktop.Tool({"search", "--sync", "--name", "Initialization Fail"}).section('\n', 0, 0);
    ASSERT_FALSE(box.isEmpty()) << "no start-up box";
    EXPECT_EQ(desktop.Tool({"getwindowname", box}).toStdString(), "Initialization Fail") << "the box's caption, nothing added";
    desktop.Tool({"windowactivate", "--sync", box, "key", "Return"});

    // Asked again while it comes up: a search that meets the closing box's window fails.
    QString main;
    TDesktop::WaitFor([&] {
        main = desktop.Tool({"search", "--onlyvisible", "--name", "^Vestrel$"}, 3000).section('\n', 0, 0);
        return !main.isEmpty();
    });
    ASSERT_FALSE(main.isEmpty()) << "the main window did not show";
    EXPECT_EQ(desktop.Tool({"getwindowname", main}).toStdString(), "Vestrel");

    // Right click, then left: each brings the window back from the tray.
    for (const char* button : {"3", "1"}) {
        SCOPED_TRACE(button);
        desktop.Tool({"windowminimize", main});
        QString icon;
        ASSERT_TRUE(TDesktop::WaitFor([&] {
            const QStringList shown = desktop.Windows(pid, true);
            if (shown.contains(main) || shown.isEmpty())
                return false;
            icon = shown.first();
            return true;
        })) << "the window did not go to the tray";
        desktop.Tool({"mousemove", "--window", icon, "8", "8", "click", button});
        EXPECT_TRUE(TDesktop::WaitFor([&] {
            return program.state() != QProcess::Running || desktop.Windows(pid, true).contains(main);
        }));
        ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
        EXPECT_TRUE(desktop.Windows(pid, true).contains(main)) << "the window came back";
        EXPECT_FALSE(desktop.Windows(pid, true).contains(icon)) << "the icon went";
    }

    ::kill(pid_t(pid), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
    QFile written(settings);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("\"SystemTray\"=dword:00000001")) << "the settings were written";
}

} // namespace
