#include "platform/fake_PacketSocket.h"

#include <chrono>
#include <cstring>

TPacketSocket FakePacketCapture::Open(IP4 address, int& error)
{
    std::lock_guard lock(FMutex);
    auto failure = FOpenErrors.find(address);
    if (failure != FOpenErrors.end() && failure->second != 0) {
        error = failure->second;
        return kInvalidPacketSocket;
    }
    error = 0;
    const TPacketSocket socket = FNext++;
    FSockets[socket].address = address;
    ++FOpenedEver;
    return socket;
}

void FakePacketCapture::Close(TPacketSocket socket)
{
    std::lock_guard lock(FMutex);
    auto it = FSockets.find(socket);
    if (it != FSockets.end())
        it->second.open = false;
}

long FakePacketCapture::Receive(TPacketSocket socket, void* buffer, std::size_t size, int& error)
{
    std::lock_guard lock(FMutex);
    error = 0;
    auto it = FSockets.find(socket);
    if (it == FSockets.end() || !it->second.open) {
        error = 9; // EBADF
        return kReceiveFailed;
    }
    if (it->second.fail) {
        error = 100; // ENETDOWN
        return kReceiveFailed;
    }
    if (it->second.queue.empty())
        return kReceiveNothing;
    const std::vector<std::uint8_t> packet = std::move(it->second.queue.front());
    it->second.queue.pop_front();
    const std::size_t copied = packet.size() < size ? packet.size() : size;
    if (copied)
        std::memcpy(buffer, packet.data(), copied);
    return static_cast<long>(copied);
}

int FakePacketCapture::Wait(const std::vector<TPacketSocket>& sockets, std::vector<TPacketSocket>& ready,
                            int timeoutMs)
{
    std::unique_lock lock(FMutex);
    ++FWaitCalls;
    ready.clear();
    auto collect = [&] {
        ready.clear();
        for (TPacketSocket socket : sockets) {
            auto it = FSockets.find(socket);
            if (it == FSockets.end() || !it->second.open || it->second.fail || !it->second.queue.empty())
                ready.push_back(socket);
        }
        return !ready.empty() || FWoken;
    };
    FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), collect);
    FWoken = false;
    return static_cast<int>(ready.size());
}

void FakePacketCapture::Wake()
{
    std::lock_guard lock(FMutex);
    FWoken = true;
    FChanged.notify_all();
}

void FakePacketCapture::SetOpenError(IP4 address, int error)
{
    std::lock_guard lock(FMutex);
    FOpenErrors[address] = error;
}

void FakePacketCapture::Inject(IP4 address, const std::vector<std::uint8_t>& packet)
{
    std::lock_guard lock(FMutex);
    for (auto& [socket, state] : FSockets) {
        if (state.open && state.address == address)
            state.queue.push_back(packet);
    }
    FChanged.notify_all();
}

void FakePacketCapture::Inject(IP4 address, const std::vector<std::vector<std::uint8_t>>& packets)
{
    std::lock_guard lock(FMutex);
    for (auto& [socket, state] : FSockets) {
        if (state.open && state.address == address)
            state.queue.insert(state.queue.end(), packets.begin(), packets.end());
    }
    FChanged.notify_all();
}

void FakePacketCapture::FailReceive(IP4 address)
{
    std::lock_guard lock(FMutex);
    for (auto& [socket, state] : FSockets) {
        if (state.open && state.address == address)
            state.fail = true;
    }
    FChanged.notify_all();
}

std::vector<IP4> FakePacketCapture::OpenAddresses() const
{
    std::lock_guard lock(FMutex);
    std::vector<IP4> addresses;
    for (const auto& [socket, state] : FSockets) {
        if (state.open)
            addresses.push_back(state.address);
    }
    return addresses;
}

int FakePacketCapture::OpenCount() const { return static_cast<int>(OpenAddresses().size()); }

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
    for (const auto& [socket, state] : FSockets) {
        if (state.open && !state.queue.empty())
            return false;
    }
    return true;
}
