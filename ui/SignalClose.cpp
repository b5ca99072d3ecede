#include "ui/SignalClose.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only write to a descriptor; the main loop reads the other end.
int gSignalPipe[2] = {-1, -1};
// A logout, Ctrl+C, and the terminal the program was started from closing.
constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction gOldActions[std::size(kCloseSignals)] {};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[0], &byte, 1);
}

// A modal window waiting for an answer: the program cannot end while it runs.
bool IsModalWindow(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && widget->isWindow() && widget->isModal();
}

} // namespace

TSignalClose::TSignalClose(QWidget* window) : FWindow(window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0)
        return;
    FNotifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (::read(gSignalPipe[1], buffer, sizeof buffer) > 0) {
        }
        Close();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kCloseSignals); ++i) {
        ::sigaction(kCloseSignals[i], nullptr, &gOldActions[i]);
        // Started with nohup: the user asked to outlive the terminal.
        if (kCloseSignals[i] == SIGHUP && gOldActions[i].sa_handler == SIG_IGN)
            continue;
        ::sigaction(kCloseSignals[i], &action, nullptr);
    }
}

TSignalClose::~TSignalClose()
{
    if (FRequested)
        qApp->removeEventFilter(this);
    if (!FNotifier)
        return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < std::size(kCloseSignals); ++i)
        ::sigaction(kCloseSignals[i], FIgnoreAfterwards ? &ignore : &gOldActions[i], nullptr);
    delete FNotifier;
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

void TSignalClose::Close()
{
    if (!FRequested) {
        FRequested = true;
        // Boxes shown from now on (the rest of start-up, the end) do not wait either.
        qApp->installEventFilter(this);
    }
    // Each box answers as its close button would, so the code that showed it goes on.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (IsModalWindow(top) && top->isVisible())
            QTimer::singleShot(0, top, &QWidget::close);
    // Also when it is hidden behind its tray icon.
    if (FWindow)
        FWindow->close();
}

bool TSignalClose::eventFilter(QObject* watched, QEvent* event)
{
    // Closed from its own loop: closing it while it is still being shown would leave
    // that loop waiting.
    if (event->type() == QEvent::Show && IsModalWindow(watched))
        QTimer::singleShot(0, watched, [watched] { static_cast<QWidget*>(watched)->close(); });
    return QObject::eventFilter(watched, event);
}
