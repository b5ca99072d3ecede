/*
 * Tests LinuxConnectionTables and its free parsing functions against fixture files of kernel text
 * kept beside this source, against live loopback sockets, and against rows fed by FakeSocketDiag.
 * The text tests trace /proc-style TCP, UDP and snmp text through ParseTcpTable, ParseUdpTable and
 * the statistics parsers: numeric sort order, kernel state mapping, skipped damaged lines, snmp
 * columns matched by name and values wrapping at 32 bits. The socket tests move the thread into a
 * namespace of its own so that diagnostics and /proc list exactly this test's sockets. The fake
 * tests check that statistics reuse the last dump, that every read shows its own dump, and which
 * dump errors switch to /proc permanently.
 */
#include "platform/linux_ConnectionTables.h"
#include "platform/fake_SocketDiag.h"
#include "platform/linux_FileText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// inet_addr and htons both give network byte order, the order the table rows hold, so expected
// rows compare directly with parsed ones; Port(22) is the 16-bit network value widened to 32 bits.
std::uint32_t Net(const char* dotted) { return inet_addr(dotted); }
std::uint32_t Port(int port) { return htons(static_cast<std::uint16_t>(port)); }

// Local address and port, remote address and port of a TCP row, in network order.
using TTcpEnds = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

TTcpEnds Ends(const MIB_TCPROW& row) { return {row.dwLocalAddr, row.dwLocalPort, row.dwRemoteAddr, row.dwRemotePort}; }

// Swaps the two ends: applied to a loopback client's ends it gives the ends of the server-side
// socket of the same connection.
TTcpEnds Reversed(const TTcpEnds& ends) { return {std::get<2>(ends), std::get<3>(ends), std::get<0>(ends), std::get<1>(ends)}; }

// True when some row matches both ends and the state exactly; the namespace test polls it until
// the closed connection's two sockets reach their expected states.
bool HasRow(const MIB_TCPTABLE& table, const TTcpEnds& ends, std::uint32_t state)
{
    return std::any_of(table.table.begin(), table.table.end(),
        [&](const MIB_TCPROW& r) { return Ends(r) == ends && r.dwState == state; });
}

// The kernel files kept beside this test.
std::string FixtureFolder()
{
    // The fixture folder comes from the source path, not the working directory; if __FILE__ holds
    // no '/', rfind gives npos and the whole name is kept before "/proc_net".
    std::string file = __FILE__;
    return file.substr(0, file.rfind('/')) + "/proc_net";
}

// The text of one of those files.
std::string ProcText(const char* name)
{
    std::string text;
    // EXPECT rather than ASSERT, so a failed read still returns, with whatever text the call left
    // behind.
    EXPECT_EQ(ReadWholeFile(FixtureFolder() + "/" + name, text), 0);
    return text;
}

// The column header that /proc/net/tcp begins with; SortOrderComparesNumbersNotBytes shows that it
// yields no row.
const char kTcpHeader[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

TEST(ConnectionTablesText, TcpRowsFromTheFixtureAreSortedByBothEnds)
{
    LinuxConnectionTables tables(FixtureFolder());
    MIB_TCPTABLE table;
    ASSERT_EQ(tables.GetTcpTable(table), 0);
    const std::vector<MIB_TCPROW> expected = {
        {MIB_TCP_STATE_LISTEN, Net("0.0.0.0"), Port(22), Net("0.0.0.0"), Port(0)},
        {MIB_TCP_STATE_ESTAB, Net("10.0.2.15"), Port(22), Net("10.0.2.2"), Port(49828)},
        {MIB_TCP_STATE_TIME_WAIT, Net("10.0.2.15"), Port(445), Net("10.0.2.110"), Port(54321)},
        {MIB_TCP_STATE_LISTEN, Net("127.0.0.1"), Port(631), Net("0.0.0.0"), Port(0)},
        {MIB_TCP_STATE_CLOSE_WAIT, Net("127.0.0.1"), Port(631), Net("127.0.0.1"), Port(40000)},
    };
    EXPECT_EQ(table.table, expected);
    EXPECT_EQ(table.dwNumEntries(), 5u);
}

TEST(ConnectionTablesText, UdpRowsFromTheFixture)
{
    LinuxConnectionTables tables(FixtureFolder());
    MIB_UDPTABLE table;
    ASSERT_EQ(tables.GetUdpTable(table), 0);
    const std::vector<MIB_UDPROW> expected = {
        {Net("0.0.0.0"), Port(68)}, {Net("10.0.2.15"), Port(137)}, {Net("127.0.0.53"), Port(53)}};
    EXPECT_EQ(table.table, expected);
}

TEST(ConnectionTablesText, SortOrderComparesNumbersNotBytes)
{
    // The words read are memory order: 01000002 is 2.0.0.1, whose word is smaller than that
    // of 1.0.0.2; port 256 sorts after port 2 though its network word is smaller.
    const std::string text = std::string(kTcpHeader)
        + "   0: 01000002:0002 00000000:0000 0A\n"
          "   1: 02000001:0002 00000000:0000 0A\n"
          "   2: 02000001:0100 00000000:0000 0A\n"
          "   3: 02000001:0002 00000000:0000 01\n";
    const std::vector<MIB_TCPROW> rows = ParseTcpTable(text);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].dwLocalAddr, Net("1.0.0.2"));
    EXPECT_EQ(rows[0].dwLocalPort, Port(2));
    EXPECT_EQ(rows[0].dwState, MIB_TCP_STATE_LISTEN); // rows with equal ends keep their order
    EXPECT_EQ(rows[1].dwState, MIB_TCP_STATE_ESTAB);
    EXPECT_EQ(rows[2].dwLocalAddr, Net("1.0.0.2"));
    EXPECT_EQ(rows[2].dwLocalPort, Port(256));
    EXPECT_EQ(rows[3].dwLocalAddr, Net("2.0.0.1"));
}

