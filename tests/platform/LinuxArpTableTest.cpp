/*
 * Tests the parser that turns the kernel's ARP table text into TArpRow values, and the reader that
 * loads that text from a file. Each row holds the address in network byte order, a type taken from
 * the flags column, the hardware address as bytes of any length, and the device name. Damaged
 * lines are skipped only when their IP address cannot be read. Read() reports an errno value and
 * leaves the vector empty when it fails. The last test builds a network namespace with three known
 * neighbours, so the table is read from a live kernel with rows sure to be there.
 */
#include "platform/linux_ArpTable.h"
#include "platform/linux_FileText.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace {

using Bytes = std::vector<std::uint8_t>;

// inet_addr gives the address in network byte order, which is the form the parser stores in Addr.
std::uint32_t Net(const char* dotted) { return inet_addr(dotted); }

const char kHeader[] = "IP address       HW type     Flags       HW address            Mask     Device\n";

// The first four rows differ only in their flags column, and each maps to a different row type.
// The later rows show that a hardware address keeps its own length: 20 bytes on ib0 and 4 bytes on
// sit1. A hardware address that is not colon-separated hex is kept as an empty byte list, with the
// row still kept.
TEST(ArpTableText, RowsTypesAndAddresses)
{
    const std::string text = std::string(kHeader)
        + "192.168.1.1      0x1         0x2         00:1b:21:0a:0b:0c     *        eth0\n"
          "192.168.1.2      0x1         0x6         02:00:00:00:00:02     *        eth0\n"
          "192.168.1.3      0x1         0x0         00:00:00:00:00:00     *        eth0\n"
          "192.168.1.4      0x1         0xc         00:00:00:00:00:00     *        eth0\n"
          "10.9.0.1         0x20        0x2         80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0e:1b:a1     *        ib0\n"
          "10.8.0.1         0x300       0x2         0a:0b:0c:0d     *        sit1\n"
          "10.7.0.1         0x3         0x2         N0CALL-0     *        ax0\n"
          "192.168.1.5      0x1         0x2         00:1b:21:0a:0b:0f     *        eth0"; // no line end
    const std::vector<TArpRow> rows = ParseArpTable(text);
    ASSERT_EQ(rows.size(), 8u);

    struct Expected {
        const char* Ip;
        std::uint32_t Type;
        Bytes Phys;
        const char* Device;
    };
    const Expected expected[] = {
        {"192.168.1.1", ARP_ROW_DYNAMIC, {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0C}, "eth0"},
        {"192.168.1.2", ARP_ROW_STATIC, {0x02, 0, 0, 0, 0, 0x02}, "eth0"},
        {"192.168.1.3", ARP_ROW_INVALID, {0, 0, 0, 0, 0, 0}, "eth0"},
        {"192.168.1.4", ARP_ROW_OTHER, {0, 0, 0, 0, 0, 0}, "eth0"},
        {"10.9.0.1", ARP_ROW_DYNAMIC, {0x80, 0, 0, 0x48, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x02, 0xC9, 0x03, 0, 0x0E, 0x1B, 0xA1}, "ib0"},
        {"10.8.0.1", ARP_ROW_DYNAMIC, {0x0A, 0x0B, 0x0C, 0x0D}, "sit1"},
        {"10.7.0.1", ARP_ROW_DYNAMIC, {}, "ax0"},
        {"192.168.1.5", ARP_ROW_DYNAMIC, {0x00, 0x1B, 0x21, 0x0A, 0x0B, 0x0F}, "eth0"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Addr, Net(expected[i].Ip)) << i;
        EXPECT_EQ(rows[i].Type, expected[i].Type) << i;
        EXPECT_EQ(rows[i].PhysAddr, expected[i].Phys) << i;
        EXPECT_EQ(rows[i].Device, expected[i].Device) << i;
    }
}

TEST(ArpTableText, DamagedTextSkipsLinesWithoutAnAddress)
{
    // A malformed IP address drops the whole line. That covers an octet of 256, three or five
    // parts, a leading zero, and a NUL byte straight after the address. Blank and whitespace-only
    // lines are skipped as well. An address alone, or an unreadable flags column, still keeps the
    // row.
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {kHeader, 0},
        {"192.168.1.1 0x1 0x2 00:11:22:33:44:55 * eth0\n", 0}, // the first line is always the header
        {std::string(kHeader) + "\n\n   \n", 0},
        {std::string(kHeader) + "192.168.1.256 0x1 0x2 00:11:22:33:44:55 * eth0\n", 0},
        {std::string(kHeader) + "192.168.1 0x1 0x2 00:11:22:33:44:55 * eth0\n", 0},
        {std::string(kHeader) + "192.168.1.1.1 0x1 0x2 00:11:22:33:44:55 * eth0\n", 0},
        {std::string(kHeader) + "0192.168.1.1 0x1\n", 0},
        {std::string(kHeader) + "192.168.1.1\n", 1}, // cut short: kept, with nothing known
        {std::string(kHeader) + "192.168.1.1 0x1 junk 00:11:22:33:44:55\r\n", 1},
        {std::string(kHeader) + std::string("10.0.0.1\0 0x1", 13), 0},
    };
    for (const auto& [text, count] : cases)
        EXPECT_EQ(ParseArpTable(text).size(), count) << '"' << text << '"';

    const auto cut = ParseArpTable(std::string(kHeader) + "192.168.1.1\n");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_TRUE(cut[0].PhysAddr.empty());
    // With no flags column to read, the cut-short row falls back to ARP_ROW_OTHER.
    EXPECT_EQ(cut[0].Type, ARP_ROW_OTHER);
}

