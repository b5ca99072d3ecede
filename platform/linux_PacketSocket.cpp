#include "platform/linux_PacketSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct InterfaceOfAddress {
    unsigned index = 0;
    bool loopback = false;
};

bool FindInterface(IP4 address, InterfaceOfAddress& found)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool ok = false;
    for (ifaddrs* entry = list; entry && !ok; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        sockaddr_in in {};
        std::memcpy(&in, entry->ifa_addr, sizeof in);
        if (in.sin_addr.s_addr != HostToNet(address))
            continue;
        found.index = if_nametoindex(entry->ifa_name);
        found.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        ok = found.index != 0;
    }
    freeifaddrs(list);
    return ok;
}

// Lets only IPv4 frames through; on the loopback interface, where every packet passes
// twice, also drops the outgoing copy.
int AttachFilter(int fd, bool loopback)
{
    constexpr std::uint32_t kWholePacket = 0x40000;
    // Ancillary loads sit at a negative offset the instruction holds as unsigned.
    constexpr std::uint32_t kAncillary = static_cast<std::uint32_t>(SKF_AD_OFF);
    sock_filter plain[] = {
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kAncillary + SKF_AD_PROTOCOL),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IP, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kWholePacket),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_filter withoutOutgoing[] = {
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kAncillary + SKF_AD_PROTOCOL),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ETH_P_IP, 0, 3),
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, kAncillary + SKF_AD_PKTTYPE),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_OUTGOING, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, kWholePacket),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog program {};
    if (loopback) {
        program.len = sizeof withoutOutgoing / sizeof withoutOutgoing[0];
        program.filter = withoutOutgoing;
    } else {
        program.len = sizeof plain / sizeof plain[0];
        program.filter = plain;
    }
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

} // namespace

LinuxPacketCapture::LinuxPacketCapture() : FWakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

LinuxPacketCapture::~LinuxPacketCapture()
{
    if (FWakeFd >= 0)
        close(FWakeFd);
}

TPacketSocket LinuxPacketCapture::Open(IP4 address, int& error)
{
    error = 0;
    InterfaceOfAddress iface;
    if (!FindInterface(address, iface)) {
        error = EADDRNOTAVAIL;
        return kInvalidPacketSocket;
    }
    // Protocol 0 until bound: nothing queues from other interfaces in between.
    const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return kInvalidPacketSocket;
    }
    auto fail = [&] {
        error = errno;
        close(fd);
        return kInvalidPacketSocket;
    };
    if (AttachFilter(fd, iface.loopback) != 0)
        return fail();
    // A deep queue rides out bursts while the thread is busy; without CAP_NET_ADMIN fall
    // back to what the system allows.
    int bytes = kReceiveBufferBytes;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    sockaddr_ll link {};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ALL);
    link.sll_ifindex = static_cast<int>(iface.index);
    if (bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0)
        return fail();
    packet_mreq promiscuous {};
    promiscuous.mr_ifindex = static_cast<int>(iface.index);
    promiscuous.mr_type = PACKET_MR_PROMISC;
    if (setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &promiscuous, sizeof promiscuous) != 0)
        return fail();
    return fd;
}

void LinuxPacketCapture::Close(TPacketSocket socket)
{
    if (socket >= 0)
        close(socket);
}

long LinuxPacketCapture::Receive(TPacketSocket socket, void* buffer, std::size_t size, int& error)
{
    error = 0;
    sockaddr_ll from {};
    socklen_t fromLength = sizeof from;
    const ssize_t received = recvfrom(socket, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return kReceiveNothing;
        error = errno;
        return kReceiveFailed;
    }
    if (from.sll_protocol != htons(ETH_P_IP))
        return 0;
    return static_cast<long>(received);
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
    if (result < 0)
        return errno == EINTR ? 0 : -1;
    if (fds.back().revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read_ = read(FWakeFd, &count, sizeof count);
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        // An error or a socket closed meanwhile shows when it is read.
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
