#include "capture/MonitoringThread.h"

#include "capture/MonitoringSvc.h"
#include "capture/uSMB.h"
#include "platform/DateTime.h"
#include "platform/PostedMessages.h"
#include "resolution/ComputersResolution.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
using Clock = std::chrono::steady_clock;
// Packets read from one capture before the next one gets its turn.
constexpr int kBurst = 2048;
// Longest wait of an idle pass; stop requests and capture changes wake it at once.
constexpr int kWaitMilliseconds = 250;
// How long an address counts as asked for a moment ago.
constexpr auto kForgetAddresses = std::chrono::seconds(1);
// How often the kernel's drop counts are read while packets arrive.
constexpr auto kReadDrops = std::chrono::milliseconds(250);

std::uint16_t Word16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t Word32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16
        | static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool IsSmbPort(std::uint16_t port) { return port == kPortNetBIOS || port == kPortDirectSMB; }

bool CanCapture(const TIfaceInfo& info) { return info.Selected && info.OperStatus >= 4 && !info.Addresses.empty(); }

// The box text for a capture that could not be opened on the adapter.
QString OpenFailureText(const TIfaceInfo& info, const TCaptureError& error)
{
    QStringList addresses;
    for (const TIfaceAddress& address : info.Addresses)
        addresses << IPToStr(address.IP);
    QString text = QStringLiteral("VSLERR_SOCKETINIT -%1\r\nIP: %2").arg(error.Code).arg(addresses.join(", "));
    if (!error.Reason.isEmpty())
        text += "\r\n" + error.Reason;
    if (error.NotPermitted || error.Code == EPERM || error.Code == EACCES)
        text += QStringLiteral("\r\nДля захвата нужны права root или возможности cap_net_raw и cap_net_admin "
                               "(setcap cap_net_raw,cap_net_admin+ep vestrel, см. README).");
    return text;
}

// The count of Device in Drops, made when missing.
std::uint64_t& AdapterDrops(std::vector<TAdapterDrops>& drops, const QString& device)
{
    const auto found = std::find_if(drops.begin(), drops.end(), [&](const TAdapterDrops& a) { return a.Device == device; });
    if (found != drops.end())
        return found->Dropped;
    drops.push_back(TAdapterDrops {device, 0});
    return drops.back().Dropped;
}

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

bool MayCarrySmb(const std::uint8_t* Packet, std::size_t Captured)
{
    if (Captured < 20 || Packet[9] != kProtocolTCP)
        return false;
    const std::size_t transport = 4 * (Packet[0] & 0x0Fu);
    if (Captured < transport + 14)
        return false; // the ports or the data offset read as zero
    if (!IsSmbPort(Word16(Packet + transport)) && !IsSmbPort(Word16(Packet + transport + 2)))
        return false;
    // The decoder's first test, done here on the bytes where they lie: what was not captured
    // reads as zero and fails it.
    const std::size_t signature = transport + 4 * (Packet[transport + 12] >> 4) + 4;
    const std::size_t dataEnd = std::min<std::size_t>(Captured, Word16(Packet + 2));
    return dataEnd >= signature + 4 && Packet[signature] == 0xFF && Packet[signature + 1] == 'S'
        && Packet[signature + 2] == 'M' && Packet[signature + 3] == 'B';
}

