// Netlink socket diagnostics replies through the datagram parser: no crash, no read outside
// the datagram, only IPv4 rows with ports of 16 bits, an error number only on failure. The
// rows then become both tables, which must hold every row, sorted by both ends, rows of
// equal ends in the order they came.
#include "platform/linux_ConnectionTables.h"
#include "platform/linux_SocketDiag.h"

#include <algorithm>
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
    // The tables against a plain stable sort by both ends.
    std::vector<TSocketDiagRow> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TSocketDiagRow& a, const TSocketDiagRow& b) {
        return std::tuple_cat(EndOf(a.LocalAddr, a.LocalPort), EndOf(a.RemoteAddr, a.RemotePort))
            < std::tuple_cat(EndOf(b.LocalAddr, b.LocalPort), EndOf(b.RemoteAddr, b.RemotePort));
    });
    const std::vector<MIB_TCPROW> tcp = TcpTableOfRows(rows);
    const std::vector<MIB_UDPROW> udp = UdpTableOfRows(rows);
    if (tcp.size() != rows.size() || udp.size() != rows.size())
        std::abort();
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const TSocketDiagRow& r = sorted[i];
        if (!(tcp[i] == MIB_TCPROW {TcpStateOfKernelState(r.State), r.LocalAddr, r.LocalPort, r.RemoteAddr, r.RemotePort})
            || !(udp[i] == MIB_UDPROW {r.LocalAddr, r.LocalPort}))
            std::abort();
    }
    return 0;
}
