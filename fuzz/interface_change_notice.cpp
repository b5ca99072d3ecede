// Datagrams of the kernel's adapter notices through the classifier: no crash and no read
// outside the datagram, whatever the lengths inside it say.
#include "platform/linux_InterfaceChanges.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the datagram's size, so a read past it is caught.
    const std::vector<std::uint8_t> datagram(data, data + size);
    AnnouncesInterfaceChange(datagram.data(), datagram.size());
    return 0;
}
