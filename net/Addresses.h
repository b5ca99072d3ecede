#pragma once
// The program's vocabulary for network addresses: IPv4 numbers in host order and
// six-byte MAC addresses, with the text forms every view, file and condition uses.
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

// An IPv4 address in host order, first dotted octet in the most significant byte.
using IP4 = std::uint32_t;

// Six bytes in wire order; all zero means "unknown".
using TMACAddress = std::array<std::uint8_t, 6>;

IP4 NetToHost(std::uint32_t network);
std::uint32_t HostToNet(IP4 address);

QString IPToStr(IP4 address);
// Raises EConvertError: "Invalid IP4 address", or the integer conversion error for an
// octet that is not a number.
IP4 StrToIP(QStringView text);
inline IP4 StrToIP(const QString& text) { return StrToIP(QStringView(text)); }
// The same reading without raising, for text that is often not an address (typing, files):
// false where StrToIP raises.
bool TryStrToIP(QStringView text, IP4& address);
// -1, 0 or 1, comparing as unsigned numbers.
int CompareIP(IP4 a, IP4 b);

QString MACToStr(const TMACAddress& mac);
// Reads the MACToStr form: six two-digit hex bytes separated by "-" (either letter case).
bool TryStrToMAC(QStringView text, TMACAddress& mac);
bool SameMAC(const TMACAddress& a, const TMACAddress& b);
bool IsZeroMAC(const TMACAddress& mac);