TEST(ConnectionTablesText, KernelStatesToTableStates)
{
    // Kernel states 1 to 11 each map to a table state, and 12 maps to SYN_RCVD like 3. The 0, 13
    // and 255 cases map to 0 rather than failing.
    const std::pair<unsigned, std::uint32_t> cases[] = {{0, 0}, {1, MIB_TCP_STATE_ESTAB}, {2, MIB_TCP_STATE_SYN_SENT},
        {3, MIB_TCP_STATE_SYN_RCVD}, {4, MIB_TCP_STATE_FIN_WAIT1}, {5, MIB_TCP_STATE_FIN_WAIT2},
        {6, MIB_TCP_STATE_TIME_WAIT}, {7, MIB_TCP_STATE_CLOSED}, {8, MIB_TCP_STATE_CLOSE_WAIT},
        {9, MIB_TCP_STATE_LAST_ACK}, {10, MIB_TCP_STATE_LISTEN}, {11, MIB_TCP_STATE_CLOSING},
        {12, MIB_TCP_STATE_SYN_RCVD}, {13, 0}, {255, 0}};
    for (const auto& [kernel, table] : cases) {
        EXPECT_EQ(TcpStateOfKernelState(kernel), table) << kernel;
        char line[64];
        // With %02X, 10 becomes "0A" and 255 "FF", the two hex digits the parser takes as a state.
        // There is no header, so one data row is a whole table.
        std::snprintf(line, sizeof line, "0: 0100007F:0016 00000000:0000 %02X\n", kernel);
        const std::vector<MIB_TCPROW> rows = ParseTcpTable(line);
        ASSERT_EQ(rows.size(), 1u) << kernel;
        EXPECT_EQ(rows[0].dwState, table) << kernel;
    }
}

TEST(ConnectionTablesText, DamagedLinesAreSkipped)
{
    // A row needs digits and a colon, then an 8-hex-digit address and a 4-hex-digit port, a second
    // such end, and a state of exactly two hex digits. A missing final newline or a "\r\n" line
    // end is accepted. IPv6 addresses of 32 digits are refused, and a broken line drops only
    // itself, as the last case's count of 2 shows.
    const std::pair<const char*, std::size_t> cases[] = {
        {"", 0},
        {"\n\n\n", 0},
        {"0: 0100007F:0016 00000000:0000 0A", 1}, // no line end
        {"0: 0100007F:0016 00000000:0000 0A\r\n", 1},
        {"x: 0100007F:0016 00000000:0000 0A\n", 0},
        {": 0100007F:0016 00000000:0000 0A\n", 0},
        {"0 0100007F:0016 00000000:0000 0A\n", 0},
        {"0: 100007F:0016 00000000:0000 0A\n", 0},     // short address
        {"0: 0100007F0:016 00000000:0000 0A\n", 0},
        {"0: 0100007F:00016 00000000:0000 0A\n", 0},   // long port
        {"0: 0100007G:0016 00000000:0000 0A\n", 0},
        {"0: 0100007F:0016 00000000:0000\n", 0},       // no state
        {"0: 0100007F:0016 00000000:0000 10A\n", 0},
        {"0: 0100007F:0016 00000000:0000 zz\n", 0},
        {"0: 0100007F:0016\n", 0},
        {"0: 00000000000000000000000000000001:0016 00000000000000000000000000000000:0000 0A\n", 0}, // tcp6
        {"0: 0100007F:0016 00000000:0000 0A\n1: broken\n2: 0100007F:0017 00000000:0000 0A\n", 2},
    };
    // The UDP parser takes the same line layout, so each text gives both parsers the same row
    // count.
    for (const auto& [text, count] : cases) {
        EXPECT_EQ(ParseTcpTable(text).size(), count) << text;
        EXPECT_EQ(ParseUdpTable(text).size(), count) << text;
    }
}