TEST(LinuxArpTableFile, ReadsAFileAndReportsAMissingOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("arp");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kHeader);
    // More than one read buffer, so the one-pass read has to loop.
    for (int i = 0; i < 1000; ++i)
        file.write(QStringLiteral("10.0.%1.%2      0x1         0x2         02:00:00:00:%3:%4     *        eth0\n")
                       .arg(i / 256).arg(i % 256).arg(i / 256, 2, 16, QLatin1Char('0')).arg(i % 256, 2, 16, QLatin1Char('0'))
                       .toLatin1());
    file.close();

    std::vector<TArpRow> rows;
    ASSERT_EQ(LinuxArpTable(path.toStdString()).Read(rows), 0);
    ASSERT_EQ(rows.size(), 1000u);
    EXPECT_EQ(rows[999].Addr, Net("10.0.3.231"));
    EXPECT_EQ(rows[999].PhysAddr, (Bytes {0x02, 0, 0, 0, 0x03, 0xE7}));

    EXPECT_EQ(LinuxArpTable(dir.filePath("none").toStdString()).Read(rows), ENOENT);
    EXPECT_TRUE(rows.empty());
    // The vector is filled before the failing read, so the check below shows that Read clears it
    // even when the read itself fails.
    rows.resize(3);
    EXPECT_EQ(LinuxArpTable(dir.path().toStdString()).Read(rows), EISDIR); // opens, then fails to read
    EXPECT_TRUE(rows.empty());
}

// The machine's own table over a namespace the test makes, so that rows are sure to exist:
// neighbours of every kind the kernel keeps, read back exactly.
TEST(LinuxArpTableMachine, ReadsEveryRowOfProc)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to create a network namespace";
    // Adding the process id to the name keeps concurrent runs from sharing a namespace.
    const QString ns = "nharp" + QString::number(getpid());
    const auto run = [](const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("ip", args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const auto ip = [&](const QStringList& args) { return run(QStringList{"-n", ns} + args); };
    run({"netns", "del", ns}); // a leftover of a killed run
    ASSERT_TRUE(run({"netns", "add", ns}));
    // The destructor deletes the namespace on every exit, including an early return from a failed
    // ASSERT.
    struct Removal {
        std::function<bool(const QStringList&)> Run;
        QString Ns;
        ~Removal() { Run({"netns", "del", Ns}); }
    } removal{run, ns};
    ASSERT_TRUE(ip({"link", "add", "nha0", "type", "veth", "peer", "name", "nha1"}));
    ASSERT_TRUE(ip({"addr", "add", "10.77.0.1/24", "dev", "nha0"}));
    ASSERT_TRUE(ip({"link", "set", "nha0", "up"}));
    ASSERT_TRUE(ip({"link", "set", "nha1", "up"}));
    // The three neighbour states, permanent, reachable and incomplete, are expected back as
    // STATIC, DYNAMIC and INVALID. An incomplete neighbour has no link-layer address, so it reads
    // as six zero bytes.
    ASSERT_TRUE(ip({"neigh", "add", "10.77.0.2", "lladdr", "02:00:00:00:00:02", "dev", "nha0", "nud", "permanent"}));
    ASSERT_TRUE(ip({"neigh", "add", "10.77.0.3", "lladdr", "02:00:00:00:00:03", "dev", "nha0", "nud", "reachable"}));
    ASSERT_TRUE(ip({"neigh", "add", "10.77.0.4", "dev", "nha0", "nud", "incomplete"}));

    // /proc/net follows the namespace of the process's main thread, which runs the tests.
    ASSERT_EQ(gettid(), getpid());
    const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int inside = open(("/run/netns/" + ns).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(home, 0);
    ASSERT_GE(inside, 0);
    // setns moves only the calling thread. The file is read both as raw text and through
    // LinuxArpTable while inside, then the thread switches back before any ASSERT can return
    // early.
    ASSERT_EQ(setns(inside, CLONE_NEWNET), 0);
    std::string text;
    const int readText = ReadWholeFile("/proc/net/arp", text);
    std::vector<TArpRow> rows;
    const int readRows = LinuxArpTable().Read(rows);
    EXPECT_EQ(setns(home, CLONE_NEWNET), 0);
    close(home);
    close(inside);

    ASSERT_EQ(readText, 0);
    ASSERT_EQ(readRows, 0);
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // Every line after the header must become exactly one row.
    EXPECT_EQ(rows.size(), lines - 1) << text;
    // The rows are sorted by host-order value so that the comparison with the expected list does
    // not depend on the order the kernel lists them in.
    std::sort(rows.begin(), rows.end(), [](const TArpRow& a, const TArpRow& b) { return ntohl(a.Addr) < ntohl(b.Addr); });
    ASSERT_EQ(rows.size(), 3u) << text;
    const struct {
        const char* Ip;
        std::uint32_t Type;
        Bytes Phys;
    } expected[] = {
        {"10.77.0.2", ARP_ROW_STATIC, {0x02, 0, 0, 0, 0, 0x02}},
        {"10.77.0.3", ARP_ROW_DYNAMIC, {0x02, 0, 0, 0, 0, 0x03}},
        {"10.77.0.4", ARP_ROW_INVALID, {0, 0, 0, 0, 0, 0}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Addr, Net(expected[i].Ip)) << i;
        EXPECT_EQ(rows[i].Type, expected[i].Type) << i << "\n" << text;
        EXPECT_EQ(rows[i].PhysAddr, expected[i].Phys) << i;
        EXPECT_EQ(rows[i].Device, "nha0") << i;
    }
}

} // namespace
