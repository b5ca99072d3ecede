// Capture that follows adapters which come and go, wired as the program wires it: the
// system's notices wake the main loop, one refresh of the adapter list follows a burst of
// them, and the running capture follows the refresh. The notices and the capture handles are
// doubles that behave like the kernel's (a descriptor that stays readable until drained; a
// handle that fails once its adapter went down); the event loop is Qt's own.
#include "capture/MonitoringSvc.h"
#include "capture/MonitoringThread.h"

#include "net/InterfaceWatch.h"
#include "net/IntrfcesSvc.h"
#include "platform/fake_InterfaceChanges.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_PacketSocket.h"
#include "support/SmbPackets.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace smbtest;
using TReason = CMonitoringSvc::TUncapturedAdapter::TReason;

namespace {

constexpr IP4 kOwn = 0x0A600001;  // 10.96.0.1
constexpr IP4 kPeer = 0x0A600002; // 10.96.0.2
constexpr IP4 kMask = 0xFFFFFF00;

// Runs the event loop until Condition holds, up to Ms milliseconds.
bool RunUntil(const std::function<bool()>& condition, int ms = 3000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void RunFor(int ms)
{
    RunUntil([] { return false; }, ms);
}

class CaptureFollowsAdaptersTest : public ::testing::Test {
protected:
    CaptureFollowsAdaptersTest()
    {
        Table.AddAddress(Table.AddAdapter("eth0"), 0x0A630001, kMask);
        AddTun();
        Interfaces = std::make_unique<TVestrelInterfaces>(Table);
        Watch = std::make_unique<TInterfaceWatch>(Changes, [this] {
            ++Refreshes;
            Interfaces->Refresh();
        });
        Svc = std::make_unique<CMonitoringSvc>(Interfaces.get(), nullptr, nullptr, TMonitoringPlatform {&Capture, nullptr, nullptr});
        Svc->OnCaptureChange = [this] { Shown = Svc->UncapturedAdapters(); };
    }
    ~CaptureFollowsAdaptersTest() override
    {
        Svc.reset();
        Watch.reset();
    }

    void AddTun() { Table.AddAddress(Table.AddAdapter("tun0", IF_TYPE_OTHER), kOwn, kMask); }

    // The tun goes as its VPN client closes it: its capture handle fails, then the kernel
    // announces the link's going.
    void TunGoes()
    {
        Capture.FailReceive("tun0");
        Table.RemoveAdapter("tun0");
        Changes.Announce();
    }

    bool Capturing(const QString& device) const
    {
        const std::vector<QString> open = Capture.OpenDevices();
        return std::find(open.begin(), open.end(), device) != open.end();
    }

    // A request on the tun reaches the live list.
    bool EventComesThrough(const QString& name)
    {
        const int before = Svc->Count();
        Capture.Inject("tun0", TcpPacket(kPeer, kOwn, 40000, 445, SmbNameMessage(kCreateDirectory, name)));
        return RunUntil([&] { return Svc->Count() > before; });
    }

    static bool Says(const std::vector<CMonitoringSvc::TUncapturedAdapter>& shown, const QString& name, TReason reason)
    {
        return shown.size() == 1 && shown[0].Name == name && shown[0].Reason == reason;
    }

    FakeInterfaceTable Table;
    FakeInterfaceChanges Changes;
    FakePacketCapture Capture;
    std::unique_ptr<TVestrelInterfaces> Interfaces;
    std::unique_ptr<TInterfaceWatch> Watch;
    std::unique_ptr<CMonitoringSvc> Svc;
    int Refreshes = 0;
    std::vector<CMonitoringSvc::TUncapturedAdapter> Shown;
};

// Link, state and address of an adapter that comes are announced one after the other: one
// refresh for them all. Notices that change nothing (a capture's promiscuous flag) are read
// and dropped. Nothing runs while nothing is announced.
TEST_F(CaptureFollowsAdaptersTest, OneRefreshForABurstOfNoticesAndNoneWithoutThem)
{
    ASSERT_TRUE(Watch->Watching());
    RunFor(300);
    EXPECT_EQ(Changes.Takes(), 0) << "nothing is read while nothing came";
    EXPECT_EQ(Refreshes, 0);

    for (int i = 0; i < 5; ++i) {
        Changes.Announce(false);
        Changes.Announce();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(RunUntil([&] { return Refreshes > 0; }));
    RunFor(3 * int(TInterfaceWatch::kSettle.count()));
    EXPECT_EQ(Refreshes, 1);
    EXPECT_FALSE(Changes.Pending()) << "every wake reads all that came";

    const int takes = Changes.Takes();
    Changes.Announce(false);
    Changes.Announce(false);
    ASSERT_TRUE(RunUntil([&] { return Changes.Takes() > takes; }));
    RunFor(3 * int(TInterfaceWatch::kSettle.count()));
    EXPECT_EQ(Refreshes, 1) << "a capture's flag is no change of the list";
    EXPECT_FALSE(Changes.Pending());
}

// A VPN client that reconnects deletes its tun and makes it again under the same name and
// address, either within one burst of notices or seconds later; a veth or USB adapter is
// made again alike. Capture on it comes back by itself, and while it is away the window is
// told so.
TEST_F(CaptureFollowsAdaptersTest, SelectedTunDeletedAndMadeAgainIsCapturedAgain)
{
    for (const bool apart : {true, false}) {
        SCOPED_TRACE(apart ? "gone and back in two bursts" : "gone and back in one burst");
        Interfaces->SelectByName("tun0");
        Svc->Start();
        ASSERT_TRUE(Capturing("tun0"));
        EXPECT_TRUE(Shown.empty());
        ASSERT_TRUE(EventComesThrough("\\before"));

        const int opened = Capture.OpenedEver();
        TunGoes();
        if (apart) {
            ASSERT_TRUE(RunUntil([&] { return Says(Shown, "tun0", TReason::Absent); }));
            EXPECT_FALSE(Capturing("tun0"));
            EXPECT_EQ(Interfaces->AbsentSelected(), QStringList {"tun0"});
        }
        AddTun();
        Changes.Announce();
        ASSERT_TRUE(RunUntil([&] { return Capture.OpenedEver() > opened && Capturing("tun0") && Shown.empty(); }));
        EXPECT_TRUE(EventComesThrough("\\after"));
        EXPECT_FALSE(Capturing("eth0")) << "an adapter never selected stays so";
        Svc->Stop();
        Interfaces->SetSelected(Interfaces->IndexOfIP(kOwn), false);
    }
}

// A capture whose handle fails is named in the window at once, and comes back with the next
// word of the adapter list, here the adapter going down and up again.
TEST_F(CaptureFollowsAdaptersTest, FailedCaptureIsShownAndReopenedWhenTheAdapterComesBack)
{
    Interfaces->SelectByName("tun0");
    Svc->Start();
    Capture.FailReceive("tun0");
    Table.Adapters[1].Row.OperStatus = IF_OPER_STATUS_DISCONNECTED;
    ASSERT_TRUE(RunUntil([&] { return Says(Shown, "tun0", TReason::Failed); })) << "before any notice";
    EXPECT_TRUE(Svc->Active()) << "capture still runs and waits for the adapter";

    Changes.Announce();
    ASSERT_TRUE(RunUntil([&] { return Says(Shown, "tun0", TReason::NotConnected); }));
    Table.Adapters[1].Row.OperStatus = IF_OPER_STATUS_OPERATIONAL;
    Changes.Announce();
    ASSERT_TRUE(RunUntil([&] { return Capturing("tun0") && Shown.empty(); }));
    EXPECT_TRUE(EventComesThrough("\\again"));

    Svc->Stop();
    EXPECT_TRUE(Svc->UncapturedAdapters().empty()) << "nothing to say while capture is stopped";
}

} // namespace
