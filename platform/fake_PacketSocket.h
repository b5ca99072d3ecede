#pragma once
// Test double of the capture sockets: packets are handed in by the test, set-up failures
// and receive errors are scripted, and the open sockets can be inspected.
#include "platform/PacketSocket.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

class FakePacketCapture final : public IPacketCapture {
public:
    TPacketSocket Open(IP4 address, int& error) override;
    void Close(TPacketSocket socket) override;
    long Receive(TPacketSocket socket, void* buffer, std::size_t size, int& error) override;
    int Wait(const std::vector<TPacketSocket>& sockets, std::vector<TPacketSocket>& ready, int timeoutMs) override;
    void Wake() override;

    // Opening a socket on Address fails with this error number from now on (0: succeeds).
    void SetOpenError(IP4 address, int error);
    // Every open socket on Address receives the packet (bytes from the IP header on).
    void Inject(IP4 address, const std::vector<std::uint8_t>& packet);
    // The same for many packets at once, as a busy link hands them over.
    void Inject(IP4 address, const std::vector<std::vector<std::uint8_t>>& packets);
    // The socket's next receive fails.
    void FailReceive(IP4 address);

    // Addresses of the open sockets, in the order they were opened.
    std::vector<IP4> OpenAddresses() const;
    int OpenCount() const;
    int OpenedEver() const;
    int WaitCalls() const;
    // True when nothing injected is left unread.
    bool Drained() const;

private:
    struct Socket {
        IP4 address = 0;
        bool open = true;
        bool fail = false;
        std::deque<std::vector<std::uint8_t>> queue;
    };
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::map<TPacketSocket, Socket> FSockets;
    std::map<IP4, int> FOpenErrors;
    TPacketSocket FNext = 100;
    int FOpenedEver = 0;
    int FWaitCalls = 0;
    bool FWoken = false;
};
