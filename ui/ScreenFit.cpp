#include "ui/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// Set on a window shown before the window manager framed it: fitted again once it has.
const char* const kAwaitsFrame = "ScreenFitAwaitsFrame";
// How often a window is fitted again while the window manager is still placing it.
constexpr int kFramingTries = 4;

// Where one side of a span of Length may start so that it lies inside [First, First + Room).
int Clamped(int start, int length, int first, int room)
{
    return std::max(first, std::min(start, first + room - length));
}

bool HasFrame(const QWidget* window)
{
    return window->isVisible() && window->frameGeometry() != window->geometry();
}

QMargins MarginsOf(const QWidget* window)
{
    const QRect outer = window->frameGeometry(), inner = window->geometry();
    const QMargins margins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
        outer.bottom() - inner.bottom());
    // At 150 % or 208 % a frame's pixels are fractions of ours, rounded either way.
    const qreal ratio = window->devicePixelRatioF();
    return ratio == std::floor(ratio) ? margins : margins + QMargins(1, 1, 1, 1);
}

// Ordinary windows the window manager frames: not menus, tips or the tray icon's window.
bool Framed(const QWidget* widget)
{
    if (!widget->isWindow() || (widget->windowFlags() & Qt::BypassWindowManagerHint))
        return false;
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
        return false;
    // A window embedded into another (the tray's) is placed by its host.
    const QWindow* handle = widget->windowHandle();
    return !handle || !handle->parent();
}

} // namespace

namespace ScreenFit {

QRect FitClient(const QRect& client, const QMargins& frame, const QRect& room, const QSize& floor)
{
    if (room.isEmpty())
        return client;
    const int roomWidth = std::max(1, room.width() - frame.left() - frame.right());
    const int roomHeight = std::max(1, room.height() - frame.top() - frame.bottom());
    const int width = std::min(std::max(client.width(), floor.width()), roomWidth);
    const int height = std::min(std::max(client.height(), floor.height()), roomHeight);
    const int left = Clamped(client.left() - frame.left(), width + frame.left() + frame.right(), room.left(), room.width());
    const int top = Clamped(client.top() - frame.top(), height + frame.top() + frame.bottom(), room.top(), room.height());
    return {left + frame.left(), top + frame.top(), width, height};
}

QRect RoomOf(const QRect& client, const std::vector<QRect>& rooms)
{
    QRect best;
    qint64 bestArea = -1;
    for (const QRect& room : rooms) {
        const QRect common = room.intersected(client);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = room;
            bestArea = area;
        }
    }
    return best;
}

QMargins FrameOf(const QWidget* window)
{
    if (HasFrame(window))
        return MarginsOf(window);
    // Window managers frame all their windows alike.
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != window && Framed(other) && HasFrame(other))
            return MarginsOf(other);
    // A title bar and thin borders drawn in the screen's own pixels; the real frame, once
    // the window has one, corrects what this guess misses.
    const QScreen* screen = window->screen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const int side = int(std::ceil(8 / ratio)), title = int(std::ceil(32 / ratio));
    return {side, title, side, side};
}

void Fit(QWidget* window)
{
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QSize floor = window->minimumSize().expandedTo(window->minimumSizeHint());
    const QRect fitted = FitClient(window->geometry(), FrameOf(window), screen->availableGeometry(), floor);
    if (fitted != window->geometry())
        window->setGeometry(fitted);
}

bool TWindowFitter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize && type != QEvent::Expose)
        return false;
    // Mapped (exposed) only after the window manager framed it; it need not move for that.
    auto* handle = type == QEvent::Expose ? qobject_cast<QWindow*>(watched) : nullptr;
    auto* window = handle ? QWidget::find(handle->winId()) : qobject_cast<QWidget*>(watched);
    if (!window || !Framed(window))
        return false;
    if (type == QEvent::Show) {
        Fit(window);
        window->setProperty(kAwaitsFrame, HasFrame(window) ? 0 : kFramingTries);
        return false;
    }
    const int tries = window->property(kAwaitsFrame).toInt();
    if (tries <= 0 || !HasFrame(window))
        return false;
    // The window manager's first placements, until the framed window lies inside; later
    // moves are the user's.
    const QRect before = window->geometry();
    Fit(window);
    window->setProperty(kAwaitsFrame, window->geometry() == before ? 0 : tries - 1);
    return false;
}

} // namespace ScreenFit
