#pragma once
// Adapter changes as the kernel announces them: an rtnetlink socket in the namespace of the
// thread that makes it, subscribed to link and IPv4 address notifications.
#include "platform/InterfaceChanges.h"

#include <cstddef>
#include <cstdint>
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
