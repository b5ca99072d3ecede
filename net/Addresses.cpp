/*
 * Converts IPv4 addresses between host-order numbers and dotted text, and MAC addresses between
 * six bytes and dash-separated hex. ReadIP does the parsing and reports why text failed through
 * TAddressError. StrToIP turns that reason into an exception with a message, and TryStrToIP only
 * returns whether parsing succeeded.
 */
#include "net/Addresses.h"

#include "platform/Errors.h"
#include "platform/HexDigits.h"

#include <algorithm>

namespace {

const char* const kInvalidAddress = "Invalid IP4 address";

bool IsBlankOrControl(QChar ch) { return ch.unicode() <= 32; }

// The integer conversion every octet goes through: plain decimal digits, nothing else;
// -1 for anything else.
int OctetToInt(QStringView text)
{
    int value = 0;
    for (QChar ch : text) {
        // The 100000 cap keeps the sum from overflowing on a long run of digits: once the value
        // passes it, the next character turns the result into -1.
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9') || value > 100000)
            value = -1;
        if (value < 0)
            break;
        value = value * 10 + (ch.unicode() - '0');
    }
    // An empty octet, as between two adjacent dots, is not a number either.
    return text.isEmpty() ? -1 : value;
}

enum class TAddressError { None, Format, Octet };

// The reading itself; on an octet that is not a number, badOctet is that octet's text.
TAddressError ReadIP(QStringView text, IP4& address, QStringView& badOctet)
{
    IP4 result = 0;
    qsizetype start = 0; // 0-based position of the current octet
    for (int octet = 0; octet < 3; ++octet) {
        const qsizetype dot = text.indexOf(QLatin1Char('.'), start);
        // A dot more than three characters after start rejects an overlong octet as a format error
        // before it is read, so "1000.0.0.1" fails as Format rather than Octet.
        if (dot < 0 || dot > start + 3)
            return TAddressError::Format;
        // Set before the octet is read so that, on an Octet error, StrToIP can quote the offending
        // text.
        badOctet = text.mid(start, dot - start);
        const int value = OctetToInt(badOctet);
        if (value < 0)
            return TAddressError::Octet;
        if (value > 255)
            return TAddressError::Format;
        result = (result << 8) | static_cast<IP4>(value);
        start = dot + 1;
    }
    // Only up to three characters after the third dot are read. Only these are trimmed of spaces
    // and control characters; the first three octets are not trimmed.
    QStringView last = text.mid(std::min(start, text.size())).left(3);
    while (!last.isEmpty() && IsBlankOrControl(last.front()))
        last = last.mid(1);
    while (!last.isEmpty() && IsBlankOrControl(last.back()))
        last.chop(1);
    badOctet = last;
    const int value = OctetToInt(last);
    if (value < 0)
        return TAddressError::Octet;
    if (value > 255)
        return TAddressError::Format;
    address = (result << 8) | static_cast<IP4>(value);
    return TAddressError::None;
}


} // namespace

IP4 NetToHost(std::uint32_t network) { return __builtin_bswap32(network); }

std::uint32_t HostToNet(IP4 address) { return __builtin_bswap32(address); }

QString IPToStr(IP4 address)
{
    // Fifteen characters fit the longest form, 255.255.255.255. No terminator is written because
    // the length is passed to fromLatin1.
    char text[16];
    char* out = text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned octet = (address >> shift) & 0xFF;
        if (octet >= 100)
            *out++ = static_cast<char>('0' + octet / 100);
        if (octet >= 10)
            *out++ = static_cast<char>('0' + octet / 10 % 10);
        *out++ = static_cast<char>('0' + octet % 10);
        if (shift != 0)
            *out++ = '.';
    }
    return QString::fromLatin1(text, out - text);
}

IP4 StrToIP(QStringView text)
{
    IP4 address = 0;
    QStringView badOctet;
    switch (ReadIP(text, address, badOctet)) {
    case TAddressError::None:
        return address;
    case TAddressError::Octet:
        throw EConvertError(("'" + badOctet.toString() + "' is not a valid integer value").toStdString());
    case TAddressError::Format:
        break;
    }
    throw EConvertError(kInvalidAddress);
}

bool TryStrToIP(QStringView text, IP4& address)
{
    QStringView badOctet;
    return ReadIP(text, address, badOctet) == TAddressError::None;
}

int CompareIP(IP4 a, IP4 b) { return a < b ? -1 : (a > b ? 1 : 0); }

QString MACToStr(const TMACAddress& mac)
{
    static const char kHex[] = "0123456789ABCDEF";
    char text[17];
    for (int i = 0; i < 6; ++i) {
        text[i * 3] = kHex[mac[i] >> 4];
        text[i * 3 + 1] = kHex[mac[i] & 0xF];
        if (i < 5)
            text[i * 3 + 2] = '-';
    }
    return QString::fromLatin1(text, 17);
}

bool SameMAC(const TMACAddress& a, const TMACAddress& b) { return a == b; }

bool IsZeroMAC(const TMACAddress& mac) { return mac == TMACAddress {}; }

bool TryStrToMAC(QStringView text, TMACAddress& mac)
{
    if (text.size() != 17)
        return false;
    TMACAddress result {};
    for (int i = 0; i < 6; ++i) {
        // Each byte sits at i*3 and i*3+1, with its dash at i*3+2 for all but the last. mac is
        // written only after all six bytes have been read.
        const int high = HexDigitValue(text[i * 3]), low = HexDigitValue(text[i * 3 + 1]);
        if (high < 0 || low < 0 || (i < 5 && text[i * 3 + 2] != QLatin1Char('-')))
            return false;
        result[std::size_t(i)] = static_cast<std::uint8_t>(high << 4 | low);
    }
    mac = result;
    return true;
}
