// The built program on a small screen (1280x800) under a window manager, at 150 % and at a
// 200 dpi font: each window it shows lies with its frame inside the area the window manager
// leaves to windows, on a first start and with a place stored at another scale, and the
// dialogs are no smaller than their layouts need, so none cuts its own buttons. Xvfb,
// openbox and the program are stopped whatever happens.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/BuiltProgram.h"
#include "support/ProgramSettingsFile.h"
#include "support/XDesktop.h"
#include "ui/main/uMainForm.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

// The program on Desktop at the scale Setting (NAME=value), its settings under Home.
class TScaledProgram {
public:
    TScaledProgram(const TXDesktop& desktop, const QString& home, const QString& setting) : FDesktop(desktop)
    {
        QProcessEnvironment env = desktop.Env;
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        Started = StartProgram(FProgram, env, QStringLiteral("xcb"), home, {}, 10000);
    }
    ~TScaledProgram() { Stop(FProgram); }

    TScaledProgram(const TScaledProgram&) = delete;
    TScaledProgram& operator=(const TScaledProgram&) = delete;

    // A shown window of the program other than those in Known; empty when none came.
    QString NewWindow(const QStringList& known)
    {
        QString found;
        WaitFor([&] {
            for (const QString& window : Shown())
                if (!known.contains(window))
                    found = window;
            return !found.isEmpty();
        });
        if (found.isEmpty())
            ADD_FAILURE() << "no new window: the program " << (FProgram.state() == QProcess::Running ? "runs" : "ended")
                          << ", its windows " << FDesktop.Windows(FProgram.processId(), false).join(' ').toStdString()
                          << ", " << FDesktop.State() << "\n" << FProgram.readAll().toStdString();
        return found;
    }

    qint64 Pid() const { return FProgram.processId(); }

    // Ctrl+F on Main: the find settings open, Check looks at them, Escape closes them.
    void LookAtFindSettings(const QString& main, const std::function<void(const QString& find)>& check)
    {
        FDesktop.Tool({"windowactivate", "--sync", main, "key", "ctrl+f"});
        const QString find = FDesktop.Find(QStringLiteral("^Find Settings$"));
        check(find);
        FDesktop.Tool({"windowactivate", "--sync", find, "key", "Escape"});
        ASSERT_TRUE(WaitFor([&] { return !Shown().contains(find); })) << "the find settings stayed";
    }

    // The program's shown windows.
    QStringList Shown() const { return FDesktop.Windows(FProgram.processId(), true); }

    // Ends the program as a session end does; false when it did not end well.
    bool End()
    {
        ::kill(pid_t(FProgram.processId()), SIGTERM);
        return FProgram.waitForFinished(15000) && FProgram.exitCode() == 0;
    }

    bool Started = false;

private:
    const TXDesktop& FDesktop;
    QProcess FProgram;
};

// Window lies with its frame inside the work area once the window manager has placed it.
void ExpectInside(const TXDesktop& desktop, const QString& window, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_FALSE(window.isEmpty()) << "did not show";
    const QRect room = desktop.WorkArea();
    ASSERT_TRUE(room.isValid());
    // Framed first: before that the place is the window's own, frame left out.
    EXPECT_TRUE(WaitFor([&] { return desktop.FrameExtents(window) != QMargins(); })) << "framed by the window manager";
    QRect frame;
    EXPECT_TRUE(WaitFor([&] {
        frame = desktop.FrameGeometry(window);
        return frame.isValid() && room.contains(frame);
    })) << "at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " on "
        << room.width() << "x" << room.height();
}

// A dialog inside the work area and no smaller than its layout needs.
void ExpectWholeDialog(const TXDesktop& desktop, const QString& dialog, const char* what)
{
    ExpectInside(desktop, dialog, what);
    const QSize least = desktop.MinimumSize(dialog);
    const QSize client = desktop.FrameGeometry(dialog).marginsRemoved(desktop.FrameExtents(dialog)).size();
    ASSERT_TRUE(least.isValid()) << what;
    EXPECT_GE(client.width(), least.width()) << what;
    EXPECT_GE(client.height(), least.height()) << what;
}

// A main window left large at 100 % on this screen, as it is stored at exit.
QByteArray StoredAtFullScale()
{
    const QByteArray client = EncodeWindowClient(QRect(60, 40, 1160, 720));
    QByteArray hex;
    for (char byte : client)
        hex += (hex.isEmpty() ? "" : ",") + QByteArray(1, byte).toHex();
    return "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel]\r\n"
           "\"WindowClient\"=hex:"
        + hex + "\r\n";
}

// Each test on a desktop of its own.
class DesktopScreenFitTest : public ::testing::Test {
protected:
    explicit DesktopScreenFitTest(const QString& screen = QStringLiteral("1280x800x24")) : desktop(false, screen) {}

    void SetUp() override
    {
        if (const std::string missing = MissingForTheDesktop(); !missing.empty())
            GTEST_SKIP() << missing;
        std::string why;
        ASSERT_TRUE(desktop.Start(why)) << why;
    }

    TXDesktop desktop;
};

