#pragma once
// The capture thread: one packet socket per address of every selected, connected adapter,
// one wait over all of them, each IPv4 packet's two addresses queued for a name lookup,
// and every SMB event found posted to the monitoring service's message window as
// WM_CAPTUREEVENT. It never touches the live list itself.
#include "capture/CaptureEvent.h"
#include "net/IntrfcesSvc.h"
#include "net/StatusCodes.h"
#include "platform/PacketSocket.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CMonitoringSvc;
class TMessageWindow;

// 64 KiB for the packet and 8 more, so the zero fill behind the largest packet fits.
constexpr std::size_t kReceiveBufferSize = 65536 + 8;
constexpr std::size_t kMaxPacketSize = 65536;

// Where the headers of the packet in the receive buffer are, and their fields in host
// order. Bytes at or beyond DataEnd read as zero.
struct TPacketHeaders {
    std::uint8_t* IPHeader = nullptr;
    std::uint8_t* TransportHeader = nullptr; // TCP and UDP only
    std::size_t DataEnd = 0;                 // received bytes, or the total length when shorter
    std::uint16_t TotalLength = 0;
    std::uint8_t Protocol = 0;
    IP4 SourceIP = 0;
    IP4 DestIP = 0;
    std::uint16_t SourcePort = 0;
    std::uint16_t DestPort = 0;
    std::uint16_t TcpOffsetAndFlags = 0;
};

// Reads the headers of a packet of Received bytes at the start of Buffer (kReceiveBufferSize
// bytes) and zeroes what lies behind its data. VSL_S_SKIP when shorter than an IP header.
TVslStatus ParsePacket(std::uint8_t* Buffer, std::size_t Received, TPacketHeaders& Headers);

// A new record for the packet: received now, its two addresses, no MAC, Share, no name.
TCaptureEvent* NewCaptureEvent(const TPacketHeaders& Headers);
// Frees a record with its name. VSLERR_INVALIDARG when given none.
TVslStatus FreeCaptureEvent(TCaptureEvent* Event);

// Records posted together: WM_CAPTUREEVENT with wParam kCaptureBatch carries one of these
// as its payload instead of a single record, oldest first. Under load one post per pass
// instead of one per packet keeps the capture thread receiving.
constexpr std::uintptr_t kCaptureBatch = 1;

struct TCaptureBatch {
    TCaptureBatch() = default;
    TCaptureBatch(const TCaptureBatch&) = delete;
    TCaptureBatch& operator=(const TCaptureBatch&) = delete;
    // Frees every record.
    ~TCaptureBatch();

    std::vector<TCaptureEvent*> Records;
    // Told how many records went, so the sender knows how many are still queued.
    std::shared_ptr<std::atomic<long>> Queued;
};

class TMonitoringThread {
public:
    // Opens the sockets of the selected adapters, hooks the adapter list's two events and
    // starts the loop.
    static std::unique_ptr<TMonitoringThread> Create(CMonitoringSvc& owner);
    // Joins the thread if Shutdown was not called.
    ~TMonitoringThread();

    // Unhooks the adapter list, ends the loop, handles every record already posted and
    // closes the sockets. Main thread.
    void Shutdown();

    // Adapter list events, on the main thread while the thread runs.
    void InterfaceSelectChanged(int index);
    void InterfacesChanged(const TIfaceAdds& Adds, const TIfaceUpds& Upds, const TIfaceDels& Dels);

    // TCP on port 139 or 445 with payload, handed to the SMB decoder.
    static TVslStatus DecodeTCP(const TPacketHeaders& Headers, TCaptureEvent& Event);

    // The addresses that have a socket, in slot order.
    std::vector<IP4> SocketAddresses() const;
    // The Linux thread id of the loop (0 before it runs), for CPU measurements.
    int NativeThreadId() const { return FNativeThreadId.load(); }
    std::uint64_t PacketsReceived() const { return FPacketsReceived.load(); }
    std::uint64_t EventsPosted() const { return FEventsPosted.load(); }
    // Events given up because the main thread had too many unhandled ones queued.
    std::uint64_t EventsDropped() const { return FEventsDropped.load(); }

    // Records in one post at most.
    static constexpr std::size_t kMaxBatch = 256;
    // While events keep coming, posts are at least this many milliseconds apart, so a
    // steady trickle wakes the main thread some hundred times a second, not once per
    // event; an event after a quiet spell is posted at once. 0 posts after every pass.
    std::atomic<int> PostInterval {8};
    // Records posted and not yet handled before further ones are dropped.
    static constexpr long kMaxQueuedEvents = 1 << 20;

private:
    explicit TMonitoringThread(CMonitoringSvc& owner);

    void AddInterface(const TIfaceInfo& Info);
    void RemoveInterface(const TIfaceInfo& Info);
    void CloseAddresses(const TIfaceInfo& Info);
    TVslStatus OpenSocket(std::size_t slot);
    void CloseSocket(std::size_t slot, bool KeepSlot);
    TVslStatus WaitReadable(std::vector<TPacketSocket>& Ready, long timeoutMicroseconds);
    TVslStatus ReceivePacket(TPacketSocket socket, std::uint8_t* buffer, TPacketHeaders& Headers);
    void HandlePacket(const TPacketHeaders& Headers);
    void PostPending();
    // Posts the pending records when the last post is PostInterval old; else returns the
    // microseconds until it will be.
    long PostWhenDue();
    void DropFailedSocket(TPacketSocket socket);
    void ShowPendingBoxes();
    void Execute();

    CMonitoringSvc& Owner;
    TMessageWindow* const OwnerWnd;
    IPacketCapture& Capture;
    std::atomic<bool> StopFlag {false};
    std::vector<IP4> IPs;
    std::vector<TPacketSocket> Sockets;
    mutable std::recursive_mutex Lock;

    // Set-up failures waiting to be shown once Lock is free.
    std::vector<QString> FPendingBoxes;
    // Records decoded in this pass, posted together at its end.
    std::unique_ptr<TCaptureBatch> FPending;
    std::chrono::steady_clock::time_point FLastPost {};
    std::thread FThread;
    std::atomic<int> FNativeThreadId {0};
    std::atomic<std::uint64_t> FPacketsReceived {0};
    std::atomic<std::uint64_t> FEventsPosted {0};
    std::atomic<std::uint64_t> FEventsDropped {0};
    // Shared with the records in flight, which may outlive the thread object.
    std::shared_ptr<std::atomic<long>> FQueuedEvents = std::make_shared<std::atomic<long>>(0);
};
