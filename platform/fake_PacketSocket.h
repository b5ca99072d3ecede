#pragma once
// Test double of the capture handles: packets are handed in by the test per interface,
// set-up failures, receive errors and kernel drops are scripted, and the open handles can be
// inspected. Handle numbers behave like descriptors: the lowest free one is handed out
// again at once after a close.
#include "platform/PacketSocket.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

class FakePacketCapture final : public IPacketCapture {
public:
    TPacketSocket Open(const QString& device, TCaptureError& error) override;
    void Close(TPacketSocket socket) override;
    int Dispatch(TPacketSocket socket, int max, TPacketHandler handler, void* context, TCaptureError& error) override;
    bool Stats(TPacketSocket socket, TCaptureStats& stats) override;
    std::uint64_t Discard(TPacketSocket socket) override;
    int Wait(const std::vector<TPacketSocket>& sockets, std::vector<TPacketSocket>& ready, int timeoutMs) override;
    void Wake() override;

    // Opening a handle on Device fails with this cause from now on (Code 0: succeeds).
    void SetOpenError(const QString& device, const TCaptureError& error);
    // Opens wait from now on until they are let go (false), as a real one takes its time
    // (its ring and filter).
    void HoldOpens(bool hold);
    // Opens waiting now.
    int OpensHeld() const;
    // Every open handle on Device receives the packet (bytes from the IP header on).
    void Inject(const QString& device, const std::vector<std::uint8_t>& packet);
    // The same for many packets at once, as a busy link hands them over.
    void Inject(const QString& device, const std::vector<std::vector<std::uint8_t>>& packets);
    // Each packet on every open handle of each of Devices with one time stamp, as a bridge
    // and its port both see a frame that comes in on the port.
    void InjectSeenOnEach(const std::vector<QString>& devices, const std::vector<std::vector<std::uint8_t>>& packets);
    // The packet on every open handle of Device with the given kernel time stamp, which
    // need not be later than those before it (packets received on several CPUs).
    void InjectStamped(const QString& device, const std::vector<std::uint8_t>& packet, std::int64_t stamp);
    // The handles' next dispatch fails.
    void FailReceive(const QString& device);
    // The open handles of Device hand nothing over while held, as a ring that the reader has
    // not got to yet; what comes meanwhile waits in them.
    void Hold(const QString& device, bool held);
    // The kernel dropped this many more packets on the open handles of Device.
    void AddKernelDrops(const QString& device, std::uint64_t dropped);

    // Interfaces of the open handles, in the order of their numbers.
    std::vector<QString> OpenDevices() const;
    std::vector<TPacketSocket> OpenSockets() const;
    int OpenCount() const;
    int OpenedEver() const;
    int WaitCalls() const;
    // True when nothing injected is left unread.
    bool Drained() const;

    // The first number handed out, as after a process's three standard descriptors.
    static constexpr TPacketSocket kFirstNumber = 3;

private:
    struct Packet {
        std::vector<std::uint8_t> bytes;
        std::int64_t stamp = 0;
    };
    struct Handle {
        QString device;
        bool fail = false;
        bool held = false;
        std::uint64_t received = 0;
        std::uint64_t dropped = 0;
        std::deque<Packet> queue;
    };
    // A new time stamp, later than every one before it. Under FMutex.
    std::int64_t NextStamp();
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::map<TPacketSocket, Handle> FHandles;
    std::map<QString, TCaptureError> FOpenErrors;
    int FOpenedEver = 0;
    int FWaitCalls = 0;
    bool FWoken = false;
    std::int64_t FLastStamp = 0;
    bool FHoldOpens = false;
    int FOpensHeld = 0;
};
