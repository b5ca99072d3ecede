// The capture on real links: a veth pair between two network namespaces that the test
// makes and removes, frames written onto the client end and captured through libpcap on
// the server end, whose adapter carries two addresses.
#include "capture/MonitoringSvc.h"
#include "capture/MonitoringThread.h"

#include "net/IntrfcesSvc.h"
#include "platform/MonotonicClock.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_MonotonicClock.h"
#include "platform/fake_NameLookup.h"
#include "resolution/ComputersResolution.h"
#include "support/NetnsLink.h"
#include "support/SmbPackets.h"
#include "support/VethNamespaces.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace smbtest;

namespace {

constexpr IP4 kServer = 0x0A630001;  // 10.99.0.1
constexpr IP4 kServer2 = 0x0A630003; // 10.99.0.3, the same adapter's second address
constexpr IP4 kClient = 0x0A630002;  // 10.99.0.2

// Two namespaces joined by a veth pair; the test's thread captures inside the server one
// and goes back to its own namespace at the end.
class CaptureNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: network namespaces, veth links and capture";
        ASSERT_TRUE(Net.Make({"10.99.0.1/24", "10.99.0.3/24"}, {"10.99.0.2/24"}));
        OwnNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(OwnNamespace, 0);
        ASSERT_TRUE(EnterNetns(Net.Server));

        const auto index = Table.AddAdapter(Net.ServerLink);
        Table.AddAddress(index, kServer, 0xFFFFFF00);
        Table.AddAddress(index, kServer2, 0xFFFFFF00);
        Interfaces = std::make_unique<TVestrelInterfaces>(Table);
        Interfaces->SetSelected(0, true);
        Svc = std::make_unique<CMonitoringSvc>(Interfaces.get(), nullptr, nullptr);
    }

    void TearDown() override
    {
        Svc.reset();
        Computers.reset();
        Interfaces.reset();
        if (OwnNamespace >= 0) {
            setns(OwnNamespace, CLONE_NEWNET);
            close(OwnNamespace);
        }
    }

    // Writes the packets as Ethernet frames onto the client end, from a thread of its own
    // inside the client namespace; Gap between frames (none: as fast as it goes).
    void Send(const std::vector<Bytes>& packets, std::chrono::microseconds gap = {},
              const std::function<bool()>& more = nullptr, const std::vector<std::uint16_t>& tags = {})
    {
        WithFrameSocketIn(Net.Client, Net.ClientLink, [&](int fd) {
            do {
                for (const Bytes& packet : packets) {
                    WriteFrame(fd, TaggedFrame(packet, tags));
                    if (gap.count())
                        std::this_thread::sleep_for(gap);
                }
            } while (more && more());
        });
    }

    bool WaitForPosted(std::uint64_t events, double seconds = 10)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (Svc->Thread()->EventsPosted() < events) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    TVethNamespaces Net {"capture-s-", "capture-c-", "caps", "capc"};
    int OwnNamespace = -1;
    FakeInterfaceTable Table;
    std::unique_ptr<TVestrelInterfaces> Interfaces;
    FakeNameLookup Lookup;
    FakeMonotonicClock Clock;
    std::unique_ptr<CComputerResolutionSvc> Computers;
    std::unique_ptr<CMonitoringSvc> Svc;
};

