#pragma once
// Adapter changes as the kernel announces them: an rtnetlink socket in the namespace of the
// thread that makes it, subscribed to link and IPv4 address notifications.
#include "platform/InterfaceChanges.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <linux/netlink.h>
#include <vector>

class LinuxInterfaceChanges final : public IInterfaceChanges {
public:
    // Without the socket (Error() tells why) no word ever comes.
    LinuxInterfaceChanges();
    ~LinuxInterfaceChanges() override;
    LinuxInterfaceChanges(const LinuxInterfaceChanges&) = delete;
    LinuxInterfaceChanges& operator=(const LinuxInterfaceChanges&) = delete;

    int Descriptor() const override { return FSocket; }
    bool Take() override;
    int Error() const override { return FError; }

private:
    int FSocket = -1;
    int FError = 0;
    std::vector<std::uint8_t> FBuffer;
};

// Whether one datagram of the socket announces a change of the adapter list: a link or an
// IPv4 address added, changed or deleted. A link notice that only says the promiscuous or
// all-multicast flag changed is none: every capture that opens or closes sets them, and
// taking that for a change would reopen captures without end. Nor is a wireless event,
// which a WiFi adapter sends as a link notice at every scan. Never reads outside data.
bool AnnouncesInterfaceChange(const std::uint8_t* data, std::size_t size);

// Calls Each(message, length, type) for every whole netlink message of one datagram; a
// header that claims more than is there ends the walk. Never reads outside data.
template <class TEach>
void ForEachNetlinkMessage(const std::uint8_t* data, std::size_t size, TEach&& each)
{
    std::size_t at = 0;
    while (size - at >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, data + at, sizeof header);
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > size - at)
            return;
        each(data + at, std::size_t(header.nlmsg_len), header.nlmsg_type);
        const std::size_t next = NLMSG_ALIGN(header.nlmsg_len);
        if (next >= size - at)
            return;
        at += next;
    }
}
