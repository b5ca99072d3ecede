// The live view while events stream in: captured events posted to the monitoring service
// as the capture thread posts them, the list shown.
#include "capture/MonitoringSvc.h"
#include "platform/PostedMessages.h"
#include "support/ItemsListLayoutSeam.h"
#include "ui/main/uMonitoringFrame.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Runs the event loop until the condition holds or five seconds pass.
template <typename Condition>
bool RunUntil(Condition condition)
{
    // The condition is checked once more after the loop, so one that turns true on the last pass
    // still counts; a five-second timeout returns false instead of hanging.
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// Runs the event loop for ms milliseconds.
void RunFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Event n gets a Time of the base value plus n/86400; for example, n = 60 gives 46000.5 +
// 60/86400. Its Resource is "\share\file60.txt", and that name is what the tests use to tell rows
// apart.
void PostEvent(CMonitoringSvc& svc, int n)
{
    auto* record = new TCaptureEvent;
    record->Time = 46000.5 + n / 86400.0;
    record->SourceIP = 0x0A000001;
    record->DestIP = 0x0A000002;
    record->Action = TItemAction::Open;
    record->Resource = QStringLiteral("\\share\\file%1.txt").arg(n);
    // The deleter casts back, so the untyped payload destroys the record as a TCaptureEvent once
    // its last holder lets go.
    std::shared_ptr<void> payload(record, [](void* p) { delete static_cast<TCaptureEvent*>(p); });
    svc.Wnd()->Post(WM_CAPTUREEVENT, 0, 0, std::move(payload));
}

class LiveRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // MonitoringViewSettings is shared by every test, so it is reset to defaults here;
        // otherwise a column order or sort left by an earlier test could change what Resource
        // reads.
        MonitoringViewSettings = TItemsViewSettings();
        Frame = std::make_unique<TMonitoringFrame>(Svc);
        Frame->resize(800, 500);
        Frame->show();
        QCoreApplication::processEvents();
        // The connection is made after the first show, so Insertions counts only the list updates
        // the tests cause.
        QObject::connect(&Frame->Model(), &QAbstractItemModel::rowsInserted, [this] { ++Insertions; });
    }
    void TearDown() override { Frame.reset(); }

    QString Resource(int row) const
    {
        TItemsModel& model = Frame->Model();
        // Column id 7 is mapped through the current column settings to its display position, so
        // the read follows the columns if they are reordered.
        return model.index(row, DisplayOfColumnId(MonitoringViewSettings.Columns, 7)).data().toString();
    }

    CMonitoringSvc Svc {nullptr, nullptr, nullptr};
    // Declared after Svc, so the frame is destroyed before the service it was built on.
    std::unique_ptr<TMonitoringFrame> Frame;
    int Insertions = 0;
};

TEST_F(LiveRowsTest, ALoneEventShowsAtOnceAndAStreamIsShownInFewSteps)
{
    PostEvent(Svc, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame->Model().rowCount(), 1);
    EXPECT_EQ(Resource(0), QStringLiteral("\\share\\file0.txt"));

    // A burst: each event is its own message, as under a steady trickle of packets.
    for (int n = 1; n <= 60; ++n)
        PostEvent(Svc, n);
    QCoreApplication::processEvents();
    // The service already holds all 61 events after one pass of the loop, even while the list may
    // still be catching up.
    EXPECT_EQ(Svc.Count(), 61);
    EXPECT_TRUE(RunUntil([&] { return Frame->Model().rowCount() == 61; }));
    // The newest event is shown first: row 0 holds file60 and row 60 holds file0.
    EXPECT_EQ(Resource(0), QStringLiteral("\\share\\file60.txt"));
    EXPECT_EQ(Resource(60), QStringLiteral("\\share\\file0.txt"));
    // Not one list update per event (bound generous enough for a loaded machine).
    EXPECT_LE(Insertions, 30);

    // After a quiet spell the next event shows at once again.
    RunFor(2 * Frame->RowsInterval);
    // After two quiet RowsIntervals nothing is pending, so one pass of the loop must show this
    // event.
    PostEvent(Svc, 61);
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame->Model().rowCount(), 62);
    EXPECT_EQ(Resource(0), QStringLiteral("\\share\\file61.txt"));
}

