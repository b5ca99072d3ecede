// /proc/net/snmp text through the counter parsers: no crash, no read outside the text, and
// a counter the text does not name stays 0.
#include "platform/linux_ConnectionTables.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MIB_TCPSTATS tcp;
    tcp.dwNumConns = 7;
    if (ParseTcpStatistics(text, tcp)) {
        if (tcp.dwNumConns != 7)
            std::abort();
        if (tcp.dwInSegs != 0 && text.find("InSegs") == std::string_view::npos)
            std::abort();
    }
    MIB_UDPSTATS udp;
    udp.dwNumAddrs = 9;
    if (ParseUdpStatistics(text, udp)) {
        if (udp.dwNumAddrs != 9)
            std::abort();
        if (udp.dwInDatagrams != 0 && text.find("InDatagrams") == std::string_view::npos)
            std::abort();
    }
    return 0;
}
