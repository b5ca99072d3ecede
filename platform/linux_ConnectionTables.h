#pragma once
// The connection tables and protocol counters of Linux: /proc/net/tcp and /proc/net/udp
// for the IPv4 sockets, /proc/net/snmp for the counters.
#include "platform/ConnectionTables.h"

#include <string>
#include <string_view>

class LinuxConnectionTables final : public IConnectionTables {
public:
    // The folder that holds tcp, udp and snmp.
    explicit LinuxConnectionTables(std::string folder = "/proc/net");

    int GetTcpTable(MIB_TCPTABLE& table) override;
    int GetUdpTable(MIB_UDPTABLE& table) override;
    // The snmp counters; the connection count is the rows of the TCP table not in LISTEN.
    int GetTcpStatistics(MIB_TCPSTATS& stats) override;
    // The snmp counters; the address count is the rows of the UDP table.
    int GetUdpStatistics(MIB_UDPSTATS& stats) override;

private:
    std::string FFolder;
};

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