TEST_F(CaptureNamespaceTest, BurstOnAnAdapterWithTwoAddressesGivesEveryEventOnce)
{
    Svc->Start();
    ASSERT_TRUE(Svc->Active());
    ASSERT_EQ(Svc->Thread()->CaptureDevices(), std::vector<QString> {Net.ServerLink});
    // Distinct requests to both addresses, every third answered with a refusal.
    constexpr int kRequests = 3000;
    std::vector<Bytes> packets;
    std::vector<QString> names;
    for (int i = 0; i < kRequests; ++i) {
        const IP4 server = i % 2 ? kServer2 : kServer;
        names.push_back(QString("\\dir%1").arg(i));
        packets.push_back(TcpPacket(kClient, server, 40000, 445, SmbNameMessage(kCreateDirectory, names.back())));
        if (i % 3 == 0)
            packets.push_back(TcpPacket(server, kClient, 445, 40000, SmbNameMessage(kCreateDirectory, "", true, 0xC0000035)));
    }
    Send(packets);
    EXPECT_TRUE(WaitForPosted(packets.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a duplicate would come now
    Svc->Stop();
    EXPECT_EQ(Svc->CaptureLosses().KernelDrops, (std::vector<TAdapterDrops> {{Net.ServerLink, 0}}));
    ASSERT_EQ(Svc->Count(), static_cast<int>(packets.size()));
    int at = 0;
    for (int i = 0; i < kRequests; ++i) {
        const TVestrelItem& request = *Svc->GetItem(at++);
        ASSERT_EQ(request.Resource, names[static_cast<std::size_t>(i)]) << at;
        EXPECT_FALSE(request.Failed);
        if (i % 3 == 0) {
            const TVestrelItem& refusal = *Svc->GetItem(at++);
            EXPECT_TRUE(refusal.Failed);
            EXPECT_EQ(refusal.Resource, request.Resource);
            EXPECT_EQ(refusal.SourceIP, kClient) << "a failed reply is shown from the requesting side";
        }
    }
}

TEST_F(CaptureNamespaceTest, RefreshesEvery20msUnderSteadyTrafficLeaveTheAdapterCapturing)
{
    Svc->Start();
    ASSERT_TRUE(Svc->Active());
    // Some 200 packets a second while the adapter list is refreshed every 20 ms.
    std::atomic<bool> refreshing {true};
    std::thread traffic([&] {
        Send({UdpPacket(kClient, kServer, 40000, 137)}, std::chrono::microseconds(5000), [&] { return refreshing.load(); });
    });
    int refreshes = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < end) {
        Interfaces->Refresh();
        ++refreshes;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    refreshing = false;
    traffic.join();
    EXPECT_GE(refreshes, 20);
    EXPECT_EQ(Svc->Thread()->CaptureDevices(), std::vector<QString> {Net.ServerLink});
    const std::uint64_t before = Svc->Thread()->PacketsReceived();
    // Each refresh closes and reopens the capture, so only part of it is seen.
    EXPECT_GT(before, 0u) << "traffic was captured between the refreshes";

    Send({TcpPacket(kClient, kServer, 40000, 445, SmbNameMessage(kCreateDirectory, "\\still")),
          TcpPacket(kClient, kServer2, 40000, 445, SmbNameMessage(kCreateDirectory, "\\here"))});
    ASSERT_TRUE(WaitForPosted(2)) << "capture on the adapter ended during the refreshes";
    Svc->Stop();
    ASSERT_EQ(Svc->Count(), 2);
    EXPECT_EQ(Svc->GetItem(0)->Resource, "\\still");
    EXPECT_EQ(Svc->GetItem(1)->Resource, "\\here");
}

// A QinQ frame keeps its inner tag when it comes in (the kernel takes only the outer one
// off): its packet still gives its event, and its two addresses are still asked for.
TEST_F(CaptureNamespaceTest, QinQFramesGiveTheirEventsAndTheirAddressesNames)
{
    Computers = std::make_unique<CComputerResolutionSvc>(Lookup, Clock);
    Svc = std::make_unique<CMonitoringSvc>(Interfaces.get(), Computers.get(), nullptr);
    Svc->Start();
    ASSERT_TRUE(Svc->Active());
    constexpr IP4 kTalker = 0x0A630505, kListener = 0x0A630506; // seen in tagged frames only
    const std::vector<std::uint16_t> qinq {0x88A8, 0x8100};
    Send({UdpPacket(kTalker, kListener, 40000, 137)}, {}, nullptr, qinq);
    Send({TcpPacket(kClient, kServer, 40000, 445, SmbNameMessage(kCreateDirectory, "\\tagged"))}, {}, nullptr, qinq);
    EXPECT_TRUE(WaitForPosted(1));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto asked = [&] {
        const QStringList queries = Lookup.Queries();
        return queries.contains("reverse:10.99.5.5") && queries.contains("reverse:10.99.5.6");
    };
    while (!asked() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(asked()) << Lookup.Queries().join(" ").toStdString();
    Svc->Stop();
    ASSERT_EQ(Svc->Count(), 1);
    EXPECT_EQ(Svc->GetItem(0)->Resource, "\\tagged");
}

} // namespace
