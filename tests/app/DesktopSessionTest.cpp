// The built program on a real X server with a window manager and a tray, driven as a user
// does with xdotool: the boxes carry their own captions, and a click on the tray icon
// brings the window back instead of ending the program. Xvfb, openbox, trayer and the
// program are stopped whatever happens.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/BuiltProgram.h"
#include "support/ProgramSettingsFile.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Minimizes Main of the program Pid and waits until it is gone into the tray; Icon is the
// icon's window then.
bool ToTheTray(TXDesktop& desktop, const QString& main, qint64 pid, QString& icon)
{
    desktop.Tool({"windowminimize", main});
    const bool shown = WaitFor([&] {
        const QStringList windows = desktop.Windows(pid, true);
        if (windows.contains(main) || windows.isEmpty())
            return false;
        icon = windows.first();
        return true;
    });
    // The tray lays its icons out after they show: a click goes where the icon stays.
    QRect last;
    return shown && WaitFor([&] {
        const QRect now = desktop.Geometry(icon);
        const bool steady = now.isValid() && now == last;
        last = now;
        return steady;
    });
}

TEST(DesktopSessionTest, BoxesKeepTheirCaptionsAndTheTrayIconBringsTheWindowBack)
{
    if (const std::string missing = MissingForTheDesktop(true); !missing.empty())
        GTEST_SKIP() << missing;
    TXDesktop desktop(true);
    std::string why;
    ASSERT_TRUE(desktop.Start(why)) << why;

    // The tray option on; a filtered-view group that cannot be read, so start-up shows
    // its "Initialization Fail" box after the options were read.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString settings = SettingsFilePath(home.path());
    ASSERT_TRUE(WriteSettingsFile(home.path(),
                                  "Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options]\r\n"
                                  "\"SystemTray\"=dword:00000001\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Filtering]\r\n"
                                  "\"Columns\"=hex:01,02\r\n"));
    QProcess program;
    const TStopOnExit stopper(program);
    ASSERT_TRUE(StartProgram(program, desktop.Env, QStringLiteral("xcb"), home.path(), {}, 10000));
    const qint64 pid = program.processId();

    const QString box = desktop.Tool({"search", "--sync", "--name", "Initialization Fail"}).section('\n', 0, 0);
    ASSERT_FALSE(box.isEmpty()) << "no start-up box";
    EXPECT_EQ(desktop.Tool({"getwindowname", box}).toStdString(), "Initialization Fail") << "the box's caption, nothing added";
    desktop.Tool({"windowactivate", "--sync", box, "key", "Return"});

    // Asked again while it comes up: a search that meets the closing box's window fails.
    const QString main = desktop.Find(QStringLiteral("^Vestrel$"));
    ASSERT_FALSE(main.isEmpty()) << "the main window did not show";
    EXPECT_EQ(desktop.Tool({"getwindowname", main}).toStdString(), "Vestrel");

    // Right click, then left: each brings the window back from the tray.
    for (const char* button : {"3", "1"}) {
        SCOPED_TRACE(button);
        QString icon;
        ASSERT_TRUE(ToTheTray(desktop, main, pid, icon)) << "the window did not go to the tray";
        desktop.Tool({"mousemove", "--window", icon, "8", "8", "click", button});
        EXPECT_TRUE(WaitFor([&] {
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

// The window goes to the tray and comes back as it went, maximized or not; the program
// ended while the window is in the tray stores that state for the next start.
TEST(DesktopSessionTest, TheWindowComesBackFromTheTrayAsItWentAndItsStateIsStoredFromThere)
{
    if (const std::string missing = MissingForTheDesktop(true); !missing.empty())
        GTEST_SKIP() << missing;
    enum TStart { Normal, StoredMaximized, MaximizedByTheUser };
    for (const TStart start : {StoredMaximized, MaximizedByTheUser, Normal}) {
        SCOPED_TRACE(start == Normal ? "normal" : start == StoredMaximized ? "started maximized" : "maximized by the user");
        const bool maximized = start != Normal;
        TXDesktop desktop(true);
        std::string why;
        ASSERT_TRUE(desktop.Start(why)) << why;

        // The last run ended maximized, or not; the tray option on.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString settings = SettingsFilePath(home.path());
        ASSERT_TRUE(WriteSettingsFile(home.path(),
                                      QByteArray("Windows Registry Editor Version 5.00\r\n\r\n"
                                                 "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel]\r\n"
                                                 "\"WindowMaximized\"=dword:0000000")
                                          + (start == StoredMaximized ? "1" : "0")
                                          + "\r\n\r\n"
                                            "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options]\r\n"
                                            "\"SystemTray\"=dword:00000001\r\n"));
        QProcess program;
        const TStopOnExit stopper(program);
        ASSERT_TRUE(StartProgram(program, desktop.Env, QStringLiteral("xcb"), home.path(), {}, 10000));
        const qint64 pid = program.processId();
        const QString main = desktop.Find(QStringLiteral("^Vestrel$"));
        ASSERT_FALSE(main.isEmpty()) << "the main window did not show";

        // As the window manager has it.
        const auto shownMaximized = [&] {
            const QString state = desktop.Property(main, QStringLiteral("_NET_WM_STATE"));
            return state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT"))
                && state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"));
        };
        if (start == MaximizedByTheUser) {
            // A double click on the title bar. xdotool gives the client's place pushed down by
            // the frame's top: the title's middle is that much and half of it again above.
            const QRect client = desktop.Geometry(main);
            const int title = desktop.FrameExtents(main).top();
            ASSERT_TRUE(client.isValid() && title > 0);
            desktop.Tool({"mousemove", QString::number(client.center().x()), QString::number(client.top() - title - title / 2),
                "click", "--repeat", "2", "--delay", "80", "1"});
        }
        ASSERT_TRUE(WaitFor([&] { return shownMaximized() == maximized; })) << "maximized or not before the tray";
        const QRect before = desktop.Geometry(main);

        QString icon;
        ASSERT_TRUE(ToTheTray(desktop, main, pid, icon)) << "the window did not go to the tray";
        desktop.Tool({"mousemove", "--window", icon, "8", "8", "click", "1"});
        ASSERT_TRUE(WaitFor([&] { return desktop.Windows(pid, true).contains(main); })) << "the window came back";
        EXPECT_TRUE(WaitFor([&] { return shownMaximized() == maximized; }));
        EXPECT_TRUE(WaitFor([&] { return desktop.Geometry(main) == before; }))
            << "back in its place and size: " << desktop.Tool({"getwindowgeometry", main}).toStdString();
        EXPECT_EQ(shownMaximized(), maximized) << "comes back as it went";

        // Ended from the tray.
        ASSERT_TRUE(ToTheTray(desktop, main, pid, icon)) << "the window did not go to the tray again";
        ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
        ::kill(pid_t(pid), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(15000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
        QFile written(settings);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray stored = written.readAll();
        EXPECT_TRUE(stored.contains(QByteArray("\"WindowMaximized\"=dword:0000000") + (maximized ? "1" : "0")))
            << stored.toStdString();
    }
}

} // namespace
