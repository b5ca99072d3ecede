// The adapter list and the MAC cache over the real Linux tables of a network namespace
// that the test makes and removes itself. The checks run in a second copy of this program
// started inside the namespace (ip netns exec), so that /sys and /proc/net show it.
#include "net/IntrfcesSvc.h"
#include "platform/fake_MonotonicClock.h"
#include "platform/linux_ArpTable.h"
#include "platform/linux_InterfaceTable.h"
#include "resolution/PhysResolution.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Packs four octets into one host-order IP4, first octet highest, e.g. Ip(10, 77, 0, 1) =
// 0x0A000000 | 0x004D0000 | 0x0000 | 0x01 = 0x0A4D0001; nothing is masked, so each argument must
// be 0..255.
constexpr IP4 Ip(unsigned a, unsigned b, unsigned c, unsigned d) { return (a << 24) | (b << 16) | (c << 8) | d; }

// Set to 1 only on the copy started inside the namespace; InsideNamespace skips whenever it is
// anything else.
const char kChildVariable[] = "VESTREL_NETNS_CHILD";

// Runs a shell command; its exit code and, when asked, its output.
int Shell(const std::string& command, std::string* output = nullptr)
{
    // stderr is folded into the pipe so that a failing command's message ends up in the output
    // shown by the assertions.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    std::size_t got;
    // The pipe is drained even when no output is wanted, so the command runs to its end before
    // pclose waits for it.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output != nullptr)
            output->append(buffer, got);
    const int status = ::pclose(pipe);
    // A command ended by a signal, like a failed popen, gives -1; a timeout's own nonzero exit
    // code is passed through.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RealTablesInNamespace : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to create a network namespace with veth links";
        if (Shell("ip -V") != 0)
            GTEST_SKIP() << "iproute2 (ip) is not installed";
        // The pid keeps the namespaces of concurrent runs apart.
        Namespace = "vestrel-t" + std::to_string(::getpid());
        Shell("ip netns del " + Namespace); // a leftover of a killed run
        ASSERT_EQ(Shell("ip netns add " + Namespace), 0);
        // Set only after the add succeeded, so TearDown never deletes a namespace this run did not
        // create.
        Created = true;
    }

    void TearDown() override
    {
        // Removing the namespace removes every link inside it.
        if (Created) {
            // Bounded, so a namespace that does not go away cannot hang the suite.
            EXPECT_EQ(Shell("timeout 20 ip netns del " + Namespace), 0);
        }
    }

    void InNamespace(const std::string& command)
    {
        std::string output;
        // ip -n runs the command in the namespace without this process entering it.
        ASSERT_EQ(Shell("ip -n " + Namespace + " " + command, &output), 0) << command << "\n" << output;
    }

    std::string Namespace;
    bool Created = false;
};

TEST_F(RealTablesInNamespace, AdaptersAddressesAndNeighbours)
{
    // Five links in all: lo and two veth pairs; only the vst pair is brought up, and vst0 gets two
    // addresses and two neighbours of different states.
    InNamespace("link set lo up");
    InNamespace("link add vst0 address 02:aa:00:00:00:01 type veth peer name vst1 address 02:aa:00:00:00:02");
    InNamespace("link add vsx0 address 02:aa:00:00:00:03 type veth peer name vsx1 address 02:aa:00:00:00:04");
    InNamespace("addr add 10.77.0.1/24 dev vst0");
    InNamespace("addr add 10.77.1.1/16 dev vst0");
    InNamespace("addr add 10.78.0.1/24 dev vst1");
    InNamespace("link set vst0 up");
    InNamespace("link set vst1 up");
    InNamespace("neigh add 10.77.0.50 lladdr 02:00:00:00:00:50 dev vst0 nud permanent");
    InNamespace("neigh add 10.77.0.51 lladdr 02:00:00:00:00:51 dev vst0 nud stale");

    char self[4096] = {};
    // readlink writes no terminating NUL; the buffer starts zeroed and one byte is held back, so
    // self stays a valid C string for any path that fits.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string output;
    // The child sees the namespace's /sys and /proc/net, runs only the InsideNamespace tests, and
    // is killed after 60 seconds.
    const int code = Shell(std::string(kChildVariable) + "=1 timeout 60 ip netns exec " + Namespace + " " + self
                               + " --gtest_filter=InsideNamespace.*",
                           &output);
    EXPECT_EQ(code, 0) << output;
    // The exit code alone would also pass if the child skipped its test; this line and the next
    // require that exactly one test really ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
}

// What OnChange reported, by device name.
struct TNamedChange {
    std::vector<std::string> Adds, Upds, Dels;
    std::vector<std::pair<int, int>> UpdIndices;
    // The address count of vst0 as it was before the change, taken from the Old snapshot.
    std::size_t OldVst0Addresses = 0;
};

int IndexOfName(const TVestrelInterfaces& list, const char* name)
{
    for (int i = 0; i < list.Count(); ++i) {
        TIfaceInfo info;
        list.GetInterface(i, info);
        if (info.DeviceName == name)
            return i;
    }
    return -1;
}

