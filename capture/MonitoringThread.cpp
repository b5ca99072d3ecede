#include "capture/MonitoringThread.h"

#include "capture/MonitoringSvc.h"
#include "capture/uSMB.h"
#include "platform/DateTime.h"
#include "platform/PostedMessages.h"
#include "resolution/ComputersResolution.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::uint8_t kProtocolTCP = 6;
constexpr std::uint8_t kProtocolUDP = 17;
constexpr std::uint16_t kPortNetBIOS = 139;
constexpr std::uint16_t kPortDirectSMB = 445;
// Every header field the thread reads lies within this many bytes of the packet's start
// (60 bytes of IP header, then the TCP header's first 14).
constexpr std::size_t kHeaderReach = 128;
// Packets read from one socket before the next socket gets its turn.
constexpr int kBurst = 64;
// Longest wait of an idle pass; stop requests and socket changes wake it at once.
constexpr long kWaitMicroseconds = 250000;

std::uint16_t Word16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t Word32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16
        | static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool IsSmbPort(std::uint16_t port) { return port == kPortNetBIOS || port == kPortDirectSMB; }

bool CanCapture(const TIfaceInfo& info) { return info.Selected && info.OperStatus >= 4 && !info.Addresses.empty(); }

} // namespace

TVslStatus ParsePacket(std::uint8_t* Buffer, std::size_t Received, TPacketHeaders& Headers)
{
    Headers = TPacketHeaders {};
    if (Received < 20)
        return VSL_S_SKIP;
    Received = std::min(Received, kMaxPacketSize);
    Headers.IPHeader = Buffer;
    Headers.TotalLength = Word16(Buffer + 2);
    Headers.DataEnd = std::min<std::size_t>(Received, Headers.TotalLength);
    // Whatever a previous packet left behind the data must read as zero, never as this
    // packet's bytes.
    const std::size_t zeroEnd = std::min(std::max(Headers.DataEnd + kHeaderReach, Received), kReceiveBufferSize);
    std::memset(Buffer + Headers.DataEnd, 0, zeroEnd - Headers.DataEnd);
    Headers.Protocol = Buffer[9];
    Headers.SourceIP = Word32(Buffer + 12);
    Headers.DestIP = Word32(Buffer + 16);
    if (Headers.Protocol == kProtocolTCP || Headers.Protocol == kProtocolUDP) {
        std::uint8_t* transport = Buffer + 4 * (Buffer[0] & 0x0F);
        Headers.TransportHeader = transport;
        Headers.SourcePort = Word16(transport);
        Headers.DestPort = Word16(transport + 2);
        if (Headers.Protocol == kProtocolTCP)
            Headers.TcpOffsetAndFlags = Word16(transport + 12);
    }
    return VSL_S_OK;
}

TCaptureEvent* NewCaptureEvent(const TPacketHeaders& Headers)
{
    auto* event = new TCaptureEvent;
    event->Time = Now();
    event->SourceIP = Headers.SourceIP;
    event->DestIP = Headers.DestIP;
    event->Action = TItemAction::Share;
    event->Failed = false;
    return event;
}

TVslStatus FreeCaptureEvent(TCaptureEvent* Event)
{
    if (!Event)
        return VSLERR_INVALIDARG;
    delete Event;
    return VSL_S_OK;
}

TCaptureBatch::~TCaptureBatch()
{
    for (TCaptureEvent* record : Records)
        FreeCaptureEvent(record);
    if (Queued)
        *Queued -= static_cast<long>(Records.size());
}

TVslStatus TMonitoringThread::DecodeTCP(const TPacketHeaders& Headers, TCaptureEvent& Event)
{
    if (Headers.Protocol != kProtocolTCP || !Headers.TransportHeader)
        return VSL_S_SKIP;
    if (!IsSmbPort(Headers.SourcePort) && !IsSmbPort(Headers.DestPort))
        return VSL_S_SKIP;
    const std::size_t ipHeaderLength = 4 * (Headers.IPHeader[0] & 0x0F);
    const std::size_t tcpHeaderLength = 4 * (Headers.TcpOffsetAndFlags >> 12);
    if (Headers.TotalLength <= ipHeaderLength + tcpHeaderLength)
        return VSL_S_SKIP;
    // The 4-byte session header in front of the SMB message is skipped unread.
    const std::size_t smbStart = ipHeaderLength + tcpHeaderLength + 4;
    const std::size_t size = Headers.DataEnd > smbStart ? Headers.DataEnd - smbStart : 0;
    return DecodeSMB(Event, TSmbMessage {Headers.IPHeader + smbStart, size});
}

TMonitoringThread::TMonitoringThread(CMonitoringSvc& owner)
    : Owner(owner), OwnerWnd(owner.Wnd()), Capture(owner.PacketCapture())
{
}

