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
    // Packets remembered, the newest replacing the oldest: far more than the other captures
    // hand over before a copy of the oldest could still come (a pass reads at most a few
    // thousand packets of each).
    static constexpr std::uint32_t kRemembered = 1u << 16;

    // True when a capture other than Generation handed over a packet of Identity stamped
    // within kWindow of Stamp. Otherwise false, and the packet is remembered.
    bool IsCopy(std::uint64_t identity, std::uint64_t generation, std::int64_t stamp);

private:
    struct TSeen {
        std::uint64_t Identity;
        std::int64_t Stamp;
        std::uint64_t Generation;
        std::uint64_t Older; // the number of the next older packet of the same bucket, 0 for none
    };
    // Packets are numbered from 1; number n lives at n % kRemembered while it is one of the
    // last kRemembered.
    bool Remembered(std::uint64_t number) const { return number != 0 && number + kRemembered > FNext; }

    // Allocated on first use, once.
    std::unique_ptr<TSeen[]> FSeen;
    std::unique_ptr<std::uint64_t[]> FNewest; // per bucket of identities, the newest packet's number
    std::uint64_t FNext = 1;
};
