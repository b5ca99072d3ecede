#pragma once
// The capture thread: one capture handle per selected, connected adapter that has an
// address, one wait over all of them, each IPv4 packet's two addresses queued for a name lookup,
// and every SMB event found posted to the monitoring service's message window as
// WM_CAPTUREEVENT. It never touches the live list itself. A packet that several captures see
// is one event (see TPacketCopies); with more than one capture open, events go out in the
// order the kernel received their packets (see TCaptureOrder).
//
// Locks: Lock guards the published captures and is held by the loop while it reads them, so
// a handle is never closed under a read. Nothing slow or foreign runs under it: handles are
// opened (and closed) outside it and published (and taken out) under it, and the addresses
// a pass gathers go to the computer-name service after it is released.
#include "capture/AdapterDrops.h"
#include "capture/CaptureEvent.h"
#include "capture/CaptureOrder.h"
#include "capture/PacketCopies.h"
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

class CComputerResolutionSvc;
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

// Whether a captured packet (Captured bytes from its IP header on, read where they lie) is
// TCP to or from port 139 or 445 whose data starts an SMB1 message behind the session
// header: only such a packet can be an event.
bool MayCarrySmb(const std::uint8_t* Packet, std::size_t Captured);

// A new record for the packet: received now, its two addresses and ports, no MAC, Share,
// no name.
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

// Addresses handed to the computer-name service a moment ago: asking again would only take
// the service's lock for an answer it gave already. Forgotten as a whole now and then, so an
// address the service could not queue is asked for again later.
class TRecentAddresses {
public:
    // True when Address was noted since the last Forget; notes it otherwise.
    bool Seen(IP4 address)
    {
        const std::size_t at = (address * 2654435761u) >> (32 - kBits);
        if (FAddresses[at] == address && FEpochs[at] == FEpoch)
            return true;
        FAddresses[at] = address;
        FEpochs[at] = FEpoch;
        return false;
    }
    void Forget() { ++FEpoch; }

private:
    static constexpr unsigned kBits = 12;
    std::uint32_t FEpoch = 1;
    std::uint32_t FAddresses[1u << kBits] = {};
    std::uint32_t FEpochs[1u << kBits] = {};
};

class TMonitoringThread {
public:
    // Opens a capture on each selected adapter, hooks the adapter list's two events and
    // starts the loop.
    static std::unique_ptr<TMonitoringThread> Create(CMonitoringSvc& owner);
    // Joins the thread if Shutdown was not called.
    ~TMonitoringThread();

    // Unhooks the adapter list, ends the loop, handles every record already posted and
    // closes the captures. Main thread.
    void Shutdown();

    // Adapter list events, on the main thread while the thread runs.
    void InterfaceSelectChanged(int index);
    void InterfacesChanged(const TIfaceAdds& Adds, const TIfaceUpds& Upds, const TIfaceDels& Dels);

    // TCP on port 139 or 445 with payload, handed to the SMB decoder.
    static TVslStatus DecodeTCP(const TPacketHeaders& Headers, TCaptureEvent& Event);

    // The addresses of the adapters that have a capture, in capture order.
    std::vector<IP4> SocketAddresses() const;
    // The interfaces that have a capture, in the order they were opened.
    std::vector<QString> CaptureDevices() const;
    // Adapters whose capture could not be opened or failed since, until one opens again.
    std::vector<QString> FailedDevices() const;
    // True when Create tried adapters and could open none of them.
    bool NoneOpened() const { return FNoneOpened; }
    // The Linux thread id of the loop (0 before it runs), for CPU measurements.
    int NativeThreadId() const { return FNativeThreadId.load(); }
    std::uint64_t PacketsReceived() const { return FPacketsReceived.load(); }
    std::uint64_t EventsPosted() const { return FEventsPosted.load(); }
    // Events given up because the main thread had too many unhandled ones queued.
    std::uint64_t EventsDropped() const { return FEventsDropped.load(); }
    // Packets the kernel dropped on this thread's captures, per adapter in the order their
    // first capture opened, as last read (a few times a second while packets arrive, and when
    // a capture closes).
    std::vector<TAdapterDrops> KernelDrops() const;

