// Datagrams of the kernel's adapter notices through the classifier and into the adapter
// tables they keep up to date: no crash and no read outside the datagram, whatever the
// lengths inside it say.
#include "platform/linux_InterfaceChanges.h"
#include "platform/linux_InterfaceTable.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the datagram's size, so a read past it is caught.
    const std::vector<std::uint8_t> datagram(data, data + size);
    AnnouncesInterfaceChange(datagram.data(), datagram.size());
    // Twice, so notices also meet links and addresses that earlier ones made.
    TNoticedTables tables;
    std::vector<std::uint32_t> changed;
    ApplyInterfaceNotices(datagram.data(), datagram.size(), tables, changed);
    ApplyInterfaceNotices(datagram.data(), datagram.size(), tables, changed);
    return 0;
}
