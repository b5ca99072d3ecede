#include "platform/linux_InterfaceChanges.h"

#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Flags the kernel announces for every capture that opens or closes.
constexpr unsigned kCaptureFlags = IFF_PROMISC | IFF_ALLMULTI;

// Whether a link notice carries a wireless event (a scan done, an association): a WiFi
// adapter sends them as link notices that change nothing of the link.
bool CarriesWirelessEvent(const std::uint8_t* message, std::size_t length)
{
    std::size_t at = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifinfomsg));
    while (at < length && length - at >= sizeof(rtattr)) {
        rtattr attribute;
        std::memcpy(&attribute, message + at, sizeof attribute);
        if (attribute.rta_len < sizeof attribute || attribute.rta_len > length - at)
            return false;
        if ((attribute.rta_type & NLA_TYPE_MASK) == IFLA_WIRELESS)
            return true;
        at += RTA_ALIGN(attribute.rta_len);
    }
    return false;
}

bool IsChangeNotice(const std::uint8_t* message, std::size_t length, std::uint16_t type)
{
    switch (type) {
    case RTM_NEWLINK: {
        if (length < NLMSG_LENGTH(sizeof(ifinfomsg)))
            return true; // cut short, so it may say anything
        ifinfomsg info;
        std::memcpy(&info, message + NLMSG_HDRLEN, sizeof info);
        if (info.ifi_change == 0)
            return !CarriesWirelessEvent(message, length);
        return (info.ifi_change & ~kCaptureFlags) != 0;
    }
    case RTM_DELLINK:
    case RTM_NEWADDR:
    case RTM_DELADDR:
        return true;
    default:
        return false;
    }
}

} // namespace

bool AnnouncesInterfaceChange(const std::uint8_t* data, std::size_t size)
{
    bool changed = false;
    ForEachNetlinkMessage(data, size, [&](const std::uint8_t* message, std::size_t length, std::uint16_t type) {
        changed = IsChangeNotice(message, length, type) || changed;
    });
    return changed;
}

LinuxInterfaceChanges::LinuxInterfaceChanges()
{
    FSocket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (FSocket < 0) {
        FError = errno;
        return;
    }
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        FError = errno;
        ::close(FSocket);
        FSocket = -1;
        return;
    }
    // The kernel's notices are at most a page or so each; this holds any of them whole.
    FBuffer.resize(32768);
}

LinuxInterfaceChanges::~LinuxInterfaceChanges()
{
    if (FSocket >= 0)
        ::close(FSocket);
}

bool LinuxInterfaceChanges::Take()
{
    if (FSocket < 0)
        return false;
    bool changed = false;
    // Everything that has come, so the descriptor is quiet again until the next notice.
    for (;;) {
        sockaddr_nl sender {};
        socklen_t senderSize = sizeof sender;
        // With MSG_TRUNC the datagram's real length comes back even when it did not fit.
        const ssize_t got = ::recvfrom(FSocket, FBuffer.data(), FBuffer.size(), MSG_DONTWAIT | MSG_TRUNC,
            reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // The socket's buffer overflowed and notices were lost: read on, and count it
            // as a change, since the lost ones may have been.
            if (errno == ENOBUFS) {
                changed = true;
                continue;
            }
            break; // EAGAIN: all read
        }
        // Only the kernel speaks for the adapters.
        if (sender.nl_pid != 0)
            continue;
        // A notice cut short may have said anything.
        if (static_cast<std::size_t>(got) > FBuffer.size()) {
            changed = true;
            continue;
        }
        changed = AnnouncesInterfaceChange(FBuffer.data(), static_cast<std::size_t>(got)) || changed;
    }
    return changed;
}
