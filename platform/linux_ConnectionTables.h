#pragma once
// The connection tables and protocol counters of Linux: the IPv4 sockets from the kernel's
// socket diagnostics, or from /proc/net/tcp and /proc/net/udp where those are not allowed;
// /proc/net/snmp for the counters.
#include "platform/ConnectionTables.h"
#include "platform/SocketDiag.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

class LinuxConnectionTables final : public IConnectionTables {
public:
    // The machine's tables: socket diagnostics over netlink, /proc/net as the fallback.
    LinuxConnectionTables();
    // The tables of folder (which holds tcp, udp and snmp), asking diag first when given
    // (not owned).
    explicit LinuxConnectionTables(std::string folder, ISocketDiag* diag = nullptr);
    ~LinuxConnectionTables() override;

    int GetTcpTable(MIB_TCPTABLE& table) override;
    int GetUdpTable(MIB_UDPTABLE& table) override;
    // The snmp counters; the connection count is the rows of the TCP table not in LISTEN,
    // counted on the table read last when that is recent, else on a fresh one.
    int GetTcpStatistics(MIB_TCPSTATS& stats) override;
    // The snmp counters; the address count is the rows of the UDP table, as above.
    int GetUdpStatistics(MIB_UDPSTATS& stats) override;

    // False once the diagnostics refused to answer: the tables then come from /proc.
    bool UsesSocketDiag() const { return FDiag != nullptr; }

private:
    using Clock = std::chrono::steady_clock;
    // Reads the protocol's rows through the diagnostics into FRows; false when they failed.
    bool DumpRows(int protocol);
    // FRows was just dumped: true when it holds exactly the rows of last, the dump before
    // it, whose table is then still the right one; else FRows becomes last.
    bool SameAsLastDump(std::vector<TSocketDiagRow>& last);

    std::string FFolder;
    std::unique_ptr<ISocketDiag> FOwnDiag;
    ISocketDiag* FDiag = nullptr;
    // What the statistics count, from the last table read.
    std::uint32_t FTcpConns = 0, FUdpAddrs = 0;
    Clock::time_point FTcpReadAt {}, FUdpReadAt {};
    bool FTcpRead = false, FUdpRead = false;
    // Buffers kept between reads: a refresh of thousands of rows then allocates nothing.
    std::vector<TSocketDiagRow> FRows;
    // The last dump of each protocol and the table made of it (both empty at first): an
    // unchanged dump, the usual case at every refresh, is not sorted again.
    std::vector<TSocketDiagRow> FTcpDumped, FUdpDumped;
    std::vector<MIB_TCPROW> FTcpSorted;
    std::vector<MIB_UDPROW> FUdpSorted;
    std::string FSnmp;
};

// Rows of the socket diagnostics to table rows, sorted as the /proc readers sort theirs.
std::vector<MIB_TCPROW> TcpTableOfRows(const std::vector<TSocketDiagRow>& rows);
std::vector<MIB_UDPROW> UdpTableOfRows(const std::vector<TSocketDiagRow>& rows);
// The same into table, whose storage is reused.
void TcpTableOfRows(const std::vector<TSocketDiagRow>& rows, std::vector<MIB_TCPROW>& table);
void UdpTableOfRows(const std::vector<TSocketDiagRow>& rows, std::vector<MIB_UDPROW>& table);

// The text of /proc/net/tcp or /proc/net/udp to rows, sorted. A line that does not hold a
// row number, two "address:port" fields of 8 and 4 hex digits and a state of one or two hex
// digits is skipped (the header line among them). Never reads outside text.
std::vector<MIB_TCPROW> ParseTcpTable(std::string_view text);
std::vector<MIB_UDPROW> ParseUdpTable(std::string_view text);

// The kernel's TCP state number to the table's (0 for one it does not know).
std::uint32_t TcpStateOfKernelState(unsigned kernelState);

// The "Tcp:" or "Udp:" group of /proc/net/snmp: a line of column names, then a line of
// values, paired by name. Columns missing from the text leave their field 0; a value that is
// not a number is taken as 0; numbers wider than 32 bits keep their low 32 bits and -1
// becomes 0xFFFFFFFF. False when the group or its value line is missing.
bool ParseTcpStatistics(std::string_view snmp, MIB_TCPSTATS& stats);
bool ParseUdpStatistics(std::string_view snmp, MIB_UDPSTATS& stats);
