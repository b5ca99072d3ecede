// Any bytes as a TCP payload of port 139/445, laid out as the capture thread lays them:
// the packet followed by its zero fill, then decoded from the SMB header on. An event's
// line, whatever the packet holds, is one line of exactly 116 bytes.
#include "capture/VestrelItem.h"
#include "capture/uSMB.h"
#include "capture/uSMBTypes.h"

#include <QBuffer>

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < smb::kSessionHeaderSize)
        return 0;
    // An exact-size heap copy, so ASan sees any read past the packet.
    std::vector<std::uint8_t> packet(data + smb::kSessionHeaderSize, data + size);
    TCaptureEvent record;
    record.Time = 46368.5;
    record.SourceIP = 0xC0A864C8;
    record.DestIP = 0x0A000001;
    const TVslStatus status = DecodeSMB(record, TSmbMessage {packet.data(), packet.size()});
    if (status != VSL_S_OK && status != VSL_S_SKIP)
        __builtin_trap();
    if (status != VSL_S_OK)
        return 0;
    if (record.Resource.isEmpty() && !record.Failed)
        __builtin_trap(); // an event without a name is only ever a failed reply
    if (packet.size() > smb::kFlags && (packet[smb::kFlags] & smb::kFlagsReply) && !record.Failed)
        __builtin_trap(); // a successful reply is never an event

    QBuffer line;
    line.open(QIODevice::WriteOnly);
    TVestrelItem::Create(record)->SaveToStream(line);
    const QByteArray bytes = line.data();
    if (bytes.size() != kEventLineLength || !bytes.endsWith("\r\n"))
        __builtin_trap();
    if (bytes.left(kEventLineColumns).contains('\r') || bytes.left(kEventLineColumns).contains('\n'))
        __builtin_trap();
    return 0;
}
