/*
 * Hands tests the TCP and UDP tables and statistics they set, each call failing with its own error
 * number when that is nonzero. Table reads are counted and clear the output first, so a failure
 * returns an empty table. TcpRow and UdpRow convert dotted text and host-order ports with
 * inet_addr and htons.
 */
#include "platform/fake_ConnectionTables.h"

#include <arpa/inet.h>

int FakeConnectionTables::GetTcpTable(MIB_TCPTABLE& table)
{
    ++TcpReads;
    table.table.clear();
    if (TcpError != 0)
        return TcpError;
    table.table = TcpRows;
    return 0;
}

int FakeConnectionTables::GetUdpTable(MIB_UDPTABLE& table)
{
    ++UdpReads;
    table.table.clear();
    if (UdpError != 0)
        return UdpError;
    table.table = UdpRows;
    return 0;
}

int FakeConnectionTables::GetTcpStatistics(MIB_TCPSTATS& stats)
{
    // Statistics reads are not counted, and a failure leaves stats as it was.
    if (TcpStatsError != 0)
        return TcpStatsError;
    stats = TcpStats;
    return 0;
}

int FakeConnectionTables::GetUdpStatistics(MIB_UDPSTATS& stats)
{
    if (UdpStatsError != 0)
        return UdpStatsError;
    stats = UdpStats;
    return 0;
}

MIB_TCPROW FakeConnectionTables::TcpRow(const std::string& local, int localPort, const std::string& remote,
    int remotePort, std::uint32_t state)
{
    // The port is cast to 16 bits before htons, so a port above 65535 wraps.
    return {state, inet_addr(local.c_str()), htons(static_cast<std::uint16_t>(localPort)), inet_addr(remote.c_str()),
        htons(static_cast<std::uint16_t>(remotePort))};
}

MIB_UDPROW FakeConnectionTables::UdpRow(const std::string& local, int localPort)
{
    return {inet_addr(local.c_str()), htons(static_cast<std::uint16_t>(localPort))};
}
