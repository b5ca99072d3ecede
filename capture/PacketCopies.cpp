#include "capture/PacketCopies.h"

#include "capture/MonitoringThread.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstdlib>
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

namespace {

constexpr std::int64_t kWindowMicros = TPacketCopies::kWindowNanoseconds / 1000;
constexpr std::uint64_t kGenerationBits = 0xFFFF;

// A kernel stamp in microseconds: enough to tell copies from packets sent again, and it
// leaves a byte for the TTL.
std::int64_t Micros(std::int64_t stamp) { return stamp <= 0 ? 0 : stamp / 1000; }

std::int64_t StampOf(std::uint64_t stampTtl) { return static_cast<std::int64_t>(stampTtl >> 8); }

} // namespace

TPacketCopies::TCapture& TPacketCopies::CaptureOf(std::uint64_t generation)
{
    if (FLastCapture < FCaptures.size() && FCaptures[FLastCapture].Generation == generation)
        return FCaptures[FLastCapture];
    const auto found = std::find_if(FCaptures.begin(), FCaptures.end(), [&](const TCapture& c) { return c.Generation == generation; });
    FLastCapture = static_cast<std::size_t>(found - FCaptures.begin());
    if (found == FCaptures.end())
        FCaptures.push_back(TCapture {generation, INT64_MIN});
    return FCaptures[FLastCapture];
}

void TPacketCopies::SetOpen(const std::vector<std::uint64_t>& generations)
{
    std::erase_if(FCaptures, [&](const TCapture& c) {
        return std::find(generations.begin(), generations.end(), c.Generation) == generations.end();
    });
    // A new capture holds everything back until it has been read once.
    for (std::uint64_t generation : generations)
        CaptureOf(generation);
}

void TPacketCopies::Drained(std::uint64_t generation)
{
    TCapture& capture = CaptureOf(generation);
    capture.Through = std::max(capture.Through, FLast);
}

bool TPacketCopies::IsCopy(std::uint64_t identity, std::uint64_t generation, std::uint8_t ttl, std::int64_t stamp)
{
    TCapture& capture = CaptureOf(generation);
    capture.Through = stamp;
    FLast = stamp;
    if (FSlots.empty())
        FSlots.assign(kFirstSlots, TSeen {0, 0});
    const std::uint64_t high = identity & ~kGenerationBits;
    const std::uint64_t own = 1 + (generation - 1) % kGenerationBits;
    const std::int64_t micros = Micros(stamp);
    const TSeen sighting {high | own, static_cast<std::uint64_t>(micros) << 8 | ttl};
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t at = (identity >> 16) & mask;; at = (at + 1) & mask) {
        TSeen& seen = FSlots[at];
        if (seen.Key == 0) {
            seen = sighting;
            if (++FCount >= FSlots.size() / 2)
                Clean();
            return false;
        }
        if ((seen.Key & ~kGenerationBits) != high)
            continue;
        if (std::abs(StampOf(seen.StampTtl) - micros) > kWindowMicros) {
            seen = sighting; // the identity of a packet long gone, met again
            return false;
        }
        if ((seen.Key & kGenerationBits) != own)
            return true;
        // The router that sent it out again by the same adapter took one off its TTL.
        return ttl < (seen.StampTtl & 0xFF);
    }
}

void TPacketCopies::Clean()
{
    if (!FCaptures.empty()) {
        std::int64_t through = INT64_MAX;
        for (const TCapture& capture : FCaptures)
            through = std::min(through, capture.Through);
        FHorizon = through;
    }
    std::int64_t forget = FHorizon == INT64_MIN ? 0 : Micros(FHorizon - kLateNanoseconds - kWindowNanoseconds);
    const auto kept = [&](std::int64_t from) {
        return static_cast<std::size_t>(std::count_if(FSlots.begin(), FSlots.end(), [&](const TSeen& seen) {
            return seen.Key != 0 && StampOf(seen.StampTtl) >= from;
        }));
    };
    const std::size_t waiting = kept(forget);
    std::size_t size = FSlots.size();
    while (waiting > size / 8 * 3 && size < kMaxSlots)
        size *= 2;
    if (waiting > size / 8 * 3) {
        // More wait than the table may hold: the oldest go, down to a quarter of it.
        std::vector<std::int64_t> stamps;
        stamps.reserve(waiting);
        for (const TSeen& seen : FSlots) {
            if (seen.Key != 0 && StampOf(seen.StampTtl) >= forget)
                stamps.push_back(StampOf(seen.StampTtl));
        }
        const auto drop = stamps.begin() + static_cast<std::ptrdiff_t>(waiting - size / 4);
        std::nth_element(stamps.begin(), drop, stamps.end());
        forget = *drop;
        // Packets stamped alike go together.
        if (kept(forget) > size / 8 * 3)
            ++forget;
        FGivenUp += waiting - kept(forget);
    }
    Keep(forget, size);
}

void TPacketCopies::Place(const TSeen& seen)
{
    const std::size_t mask = FSlots.size() - 1;
    std::size_t at = (seen.Key >> 16) & mask;
    while (FSlots[at].Key != 0)
        at = (at + 1) & mask;
    FSlots[at] = seen;
}

void TPacketCopies::Keep(std::int64_t micros, std::size_t size)
{
    if (size != FSlots.size()) {
        std::vector<TSeen> old(size, TSeen {0, 0});
        old.swap(FSlots);
        FCount = 0;
        for (const TSeen& seen : old) {
            if (seen.Key != 0 && StampOf(seen.StampTtl) >= micros) {
                Place(seen);
                ++FCount;
            }
        }
        return;
    }
    // In place, going round once from an empty slot: each entry kept is placed again from
    // its home slot, and the way there lies in what was gone through already.
    const std::size_t mask = size - 1;
    std::size_t start = 0;
    while (FSlots[start].Key != 0)
        ++start;
    for (std::size_t i = 1; i < size; ++i) {
        const std::size_t at = (start + i) & mask;
        const TSeen seen = FSlots[at];
        if (seen.Key == 0)
            continue;
        FSlots[at].Key = 0;
        if (StampOf(seen.StampTtl) >= micros)
            Place(seen);
        else
            --FCount;
    }
}
