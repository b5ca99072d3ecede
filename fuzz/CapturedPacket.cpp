// One received packet through the capture thread's header reading, TCP filter and SMB
// decoder, with the receive buffer holding an earlier packet's bytes behind it.
#include "capture/MonitoringThread.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::vector<std::uint8_t> buffer(kReceiveBufferSize);
    const std::size_t received = size < kMaxPacketSize ? size : kMaxPacketSize;
    std::memcpy(buffer.data(), data, received);
    TPacketHeaders headers;
    if (ParsePacket(buffer.data(), received, headers) != VSL_S_OK)
        return 0;
    TCaptureEvent* event = NewCaptureEvent(headers);
    TMonitoringThread::DecodeTCP(headers, *event);
    FreeCaptureEvent(event);
    return 0;
}
