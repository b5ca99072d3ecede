// The built program under a window manager, driven with xdotool as a user does: Qt's own
// file dialog speaks Russian, a window opened on a file comes up over the main window, and
// the next file dialog starts in the folder used last (a bare file name typed there opens).
// Xvfb, openbox and the program are stopped whatever happens.
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include "support/BuiltProgram.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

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
    if (const std::string missing = MissingForTheDesktop(); !missing.empty())
        GTEST_SKIP() << missing;
    TXDesktop desktop;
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
    QProcessEnvironment env = ProgramEnvironment(desktop.Env, QStringLiteral("xcb"), QDir(home.path()));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    // Started elsewhere than the files' folder, so that only a remembered folder finds them.
    program.setWorkingDirectory(home.path());
    const TStopOnExit stopper(program);
    program.start(ProgramPath(), {});
    ASSERT_TRUE(program.waitForStarted(10000));

    const QString main = desktop.Find(QStringLiteral("^Vestrel$"));
    ASSERT_FALSE(main.isEmpty()) << "the main window did not show";
    desktop.Tool({"windowmove", main, "150", "120"});
    desktop.Tool({"windowactivate", "--sync", main});

    // Файл > Открыть в новом окне, a file, Enter.
    auto openInNewWindow = [&](const QString& typed) {
        ASSERT_TRUE(desktop.OpenMenu(program.processId(), main, 20, 10)) << "the File menu did not open";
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