std::unique_ptr<TMonitoringThread> TMonitoringThread::Create(CMonitoringSvc& owner)
{
    std::unique_ptr<TMonitoringThread> thread(new TMonitoringThread(owner));
    if (TVestrelInterfaces* interfaces = owner.Interfaces) {
        for (int i = 0; i < interfaces->Count(); ++i) {
            TIfaceInfo info;
            interfaces->GetInterface(i, info);
            thread->AddInterface(info);
        }
        TMonitoringThread* self = thread.get();
        interfaces->OnSelectChange = [self](int index) { self->InterfaceSelectChanged(index); };
        interfaces->OnChange = [self](const TIfaceAdds& adds, const TIfaceUpds& upds, const TIfaceDels& dels) {
            self->InterfacesChanged(adds, upds, dels);
        };
    }
    thread->FThread = std::thread([self = thread.get()] { self->Execute(); });
    thread->ShowPendingBoxes();
    return thread;
}

TMonitoringThread::~TMonitoringThread()
{
    if (FThread.joinable())
        Shutdown();
}

void TMonitoringThread::Shutdown()
{
    if (TVestrelInterfaces* interfaces = Owner.Interfaces) {
        interfaces->OnChange = nullptr;
        interfaces->OnSelectChange = nullptr;
    }
    StopFlag = true;
    Capture.Wake();
    if (FThread.joinable())
        FThread.join();
    // Every record the thread posted becomes an item before the thread object goes.
    OwnerWnd->Drain(WM_CAPTUREEVENT);
    for (std::size_t slot = 0; slot < Sockets.size(); ++slot)
        CloseSocket(slot, true);
    IPs.clear();
    Sockets.clear();
}

void TMonitoringThread::AddInterface(const TIfaceInfo& Info)
{
    if (!CanCapture(Info))
        return;
    IPs.reserve(IPs.size() + Info.Addresses.size());
    Sockets.reserve(Sockets.size() + Info.Addresses.size());
    for (const TIfaceAddress& address : Info.Addresses) {
        IPs.push_back(address.IP);
        Sockets.push_back(kInvalidPacketSocket);
        OpenSocket(IPs.size() - 1); // a slot that failed is gone again
    }
}

void TMonitoringThread::RemoveInterface(const TIfaceInfo& Info)
{
    if (CanCapture(Info))
        CloseAddresses(Info);
}

void TMonitoringThread::CloseAddresses(const TIfaceInfo& Info)
{
    for (const TIfaceAddress& address : Info.Addresses) {
        auto it = std::find(IPs.begin(), IPs.end(), address.IP);
        if (it != IPs.end())
            CloseSocket(static_cast<std::size_t>(it - IPs.begin()), false);
    }
}

TVslStatus TMonitoringThread::OpenSocket(std::size_t slot)
{
    int error = 0;
    const TPacketSocket socket = Capture.Open(IPs[slot], error);
    if (socket == kInvalidPacketSocket) {
        // Shown once the lock is free, so capture on the other addresses goes on meanwhile.
        FPendingBoxes.push_back(QStringLiteral("VSLERR_SOCKETINIT -%1\r\nIP: %2").arg(error).arg(IPToStr(IPs[slot])));
        IPs.erase(IPs.begin() + static_cast<std::ptrdiff_t>(slot));
        Sockets.erase(Sockets.begin() + static_cast<std::ptrdiff_t>(slot));
        return VSLERR_SOCKETINIT;
    }
    Sockets[slot] = socket;
    return VSL_S_OK;
}

void TMonitoringThread::CloseSocket(std::size_t slot, bool KeepSlot)
{
    if (Sockets[slot] != kInvalidPacketSocket) {
        Capture.Close(Sockets[slot]);
        Sockets[slot] = kInvalidPacketSocket;
    }
    if (!KeepSlot) {
        IPs.erase(IPs.begin() + static_cast<std::ptrdiff_t>(slot));
        Sockets.erase(Sockets.begin() + static_cast<std::ptrdiff_t>(slot));
    }
}

void TMonitoringThread::ShowPendingBoxes()
{
    std::vector<QString> boxes;
    {
        std::lock_guard guard(Lock);
        boxes.swap(FPendingBoxes);
    }
    for (const QString& text : boxes)
        Owner.ShowMessageBox(text, QStringLiteral("MonitorThread"));
}

void TMonitoringThread::InterfaceSelectChanged(int index)
{
    TIfaceInfo info;
    Owner.Interfaces->GetInterface(index, info);
    {
        std::lock_guard guard(Lock);
        if (info.Selected)
            AddInterface(info);
        else
            CloseAddresses(info);
    }
    Capture.Wake();
    ShowPendingBoxes();
}

void TMonitoringThread::InterfacesChanged(const TIfaceAdds&, const TIfaceUpds& Upds, const TIfaceDels& Dels)
{
    {
        std::lock_guard guard(Lock);
        for (const TIfaceDel& del : Dels)
            RemoveInterface(*del.Old);
        for (const TIfaceUpd& upd : Upds) {
            RemoveInterface(*upd.Old);
            TIfaceInfo info;
            Owner.Interfaces->GetInterface(upd.NewIndex, info);
            AddInterface(info);
        }
        // A new adapter is never selected: Adds need nothing.
    }
    Capture.Wake();
    ShowPendingBoxes();
}

