// Any bytes as a TCP payload of port 139/445, laid out as the capture thread lays them:
// the packet followed by its zero fill, then decoded from the SMB header on.
#include "capture/uSMB.h"
#include "capture/uSMBTypes.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < smb::kSessionHeaderSize)
        return 0;
    // An exact-size heap copy, so ASan sees any read past the packet.
    std::vector<std::uint8_t> packet(data + smb::kSessionHeaderSize, data + size);
    TCaptureEvent record;
    const TVslStatus status = DecodeSMB(record, TSmbMessage {packet.data(), packet.size()});
    if (status != VSL_S_OK && status != VSL_S_SKIP)
        __builtin_trap();
    if (status == VSL_S_OK && record.Resource.isEmpty() && !record.Failed)
        __builtin_trap(); // an event without a name is only ever a failed reply
    return 0;
}
