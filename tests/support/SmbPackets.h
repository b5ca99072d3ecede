#pragma once
// Builders of SMB messages and of the IPv4/TCP packets that carry them, for tests and
// benchmarks that feed the capture.
#include "net/Addresses.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace smbtest {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kCreateDirectory = 0x00;
constexpr std::uint8_t kDeleteDirectory = 0x01;
constexpr std::uint8_t kDelete = 0x06;

inline void PutWord16LE(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutWord16BE(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
inline void PutWord32BE(Bytes& b, std::size_t at, std::uint32_t v)
{
    PutWord16BE(b, at, static_cast<std::uint16_t>(v >> 16));
    PutWord16BE(b, at + 2, static_cast<std::uint16_t>(v));
}

// A request naming a folder or file (create, delete folder, delete) in ASCII; as a reply
// with an NT status when ntStatus is given.
inline Bytes SmbNameMessage(std::uint8_t command, const QString& name, bool reply = false, std::uint32_t ntStatus = 0)
{
    Bytes m(32, 0);
    m[0] = 0xFF;
    m[1] = 'S';
    m[2] = 'M';
    m[3] = 'B';
    m[4] = command;
    m[5] = static_cast<std::uint8_t>(ntStatus);
    m[6] = static_cast<std::uint8_t>(ntStatus >> 8);
    m[7] = static_cast<std::uint8_t>(ntStatus >> 16);
    m[8] = static_cast<std::uint8_t>(ntStatus >> 24);
    m[9] = reply ? 0x80 : 0x00;
    PutWord16LE(m, 10, 0x4000); // NT status codes
    if (reply) {
        m.insert(m.end(), {0, 0, 0}); // no words, no bytes
        return m;
    }
    const QByteArray text = name.toLatin1();
    m.push_back(0); // word count
    const std::size_t byteCount = (command == kDelete ? 3 : 1) + text.size() + 1;
    m.push_back(static_cast<std::uint8_t>(byteCount));
    m.push_back(static_cast<std::uint8_t>(byteCount >> 8));
    if (command == kDelete) { // the delete request has a search-attributes word first
        m[32] = 1;
        m.insert(m.begin() + 33, {0x16, 0x00});
    }
    m.push_back(0x04); // buffer format: ASCII
    m.insert(m.end(), text.begin(), text.end());
    m.push_back(0);
    return m;
}

// The IPv4 header checksum of a packet whose header is 20 bytes.
inline void PutHeaderChecksum(Bytes& p)
{
    PutWord16BE(p, 10, 0);
    std::uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    PutWord16BE(p, 10, static_cast<std::uint16_t>(~sum));
}

// An IPv4 packet with a TCP segment carrying the payload behind a 4-byte session header
// (none when the payload is empty).
inline Bytes TcpPacket(IP4 source, IP4 dest, std::uint16_t sourcePort, std::uint16_t destPort, const Bytes& smb,
                       std::uint8_t tcpFlags = 0x18)
{
    Bytes p(40, 0);
    if (!smb.empty()) {
        p.insert(p.end(), {0, 0, static_cast<std::uint8_t>(smb.size() >> 8), static_cast<std::uint8_t>(smb.size())});
        p.insert(p.end(), smb.begin(), smb.end());
    }
    p[0] = 0x45;
    PutWord16BE(p, 2, static_cast<std::uint16_t>(p.size()));
    p[8] = 64;
    p[9] = 6;
    PutWord32BE(p, 12, source);
    PutWord32BE(p, 16, dest);
    PutHeaderChecksum(p);
    PutWord16BE(p, 20, sourcePort);
    PutWord16BE(p, 22, destPort);
    PutWord32BE(p, 24, 1);
    p[32] = 0x50; // 20-byte header
    p[33] = tcpFlags;
    PutWord16BE(p, 34, 65535);
    return p;
}

// The packet with its own IP identification and TCP sequence number, as a real client sends
// each segment, and its header checksum made again.
inline Bytes Numbered(Bytes packet, std::uint16_t id, std::uint32_t sequence)
{
    PutWord16BE(packet, 4, id);
    PutWord32BE(packet, 24, sequence);
    PutHeaderChecksum(packet);
    return packet;
}

inline Bytes UdpPacket(IP4 source, IP4 dest, std::uint16_t sourcePort, std::uint16_t destPort)
{
    Bytes p(28, 0);
    p[0] = 0x45;
    PutWord16BE(p, 2, 28);
    p[8] = 64;
    p[9] = 17;
    PutWord32BE(p, 12, source);
    PutWord32BE(p, 16, dest);
    PutWord16BE(p, 20, sourcePort);
    PutWord16BE(p, 22, destPort);
    PutWord16BE(p, 24, 8);
    return p;
}

} // namespace smbtest
