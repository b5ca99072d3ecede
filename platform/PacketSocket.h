#pragma once
// Capture sockets: each receives every IPv4 packet that passes the network interface
// holding one address, in both directions, from its IP header on. One wait covers all of
// them and can be cut short from another thread, so stop requests and changed socket sets
// take effect at once and an idle capture sleeps.
#include "net/Addresses.h"

#include <cstddef>
#include <vector>

using TPacketSocket = int;
constexpr TPacketSocket kInvalidPacketSocket = -1;

// Results of IPacketCapture::Receive besides a byte count.
constexpr long kReceiveNothing = -1; // nothing waiting
constexpr long kReceiveFailed = -2;  // the socket failed

class IPacketCapture {
public:
    virtual ~IPacketCapture() = default;

    // Opens a capture socket on the interface that holds Address (promiscuous, non-blocking).
    // kInvalidPacketSocket with the system's error number in error when that fails.
    virtual TPacketSocket Open(IP4 address, int& error) = 0;
    virtual void Close(TPacketSocket socket) = 0;

    // Copies the next packet into buffer (at most size bytes) and gives the bytes copied;
    // 0 for a frame that is not to be looked at (not IPv4, a loopback copy of an outgoing
    // packet); kReceiveNothing or kReceiveFailed (error number in error).
    virtual long Receive(TPacketSocket socket, void* buffer, std::size_t size, int& error) = 0;

    // Waits up to timeoutMs until one of sockets has data or Wake is called. Ready gets the
    // sockets that have data. Result: their number, 0 (timeout or woken), -1 on failure.
    virtual int Wait(const std::vector<TPacketSocket>& sockets, std::vector<TPacketSocket>& ready,
                     int timeoutMs) = 0;
    // Ends the current or the next Wait at once. Safe from any thread.
    virtual void Wake() = 0;
};