TEST(ConnectionTablesText, SnmpCountersAreTakenByColumnName)
{
    // Columns in another order, an unknown column, one missing: each value still lands on
    // its own field.
    const std::string snmp =
        "Tcp: InSegs Future PassiveOpens OutSegs\n"
        "Tcp: 100 7 3 200\n"
        "Udp: OutDatagrams InDatagrams\n"
        "Udp: 9 8\n";
    // dwNumConns is preset to show that statistics parsing leaves it alone; CurrEstab, absent from
    // the names line, reads 0.
    MIB_TCPSTATS tcp;
    tcp.dwNumConns = 42;
    ASSERT_TRUE(ParseTcpStatistics(snmp, tcp));
    EXPECT_EQ(tcp.dwInSegs, 100u);
    EXPECT_EQ(tcp.dwPassiveOpens, 3u);
    EXPECT_EQ(tcp.dwOutSegs, 200u);
    EXPECT_EQ(tcp.dwCurrEstab, 0u);
    EXPECT_EQ(tcp.dwNumConns, 42u) << "the connection count is not an snmp column";
    MIB_UDPSTATS udp;
    ASSERT_TRUE(ParseUdpStatistics(snmp, udp));
    EXPECT_EQ(udp.dwInDatagrams, 8u);
    EXPECT_EQ(udp.dwOutDatagrams, 9u);
}

TEST(ConnectionTablesText, SnmpValuesWrapAt32Bits)
{
    // Each value is the decimal number taken modulo 2^32: 4294967296 is 2^32 and gives 0,
    // 4294967301 gives 5, and 2^64-1 gives all ones. 10^23-1 gives 0xF67FFFFF, so long numbers
    // wrap rather than saturate. A leading minus negates modulo 2^32. Text that is not all digits
    // gives 0, yet the parse still succeeds.
    const std::pair<const char*, std::uint32_t> cases[] = {{"0", 0}, {"4294967295", 0xFFFFFFFFu},
        {"4294967296", 0}, {"4294967301", 5}, {"-1", 0xFFFFFFFFu}, {"18446744073709551615", 0xFFFFFFFFu},
        {"99999999999999999999999", 0xF67FFFFFu}, {"12a", 0}, {"-", 0}, {"+5", 0}};
    for (const auto& [text, value] : cases) {
        MIB_TCPSTATS tcp;
        ASSERT_TRUE(ParseTcpStatistics("Tcp: InSegs\nTcp: " + std::string(text) + "\n", tcp)) << text;
        EXPECT_EQ(tcp.dwInSegs, value) << text;
    }
}

TEST(ConnectionTablesText, SnmpWithoutTheGroupOrItsValuesFails)
{
    // Parsing fails without both a "Tcp:" names line and a "Tcp:" values line. The "TcpExt:" and
    // "UdpLite:" groups do not count as "Tcp:" or "Udp:", and neither does a Udp group.
    const char* cases[] = {"", "Tcp: InSegs\n", "TcpExt: InSegs\nTcpExt: 5\n", "Udp: InDatagrams\nUdp: 5\n",
        "UdpLite: InDatagrams\nUdpLite: 5\n"};
    for (const char* text : cases) {
        MIB_TCPSTATS tcp;
        EXPECT_FALSE(ParseTcpStatistics(text, tcp)) << text;
    }
    MIB_UDPSTATS udp;
    EXPECT_FALSE(ParseUdpStatistics("UdpLite: InDatagrams\nUdpLite: 5\n", udp));
    // A value line shorter than its names gives the values it has.
    ASSERT_TRUE(ParseUdpStatistics("Udp: InDatagrams NoPorts\nUdp: 5\n", udp));
    EXPECT_EQ(udp.dwInDatagrams, 5u);
    EXPECT_EQ(udp.dwNoPorts, 0u);
}

