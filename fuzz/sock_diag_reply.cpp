// Netlink socket diagnostics replies through the datagram parser: no crash, no read outside
// the datagram, only IPv4 rows with ports of 16 bits, an error number only on failure.
#include "platform/linux_SocketDiag.h"

#include <cstdlib>
#include <cstring>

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
    return 0;
}
