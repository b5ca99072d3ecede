#include "capture/PacketCopies.h"

#include "capture/MonitoringThread.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>

namespace {

// The SMB header and more: the TCP sequence number tells the segments of one connection
// apart already.
constexpr std::size_t kPayloadBytes = 64;

std::uint32_t Word32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16
        | static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

} // namespace

std::uint64_t PacketIdentity(const TPacketHeaders& Headers)
{
    const std::uint8_t* ip = Headers.IPHeader;
    const std::uint16_t id = static_cast<std::uint16_t>(ip[4] << 8 | ip[5]);
    std::uint32_t sequence = 0;
    std::size_t payload = Headers.DataEnd;
    if (Headers.TransportHeader && Headers.Protocol == 6) {
        sequence = Word32(Headers.TransportHeader + 4);
        payload = static_cast<std::size_t>(Headers.TransportHeader - ip) + 4 * (Headers.TcpOffsetAndFlags >> 12);
    }
    const std::size_t size = payload < Headers.DataEnd ? std::min(Headers.DataEnd - payload, kPayloadBytes) : 0;
    std::size_t hash = qHash(std::uint64_t {Headers.SourceIP} << 32 | Headers.DestIP, QHashSeed::globalSeed());
    hash = qHash(std::uint64_t {id} << 48 | std::uint64_t {Headers.Protocol} << 40 | std::uint64_t {Headers.TotalLength} << 16, hash);
    hash = qHash(std::uint64_t {Headers.SourcePort} << 48 | std::uint64_t {Headers.DestPort} << 32 | sequence, hash);
    // Word by word: a hash of bytes (SipHash in Qt) costs many times as much per packet.
    for (std::size_t at = 0; at < size; at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, ip + payload + at, std::min(sizeof word, size - at));
        hash = qHash(word, hash);
    }
    return hash;
}

bool TPacketCopies::IsCopy(std::uint64_t identity, std::uint64_t generation, std::int64_t stamp)
{
    if (!FSets)
        FSets = std::make_unique<TSet[]>(kSets);
    TSet& set = FSets[identity & (kSets - 1)];
    const auto tag = static_cast<std::uint32_t>(identity >> 32);
    // Generations start at 1; 0 marks an empty way.
    const auto own = static_cast<std::uint32_t>(generation);
    // An empty way first, else the one stamped earliest.
    const auto goesFirst = [](const TSeen& a, const TSeen& b) {
        return a.Generation == 0 ? b.Generation != 0 : b.Generation != 0 && a.Stamp < b.Stamp;
    };
    TSeen* giving = &set.Ways[0];
    for (TSeen& seen : set.Ways) {
        if (seen.Generation != 0 && seen.Generation != own && seen.Tag == tag
            && (seen.Stamp > stamp ? seen.Stamp - stamp : stamp - seen.Stamp) <= kWindowNanoseconds)
            return true;
        if (goesFirst(seen, *giving))
            giving = &seen;
    }
    *giving = TSeen {tag, own, stamp};
    return false;
}