TEST(ConnectionTablesText, StatisticsFromTheFixture)
{
    LinuxConnectionTables tables(FixtureFolder());
    MIB_TCPSTATS tcp;
    ASSERT_EQ(tables.GetTcpStatistics(tcp), 0);
    // Each row in the fixture yields one UDP address, so dwNumAddrs below is the three rows of
    // UdpRowsFromTheFixture.
    EXPECT_EQ(tcp.dwNumConns, 3u) << "the five rows less the two listeners";
    EXPECT_EQ(tcp.dwPassiveOpens, 2u);
    EXPECT_EQ(tcp.dwInSegs, 5u);
    EXPECT_EQ(tcp.dwOutSegs, 682u);
    EXPECT_EQ(tcp.dwMaxConn, 0xFFFFFFFFu);
    EXPECT_EQ(tcp.dwRtoMax, 120000u);
    MIB_UDPSTATS udp;
    ASSERT_EQ(tables.GetUdpStatistics(udp), 0);
    EXPECT_EQ(udp.dwNumAddrs, 3u);
    EXPECT_EQ(udp.dwInDatagrams, 35u) << "not UdpLite's";
    EXPECT_EQ(udp.dwOutDatagrams, 58u);
    EXPECT_EQ(udp.dwInErrors, 1u);
}

TEST(ConnectionTablesText, MissingFilesFailWithAnEmptyTable)
{
    // The missing folder makes every read fail. The tables are filled with 3 rows first to show
    // that a failed read empties them.
    LinuxConnectionTables tables(FixtureFolder() + "/missing");
    MIB_TCPTABLE tcp;
    tcp.table.resize(3);
    EXPECT_EQ(tables.GetTcpTable(tcp), ENOENT);
    EXPECT_TRUE(tcp.table.empty());
    MIB_UDPTABLE udp;
    udp.table.resize(3);
    EXPECT_EQ(tables.GetUdpTable(udp), ENOENT);
    EXPECT_TRUE(udp.table.empty());
    MIB_TCPSTATS tcpStats;
    tcpStats.dwInSegs = 77;
    EXPECT_NE(tables.GetTcpStatistics(tcpStats), 0);
    // A failed statistics read leaves the struct as it was.
    EXPECT_EQ(tcpStats.dwInSegs, 77u);
    MIB_UDPSTATS udpStats;
    EXPECT_NE(tables.GetUdpStatistics(udpStats), 0);
}

// Sockets of this test on loopback, closed at the end.
class LoopbackSockets : public ::testing::Test {
protected:
    // Closes every recorded socket, then, if EnterOwnNetwork saved a namespace, returns the thread
    // to it, since later tests run on the same thread.
    void TearDown() override
    {
        for (int fd : FFds)
            ::close(fd);
        if (FHomeNetwork >= 0) {
            ::setns(FHomeNetwork, CLONE_NEWNET);
            ::close(FHomeNetwork);
        }
    }

    // Moves this thread into a network namespace of its own, with loopback up, until the
    // end of the test; why not, or empty.
    std::string EnterOwnNetwork()
    {
        // Opens this thread's own namespace (thread-self), before unshare moves the thread, so
        // TearDown can go back.
        FHomeNetwork = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (FHomeNetwork < 0)
            return "cannot open the thread's network namespace";
        if (::unshare(CLONE_NEWNET) != 0) {
            // errno is saved before close, which may overwrite it. FHomeNetwork is reset so
            // TearDown does not setns to a closed descriptor.
            const int error = errno;
            ::close(FHomeNetwork);
            FHomeNetwork = -1;
            return std::string("needs a network namespace of its own: ") + std::strerror(error);
        }
        // Loopback in a new namespace starts down: the flags are read, IFF_UP is added, and the
        // flags are written back. The write is made only if the read succeeded.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq loopback {};
        // ifreq was zero-initialised, so copying at most IFNAMSIZ-1 bytes keeps the name
        // terminated.
        std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &loopback) == 0;
        loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
        up = up && ::ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
        if (fd >= 0)
            ::close(fd);
        return up ? std::string() : "cannot bring loopback up in the new namespace";
    }

    int Socket(int type)
    {
        // Only a valid descriptor is recorded for TearDown to close; -1 is passed back to the
        // caller.
        const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (fd >= 0)
            FFds.push_back(fd);
        return fd;
    }

    static int BindLoopback(int fd)
    {
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return -1;
        socklen_t length = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
        return ntohs(addr.sin_port);
    }

    // A client connected to serverPort on loopback, or -1.
    int ConnectLoopback(int serverPort)
    {
        // The client is recorded before connect, so even a failed attempt is closed at TearDown.
        const int client = Socket(SOCK_STREAM);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<std::uint16_t>(serverPort));
        if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            return -1;
        return client;
    }

    // A socket's own end and its peer's (0.0.0.0:0 when it has none), in network order as
    // the tables give them.
    static TTcpEnds SocketEnds(int fd)
    {
        sockaddr_in local {}, remote {};
        socklen_t length = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        length = sizeof remote;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length) != 0)
            remote = sockaddr_in {};
        // Ports stay in network order, as the rows hold them, so these tuples compare directly
        // with Ends of a row.
        return {local.sin_addr.s_addr, local.sin_port, remote.sin_addr.s_addr, remote.sin_port};
    }

    static int LocalPort(int fd) { return ntohs(static_cast<std::uint16_t>(std::get<1>(SocketEnds(fd)))); }

    std::vector<int> FFds;
    int FHomeNetwork = -1;
};

