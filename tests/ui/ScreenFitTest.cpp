// Where a window goes on a screen: with its frame inside the room, as large as it was where
// that fits, never below its layout's least size unless the room is smaller still.
#include "ui/ScreenFit.h"

#include <gtest/gtest.h>

namespace {

TEST(ScreenFitTest, AWindowWithItsFrameIsMovedAndShrunkIntoTheRoom)
{
    const QMargins frame(1, 20, 1, 5);
    const QRect room(0, 24, 853, 509);  // 1280x800 at 150 %, a panel along the top
    struct TCase {
        const char* Name;
        QRect Client;
        QSize Floor;
        QRect Fitted;
    };
    const TCase cases[] = {
        {"inside stays", QRect(100, 100, 400, 300), {}, QRect(100, 100, 400, 300)},
        {"the design's place at 150 %", QRect(214, 128, 772, 526), {}, QRect(80, 44, 772, 484)},
        {"off the left and top", QRect(-300, -50, 400, 300), {}, QRect(1, 44, 400, 300)},
        {"off the right and bottom", QRect(800, 500, 400, 300), {}, QRect(452, 228, 400, 300)},
        {"larger than the room", QRect(60, 40, 1160, 720), {}, QRect(1, 44, 851, 484)},
        {"grown to its floor", QRect(100, 100, 200, 100), QSize(300, 200), QRect(100, 100, 300, 200)},
        {"a floor larger than the room", QRect(100, 100, 200, 100), QSize(900, 600), QRect(1, 44, 851, 484)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QRect fitted = ScreenFit::FitClient(c.Client, frame, room, c.Floor);
        EXPECT_EQ(fitted, c.Fitted);
        EXPECT_TRUE(room.contains(fitted.marginsAdded(frame)));
    }
    EXPECT_EQ(ScreenFit::FitClient(QRect(5, 5, 9000, 9000), frame, QRect()), QRect(5, 5, 9000, 9000)) << "no screen";
}

TEST(ScreenFitTest, AStoredPlaceGoesToTheScreenItMostlyLiesOn)
{
    const std::vector<QRect> screens {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 800)};
    EXPECT_EQ(ScreenFit::RoomOf(QRect(1800, 100, 600, 400), screens), screens[1]);
    EXPECT_EQ(ScreenFit::RoomOf(QRect(1500, 100, 600, 400), screens), screens[0]);
    EXPECT_EQ(ScreenFit::RoomOf(QRect(9000, 9000, 10, 10), screens), screens[0]) << "on none: the first";
    EXPECT_EQ(ScreenFit::RoomOf(QRect(0, 0, 10, 10), {}), QRect());
}

} // namespace
