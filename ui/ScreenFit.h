#pragma once
// Every window of the program inside the available area of its screen, frame included, at
// every scale: a window designed in pixels for a 96 dpi screen is larger than a small
// screen at 150 % or 200 %, and a place stored at one scale lies off the screen at another.
#include <QMargins>
#include <QObject>
#include <QRect>

#include <cstddef>
#include <vector>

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

// Moves and shrinks Window into the available area of its screen, keeping at least the
// minimum size its layout needs where the screen has room for it.
void Fit(QWidget* window);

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
