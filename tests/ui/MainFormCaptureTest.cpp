// The capture as the main window shows it: Старт without the right to capture, and the
// status bar's count of what was dropped.
#include "capture/MonitoringSvc.h"
#include "net/IntrfcesSvc.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_PacketSocket.h"
#include "platform/fake_SettingsStore.h"
#include "ui/main/uMainForm.h"
#include "ui/FakeMainFormEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class TCaptureEnv : public TFakeMainFormEnv {
public:
    TCaptureEnv()
    {
        const auto eth = Table.AddAdapter("eth0");
        Table.AddAddress(eth, 0x0A630001, 0xFFFFFF00);
        const auto bridge = Table.AddAdapter("br0");
        Table.AddAddress(bridge, 0x0A640001, 0xFFFFFF00);
    }
    // The capture goes before the adapters it uses.
    ~TCaptureEnv() override { Mon.reset(); }
    std::vector<TServiceSlot> ServiceSlots() override
    {
        return {{"Interfaces", [this] { Ifaces = std::make_unique<TVestrelInterfaces>(Table); },
                    [this] { Ifaces.reset(); }, 1},
            CapturingMonitoringSlot(0, true)};
    }
    TVestrelInterfaces* Interfaces() override { return Ifaces.get(); }

    FakeInterfaceTable Table;
    std::unique_ptr<TVestrelInterfaces> Ifaces;
};

// Presses the action as the toolbar does and lets the window catch up.
void Press(TMainForm& form, QAction* action)
{
    form.UpdateActions();
    ASSERT_TRUE(action->isEnabled()) << action->objectName().toStdString();
    action->trigger();
    QCoreApplication::processEvents();
    form.UpdateActions();
}

QString Losses(TMainForm& form)
{
    auto* label = form.statusBar()->findChild<QLabel*>("CaptureLosses");
    return label ? label->text() : QString();
}

QLabel* Uncaptured(TMainForm& form) { return form.statusBar()->findChild<QLabel*>("UncapturedAdapters"); }

// While capture runs, the window names each selected adapter it does not listen on and why:
// one selected by name that is not there (a VPN's tun before it connects), one whose capture
// failed. Capture goes on meanwhile, so Стоп stays; the words go when the adapters are back.
TEST(MainFormCapture, StatusBarNamesSelectedAdaptersWithoutCaptureUntilTheyAreBack)
{
    TCaptureEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    form.show();
    env.Ifaces->SetSelected(0, true);
    env.Ifaces->SelectByName("tun0");
    ASSERT_TRUE(Uncaptured(form));
    EXPECT_FALSE(Uncaptured(form)->isVisible()) << "nothing to say before capture runs";
    Press(form, form.aStart);
    EXPECT_TRUE(Uncaptured(form)->isVisible());
    EXPECT_EQ(Uncaptured(form)->text(), "Нет захвата на выбранных адаптерах: tun0 (нет в системе)");

    env.Capture.FailReceive("eth0");
    const QString failed = "Нет захвата на выбранных адаптерах: tun0 (нет в системе), eth0 (сбой захвата)";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Uncaptured(form)->text() != failed && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(Uncaptured(form)->text(), failed) << "told by the capture itself, no refresh needed";
    form.UpdateActions();
    EXPECT_TRUE(form.aStop->isEnabled());

    env.Table.AddAddress(env.Table.AddAdapter("tun0", IF_TYPE_OTHER), 0x0A600001, 0xFFFFFF00);
    env.Ifaces->Refresh();
    EXPECT_EQ(env.Capture.OpenDevices(), (std::vector<QString> {"eth0", "tun0"}));
    EXPECT_FALSE(Uncaptured(form)->isVisible());
    EXPECT_TRUE(Uncaptured(form)->text().isEmpty());

    env.Table.RemoveAdapter("tun0");
    env.Ifaces->Refresh();
    EXPECT_EQ(Uncaptured(form)->text(), "Нет захвата на выбранных адаптерах: tun0 (нет в системе)");
    Press(form, form.aStop);
    EXPECT_FALSE(Uncaptured(form)->isVisible()) << "nothing to say once capture stopped";
    form.FormDestroy();
}

TEST(MainFormCapture, WithoutTheRightToCaptureStartSaysWhyAndCaptureDoesNotShowAsRunning)
{
    TCaptureEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    form.show();
    env.Ifaces->SetSelected(0, true);
    const QString reason = "You don't have permission to perform this capture on that device "
                           "(socket: Operation not permitted)";
    env.Capture.SetOpenError("eth0", TCaptureError {1, reason, true});

    Press(form, form.aStart);
    EXPECT_FALSE(env.Mon->Active());
    EXPECT_TRUE(form.aStart->isEnabled());
    EXPECT_FALSE(form.aStop->isEnabled()) << "nothing is captured, so Стоп must not look available";
    ASSERT_EQ(env.Box.ShownCount(), 1);
    const TShownMessage box = env.Box.Shown()[0];
    EXPECT_EQ(box.Caption, "MonitorThread");
    EXPECT_TRUE(box.Text.startsWith("VSLERR_SOCKETINIT -1\r\nIP: 10.99.0.1\r\n" + reason + "\r\n")) << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains("root")) << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains("cap_net_raw")) << box.Text.toStdString();

    // With the right granted, the same button starts capture.
    env.Capture.SetOpenError("eth0", {});
    Press(form, form.aStart);
    EXPECT_TRUE(env.Mon->Active());
    EXPECT_FALSE(form.aStart->isEnabled());
    EXPECT_TRUE(form.aStop->isEnabled());
    form.FormDestroy();
}

// A bridge and its port see the same packets: each adapter's drops are shown as its own,
// never added up into more packets than were on the wire.
TEST(MainFormCapture, StatusBarCountsKernelDropsOfEachAdapterSinceCaptureStarted)
{
    TCaptureEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    form.show();
    env.Ifaces->SetSelected(0, true);
    env.Ifaces->SetSelected(1, true);
    Press(form, form.aStart);
    ASSERT_TRUE(env.Mon->Active());
    const QString none = "Отброшено с запуска захвата — пакетов ядром по адаптерам: eth0 0, br0 0; событий программой: 0";
    EXPECT_EQ(Losses(form), none);

    env.Capture.AddKernelDrops("eth0", 42);
    env.Capture.AddKernelDrops("br0", 40);
    const QString dropped = "Отброшено с запуска захвата — пакетов ядром по адаптерам: eth0 42, br0 40; событий программой: 0";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Losses(form) != dropped && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QCoreApplication::processEvents();
        form.UpdateActions();
    }
    EXPECT_EQ(Losses(form), dropped);

    Press(form, form.aStop);
    EXPECT_EQ(Losses(form), dropped) << "the count stays after Стоп";
    Press(form, form.aStart);
    EXPECT_EQ(Losses(form), none) << "and starts again from zero with Старт";
    form.FormDestroy();
}

} // namespace
