#include "platform/linux_PacketSocket.h"

#include <pcap/pcap.h>

#include <linux/filter.h>
#include <linux/if_packet.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t kEtherIPv4 = 0x0800;
constexpr std::uint16_t kEtherVlan = 0x8100;
constexpr std::uint16_t kEtherQinQ = 0x88A8;
constexpr std::uint16_t kEtherOldQinQ = 0x9100; // the outer tag of older QinQ switches

std::uint16_t Word16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Where the IP header of an IPv4 frame starts, or -1 for any other frame. libpcap puts a
// VLAN tag that the adapter took off back into the frame. The tag types are those libpcap's
// "vlan" lets through the kernel filter.
long IPv4Offset(int linkType, const unsigned char* frame, std::size_t captured)
{
    switch (linkType) {
    case DLT_EN10MB: {
        if (captured >= 14 && frame[12] == 0x08 && frame[13] == 0x00)
            return 14; // the common case first
        std::size_t type = 12;
        while (type + 2 <= captured) {
            const std::uint16_t ether = Word16(frame + type);
            if (ether == kEtherIPv4)
                return static_cast<long>(type + 2);
            if (ether != kEtherVlan && ether != kEtherQinQ && ether != kEtherOldQinQ)
                return -1;
            type += 4;
        }
        return -1;
    }
    case DLT_LINUX_SLL:
        return captured >= 16 && Word16(frame + 14) == kEtherIPv4 ? 16 : -1;
    case DLT_LINUX_SLL2:
        return captured >= 20 && Word16(frame) == kEtherIPv4 ? 20 : -1;
    case DLT_RAW:
    case DLT_IPV4:
        return captured >= 1 && frame[0] >> 4 == 4 ? 0 : -1;
    default:
        return -1;
    }
}

bool LinkTypeKnown(int linkType)
{
    return linkType == DLT_EN10MB || linkType == DLT_LINUX_SLL || linkType == DLT_LINUX_SLL2 || linkType == DLT_RAW
        || linkType == DLT_IPV4;
}

// Compiles Expression for LinkType with a filter that keeps Snap bytes of what matches.
bool Compile(int linkType, int snap, const char* expression, bool optimize, std::vector<bpf_insn>& out, QString& error)
{
    pcap_t* dead = pcap_open_dead(linkType, snap);
    if (!dead) {
        error = QStringLiteral("pcap_open_dead failed");
        return false;
    }
    bpf_program program {};
    const bool ok = pcap_compile(dead, &program, expression, optimize ? 1 : 0, PCAP_NETMASK_UNKNOWN) == 0;
    if (ok)
        out.assign(program.bf_insns, program.bf_insns + program.bf_len);
    else
        error = QString::fromLocal8Bit(pcap_geterr(dead));
    pcap_freecode(&program);
    pcap_close(dead);
    return ok;
}

TCaptureError ErrorOf(pcap_t* p, int status)
{
    TCaptureError error;
    switch (status) {
    case PCAP_ERROR_PERM_DENIED:
    case PCAP_ERROR_PROMISC_PERM_DENIED:
        error.Code = EPERM;
        error.NotPermitted = true;
        break;
    case PCAP_ERROR_NO_SUCH_DEVICE:
        error.Code = ENODEV;
        break;
    case PCAP_ERROR_IFACE_NOT_UP:
        error.Code = ENETDOWN;
        break;
    default:
        error.Code = errno != 0 ? errno : EIO;
        break;
    }
    const char* text = p ? pcap_geterr(p) : "";
    error.Reason = QString::fromLocal8Bit(text && *text ? text : pcap_statustostr(status));
    return error;
}

// Bytes in front of the IP header as the kernel filter sees a frame (a VLAN tag the
// adapter or the receiving kernel took off is not in it).
int LinkHeaderBytes(int linkType)
{
    switch (linkType) {
    case DLT_EN10MB:
        return 14;
    case DLT_LINUX_SLL:
        return 16;
    case DLT_LINUX_SLL2:
        return 20;
    default:
        return 0;
    }
}

