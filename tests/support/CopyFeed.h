#pragma once
// Packets of several captures fed to the copy table the way the capture thread feeds it, for
// the table's tests and benchmark.
#include "capture/PacketCopies.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace copyfeed {

// Fed the way the capture thread feeds it: each capture's packets in the order its ring
// holds them, up to kBurst of one capture before the next one's turn, a capture found with
// nothing waiting told so.
constexpr std::size_t kBurst = 2048;
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kStart = 1'700'000'000 * kSecond;
// 300,000 packets a second.
constexpr std::int64_t kGap = kSecond / 300000;

struct TSighting {
    std::uint64_t Identity;
    std::uint8_t Ttl;
    std::int64_t Stamp;
};

struct TRing {
    std::vector<TSighting> Sightings;
    // Packets the first capture hands over before this one's first: how far behind it is read.
    std::size_t Behind = 0;
};

inline std::uint64_t Mixed(std::uint64_t n)
{
    n += 0x9E3779B97F4A7C15ull;
    n = (n ^ (n >> 30)) * 0xBF58476D1CE4E5B9ull;
    n = (n ^ (n >> 27)) * 0x94D049BB133111EBull;
    return n ^ (n >> 31);
}

// Packets First to First + Count - 1, one every kGap from Offset on.
inline std::vector<TSighting> Packets(std::size_t count, std::int64_t offset = 0, std::uint8_t ttl = 64, std::size_t first = 0)
{
    std::vector<TSighting> sightings;
    for (std::size_t i = first; i < first + count; ++i)
        sightings.push_back({Mixed(i), ttl, kStart + offset + static_cast<std::int64_t>(i) * kGap});
    return sightings;
}

// The two in the order a ring holds them: by stamp.
inline std::vector<TSighting> Merged(std::vector<TSighting> a, const std::vector<TSighting>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    std::stable_sort(a.begin(), a.end(), [](const TSighting& x, const TSighting& y) { return x.Stamp < y.Stamp; });
    return a;
}

// The packets that are no copy, with the captures as generations 1, 2, ...
inline std::size_t Events(TPacketCopies& copies, const std::vector<TRing>& rings)
{
    std::vector<std::uint64_t> generations;
    for (std::size_t c = 0; c < rings.size(); ++c)
        generations.push_back(c + 1);
    copies.SetOpen(generations);
    std::vector<std::size_t> read(rings.size(), 0);
    std::size_t events = 0;
    for (bool more = true; more;) {
        more = false;
        for (std::size_t c = 0; c < rings.size(); ++c) {
            if (c > 0 && read[0] < rings[c].Behind && read[0] < rings[0].Sightings.size()) {
                more = true;
                continue;
            }
            const auto& sightings = rings[c].Sightings;
            const std::size_t end = std::min(sightings.size(), read[c] + kBurst);
            for (; read[c] < end; ++read[c]) {
                const TSighting& s = sightings[read[c]];
                events += !copies.IsCopy(s.Identity, c + 1, s.Ttl, s.Stamp);
            }
            if (read[c] == sightings.size())
                copies.Drained(c + 1);
            else
                more = true;
        }
    }
    return events;
}

} // namespace copyfeed
