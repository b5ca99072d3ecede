/*
 * Exercises the capture service and its capture thread against fake interface, packet-capture,
 * ARP, name-lookup and clock tables, with no real network. A fixture builds a fixed adapter list,
 * wraps it in an interface list and starts the service on it; tests then select adapters, inject
 * packets or change the table and call Refresh, and check which captures are open, which addresses
 * are watched and which events reach the list. The main thread runs no event loop, so posted
 * events pile up until Stop handles them, which is when Count and GetItem are read. Later suites
 * check the packet filter, capture records and error reporting on their own.
 */
#include "capture/MonitoringSvc.h"
#include "capture/MonitoringThread.h"

#include "net/IntrfcesSvc.h"
#include "platform/MessageBox.h"
#include "platform/PostedMessages.h"
#include "platform/fake_ArpTable.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_MonotonicClock.h"
#include "platform/fake_NameLookup.h"
#include "platform/fake_PacketSocket.h"
#include "resolution/ComputersResolution.h"
#include "resolution/PhysResolution.h"
#include "support/SmbPackets.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace smbtest;

namespace {

// Client and server addresses of the test traffic; kServer and kSecond both sit on eth0, so one
// adapter carries two watched addresses.
constexpr IP4 kClient = 0x0A630002; // 10.99.0.2
constexpr IP4 kServer = 0x0A630001; // 10.99.0.1
constexpr IP4 kSecond = 0x0A630101; // 10.99.1.1
// A /24 mask, used for every address added to the fake table.
constexpr IP4 kMask = 0xFFFFFF00;

// Message box that only records each call as "caption|text" and answers Ok, so code that reports
// an error goes on as if the user dismissed the box and tests can compare the exact text.
struct RecordingBoxes : IMessageBox {
    TMsgResult Show(const QString& text, const QString& caption, TMsgButtons, TMsgIcon) override
    {
        Shown.push_back(caption + "|" + text);
        return TMsgResult::Ok;
    }
    QStringList Shown;
};

// Polls the condition every millisecond until it holds or the time runs out; returns false on
// timeout so callers can ASSERT on it instead of hanging when a thread never gets there.
bool WaitFor(const std::function<bool()>& condition, double seconds = 5.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class MonitoringThreadTest : public ::testing::Test {
protected:
    // Builds the adapter list in a fixed order, so interface indexes are known: 0 is eth0 (two
    // addresses), 1 is eth1 (disconnected), 2 is "bare" (no address) and 3 is eth2. Only 0 and 3
    // can ever get a capture. The service gets no name or MAC resolution here, and any exception
    // it reports is collected in Errors.
    MonitoringThreadTest()
    {
        Eth = Table.AddAdapter("eth0");
        Table.AddAddress(Eth, kServer, kMask);
        Table.AddAddress(Eth, kSecond, kMask);
        Down = Table.AddAdapter("eth1", IF_TYPE_ETHERNET_CSMACD, IF_OPER_STATUS_DISCONNECTED);
        Table.AddAddress(Down, 0x0A640001, kMask);
        Table.AddAdapter("bare"); // no address
        Other = Table.AddAdapter("eth2");
        Table.AddAddress(Other, kThird, kMask);
        Interfaces = std::make_unique<TVestrelInterfaces>(Table);
        Svc = std::make_unique<CMonitoringSvc>(
            Interfaces.get(), nullptr, nullptr,
            TMonitoringPlatform {&Capture, &Boxes, [this](const std::exception& e) { Errors.push_back(e.what()); }});
    }
    // Tears the service down in the destructor body, before the fake capture, boxes and interface
    // list it points at are destroyed.
    ~MonitoringThreadTest() override { Svc.reset(); }

    // Selects every adapter, including the disconnected and address-less ones, so tests can check
    // that those are left out.
    void SelectAll()
    {
        for (int i = 0; i < Interfaces->Count(); ++i)
            Interfaces->SetSelected(i, true);
    }

    // Address of eth2, kept apart from eth0's subnet so a packet to it is told apart from eth0's
    // traffic.
    static constexpr IP4 kThird = 0x0A620001; // 10.98.0.1
    std::uint32_t Eth = 0, Down = 0, Other = 0;
    FakeInterfaceTable Table;
    FakePacketCapture Capture;
    RecordingBoxes Boxes;
    std::vector<std::string> Errors;
    std::unique_ptr<TVestrelInterfaces> Interfaces;
    std::unique_ptr<CMonitoringSvc> Svc;
};

// Advice expected as the last line of a box when the capture was refused for want of rights; it is
// added only for errors whose third field is true.
const QString kAdvice = QStringLiteral("Для захвата нужны права root или возможности cap_net_raw и cap_net_admin "
                                       "(setcap cap_net_raw,cap_net_admin+ep vestrel, см. README).");

// With no adapter selected, Start still makes the service active with an empty address list, and
// Stop must not wait out a timeout.
TEST_F(MonitoringThreadTest, NoAdapterSelectedGivesNoCaptureAndStopsAtOnce)
{
    Svc->Start();
    ASSERT_TRUE(Svc->Active()) << "with nothing selected capture waits for an adapter to be checked";
    EXPECT_TRUE(Svc->Thread()->SocketAddresses().empty());
    const auto begin = std::chrono::steady_clock::now();
    Svc->Stop();
    // 100 ms is far below any idle timeout, so passing shows Stop wakes the waiting thread.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(100)) << "the wait is woken";
    EXPECT_FALSE(Svc->Active());
    EXPECT_EQ(Svc->Thread(), nullptr);
    // After Stop the service unhooks both callbacks from the interface list, so later changes to
    // the list reach no stopped service.
    EXPECT_FALSE(Interfaces->OnChange);
    EXPECT_FALSE(Interfaces->OnSelectChange);
}

// Of the four selected adapters only eth0 and eth2 qualify; eth0's two addresses both go to
// SocketAddresses but share one open device.
TEST_F(MonitoringThreadTest, EachSelectedConnectedAdapterWithAddressesGetsOneCapture)
{
    SelectAll();
    Svc->Start();
    EXPECT_EQ(Svc->Thread()->CaptureDevices(), (std::vector<QString> {"eth0", "eth2"}));
    EXPECT_EQ(Svc->Thread()->SocketAddresses(), (std::vector<IP4> {kServer, kSecond, kThird}));
    EXPECT_EQ(Capture.OpenDevices(), (std::vector<QString> {"eth0", "eth2"})) << "one handle for two addresses";
    Svc->Stop();
    EXPECT_EQ(Capture.OpenCount(), 0);
}

// Selection changes take effect synchronously: the capture is opened or closed before SetSelected
// returns, which is why no WaitFor is needed.
TEST_F(MonitoringThreadTest, CheckingAndUncheckingAnAdapterWhileCapturingOpensAndClosesItsCapture)
{
    Svc->Start();
    Interfaces->SetSelected(0, true);
    EXPECT_EQ(Capture.OpenDevices(), std::vector<QString> {"eth0"});
    Interfaces->SetSelected(0, false);
    EXPECT_EQ(Capture.OpenCount(), 0);
    EXPECT_TRUE(Svc->Thread()->SocketAddresses().empty());
    Interfaces->SetSelected(0, true);
    EXPECT_EQ(Capture.OpenCount(), 1);
    Interfaces->SetSelected(1, true); // disconnected
    Interfaces->SetSelected(2, true); // no address
    EXPECT_EQ(Capture.OpenCount(), 1);
    // Two opens in all: eth0 twice; the disconnected and address-less adapters never reached the
    // capture layer.
    EXPECT_EQ(Capture.OpenedEver(), 2);
}

// Opening a capture takes tens of milliseconds (its ring, its filter): the captures already
// open are read meanwhile, not held up until it is done.
TEST_F(MonitoringThreadTest, CapturesAlreadyOpenAreReadWhileAnotherOpens)
{
    // HoldOpens makes the next open block until released, to see whether reading goes on
    // meanwhile.
    Interfaces->SetSelected(0, true);
    Svc->Start();
    Capture.HoldOpens(true);
    std::atomic<bool> readMeanwhile {false};
    // Runs the traffic on its own thread because the main thread is about to block inside the held
    // open.
    std::thread traffic([&] {
        // The open below has begun and waits: a packet now is read all the same.
        if (WaitFor([&] { return Capture.OpensHeld() == 1; })) {
            Capture.Inject("eth0", TcpPacket(kClient, kServer, 1025, 445, SmbNameMessage(kCreateDirectory, "\\x")));
            readMeanwhile = WaitFor([&] { return Svc->Thread()->EventsPosted() == 1; });
        }
        // Released whatever happened, or the main thread's SetSelected would never return and join
        // would hang.
        Capture.HoldOpens(false);
    });
    // Opens eth2 on the main thread; this call is where the held open waits.
    Interfaces->SetSelected(3, true);
    traffic.join();
    EXPECT_TRUE(readMeanwhile);
    EXPECT_EQ(Svc->Thread()->CaptureDevices(), (std::vector<QString> {"eth0", "eth2"}));
}

// The kernel's word on any adapter of the machine refreshes the list: an adapter that did not
// change, or whose addresses changed, keeps its capture (a reopen would lose what passes
// meanwhile, and a capture is on the link whatever its addresses); one made again under its
// name or come back up gets a new one, a dropped one loses it, and a new one gets none.
TEST_F(MonitoringThreadTest, RefreshKeepsCapturesOfTheSameLinkReopensRemadeOnesAndClosesDroppedOnes)
{
    // Each refresh reads the table anew; Capture.OpenedEver counts opens, so an unchanged count
    // means a kept handle.
    Interfaces->SetSelected(0, true);
    Svc->Start();
    ASSERT_EQ(Capture.OpenedEver(), 1);
    Table.AddAdapter("new0");
    Interfaces->Refresh();
    EXPECT_EQ(Capture.OpenCount(), 1);
    EXPECT_EQ(Capture.OpenedEver(), 1) << "an unchanged adapter keeps its capture";

    // Table rows hold addresses byte-swapped against the IP4 constants, so each row's address is
    // swapped back before it is compared with the list of addresses to drop.
    const auto removeAddresses = [&](std::vector<IP4> gone) {
        std::erase_if(Table.Addresses, [&](const TAddressRow& row) {
            return std::find(gone.begin(), gone.end(), __builtin_bswap32(row.Addr)) != gone.end();
        });
    };
    // Each step gives the change, the expected open count, how many new opens it causes and the
    // watched addresses after the refresh.
    const struct {
        const char* what;
        std::function<void()> change;
        int open;
        int opened;
        std::vector<IP4> addresses;
    } steps[] = {
        {"an address added", [&] { Table.AddAddress(Eth, 0x0A630201, kMask); }, 1, 0, {kServer, kSecond, 0x0A630201}},
        {"addresses removed", [&] { removeAddresses({kSecond, 0x0A630201}); }, 1, 0, {kServer}},
        {"the last address removed", [&] { removeAddresses({kServer}); }, 1, 0, {}},
        {"made again under its name", [&] {
             // Removing and adding eth0 gives it a new index under the same name, which the
             // service treats as a new link and opens again.
             Table.RemoveAdapter("eth0");
             Eth = Table.AddAdapter("eth0");
             Table.AddAddress(Eth, kServer, kMask);
         }, 1, 1, {kServer}},
        {"gone down", [&] { Table.Adapters.back().Row.OperStatus = IF_OPER_STATUS_DISCONNECTED; }, 0, 0, {}},
        {"up again", [&] { Table.Adapters.back().Row.OperStatus = IF_OPER_STATUS_OPERATIONAL; }, 1, 1, {kServer}},
    };
    // Steps build on each other; the open count is taken before each so only that step's opens are
    // compared. After "made again", eth0 is the table's last adapter, which is why "gone down" and
    // "up again" change Adapters.back().
    for (const auto& step : steps) {
        const int opened = Capture.OpenedEver();
        step.change();
        Interfaces->Refresh();
        EXPECT_EQ(Capture.OpenCount(), step.open) << step.what;
        EXPECT_EQ(Capture.OpenedEver(), opened + step.opened) << step.what;
        EXPECT_EQ(Svc->Thread()->SocketAddresses(), step.addresses) << step.what;
    }

    // Dropping the adapter itself closes its capture and clears its addresses.
    Table.RemoveAdapter("eth0");
    Interfaces->Refresh();
    EXPECT_EQ(Capture.OpenCount(), 0);
    EXPECT_TRUE(Svc->Thread()->SocketAddresses().empty());
}

// "Обновить" after a capture failed opens it again.
TEST_F(MonitoringThreadTest, RefreshReopensAFailedCapture)
{
    Interfaces->SetSelected(0, true);
    Svc->Start();
    // A receive failure closes that capture from the capture thread, so the test waits for it
    // rather than checking at once.
    Capture.FailReceive("eth0");
    ASSERT_TRUE(WaitFor([&] { return Capture.OpenCount() == 0; }));
    EXPECT_EQ(Svc->Thread()->FailedDevices(), std::vector<QString> {"eth0"});
    // Refresh is what clears the failed list and opens the failed device again.
    Interfaces->Refresh();
    EXPECT_EQ(Capture.OpenDevices(), std::vector<QString> {"eth0"});
    EXPECT_TRUE(Svc->Thread()->FailedDevices().empty());
}

TEST_F(MonitoringThreadTest, CaptureThatCannotBeSetUpIsReportedWithItsCauseAndLeftOut)
{
    // The third field false marks an error that is not a refusal of rights, so the service reports
    // it and keeps on with the other adapter.
    Capture.SetOpenError("eth0", TCaptureError {19, "No such device exists", false});
    Interfaces->SetSelected(0, true);
    Interfaces->SetSelected(3, true);
    Svc->Start();
    EXPECT_TRUE(Svc->Active());
    EXPECT_EQ(Svc->Thread()->CaptureDevices(), std::vector<QString> {"eth2"});
    ASSERT_EQ(Boxes.Shown.size(), 1);
    // The box text is caption, then the error code negated (19 gives -19), the adapter's addresses
    // and the reason, joined by CRLF.
    EXPECT_EQ(Boxes.Shown[0], "MonitorThread|VSLERR_SOCKETINIT -19\r\nIP: 10.99.0.1, 10.99.1.1\r\nNo such device exists");
}

TEST_F(MonitoringThreadTest, WithoutTheRightToCaptureAnywhereCaptureDoesNotRun)
{
    // Third field true marks a refusal of rights, which earns the advice line in the box.
    const TCaptureError refused {1, "You don't have permission to perform this capture on that device "
                                    "(socket: Operation not permitted)", true};
    Capture.SetOpenError("eth0", refused);
    Capture.SetOpenError("eth2", refused);
    Interfaces->SetSelected(0, true);
    Interfaces->SetSelected(3, true);
    Svc->Start();
    // When every selected adapter refuses, the service does not run at all and keeps no thread.
    EXPECT_FALSE(Svc->Active());
    EXPECT_EQ(Svc->Thread(), nullptr);
    EXPECT_FALSE(Interfaces->OnChange) << "a capture that does not run follows no adapter";
    ASSERT_EQ(Boxes.Shown.size(), 2);
    EXPECT_EQ(Boxes.Shown[0], "MonitorThread|VSLERR_SOCKETINIT -1\r\nIP: 10.99.0.1, 10.99.1.1\r\n" + refused.Reason
                                  + "\r\n" + kAdvice);
    // Once one adapter can be opened, capture runs.
    Capture.SetOpenError("eth2", {});
    Svc->Start();
    EXPECT_TRUE(Svc->Active());
    EXPECT_EQ(Svc->Thread()->CaptureDevices(), std::vector<QString> {"eth2"});
}

// With no event loop on the main thread, all 2000 posted events wait in the queue; Count stays 0
// until Stop handles them.
TEST_F(MonitoringThreadTest, StopHandlesEveryPostedEventBeforeItReturns)
{
    Interfaces->SetSelected(0, true);
    Svc->Start();
    constexpr int kEvents = 2000;
    for (int i = 0; i < kEvents; ++i)
        Capture.Inject("eth0", TcpPacket(kClient, kServer, 1025, 445,
                                         SmbNameMessage(kCreateDirectory, QString("\\dir%1").arg(i))));
    // The main thread handles nothing meanwhile: every record is still queued at Stop.
    ASSERT_TRUE(WaitFor([&] { return Svc->Thread()->EventsPosted() == kEvents; }));
    // Proves nothing was handled before Stop, so the later count comes from Stop alone.
    EXPECT_EQ(Svc->Count(), 0);
    Svc->Stop();
    ASSERT_EQ(Svc->Count(), kEvents);
    // Checks the first and last events to show order survives the queue.
    EXPECT_EQ(Svc->GetItem(0)->Resource, "\\dir0");
    EXPECT_EQ(Svc->GetItem(0)->Action, TItemAction::CreateDir);
    EXPECT_EQ(Svc->GetItem(0)->SourceIP, kClient);
    EXPECT_EQ(Svc->GetItem(kEvents - 1)->Resource, QString("\\dir%1").arg(kEvents - 1));
}

// Checks that a burst larger than one read does not lose or merge packets on an adapter watched
// under two addresses.
TEST_F(MonitoringThreadTest, EveryPacketOfAnAdapterWithTwoAddressesIsOneEvent)
{
    Interfaces->SetSelected(0, true);
    Svc->Start();
    // Requests and the failed replies to some of them, more than one read takes at once.
    constexpr int kRequests = 300;
    int expected = 0;
    for (int i = 0; i < kRequests; ++i) {
        Capture.Inject("eth0", TcpPacket(kClient, kServer, 1025, 139, SmbNameMessage(kDelete, QString("\\f%1.txt").arg(i))));
        ++expected;
        // Every third request (i = 0, 3, 6, ...) also gets a failed reply, so 300 requests give
        // 100 replies and 400 events expected.
        if (i % 3 == 0) {
            // The reply carries no name; the event still gets the request's resource, as checked
            // below, so replies are matched to their requests.
            Capture.Inject("eth0", TcpPacket(kServer, kClient, 139, 1025, SmbNameMessage(kDelete, "", true, 0xC0000022)));
            ++expected;
        }
    }
    ASSERT_TRUE(WaitFor([&] { return Capture.Drained(); }));
    Svc->Stop();
    ASSERT_EQ(Svc->Count(), expected);
    int at = 0;
    // Walks the list in injection order: each request, then its reply if i is a multiple of 3.
    for (int i = 0; i < kRequests; ++i) {
        const TVestrelItem& request = *Svc->GetItem(at++);
        EXPECT_EQ(request.Resource, QString("\\f%1.txt").arg(i));
        EXPECT_FALSE(request.Failed);
        if (i % 3 == 0) {
            const TVestrelItem& reply = *Svc->GetItem(at++);
            EXPECT_TRUE(reply.Failed);
            EXPECT_EQ(reply.Resource, request.Resource);
        }
    }
}

// The same bytes seen on two selected adapters must give one event, not two.
TEST_F(MonitoringThreadTest, PacketSeenOnTwoAdaptersAtOnceIsOneEvent)
{
    Interfaces->SetSelected(0, true);
    Interfaces->SetSelected(3, true);
    Svc->Start();
    const Bytes packet = TcpPacket(kClient, kServer, 1025, 139, SmbNameMessage(kDelete, "\\a.txt"));
    Capture.Inject("eth0", packet);
    Capture.Inject("eth2", packet);
    ASSERT_TRUE(WaitFor([&] { return Capture.Drained(); }));
    Svc->Stop();
    ASSERT_EQ(Svc->Count(), 1);
    EXPECT_EQ(Svc->GetItem(0)->Action, TItemAction::Delete);
    EXPECT_EQ(Svc->GetItem(0)->Resource, "\\a.txt");
}

// Each capture hands its packets over in runs: a burst that two adapters both see (a bridge
// and its port) comes as all of one's copies, then all of the other's: each copy is known
// for what it is, and the burst is each event once, in order.
TEST_F(MonitoringThreadTest, BurstSeenOnTwoAdaptersIsEachEventOnceInOrder)
{
    Interfaces->SetSelected(0, true);
    Interfaces->SetSelected(3, true);
    Svc->Start();
    std::vector<Bytes> burst;
    for (int i = 0; i < 20; ++i)
        burst.push_back(TcpPacket(kClient, kServer, 1025, 445, SmbNameMessage(kCreateDirectory, QString("\\d%1").arg(i))));
    // Hands all twenty copies on eth0 first, then all twenty on eth2, as two runs.
    Capture.InjectSeenOnEach({"eth0", "eth2"}, burst);
    ASSERT_TRUE(WaitFor([&] { return Capture.Drained(); }));
    Svc->Stop();
    ASSERT_EQ(Svc->Count(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Svc->GetItem(i)->Resource, QString("\\d%1").arg(i));
}

// One packet as a capture hands it over: on which adapter, which packet, its kernel stamp
// in microseconds from the start of the case, and how long the sender waited before it.
struct TSeenPacket {
    // Adapter the copy is seen on.
    const char* Device;
    char Packet; // 'P' a request, 'T' it sent on by a router, 'R' the request sent again, 'F' and 'G' other flows
    // Kernel stamp, in microseconds from the case's start; converted to nanoseconds when injected.
    std::int64_t StampMicroseconds;
    // Real time to wait, after the captures are drained, before this packet is injected; used
    // where the case depends on wall-clock time passing.
    int PauseMilliseconds = 0;
};

struct TCopyCase {
    const char* Name;
    std::vector<TSeenPacket> Seen;
    // Compared after sorting, so only which events appear counts, not their order.
    QStringList Events; // the resources of the events, sorted
};

// A request and the other flows' requests, each with its own IP identification and TCP
// sequence number as a real client sends them; 'T' is the request as a router sends it on (a
// TTL one lower), 'R' the request again in a new segment.
Bytes CopyCasePacket(char which)
{
    // Each packet kind gets its own IP identification and TCP sequence numbers from Numbered, so
    // only true copies match; 'R' has the same content as 'P' but other numbers.
    switch (which) {
    case 'P':
        return Numbered(TcpPacket(kClient, kServer, 1025, 445, SmbNameMessage(kCreateDirectory, "\\p")), 1, 1000);
    // Byte 8 of the IPv4 header is the TTL; changing it breaks the header checksum, so it is
    // computed again to keep the packet valid.
    case 'T': {
        Bytes forwarded = CopyCasePacket('P');
        forwarded[8] = 63;
        PutHeaderChecksum(forwarded);
        return forwarded;
    }
    case 'R':
        return Numbered(TcpPacket(kClient, kServer, 1025, 445, SmbNameMessage(kCreateDirectory, "\\p")), 2, 1100);
    case 'F':
        return Numbered(TcpPacket(kSecond, kServer, 1026, 445, SmbNameMessage(kCreateDirectory, "\\f")), 7, 5000);
    default:
        return Numbered(TcpPacket(0x0A620003, kServer, 1027, 445, SmbNameMessage(kCreateDirectory, "\\g")), 9, 9000);
    }
}

// Copies of one packet on several selected adapters are one event whatever the stamps of the
// other traffic put between them, and so is a packet a router sends out again by the adapter
// it came in on; a repeat on one adapter stays the live list's to judge.
TEST_F(MonitoringThreadTest, CopiesOnOtherAdaptersAreOneEventWhateverComesBetween)
{
    // Adds a third selectable adapter so a case can show one packet on three adapters.
    const auto fourth = Table.AddAdapter("eth4");
    Table.AddAddress(fourth, 0x0A610001, kMask);
    Interfaces->Refresh();
    // Selects only eth0, eth2 and eth4, deselecting the rest by passing false.
    for (int i = 0; i < Interfaces->Count(); ++i) {
        TIfaceInfo info;
        Interfaces->GetInterface(i, info);
        Interfaces->SetSelected(i, info.Name == "eth0" || info.Name == "eth2" || info.Name == "eth4");
    }
    // Stamps are in microseconds; the cases with 500000 and 2000000 test the time window of the
    // repeat check. In "the same request 2 s later" the 2000 ms pause makes real time pass too,
    // and two events are expected against one for the repeat at 0.5 s.
    const std::vector<TCopyCase> cases {
        {"equal stamps", {{"eth0", 'P', 0}, {"eth2", 'P', 0}}, {"\\p"}},
        {"a foreign event between the copies", {{"eth0", 'P', 0}, {"eth0", 'F', 1}, {"eth2", 'P', 3}}, {"\\f", "\\p"}},
        {"the later copy stamped earlier", {{"eth0", 'P', 3}, {"eth2", 'P', 0}, {"eth2", 'F', 1}}, {"\\f", "\\p"}},
        {"copies 25 us apart, foreign events on both sides",
         {{"eth2", 'F', 0}, {"eth0", 'P', 2}, {"eth0", 'G', 11}, {"eth2", 'P', 27}},
         {"\\f", "\\g", "\\p"}},
        {"three copies with two foreign events between them",
         {{"eth0", 'P', 0}, {"eth0", 'F', 1}, {"eth2", 'P', 2}, {"eth2", 'G', 3}, {"eth4", 'P', 4}},
         {"\\f", "\\g", "\\p"}},
        {"copies 0.5 s apart behind a router's queue", {{"eth0", 'P', 0}, {"eth0", 'F', 1}, {"eth2", 'T', 500000}}, {"\\f", "\\p"}},
        {"sent out again by the adapter it came in on",
         {{"eth0", 'P', 0}, {"eth0", 'F', 1}, {"eth0", 'T', 30}},
         {"\\f", "\\p"}},
        {"a repeat on one adapter within 1.5 s",
         {{"eth0", 'P', 0}, {"eth2", 'P', 2}, {"eth0", 'R', 500000}, {"eth2", 'R', 500003}},
         {"\\p"}},
        {"the same request 2 s later",
         {{"eth0", 'P', 0}, {"eth2", 'P', 2}, {"eth0", 'R', 2000000, 2000}, {"eth2", 'R', 2000003}},
         {"\\p", "\\p"}},
    };
    // Each case runs in its own Start and Stop, and Clear empties the list before the next.
    for (const TCopyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Svc->Start();
        // Stamps are based on the real time now, so stamps of later cases do not fall before
        // earlier ones.
        const std::int64_t start = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now().time_since_epoch()).count();
        for (const TSeenPacket& seen : c.Seen) {
            if (seen.PauseMilliseconds > 0) {
                ASSERT_TRUE(WaitFor([&] { return Capture.Drained(); }));
                std::this_thread::sleep_for(std::chrono::milliseconds(seen.PauseMilliseconds));
            }
            // Microsecond offsets times 1000 give the nanosecond stamp InjectStamped takes.
            Capture.InjectStamped(seen.Device, CopyCasePacket(seen.Packet), start + 1000 * seen.StampMicroseconds);
        }
        ASSERT_TRUE(WaitFor([&] { return Capture.Drained(); }));
        Svc->Stop();
        QStringList events;
        for (int i = 0; i < Svc->Count(); ++i)
            events << Svc->GetItem(i)->Resource;
        events.sort();
        EXPECT_EQ(events.join(" ").toStdString(), c.Events.join(" ").toStdString());
        Svc->Clear();
    }
}

// A receive error on eth0 closes only eth0; eth2 keeps its capture and still gives events.
TEST_F(MonitoringThreadTest, ReceiveErrorClosesOnlyThatCapture)
{
    Interfaces->SetSelected(0, true);
    Interfaces->SetSelected(3, true);
    Svc->Start();
    Capture.FailReceive("eth0");
    // The close happens on the capture thread, so the test waits for the device list to shrink to
    // one.
    ASSERT_TRUE(WaitFor([&] { return Svc->Thread()->CaptureDevices().size() == 1; }));
    EXPECT_EQ(Svc->Thread()->CaptureDevices(), std::vector<QString> {"eth2"});
    EXPECT_EQ(Capture.OpenDevices(), std::vector<QString> {"eth2"});
    Capture.Inject("eth2", TcpPacket(kClient, kServer, 1025, 445, SmbNameMessage(kCreateDirectory, "\\x")));
    ASSERT_TRUE(WaitFor([&] { return Svc->Thread()->EventsPosted() == 1; }));
    Svc->Stop();
    EXPECT_EQ(Svc->Count(), 1);
}

TEST_F(MonitoringThreadTest, RefreshesUnderTrafficNeverLoseTheCaptureOfAKeptAdapter)
{
    Interfaces->SetSelected(0, true);
    Interfaces->SetSelected(3, true);
    Svc->Start();
    std::atomic<bool> stop {false};
    std::thread traffic([&] {
        // Injects into both adapters without stop, resting 200 us every 50 rounds, so refreshes
        // always meet traffic in flight.
        for (int i = 0; !stop; ++i) {
            Capture.Inject("eth0", UdpPacket(kClient, kServer, 137, 137));
            Capture.Inject("eth2", UdpPacket(kClient, kThird, 137, 137));
            if (i % 50 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Each refresh finds both adapters made again, so it closes both handles and opens them
    // again under the same two numbers.
    for (int i = 0; i < 200; ++i) {
        // Remaking both adapters each round forces a close and a new open of both captures per
        // refresh.
        Table.RemoveAdapter("eth0");
        Table.RemoveAdapter("eth2");
        Eth = Table.AddAdapter("eth0");
        Table.AddAddress(Eth, kServer, kMask);
        Table.AddAddress(Eth, kSecond, kMask);
        Other = Table.AddAdapter("eth2");
        Table.AddAddress(Other, kThird, kMask);
        Interfaces->Refresh();
    }
    stop = true;
    traffic.join();
    // Two first opens plus two per refresh: 2 + 2 * 200 = 402.
    EXPECT_EQ(Capture.OpenedEver(), 2 + 2 * 200);
    // After 400 close and reopen pairs, only two sockets are open and they carry the first two
    // socket numbers.
    EXPECT_EQ(Capture.OpenSockets(), (std::vector<TPacketSocket> {FakePacketCapture::kFirstNumber,
                                                                  FakePacketCapture::kFirstNumber + 1}));
    EXPECT_EQ(Svc->Thread()->CaptureDevices(), (std::vector<QString> {"eth0", "eth2"}));
    // One packet per adapter after the storm shows both remade captures are still read.
    Capture.Inject("eth0", TcpPacket(kClient, kServer, 1025, 445, SmbNameMessage(kCreateDirectory, "\\after")));
    Capture.Inject("eth2", TcpPacket(kClient, kThird, 1025, 445, SmbNameMessage(kCreateDirectory, "\\after2")));
    ASSERT_TRUE(WaitFor([&] { return Svc->Thread()->EventsPosted() == 2; }));
    Svc->Stop();
    EXPECT_EQ(Svc->Count(), 2);
}

// Opens 70 captures and sends the one packet to the last of them, so a capture late in the list is
// still read.
TEST_F(MonitoringThreadTest, EveryCaptureIsReadHoweverManyThereAre)
{
    for (int n = 0; n < 70; ++n) {
        const auto index = Table.AddAdapter(QString("many%1").arg(n));
        Table.AddAddress(index, 0x0A650000 + n + 1, kMask);
    }
    Interfaces->Refresh();
    for (int i = 0; i < Interfaces->Count(); ++i) {
        TIfaceInfo info;
        Interfaces->GetInterface(i, info);
        if (info.Name.startsWith("many"))
            Interfaces->SetSelected(i, true);
    }
    Svc->Start();
    // Checked before injecting, since a missing capture would make the wait below time out
    // instead.
    ASSERT_EQ(Capture.OpenCount(), 70);
    Capture.Inject("many69", TcpPacket(kClient, kServer, 1025, 445, SmbNameMessage(kCreateDirectory, "\\last")));
    ASSERT_TRUE(WaitFor([&] { return Svc->Thread()->EventsPosted() == 1; }));
    Svc->Stop();
    EXPECT_EQ(Svc->Count(), 1);
}

// Over 300 ms idle, four wait calls at most; a loop polling every few milliseconds would make far
// more.
TEST_F(MonitoringThreadTest, IdleCaptureWaitsInsteadOfPolling)
{
    Interfaces->SetSelected(0, true);
    Svc->Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Svc->Stop();
    EXPECT_LE(Capture.WaitCalls(), 4);
}

TEST_F(MonitoringThreadTest, LossesCountKernelDropsOfClosedAndOpenCapturesAndRestartOnStart)
{
    Interfaces->SetSelected(0, true);
    Interfaces->SetSelected(3, true);
    Svc->Start();
    Capture.AddKernelDrops("eth0", 5);
    Capture.AddKernelDrops("eth2", 7);
    // Deselecting eth0 closes its capture, yet its 5 drops stay in the totals.
    Interfaces->SetSelected(0, false); // its drops stay counted
    const std::vector<TAdapterDrops> each {{"eth0", 5}, {"eth2", 7}};
    // Drops are gathered on the capture thread, so the test waits for both adapters' counts.
    ASSERT_TRUE(WaitFor([&] { return Svc->CaptureLosses().KernelDrops == each; }));
    Svc->Stop();
    EXPECT_EQ(Svc->CaptureLosses().KernelDrops, each) << "kept after Stop";
    EXPECT_EQ(Svc->CaptureLosses().EventsDropped, 0u);
    // A new Start resets the totals and lists only the captures it opened, eth2 with 0, since eth0
    // is no longer selected.
    Svc->Start();
    EXPECT_EQ(Svc->CaptureLosses().KernelDrops, (std::vector<TAdapterDrops> {{"eth2", 0}}));
    Svc->Stop();
}

// Packets still unread in a capture when the adapter list is refreshed: an address change
// keeps the capture and they become events; a link made again under its name needs a new
// capture, and what the old one held is counted as dropped with the kernel's own drops.
TEST_F(MonitoringThreadTest, UnreadPacketsSurviveAnAddressChangeAndCountAsDroppedWhenTheCaptureIsReopened)
{
    // Each case: a change to eth0, then the events and dropped packets expected once the held
    // packets are let through.
    const struct {
        const char* what;
        std::function<void()> change;
        std::uint64_t events;
        std::uint64_t dropped;
    } cases[] = {
        {"an address added", [&] { Table.AddAddress(Eth, 0x0A630201, kMask); }, 5, 3},
        {"made again under its name", [&] {
             Table.RemoveAdapter("eth0");
             Eth = Table.AddAdapter("eth0");
             Table.AddAddress(Eth, kServer, kMask);
         }, 0, 3 + 5},
    };
    for (const auto& c : cases) {
        Interfaces->SetSelected(0, true);
        Svc->Start();
        // Hold keeps injected packets unread in eth0's capture until released.
        Capture.Hold("eth0", true);
        for (int i = 0; i < 5; ++i)
            Capture.Inject("eth0", TcpPacket(kClient, kServer, 1025, 445,
                                             SmbNameMessage(kCreateDirectory, QStringLiteral("\\u%1").arg(i))));
        Capture.AddKernelDrops("eth0", 3);
        c.change();
        Interfaces->Refresh();
        // Released only after the refresh, so the refresh meets the 5 packets still unread.
        Capture.Hold("eth0", false);
        ASSERT_TRUE(WaitFor([&] {
            // Polled together, since events and the drop count both settle on the capture thread.
            return Svc->Thread()->EventsPosted() == c.events
                && Svc->CaptureLosses().KernelDrops == std::vector<TAdapterDrops> {{"eth0", c.dropped}};
        })) << c.what << ": " << Svc->Thread()->EventsPosted() << " events, "
            << (Svc->CaptureLosses().KernelDrops.empty() ? 0 : Svc->CaptureLosses().KernelDrops[0].Dropped) << " dropped";
        Svc->Stop();
        // Deselected so the next case starts from the same selection.
        Interfaces->SetSelected(0, false);
    }
}

// Builds its own full setup with ARP and name resolution, which the fixture leaves out.
TEST(MonitoringThreadNames, EveryPacketQueuesBothAddressesAndEventsCarryKnownNamesAndMACs)
{
    FakeInterfaceTable table;
    const auto eth = table.AddAdapter("eth0");
    table.AddAddress(eth, kServer, kMask);
    TVestrelInterfaces interfaces(table);
    interfaces.SetSelected(0, true);
    FakeArpTable arp;
    arp.AddRow(kClient, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
    CPhysResolutionSvc phys(interfaces, arp);
    FakeNameLookup lookup;
    FakeMonotonicClock clock;
    CComputerResolutionSvc computers(lookup, clock);
    // The server is known by name in advance, so the event's destination name comes from it.
    computers.AddComputer("FILESERVER", kServer, 0);
    FakePacketCapture capture;
    CMonitoringSvc svc(&interfaces, &computers, &phys, TMonitoringPlatform {&capture, nullptr, nullptr});
    svc.Start();
    constexpr IP4 kOther = 0x0A630007, kThird = 0x0A630008;
    // A UDP packet between two other hosts gives no event, yet its two addresses must still be
    // looked up.
    capture.Inject("eth0", UdpPacket(kOther, kThird, 137, 137));
    capture.Inject("eth0", TcpPacket(kClient, kServer, 1025, 445, SmbNameMessage(kCreateDirectory, "\\new")));
    // One event only: the TCP request; the UDP packet is not an event.
    ASSERT_TRUE(WaitFor([&] { return svc.Thread()->EventsPosted() == 1 && capture.Drained(); }));
    ASSERT_TRUE(WaitFor([&] {
        const QStringList queries = lookup.Queries();
        return queries.contains("reverse:10.99.0.7") && queries.contains("reverse:10.99.0.8")
            && queries.contains("reverse:10.99.0.2");
    }));
    svc.Stop();
    ASSERT_EQ(svc.Count(), 1);
    const TVestrelItem& item = *svc.GetItem(0);
    EXPECT_EQ(item.DestName, "FILESERVER");
    // The client's reverse lookup was only queued, so its name is still the dotted address.
    EXPECT_EQ(item.SourceName, "10.99.0.2") << "a name that is not known yet stays the address";
    EXPECT_EQ(MACToStr(item.SourceMAC), "02-11-22-33-44-55");
    TIfaceInfo own;
    interfaces.GetInterface(0, own);
    EXPECT_EQ(item.DestMAC, own.MAC) << "the machine's own address takes its adapter's MAC";
}

// The name service's lock is never taken under the capture thread's: while the service is
// busy (its lock held elsewhere) and the thread waits to hand it addresses, the capture
// thread's lock stays free, so the window can still ask which captures are open.
TEST(MonitoringThreadNames, AddressesAreHandedOverOutsideTheCaptureLock)
{
    FakeInterfaceTable table;
    table.AddAddress(table.AddAdapter("eth0"), kServer, kMask);
    TVestrelInterfaces interfaces(table);
    interfaces.SetSelected(0, true);
    FakeNameLookup lookup;
    FakeMonotonicClock clock;
    CComputerResolutionSvc computers(lookup, clock);
    FakePacketCapture capture;
    CMonitoringSvc svc(&interfaces, &computers, nullptr, TMonitoringPlatform {&capture, nullptr, nullptr});
    svc.Start();
    std::atomic<bool> answered {false};
    {
        // Holds the name service's lock, so the capture thread blocks when it hands over
        // addresses.
        std::lock_guard busy(computers.Lock());
        capture.Inject("eth0", TcpPacket(kClient, kServer, 1025, 445, SmbNameMessage(kCreateDirectory, "\\x")));
        ASSERT_TRUE(WaitFor([&] { return capture.Drained(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the thread waits for the service now
        std::thread window([&] {
            svc.Thread()->CaptureDevices();
            answered = true;
        });
        const bool free = WaitFor([&] { return answered.load(); }, 0.5);
        EXPECT_TRUE(free) << "the capture thread held its lock while it waited for the name service";
        // The guard still owns the lock, so the test unlocks it by hand to let the capture thread
        // and the window's call finish, then locks it again so the guard's unlock at scope end
        // stays balanced.
        if (!free) {
            // Let the thread go on, so the window's call can end.
            computers.Lock().unlock();
            window.join();
            computers.Lock().lock();
        } else {
            window.join();
        }
    }
    svc.Stop();
    EXPECT_EQ(svc.Count(), 1);
}

// The packet filter in front of the decoder.
struct PacketCase {
    const char* name;
    Bytes packet;
    std::size_t received; // 0: the whole packet
    TVslStatus parse;
    TVslStatus decode;
};

class PacketFilterTest : public ::testing::TestWithParam<PacketCase> {};

// Fills the buffer with 0xAB first, so a parse that reads past what was received shows up as stale
// bytes instead of zeros.
TEST_P(PacketFilterTest, KeepsOnlySmbOverTcpPorts139And445)
{
    const PacketCase& c = GetParam();
    std::vector<std::uint8_t> buffer(kReceiveBufferSize, 0xAB); // what an earlier packet left
    std::copy(c.packet.begin(), c.packet.end(), buffer.begin());
    // A received size of 0 in a case means the whole packet.
    const std::size_t received = c.received ? c.received : c.packet.size();
    TPacketHeaders headers;
    ASSERT_EQ(ParsePacket(buffer.data(), received, headers), c.parse);
    // A packet that fails parsing gets no event, so decoding is skipped.
    if (c.parse != VSL_S_OK)
        return;
    // DecodeTCP fills the event from the headers; the event must be freed, and freeing returns
    // VSL_S_OK.
    TCaptureEvent* event = NewCaptureEvent(headers);
    EXPECT_EQ(TMonitoringThread::DecodeTCP(headers, *event), c.decode);
    EXPECT_EQ(FreeCaptureEvent(event), VSL_S_OK);
}

Bytes WithTotalLength(Bytes p, std::uint16_t length)
{
    // Writes the IPv4 total length, bytes 2 and 3, big-endian, leaving the checksum as it is.
    PutWord16BE(p, 2, length);
    return p;
}

// Ports other than 139 and 445, UDP, a SYN and empty payloads are skipped at decode; a buffer
// under the IPv4 header's size fails parsing. Packets cut short or claiming more than arrived show
// that missing bytes read as zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, PacketFilterTest,
    ::testing::Values(
        PacketCase {"request_to_445", TcpPacket(kClient, kServer, 1025, 445, SmbNameMessage(kCreateDirectory, "\\d")), 0,
                    VSL_S_OK, VSL_S_OK},
        PacketCase {"request_to_139", TcpPacket(kClient, kServer, 1025, 139, SmbNameMessage(kCreateDirectory, "\\d")), 0,
                    VSL_S_OK, VSL_S_OK},
        PacketCase {"reply_from_445", TcpPacket(kServer, kClient, 445, 1025, SmbNameMessage(kCreateDirectory, "", true, 0xC0000035)),
                    0, VSL_S_OK, VSL_S_OK},
        PacketCase {"other_port", TcpPacket(kClient, kServer, 1025, 80, SmbNameMessage(kCreateDirectory, "\\d")), 0,
                    VSL_S_OK, VSL_S_SKIP},
        PacketCase {"no_payload", TcpPacket(kClient, kServer, 1025, 139, {}), 0, VSL_S_OK, VSL_S_SKIP},
        PacketCase {"syn", TcpPacket(kClient, kServer, 1025, 445, {}, 0x02), 0, VSL_S_OK, VSL_S_SKIP},
        PacketCase {"udp", UdpPacket(kClient, kServer, 137, 445), 0, VSL_S_OK, VSL_S_SKIP},
        PacketCase {"shorter_than_ip_header", Bytes(19, 0x45), 0, VSL_S_SKIP, VSL_S_SKIP},
        // Cut inside the TCP header: the ports read as zero, not as stale bytes.
        PacketCase {"tcp_header_cut_short", TcpPacket(kClient, kServer, 1025, 445, SmbNameMessage(kCreateDirectory, "\\d")),
                    21, VSL_S_OK, VSL_S_SKIP},
        // Claims more than arrived: the name ends where the data ends.
        PacketCase {"claims_more_than_received",
                    WithTotalLength(TcpPacket(kClient, kServer, 1025, 445, SmbNameMessage(kCreateDirectory, "\\d")), 60000),
                    0, VSL_S_OK, VSL_S_OK},
        // The SMB header is cut: what is missing is zero, so the signature fails.
        PacketCase {"smb_header_cut", TcpPacket(kClient, kServer, 1025, 445, SmbNameMessage(kCreateDirectory, "\\d")), 46,
                    VSL_S_OK, VSL_S_SKIP}),
    [](const auto& info) { return std::string(info.param.name); });

// A TCP packet with no payload gives a record with default fields: Share action, not failed, a
// null resource and a zero MAC.
TEST(CaptureRecord, NewRecordHoldsThePacketsEndsAndFreeRefusesNone)
{
    Bytes packet = TcpPacket(kClient, kServer, 1025, 445, {});
    std::vector<std::uint8_t> buffer(kReceiveBufferSize);
    std::copy(packet.begin(), packet.end(), buffer.begin());
    TPacketHeaders headers;
    ASSERT_EQ(ParsePacket(buffer.data(), packet.size(), headers), VSL_S_OK);
    TCaptureEvent* event = NewCaptureEvent(headers);
    EXPECT_EQ(event->SourceIP, kClient);
    EXPECT_EQ(event->DestIP, kServer);
    EXPECT_EQ(event->Action, TItemAction::Share);
    EXPECT_FALSE(event->Failed);
    EXPECT_TRUE(event->Resource.isNull());
    EXPECT_TRUE(IsZeroMAC(event->SourceMAC));
    // Time is checked only against a lower bound, not an exact value.
    EXPECT_GT(event->Time, 40000.0);
    EXPECT_EQ(FreeCaptureEvent(event), VSL_S_OK);
    // Freeing null is refused with VSLERR_INVALIDARG rather than ignored.
    EXPECT_EQ(FreeCaptureEvent(nullptr), VSLERR_INVALIDARG);
}

TEST(CaptureRecord, LargestPacketZeroFillStaysInsideTheBuffer)
{
    std::vector<std::uint8_t> buffer(kReceiveBufferSize, 0xAB);
    Bytes packet = TcpPacket(kClient, kServer, 1025, 445, SmbNameMessage(kCreateDirectory, "\\d"));
    std::copy(packet.begin(), packet.end(), buffer.begin());
    // Claims the largest total length, so zero-filling the rest must reach the buffer's end
    // without passing it.
    PutWord16BE(buffer, 2, 65535);
    TPacketHeaders headers;
    ASSERT_EQ(ParsePacket(buffer.data(), kMaxPacketSize, headers), VSL_S_OK);
    // DataEnd follows the claimed length, and the bytes at that point and at the last slot of the
    // buffer are zero, not the 0xAB fill.
    EXPECT_EQ(headers.DataEnd, 65535u);
    EXPECT_EQ(buffer[65535], 0);
    EXPECT_EQ(buffer[kReceiveBufferSize - 1], 0);
}

} // namespace

namespace {

// With no error handler the service shows errors in the box it was given; no capture or interface
// list is needed for this.
TEST(MonitoringErrors, WithoutAnErrorHandlerErrorsGoToTheStandardBox)
{
    RecordingBoxes boxes;
    CMonitoringSvc svc(nullptr, nullptr, nullptr, TMonitoringPlatform {nullptr, &boxes, nullptr});
    // Opening the log in a folder that does not exist fails.
    svc.SetLogFile(true, "/nonexistent-folder/capture.log");
    // The error is reported through a queued call posted to the service's window, so the test
    // delivers it by hand since no event loop runs.
    QCoreApplication::sendPostedEvents(svc.Wnd(), QEvent::MetaCall);
    ASSERT_EQ(boxes.Shown.size(), 1);
    // The message starts with the fixed text and the path in quotes, then the system's reason, and
    // must end with a full stop.
    EXPECT_TRUE(boxes.Shown[0].startsWith(QStringLiteral("Vestrel|Не удалось открыть журнал событий \"/nonexistent-folder/capture.log\": ")))
        << boxes.Shown[0].toStdString();
    EXPECT_TRUE(boxes.Shown[0].endsWith('.'));
}

} // namespace
