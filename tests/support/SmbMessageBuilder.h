#pragma once
// Builds SMB messages for tests from readable parts: header fields, parameter-block bytes
// and names written as Unicode or 8-bit text at a position of the parameter block.
#include <QString>
#include <QStringEncoder>

#include <cstdint>
#include <vector>

class SmbMessageBuilder {
public:
    static constexpr std::size_t kHeaderSize = 32;

    explicit SmbMessageBuilder(std::uint8_t command)
    {
        Bytes.assign(kHeaderSize, 0);
        Bytes[0] = 0xFF;
        Bytes[1] = 'S';
        Bytes[2] = 'M';
        Bytes[3] = 'B';
        Bytes[4] = command;
    }

    SmbMessageBuilder& Reply()
    {
        Bytes[9] |= 0x80;
        return *this;
    }
    SmbMessageBuilder& NtStatus(std::uint32_t status)
    {
        SetFlags2(0x4000);
        PutDWordAbs(5, status);
        return *this;
    }
    // DOS-style status: error class at 5, error code at 7; the NT-status bit stays clear.
    SmbMessageBuilder& DosError(std::uint8_t errorClass, std::uint16_t errorCode)
    {
        Bytes[5] = errorClass;
        PutWordAbs(7, errorCode);
        return *this;
    }
    SmbMessageBuilder& Unicode()
    {
        SetFlags2(0x8000);
        return *this;
    }
    // Offsets below are counted from the parameter block (header byte 32).
    SmbMessageBuilder& ByteAt(std::size_t offset, std::uint8_t value)
    {
        Grow(kHeaderSize + offset + 1);
        Bytes[kHeaderSize + offset] = value;
        return *this;
    }
    SmbMessageBuilder& WordAt(std::size_t offset, std::uint16_t value)
    {
        ByteAt(offset, value & 0xFF);
        return ByteAt(offset + 1, value >> 8);
    }
    SmbMessageBuilder& QWordAt(std::size_t offset, std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            ByteAt(offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    // A zero-terminated name, UTF-16LE when the Unicode flag is set, else in the given
    // 8-bit code page ("IBM866" or "windows-1251").
    SmbMessageBuilder& NameAt(std::size_t offset, const QString& name, const char* codePage = "windows-1251")
    {
        std::vector<std::uint8_t> encoded;
        if (IsUnicode()) {
            for (QChar ch : name) {
                encoded.push_back(ch.unicode() & 0xFF);
                encoded.push_back(ch.unicode() >> 8);
            }
            encoded.insert(encoded.end(), {0, 0});
        } else {
            QStringEncoder encoder(codePage);
            const QByteArray bytes = encoder.encode(name);
            encoded.assign(bytes.begin(), bytes.end());
            encoded.push_back(0);
        }
        return RawAt(offset, encoded);
    }
    SmbMessageBuilder& RawAt(std::size_t offset, const std::vector<std::uint8_t>& bytes)
    {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            ByteAt(offset + i, bytes[i]);
        return *this;
    }
    // Cuts the message to its first Size bytes (header included).
    SmbMessageBuilder& Truncate(std::size_t size)
    {
        Bytes.resize(size);
        return *this;
    }

    const std::vector<std::uint8_t>& Build() const { return Bytes; }

    // The TCP payload: a 4-byte session header and the message.
    std::vector<std::uint8_t> Segment() const
    {
        std::vector<std::uint8_t> segment {0, 0, static_cast<std::uint8_t>(Bytes.size() >> 8),
                                           static_cast<std::uint8_t>(Bytes.size())};
        segment.insert(segment.end(), Bytes.begin(), Bytes.end());
        return segment;
    }

private:
    bool IsUnicode() const { return Bytes[11] & 0x80; }
    void SetFlags2(std::uint16_t bit)
    {
        Bytes[10] |= bit & 0xFF;
        Bytes[11] |= bit >> 8;
    }
    void PutWordAbs(std::size_t at, std::uint16_t value)
    {
        Bytes[at] = value & 0xFF;
        Bytes[at + 1] = value >> 8;
    }
    void PutDWordAbs(std::size_t at, std::uint32_t value)
    {
        PutWordAbs(at, value & 0xFFFF);
        PutWordAbs(at + 2, value >> 16);
    }
    void Grow(std::size_t size)
    {
        if (Bytes.size() < size)
            Bytes.resize(size, 0);
    }

    std::vector<std::uint8_t> Bytes;
};

// Typical messages of the seven decoded commands, as a client or server sends them.
namespace smbmsg {

inline SmbMessageBuilder CreateDirectory(const QString& name) { return SmbMessageBuilder(0x00).NameAt(4, name); }
inline SmbMessageBuilder DeleteDirectory(const QString& name) { return SmbMessageBuilder(0x01).NameAt(4, name); }
inline SmbMessageBuilder Delete(const QString& name) { return SmbMessageBuilder(0x06).NameAt(6, name); }

inline SmbMessageBuilder OpenAndX(const QString& name, bool unicode = false)
{
    // An 8-bit name follows the byte count at 33; a Unicode one is aligned to 34.
    SmbMessageBuilder m(0x2D);
    if (unicode)
        m.Unicode();
    return m.NameAt(unicode ? 34 : 33, name, "IBM866");
}

inline SmbMessageBuilder NtCreateAndX(const QString& name, bool unicode = true)
{
    // An 8-bit name follows the byte count at 51; a Unicode one is aligned to 52.
    SmbMessageBuilder m(0xA2);
    if (unicode)
        m.Unicode();
    return m.NameAt(unicode ? 52 : 51, name, "IBM866");
}

// Clients put a zero pad byte before a Unicode path that would start at an odd offset from
// the SMB header; Padded false leaves it out, as no client does.
inline SmbMessageBuilder TreeConnectAndX(const QString& path, std::uint16_t passwordLength = 1, bool unicode = true,
                                         bool padded = true)
{
    SmbMessageBuilder m(0x75);
    if (unicode)
        m.Unicode();
    m.WordAt(7, passwordLength);
    std::size_t position = 11 + passwordLength;
    if (unicode && padded && (SmbMessageBuilder::kHeaderSize + position) % 2 == 1)
        m.ByteAt(position++, 0);
    return m.NameAt(position, path);
}

// A successful NT create reply as a server sends it: 34 parameter words ending with the
// file's allocation size and end of file, and no name.
inline SmbMessageBuilder NtCreateAndXReply(std::uint64_t fileSize, bool unicode)
{
    SmbMessageBuilder m(0xA2);
    if (unicode)
        m.Unicode();
    m.Reply().NtStatus(0);
    m.ByteAt(0, 34).ByteAt(1, 0xFF).WordAt(6, 0x4001).ByteAt(8, 1);
    for (std::size_t time = 12; time <= 36; time += 8)
        m.QWordAt(time, 0x01DA000000000000ull);
    m.ByteAt(44, 0x20);
    m.QWordAt(48, (fileSize + 4095) / 4096 * 4096).QWordAt(56, fileSize);
    return m.WordAt(69, 0);
}

// A session set-up whose AndX chain continues with a tree connect at header offset 100.
inline SmbMessageBuilder SessionSetupWithTreeConnect(const QString& path, std::uint8_t andXCommand = 0x75)
{
    SmbMessageBuilder m(0x73);
    m.Unicode().ByteAt(1, andXCommand).WordAt(3, 100);
    const std::size_t block = 100 - SmbMessageBuilder::kHeaderSize;
    m.ByteAt(block, 4).ByteAt(block + 1, 0xFF).WordAt(block + 7, 1);
    return m.NameAt(block + 12, path);
}

} // namespace smbmsg
