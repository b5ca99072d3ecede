#pragma once
// Copies of one packet that several captures see. A frame that comes in on a bridge's port
// is seen on the port and on the bridge (or on both ports it crosses; a bond and its slave,
// a VLAN device and its parent, a router's two sides), stamped by the kernel microseconds
// apart, and packets of other flows received on other CPUs are often stamped in between, so
// the copies cannot be told by what lies next to them. A packet is told by its own identity
// instead: its addresses, IP identification, protocol and length, ports, TCP sequence number
// and the start of its payload, not the link header, TTL or checksums, which differ between
// the two sides. It is a copy when another capture handed over a packet of the same identity
// stamped within kWindow of it, earlier or later; stamps need not rise within a capture.
// Packets of one capture are never copies of each other: a repeat there is for the live
// list's rule to judge. The capture thread's own; not thread-safe.
#include <cstddef>
#include <cstdint>
#include <memory>

struct TPacketHeaders;

// The identity of a parsed packet, as a 64-bit hash.
std::uint64_t PacketIdentity(const TPacketHeaders& Headers);

class TPacketCopies {
public:
    // Copies are stamped 0.7 to 25 µs apart, a router's queue may add some milliseconds; a
    // segment sent again by TCP comes a round trip later or more and is seen again by every
    // adapter that saw the first, so a match with its first sending still finds the copy of
    // the same capture's packet.
    static constexpr std::int64_t kWindowNanoseconds = 10'000'000;
    // Packets are remembered in sets of kWays by identity, the earliest stamped giving way:
    // 65,536 in all, far more than the captures hand over between two copies of one packet
    // (a capture hands over some thousands at a time), in 1 MiB that the cache can keep.
    static constexpr std::size_t kSets = 1u << 14;
    static constexpr int kWays = 4;

    // True when a capture other than Generation handed over a packet of Identity stamped
    // within kWindow of Stamp. Otherwise false, and the packet is remembered.
    bool IsCopy(std::uint64_t identity, std::uint64_t generation, std::int64_t stamp);

private:
    struct TSeen {
        std::uint32_t Tag;        // the identity's high half; its low bits chose the set
        std::uint32_t Generation; // 0: empty
        std::int64_t Stamp;
    };
    // One cache line.
    struct alignas(64) TSet {
        TSeen Ways[kWays];
    };

    // Allocated on first use, once.
    std::unique_ptr<TSet[]> FSets;
};
