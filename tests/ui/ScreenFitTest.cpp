// Where a window goes on a screen: with its frame inside the room, as large as it was where
// that fits, never below its layout's least size unless the room is smaller still.
#include "filtering/uItemConstraints.h"
#include "platform/fake_MessageBox.h"
#include "ui/FakeMainFormEnv.h"
#include "ui/ScreenFit.h"
#include "ui/constraints/uConstraintsFind.h"
#include "ui/constraints/uConstraintsForm.h"
#include "ui/dialogs/uAbout.h"
#include "ui/dialogs/uSettingsForm.h"
#include "ui/main/uMainForm.h"

#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTreeWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The program's windows on the test's screen (the offscreen one, 800x600: smaller than any
// the program is made for), fitted as the program fits them, at the usual font and at a
// 200 dpi one.
class ScreenFitWindows : public ::testing::TestWithParam<int> {
protected:
    ScreenFitWindows() : FSavedFont(QApplication::font())
    {
        qApp->installEventFilter(&Fitter);
        if (GetParam() != 96) {
            QFont font = QApplication::font();
            if (font.pixelSize() > 0)
                font.setPixelSize(font.pixelSize() * GetParam() / 96);
            else
                font.setPointSizeF(font.pointSizeF() * GetParam() / 96);
            QApplication::setFont(font);
        }
    }
    ~ScreenFitWindows() override
    {
        qApp->removeEventFilter(&Fitter);
        QApplication::setFont(FSavedFont);
    }

    // Checks a shown Window: inside the available area of its screen, each of Buttons inside
    // it, and (Whole) nothing in it below what its layout needs.
    static void ExpectFitted(QWidget& window, const std::vector<QWidget*>& buttons, bool whole = true)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        const QRect room = window.screen()->availableGeometry();
        EXPECT_TRUE(room.contains(window.geometry())) << "at " << window.x() << "," << window.y() << " "
                                                      << window.width() << "x" << window.height();
        const QSize least = window.layout()->totalMinimumSize();
        if (whole) {
            EXPECT_GE(window.width(), least.width());
            EXPECT_GE(window.height(), least.height());
        }
        for (QWidget* button : buttons) {
            SCOPED_TRACE(button->objectName().toStdString());
            EXPECT_TRUE(button->isVisible());
            EXPECT_TRUE(window.rect().contains(QRect(button->mapTo(&window, QPoint()), button->size())));
        }
    }

    ScreenFit::TWindowFitter Fitter;
    const QFont FSavedFont;
};

TEST_P(ScreenFitWindows, TheAboutBoxIsCentredOnTheDesktopWithItsButtonInReach)
{
    FakeShellOpen shell;
    QWidget owner;
    owner.setGeometry(20, 40, 300, 200);
    owner.show();
    TfmAbout about(shell, &owner);
    about.show();
    ExpectFitted(about, {about.btnClose});
    const QPoint centre = about.screen()->availableGeometry().center();
    const QRect outer = about.geometry().marginsAdded(ScreenFit::FrameOf(&about));
    EXPECT_LE((outer.center() - centre).manhattanLength(), 2)
        << "centred at " << outer.center().x() << "," << outer.center().y();
}

TEST_P(ScreenFitWindows, TheFindSettingsKeepTheirButtonsInReach)
{
    FakeMessageBox boxes;
    TConstraintsEnv env;
    env.Boxes = &boxes;
    int shown = 0;
    env.ExecModal = [&](QDialog& dialog) {
        ++shown;
        auto& form = static_cast<TConstraintsForm&>(dialog);
        form.show();
        ExpectFitted(form, {form.btnOk, form.btnCancel, form.btnApply});
        // The keys reach them too: Tab from the page tree goes to OK, past the page's area.
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        form.PagesTree->setFocus();
        QTest::keyClick(form.PagesTree, Qt::Key_Tab);
        EXPECT_EQ(form.focusWidget(), form.btnOk);
        form.hide();
        return int(QDialog::Rejected);
    };
    TConstraintsForm form(env);
    TItemConstraints constraints;
    // Each page in turn: the widest at the larger font is wider than the screen.
    for (int page = 0; page <= 5; ++page) {
        SCOPED_TRACE(page);
        form.PagesTreeClickPage(page);
        form.Execute(constraints, FindTemplate);
    }
    EXPECT_EQ(shown, 6);
}

TEST_P(ScreenFitWindows, TheSettingsKeepTheirButtonsInReach)
{
    FakeMessageBox boxes;
    TSettingsForm form(TOptionServices {nullptr, nullptr, nullptr, &boxes});
    int shown = 0;
    form.RunModal = [&](QDialog& dialog) {
        ++shown;
        dialog.show();
        ExpectFitted(dialog, {form.btnOk, form.btnCancel, form.btnApply});
        dialog.hide();
        return int(QDialog::Rejected);
    };
    form.Execute();
    EXPECT_EQ(shown, 1);
}

TEST_P(ScreenFitWindows, TheMainWindowKeepsItsStatusBarOnTheScreen)
{
    TFakeMainFormEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    form.show();
    // The minimum gives way to a screen too small for it; the status bar stays in view.
    ExpectFitted(form, {form.statusBar()}, false);
}

INSTANTIATE_TEST_SUITE_P(FontDpi, ScreenFitWindows, ::testing::Values(96, 200),
    [](const ::testing::TestParamInfo<int>& info) { return "Font" + std::to_string(info.param) + "Dpi"; });

} // namespace
