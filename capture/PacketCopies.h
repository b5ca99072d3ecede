#pragma once
// Copies of one packet that several captures see. A frame that comes in on a bridge's port
// is seen on the port and on the bridge (or on both ports it crosses; a bond and its slave,
// a VLAN device and its parent, a router's two sides), stamped by the kernel microseconds
// apart, or up to some hundred milliseconds apart behind a router's queue; packets of other
// flows are stamped in between, so the copies cannot be told by what lies next to them. A
// packet is told by its own identity instead: its addresses, IP identification, protocol and
// length, ports, TCP sequence number and the start of its payload, not the link header, TTL
// or checksums, which differ between the two sides. A packet sent again carries a new IP
// identification, so it is never taken for a copy however late it comes.
//
// It is a copy when another capture handed over a packet of the same identity stamped
// within kWindow of it, earlier or later, or when the same capture did with a higher TTL
// (a router that sends the packet out by the adapter it came in on). Any other repeat on
// one capture is for the live list's rule to judge.
//
// The captures are read one after the other, each up to thousands of packets at a time, and
// after a stall each is as far behind as its kernel ring holds: the twin of a packet may be
// read any number of packets later. So a first sighting is kept until no capture can hand
// over its twin any more: until every open capture has handed over packets stamped kWindow
// (and kLate) after it, or has been found with nothing waiting once such packets came. Only
// then, or when more first sightings wait than the table may hold, is it forgotten.
// The capture thread's own; not thread-safe.
#include <cstddef>
#include <cstdint>
#include <vector>

struct TPacketHeaders;

// The identity of a parsed packet, as a 64-bit hash.
std::uint64_t PacketIdentity(const TPacketHeaders& Headers);

class TPacketCopies {
public:
    // Copies of a bridge are stamped 0.7 to 25 µs apart; a router's outgoing queue holds a
    // packet up to 0.4 s behind a slow token bucket.
    static constexpr std::int64_t kWindowNanoseconds = 1'000'000'000;
    // How much earlier than the last packet a capture handed over, or than the newest packet
    // of any capture when it was found with nothing waiting, a packet it hands over later
    // may be stamped: its kernel's block is handed over within 10 ms, and packets of several
    // CPUs reach the ring a little out of stamp order.
    static constexpr std::int64_t kLateNanoseconds = 100'000'000;
    // The table starts at kFirstSlots slots of 16 bytes (256 KiB) and doubles as first
    // sightings wait, up to kMaxSlots (32 MiB): at most 3/8 of it is kept after a clean-up.
    // 300,000 first sightings a second, each kept 1.1 s, fit in 2^20 slots (16 MiB).
    static constexpr std::size_t kFirstSlots = 1u << 14;
    static constexpr std::size_t kMaxSlots = 1u << 21;

    // The captures open now, by generation (from 1). One no longer open holds nothing back.
    void SetOpen(const std::vector<std::uint64_t>& generations);
    // Capture Generation was found with nothing waiting: what it hands over from now on is
    // stamped about now or later.
    void Drained(std::uint64_t generation);
    // True when the packet of Identity and Ttl that capture Generation handed over, stamped
    // Stamp (ns), is a copy of a packet handed over before. Otherwise false, and the packet
    // is remembered when its identity is new.
    bool IsCopy(std::uint64_t identity, std::uint64_t generation, std::uint8_t ttl, std::int64_t stamp);

    // First sightings remembered, the slots that hold them, and those forgotten before no
    // twin could come any more for want of room.
    std::size_t Remembered() const { return FCount; }
    std::size_t Slots() const { return FSlots.size(); }
    std::uint64_t GivenUp() const { return FGivenUp; }

private:
    // The identity's high 48 bits (its bits from 16 on choose the slot) and the capture's
    // generation in the low 16 (never 0: 0 marks an empty slot); the stamp in microseconds
    // above the TTL.
    struct TSeen {
        std::uint64_t Key;
        std::uint64_t StampTtl;
    };
    struct TCapture {
        std::uint64_t Generation;
        // What it hands over from now on is stamped from here on (less kLate): the stamp
        // of the last packet it handed over, or of the last one any capture had handed over
        // when it was found with nothing waiting.
        std::int64_t Through;
    };

    TCapture& CaptureOf(std::uint64_t generation);
    // Forgets what no twin can come for any more, and grows the table while more than 3/8 of
    // it would be kept; at its largest, forgets the oldest first sightings beyond that.
    void Clean();
    // Every entry stamped from Micros on, in a table of Size slots.
    void Keep(std::int64_t micros, std::size_t size);
    void Place(const TSeen& seen);

    std::vector<TSeen> FSlots;
    std::size_t FCount = 0;
    std::uint64_t FGivenUp = 0;
    std::vector<TCapture> FCaptures;
    std::size_t FLastCapture = 0;
    // The stamp of the packet handed over last, by any capture, and the least Through of
    // the open captures as last worked out. Neither is the greatest ever seen: a clock set
    // back an hour would otherwise have every packet forgotten at once for an hour.
    std::int64_t FLast = INT64_MIN;
    std::int64_t FHorizon = INT64_MIN;
};
