#include "capture/PacketCopies.h"

#include "capture/MonitoringThread.h"

#include <QHashFunctions>

#include <algorithm>

namespace {

// Enough of the payload to hold the SMB header and the name of a request.
constexpr std::size_t kPayloadBytes = 128;
// Packets looked at in one bucket at most: a flood of one packet repeated on one capture
// does not make every later look-up walk all of it.
constexpr int kLongestWalk = 32;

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
    const std::size_t seed = qHashMulti(0, Headers.SourceIP, Headers.DestIP, id, Headers.Protocol, Headers.TotalLength,
                                        Headers.SourcePort, Headers.DestPort, sequence);
    return qHashBits(ip + std::min(payload, Headers.DataEnd), size, seed);
}

bool TPacketCopies::IsCopy(std::uint64_t identity, std::uint64_t generation, std::int64_t stamp)
{
    if (!FSeen) {
        FSeen = std::make_unique<TSeen[]>(kRemembered);
        FNewest = std::make_unique<std::uint64_t[]>(kRemembered);
    }
    const std::size_t bucket = identity & (kRemembered - 1);
    std::uint64_t number = FNewest[bucket];
    for (int walked = 0; walked < kLongestWalk && Remembered(number); ++walked) {
        const TSeen& seen = FSeen[number & (kRemembered - 1)];
        if (seen.Identity == identity && seen.Generation != generation
            && (seen.Stamp > stamp ? seen.Stamp - stamp : stamp - seen.Stamp) <= kWindowNanoseconds)
            return true;
        number = seen.Older;
    }
    FSeen[FNext & (kRemembered - 1)] = TSeen {identity, stamp, generation, FNewest[bucket]};
    FNewest[bucket] = FNext++;
    return false;
}
