// Netlink socket diagnostics replies through the datagram parser: no crash, no read outside
// the datagram, only IPv4 rows with ports of 16 bits, an error number only on failure. The
// rows then become both tables, which must hold every row, in order.
#include "platform/linux_ConnectionTables.h"
#include "platform/linux_SocketDiag.h"

#include <cstdlib>
#include <cstring>
#include <tuple>

#include <arpa/inet.h>

namespace {

auto EndOf(std::uint32_t addr, std::uint32_t port)
{
    return std::make_tuple(ntohl(addr), ntohs(static_cast<std::uint16_t>(port)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t sequence = 0;
    if (size >= sizeof sequence) {
        std::memcpy(&sequence, data, sizeof sequence);
        data += sizeof sequence;
        size -= sizeof sequence;
    }
    // A copy of exactly the datagram's size, so a read past it is caught.
    std::vector<std::uint8_t> datagram(data, data + size);
    std::vector<TSocketDiagRow> rows;
    int error = 0;
    const TSockDiagReply result = ParseSockDiagReply(datagram.data(), datagram.size(), sequence, rows, error);
    if ((result == TSockDiagReply::Failed) != (error != 0))
        std::abort();
    for (const TSocketDiagRow& row : rows)
        if (row.LocalPort > 0xFFFF || row.RemotePort > 0xFFFF || row.State > 0xFF)
            std::abort();
    const std::vector<MIB_TCPROW> tcp = TcpTableOfRows(rows);
    const std::vector<MIB_UDPROW> udp = UdpTableOfRows(rows);
    if (tcp.size() != rows.size() || udp.size() != rows.size())
        std::abort();
    for (std::size_t i = 1; i < tcp.size(); ++i) {
        const MIB_TCPROW &a = tcp[i - 1], &b = tcp[i];
        if (std::tuple_cat(EndOf(a.dwLocalAddr, a.dwLocalPort), EndOf(a.dwRemoteAddr, a.dwRemotePort))
            > std::tuple_cat(EndOf(b.dwLocalAddr, b.dwLocalPort), EndOf(b.dwRemoteAddr, b.dwRemotePort)))
            std::abort();
        if (EndOf(udp[i - 1].dwLocalAddr, udp[i - 1].dwLocalPort) > EndOf(udp[i].dwLocalAddr, udp[i].dwLocalPort))
            std::abort();
    }
    return 0;
}