TEST_F(DesktopScreenFitTest, TheMainWindowFitsTheScreenAtEveryScaleFreshAndStoredAtAnother)
{
    for (const char* setting : {"QT_SCALE_FACTOR=1.5", "QT_FONT_DPI=200"}) {
        for (const bool stored : {false, true}) {
            SCOPED_TRACE(std::string(setting) + (stored ? ", stored at 100 %" : ", first start"));
            QTemporaryDir home;
            ASSERT_TRUE(home.isValid());
            if (stored) {
                ASSERT_TRUE(WriteSettingsFile(home.path(), StoredAtFullScale()));
            }
            TScaledProgram program(desktop, home.path(), QString::fromLatin1(setting));
            ASSERT_TRUE(program.Started);
            ExpectInside(desktop, program.NewWindow({}), "main window");
            EXPECT_TRUE(program.End());
        }
    }
}

// The find settings window, the Open dialog and the window on an opened file, at a 200 dpi
// font: each within the screen and whole.
TEST_F(DesktopScreenFitTest, DialogsAndWindowsAtA200DpiFontFitTheScreenWhole)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString events = home.filePath(QStringLiteral("events.txt"));
    ASSERT_TRUE(QFile(events).open(QIODevice::WriteOnly));
    TScaledProgram program(desktop, home.path(), QStringLiteral("QT_FONT_DPI=200"));
    ASSERT_TRUE(program.Started);
    const QString main = program.NewWindow({});
    ExpectInside(desktop, main, "main window");

    ASSERT_NO_FATAL_FAILURE(program.LookAtFindSettings(
        main, [&](const QString& find) { ExpectWholeDialog(desktop, find, "find settings"); }));

    // Файл > Открыть в новом окне.
    desktop.Tool({"windowactivate", "--sync", main});
    ASSERT_TRUE(desktop.OpenMenu(program.Pid(), main, 20, 10)) << "the File menu did not open";
    desktop.Tool({"key", "Down", "Down", "Return"});
    const QString open = desktop.Find(QStringLiteral("^Открыть$"));
    ExpectWholeDialog(desktop, open, "open dialog");
    desktop.Tool({"windowactivate", "--sync", open});
    desktop.Tool({"type", "--delay", "10", events});
    desktop.Tool({"key", "Return"});
    ExpectInside(desktop, desktop.Find(QStringLiteral("^Items View$")), "window on the file");
    EXPECT_TRUE(program.End());
}

// The smallest screen the program is made for.
class SmallDesktopScreenFitTest : public DesktopScreenFitTest {
protected:
    SmallDesktopScreenFitTest() : DesktopScreenFitTest(QStringLiteral("1024x768x24")) {}
};

// A window lies inside the work area, no smaller than its minimum, and its minimum (which
// keeps its controls whole) leaves it room there.
void ExpectWithinScreen(const TXDesktop& desktop, const QString& window, const char* what)
{
    ExpectWholeDialog(desktop, window, what);
    const QSize least = desktop.MinimumSize(window);
    const QSize room = desktop.WorkArea().size().shrunkBy(desktop.FrameExtents(window));
    EXPECT_LE(least.width(), room.width()) << what;
    EXPECT_LE(least.height(), room.height()) << what;
}

// At a 200 dpi font and at scale 2 on 1024x768: the main window, the find settings and the
// About box each inside the screen and whole, the About box in its middle.
TEST_F(SmallDesktopScreenFitTest, EveryWindowFitsA1024x768ScreenAtA200DpiFontAndAtScale2)
{
    for (const char* setting : {"QT_FONT_DPI=200", "QT_SCALE_FACTOR=2"}) {
        SCOPED_TRACE(setting);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        TScaledProgram program(desktop, home.path(), QString::fromLatin1(setting));
        ASSERT_TRUE(program.Started);
        const QString main = program.NewWindow({});
        ExpectWithinScreen(desktop, main, "main window");

        ASSERT_NO_FATAL_FAILURE(program.LookAtFindSettings(
            main, [&](const QString& find) { ExpectWithinScreen(desktop, find, "find settings"); }));

        // Справка > О программе: the file menu opened by a click, the last menu by Left, its
        // last item by Up.
        desktop.Tool({"windowactivate", "--sync", main});
        ASSERT_TRUE(desktop.OpenMenu(program.Pid(), main, 20, 10)) << "the file menu did not open";
        desktop.Tool({"key", "Left", "Up", "Return"});
        const QString about = desktop.Find(QStringLiteral(" Vestrel$"));
        ExpectWithinScreen(desktop, about, "about box");
        const QRect room = desktop.WorkArea();
        QRect frame;
        EXPECT_TRUE(WaitFor([&] {
            frame = desktop.FrameGeometry(about);
            return (frame.center() - room.center()).manhattanLength() <= 4;
        })) << "the about box centred on " << room.center().x() << "," << room.center().y() << ", not at "
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        desktop.Tool({"windowactivate", "--sync", about, "key", "Escape"});
        ASSERT_TRUE(WaitFor([&] { return !program.Shown().contains(about); })) << "the about box stayed";
        EXPECT_TRUE(program.End());
    }
}

} // namespace