    // Records in one post at most.
    static constexpr std::size_t kMaxBatch = 256;
    // While events keep coming, posts are at least this many milliseconds apart, so a
    // steady trickle wakes the main thread some hundred times a second, not once per
    // event; an event after a quiet spell is posted at once. 0 posts after every pass.
    std::atomic<int> PostInterval {8};
    // Records posted and not yet handled before further ones are dropped.
    static constexpr long kMaxQueuedEvents = 1 << 20;
    // How long an event of one capture waits for an earlier one that another capture may
    // still hand over: a capture hands a packet over within 10 ms and a timer tick, and the
    // thread may be busy with other captures meanwhile.
    static constexpr std::chrono::milliseconds kOrderHoldBack {50};

private:
    // One capture handle on one adapter. The generation tells a handle from a later one
    // that got the same descriptor number.
    struct TCaptureSlot {
        QString Device;
        std::vector<IP4> IPs;
        TPacketSocket Socket = kInvalidPacketSocket;
        std::uint64_t Generation = 0;
    };

    explicit TMonitoringThread(CMonitoringSvc& owner);

    // Opens a capture on each adapter that can have one and has none yet, outside Lock,
    // then publishes them under it. Main thread.
    void OpenCaptures(const std::vector<TIfaceInfo>& adapters);
    // Whether a refresh that reports Old as Now leaves its capture open: the same link, still
    // selected and connected, whatever its addresses now (the capture takes them over).
    bool KeepsCapture(const TIfaceInfo& Old, const TIfaceInfo& Now);
    // Takes the captures of the devices out under Lock and closes them outside it; with
    // CountUnread, packets they still hold count as dropped.
    void CloseCaptures(const std::vector<QString>& devices, bool countUnread = false);
    // Closes captures already taken out of Slots, keeping their kernel drops.
    void CloseUnpublished(std::vector<TCaptureSlot>& taken, bool countUnread = false);
    void ReadKernelDrops();
    static void OnPacket(void* context, const std::uint8_t* packet, std::size_t captured, std::int64_t stamp);
    void HandleCaptured(const std::uint8_t* packet, std::size_t captured, std::int64_t stamp);
    void HandlePacket(const TPacketHeaders& Headers, std::int64_t stamp);
    // A decoded event on its way to the next post, unless the main thread is too far behind.
    void Queue(TCaptureEvent* event);
    // Hands the addresses gathered in a pass to the computer-name service.
    void RequestNames();
    void PostPending();
    // Posts the pending records when the last post is PostInterval old; else returns the
    // milliseconds until it will be (the longest wait when nothing is pending).
    int PostWhenDue();
    void ShowPendingBoxes();
    void Execute();

    CMonitoringSvc& Owner;
    TMessageWindow* const OwnerWnd;
    IPacketCapture& Capture;
    CComputerResolutionSvc* const Computers;
    std::atomic<bool> StopFlag {false};
    std::vector<TCaptureSlot> Slots;
    std::uint64_t FNextGeneration = 1;
    // Guards Slots; the loop holds it while it reads the captures, so a handle is never
    // closed under it.
    mutable std::recursive_mutex Lock;
    bool FNoneOpened = false;

    // Devices whose capture could not be opened or failed; guarded by Lock.
    std::vector<QString> FFailed;
    // Set-up failures waiting to be shown once Lock is free.
    std::vector<QString> FPendingBoxes;
    // Records decoded in this pass, posted together at its end.
    std::unique_ptr<TCaptureBatch> FPending;
    std::chrono::steady_clock::time_point FLastPost {};
    // The loop's own: the receive buffer for packets that may be events, and the addresses
    // asked for lately.
    std::vector<std::uint8_t> FBuffer;
    TRecentAddresses FRecent;
    // Addresses of this pass not asked for lately, asked for once Lock is released.
    std::vector<IP4> FAddresses;
    // With more than one capture open: the events held to be put in kernel time order, the
    // generation of the capture being read and the time of the pass.
    TCaptureOrder FOrder {kOrderHoldBack};
    // Packets of late, to tell a copy on another capture from a new packet.
    TPacketCopies FCopies;
    bool FOrdering = false;
    std::uint64_t FDispatching = 0;
    std::chrono::steady_clock::time_point FPassTime {};
    IP4 FLastSource = 0, FLastDest = 0;
    std::uint64_t FPacketCount = 0;
    // Every adapter captured, with the kernel drops of its captures closed already. Under Lock.
    std::vector<TAdapterDrops> FClosedDrops;
    std::thread FThread;
    std::atomic<int> FNativeThreadId {0};
    std::atomic<std::uint64_t> FPacketsReceived {0};
    std::atomic<std::uint64_t> FEventsPosted {0};
    std::atomic<std::uint64_t> FEventsDropped {0};
    // The drops as last read; the main thread reads them without waiting for a pass.
    mutable std::mutex FDropsLock;
    std::vector<TAdapterDrops> FKernelDrops;
    // Shared with the records in flight, which may outlive the thread object.
    std::shared_ptr<std::atomic<long>> FQueuedEvents = std::make_shared<std::atomic<long>>(0);
};
