#pragma once
// Every window of the program inside the available area of its screen, frame included, at
// every scale: a window designed in pixels for a 96 dpi screen is larger than a small
// screen at 150 % or 200 %, and a place stored at one scale lies off the screen at another.
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QScrollArea>

#include <cstddef>
#include <vector>

class QScreen;
class QWidget;

namespace ScreenFit {

// The client rectangle Client, with Frame around it, moved and shrunk into Room; never
// smaller than Floor unless Room is.
QRect FitClient(const QRect& client, const QMargins& frame, const QRect& room, const QSize& floor = {});

// The room of Rooms that Client overlaps most (the first when it overlaps none); an empty
// rectangle when there is none.
QRect RoomOf(const QRect& client, const std::vector<QRect>& rooms);

// The frame the window manager gives Window: its own once it has one, else that of another
// shown window, else a guess. Logical pixels.
QMargins FrameOf(const QWidget* window);

// The largest client a window may have on its screen (Screen, else the window's own): the
// available area less the window's frame. Empty when there is no screen.
QSize Room(const QWidget* window, const QScreen* screen = nullptr);

// Moves and shrinks Window into the available area of its screen, keeping at least the
// minimum size its layout needs where the screen has room for it; where it has not, the
// minimum gives way to the screen. Place false only sizes it, for a dialog that Qt is
// still to place.
void Fit(QWidget* window, bool place = true);

// Centres Window on the available area of Screen, by the frame it is likely to get, and
// again by its real frame once the window manager has framed it.
void Centre(QWidget* window, const QScreen* screen);

// A scroll area that asks for its whole widget, as if it were not there, and gives way to a
// few lines where the window has not the room: what does not fit then scrolls.
class TYieldingArea final : public QScrollArea {
public:
    explicit TYieldingArea(QWidget* widget, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The least size at which nothing scrolls.
    QSize Unscrolled() const;
};

// Fits each window as it is shown, and once more when the window manager has told its frame.
class TWindowFitter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fits a window shown a moment ago once its frame is known; false while it is not.
    static bool FitFramed(QWidget* window);
    static void AwaitFrame(QWidget* window, std::size_t step);
};

} // namespace ScreenFit
