/*
 * Simulates numbered capture handles, each with a device, a packet queue, failure and hold marks,
 * and received and dropped counts. Test-side calls inject packets or script failures per device
 * onto every handle open for it at that moment; Dispatch, Wait and Stats read those handles. One
 * mutex guards all state, and one condition variable wakes parked opens and waiting Wait calls
 * whenever injection, holds, failures, wakes or the open hold change. Packets injected for a
 * device with no open handle go nowhere, so handles must be opened first.
 */
#include "platform/fake_PacketSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

TPacketSocket FakePacketCapture::Open(const QString& device, TCaptureError& error)
{
    // FOpensHeld counts callers parked here, so a test can see an open is waiting before it lets
    // opens go.
    std::unique_lock lock(FMutex);
    ++FOpensHeld;
    FChanged.wait(lock, [this] { return !FHoldOpens; });
    --FOpensHeld;
    auto failure = FOpenErrors.find(device);
    // An error whose Code is 0 counts as none, so setting Code 0 undoes an earlier error.
    if (failure != FOpenErrors.end() && failure->second.Code != 0) {
        error = failure->second;
        return kInvalidPacketSocket;
    }
    error = TCaptureError {};
    // Lowest free number from 3 up: with 3 and 5 open the next open gets 4, and after 3 is closed
    // the next gets 3 again.
    TPacketSocket number = kFirstNumber;
    while (FHandles.count(number))
        ++number;
    FHandles[number].device = device;
    ++FOpenedEver;
    return number;
}

void FakePacketCapture::Close(TPacketSocket socket)
{
    std::lock_guard lock(FMutex);
    FHandles.erase(socket);
}

int FakePacketCapture::Dispatch(TPacketSocket socket, int max, TPacketHandler handler, void* context,
                                TCaptureError& error)
{
    // Packets are moved out under the lock and handed over after it is released, so a handler may
    // call back into this object without blocking on the mutex.
    std::deque<Packet> packets;
    {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(socket);
        if (it == FHandles.end()) {
            error = TCaptureError {EBADF, QString::fromLocal8Bit(std::strerror(EBADF)), false};
            return kDispatchFailed;
        }
        // A handle marked by FailReceive fails with ENETDOWN before any of its queued packets are
        // handed over.
        if (it->second.fail) {
            error = TCaptureError {ENETDOWN, QStringLiteral("The interface went down"), false};
            return kDispatchFailed;
        }
        auto& queue = it->second.queue;
        // A max of 0 or less takes the whole queue; a held handle gives nothing and keeps its
        // queue. With 5 queued and max 2, two are taken and three stay.
        while (!it->second.held && !queue.empty() && (max <= 0 || static_cast<int>(packets.size()) < max)) {
            packets.push_back(std::move(queue.front()));
            queue.pop_front();
        }
        it->second.received += packets.size();
    }
    for (const Packet& packet : packets)
        handler(context, packet.bytes.data(), packet.bytes.size(), packet.stamp);
    return static_cast<int>(packets.size());
}

bool FakePacketCapture::Stats(TPacketSocket socket, TCaptureStats& stats)
{
    std::lock_guard lock(FMutex);
    auto it = FHandles.find(socket);
    if (it == FHandles.end())
        return false;
    stats.Received = it->second.received;
    stats.Dropped = it->second.dropped;
    return true;
}

std::uint64_t FakePacketCapture::Discard(TPacketSocket socket)
{
    std::lock_guard lock(FMutex);
    auto it = FHandles.find(socket);
    if (it == FHandles.end())
        return 0;
    // Discarded packets add to neither received nor dropped.
    const std::uint64_t unread = it->second.queue.size();
    it->second.queue.clear();
    return unread;
}

int FakePacketCapture::Wait(const std::vector<TPacketSocket>& sockets, std::vector<TPacketSocket>& ready,
                            int timeoutMs)
{
    std::unique_lock lock(FMutex);
    ++FWaitCalls;
    // Ready means unknown or closed, failed, or holding unheld packets, so a following Dispatch
    // sees either the error or data.
    auto collect = [&] {
        ready.clear();
        for (TPacketSocket socket : sockets) {
            auto it = FHandles.find(socket);
            if (it == FHandles.end() || it->second.fail || (!it->second.queue.empty() && !it->second.held))
                ready.push_back(socket);
        }
        return !ready.empty() || FWoken;
    };
    // Returns on readiness, a Wake or the timeout; the predicate is checked once more at a
    // timeout, so ready holds the final state.
    FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), collect);
    // A Wake made while no Wait is running makes the next Wait return at once; each Wait clears
    // it.
    FWoken = false;
    return static_cast<int>(ready.size());
}

