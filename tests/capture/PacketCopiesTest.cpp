/*
 * Tests TPacketCopies, which decides whether a sighting of a packet identity on one capture
 * repeats one already seen on another. Events feeds rings of sightings (identity, TTL, stamp) into
 * a TPacketCopies, and each case gives the event count it must return. Forwarded copies read far
 * apart, or arriving later with a lower TTL, count once. A resend with a new IP identification, or
 * the same identity 1.5 s later, counts twice. A second test bounds the table's size and what it
 * remembers.
 */
#include "capture/MonitoringThread.h"
#include "capture/PacketCopies.h"

#include "support/CopyFeed.h"
#include "support/SmbPackets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace copyfeed;
using namespace smbtest;

namespace {

// The packet's identity as the capture thread works it out.
std::uint64_t IdentityOf(Bytes packet)
{
    // Pads to the receive buffer size so ParsePacket sees the same buffer length the capture
    // thread reads into.
    packet.resize(kReceiveBufferSize);
    TPacketHeaders headers;
    ParsePacket(packet.data(), packet.size(), headers);
    return PacketIdentity(headers);
}

struct TCopiesCase {
    const char* Name;
    std::vector<TRing> Rings;
    std::size_t Events;
};

TEST(PacketCopies, EveryPacketIsOneEventHoweverFarApartItsCopiesAreRead)
{
    const Bytes request = Numbered(TcpPacket(0x0A630002, 0x0A630001, 1025, 445, SmbNameMessage(kCreateDirectory, "\\p")), 1, 1000);
    Bytes forwarded = request;
    forwarded[8] = 63; // a router sent it on
    // The TTL change invalidates the IPv4 header checksum, so it is recomputed before the identity
    // is taken.
    PutHeaderChecksum(forwarded);
    const Bytes again = Numbered(request, 2, 1000); // the client sent it again
    const std::uint64_t p = IdentityOf(request), f = IdentityOf(forwarded), r = IdentityOf(again);
    ASSERT_EQ(p, f) << "a forwarded copy keeps the identity";
    ASSERT_NE(p, r) << "a request sent again has a new IP identification";

    // Each ring lists its sightings and, for later rings, how far behind the first it is read. For
    // example, two rings of 100,000 with the second read 2,048 behind must give 100,000 events.
    // With equal TTLs in one capture, 1,000 plus 1,000 stay 2,000.
    const std::vector<TCopiesCase> cases {
        {"twins 2,048 packets apart in read order", {{Packets(100000)}, {Packets(100000), 2048}}, 100000},
        {"twins 50,000 packets apart in read order", {{Packets(100000)}, {Packets(100000), 50000}}, 100000},
        {"the second capture read only after the first's whole ring", {{Packets(300000)}, {Packets(300000), 300000}}, 300000},
        {"twins 0.5 s apart behind a router's queue",
         {{Packets(300000)}, {Packets(300000, kSecond / 2, 63), 150000}},
         300000},
        {"twins 1 s apart", {{Packets(400000)}, {Packets(400000, kSecond, 63), 300000}}, 400000},
        {"three copies, read 2,048 and 10,000 apart", {{Packets(60000)}, {Packets(60000), 2048}, {Packets(60000), 10000}}, 60000},
        {"the same capture with a lower TTL (a one-armed router)",
         {{Merged(Packets(100000), Packets(100000, 20000, 63))}},
         100000},
        {"the same capture with the same TTL is the live list's to judge",
         {{Merged(Packets(1000), Packets(1000, 20000))}},
         2000},
        {"a request sent again 0.2 s later with a new IP identification",
         {{{{p, 64, kStart}, {r, 64, kStart + kSecond / 5}}}, {{{p, 64, kStart + 3000}, {r, 64, kStart + kSecond / 5 + 3000}}}},
         2},
        {"a forwarded copy on the other side", {{{{p, 64, kStart}}}, {{{f, 63, kStart + kSecond / 3}}}}, 1},
        {"the same identity 1.5 s later", {{{{p, 64, kStart}}}, {{{p, 64, kStart + 3 * kSecond / 2}}}}, 2},
    };
    for (const TCopiesCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPacketCopies copies;
        EXPECT_EQ(Events(copies, c.Rings), c.Events);
        // No case may need to drop remembered identities to stay within the table.
        EXPECT_EQ(copies.GivenUp(), 0u);
    }
}

// At 300,000 first sightings a second the table stays within 2^20 slots of 16 bytes; what it
// keeps is bounded however long a capture holds everything back.
TEST(PacketCopies, MemoryStaysBounded)
{
    TPacketCopies steady;
    EXPECT_EQ(Events(steady, {{Packets(1500000)}, {Packets(1500000), 2048}}), 1500000u);
    EXPECT_LE(steady.Slots(), std::size_t {1} << 20);
    EXPECT_EQ(steady.GivenUp(), 0u);

    // The second capture never hands anything over: nothing could be forgotten for it.
    TPacketCopies held;
    // Only capture 1 is fed from here on.
    held.SetOpen({1, 2});
    for (const TSighting& s : Packets(2000000))
        held.IsCopy(s.Identity, 1, s.Ttl, s.Stamp);
    // With nothing handed over, the table grows to its cap and must give up older entries.
    EXPECT_EQ(held.Slots(), TPacketCopies::kMaxSlots);
    EXPECT_LE(held.Remembered(), TPacketCopies::kMaxSlots / 2);
    EXPECT_GT(held.GivenUp(), 0u);
    // The newest are still known.
    const TSighting last = Packets(1, 0, 64, 1999999).front();
    // Sighting 1999999 is the newest fed, so capture 2 still finds it as a copy.
    EXPECT_TRUE(held.IsCopy(last.Identity, 2, last.Ttl, last.Stamp));
}

} // namespace
