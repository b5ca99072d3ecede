#pragma once
// Capture sockets on Linux: AF_PACKET datagram sockets bound to one interface, waited on
// with poll beside an eventfd. Needs root or CAP_NET_RAW (and CAP_NET_ADMIN for the large
// receive buffer).
#include "platform/PacketSocket.h"

class LinuxPacketCapture final : public IPacketCapture {
public:
    LinuxPacketCapture();
    ~LinuxPacketCapture() override;

    TPacketSocket Open(IP4 address, int& error) override;
    void Close(TPacketSocket socket) override;
    long Receive(TPacketSocket socket, void* buffer, std::size_t size, int& error) override;
    int Wait(const std::vector<TPacketSocket>& sockets, std::vector<TPacketSocket>& ready, int timeoutMs) override;
    void Wake() override;

    // Receive buffer asked for each socket.
    static constexpr int kReceiveBufferBytes = 64 * 1024 * 1024;

private:
    int FWakeFd = -1;
};