// Runs in the machine's own namespace, where other programs' sockets also appear. Its checks
// therefore look for rows with any_of and bound the statistics from below, rather than comparing
// whole tables.
TEST_F(LoopbackSockets, TheMachinesTablesShowThisTestsSockets)
{
    const int listener = Socket(SOCK_STREAM);
    ASSERT_GE(listener, 0);
    const int serverPort = BindLoopback(listener);
    ASSERT_GT(serverPort, 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    const int client = ConnectLoopback(serverPort);
    ASSERT_GE(client, 0);
    const int clientPort = LocalPort(client);
    const int udp = Socket(SOCK_DGRAM);
    const int udpPort = BindLoopback(udp);
    ASSERT_GT(udpPort, 0);

    LinuxConnectionTables tables;
    MIB_TCPTABLE tcp;
    ASSERT_EQ(tables.GetTcpTable(tcp), 0);
    // Matches the local address, both ports and the state; the remote address is not compared.
    auto has = [&](int localPort, int remotePort, std::uint32_t state) {
        return std::any_of(tcp.table.begin(), tcp.table.end(), [&](const MIB_TCPROW& row) {
            return row.dwLocalAddr == Net("127.0.0.1") && row.dwLocalPort == Port(localPort)
                && row.dwRemotePort == Port(remotePort) && row.dwState == state;
        });
    };
    EXPECT_TRUE(has(serverPort, 0, MIB_TCP_STATE_LISTEN));
    EXPECT_TRUE(has(clientPort, serverPort, MIB_TCP_STATE_ESTAB));
    EXPECT_TRUE(has(serverPort, clientPort, MIB_TCP_STATE_ESTAB));
    // Converting to host order makes the tuple compare numerically, the order the fixture tests
    // expect.
    auto key = [](const MIB_TCPROW& row) {
        return std::make_tuple(ntohl(row.dwLocalAddr), ntohs(static_cast<std::uint16_t>(row.dwLocalPort)),
            ntohl(row.dwRemoteAddr), ntohs(static_cast<std::uint16_t>(row.dwRemotePort)));
    };
    EXPECT_TRUE(std::is_sorted(tcp.table.begin(), tcp.table.end(),
        [&](const MIB_TCPROW& a, const MIB_TCPROW& b) { return key(a) < key(b); }));

    MIB_UDPTABLE udpTable;
    ASSERT_EQ(tables.GetUdpTable(udpTable), 0);
    EXPECT_NE(std::find(udpTable.table.begin(), udpTable.table.end(), MIB_UDPROW {Net("127.0.0.1"), Port(udpPort)}),
        udpTable.table.end());

    MIB_TCPSTATS tcpStats;
    ASSERT_EQ(tables.GetTcpStatistics(tcpStats), 0);
    // Both ends of the established connection count; the listener does not, as dwNumConns leaves
    // out listeners.
    EXPECT_GE(tcpStats.dwNumConns, 2u);
    EXPECT_GE(tcpStats.dwPassiveOpens, 1u);
    EXPECT_GE(tcpStats.dwActiveOpens, 1u);
    MIB_UDPSTATS udpStats;
    ASSERT_EQ(tables.GetUdpStatistics(udpStats), 0);
    EXPECT_GE(udpStats.dwNumAddrs, 1u);
}

// The kernel lists the sockets of a namespace bucket by bucket and resumes each part of a
// dump (each read of /proc, each netlink reply) by counting into the bucket where it stopped,
// so a socket of another program opened or closed meanwhile in that bucket shows one of
// ours twice or not at all; and another program's socket may share any local port with
// ours. Diagnostics and /proc are compared in a namespace that holds this test's sockets
// only.
TEST_F(LoopbackSockets, DiagnosticsRowsEqualProcRowsForThisTestsSockets)
{
    if (const std::string refused = EnterOwnNetwork(); !refused.empty())
        GTEST_SKIP() << refused;
    const int listener = Socket(SOCK_STREAM);
    const int serverPort = BindLoopback(listener);
    ASSERT_GT(serverPort, 0);
    // A backlog of 4 leaves room for the three clients to complete while still unaccepted; each is
    // listed from both ends.
    ASSERT_EQ(::listen(listener, 4), 0);
    // Each TCP socket known by both its ends (the listener's far end is 0.0.0.0:0).
    std::vector<TTcpEnds> ours {SocketEnds(listener)};
    for (int i = 0; i < 3; ++i) {
        const int client = ConnectLoopback(serverPort);
        ASSERT_GE(client, 0);
        ours.push_back(SocketEnds(client));
        ours.push_back(Reversed(SocketEnds(client)));
    }
    // One accepted and closed by the server side: its client end waits in CLOSE_WAIT once
    // the server's end has its FIN acknowledged (FIN_WAIT2).
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    const TTcpEnds closedEnd = SocketEnds(accepted);
    ::close(accepted);
    // Reads /proc for this thread, which sits in the new namespace, not for the process.
    LinuxConnectionTables proc("/proc/thread-self/net");
    const auto settled = [&] {
        MIB_TCPTABLE table;
        return proc.GetTcpTable(table) == 0 && HasRow(table, closedEnd, MIB_TCP_STATE_FIN_WAIT2)
            && HasRow(table, Reversed(closedEnd), MIB_TCP_STATE_CLOSE_WAIT);
    };
    // Waits up to 500 × 10 ms, five seconds, for both states.
    for (int tries = 0; tries < 500 && !settled(); ++tries)
        ::usleep(10000);
    ASSERT_TRUE(settled()) << "the closed connection never reached FIN_WAIT2 and CLOSE_WAIT";
    std::vector<MIB_UDPROW> oursUdp;
    for (int i = 0; i < 2; ++i) {
        const int udp = Socket(SOCK_DGRAM);
        ASSERT_GT(BindLoopback(udp), 0);
        const TTcpEnds ends = SocketEnds(udp);
        oursUdp.push_back({std::get<0>(ends), std::get<1>(ends)});
    }
    // Bound, never listening nor connecting: no row in /proc, so none from the diagnostics.
    const int boundOnly = Socket(SOCK_STREAM);
    ASSERT_GT(BindLoopback(boundOnly), 0);
    const TTcpEnds unlisted = SocketEnds(boundOnly);

    // Whether diagnostics are used is known only after a read has tried them, hence the check
    // after the first GetTcpTable.
    LinuxConnectionTables diag;
    MIB_TCPTABLE tcpDiag, tcpProc;
    ASSERT_EQ(diag.GetTcpTable(tcpDiag), 0);
    if (!diag.UsesSocketDiag())
        GTEST_SKIP() << "socket diagnostics are not allowed here";
    ASSERT_EQ(proc.GetTcpTable(tcpProc), 0);
    MIB_UDPTABLE udpDiag, udpProc;
    ASSERT_EQ(diag.GetUdpTable(udpDiag), 0);
    ASSERT_EQ(proc.GetUdpTable(udpProc), 0);
    ASSERT_TRUE(diag.UsesSocketDiag());

    // The listener, three clients, three server ends, each once: nothing else, nothing twice.
    std::vector<TTcpEnds> listed;
    for (const MIB_TCPROW& r : tcpDiag.table)
        listed.push_back(Ends(r));
    std::sort(listed.begin(), listed.end());
    std::sort(ours.begin(), ours.end());
    // Exactly seven ends: the listener, three clients and three server-side ends.
    EXPECT_EQ(listed, ours);
    EXPECT_FALSE(std::binary_search(listed.begin(), listed.end(), unlisted));
    // Diagnostics and /proc must agree row for row, in order and in state.
    EXPECT_EQ(tcpDiag.table, tcpProc.table);
    // The only CLOSE_WAIT row is the client end of the accepted and closed connection.
    EXPECT_EQ(std::count_if(tcpDiag.table.begin(), tcpDiag.table.end(), [](const MIB_TCPROW& r) { return r.dwState == MIB_TCP_STATE_CLOSE_WAIT; }), 1);
    std::sort(oursUdp.begin(), oursUdp.end(), [](const MIB_UDPROW& a, const MIB_UDPROW& b) {
        return ntohs(static_cast<std::uint16_t>(a.dwLocalPort)) < ntohs(static_cast<std::uint16_t>(b.dwLocalPort));
    });
    EXPECT_EQ(udpDiag.table, oursUdp);
    EXPECT_EQ(udpDiag.table, udpProc.table);
}

// The diagnostics' rows, in the kernel's order.
std::vector<TSocketDiagRow> DiagRows()
{
    // States are kernel numbers (1 established, 10 listen, 8 close-wait), and the rows are
    // deliberately unsorted.
    return {
        {1, Net("10.0.2.15"), Port(445), Net("10.0.2.110"), Port(54321)},
        {10, Net("0.0.0.0"), Port(22), Net("0.0.0.0"), Port(0)},
        {8, Net("127.0.0.1"), Port(631), Net("127.0.0.1"), Port(40000)},
        {10, Net("127.0.0.1"), Port(631), Net("0.0.0.0"), Port(0)},
    };
}

TEST(ConnectionTablesDiag, RowsComeSortedAndCountedFromTheTableAlreadyRead)
{
    FakeSocketDiag diag;
    diag.TcpRows = DiagRows();
    diag.UdpRows = {{7, Net("127.0.0.53"), Port(53), 0, 0}, {7, Net("0.0.0.0"), Port(68), 0, 0}};
    // The fixture folder is still given; RefusedDiagnosticsFallBackToProcForGood shows it supplies
    // rows when a dump fails.
    LinuxConnectionTables tables(FixtureFolder(), &diag);
    MIB_TCPTABLE tcp;
    ASSERT_EQ(tables.GetTcpTable(tcp), 0);
    const std::vector<MIB_TCPROW> expected = {
        {MIB_TCP_STATE_LISTEN, Net("0.0.0.0"), Port(22), Net("0.0.0.0"), Port(0)},
        {MIB_TCP_STATE_ESTAB, Net("10.0.2.15"), Port(445), Net("10.0.2.110"), Port(54321)},
        {MIB_TCP_STATE_LISTEN, Net("127.0.0.1"), Port(631), Net("0.0.0.0"), Port(0)},
        {MIB_TCP_STATE_CLOSE_WAIT, Net("127.0.0.1"), Port(631), Net("127.0.0.1"), Port(40000)},
    };
    EXPECT_EQ(tcp.table, expected);
    MIB_UDPTABLE udp;
    ASSERT_EQ(tables.GetUdpTable(udp), 0);
    EXPECT_EQ(udp.table, (std::vector<MIB_UDPROW> {{Net("0.0.0.0"), Port(68)}, {Net("127.0.0.53"), Port(53)}}));

    // The statistics take their counts from those reads, with no dump of their own.
    MIB_TCPSTATS tcpStats;
    ASSERT_EQ(tables.GetTcpStatistics(tcpStats), 0);
    // Two TCP rows are not listeners: the established row and the close-wait row.
    EXPECT_EQ(tcpStats.dwNumConns, 2u);
    MIB_UDPSTATS udpStats;
    ASSERT_EQ(tables.GetUdpStatistics(udpStats), 0);
    EXPECT_EQ(udpStats.dwNumAddrs, 2u);
    // One dump each: the statistics calls above reused the table reads.
    EXPECT_EQ(diag.TcpDumps, 1);
    EXPECT_EQ(diag.UdpDumps, 1);
    EXPECT_TRUE(tables.UsesSocketDiag());

    // Without a table read before, the statistics read one.
    LinuxConnectionTables fresh(FixtureFolder(), &diag);
    ASSERT_EQ(fresh.GetTcpStatistics(tcpStats), 0);
    EXPECT_EQ(tcpStats.dwNumConns, 2u);
    EXPECT_EQ(diag.TcpDumps, 2);
}

// The table of an unchanged dump is kept rather than sorted again; every step here must
// still show exactly the rows of its own read, whatever came before.
TEST(ConnectionTablesDiag, EveryReadShowsItsOwnDump)
{
    using TRows = std::vector<TSocketDiagRow>;
    const TRows first = DiagRows();
    TRows closing = first;
    closing[0].State = 4;  // FIN_WAIT1: one byte of one row
    TRows reordered(first.rbegin(), first.rend());
    TRows grown = first;
    grown.push_back({1, Net("10.0.2.15"), Port(139), Net("10.0.2.111"), Port(50000)});
    struct TStep {
        const char* What;
        TRows Rows;
        int Error;           // of the dump
        std::size_t Count;  // rows of the table read
        std::uint32_t Conns;
    };
    // The EINTR step yields 5 rows and 3 connections, the same counts as "a socket more". Only the
    // table contents show that the fixture's rows were taken. The next step then has to show the
    // grown rows again, even though its dump equals the one before the cut.
    const TStep steps[] = {
        {"first dump", first, 0, 4, 2},
        {"same dump again", first, 0, 4, 2},
        {"one state changed", closing, 0, 4, 2},
        {"the first rows again", first, 0, 4, 2},
        {"same set in another order", reordered, 0, 4, 2},
        {"a socket more", grown, 0, 5, 3},
        {"dump cut short: the fixture's rows", grown, EINTR, 5, 3},
        {"the same dump as before the cut", grown, 0, 5, 3},
        {"no sockets", {}, 0, 0, 0},
    };
    FakeSocketDiag diag;
    LinuxConnectionTables tables(FixtureFolder(), &diag);
    // One table object read into again and again, as the view does.
    MIB_TCPTABLE tcp;
    MIB_UDPTABLE udp;
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.What);
        diag.TcpRows = step.Rows;
        // The UDP table is fed the same rows; UdpTableOfRows keeps only their local ends.
        diag.UdpRows = step.Rows;
        diag.Error = step.Error;
        ASSERT_EQ(tables.GetTcpTable(tcp), 0);
        ASSERT_EQ(tables.GetUdpTable(udp), 0);
        if (step.Error == 0) {
            EXPECT_EQ(tcp.table, TcpTableOfRows(step.Rows));
            EXPECT_EQ(udp.table, UdpTableOfRows(step.Rows));
        } else {
            EXPECT_EQ(tcp.table, ParseTcpTable(ProcText("tcp")));
        }
        EXPECT_EQ(tcp.dwNumEntries(), step.Count);
        MIB_TCPSTATS stats;
        // Statistics after each read must count that read's rows.
        ASSERT_EQ(tables.GetTcpStatistics(stats), 0);
        EXPECT_EQ(stats.dwNumConns, step.Conns);
    }
    // The state change of one row reached the table.
    diag.Error = 0;
    diag.TcpRows = closing;
    ASSERT_EQ(tables.GetTcpTable(tcp), 0);
    EXPECT_EQ(tcp.table[1].dwState, MIB_TCP_STATE_FIN_WAIT1);
    EXPECT_EQ(tcp.table[1].dwRemotePort, Port(54321));
}