TCaptureEvent* NewCaptureEvent(const TPacketHeaders& Headers)
{
    auto* event = new TCaptureEvent;
    event->Time = Now();
    event->SourceIP = Headers.SourceIP;
    event->DestIP = Headers.DestIP;
    event->SourcePort = Headers.SourcePort;
    event->DestPort = Headers.DestPort;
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
    : Owner(owner), OwnerWnd(owner.Wnd()), Capture(owner.PacketCapture()), Computers(owner.Computers)
{
}

std::unique_ptr<TMonitoringThread> TMonitoringThread::Create(CMonitoringSvc& owner)
{
    std::unique_ptr<TMonitoringThread> thread(new TMonitoringThread(owner));
    if (TVestrelInterfaces* interfaces = owner.Interfaces) {
        std::vector<TIfaceInfo> adapters;
        for (int i = 0; i < interfaces->Count(); ++i) {
            TIfaceInfo info;
            interfaces->GetInterface(i, info);
            if (CanCapture(info))
                adapters.push_back(std::move(info));
        }
        thread->OpenCaptures(adapters);
        thread->FNoneOpened = !adapters.empty() && thread->Slots.empty();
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
    std::vector<TCaptureSlot> closing;
    {
        std::lock_guard guard(Lock);
        closing.swap(Slots);
    }
    CloseUnpublished(closing);
}

void TMonitoringThread::OpenCaptures(const std::vector<TIfaceInfo>& adapters)
{
    // Opening a handle (its ring and filter) takes tens of milliseconds: the loop goes on
    // reading the other captures meanwhile. Only the main thread opens, so a device found
    // without a capture here still has none when the new one is published.
    std::vector<TCaptureSlot> opened;
    std::vector<QString> failures;
    for (const TIfaceInfo& info : adapters) {
        if (!CanCapture(info))
            continue;
        // A capture sees every frame of its interface, whatever the number of its addresses.
        const auto sameDevice = [&](const TCaptureSlot& slot) { return slot.Device == info.DeviceName; };
        bool open = std::any_of(opened.begin(), opened.end(), sameDevice);
        if (!open) {
            std::lock_guard guard(Lock);
            open = std::any_of(Slots.begin(), Slots.end(), sameDevice);
        }
        if (open)
            continue;
        TCaptureError error;
        const TPacketSocket socket = Capture.Open(info.DeviceName, error);
        if (socket == kInvalidPacketSocket) {
            failures.push_back(OpenFailureText(info, error));
            std::lock_guard guard(Lock);
            if (std::find(FFailed.begin(), FFailed.end(), info.DeviceName) == FFailed.end())
                FFailed.push_back(info.DeviceName);
            continue;
        }
        opened.push_back(TCaptureSlot {info.DeviceName, {}, socket, 0});
        for (const TIfaceAddress& address : info.Addresses)
            opened.back().IPs.push_back(address.IP);
    }
    std::lock_guard guard(Lock);
    for (TCaptureSlot& slot : opened) {
        slot.Generation = FNextGeneration++;
        FFailed.erase(std::remove(FFailed.begin(), FFailed.end(), slot.Device), FFailed.end());
        AdapterDrops(FClosedDrops, slot.Device); // listed from its first capture on
        Slots.push_back(std::move(slot));
    }
    if (!opened.empty())
        ReadKernelDrops(); // the new adapters are listed at once
    // Shown once the lock is free, so capture on the other adapters goes on meanwhile.
    FPendingBoxes.insert(FPendingBoxes.end(), failures.begin(), failures.end());
}

void TMonitoringThread::CloseCaptures(const std::vector<QString>& devices, bool countUnread)
{
    std::vector<TCaptureSlot> closing;
    {
        std::lock_guard guard(Lock);
        for (const QString& device : devices) {
            // Capture on it is given up, so its failure is no longer news.
            FFailed.erase(std::remove(FFailed.begin(), FFailed.end(), device), FFailed.end());
            const auto slot = std::find_if(Slots.begin(), Slots.end(), [&](const TCaptureSlot& s) { return s.Device == device; });
            if (slot != Slots.end()) {
                closing.push_back(std::move(*slot));
                Slots.erase(slot);
            }
        }
    }
    CloseUnpublished(closing, countUnread);
}

void TMonitoringThread::CloseUnpublished(std::vector<TCaptureSlot>& taken, bool countUnread)
{
    if (taken.empty())
        return;
    // No pass reads them any more (a pass reads only what is in Slots, under the lock), and
    // what the kernel dropped on them still counts after they are gone.
    std::vector<TAdapterDrops> dropped;
    for (const TCaptureSlot& slot : taken) {
        // Packets still in the ring go with the handle: lost as surely as the kernel's drops.
        const std::uint64_t unread = countUnread ? Capture.Discard(slot.Socket) : 0;
        TCaptureStats stats;
        if (Capture.Stats(slot.Socket, stats) || unread > 0)
            dropped.push_back(TAdapterDrops {slot.Device, stats.Dropped + unread});
        Capture.Close(slot.Socket);
    }
    taken.clear();
    std::lock_guard guard(Lock);
    for (const TAdapterDrops& closed : dropped)
        AdapterDrops(FClosedDrops, closed.Device) += closed.Dropped;
    ReadKernelDrops();
}

void TMonitoringThread::ReadKernelDrops()
{
    std::vector<TAdapterDrops> drops = FClosedDrops;
    for (const TCaptureSlot& slot : Slots) {
        TCaptureStats stats;
        if (Capture.Stats(slot.Socket, stats))
            AdapterDrops(drops, slot.Device) += stats.Dropped;
    }
    std::lock_guard guard(FDropsLock);
    FKernelDrops.swap(drops);
}

std::vector<TAdapterDrops> TMonitoringThread::KernelDrops() const
{
    std::lock_guard guard(FDropsLock);
    return FKernelDrops;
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
    if (info.Selected)
        OpenCaptures({info});
    else
        CloseCaptures({info.DeviceName});
    Capture.Wake();
    ShowPendingBoxes();
    Owner.CaptureChanged();
}

void TMonitoringThread::InterfacesChanged(const TIfaceAdds& Adds, const TIfaceUpds& Upds, const TIfaceDels& Dels)
{
    // A capture that must go (its link was made again, went down or away) is closed before
    // its new one is opened, and what it still held counts as dropped. Any other keeps its
    // capture: the kernel's word on any adapter of the machine refreshes the list, and a
    // reopen would lose what passes meanwhile.
    std::vector<QString> closing;
    std::vector<TIfaceInfo> opening;
    // By device, not by whether the old record could be captured: a kept capture outlives its
    // addresses. Adapters nobody selected have none and cost nothing here.
    for (const TIfaceDel& del : Dels)
        if (del.Old->Selected)
            closing.push_back(del.Old->DeviceName);
    for (const TIfaceUpd& upd : Upds) {
        if (!upd.Old->Selected && !Owner.Interfaces->GetSelected(upd.NewIndex))
            continue;
        TIfaceInfo now;
        Owner.Interfaces->GetInterface(upd.NewIndex, now);
        if (KeepsCapture(*upd.Old, now))
            continue;
        closing.push_back(upd.Old->DeviceName);
        opening.push_back(std::move(now));
    }
    // A new adapter is selected only when it came back under the name of a selected one
    // (a re-created tun or veth).
    for (int index : Adds) {
        opening.emplace_back();
        Owner.Interfaces->GetInterface(index, opening.back());
    }
    CloseCaptures(closing, true);
    OpenCaptures(opening);
    Capture.Wake();
    ShowPendingBoxes();
    Owner.CaptureChanged();
}

bool TMonitoringThread::KeepsCapture(const TIfaceInfo& Old, const TIfaceInfo& Now)
{
    // A capture is on the link, whatever its addresses: one added, taken over or given up
    // (an alias, a second lease, a renewal) leaves it open with what its ring holds. Only a
    // link made again (a new index) or no longer captured needs another.
    if (!Now.Selected || Now.OperStatus < IF_OPER_STATUS_CONNECTED || Old.IfIndex != Now.IfIndex)
        return false;
    std::lock_guard guard(Lock);
    const auto slot = std::find_if(Slots.begin(), Slots.end(), [&](const TCaptureSlot& s) { return s.Device == Now.DeviceName; });
    if (slot == Slots.end())
        return false;
    slot->IPs.clear();
    for (const TIfaceAddress& address : Now.Addresses)
        slot->IPs.push_back(address.IP);
    return true;
}

std::vector<IP4> TMonitoringThread::SocketAddresses() const
{
    std::lock_guard guard(Lock);
    std::vector<IP4> addresses;
    for (const TCaptureSlot& slot : Slots)
        addresses.insert(addresses.end(), slot.IPs.begin(), slot.IPs.end());
    return addresses;
}

std::vector<QString> TMonitoringThread::FailedDevices() const
{
    std::lock_guard guard(Lock);
    return FFailed;
}

std::vector<QString> TMonitoringThread::CaptureDevices() const
{
    std::lock_guard guard(Lock);
    std::vector<QString> devices;
    for (const TCaptureSlot& slot : Slots)
        devices.push_back(slot.Device);
    return devices;
}

void TMonitoringThread::OnPacket(void* context, const std::uint8_t* packet, std::size_t captured, std::int64_t stamp)
{
    static_cast<TMonitoringThread*>(context)->HandleCaptured(packet, captured, stamp);
}

void TMonitoringThread::HandleCaptured(const std::uint8_t* packet, std::size_t captured, std::int64_t stamp)
{
    if (captured < 20)
        return;
    ++FPacketCount;
    // Every packet's two ends are worth a name, whatever it carries.
    if (Computers) {
        const IP4 source = Word32(packet + 12);
        const IP4 dest = Word32(packet + 16);
        // Packets come in runs between the same two ends.
        if (source != FLastSource || dest != FLastDest) {
            FLastSource = source;
            FLastDest = dest;
            // Asked for once the pass has released the lock.
            if (!FRecent.Seen(source))
                FAddresses.push_back(source);
            if (!FRecent.Seen(dest))
                FAddresses.push_back(dest);
        }
    }
    // Everything else ends here, read where it lies.
    if (!MayCarrySmb(packet, captured))
        return;
    const std::size_t size = std::min(captured, kMaxPacketSize);
    std::memcpy(FBuffer.data(), packet, size);
    TPacketHeaders headers;
    if (ParsePacket(FBuffer.data(), size, headers) == VSL_S_OK)
        HandlePacket(headers, stamp);
}

void TMonitoringThread::HandlePacket(const TPacketHeaders& Headers, std::int64_t stamp)
{
    TCaptureEvent* event = NewCaptureEvent(Headers);
    // A copy that another selected adapter handed over already is no second event.
    if (DecodeTCP(Headers, *event) != VSL_S_OK
        || FCopies.IsCopy(PacketIdentity(Headers), FDispatching, Headers.IPHeader[8], stamp)) {
        FreeCaptureEvent(event);
        return;
    }
    if (FOrdering)
        FOrder.Add(FDispatching, event, stamp, FPassTime);
    else
        Queue(event);
}

void TMonitoringThread::RequestNames()
{
    for (IP4 address : FAddresses)
        Computers->RequestIP(address);
    FAddresses.clear();
}

void TMonitoringThread::Queue(TCaptureEvent* event)
{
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
    FLastPost = Clock::now();
}

int TMonitoringThread::PostWhenDue()
{
    if (!FPending || FPending->Records.empty())
        return kWaitMilliseconds;
    const auto due = FLastPost + std::chrono::milliseconds(PostInterval.load(std::memory_order_relaxed));
    const auto now = Clock::now();
    if (now >= due) {
        PostPending();
        return kWaitMilliseconds;
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
}

void TMonitoringThread::Execute()
{
    FNativeThreadId = static_cast<int>(gettid());
    FBuffer.assign(kReceiveBufferSize, 0);
    std::vector<TPacketSocket> sockets, ready;
    std::vector<std::uint64_t> generations;
    std::vector<TCaptureSlot> failed;
    std::vector<TCaptureEvent*> due;
    auto nextForget = Clock::now() + kForgetAddresses;
    auto nextDrops = Clock::now() + kReadDrops;
    int wait = kWaitMilliseconds;
    while (!StopFlag) {
        {
            std::lock_guard guard(Lock);
            sockets.clear();
            generations.clear();
            for (const TCaptureSlot& slot : Slots) {
                sockets.push_back(slot.Socket);
                generations.push_back(slot.Generation);
            }
        }
        // One capture's events go out as they come; those of several are merged first.
        FOrder.SetOpen(generations);
        FCopies.SetOpen(generations);
        FOrdering = sockets.size() > 1 || !FOrder.Empty();
        // Every capture is waited on, however many there are; with none the wait still
        // ends at once when one is opened or capture stops.
        if (Capture.Wait(sockets, ready, wait) >= 0) {
            // What those with nothing waiting hand over later is stamped from now on.
            for (std::size_t i = 0; i < sockets.size(); ++i) {
                if (std::find(ready.begin(), ready.end(), sockets[i]) == ready.end())
                    FCopies.Drained(generations[i]);
            }
        }
        const auto now = Clock::now();
        FPassTime = now;
        {
            std::lock_guard guard(Lock);
            for (TPacketSocket socket : ready) {
                // Only the handle that was waited on is read, and only it is closed when it
                // fails: its number may belong to a newer handle by now.
                const auto polled = static_cast<std::size_t>(std::find(sockets.begin(), sockets.end(), socket) - sockets.begin());
                if (polled == sockets.size())
                    continue;
                const std::uint64_t generation = generations[polled];
                const auto slot = std::find_if(Slots.begin(), Slots.end(), [&](const TCaptureSlot& s) {
                    return s.Socket == socket && s.Generation == generation;
                });
                if (slot == Slots.end())
                    continue;
                TCaptureError error;
                FDispatching = generation;
                const int count = Capture.Dispatch(socket, kBurst, &TMonitoringThread::OnPacket, this, error);
                if (count >= 0 && count < kBurst)
                    FCopies.Drained(generation);
                if (count == kDispatchFailed) {
                    // Capture on that adapter stays off until it is selected again or the
                    // adapter list is refreshed (as it is when the adapter comes back); the
                    // window says so meanwhile.
                    if (std::find(FFailed.begin(), FFailed.end(), slot->Device) == FFailed.end())
                        FFailed.push_back(slot->Device);
                    failed.push_back(std::move(*slot));
                    Slots.erase(slot);
                }
            }
            if (now >= nextDrops) {
                ReadKernelDrops();
                nextDrops = now + kReadDrops;
            }
        }
        if (!failed.empty()) {
            CloseUnpublished(failed);
            OwnerWnd->Post(WM_CAPTURELOST);
        }
        // The name service's lock is never taken while ours is held.
        RequestNames();
        if (FOrdering) {
            due.clear();
            FOrder.TakeDue(Clock::now(), due);
            for (TCaptureEvent* event : due)
                Queue(event);
        }
        if (now >= nextForget) {
            FRecent.Forget();
            FLastSource = FLastDest = 0;
            nextForget = now + kForgetAddresses;
        }
        FPacketsReceived.store(FPacketCount, std::memory_order_relaxed);
        wait = PostWhenDue();
        if (const auto held = FOrder.NextDue(Clock::now()))
            wait = std::clamp(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*held).count()), 1, wait);
    }
    due.clear();
    FOrder.TakeAll(due);
    for (TCaptureEvent* event : due)
        Queue(event);
    PostPending();
    std::lock_guard guard(Lock);
    ReadKernelDrops();
}
