/*
 * Checks the address helpers: an IP4 is a host-order unsigned integer, written and read as dotted
 * decimal, compared as unsigned and swapped to and from wire order, and a MAC is six bytes written
 * as hyphenated uppercase hex. StrToIP throws EConvertError where TryStrToIP returns false with
 * its output left unchanged, and the two accept and reject the same texts.
 */
#include "net/Addresses.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

namespace {

// The top byte of the value is printed first, so 0x0A000001 reads 10.0.0.1.
TEST(Addresses, IPToStrGivesDottedDecimal)
{
    const std::pair<IP4, const char*> cases[] = {
        {3232235521u, "192.168.0.1"}, {0, "0.0.0.0"}, {4294967295u, "255.255.255.255"}, {0x0A000001, "10.0.0.1"},
        {0x01020304, "1.2.3.4"},      {0xC0A86464, "192.168.100.100"},
    };
    for (const auto& [address, text] : cases)
        EXPECT_EQ(IPToStr(address), text);
}

TEST(Addresses, StrToIPReadsWhatIPToStrWrites)
{
    for (IP4 address : {0u, 1u, 0x7F000001u, 0x80000000u, 3232235521u, 0xFFFFFFFFu, 0x0A630102u})
        EXPECT_EQ(StrToIP(IPToStr(address)), address);
}

// Reading stops after the fourth number, so trailing spaces, a tab, a line break or further text
// are accepted; a space after a dot and leading zeros are accepted as well, but a leading space is
// not.
TEST(Addresses, StrToIPAcceptsTheEventLinePadding)
{
    const std::pair<const char*, IP4> cases[] = {
        {"192.168.0.1", 3232235521u}, {"10.0.0.1       ", 0x0A000001}, {"10.0.0.1\t", 0x0A000001},
        {"1.2.3. 4", 0x01020304},     {"01.002.3.4", 0x01020304},      {"1.2.3.4\r\nrest", 0x01020304},
    };
    for (const auto& [text, address] : cases) {
        EXPECT_EQ(StrToIP(text), address) << text;
        IP4 read = 0;
        EXPECT_TRUE(TryStrToIP(QString::fromLatin1(text), read)) << text;
        EXPECT_EQ(read, address) << text;
    }
}

// Two kinds of failure carry different messages: a wrong count of parts or a part above 255 gives
// Invalid IP4 address, while a part that is not a plain number gives the integer conversion
// message.
TEST(Addresses, StrToIPRejectsMalformedTextWithOneErrorClass)
{
    const char* invalidAddress[] = {"1.2.3", "1234.1.1.1", "1.2.3.256", "300.1.2.3", "1.2.3.4567", "", "1"};
    for (const char* text : invalidAddress) {
        IP4 untouched = 7;
        EXPECT_FALSE(TryStrToIP(QString::fromLatin1(text), untouched)) << text;
        EXPECT_EQ(untouched, 7u) << text;
        try {
            StrToIP(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid IP4 address") << text;
        }
    }
    const char* notAnInteger[] = {"1..2.3", "a.b.c.d", "1.2.3.", "1.2.3.x", "1.2.3.45x", "-1.2.3.4", " 1.2.3.4"};
    for (const char* text : notAnInteger) {
        IP4 untouched = 7;
        EXPECT_FALSE(TryStrToIP(QString::fromLatin1(text), untouched)) << text;
        EXPECT_EQ(untouched, 7u) << text;
        try {
            StrToIP(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const EConvertError& e) {
            EXPECT_NE(std::string(e.what()), "Invalid IP4 address") << text;
            EXPECT_NE(std::string(e.what()).find("is not a valid integer value"), std::string::npos) << text;
        }
    }
}

// Compared as signed ints, 0x7FFFFFFF would come after 0x80000000; the result is always -1, 0 or
// 1.
TEST(Addresses, CompareIPIsUnsigned)
{
    EXPECT_EQ(CompareIP(0x0A000001, 3232235521u), -1);
    EXPECT_EQ(CompareIP(3232235521u, 0x0A000001), 1);
    EXPECT_EQ(CompareIP(0x7FFFFFFF, 0x80000000), -1);
    EXPECT_EQ(CompareIP(42, 42), 0);
}

TEST(Addresses, ByteOrderSwapsAreInverse)
{
    EXPECT_EQ(NetToHost(0x0100A8C0), 3232235521u); // 192.168.0.1 as its wire bytes read on little-endian
    EXPECT_EQ(HostToNet(3232235521u), 0x0100A8C0u);
    // A round trip restores the value whatever the host byte order.
    EXPECT_EQ(NetToHost(HostToNet(0x12345678)), 0x12345678u);
}

// TryStrToMAC accepts hex digits in either case, but only six two-digit groups joined by hyphens;
// colons, a missing or extra group, a trailing hyphen, a non-hex digit or a misplaced hyphen all
// fail.
TEST(Addresses, MACTextAndComparison)
{
    EXPECT_EQ(MACToStr({0, 26, 43, 60, 77, 94}), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(MACToStr({}), "00-00-00-00-00-00");
    EXPECT_EQ(MACToStr({0xFF, 0xAB, 0, 1, 2, 3}), "FF-AB-00-01-02-03");
    EXPECT_TRUE(SameMAC({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(SameMAC({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 7}));
    EXPECT_TRUE(IsZeroMAC({}));
    EXPECT_FALSE(IsZeroMAC({0, 0, 0, 0, 0, 1}));

    TMACAddress mac {};
    EXPECT_TRUE(TryStrToMAC(u"00-1a-2B-3C-4d-5E", mac));
    EXPECT_EQ(mac, (TMACAddress {0, 26, 43, 60, 77, 94}));
    for (const char16_t* bad : {u"", u"00-1A-2B-3C-4D", u"00-1A-2B-3C-4D-5E-", u"00:1A:2B:3C:4D:5E", u"0G-1A-2B-3C-4D-5E",
             u"001A-2B-3C-4D-5E-6"}) {
        // {1} sets the first byte and zeroes the rest, so any partial write before a failure would
        // show.
        TMACAddress untouched {1};
        EXPECT_FALSE(TryStrToMAC(bad, untouched)) << QString::fromUtf16(bad).toStdString();
        EXPECT_EQ(untouched, (TMACAddress {1}));
    }
}

} // namespace
