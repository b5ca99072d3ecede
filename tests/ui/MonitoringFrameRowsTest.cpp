// The live view while events stream in: captured events posted to the monitoring service
// as the capture thread posts them, the list shown.
#include "capture/MonitoringSvc.h"
#include "platform/PostedMessages.h"
#include "ui/main/uMonitoringFrame.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// Runs the event loop until the condition holds or five seconds pass.
template <typename Condition>
bool RunUntil(Condition condition)
{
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

void PostEvent(CMonitoringSvc& svc, int n)
{
    auto* record = new TCaptureEvent;
    record->Time = 46000.5 + n / 86400.0;
    record->SourceIP = 0x0A000001;
    record->DestIP = 0x0A000002;
    record->Action = TItemAction::Open;
    record->Resource = QStringLiteral("\\share\\file%1.txt").arg(n);
    std::shared_ptr<void> payload(record, [](void* p) { delete static_cast<TCaptureEvent*>(p); });
    svc.Wnd()->Post(WM_CAPTUREEVENT, 0, 0, std::move(payload));
}

class LiveRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MonitoringViewSettings = TItemsViewSettings();
        Frame = std::make_unique<TMonitoringFrame>(Svc);
        Frame->resize(800, 500);
        Frame->show();
        QCoreApplication::processEvents();
        QObject::connect(&Frame->Model(), &QAbstractItemModel::rowsInserted, [this] { ++Insertions; });
    }
    void TearDown() override { Frame.reset(); }

    QString Resource(int row) const
    {
        TItemsModel& model = Frame->Model();
        return model.index(row, DisplayOfColumnId(MonitoringViewSettings.Columns, 7)).data().toString();
    }

    CMonitoringSvc Svc {nullptr, nullptr, nullptr};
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
    EXPECT_EQ(Svc.Count(), 61);
    EXPECT_TRUE(RunUntil([&] { return Frame->Model().rowCount() == 61; }));
    EXPECT_EQ(Resource(0), QStringLiteral("\\share\\file60.txt"));
    EXPECT_EQ(Resource(60), QStringLiteral("\\share\\file0.txt"));
    // Not one list update per event (bound generous enough for a loaded machine).
    EXPECT_LE(Insertions, 30);

    // After a quiet spell the next event shows at once again.
    RunFor(2 * Frame->RowsInterval);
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
    EXPECT_EQ(Frame->Model().rowCount(), 0);
    PostEvent(Svc, 9);
    EXPECT_TRUE(RunUntil([&] { return Frame->Model().rowCount() == 1; }));
    RunFor(2 * Frame->RowsInterval);
    EXPECT_EQ(Frame->Model().rowCount(), 1);
    EXPECT_EQ(Resource(0), QStringLiteral("\\share\\file9.txt"));
}

} // namespace
