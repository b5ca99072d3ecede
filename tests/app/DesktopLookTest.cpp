// The built program under a window manager, driven with xdotool as a user does: Qt's own
// file dialog speaks Russian, a window opened on a file comes up over the main window, and
// the next file dialog starts in the folder used last (a bare file name typed there opens).
// Xvfb, openbox and the program are stopped whatever happens.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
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

template <class TCheck>
bool WaitFor(TCheck check)
{
    for (int i = 0; i < 100; ++i) {
        if (check())
            return true;
        QThread::msleep(100);
    }
    return check();
}

// An X server of its own with openbox on it.
class TDesktop {
public:
    ~TDesktop()
    {
        Stop(FWindowManager);
        Stop(FServer);
    }

    bool Start(std::string& why)
    {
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
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
        Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        Env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        FWindowManager.setProcessEnvironment(Env);
        FWindowManager.start(QStringLiteral("/usr/bin/openbox"), {});
        if (!FWindowManager.waitForStarted(5000)) {
            why = "openbox did not start";
            return false;
        }
        const bool managed = WaitFor([this] {
            QProcess prop;
            prop.setProcessEnvironment(Env);
            prop.start(QStringLiteral("/usr/bin/xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            return prop.waitForFinished(5000) && prop.readAllStandardOutput().contains("window id");
        });
        if (!managed)
            why = "openbox did not come up";
        return managed;
    }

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

    // The first window whose name matches, waiting for it a while; empty when none came.
    QString Find(const QString& name) const
    {
        QString found;
        WaitFor([&] {
            found = Tool({"search", "--onlyvisible", "--name", name}, 3000).section('\n', 0, 0);
            return !found.isEmpty();
        });
        return found;
    }

    // A window's place on the screen, its frame left out.
    QRect Geometry(const QString& window) const
    {
        const QString text = Tool({"getwindowgeometry", window});
        const auto position = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(text);
        const auto size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(text);
        if (!position.hasMatch() || !size.hasMatch())
            return {};
        return QRect(position.captured(1).toInt(), position.captured(2).toInt(), size.captured(1).toInt(),
            size.captured(2).toInt());
    }

    QProcessEnvironment Env;

private:
    QProcess FServer, FWindowManager;
};

// An event line as the program writes it: 116 bytes, Windows-1251.
QByteArray EventLine(int second, const char* resource)
{
    QByteArray line = QStringLiteral("12.12.2026 17:10:%1 N ").arg(second, 2, 10, QLatin1Char('0')).toLatin1();
    line += QByteArray("192.168.200.141").leftJustified(16, ' ');
    line += QByteArray("10.10.10.7").leftJustified(16, ' ');
    line += QByteArray("Open").leftJustified(10, ' ');
    line += QByteArray(resource).leftJustified(50, ' ');
    line += "\r\n";
    return line;
}

TEST(DesktopLookTest, RussianFileDialogStartsInTheLastFolderAndTheEventWindowOpensOverTheMainWindow)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xdotool", "/usr/bin/xprop"})
        if (!QFileInfo::exists(QString::fromLatin1(tool)))
            GTEST_SKIP() << "needs " << tool << " (tools/install-deps.sh installs it)";
    if (!QFileInfo::exists(ProgramPath()))
        GTEST_SKIP() << "the program is not built beside the tests: " << ProgramPath().toStdString();
    TDesktop desktop;
    std::string why;
    ASSERT_TRUE(desktop.Start(why)) << why;

    QTemporaryDir home;
    QTemporaryDir files;
    ASSERT_TRUE(home.isValid() && files.isValid());
    for (const char* name : {"first.txt", "second.txt"}) {
        QFile events(files.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(events.open(QIODevice::WriteOnly));
        for (int i = 0; i < 5; ++i)
            events.write(EventLine(i, "\\\\NAS01\\backup"));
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
    // Started elsewhere than the files' folder, so that only a remembered folder finds them.
    program.setWorkingDirectory(home.path());
    struct TStopper {
        QProcess& Program;
        ~TStopper() { Stop(Program); }
    } stopper {program};
    program.start(ProgramPath(), {});
    ASSERT_TRUE(program.waitForStarted(10000));

    const QString main = desktop.Find(QStringLiteral("^Vestrel$"));
    ASSERT_FALSE(main.isEmpty()) << "the main window did not show";
    desktop.Tool({"windowmove", main, "150", "120"});
    desktop.Tool({"windowactivate", "--sync", main});

    // Файл > Открыть в новом окне, a file, Enter.
    auto openInNewWindow = [&](const QString& typed) {
        desktop.Tool({"mousemove", "--window", main, "20", "10", "click", "1"});
        QThread::msleep(500);
        desktop.Tool({"key", "Down", "Down", "Return"});
        const QString dialog = desktop.Find(QStringLiteral("^Открыть$"));
        EXPECT_FALSE(dialog.isEmpty()) << "Qt's open dialog, with its Russian caption";
        if (dialog.isEmpty())
            return;
        desktop.Tool({"windowactivate", "--sync", dialog});
        desktop.Tool({"type", "--delay", "10", typed});
        desktop.Tool({"key", "Return"});
    };
    openInNewWindow(files.filePath("first.txt"));
    const QString window = desktop.Find(QStringLiteral("^Items View$"));
    ASSERT_FALSE(window.isEmpty()) << "no window on the file";
    const QRect mainPlace = desktop.Geometry(main);
    const QRect windowPlace = desktop.Geometry(window);
    ASSERT_TRUE(mainPlace.isValid() && windowPlace.isValid());
    EXPECT_TRUE(mainPlace.contains(windowPlace.center())) << "over the main window";
    EXPECT_LT((windowPlace.center() - mainPlace.center()).manhattanLength(), 60);

    // The bare name opens only when the dialog starts in the files' folder.
    desktop.Tool({"windowactivate", "--sync", main});
    openInNewWindow(QStringLiteral("second.txt"));
    EXPECT_TRUE(WaitFor([&] {
        return desktop.Tool({"search", "--onlyvisible", "--name", "^Items View$"}).split('\n', Qt::SkipEmptyParts).size() == 2;
    })) << "the second file opened from the folder used last";

    ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

} // namespace