// Turns every "reject" of the filter built so far into a jump to the first instruction of
// the part appended behind it, so that what the earlier parts reject the new part tries.
void AppendPart(std::vector<bpf_insn>& filter, std::vector<bpf_insn> part)
{
    const auto length = static_cast<std::uint32_t>(filter.size());
    for (std::uint32_t i = 0; i < length; ++i) {
        bpf_insn& insn = filter[i];
        if (insn.code == (BPF_RET | BPF_K) && insn.k == 0)
            insn = bpf_insn {static_cast<u_short>(BPF_JMP | BPF_JA), 0, 0, length - i - 1};
    }
    filter.insert(filter.end(), part.begin(), part.end());
}

// The kernel filter for a link type: whole frames (up to wholeFrame bytes) for SMB1
// messages on ports 139 and 445, kHeaderSnap bytes of every other IPv4 frame, nothing else.
// On Ethernet the IPv4 packet may sit behind one or two VLAN tags still in the frame (types
// 0x8100, 0x88A8 and the older 0x9100): the receiving kernel takes only an outer 0x8100 or
// 0x88A8 tag off (a QinQ frame keeps its inner one), and the outgoing copy of a tagged frame
// keeps all of them. Each depth is a part of its own,
// compiled with libpcap's "vlan", which moves every later offset by a tag; what one part
// rejects the next one tries.
// A load beyond the end of a frame would end the program with "drop", so the signature is
// read only when the segment holds it. Loopback's outgoing copies are kept out in front of
// it (see KeepOutLoopbackCopies).
std::vector<bpf_insn> BuildFilter(int linkType, int wholeFrame, QString& error)
{
    constexpr int kHeaderSnap = LinuxPacketCapture::kHeaderSnap;
    const int maxTags = linkType == DLT_EN10MB ? 2 : 0;
    std::vector<bpf_insn> filter, part;
    for (int tags = 0; tags <= maxTags; ++tags) {
        const QByteArray smb = (QStringLiteral("vlan and ").repeated(tags)
                                + QStringLiteral("ip and tcp and (port 139 or port 445)"
                                                 " and len >= %1 + ((ip[0]&0xf)<<2) + ((tcp[12]&0xf0)>>2) + 8"
                                                 " and tcp[((tcp[12]&0xf0)>>2)+4:4] = 0xff534d42")
                                      .arg(LinkHeaderBytes(linkType) + 4 * tags))
                                   .toLatin1();
        // Unoptimized, so the length test stays in front of the load it guards.
        if (!Compile(linkType, wholeFrame, smb.constData(), false, part, error))
            return {};
        AppendPart(filter, std::move(part));
    }
    for (int tags = 0; tags <= maxTags; ++tags) {
        const QByteArray ip = (QStringLiteral("vlan and ").repeated(tags) + QStringLiteral("ip")).toLatin1();
        if (!Compile(linkType, kHeaderSnap, ip.constData(), true, part, error))
            return {};
        AppendPart(filter, std::move(part));
    }
    return filter;
}

// Every packet on loopback passes the capture twice, going out and coming in. libpcap would
// hand over the incoming copy only, but both would take ring room, and the kernel would
// count both when the ring is full: a drop figure of twice the packets lost. Rejected in the
// kernel, the outgoing copy takes no room and counts nowhere.
void KeepOutLoopbackCopies(std::vector<bpf_insn>& filter)
{
    constexpr auto kPacketType = static_cast<bpf_u_int32>(SKF_AD_OFF + SKF_AD_PKTTYPE);
    const std::vector<bpf_insn> outgoing {
        {static_cast<u_short>(BPF_LD | BPF_W | BPF_ABS), 0, 0, kPacketType},
        {static_cast<u_short>(BPF_JMP | BPF_JEQ | BPF_K), 0, 1, PACKET_OUTGOING},
        {static_cast<u_short>(BPF_RET | BPF_K), 0, 0, 0},
    };
    filter.insert(filter.begin(), outgoing.begin(), outgoing.end());
}

bool IsLoopback(const QString& device)
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    ifreq request {};
    qstrncpy(request.ifr_name, device.toLocal8Bit().constData(), IFNAMSIZ);
    const bool loopback = ::ioctl(probe, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK) != 0;
    ::close(probe);
    return loopback;
}

} // namespace

long LinuxPacketCapture::KeptBytes(const std::vector<std::uint8_t>& frame, QString& error)
{
    std::vector<bpf_insn> filter = BuildFilter(DLT_EN10MB, kWholeFrame, error);
    if (filter.empty())
        return -1;
    const auto size = static_cast<u_int>(frame.size());
    return static_cast<long>(bpf_filter(filter.data(), frame.data(), size, size));
}

