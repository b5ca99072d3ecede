#include "ui/ScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Set on a window shown before the window manager framed it: fitted again once it has.
const char* const kAwaitsFrame = "ScreenFitAwaitsFrame";
// Set on a window kept centred on its screen while the window manager places it.
const char* const kCentred = "ScreenFitCentred";
// How many of its first framed moves a window is fitted again at, while the window manager
// is still placing it.
constexpr int kFramingTries = 4;

// Where one side of a span of Length may start so that it lies inside [First, First + Room).
int Clamped(int start, int length, int first, int room)
{
    return std::max(first, std::min(start, first + room - length));
}

// Asked before the window is mapped, Qt would take "no frame" for good until the window is
// next configured: only a mapped window is asked.
bool HasFrame(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return handle && handle->isExposed() && window->frameGeometry() != window->geometry();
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
    // Qt knows it, corrects what this guess misses. Qt may never learn it (when the window
    // manager frames the window without moving it again), so the guess is a common frame's,
    // not the largest one's: a window sized for a larger frame may not fit at all.
    const QScreen* screen = window->screen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const int side = int(std::ceil(4 / ratio)), title = int(std::ceil(24 / ratio));
    return {side, title, side, side};
}

QSize Room(const QWidget* window, const QScreen* screen)
{
    if (!screen)
        screen = window->screen();
    if (!screen)
        return {};
    const QMargins frame = FrameOf(window);
    return screen->availableGeometry().size().shrunkBy(frame).expandedTo(QSize(1, 1));
}

void Centre(QWidget* window, const QScreen* screen)
{
    if (!screen)
        return;
    QRect outer(QPoint(), window->size().grownBy(FrameOf(window)));
    outer.moveCenter(screen->availableGeometry().center());
    window->move(outer.topLeft());
    window->setProperty(kCentred, true);
}

void Fit(QWidget* window, bool place)
{
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    const QSize floor = window->minimumSize().expandedTo(window->minimumSizeHint());
    const QMargins frame = FrameOf(window);
    const QRect room = screen->availableGeometry();
    // A minimum larger than the screen would have the window manager push the window's edge
    // (a status bar, a dialog's buttons) off it: the minimum gives way instead.
    const QSize most = Room(window, screen);
    if (floor.width() > most.width() || floor.height() > most.height())
        window->setMinimumSize(floor.boundedTo(most));
    const QRect fitted = FitClient(window->geometry(), frame, room, floor);
    if (fitted == window->geometry())
        return;
    if (!place) {
        window->resize(fitted.size());
        return;
    }
    if (window->property(kCentred).toBool()) {
        // Inside once centred: moved to the nearest edge it would leave the middle.
        window->resize(fitted.size());
        Centre(window, screen);
        return;
    }
    if (qobject_cast<QDialog*>(window) && !HasFrame(window)) {
        // Qt has placed a dialog by its frame's corner; placed by its client corner before Qt
        // knows the frame, it may land a frame's height higher.
        window->resize(fitted.size());
        window->move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
    } else {
        window->setGeometry(fitted);
    }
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
        // A dialog that Qt places itself (over its parent, in its own show event, which comes
        // after this one) is only sized here: moved now, it would stay where it was made.
        Fit(window, !(qobject_cast<QDialog*>(window) && !window->testAttribute(Qt::WA_Moved)));
        window->setProperty(kAwaitsFrame, kFramingTries);
    } else if (!FitFramed(window) && type == QEvent::Expose) {
        AwaitFrame(window, 0);
    }
    return false;
}

void TWindowFitter::AwaitFrame(QWidget* window, std::size_t step)
{
    // Qt learns the frame when the window manager next configures the window, which need not
    // move it and so may send no event: asked again a few times in the first half second.
    static constexpr int kDelaysMs[] = {0, 50, 150, 300};
    if (step < std::size(kDelaysMs))
        QTimer::singleShot(kDelaysMs[step], window, [window, step] {
            if (!FitFramed(window))
                AwaitFrame(window, step + 1);
        });
}

bool TWindowFitter::FitFramed(QWidget* window)
{
    const int tries = window->property(kAwaitsFrame).toInt();
    if (tries <= 0)
        return true;
    if (!HasFrame(window))
        return false;
    // The window manager's first placements (it may still move the window after Qt knows its
    // frame); later moves are the user's.
    // Counted first: the moves below come back here.
    window->setProperty(kAwaitsFrame, tries - 1);
    if (window->property(kCentred).toBool())
        Centre(window, window->screen());
    Fit(window);
    return true;
}

TYieldingArea::TYieldingArea(QWidget* widget, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Not a stop of its own in the Tab order: Tab goes on to the controls, and the area
    // scrolls to the one that has the focus.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setWidget(widget);
    // Whatever the widget paints on stays its own.
    viewport()->setAutoFillBackground(false);
}

QSize TYieldingArea::sizeHint() const
{
    const QWidget* content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    const int f = 2 * frameWidth();
    return content->sizeHint().expandedTo(content->minimumSizeHint()) + QSize(f, f);
}

QSize TYieldingArea::Unscrolled() const
{
    const QWidget* content = widget();
    const int f = 2 * frameWidth();
    return content ? content->minimumSizeHint().expandedTo(content->minimumSize()) + QSize(f, f) : QSize(f, f);
}

QSize TYieldingArea::minimumSizeHint() const
{
    // Room for both scroll bars and a few lines between them.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int line = fontMetrics().height();
    return QSize(bar + 6 * line, bar + 3 * line).boundedTo(sizeHint());
}

} // namespace ScreenFit