std::vector<IP4> TMonitoringThread::SocketAddresses() const
{
    std::lock_guard guard(Lock);
    return IPs;
}

TVslStatus TMonitoringThread::WaitReadable(std::vector<TPacketSocket>& Ready, long timeoutMicroseconds)
{
    std::vector<TPacketSocket> sockets;
    {
        std::lock_guard guard(Lock);
        sockets = Sockets;
    }
    // Every socket is waited on, however many there are; with none the wait still ends
    // at once when a socket is opened or capture stops.
    const int timeoutMs = static_cast<int>((timeoutMicroseconds + 999) / 1000);
    const int result = Capture.Wait(sockets, Ready, timeoutMs);
    if (result < 0)
        return VSLERR_SOCKET;
    if (result == 0)
        return VSL_S_TIMEOUT;
    return VSL_S_OK;
}

TVslStatus TMonitoringThread::ReceivePacket(TPacketSocket socket, std::uint8_t* buffer, TPacketHeaders& Headers)
{
    int error = 0;
    const long received = Capture.Receive(socket, buffer, kMaxPacketSize, error);
    if (received == kReceiveNothing)
        return VSL_S_TIMEOUT;
    if (received < 0)
        return VSLERR_SOCKET;
    return ParsePacket(buffer, static_cast<std::size_t>(received), Headers);
}

void TMonitoringThread::HandlePacket(const TPacketHeaders& Headers)
{
    // Every packet's two ends are worth a name, whatever it carries.
    if (CComputerResolutionSvc* computers = Owner.Computers) {
        computers->RequestIP(Headers.SourceIP);
        computers->RequestIP(Headers.DestIP);
    }
    TCaptureEvent* event = NewCaptureEvent(Headers);
    if (DecodeTCP(Headers, *event) != VSL_S_OK) {
        FreeCaptureEvent(event);
        return;
    }
    // A main thread that has fallen this far behind would only run out of memory.
    if (FQueuedEvents->load(std::memory_order_relaxed) >= kMaxQueuedEvents) {
        FreeCaptureEvent(event);
        ++FEventsDropped;
        return;
    }
    if (!FPending) {
        FPending = std::make_unique<TCaptureBatch>();
        FPending->Queued = FQueuedEvents;
    }
    FPending->Records.push_back(event);
    ++*FQueuedEvents;
    if (FPending->Records.size() >= kMaxBatch)
        PostPending();
}

void TMonitoringThread::PostPending()
{
    if (!FPending || FPending->Records.empty())
        return;
    const auto count = FPending->Records.size();
    std::shared_ptr<TCaptureBatch> batch(FPending.release());
    OwnerWnd->Post(WM_CAPTUREEVENT, kCaptureBatch, 0, std::move(batch));
    FEventsPosted += count;
    FLastPost = std::chrono::steady_clock::now();
}

long TMonitoringThread::PostWhenDue()
{
    if (!FPending || FPending->Records.empty())
        return kWaitMicroseconds;
    const auto due = FLastPost + std::chrono::milliseconds(PostInterval.load(std::memory_order_relaxed));
    const auto now = std::chrono::steady_clock::now();
    if (now >= due) {
        PostPending();
        return kWaitMicroseconds;
    }
    return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(due - now).count());
}

void TMonitoringThread::DropFailedSocket(TPacketSocket socket)
{
    std::lock_guard guard(Lock);
    auto it = std::find(Sockets.begin(), Sockets.end(), socket);
    if (it != Sockets.end())
        CloseSocket(static_cast<std::size_t>(it - Sockets.begin()), false);
}

void TMonitoringThread::Execute()
{
    FNativeThreadId = static_cast<int>(gettid());
    std::vector<std::uint8_t> buffer(kReceiveBufferSize);
    std::vector<TPacketSocket> ready;
    long wait = kWaitMicroseconds;
    while (!StopFlag) {
        if (WaitReadable(ready, wait) != VSL_S_OK) {
            wait = PostWhenDue();
            continue;
        }
        for (TPacketSocket socket : ready) {
            for (int n = 0; n < kBurst; ++n) {
                TPacketHeaders headers;
                const TVslStatus status = ReceivePacket(socket, buffer.data(), headers);
                if (status == VSL_S_TIMEOUT)
                    break;
                if (status == VSL_S_SKIP)
                    continue;
                if (status != VSL_S_OK) {
                    // Capture on that address stays off until its adapter is selected
                    // again or refreshed.
                    DropFailedSocket(socket);
                    break;
                }
                ++FPacketsReceived;
                HandlePacket(headers);
            }
        }
        wait = PostWhenDue();
    }
    PostPending();
}
