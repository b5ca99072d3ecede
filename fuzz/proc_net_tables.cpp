// /proc/net/tcp and /proc/net/udp text through the table parsers: no crash, no read outside
// the text, known states only, rows in their sorted order.
#include "platform/linux_ConnectionTables.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <string_view>
#include <tuple>

namespace {

auto Key(std::uint32_t localAddr, std::uint32_t localPort, std::uint32_t remoteAddr, std::uint32_t remotePort)
{
    return std::make_tuple(ntohl(localAddr), ntohs(static_cast<std::uint16_t>(localPort)), ntohl(remoteAddr),
        ntohs(static_cast<std::uint16_t>(remotePort)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<MIB_TCPROW> tcp = ParseTcpTable(text);
    for (std::size_t i = 0; i < tcp.size(); ++i) {
        const MIB_TCPROW& row = tcp[i];
        if (row.dwState > MIB_TCP_STATE_DELETE_TCB || row.dwLocalPort > 0xFFFF || row.dwRemotePort > 0xFFFF)
            std::abort();
        if (i > 0) {
            const MIB_TCPROW& prev = tcp[i - 1];
            if (Key(row.dwLocalAddr, row.dwLocalPort, row.dwRemoteAddr, row.dwRemotePort)
                < Key(prev.dwLocalAddr, prev.dwLocalPort, prev.dwRemoteAddr, prev.dwRemotePort))
                std::abort();
        }
    }
    const std::vector<MIB_UDPROW> udp = ParseUdpTable(text);
    if (udp.size() != tcp.size()) // the same lines hold rows for both readers
        std::abort();
    for (const MIB_UDPROW& row : udp)
        if (row.dwLocalPort > 0xFFFF)
            std::abort();
    return 0;
}