// A missing name gives a default TIfaceInfo, so the checks fail on its values instead of reading
// out of range.
TIfaceInfo Named(const TVestrelInterfaces& list, const char* name)
{
    TIfaceInfo info;
    const int index = IndexOfName(list, name);
    if (index >= 0)
        list.GetInterface(index, info);
    return info;
}

void RunHere(const std::string& command)
{
    std::string output;
    ASSERT_EQ(Shell(command, &output), 0) << command << "\n" << output;
}

TEST(InsideNamespace, AdaptersAddressesAndNeighbours)
{
    if (qgetenv(kChildVariable) != "1")
        GTEST_SKIP() << "runs only inside the namespace that RealTablesInNamespace makes";

    LinuxInterfaceTable table;
    TVestrelInterfaces list(table);
    // lo, vst0, vst1, vsx0 and vsx1.
    ASSERT_EQ(list.Count(), 5);

    const TIfaceInfo lo = Named(list, "lo");
    EXPECT_EQ(lo.IfType, IF_TYPE_SOFTWARE_LOOPBACK);
    EXPECT_GE(lo.OperStatus, IF_OPER_STATUS_CONNECTED);
    ASSERT_EQ(lo.Addresses.size(), 1u);
    EXPECT_EQ(lo.Addresses[0].IP, Ip(127, 0, 0, 1));
    EXPECT_EQ(lo.Addresses[0].Mask, Ip(255, 0, 0, 0));

    const TIfaceInfo vst0 = Named(list, "vst0");
    EXPECT_EQ(vst0.Name, "vst0");
    EXPECT_EQ(vst0.IfType, IF_TYPE_ETHERNET_CSMACD);
    EXPECT_EQ(vst0.MAC, (TMACAddress {0x02, 0xAA, 0, 0, 0, 0x01}));
    // 10000 Mb/s times 1,000,000 gives 10^10 bit/s.
    EXPECT_EQ(vst0.Speed, 10'000'000'000ull); // veth says 10000 Mb/s
    EXPECT_EQ(vst0.OperStatus, IF_OPER_STATUS_OPERATIONAL);
    ASSERT_EQ(vst0.Addresses.size(), 2u);
    EXPECT_EQ(vst0.Addresses[0].IP, Ip(10, 77, 0, 1));
    EXPECT_EQ(vst0.Addresses[0].Mask, Ip(255, 255, 255, 0));
    EXPECT_EQ(vst0.Addresses[1].IP, Ip(10, 77, 1, 1));
    EXPECT_EQ(vst0.Addresses[1].Mask, Ip(255, 255, 0, 0));
    EXPECT_EQ(list.IndexOfIP(Ip(10, 77, 1, 1)), IndexOfName(list, "vst0"));
    EXPECT_EQ(list.IndexOfIP(Ip(10, 78, 0, 1)), IndexOfName(list, "vst1"));
    EXPECT_TRUE(Named(list, "vsx0").Addresses.empty());
    EXPECT_EQ(Named(list, "vsx0").OperStatus, IF_OPER_STATUS_NON_OPERATIONAL); // never set up

    // The MAC cache over the namespace's neighbour table.
    {
        // The fake clock lets the cache's time windows be stepped by hand.
        FakeMonotonicClock clock;
        LinuxArpTable arp;
        CPhysResolutionSvc phys(list, arp, clock);
        int reloads = 0;
        phys.OnRefresh = [&](CPhysResolutionSvc*) { ++reloads; };
        TMACAddress mac {};
        EXPECT_TRUE(phys.ResolveMAC(Ip(10, 77, 0, 50), mac)); // permanent
        EXPECT_EQ(mac, (TMACAddress {0x02, 0, 0, 0, 0, 0x50}));
        EXPECT_TRUE(phys.ResolveMAC(Ip(10, 77, 0, 51), mac)); // stale
        EXPECT_EQ(mac, (TMACAddress {0x02, 0, 0, 0, 0, 0x51}));
        // Both neighbour entries, permanent and stale, were answered without a counted reload.
        EXPECT_EQ(reloads, 0);

        mac = {};
        // The own address is not in the neighbour table: each such miss reloads once (1, then 2)
        // and the answer is the adapter's MAC.
        EXPECT_TRUE(phys.ResolveMAC(Ip(10, 77, 0, 1), mac)); // own address, from the adapter
        EXPECT_EQ(mac, (TMACAddress {0x02, 0xAA, 0, 0, 0, 0x01}));
        EXPECT_EQ(reloads, 1);
        EXPECT_TRUE(phys.ResolveMAC(Ip(10, 78, 0, 1), mac));
        EXPECT_EQ(mac, (TMACAddress {0x02, 0xAA, 0, 0, 0, 0x02}));
        EXPECT_EQ(reloads, 2);
        // 60 units later the same own address gives no further reload.
        clock.Advance(60);
        EXPECT_TRUE(phys.ResolveMAC(Ip(10, 77, 0, 1), mac));
        EXPECT_EQ(reloads, 2);

        // Prefilled so that the check below shows a failed lookup leaves mac untouched.
        mac = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_FALSE(phys.ResolveMAC(Ip(10, 77, 0, 99), mac));
        EXPECT_EQ(mac, (TMACAddress {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));

        IP4 ip = 0;
        EXPECT_TRUE(phys.ResolveIP({0x02, 0, 0, 0, 0, 0x51}, ip));
        EXPECT_EQ(ip, Ip(10, 77, 0, 51));

        RunHere("ip neigh add 10.77.0.52 lladdr 02:00:00:00:00:52 dev vst0 nud permanent");
        // A kernel entry added after the last reload is not seen while the window lasts; 121 units
        // later the lookup reloads and finds it.
        EXPECT_FALSE(phys.ResolveIP({0x02, 0, 0, 0, 0, 0x52}, ip)); // inside the window
        clock.Advance(121);
        EXPECT_TRUE(phys.ResolveIP({0x02, 0, 0, 0, 0, 0x52}, ip));
        EXPECT_EQ(ip, Ip(10, 77, 0, 52));

        RunHere("ip neigh del 10.77.0.50 dev vst0");
        // An explicit Refresh drops the deleted entry whatever the clock says.
        phys.Refresh();
        EXPECT_FALSE(phys.ResolveMAC(Ip(10, 77, 0, 50), mac));
    }

    TNamedChange change;
    list.OnChange = [&](const TIfaceAdds& adds, const TIfaceUpds& upds, const TIfaceDels& dels) {
        // Cleared on each call, so change holds only the latest notification.
        change = {};
        for (int index : adds) {
            TIfaceInfo info;
            list.GetInterface(index, info);
            change.Adds.push_back(info.DeviceName.toStdString());
        }
        for (const TIfaceUpd& upd : upds) {
            change.Upds.push_back(upd.Old->DeviceName.toStdString());
            change.UpdIndices.push_back({upd.NewIndex, upd.OldIndex});
            if (upd.Old->DeviceName == "vst0")
                change.OldVst0Addresses = upd.Old->Addresses.size();
        }
        for (const TIfaceDel& del : dels)
            change.Dels.push_back(del.Old->DeviceName.toStdString());
    };

    // A link set down, and its peer losing its carrier.
    list.SetSelected(IndexOfName(list, "vst0"), true);
    RunHere("ip link set vst1 down");
    // The kernel settles the peer's state a moment later, and says so then: refreshed as its
    // notices would have it refreshed, until it has.
    const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 seconds.
    for (;;) {
        list.Refresh();
        if (Named(list, "vst0").OperStatus == IF_OPER_STATUS_DISCONNECTED || std::chrono::steady_clock::now() > settled)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(change.Adds.empty());
    EXPECT_TRUE(change.Dels.empty());
    // All five links in the latest notification, each keeping its index.
    EXPECT_EQ(change.Upds.size(), 5u);
    for (const auto& [newIndex, oldIndex] : change.UpdIndices)
        EXPECT_EQ(newIndex, oldIndex);
    EXPECT_EQ(Named(list, "vst1").OperStatus, IF_OPER_STATUS_NON_OPERATIONAL);
    EXPECT_EQ(Named(list, "vst0").OperStatus, IF_OPER_STATUS_DISCONNECTED);
    // The selection made before the change survives the update.
    EXPECT_TRUE(Named(list, "vst0").Selected);
    // Brought back up, vst1 gives vst0 its carrier again, checked at the end.
    RunHere("ip link set vst1 up");

    // Links and an address added and removed.
    RunHere("ip link add vsn0 address 02:aa:00:00:00:05 type veth peer name vsn1 address 02:aa:00:00:00:06");
    RunHere("ip addr add 10.79.0.1/24 dev vsn0");
    RunHere("ip link del vsx0");
    RunHere("ip addr del 10.77.1.1/16 dev vst0");
    // One Refresh after four commands, so one notification reports them all; deleting vsx0 also
    // removes its peer vsx1.
    list.Refresh();
    // A veth pair gets its indices in no fixed order: compare the names as sets.
    for (auto* names : {&change.Adds, &change.Dels, &change.Upds})
        std::sort(names->begin(), names->end());
    EXPECT_EQ(change.Adds, (std::vector<std::string> {"vsn0", "vsn1"}));
    EXPECT_EQ(change.Dels, (std::vector<std::string> {"vsx0", "vsx1"}));
    EXPECT_EQ(change.Upds, (std::vector<std::string> {"lo", "vst0", "vst1"}));
    EXPECT_EQ(change.OldVst0Addresses, 2u);
    // 5 - 2 deleted + 2 added = 5.
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(Named(list, "vst0").Addresses.size(), 1u);
    EXPECT_TRUE(Named(list, "vst0").Selected);
    EXPECT_FALSE(Named(list, "vsn0").Selected);
    EXPECT_EQ(list.IndexOfIP(Ip(10, 79, 0, 1)), IndexOfName(list, "vsn0"));
    // The removed address matches no adapter any more, so -1.
    EXPECT_EQ(list.IndexOfIP(Ip(10, 77, 1, 1)), -1);
    EXPECT_EQ(Named(list, "vst0").OperStatus, IF_OPER_STATUS_OPERATIONAL);
}

} // namespace
