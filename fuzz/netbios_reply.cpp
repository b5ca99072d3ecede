// Any datagram as a NetBIOS name service answer: no crash, no read outside the bytes, and
// what the parsers give stays within what the bytes could hold.
#include "platform/NetBiosPackets.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> packet(data, size);
    // The packet's own transaction, so the parsers get past the header.
    const std::uint16_t id = size >= 2 ? static_cast<std::uint16_t>(data[0] << 8 | data[1]) : 0;

    if (const auto names = ParseNodeStatusResponse(packet, id)) {
        if (names->size() * 18 > size)
            std::abort();
        if (WorkstationName(*names).size() > 15)
            std::abort();
    }
    const std::optional<TNetBiosName> name = MakeNetBiosName(QStringLiteral("FILESERVER"), kWorkstationSuffix);
    if (const auto ips = ParseNameQueryResponse(packet, id, *name))
        if (ips->empty() || ips->size() * 6 > size)
            std::abort();
    return 0;
}