LinuxPacketCapture::LinuxPacketCapture() : LinuxPacketCapture(TOptions {}) {}

LinuxPacketCapture::LinuxPacketCapture(TOptions options)
    : FOptions(options), FWakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

LinuxPacketCapture::~LinuxPacketCapture()
{
    for (auto& [socket, handle] : FHandles)
        pcap_close(handle.Pcap);
    if (FWakeFd >= 0)
        close(FWakeFd);
}

TPacketSocket LinuxPacketCapture::Open(const QString& device, TCaptureError& error)
{
    error = TCaptureError {};
    char message[PCAP_ERRBUF_SIZE] = {};
    pcap_t* p = pcap_create(device.toLocal8Bit().constData(), message);
    if (!p) {
        error.Code = errno != 0 ? errno : ENODEV;
        error.Reason = QString::fromLocal8Bit(message);
        return kInvalidPacketSocket;
    }
    auto fail = [&](TCaptureError why) {
        error = std::move(why);
        pcap_close(p);
        return kInvalidPacketSocket;
    };
    pcap_set_snaplen(p, FOptions.SnapBytes);
    pcap_set_promisc(p, 1);
    // Blocks by default, not immediate mode. Immediate mode gets a ring of fixed slots sized
    // for the largest packet the adapter's offloads allow (64 KiB: 32 MiB hold some 500
    // packets and a burst is lost); with a snap length of 2-4 KiB it loses nothing, but it
    // wakes the thread every 20 or so packets and costs it some 800 ms of CPU per million
    // frames against 60-75 ms here. Blocks that the kernel packs tightly and hands over when
    // full or after kDeliveryMilliseconds keep every packet and wake the thread once per block.
    if (FOptions.Immediate)
        pcap_set_immediate_mode(p, 1);
    else
        pcap_set_timeout(p, kDeliveryMilliseconds);
    pcap_set_buffer_size(p, FOptions.BufferBytes);
    // Copies of a packet on two interfaces are told from packets a few microseconds apart.
    pcap_set_tstamp_precision(p, PCAP_TSTAMP_PRECISION_NANO);
    errno = 0;
    const int status = pcap_activate(p);
    if (status < 0)
        return fail(ErrorOf(p, status));
    const int linkType = pcap_datalink(p);
    if (!LinkTypeKnown(linkType)) {
        TCaptureError why;
        why.Code = EPROTONOSUPPORT;
        why.Reason = QStringLiteral("link type %1 is not supported").arg(QString::fromLatin1(
            pcap_datalink_val_to_name(linkType) ? pcap_datalink_val_to_name(linkType) : "?"));
        return fail(why);
    }
    QString compileError;
    std::vector<bpf_insn> filter = BuildFilter(linkType, FOptions.SnapBytes, compileError);
    if (filter.empty()) {
        TCaptureError why;
        why.Code = EINVAL;
        why.Reason = compileError;
        return fail(why);
    }
    bpf_program program {static_cast<u_int>(filter.size()), filter.data()};
    if (pcap_setfilter(p, &program) != 0 || pcap_setnonblock(p, 1, message) != 0)
        return fail(ErrorOf(p, PCAP_ERROR));
    // Set on the socket behind libpcap's back: libpcap would run a filter with a load it does
    // not know in user space, where that load passes nothing.
    if (IsLoopback(device)) {
        KeepOutLoopbackCopies(filter);
        const sock_fprog kernelProgram {static_cast<unsigned short>(filter.size()), reinterpret_cast<sock_filter*>(filter.data())};
        if (::setsockopt(pcap_fileno(p), SOL_SOCKET, SO_ATTACH_FILTER, &kernelProgram, sizeof kernelProgram) != 0) {
            TCaptureError why;
            why.Code = errno;
            why.Reason = QString::fromLocal8Bit(std::strerror(errno));
            return fail(why);
        }
    }
    const int fd = pcap_get_selectable_fd(p);
    if (fd < 0) {
        TCaptureError why;
        why.Code = EBADF;
        why.Reason = QStringLiteral("no selectable descriptor");
        return fail(why);
    }
    std::lock_guard lock(FMutex);
    const int stampUnit = pcap_get_tstamp_precision(p) == PCAP_TSTAMP_PRECISION_NANO ? 1 : 1000;
    FHandles[fd] = THandle {p, linkType, stampUnit, nullptr, nullptr};
    return fd;
}

