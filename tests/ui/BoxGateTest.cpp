// Real widget boxes count as open while shown, and a report of a service that comes
// meanwhile opens its box after them, never inside.
#include "capture/MonitoringSvc.h"
#include "platform/PostedMessages.h"
#include "support/SmallTmpfs.h"
#include "ui/linux_MessageBox.h"

#include "ModalDriver.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

void PostCaptured(CMonitoringSvc& svc, const QString& resource)
{
    auto record = std::make_shared<TCaptureEvent>();
    record->Time = 46368.5;
    record->SourceIP = 0x0A000005;
    record->DestIP = 0x0A000001;
    record->Action = TItemAction::Open;
    record->Resource = resource;
    svc.Wnd()->Post(WM_CAPTUREEVENT, 0, reinterpret_cast<std::intptr_t>(record.get()), record);
}

TEST(BoxGateTest, CaptureLogFailureWhileABoxIsOpenShowsItsBoxAfterIt)
{
    TSmallTmpfs disk(QStringLiteral("64k"));
    if (!disk.Error().isEmpty())
        GTEST_SKIP() << disk.Error().toStdString();
    const QString log = disk.FilePath(QStringLiteral("capture.log"));
    ASSERT_TRUE(disk.Fill());
    TMonitoringPlatform platform;
    platform.Boxes = &LinuxMessageBox::Instance();
    CMonitoringSvc svc(nullptr, nullptr, nullptr, platform);
    svc.SetLogFile(true, log);
    ASSERT_TRUE(svc.LogActive());

    // Answers every box but the first, noting how many boxes were up with it.
    QStringList reports;
    int mostBoxesUp = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->text() == "first")
            return;
        int up = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            up += qobject_cast<QMessageBox*>(w) && w->isVisible();
        mostBoxesUp = std::max(mostBoxesUp, up);
        reports << box->text();
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();

    int openInside = -1;
    DriveNextModal([&](QWidget* modal) {
        openInside = OpenMessageBoxes();
        // Events arrive, and the log fails, while this box waits for the user.
        PostCaptured(svc, "\\a");
        PostCaptured(svc, "\\b");
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
    });
    LinuxMessageBox().Show("first", "Vestrel", TMsgButtons::Ok, TMsgIcon::Information);
    EXPECT_EQ(openInside, 1);
    EXPECT_EQ(svc.Count(), 2);
    EXPECT_TRUE(reports.isEmpty()) << "no box opened inside the first";
    EXPECT_EQ(OpenMessageBoxes(), 0);

    // Now the log's report comes, once, alone.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    poll.stop();
    ASSERT_EQ(reports.size(), 1) << reports.join(u'|').toStdString();
    EXPECT_TRUE(reports[0].contains(log));
    EXPECT_EQ(mostBoxesUp, 1);
    EXPECT_FALSE(svc.LogActive());
}

} // namespace
