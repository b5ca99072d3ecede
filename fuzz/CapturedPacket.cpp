// One received packet through the capture thread's first look at it, its header reading, TCP filter, SMB
// decoder and copy test, with the receive buffer holding an earlier packet's bytes behind it.
#include "capture/MonitoringThread.h"
#include "capture/PacketCopies.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // First as the capture thread sees it in the ring: exactly the captured bytes.
    const std::vector<std::uint8_t> captured(data, data + size);
    if (!MayCarrySmb(captured.data(), captured.size()))
        return 0;
    static std::vector<std::uint8_t> buffer(kReceiveBufferSize);
    const std::size_t received = size < kMaxPacketSize ? size : kMaxPacketSize;
    std::memcpy(buffer.data(), data, received);
    TPacketHeaders headers;
    if (ParsePacket(buffer.data(), received, headers) != VSL_S_OK)
        return 0;
    TCaptureEvent* event = NewCaptureEvent(headers);
    TMonitoringThread::DecodeTCP(headers, *event);
    FreeCaptureEvent(event);
    // As if seen on one of two captures, stamped by its size, the other found empty now and then.
    static TPacketCopies copies;
    copies.IsCopy(PacketIdentity(headers), 1 + size % 2, headers.IPHeader[8], static_cast<std::int64_t>(size) * 1000);
    if (size % 7 == 0)
        copies.Drained(2 - size % 2);
    return 0;
}
