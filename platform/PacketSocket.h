#pragma once
// Capture handles: one per network interface, each delivering the interface's IPv4 packets
// from the IP header on (also inside one or two VLAN tags of type 0x8100, 0x88A8 or 0x9100,
// and on links without a link-layer header), in both directions (on loopback only the incoming copy). A filter
// in the kernel decides how much of each packet comes up: the whole packet when its TCP
// payload on port 139 or 445 starts an SMB1 message, the headers of every other one. One
// wait covers all handles and can be cut short from another thread, so stop requests and
// changed handle sets take effect at once and an idle capture sleeps.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// A handle is known by its selectable descriptor. Like the kernel, implementations hand out
// the lowest free number again at once after a close, so a number alone never tells an old
// handle from a new one.
using TPacketSocket = int;
constexpr TPacketSocket kInvalidPacketSocket = -1;

// Why a handle could not be opened or failed.
struct TCaptureError {
    int Code = 0;          // the system's error number
    QString Reason;        // the system's own words
    bool NotPermitted = false; // the program lacks the right to capture
};

struct TCaptureStats {
    std::uint64_t Received = 0; // packets that passed the filter
    std::uint64_t Dropped = 0;  // packets the kernel dropped for want of buffer room
};

// Bytes of a packet from its IP header on: Captured of them are at Packet. Stamp is the
// time the kernel received it, in nanoseconds since 1970 (0 when not known); copies of one
// packet that two interfaces see (a bridge and its port) carry the same or nearly the same.
using TPacketHandler = void (*)(void* context, const std::uint8_t* packet, std::size_t captured, std::int64_t stamp);

// Result of IPacketCapture::Dispatch besides a packet count.
constexpr int kDispatchFailed = -1;

class IPacketCapture {
public:
    virtual ~IPacketCapture() = default;

    // Opens a capture on the named interface (promiscuous, a large buffer, each packet
    // handed over within milliseconds).
    // kInvalidPacketSocket with the cause in error when that fails.
    virtual TPacketSocket Open(const QString& device, TCaptureError& error) = 0;
    virtual void Close(TPacketSocket socket) = 0;

    // Hands up to max waiting packets to handler, oldest first, without waiting. Their
    // number (0 when none waits), or kDispatchFailed with the cause in error.
    virtual int Dispatch(TPacketSocket socket, int max, TPacketHandler handler, void* context,
                         TCaptureError& error) = 0;
    // Counts since the handle was opened. False when they cannot be read.
    virtual bool Stats(TPacketSocket socket, TCaptureStats& stats) = 0;
    // Throws away what the handle holds unread, also what the kernel hands over within its
    // delivery time, and gives the number of packets: what closing it now would lose. Only
    // for a handle that no other thread reads.
    virtual std::uint64_t Discard(TPacketSocket socket) = 0;

    // Waits up to timeoutMs until one of sockets has packets or Wake is called. Ready gets
    // the sockets that have packets (or failed); the others had nothing waiting. Result:
    // their number, 0 (timeout or woken), -1 on failure or when a signal cut the wait short
    // (Ready is then empty and tells nothing).
    virtual int Wait(const std::vector<TPacketSocket>& sockets, std::vector<TPacketSocket>& ready,
                     int timeoutMs) = 0;
    // Ends the current or the next Wait at once. Safe from any thread.
    virtual void Wake() = 0;
};
