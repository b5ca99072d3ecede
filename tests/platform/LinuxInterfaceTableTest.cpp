/*
 * Tests the Linux interface table in three layers. First come the pure parsers of sysfs text
 * (hardware address, integer, hardware type, speed, operational status), checked on fixed cases.
 * Next comes LinuxInterfaceTable over a temporary sysfs-like folder and a scripted
 * getifaddrs-style source, then the real machine, then, as root, throwaway network namespaces. The
 * fixture pairs link folders with TIfAddrsEntry values: link entries (IsLink true, with index and
 * live flags) and address entries (IsLink false, with address and mask). ReadInterfaces, ReadRow
 * and ReadAddresses combine the two, and the namespace tests compare a long-lived table with fresh
 * snapshots after real kernel changes.
 */
#include "platform/linux_FileText.h"
#include "platform/linux_InterfaceTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/NetnsLink.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <map>
#include <net/if.h>
#include <sys/ioctl.h>
#include <thread>
#include <tuple>

namespace {

using Bytes = std::vector<std::uint8_t>;

// inet_addr gives the address in network byte order, so every expected Addr and Mask in this file
// is compared in that order.
std::uint32_t Net(const char* dotted) { return inet_addr(dotted); }

TEST(SysfsValues, HardwareAddresses)
{
    // An empty or newline-only text gives an empty address, not nullopt, and a single byte is
    // accepted. A short last group, a trailing colon, dashes, a non-hex digit or a lone colon
    // refuse the whole text.
    const std::pair<const char*, std::optional<Bytes>> cases[] = {
        {"02:fc:00:00:00:01\n", Bytes {0x02, 0xFC, 0, 0, 0, 0x01}},
        {"AA:BB:CC:DD:EE:FF", Bytes {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
        {"00:00:00:00", Bytes {0, 0, 0, 0}}, // an IPv4 tunnel
        {"", Bytes {}},
        {"\n", Bytes {}},
        {"0a", Bytes {0x0A}},
        {"02:fc:00:00:00:0", std::nullopt},
        {"02:fc:00:00:00:01:", std::nullopt},
        {"02-fc-00-00-00-01", std::nullopt},
        {"0g:00", std::nullopt},
        {":", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseHardwareAddress(text), expected) << '"' << text << '"';

    // Twenty colon-separated groups, "80:81:...:89:80:...:89", must parse to twenty bytes.
    std::string infiniband;
    for (int i = 0; i < 20; ++i)
        infiniband += (i ? ":" : "") + std::string("8") + static_cast<char>('0' + i % 10);
    ASSERT_TRUE(ParseHardwareAddress(infiniband).has_value());
    EXPECT_EQ(ParseHardwareAddress(infiniband)->size(), 20u);

    // Thirty-three zero groups are more than the parser takes, so this gives nullopt while the
    // twenty groups above were accepted.
    std::string tooLong = "00";
    for (int i = 1; i < 33; ++i)
        tooLong += ":00";
    EXPECT_EQ(ParseHardwareAddress(tooLong), std::nullopt);
}

TEST(SysfsValues, Integers)
{
    // Hex is accepted with 0x or 0X, a minus sign only before decimal digits, and surrounding
    // blanks or a trailing newline are ignored. A bare prefix or sign, trailing letters, a
    // negative hex value and a value beyond long long all give nullopt.
    const std::pair<const char*, std::optional<long long>> cases[] = {
        {"1\n", 1}, {"772", 772}, {"-1\n", -1}, {"0x1003\n", 0x1003}, {"0X9", 9},
        {"", std::nullopt}, {"0x", std::nullopt}, {"-", std::nullopt}, {"12a", std::nullopt},
        {"99999999999999999999", std::nullopt}, {" 42 ", 42}, {"-0x5", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseSysfsInteger(text), expected) << '"' << text << '"';
}

TEST(SysfsValues, HardwareTypes)
{
    // Pairs of a sysfs hardware type and the interface type expected for it. Every type not
    // mapped, the negative one included, gives IF_TYPE_OTHER; 32 is the type ib0 has in the
    // fixture below.
    const std::pair<long long, std::uint32_t> cases[] = {
        {1, 6}, {772, 24}, {512, 23}, {256, 28}, {800, 9}, {774, 15},
        {776, IF_TYPE_OTHER}, {65534, IF_TYPE_OTHER}, {32, IF_TYPE_OTHER}, {-1, IF_TYPE_OTHER},
    };
    for (const auto& [hardware, type] : cases)
        EXPECT_EQ(InterfaceTypeOfHardware(hardware), type) << hardware;
}

TEST(SysfsValues, SpeedsAreSixtyFourBit)
{
    // Sysfs gives Mbit/s and the result is bit/s, so "400000" becomes 400,000 × 1,000,000 =
    // 4×10^11. Negative, zero, non-numeric and unreadable texts give 0. 99,999,999,999,999 × 10^6
    // ≈ 10^20 exceeds the 64-bit maximum of about 1.8×10^19, so it gives 0 too.
    const std::pair<std::optional<std::string_view>, std::uint64_t> cases[] = {
        {"100\n", 100'000'000ull},
        {"10000\n", 10'000'000'000ull},
        {"400000", 400'000'000'000ull},
        {"-1\n", 0}, {"0", 0}, {"fast", 0}, {std::nullopt, 0},
        {"99999999999999", 0}, // would not fit 64 bits as bit/s
    };
    for (const auto& [text, speed] : cases)
        EXPECT_EQ(LinkSpeedOfText(text), speed) << (text ? std::string(*text) : "unreadable");
}

TEST(SysfsValues, OperationalStatus)
{
    // One case: the operstate text, whether IFF_UP is set, whether the link runs, and the expected
    // status number.
    struct Case {
        const char* Operstate;
        bool Up, Running;
        std::uint32_t Status;
    };
    // Up false gives 0 whatever the operstate says, even "up" with Running. "unknown" is decided
    // by Running: it matches "up" (5) when running and "down" (2) when not. "testing" and
    // "notpresent" keep their own values even when up and running.
    const Case cases[] = {
        {"up\n", true, true, 5},
        {"unknown\n", true, true, 5},
        {"unknown", true, false, 2},
        {"unknown", false, false, 0},
        {"dormant", true, false, 3},
        {"down", true, false, 2},
        {"lowerlayerdown", true, false, 2},
        {"testing", true, true, 1},
        {"notpresent", true, true, 0},
        {"down", false, false, 0}, // administratively down
        {"up", false, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OperStatusOfLink(c.Operstate, c.Up, c.Running), c.Status) << c.Operstate << c.Up << c.Running;
}

// A sysfs-like folder of links and the getifaddrs entries that go with it.
class SysfsFixture : public ::testing::Test {
protected:
    // Makes a folder named after the link under Dir and writes each map entry as a file of that
    // name, with the text written verbatim. An ASSERT here returns only from this helper, so SetUp
    // carries on after a failure.
    void Link(const char* name, std::map<std::string, std::string> files)
    {
        ASSERT_TRUE(QDir(Dir.path()).mkpath(name));
        for (const auto& [file, text] : files) {
            QFile out(Dir.filePath(QString(name) + "/" + QString::fromStdString(file)));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(text.data(), static_cast<qint64>(text.size()));
        }
    }

    // lo gets a carrier file but no speed, eth0 a speed, ib0 a 20-byte address and speed -1, and
    // tun0 no address file. The snapshot lists links out of index order, gives gone0 a link entry
    // but no folder, and gives "eth0:1" only an address entry.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Link("lo", {{"type", "772\n"}, {"flags", "0x9\n"}, {"operstate", "unknown\n"},
                    {"address", "00:00:00:00:00:00\n"}, {"carrier", "1\n"}});
        Link("eth0", {{"type", "1\n"}, {"flags", "0x1003\n"}, {"operstate", "up\n"},
                      {"address", "02:fc:00:00:00:01\n"}, {"speed", "10000\n"}});
        Link("eth1", {{"type", "1\n"}, {"flags", "0x1002\n"}, {"operstate", "down\n"},
                      {"address", "02:fc:00:00:00:02\n"}});
        Link("ib0", {{"type", "32\n"}, {"flags", "0x1043\n"}, {"operstate", "dormant\n"},
                     {"speed", "-1\n"},
                     {"address", "80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0e:1b:a1\n"}});
        Link("tun0", {{"type", "65534\n"}, {"flags", "0x1091\n"}, {"operstate", "unknown\n"}});
        // Live flags carry IFF_RUNNING; the sysfs flags never do.
        Snapshot = {
            {"eth0", true, 4, IFF_UP | IFF_RUNNING | IFF_BROADCAST, 0, 0},
            {"lo", true, 1, IFF_UP | IFF_LOOPBACK | IFF_RUNNING, 0, 0},
            {"tun0", true, 9, IFF_UP | IFF_POINTOPOINT, 0, 0},
            {"eth1", true, 5, IFF_BROADCAST, 0, 0},
            {"ib0", true, 7, IFF_UP | IFF_RUNNING, 0, 0},
            {"gone0", true, 12, IFF_UP, 0, 0}, // no sysfs folder: vanished meanwhile
            {"lo", false, 0, 0, Net("127.0.0.1"), Net("255.0.0.0")},
            {"eth0", false, 0, 0, Net("192.168.1.10"), Net("255.255.255.0")},
            {"eth0:1", false, 0, 0, Net("10.20.0.1"), Net("255.255.0.0")},
            {"eth1", false, 0, 0, Net("172.16.0.1"), Net("255.240.0.0")},
        };
    }

    LinuxInterfaceTable Table()
    {
        // The source copies Snapshot at call time and returns SourceError, so a test scripts what
        // the table sees by changing either before it reads.
        return LinuxInterfaceTable(Dir.path().toStdString(), [this](std::vector<TIfAddrsEntry>& entries) {
            entries = Snapshot;
            return SourceError;
        });
    }

    // Root of the fake sysfs handed to the table; it is removed with the fixture.
    QTemporaryDir Dir;
    std::vector<TIfAddrsEntry> Snapshot;
    int SourceError = 0;
};

// The snapshot lists eth0 first, yet the list comes out sorted by index. It includes gone0 though
// gone0 has no folder, and it has no link for the "eth0:1" address entry.
TEST_F(SysfsFixture, InterfacesInIndexOrder)
{
    auto table = Table();
    std::vector<TInterfaceEntry> entries;
    ASSERT_EQ(table.ReadInterfaces(entries), 0);
    std::vector<std::pair<std::uint32_t, QString>> got;
    for (const auto& entry : entries)
        got.push_back({entry.Index, entry.Name});
    EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, QString>> {
                       {1, "lo"}, {4, "eth0"}, {5, "eth1"}, {7, "ib0"}, {9, "tun0"}, {12, "gone0"}}));
}

TEST_F(SysfsFixture, RowsMapTypeSpeedStatusAndAddress)
{
    auto table = Table();
    std::vector<TInterfaceEntry> entries;
    ASSERT_EQ(table.ReadInterfaces(entries), 0);
    struct Expected {
        std::uint32_t Index;
        std::uint32_t Type;
        std::uint64_t Speed;
        std::array<std::uint8_t, 6> Mac;
        std::uint32_t Status;
    };
    // ib0's 20-byte address is kept as its first six bytes only. lo's all-zero address and tun0's
    // missing address file give a zero MAC, and a missing speed or "-1" gives 0.
    const Expected cases[] = {
        {1, IF_TYPE_SOFTWARE_LOOPBACK, 0, {}, IF_OPER_STATUS_OPERATIONAL},
        {4, IF_TYPE_ETHERNET_CSMACD, 10'000'000'000ull, {0x02, 0xFC, 0, 0, 0, 0x01}, IF_OPER_STATUS_OPERATIONAL},
        {5, IF_TYPE_ETHERNET_CSMACD, 0, {0x02, 0xFC, 0, 0, 0, 0x02}, IF_OPER_STATUS_NON_OPERATIONAL},
        {7, IF_TYPE_OTHER, 0, {0x80, 0, 0, 0x48, 0xFE, 0x80}, IF_OPER_STATUS_CONNECTING},
        {9, IF_TYPE_OTHER, 0, {}, IF_OPER_STATUS_DISCONNECTED},
    };
    for (const Expected& c : cases) {
        TInterfaceRow row;
        ASSERT_EQ(table.ReadRow(c.Index, row), 0) << c.Index;
        EXPECT_EQ(row.Type, c.Type) << c.Index;
        EXPECT_EQ(row.Speed, c.Speed) << c.Index;
        EXPECT_EQ(row.PhysAddr, c.Mac) << c.Index;
        EXPECT_EQ(row.OperStatus, c.Status) << c.Index;
    }
    // gone0 is listed but has no folder, and 99 is no link at all. Both give ENODEV and leave the
    // passed row untouched, as the kept Description shows.
    TInterfaceRow row;
    row.Description = "kept";
    EXPECT_EQ(table.ReadRow(12, row), ENODEV);
    EXPECT_EQ(table.ReadRow(99, row), ENODEV);
    EXPECT_EQ(row.Description, "kept");
}

TEST_F(SysfsFixture, RunningFromTheCarrierFileWhenLiveFlagsLackIt)
{
    // Snapshot[1] is lo. With IFF_RUNNING gone from its live flags, the "1" in lo's carrier file
    // must still make operstate "unknown" read as operational, where OperStatusOfLink("unknown",
    // true, false) alone gives 2.
    Snapshot[1].Flags = IFF_UP | IFF_LOOPBACK; // lo, as a sysfs-only view would see it
    auto table = Table();
    std::vector<TInterfaceEntry> entries;
    ASSERT_EQ(table.ReadInterfaces(entries), 0);
    TInterfaceRow row;
    ASSERT_EQ(table.ReadRow(1, row), 0);
    EXPECT_EQ(row.OperStatus, IF_OPER_STATUS_OPERATIONAL);
}

TEST_F(SysfsFixture, AddressesGoToTheirLinkLabelsIncluded)
{
    auto table = Table();
    std::vector<TAddressRow> rows;
    // Rows keep the snapshot's address order. "eth0:1" is a label, so it takes the index of eth0,
    // the name before the colon, and masks pass through unchanged.
    ASSERT_EQ(table.ReadAddresses(rows), 0);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].Addr, Net("127.0.0.1"));
    EXPECT_EQ(rows[0].Index, 1u);
    EXPECT_EQ(rows[0].Mask, Net("255.0.0.0"));
    EXPECT_EQ(rows[1].Index, 4u);
    EXPECT_EQ(rows[2].Addr, Net("10.20.0.1"));
    EXPECT_EQ(rows[2].Index, 4u); // "eth0:1"
    EXPECT_EQ(rows[3].Index, 5u);
}

TEST_F(SysfsFixture, SourceFailureIsReported)
{
    // With the source failing, both reads return its error and empty the prefilled vectors instead
    // of keeping stale rows.
    SourceError = ENOBUFS;
    auto table = Table();
    std::vector<TInterfaceEntry> entries {{1, "stale"}};
    std::vector<TAddressRow> rows {{1, 1, 1}};
    EXPECT_EQ(table.ReadInterfaces(entries), ENOBUFS);
    EXPECT_EQ(table.ReadAddresses(rows), ENOBUFS);
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(rows.empty());
}

// The real tables of this machine (of the test's own network namespace).
TEST(LinuxInterfaceTableMachine, ListsTheLinksOfSysfsWithLoopbackRunning)
{
    // Default construction reads this machine's sysfs and address source. The list must match the
    // /sys/class/net folders by count and by name, and each index must equal what if_nametoindex
    // gives.
    LinuxInterfaceTable table;
    std::vector<TInterfaceEntry> entries;
    ASSERT_EQ(table.ReadInterfaces(entries), 0);
    const QStringList folders = QDir("/sys/class/net").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(folders.size()));
    std::uint32_t loopback = 0;
    for (const TInterfaceEntry& entry : entries) {
        EXPECT_TRUE(folders.contains(entry.Name)) << entry.Name.toStdString();
        EXPECT_EQ(entry.Index, if_nametoindex(entry.Name.toUtf8().constData()));
        TInterfaceRow row;
        ASSERT_EQ(table.ReadRow(entry.Index, row), 0);
        EXPECT_EQ(row.Description, entry.Name);
        // The loopback link is found by its type, not by its name.
        if (row.Type == IF_TYPE_SOFTWARE_LOOPBACK)
            loopback = entry.Index;
    }
    ASSERT_NE(loopback, 0u) << "no loopback link";
    TInterfaceRow row;
    ASSERT_EQ(table.ReadRow(loopback, row), 0);
    std::string flagsText;
    ASSERT_EQ(ReadWholeFile("/sys/class/net/lo/flags", flagsText), 0);
    const bool loopbackUp = (ParseSysfsInteger(flagsText).value_or(0) & IFF_UP) != 0;
    if (loopbackUp) {
        EXPECT_GE(row.OperStatus, IF_OPER_STATUS_CONNECTED); // so it can be captured
    }

    std::vector<TAddressRow> rows;
    ASSERT_EQ(table.ReadAddresses(rows), 0);
    bool loopbackAddress = false;
    for (const TAddressRow& address : rows) {
        // Every address row must carry a nonzero link index.
        EXPECT_NE(address.Index, 0u);
        loopbackAddress = loopbackAddress || (address.Addr == Net("127.0.0.1") && address.Index == loopback);
    }
    EXPECT_TRUE(loopbackAddress || !loopbackUp);
}

// getifaddrs gives the link entry of a tun device (ppp, WireGuard: any link without a
// link-layer address) no address at all, so not even its index: the link is still one, and
// its IPv4 address belongs to it.
TEST(LinuxInterfaceTable, LinkWithoutHardwareAddressIsListedWithItsAddress)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: a network namespace and a tun device";
    // The process id, at most five digits, is added to the namespace and device names; "tl" plus
    // the tag stays well within IFNAMSIZ.
    const QString tag = QString::number(getpid() % 100000);
    const QString ns = "tunlist-" + tag, tun = "tl" + tag;
    ASSERT_EQ(Shell("ip netns add " + ns), 0);
    // TDrop deletes the namespace whenever the test leaves, including through an ASSERT failure
    // after this point.
    struct TDrop {
        QString Ns;
        ~TDrop() { Shell("ip netns del " + Ns); }
    } drop {ns};
    std::vector<TIfAddrsEntry> entries;
    int result = -1, fd = -1;
    std::uint32_t index = 0;
    // The work runs on a separate thread that is joined before any check. Every failure inside
    // returns early and leaves index at 0, so the ASSERT after the join reports it.
    std::thread inside([&] {
        if (!EnterNetns(ns))
            return;
        // TUNSETIFF with IFF_TUN | IFF_NO_PI creates a tun device of the given name tied to fd.
        // The device lasts only while fd is open, so fd is closed only after the thread has read
        // the entries.
        fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        ifreq request {};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        qstrncpy(request.ifr_name, tun.toLatin1().constData(), IFNAMSIZ);
        if (fd < 0 || ioctl(fd, TUNSETIFF, &request) != 0)
            return;
        // if_nametoindex and ReadSystemIfAddrs run on the thread that entered the namespace, after
        // the address is added and the link is set up.
        if (Shell(QString("ip -n %1 addr add 10.95.0.1/24 dev %2 && ip -n %1 link set %2 up").arg(ns, tun)) != 0)
            return;
        index = if_nametoindex(tun.toLatin1().constData());
        result = ReadSystemIfAddrs(entries);
    });
    inside.join();
    if (fd >= 0)
        close(fd);
    ASSERT_NE(index, 0u) << "no tun device could be made";
    ASSERT_EQ(result, 0);
    const auto link = std::find_if(entries.begin(), entries.end(),
                                   [&](const TIfAddrsEntry& e) { return e.IsLink && e.Name == tun.toStdString(); });
    ASSERT_NE(link, entries.end()) << "the tun link is listed";
    EXPECT_EQ(link->IfIndex, index);
    EXPECT_NE(link->Flags & IFF_UP, 0u);
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const TIfAddrsEntry& e) {
        return !e.IsLink && e.Name == tun.toStdString() && e.Addr == Net("10.95.0.1") && e.Mask == Net("255.255.255.0");
    }));
}