void FakePacketCapture::Wake()
{
    std::lock_guard lock(FMutex);
    FWoken = true;
    FChanged.notify_all();
}

void FakePacketCapture::HoldOpens(bool hold)
{
    std::lock_guard lock(FMutex);
    FHoldOpens = hold;
    FChanged.notify_all();
}

int FakePacketCapture::OpensHeld() const
{
    std::lock_guard lock(FMutex);
    return FOpensHeld;
}

void FakePacketCapture::SetOpenError(const QString& device, const TCaptureError& error)
{
    std::lock_guard lock(FMutex);
    FOpenErrors[device] = error;
}

std::int64_t FakePacketCapture::NextStamp()
{
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // At least one nanosecond past the last stamp, so stamps keep increasing even if the clock
    // stands still or steps back.
    FLastStamp = std::max(now, FLastStamp + 1);
    return FLastStamp;
}

void FakePacketCapture::Inject(const QString& device, const std::vector<std::uint8_t>& packet)
{
    Inject(device, std::vector<std::vector<std::uint8_t>> {packet});
}

void FakePacketCapture::Inject(const QString& device, const std::vector<std::vector<std::uint8_t>>& packets)
{
    InjectSeenOnEach({device}, packets);
}

void FakePacketCapture::InjectSeenOnEach(const std::vector<QString>& devices,
                                         const std::vector<std::vector<std::uint8_t>>& packets)
{
    std::lock_guard lock(FMutex);
    // One stamp per packet, shared by every matching handle, so the same packet seen on a bridge
    // and its port carries equal stamps.
    for (const auto& packet : packets) {
        const std::int64_t stamp = NextStamp();
        for (auto& [socket, handle] : FHandles) {
            if (std::find(devices.begin(), devices.end(), handle.device) != devices.end())
                handle.queue.push_back(Packet {packet, stamp});
        }
    }
    FChanged.notify_all();
}

void FakePacketCapture::InjectStamped(const QString& device, const std::vector<std::uint8_t>& packet, std::int64_t stamp)
{
    std::lock_guard lock(FMutex);
    // Leaves FLastStamp alone, so later stamps from NextStamp take no account of this one.
    for (auto& [socket, handle] : FHandles) {
        if (handle.device == device)
            handle.queue.push_back(Packet {packet, stamp});
    }
    FChanged.notify_all();
}

void FakePacketCapture::FailReceive(const QString& device)
{
    std::lock_guard lock(FMutex);
    for (auto& [socket, handle] : FHandles) {
        if (handle.device == device)
            handle.fail = true;
    }
    FChanged.notify_all();
}

void FakePacketCapture::Hold(const QString& device, bool held)
{
    std::lock_guard lock(FMutex);
    for (auto& [socket, handle] : FHandles) {
        if (handle.device == device)
            handle.held = held;
    }
    FChanged.notify_all();
}

void FakePacketCapture::AddKernelDrops(const QString& device, std::uint64_t dropped)
{
    std::lock_guard lock(FMutex);
    for (auto& [socket, handle] : FHandles) {
        // Only the counter that Stats reports grows; there is no notify, since Wait does not look
        // at drops.
        if (handle.device == device)
            handle.dropped += dropped;
    }
}

std::vector<QString> FakePacketCapture::OpenDevices() const
{
    std::lock_guard lock(FMutex);
    std::vector<QString> devices;
    // FHandles is ordered by number, so devices come in handle-number order.
    for (const auto& [socket, handle] : FHandles)
        devices.push_back(handle.device);
    return devices;
}

std::vector<TPacketSocket> FakePacketCapture::OpenSockets() const
{
    std::lock_guard lock(FMutex);
    std::vector<TPacketSocket> sockets;
    for (const auto& [socket, handle] : FHandles)
        sockets.push_back(socket);
    return sockets;
}

int FakePacketCapture::OpenCount() const
{
    std::lock_guard lock(FMutex);
    return static_cast<int>(FHandles.size());
}

int FakePacketCapture::OpenedEver() const
{
    std::lock_guard lock(FMutex);
    return FOpenedEver;
}

int FakePacketCapture::WaitCalls() const
{
    std::lock_guard lock(FMutex);
    return FWaitCalls;
}

bool FakePacketCapture::Drained() const
{
    std::lock_guard lock(FMutex);
    // Packets queued on held handles count as unread too.
    for (const auto& [socket, handle] : FHandles) {
        if (!handle.queue.empty())
            return false;
    }
    return true;
}
