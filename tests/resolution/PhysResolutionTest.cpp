/*
 * Tests the service that maps IPv4 addresses to MAC addresses and back through a cached ARP table,
 * using fake adapter, ARP and clock objects that each test sets up and then advances. The ARP
 * table is read once when the service is built. After that, a MAC lookup that misses reloads the
 * table, but at most once per 120 seconds for the same address. A reverse lookup waits 120 seconds
 * after the last reload, whether that reload succeeded or not. A successful reload fires OnRefresh
 * and clears the address's pending stamp. A failed reload throws and leaves the cache empty.
 */
#include "resolution/PhysResolution.h"
#include "platform/InvalidOperation.h"
#include "platform/fake_ArpTable.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_MonotonicClock.h"
#include "platform/linux_ArpTable.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Packs the octets with the first one most significant, so Ip(192, 168, 1, 10) is 0xC0A8010A.
constexpr IP4 Ip(unsigned a, unsigned b, unsigned c, unsigned d) { return (a << 24) | (b << 16) | (c << 8) | d; }

const IP4 kNeighbour = Ip(192, 168, 1, 1);
const IP4 kOwn = Ip(192, 168, 1, 10);
const IP4 kRemote = Ip(8, 8, 8, 8);
const TMACAddress kNeighbourMac {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const TMACAddress kUntouched {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

class PhysResolutionTest : public ::testing::Test {
protected:
    // Gives eth0 the MAC 02:AB:00:00:00:10 and the address kOwn/24, and puts only kNeighbour in
    // the ARP table.
    void SetUp() override
    {
        const std::uint32_t eth0 = Adapters.AddAdapter("eth0");
        Adapters.Adapters.back().Row.PhysAddr = {0x02, 0xAB, 0, 0, 0, 0x10};
        Adapters.AddAddress(eth0, kOwn, Ip(255, 255, 255, 0));
        Arp.AddRow(kNeighbour, {kNeighbourMac.begin(), kNeighbourMac.end()});
        // Made last, once the fake adapter holds its MAC and address.
        Interfaces = std::make_unique<TVestrelInterfaces>(Adapters);
    }

    std::unique_ptr<CPhysResolutionSvc> MakeService()
    {
        auto service = std::make_unique<CPhysResolutionSvc>(*Interfaces, Arp, Clock);
        // Set after construction, so the read made during construction never shows up in
        // Refreshes.
        service->OnRefresh = [this](CPhysResolutionSvc* sender) {
            EXPECT_NE(sender, nullptr);
            ++Refreshes;
        };
        return service;
    }

    FakeInterfaceTable Adapters;
    FakeArpTable Arp;
    FakeMonotonicClock Clock;
    std::unique_ptr<TVestrelInterfaces> Interfaces;
    int Refreshes = 0;
};

TEST_F(PhysResolutionTest, CachedAddressResolvesWithoutReload)
{
    auto service = MakeService();
    EXPECT_EQ(Arp.ReadCount, 1); // loaded while constructed
    TMACAddress mac = kUntouched;
    EXPECT_TRUE(service->ResolveMAC(kNeighbour, mac));
    EXPECT_EQ(mac, kNeighbourMac);
    EXPECT_EQ(Arp.ReadCount, 1);
    EXPECT_EQ(Refreshes, 0);
}

TEST_F(PhysResolutionTest, OwnAddressFallsBackOnTheAdapterWithinTheWindow)
{
    auto service = MakeService();
    const TMACAddress own {0x02, 0xAB, 0, 0, 0, 0x10};
    TMACAddress mac = kUntouched;
    // kOwn has no ARP row. The miss reloads the table, then falls back on eth0's own MAC.
    EXPECT_TRUE(service->ResolveMAC(kOwn, mac));
    EXPECT_EQ(mac, own);
    EXPECT_EQ(Refreshes, 1);

    // The reload at 0 s stamped kOwn, so lookups until 120 s use the adapter's MAC without
    // reloading.
    Clock.Advance(60);
    mac = kUntouched;
    EXPECT_TRUE(service->ResolveMAC(kOwn, mac));
    EXPECT_EQ(mac, own);
    EXPECT_EQ(Refreshes, 1);

    Clock.Advance(60); // exactly 120 s: still inside
    EXPECT_TRUE(service->ResolveMAC(kOwn, mac));
    EXPECT_EQ(Refreshes, 1);

    // At 121 s the window is past, so the miss reloads again.
    Clock.Advance(1);
    EXPECT_TRUE(service->ResolveMAC(kOwn, mac));
    EXPECT_EQ(mac, own);
    EXPECT_EQ(Refreshes, 2);
}

TEST_F(PhysResolutionTest, UnknownRemoteReloadsOncePerWindow)
{
    auto service = MakeService();
    for (int second = 0; second < 300; ++second) {
        TMACAddress mac = kUntouched;
        EXPECT_FALSE(service->ResolveMAC(kRemote, mac));
        EXPECT_EQ(mac, kUntouched);
        Clock.Advance(1);
    }
    // At the first lookup, then at 121 s and 242 s.
    EXPECT_EQ(Refreshes, 3);
    // One read at construction plus the three reloads.
    EXPECT_EQ(Arp.ReadCount, 4);
}

TEST_F(PhysResolutionTest, ReloadThatFindsAPendingAddressClearsIt)
{
    auto service = MakeService();
    TMACAddress mac = kUntouched;
    EXPECT_FALSE(service->ResolveMAC(kRemote, mac));
    Arp.AddRow(kRemote, {1, 2, 3, 4, 5, 6});

    // Within the window the new row is not seen yet...
    Clock.Advance(10);
    // kRemote was stamped at 0 s, so at 10 s its miss does not reload and the new row is not seen.
    EXPECT_FALSE(service->ResolveMAC(kRemote, mac));
    // ...until some other lookup reloads the table.
    EXPECT_FALSE(service->ResolveMAC(Ip(10, 9, 9, 9), mac));
    EXPECT_EQ(Refreshes, 2);
    EXPECT_TRUE(service->ResolveMAC(kRemote, mac));
    EXPECT_EQ(mac, (TMACAddress {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Refreshes, 2);

    // Its pending stamp is gone: once the row disappears, the next miss reloads at once.
    Arp.RemoveRow(kRemote);
    // An explicit reload empties kRemote's row and also fires OnRefresh.
    service->Refresh();
    const int before = Arp.ReadCount;
    EXPECT_FALSE(service->ResolveMAC(kRemote, mac));
    // The earlier hit cleared kRemote's stamp, so this miss reads the table again.
    EXPECT_EQ(Arp.ReadCount, before + 1);
}

TEST_F(PhysResolutionTest, EmptyTableIsASuccessfulReload)
{
    // No rows at all: the reload succeeds with an empty cache, and the lookup misses without
    // touching mac.
    Arp.Rows.clear();
    auto service = MakeService();
    service->Refresh();
    EXPECT_EQ(Refreshes, 1);
    TMACAddress mac = kUntouched;
    EXPECT_FALSE(service->ResolveMAC(kNeighbour, mac));
    EXPECT_EQ(mac, kUntouched);
}

TEST_F(PhysResolutionTest, ResolveIPReloadsOnlyAfterTheWindow)
{
    auto service = MakeService();
    IP4 ip = 0;
    EXPECT_TRUE(service->ResolveIP(kNeighbourMac, ip));
    EXPECT_EQ(ip, kNeighbour);

    const TMACAddress later {0x0A, 0, 0, 0, 0, 0x01};
    Arp.AddRow(Ip(192, 168, 1, 77), {later.begin(), later.end()});
    Clock.Advance(30);
    ip = 7;
    // The row added at 30 s is not visible. ResolveIP does not reload within 120 s of the
    // construction read, and ip keeps 7.
    EXPECT_FALSE(service->ResolveIP(later, ip));
    EXPECT_EQ(ip, 7u);
    EXPECT_EQ(Arp.ReadCount, 1);

    // 30 + 91 = 121 s, just past the window, so this lookup reloads.
    Clock.Advance(91);
    EXPECT_TRUE(service->ResolveIP(later, ip));
    EXPECT_EQ(ip, Ip(192, 168, 1, 77));
    EXPECT_EQ(Arp.ReadCount, 2);

    // The adapters' own MACs are not searched.
    Clock.Advance(121);
    // At 242 s the reverse search reloads, but eth0's MAC is in no ARP row and adapters are not
    // consulted.
    EXPECT_FALSE(service->ResolveIP({0x02, 0xAB, 0, 0, 0, 0x10}, ip));
}

TEST_F(PhysResolutionTest, RowsOfAnyTypeAndLengthAreCachedWithinSixBytes)
{
    // The cache keeps rows of any type, including invalid ones.
    Arp.AddRow(Ip(10, 0, 0, 1), {9, 8, 7, 6, 5, 4}, ARP_ROW_INVALID);
    Arp.AddRow(Ip(10, 0, 0, 2), {0xA1, 0xA2, 0xA3, 0xA4}, ARP_ROW_STATIC);
    std::vector<std::uint8_t> infiniband(20);
    for (std::size_t i = 0; i < infiniband.size(); ++i)
        infiniband[i] = static_cast<std::uint8_t>(0x80 + i);
    Arp.AddRow(Ip(10, 0, 0, 3), infiniband, ARP_ROW_OTHER);
    Arp.AddRow(Ip(10, 0, 0, 4), {}, ARP_ROW_OTHER);
    auto service = MakeService();

    // Four-byte addresses are padded with zeros, the 20-byte one keeps its first six bytes, and
    // the empty one becomes all zeros.
    const std::pair<IP4, TMACAddress> cases[] = {
        {Ip(10, 0, 0, 1), {9, 8, 7, 6, 5, 4}},
        {Ip(10, 0, 0, 2), {0xA1, 0xA2, 0xA3, 0xA4, 0, 0}},
        {Ip(10, 0, 0, 3), {0x80, 0x81, 0x82, 0x83, 0x84, 0x85}},
        {Ip(10, 0, 0, 4), {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& [ip, expected] : cases) {
        TMACAddress mac = kUntouched;
        EXPECT_TRUE(service->ResolveMAC(ip, mac)) << IPToStr(ip).toStdString();
        EXPECT_EQ(mac, expected) << IPToStr(ip).toStdString();
    }
    EXPECT_EQ(Arp.ReadCount, 1);
}

TEST_F(PhysResolutionTest, AddressListedTwiceKeepsTheRowWithAnAddress)
{
    Arp.Rows.clear();
    // The invalid all-zero row comes first and the 2s row comes last, yet the first row carrying
    // an address wins.
    Arp.AddRow(kNeighbour, {0, 0, 0, 0, 0, 0}, ARP_ROW_INVALID);
    Arp.AddRow(kNeighbour, {1, 1, 1, 1, 1, 1});
    Arp.AddRow(kNeighbour, {2, 2, 2, 2, 2, 2});
    auto service = MakeService();
    TMACAddress mac {};
    EXPECT_TRUE(service->ResolveMAC(kNeighbour, mac));
    EXPECT_EQ(mac, (TMACAddress {1, 1, 1, 1, 1, 1}));
}

TEST_F(PhysResolutionTest, ConstructionFailsWithTheResultCode)
{
    Arp.Error = 0x1A;
    try {
        CPhysResolutionSvc service(*Interfaces, Arp, Clock);
        FAIL() << "no error";
    } catch (const EInvalidOperation& error) {
        // The error text ends with the result code as eight uppercase hex digits.
        EXPECT_STREQ(error.what(), "ARP TABLE FAILED, 0000001A");
    }
}

TEST_F(PhysResolutionTest, FailedReloadEmptiesTheCacheAndKeepsRetrying)
{
    auto service = MakeService();
    TMACAddress mac = kUntouched;
    EXPECT_FALSE(service->ResolveMAC(kRemote, mac)); // pending now
    // 121 s after kRemote was stamped, so its next miss may reload.
    Clock.Advance(121);
    Arp.Error = 13;
    EXPECT_THROW(service->ResolveMAC(kRemote, mac), EInvalidOperation);
    // The failed reload throws before OnRefresh, so the count stays at the one from 0 s.
    EXPECT_EQ(Refreshes, 1); // not fired for the failure

    // Cache empty: even the neighbour needs a reload now, and that fails too.
    EXPECT_THROW(service->ResolveMAC(kNeighbour, mac), EInvalidOperation);
    // The pending stamp stayed old, so the remote address tries again at once.
    EXPECT_THROW(service->ResolveMAC(kRemote, mac), EInvalidOperation);
    // Each throwing lookup leaves mac untouched.
    EXPECT_EQ(mac, kUntouched);

    // The reverse search counts the failed reload and waits its window.
    Arp.Error = 0;
    IP4 ip = 0;
    const int reads = Arp.ReadCount;
    // The last reload attempt, though failed, happened at 121 s and the clock has not moved, so
    // the reverse search does not reload and misses in the empty cache.
    EXPECT_FALSE(service->ResolveIP(kNeighbourMac, ip));
    EXPECT_EQ(Arp.ReadCount, reads);

    // kNeighbour has no pending stamp, so this miss reloads, now without error, and finds the row.
    EXPECT_TRUE(service->ResolveMAC(kNeighbour, mac));
    EXPECT_EQ(mac, kNeighbourMac);
}

TEST_F(PhysResolutionTest, SubscriberErrorsReachTheLookup)
{
    auto service = MakeService();
    // Replaces the counting subscriber from MakeService.
    service->OnRefresh = [](CPhysResolutionSvc*) { throw std::runtime_error("refresh"); };
    TMACAddress mac {};
    // The subscriber's exception leaves ResolveMAC unchanged.
    EXPECT_THROW(service->ResolveMAC(kRemote, mac), std::runtime_error);
    // The neighbour is already cached again, which shows the reload finished before the subscriber
    // threw.
    EXPECT_TRUE(service->ResolveMAC(kNeighbour, mac)); // the reload itself was done
}

// The service over the real reader and a table file.
TEST(PhysResolutionFile, ResolvesFromAnArpFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("arp");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Uses the format of the Linux ARP file: a header line, then one row per neighbour with the
    // hardware address in the fourth column.
    file.write("IP address       HW type     Flags       HW address            Mask     Device\n"
               "10.1.0.1         0x1         0x2         00:1b:21:0a:0b:0c     *        eth0\n"
               "10.1.0.2         0x1         0x6         00:1b:21:0a:0b:0d     *        eth0\n"
               "10.1.0.3         0x1         0x0         00:00:00:00:00:00     *        eth0\n");
    file.close();

    FakeInterfaceTable adapters;
    TVestrelInterfaces interfaces(adapters);
    LinuxArpTable arp(path.toStdString());
    FakeMonotonicClock clock;
    CPhysResolutionSvc service(interfaces, arp, clock);
    TMACAddress mac {};
    EXPECT_TRUE(service.ResolveMAC(Ip(10, 1, 0, 2), mac));
    EXPECT_EQ(mac, (TMACAddress {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0D}));
    IP4 ip = 0;
    EXPECT_TRUE(service.ResolveIP({0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C}, ip));
    EXPECT_EQ(ip, Ip(10, 1, 0, 1));

    // With the file gone, the explicit reload fails with the system error code, which appears as
    // 00000002.
    QFile::remove(path);
    clock.Advance(121);
    try {
        service.Refresh();
        FAIL() << "no error";
    } catch (const EInvalidOperation& error) {
        EXPECT_STREQ(error.what(), "ARP TABLE FAILED, 00000002"); // ENOENT
    }
}

} // namespace