void LinuxPacketCapture::Close(TPacketSocket socket)
{
    pcap_t* p = nullptr;
    {
        std::lock_guard lock(FMutex);
        auto it = FHandles.find(socket);
        if (it == FHandles.end())
            return;
        p = it->second.Pcap;
        FHandles.erase(it);
    }
    pcap_close(p);
}

LinuxPacketCapture::THandle* LinuxPacketCapture::Find(TPacketSocket socket)
{
    std::lock_guard lock(FMutex);
    auto it = FHandles.find(socket);
    return it == FHandles.end() ? nullptr : &it->second;
}

void LinuxPacketCapture::OnFrame(unsigned char* user, const pcap_pkthdr* header, const unsigned char* bytes)
{
    const auto* handle = reinterpret_cast<const THandle*>(user);
    const long offset = IPv4Offset(handle->LinkType, bytes, header->caplen);
    if (offset < 0)
        return;
    const std::int64_t stamp = static_cast<std::int64_t>(header->ts.tv_sec) * 1000000000
        + static_cast<std::int64_t>(header->ts.tv_usec) * handle->StampUnit;
    handle->Handler(handle->Context, bytes + offset, header->caplen - static_cast<std::size_t>(offset), stamp);
}

int LinuxPacketCapture::Dispatch(TPacketSocket socket, int max, TPacketHandler handler, void* context,
                                 TCaptureError& error)
{
    THandle* handle = Find(socket);
    if (!handle) {
        error = TCaptureError {EBADF, QString::fromLocal8Bit(std::strerror(EBADF)), false};
        return kDispatchFailed;
    }
    handle->Handler = handler;
    handle->Context = context;
    const int count = pcap_dispatch(handle->Pcap, max, &LinuxPacketCapture::OnFrame,
                                    reinterpret_cast<unsigned char*>(handle));
    if (count < 0) {
        error = ErrorOf(handle->Pcap, count);
        return kDispatchFailed;
    }
    return count;
}

bool LinuxPacketCapture::Stats(TPacketSocket socket, TCaptureStats& stats)
{
    THandle* handle = Find(socket);
    pcap_stat counts {};
    if (!handle || pcap_stats(handle->Pcap, &counts) != 0)
        return false;
    stats.Received = counts.ps_recv;
    stats.Dropped = counts.ps_drop;
    return true;
}

std::uint64_t LinuxPacketCapture::Discard(TPacketSocket socket)
{
    THandle* handle = Find(socket);
    if (!handle)
        return 0;
    std::uint64_t unread = 0;
    const auto count = [](unsigned char* user, const pcap_pkthdr*, const unsigned char*) {
        ++*reinterpret_cast<std::uint64_t*>(user);
    };
    // The block being filled is handed over when its time is up; a link still busy cannot
    // hold this up for long.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(10 * kDeliveryMilliseconds);
    pollfd readable {socket, POLLIN, 0};
    const auto inTime = [&] { return std::chrono::steady_clock::now() < end; };
    do {
        while (pcap_dispatch(handle->Pcap, -1, count, reinterpret_cast<unsigned char*>(&unread)) > 0 && inTime()) {
        }
    } while (inTime() && poll(&readable, 1, 2 * kDeliveryMilliseconds) > 0 && (readable.revents & POLLIN) != 0);
    return unread;
}

int LinuxPacketCapture::Wait(const std::vector<TPacketSocket>& sockets, std::vector<TPacketSocket>& ready,
                             int timeoutMs)
{
    ready.clear();
    std::vector<pollfd> fds(sockets.size() + 1);
    for (std::size_t i = 0; i < sockets.size(); ++i)
        fds[i] = pollfd {sockets[i], POLLIN, 0};
    fds.back() = pollfd {FWakeFd, POLLIN, 0};
    const int result = poll(fds.data(), fds.size(), timeoutMs);
    // A signal that cut the wait short says nothing of what waits either.
    if (result < 0)
        return -1;
    if (fds.back().revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read_ = read(FWakeFd, &count, sizeof count);
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        // An error or a handle closed meanwhile shows when it is read.
        if (fds[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL))
            ready.push_back(sockets[i]);
    }
    return static_cast<int>(ready.size());
}

void LinuxPacketCapture::Wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(FWakeFd, &one, sizeof one);
}
