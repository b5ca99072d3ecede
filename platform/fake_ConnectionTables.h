#pragma once
// Connection tables fed from plain lists, for tests: rows are handed out as given (set them
// in table order), each call can be made to fail, and the reads are counted.
#include "platform/ConnectionTables.h"

#include <string>

class FakeConnectionTables final : public IConnectionTables {
public:
    int GetTcpTable(MIB_TCPTABLE& table) override;
    int GetUdpTable(MIB_UDPTABLE& table) override;
    int GetTcpStatistics(MIB_TCPSTATS& stats) override;
    int GetUdpStatistics(MIB_UDPSTATS& stats) override;

    // A row from dotted addresses and host-order ports.
    static MIB_TCPROW TcpRow(const std::string& local, int localPort, const std::string& remote, int remotePort,
        std::uint32_t state);
    static MIB_UDPROW UdpRow(const std::string& local, int localPort);

    std::vector<MIB_TCPROW> TcpRows;
    std::vector<MIB_UDPROW> UdpRows;
    MIB_TCPSTATS TcpStats;
    MIB_UDPSTATS UdpStats;
    int TcpError = 0, UdpError = 0, TcpStatsError = 0, UdpStatsError = 0;
    int TcpReads = 0, UdpReads = 0;
};