TEST_F(LiveRowsTest, ClearingWhileRowsWaitShowsNoStaleRows)
{
    PostEvent(Svc, 0);
    for (int n = 1; n <= 5; ++n)
        PostEvent(Svc, n);
    QCoreApplication::processEvents();
    Svc.Clear();
    // Checked without running the loop: clearing empties the list at once.
    EXPECT_EQ(Frame->Model().rowCount(), 0);
    PostEvent(Svc, 9);
    EXPECT_TRUE(RunUntil([&] { return Frame->Model().rowCount() == 1; }));
    RunFor(2 * Frame->RowsInterval);
    // Two more intervals pass and there is still one row, so none of the events 0 to 5 that were
    // waiting before the clear come back.
    EXPECT_EQ(Frame->Model().rowCount(), 1);
    EXPECT_EQ(Resource(0), QStringLiteral("\\share\\file9.txt"));
}

// What the list shows while events stream in and the user scrolls: the list's own row
// layout and painting against the table's.
TEST_F(LiveRowsTest, ScrollingWhileEventsStreamInShowsWhatTheTableShows)
{
    struct TInView {
        int Value, Maximum, TopRow, BottomRow, Current;
        QImage Image;
    };
    using TStep = std::function<void(TItemsListView& list)>;
    int posted = 0;
    // Each stream step waits until every posted event is shown, then for two quiet intervals, so
    // the next step starts on a settled list. posted is shared by every step and keeps numbering
    // the events across them.
    const auto stream = [&](int count) {
        return [&, count](TItemsListView&) {
            for (int i = 0; i < count; ++i)
                PostEvent(Svc, posted++);
            ASSERT_TRUE(RunUntil([&] { return Frame->Model().rowCount() == posted; }));
            RunFor(2 * Frame->RowsInterval);
        };
    };
    const auto key = [](int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [k, modifiers](TItemsListView& list) {
            QKeyEvent press(QEvent::KeyPress, k, modifiers);
            QApplication::sendEvent(&list, &press);
        };
    };
    // The default delta of 120 is one notch, so -360 scrolls three notches down.
    const auto wheel = [](int delta) {
        return [delta](TItemsListView& list) {
            const QPoint at(30, 30);
            QWheelEvent event(at, list.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list.viewport(), &event);
        };
    };
    const std::vector<TStep> steps = {stream(300), key(Qt::Key_PageDown), key(Qt::Key_PageDown), stream(40),
        wheel(-360), key(Qt::Key_End, Qt::ControlModifier), stream(25), key(Qt::Key_PageUp), wheel(120), stream(1),
        key(Qt::Key_Home, Qt::ControlModifier), stream(60)};
    // Every walk rebuilds the service, the frame and the event numbering from scratch, so both
    // layouts get identical rows, times and settings, and their pixels can be compared.
    const auto walk = [&](bool qtPath, int orderColumn) {
        Frame.reset();
        Svc.Clear();
        posted = 0;
        MonitoringViewSettings = TItemsViewSettings();
        MonitoringViewSettings.OrderColumn = orderColumn;
        Frame = std::make_unique<TMonitoringFrame>(Svc);
        TItemsListView& list = *Frame->ListLog;
        TItemsListLayoutSeam::UseTableLayout(list, qtPath);
        Frame->resize(800, 500);
        Frame->show();
        Frame->activateWindow();
        list.setFocus();
        QCoreApplication::processEvents();
        std::vector<TInView> seen;
        for (const TStep& step : steps) {
            step(list);
            QCoreApplication::processEvents();
            // A snapshot after each step: scroll value and maximum, the top and bottom visible
            // rows, the current row and the viewport image.
            seen.push_back({list.verticalScrollBar()->value(), list.verticalScrollBar()->maximum(), list.rowAt(0),
                list.rowAt(list.viewport()->height() - 1), list.currentIndex().row(), list.viewport()->grab().toImage()});
        }
        return seen;
    };
    for (const int orderColumn : {-1, 4}) {
        SCOPED_TRACE(orderColumn);
        const std::vector<TInView> table = walk(true, orderColumn);
        // The walk with qtPath true is the reference that ours must match step by step.
        const std::vector<TInView> ours = walk(false, orderColumn);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(ours[i].Value, table[i].Value);
            EXPECT_EQ(ours[i].Maximum, table[i].Maximum);
            EXPECT_EQ(ours[i].TopRow, table[i].TopRow);
            EXPECT_EQ(ours[i].BottomRow, table[i].BottomRow);
            EXPECT_EQ(ours[i].Current, table[i].Current);
            EXPECT_TRUE(ours[i].Image == table[i].Image) << "the pixels differ";
        }
        // Step 4 is the wheel(-360) and step 5 is Ctrl+End; these checks make sure the walk really
        // scrolled and that the equal results are not simply unscrolled lists.
        EXPECT_GT(table[4].Value, 0) << "scrolled down";
        EXPECT_EQ(table[5].Value, table[5].Maximum) << "Ctrl+End shows the last row";
    }
}

} // namespace
