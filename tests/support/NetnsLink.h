#pragma once
// For tests and benchmarks that make their own network namespaces and veth links: a shell
// step, moving the calling thread into a namespace, writing Ethernet frames (also tagged
// ones) onto a link, and making a tun device.
#include "support/SmbPackets.h"

#include <QProcess>
#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

inline int Shell(const QString& command)
{
    return QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
}

// Moves the calling thread into the named namespace.
inline bool EnterNetns(const QString& ns)
{
    const int fd = open(("/run/netns/" + ns).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return ok;
}

// A packet socket bound to the named link of the calling thread's namespace, for writing
// IPv4 frames onto it; below 0 when none could be had.
inline int OpenFrameSocket(const QString& link)
{
    const int fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    if (fd < 0)
        return fd;
    sockaddr_ll address {};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_IP);
    address.sll_ifindex = static_cast<int>(if_nametoindex(link.toLocal8Bit().constData()));
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

// An IPv4 packet as an Ethernet frame addressed to no one, so the receiving kernel drops
// it once a capture has seen it.
inline smbtest::Bytes EthernetFrame(const smbtest::Bytes& packet)
{
    smbtest::Bytes frame {0x02, 0, 0, 0, 0, 0x99, 0x02, 0, 0, 0, 0, 0x02, 0x08, 0x00};
    frame.insert(frame.end(), packet.begin(), packet.end());
    return frame;
}

// The same with tags in front of the type (0x8100 for 802.1Q, 0x88A8 for the outer tag of
// QinQ), outermost first, with VLAN ids 10, 20, ...
inline smbtest::Bytes TaggedFrame(const smbtest::Bytes& packet, const std::vector<std::uint16_t>& tags)
{
    smbtest::Bytes frame = EthernetFrame(packet);
    std::uint16_t vlan = static_cast<std::uint16_t>(10 * tags.size());
    for (auto tag = tags.rbegin(); tag != tags.rend(); ++tag, vlan = static_cast<std::uint16_t>(vlan - 10)) {
        frame.insert(frame.begin() + 12, {static_cast<std::uint8_t>(*tag >> 8), static_cast<std::uint8_t>(*tag),
                                          static_cast<std::uint8_t>(vlan >> 8), static_cast<std::uint8_t>(vlan)});
    }
    return frame;
}

// Writes one frame through a frame socket, waiting while the link's queue is full.
inline void WriteFrame(int fd, const smbtest::Bytes& frame)
{
    while (send(fd, frame.data(), frame.size(), 0) < 0 && errno == ENOBUFS)
        std::this_thread::yield();
}

// Runs Write with a frame socket on Link of namespace Ns, from a thread of its own so that
// the calling thread stays in its namespace; nothing is written when either cannot be had.
inline void WithFrameSocketIn(const QString& ns, const QString& link, const std::function<void(int fd)>& write)
{
    std::thread writer([&] {
        if (!EnterNetns(ns))
            return;
        const int fd = OpenFrameSocket(link);
        if (fd < 0)
            return;
        write(fd);
        close(fd);
    });
    writer.join();
}

// Writes the frames onto Link of namespace Ns, in order.
inline void SendFrames(const QString& ns, const QString& link, const std::vector<smbtest::Bytes>& frames)
{
    WithFrameSocketIn(ns, link, [&](int fd) {
        for (const smbtest::Bytes& frame : frames)
            WriteFrame(fd, frame);
    });
}

// Makes tun device Name (raw IP, no packet information) in namespace Ns; its descriptor,
// which writes packets as received on it and removes the device when closed, or -1.
inline int MakeTunIn(const QString& ns, const QString& name)
{
    int tun = -1;
    std::thread opener([&] {
        if (!EnterNetns(ns))
            return;
        const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        ifreq request {};
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        qstrncpy(request.ifr_name, name.toLatin1().constData(), IFNAMSIZ);
        if (fd >= 0 && ::ioctl(fd, TUNSETIFF, &request) == 0)
            tun = fd;
        else if (fd >= 0)
            ::close(fd);
    });
    opener.join();
    return tun;
}