// On a machine where containers come and go, a read follows the kernel's notices instead of
// listing every link again: after each change the list and the addresses are what a whole
// snapshot of that moment gives, and no snapshot was taken after the first read.
TEST(LinuxInterfaceTable, FollowsTheKernelsNoticesAndAgreesWithASnapshot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: a network namespace and veth pairs";
    const QString tag = QString::number(getpid() % 100000);
    const QString ns = "tabfollow-" + tag;
    ASSERT_EQ(Shell("ip netns add " + ns), 0);
    struct TDrop {
        QString Ns;
        ~TDrop() { Shell("ip netns del " + Ns); }
    } drop {ns};
    const QString ip = "ip -n " + ns + " ";
    // Forty "link add" lines go into a file run by ip -batch, which makes eighty veth links in one
    // step.
    QString batch;
    for (int i = 0; i < 40; ++i)
        batch += QString("link add f%1 type veth peer name f%1p\n").arg(i);
    QTemporaryDir dir;
    QFile file(dir.filePath("links"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(batch.toLatin1());
    file.close();
    // Each step changes the namespace in one way the followed table must track. The steps make
    // links, bring them up, and add addresses, including a label f2:7 and a peer address. Then
    // they remove an address, rename a link, delete a link that carries addresses, and reuse a
    // deleted link's name.
    const struct {
        const char* what;
        QString command;
    } steps[] = {
        {"forty pairs made", ip + "-batch " + file.fileName()},
        {"links up", ip + "link set f1 up && " + ip + "link set f1p up && " + ip + "link set lo up"},
        {"addresses added", ip + "addr add 10.81.0.1/24 dev f1 && " + ip + "addr add 10.81.1.1/32 dev f1 && " + ip
                                + "addr add 10.81.2.1/16 dev f2 label f2:7 && " + ip + "addr add 10.81.3.1 peer 10.81.3.2 dev f3"},
        {"an address removed", ip + "addr del 10.81.1.1/32 dev f1"},
        {"a link renamed", ip + "link set f4 name g4"},
        {"a link with addresses deleted", ip + "link del f2"},
        {"a link made again under its name", ip + "link del f1 && " + ip + "link add f1 type veth peer name f1p && " + ip
                                                 + "addr add 10.81.0.1/24 dev f1"},
    };
    // Entries are compared in the order read, so the followed table must keep the same order as a
    // fresh one. Addresses are sorted first, so only their set matters.
    const auto entriesOf = [](LinuxInterfaceTable& table) {
        std::vector<TInterfaceEntry> entries;
        EXPECT_EQ(table.ReadInterfaces(entries), 0);
        std::vector<std::pair<std::uint32_t, QString>> links;
        for (const TInterfaceEntry& entry : entries)
            links.emplace_back(entry.Index, entry.Name);
        return links;
    };
    const auto addressesOf = [](LinuxInterfaceTable& table) {
        std::vector<TAddressRow> rows;
        EXPECT_EQ(table.ReadAddresses(rows), 0);
        std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> addresses;
        for (const TAddressRow& row : rows)
            addresses.emplace_back(row.Index, row.Addr, row.Mask);
        std::sort(addresses.begin(), addresses.end());
        return addresses;
    };
    // Stays -1 if the thread never reaches the end, which then fails the check against 1.
    int snapshots = -1;
    std::thread inside([&] {
        if (!EnterNetns(ns))
            return;
        // Built once and read once before the steps; that first read is the table's one snapshot.
        LinuxInterfaceTable table;
        entriesOf(table);
        for (const auto& step : steps) {
            // An ASSERT failure here ends only the thread's lambda and skips the remaining steps.
            ASSERT_EQ(Shell(step.command), 0) << step.what;
            // A fresh table, read once, gives the whole snapshot of this moment to compare
            // against.
            LinuxInterfaceTable snapshot("/sys/class/net", ReadSystemIfAddrs);
            EXPECT_EQ(entriesOf(table), entriesOf(snapshot)) << step.what;
            EXPECT_EQ(addressesOf(table), addressesOf(snapshot)) << step.what;
        }
        snapshots = table.Snapshots();
    });
    inside.join();
    // A count of exactly 1 means every read after the first followed the kernel's notices.
    EXPECT_EQ(snapshots, 1);
}

} // namespace
