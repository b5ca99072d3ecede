#pragma once
// An X server of its own for a test, with openbox and, when asked, a trayer panel on it,
// driven with xdotool. Everything it started is stopped when it goes.
#include "support/BuiltProgram.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <string>

// What a desktop test lacks: a tool of the session (the tray's when asked), or the built
// program; empty when nothing is missing.
inline std::string MissingForTheDesktop(bool withTray = false)
{
    for (const char* tool :
        {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/trayer", "/usr/bin/xdotool", "/usr/bin/xprop", "/usr/bin/xwininfo"})
        if ((withTray || std::string(tool) != "/usr/bin/trayer") && !QFileInfo::exists(QString::fromLatin1(tool)))
            return std::string("needs ") + tool + " (tools/install-deps.sh installs it)";
    if (!QFileInfo::exists(ProgramPath()))
        return "the program is not built beside the tests: " + ProgramPath().toStdString();
    return {};
}

// Waits until check holds, a minute at most unless told: a program starved on a busy
// machine can take that long to answer.
template <class TCheck>
bool WaitFor(TCheck check, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

class TXDesktop {
public:
    // Screen: Xvfb's WIDTHxHEIGHTxDEPTH.
    explicit TXDesktop(bool withTray = false, const QString& screen = QStringLiteral("1280x800x24"))
        : FWithTray(withTray), FScreen(screen)
    {
    }

    ~TXDesktop()
    {
        Stop(FTray);
        Stop(FWindowManager);
        Stop(FServer);
    }

    TXDesktop(const TXDesktop&) = delete;
    TXDesktop& operator=(const TXDesktop&) = delete;

    bool Start(std::string& why)
    {
        // Xvfb picks a free display itself and tells its number: no clash with other
        // servers started at the same time.
        FServer.start(QStringLiteral("/usr/bin/Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                FScreen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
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
        const bool managed = BringUp(FWindowManager, QStringLiteral("/usr/bin/openbox"), {}, [this] {
            return Property({}, QStringLiteral("_NET_SUPPORTING_WM_CHECK")).contains(QStringLiteral("window id"));
        });
        if (!managed) {
            why = "openbox did not come up: " + FWindowManager.readAll().toStdString();
            return false;
        }
        const QStringList trayer {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
            QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
            QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true")};
        if (FWithTray && !BringUp(FTray, QStringLiteral("/usr/bin/trayer"), trayer, [this] {
                return !Tool({QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("^trayer$")}, 5000)
                            .isEmpty();
            })) {
            why = "trayer did not come up: " + FTray.readAll().toStdString();
            return false;
        }
        return true;
    }

    // For a failure message: whether the window manager (and the tray) still run.
    std::string State() const
    {
        std::string state = FWindowManager.state() == QProcess::Running ? "openbox runs" : "openbox ended";
        if (FWithTray)
            state += FTray.state() == QProcess::Running ? ", trayer runs" : ", trayer ended";
        return state;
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

    // The first visible window whose name matches, waiting for it a while; empty when none
    // came. Asked again while it comes up: a search that meets a closing window fails.
    QString Find(const QString& name) const
    {
        QString found;
        WaitFor([&] {
            found = Tool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name}, 3000)
                        .section(QLatin1Char('\n'), 0, 0);
            return !found.isEmpty();
        });
        return found;
    }

    // Clicks at X,Y in Window (a title in its menu bar) and waits until process Pid shows
    // the menu that opens there; false when none opened. Keys sent from then on go to the
    // menu.
    bool OpenMenu(qint64 pid, const QString& window, int x, int y) const
    {
        Tool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y),
            QStringLiteral("click"), QStringLiteral("1")});
        return WaitFor([&] {
            for (const QString& shown : Windows(pid, true))
                if (Popup(shown))
                    return true;
            return false;
        });
    }

    // A window shown past the window manager, as a menu is: no frame, no place given.
    // (Qt tells a menu's kind only the first time it shows.)
    bool Popup(const QString& window) const
    {
        QProcess info;
        info.setProcessEnvironment(Env);
        info.start(QStringLiteral("/usr/bin/xwininfo"), {QStringLiteral("-id"), window});
        if (!info.waitForFinished(5000)) {
            Stop(info);
            return false;
        }
        return info.readAllStandardOutput().contains("Override Redirect State: yes");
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

    // A window's place on the screen, its frame left out.
    QRect Geometry(const QString& window) const
    {
        const QString text = Tool({QStringLiteral("getwindowgeometry"), window});
        const auto position = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(text);
        const auto size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(text);
        if (!position.hasMatch() || !size.hasMatch())
            return {};
        return QRect(position.captured(1).toInt(), position.captured(2).toInt(), size.captured(1).toInt(),
            size.captured(2).toInt());
    }

    // A property of a window (the root window when Window is empty) as xprop prints it;
    // empty when it could not be read.
    QString Property(const QString& window, const QString& name) const
    {
        QProcess prop;
        prop.setProcessEnvironment(Env);
        prop.start(QStringLiteral("/usr/bin/xprop"),
            window.isEmpty() ? QStringList {QStringLiteral("-root"), name} : QStringList {QStringLiteral("-id"), window, name});
        if (!prop.waitForFinished(5000)) {
            Stop(prop);
            return {};
        }
        return QString::fromLocal8Bit(prop.readAllStandardOutput()).trimmed();
    }

    // The frame the window manager drew around a window; null when it tells none.
    QMargins FrameExtents(const QString& window) const
    {
        const QStringList sides = Numbers(Property(window, QStringLiteral("_NET_FRAME_EXTENTS")));
        if (sides.size() != 4)
            return {};
        return {sides[0].toInt(), sides[2].toInt(), sides[1].toInt(), sides[3].toInt()};
    }

    // A window's place on the screen with its frame (xdotool's place of a framed window is
    // off by the frame, xwininfo's is not).
    QRect FrameGeometry(const QString& window) const
    {
        QProcess info;
        info.setProcessEnvironment(Env);
        info.start(QStringLiteral("/usr/bin/xwininfo"), {QStringLiteral("-id"), window});
        if (!info.waitForFinished(5000)) {
            Stop(info);
            return {};
        }
        const QString text = QString::fromLocal8Bit(info.readAllStandardOutput());
        const auto field = [&](const char* name) {
            return QRegularExpression(QStringLiteral("%1: +(-?\\d+)").arg(QLatin1String(name))).match(text).captured(1).toInt();
        };
        const QRect client(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
        return client.marginsAdded(FrameExtents(window));
    }

    // The part of the screen the window manager leaves to windows; empty when it tells none.
    QRect WorkArea() const
    {
        const QStringList area = Numbers(Property({}, QStringLiteral("_NET_WORKAREA")));
        if (area.size() < 4)
            return {};
        return QRect(area[0].toInt(), area[1].toInt(), area[2].toInt(), area[3].toInt());
    }

    // The smallest size the program allows a window, as it told the window manager.
    QSize MinimumSize(const QString& window) const
    {
        const auto size = QRegularExpression(QStringLiteral("minimum size: (\\d+) by (\\d+)"))
                              .match(Property(window, QStringLiteral("WM_NORMAL_HINTS")));
        return size.hasMatch() ? QSize(size.captured(1).toInt(), size.captured(2).toInt()) : QSize();
    }

    QString Display;
    QProcessEnvironment Env;

private:
    // Starts Program on this display as Process until Up holds: on a busy machine the window
    // manager or the tray now and then ends or never shows itself, so each gets a few tries.
    // A try is over as soon as the process has ended, or when it has not shown itself in 20 s
    // (it comes up in well under a second on an idle machine).
    template <class TUp>
    bool BringUp(QProcess& process, const QString& program, const QStringList& args, TUp up)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Stop(process);
            process.setProcessEnvironment(Env);
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(program, args);
            // Its end is only noticed when asked for.
            const auto running = [&] { return !process.waitForFinished(0) && process.state() == QProcess::Running; };
            if (process.waitForStarted(5000) && WaitFor([&] { return !running() || up(); }, 20000) && running() && up())
                return true;
        }
        return false;
    }

    // The numbers of a property xprop printed as "NAME(TYPE) = 1, 2, 3".
    static QStringList Numbers(const QString& printed)
    {
        return printed.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    }

    bool FWithTray;
    QString FScreen;
    QProcess FServer, FWindowManager, FTray;
};
