#include "platform/linux_ArpTable.h"
#include "platform/linux_FileText.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Net(const char* dotted) { return inet_addr(dotted); }

const char kHeader[] = "IP address       HW type     Flags       HW address            Mask     Device\n";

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
    rows.resize(3);
    EXPECT_EQ(LinuxArpTable(dir.path().toStdString()).Read(rows), EISDIR); // opens, then fails to read
    EXPECT_TRUE(rows.empty());
}

TEST(LinuxArpTableMachine, ReadsEveryRowOfProc)
{
    std::string text;
    ASSERT_EQ(ReadWholeFile("/proc/net/arp", text), 0);
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    std::vector<TArpRow> rows;
    ASSERT_EQ(LinuxArpTable().Read(rows), 0);
    // The table can change between the two reads; a row or two of difference is fine.
    EXPECT_NEAR(static_cast<double>(rows.size()), static_cast<double>(lines - 1), 2.0);
    for (const TArpRow& row : rows)
        EXPECT_LE(row.PhysAddr.size(), 32u);
}

} // namespace