TEST(ConnectionTablesDiag, RefusedDiagnosticsFallBackToProcForGood)
{
    struct TCase {
        int Error;
        bool TriedAgain;
    };
    // Permission, protocol and missing-family errors make the object stop using diagnostics: the
    // next read still gives the 5 fixture rows after one dump. EINTR and ENOBUFS only fall back
    // for that read, and the next read dumps again and gets the 4 diagnostic rows.
    for (const TCase c : {TCase {EPERM, false}, TCase {EACCES, false}, TCase {EPROTONOSUPPORT, false},
             TCase {ENOENT, false}, TCase {EINTR, true}, TCase {ENOBUFS, true}}) {
        SCOPED_TRACE(c.Error);
        FakeSocketDiag diag;
        diag.TcpRows = DiagRows();
        diag.Error = c.Error;
        LinuxConnectionTables tables(FixtureFolder(), &diag);
        MIB_TCPTABLE tcp;
        ASSERT_EQ(tables.GetTcpTable(tcp), 0);
        EXPECT_EQ(tcp.dwNumEntries(), 5u);  // the fixture's rows
        EXPECT_EQ(tables.UsesSocketDiag(), c.TriedAgain);
        diag.Error = 0;
        ASSERT_EQ(tables.GetTcpTable(tcp), 0);
        EXPECT_EQ(tcp.dwNumEntries(), c.TriedAgain ? 4u : 5u);
        EXPECT_EQ(diag.TcpDumps, c.TriedAgain ? 2 : 1);
    }
}

} // namespace
