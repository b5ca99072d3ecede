/*
 * Builds NetBIOS name service packets byte by byte with small helpers and checks the library
 * against them. It checks the layout of BuildNameQuery and BuildNodeStatusRequest and which texts
 * MakeNetBiosName accepts. It then checks ParseNodeStatusResponse with WorkstationName, and
 * ParseNameQueryResponse, on good replies, on every truncation and on packets wrong in exactly one
 * field.
 */
#include "platform/NetBiosPackets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Appends b to a copy of a, so neither argument changes.
TBytes operator+(TBytes a, const TBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Big-endian 16-bit value, the order every field of these packets uses.
TBytes Be16(std::uint16_t value)
{
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Twelve-byte header: id, flags, question count, answer count, then two zero counts.
TBytes Header(std::uint16_t id, std::uint16_t flags, std::uint16_t questions, std::uint16_t answers)
{
    return Be16(id) + Be16(flags) + Be16(questions) + Be16(answers) + Be16(0) + Be16(0);
}

// A 16-byte name: up to 15 characters, the rest filled with pad, and suffix as the last byte. Pad
// 0 gives NUL-padded names.
TNetBiosName Name(const char* text, std::uint8_t suffix, std::uint8_t pad = ' ')
{
    TNetBiosName name;
    name.fill(pad);
    for (std::size_t i = 0; text[i] && i < 15; ++i)
        name[i] = static_cast<std::uint8_t>(text[i]);
    name[15] = suffix;
    return name;
}

// Length byte 32, then each of the 16 bytes as two letters (first plus the high nibble, then first
// plus the low nibble), then a zero byte: 34 bytes in all. first 'a' gives lower-case letters, and
// 'Q' gives letters outside A to P.
TBytes Encoded(const TNetBiosName& name, char first = 'A')
{
    TBytes out {32};
    for (std::uint8_t byte : name) {
        out.push_back(static_cast<std::uint8_t>(first + (byte >> 4)));
        out.push_back(static_cast<std::uint8_t>(first + (byte & 0x0F)));
    }
    out.push_back(0);
    return out;
}

// Name, type, class 1, a four-byte zero TTL, the 16-bit data length, then the data. dataLength
// lets a test state a length the data does not have.
TBytes Record(const TBytes& name, std::uint16_t type, const TBytes& data, int dataLength = -1)
{
    const auto length = static_cast<std::uint16_t>(dataLength < 0 ? data.size() : dataLength);
    return name + Be16(type) + Be16(1) + TBytes {0, 0, 0, 0} + Be16(length) + data;
}

struct TEntry {
    TNetBiosName Name;
    std::uint16_t Flags;
};

// A count byte (count overrides the real number), 18 bytes per entry (16 name bytes and 16-bit
// flags), then 46 zero bytes.
TBytes NodeStatusData(const std::vector<TEntry>& entries, int count = -1)
{
    TBytes data {static_cast<std::uint8_t>(count < 0 ? entries.size() : count)};
    for (const TEntry& entry : entries)
        data = data + TBytes(entry.Name.begin(), entry.Name.end()) + Be16(entry.Flags);
    return data + TBytes(46, 0); // MAC address and statistics
}

constexpr std::uint16_t kId = 0x4D2A;
constexpr std::uint16_t kPositive = 0x8400; // response, authoritative
constexpr std::uint16_t kActive = 0x0400;
constexpr std::uint16_t kGroup = 0x8000;

// Positive reply with no question and one type 0x21 answer named by the NUL-padded wildcard "*".
TBytes NodeStatusReply(const std::vector<TEntry>& entries)
{
    return Header(kId, kPositive, 0, 1) + Record(Encoded(Name("*", 0, 0)), 0x21, NodeStatusData(entries));
}

// nullopt when the parser refuses the packet, otherwise the chosen workstation name, which may be
// empty.
std::optional<QString> NameOf(const TBytes& packet)
{
    const auto names = ParseNodeStatusResponse(packet, kId);
    if (!names)
        return std::nullopt;
    return WorkstationName(*names);
}

const TNetBiosName kFileServer = Name("FILESERVER", 0x00);

TBytes NameReply(const TBytes& data, const TNetBiosName& name = kFileServer, std::uint16_t flags = kPositive)
{
    return Header(kId, flags, 0, 1) + Record(Encoded(name), 0x20, data);
}

TEST(NetBiosPackets, RequestsAreLaidOutAsTheProtocolSays)
{
    const TBytes query = BuildNameQuery(0x1234, kFileServer, true);
    // "FILESERVER" padded with spaces and suffix 0: 'F' (0x46) gives "EG", each space (0x20) gives
    // "CA", and the zero suffix gives "AA".
    const std::string encoded = "EGEJEMEFFDEFFCFGEFFCCACACACACAAA";
    EXPECT_EQ(query, Header(0x1234, 0x0110, 1, 0) + TBytes {32} + TBytes(encoded.begin(), encoded.end())
                         + TBytes {0} + Be16(0x20) + Be16(1));
    // Byte 3 is the low byte of the flags, 0x10 in the broadcast query above.
    EXPECT_EQ(BuildNameQuery(0x1234, kFileServer, false)[3], 0x00) << "no broadcast flag";

    const TBytes status = BuildNodeStatusRequest(0xBEEF);
    // The wildcard '*' (0x2A) gives "CK", and its fourteen NUL pads and zero suffix give thirty
    // 'A's.
    const std::string wildcard = "CK" + std::string(30, 'A');
    EXPECT_EQ(status, Header(0xBEEF, 0x0000, 1, 0) + TBytes {32} + TBytes(wildcard.begin(), wildcard.end())
                          + TBytes {0} + Be16(0x21) + Be16(1));
}

TEST(NetBiosPackets, OnlyTextsThatCanBeNetBiosNamesGiveOne)
{
    // Lower case is raised, so "fileserver" equals kFileServer, and exactly fifteen characters
    // still fit.
    EXPECT_EQ(MakeNetBiosName(QStringLiteral("fileserver"), 0x00), kFileServer);
    EXPECT_EQ(MakeNetBiosName(QStringLiteral("ABCDEFGHIJKLMNO"), 0x20), Name("ABCDEFGHIJKLMNO", 0x20));
    // Cyrillic names go in the OEM code page, upper case.
    const auto cyrillic = MakeNetBiosName(QStringLiteral("сервер"), 0x00);
    ASSERT_TRUE(cyrillic);
    EXPECT_EQ(TBytes(cyrillic->begin(), cyrillic->begin() + 7), (TBytes {0x91, 0x85, 0x90, 0x82, 0x85, 0x90, ' '}));
    // Refused: empty, sixteen characters, dots, '*' inside or alone, a tab, the CJK text and a
    // backslash.
    for (const QString& text : {QString(), QStringLiteral("ABCDEFGHIJKLMNOP"), QStringLiteral("fs01.office.lan"),
                                QStringLiteral("a*b"), QStringLiteral("tab\there"), QStringLiteral("\u65E5\u672C"),
                                QStringLiteral("*"), QStringLiteral("a\\b")})
        EXPECT_FALSE(MakeNetBiosName(text, 0x00)) << text.toStdString();
}

TEST(NetBiosPackets, NodeStatusGivesTheFirstUniqueWorkstationName)
{
    const struct {
        const char* Case;
        std::vector<TEntry> Entries;
        const char* Expected;
    } cases[] = {
        {"usual order", {{Name("NBPEER", 0x00), kActive}, {Name("NBPEER", 0x20), kActive},
                         {Name("VSLGROUP", 0x00), kActive | kGroup}}, "NBPEER"},
        {"group name first", {{Name("VSLGROUP", 0x00), kActive | kGroup}, {Name("NBPEER", 0x03), kActive},
                              {Name("NBPEER", 0x00), kActive}}, "NBPEER"},
        {"no workstation name", {{Name("NBPEER", 0x20), kActive}, {Name("VSLGROUP", 0x1E), kGroup}}, ""},
        {"in conflict or being released", {{Name("OLD", 0x00), kActive | 0x0800}, {Name("GOING", 0x00), 0x1000},
                                           {Name("NEW", 0x00), kActive}}, "NEW"},
        {"padded with NULs", {{Name("PC7", 0x00, 0), kActive}}, "PC7"},
        {"all blanks", {{Name("", 0x00), kActive}, {Name("PC8", 0x00), kActive}}, "PC8"},
        {"no names", {}, ""},
    };
    for (const auto& c : cases) {
        const auto name = NameOf(NodeStatusReply(c.Entries));
        ASSERT_TRUE(name) << c.Case;
        EXPECT_EQ(*name, QString::fromLatin1(c.Expected)) << c.Case;
    }
    // OEM bytes in a reply are turned back into the Cyrillic text.
    TNetBiosName cyrillic = Name("", 0x00);
    const std::uint8_t oem[] = {0x8F, 0x8A, 0x2D, 0x31}; // "ПК-1"
    std::copy(std::begin(oem), std::end(oem), cyrillic.begin());
    EXPECT_EQ(NameOf(NodeStatusReply({{cyrillic, kActive}})), QStringLiteral("ПК-1"));
}

TEST(NetBiosPackets, NodeStatusParserRefusesWhatIsNoAnswer)
{
    const std::vector<TEntry> entries = {{Name("NBPEER", 0x00), kActive}};
    const TBytes good = NodeStatusReply(entries);
    ASSERT_EQ(NameOf(good), QStringLiteral("NBPEER"));
    // 12 header bytes, 34 name, 10 record fields, 1 count and 18 for the one entry: every cut that
    // ends before that entry is complete is refused.
    for (std::size_t size = 0; size < 12 + 34 + 10 + 1 + 18; ++size)
        EXPECT_FALSE(NameOf(TBytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size))))
            << "cut to " << size << " bytes";

    const TBytes star = Encoded(Name("*", 0, 0));
    // {0xC0, 0x0C} points to offset 12, just after the header. With no question there, that is
    // this same name, so following it would loop. 0xC7FF points to 0x7FF = 2047, past the end, and
    // 0x41 has top bits 01, a reserved label type.
    const struct {
        const char* Case;
        TBytes Packet;
    } cases[] = {
        {"another transaction", Header(kId + 1, kPositive, 0, 1) + Record(star, 0x21, NodeStatusData(entries))},
        {"a request", Header(kId, 0x0000, 0, 1) + Record(star, 0x21, NodeStatusData(entries))},
        {"an error code", Header(kId, kPositive | 0x0003, 0, 1) + Record(star, 0x21, NodeStatusData(entries))},
        {"a registration", Header(kId, kPositive | 0x2800, 0, 1) + Record(star, 0x21, NodeStatusData(entries))},
        {"no answer", Header(kId, kPositive, 0, 0)},
        {"answers counted that are not there", Header(kId, kPositive, 0, 2) + Record(star, 0x21, NodeStatusData(entries))},
        {"more names counted than sent", Header(kId, kPositive, 0, 1)
            + Record(star, 0x21, NodeStatusData(entries, 200))},
        {"data longer than the packet", Header(kId, kPositive, 0, 1) + Record(star, 0x21, NodeStatusData(entries), 2000)},
        {"empty data", Header(kId, kPositive, 0, 1) + Record(star, 0x21, {})},
        {"a name query answer", Header(kId, kPositive, 0, 1) + Record(star, 0x20, TBytes(6, 1))},
        {"a pointer to itself", Header(kId, kPositive, 0, 1) + Record({0xC0, 0x0C}, 0x21, NodeStatusData(entries))},
        {"a pointer past the end", Header(kId, kPositive, 0, 1) + Record({0xC7, 0xFF}, 0x21, NodeStatusData(entries))},
        {"a reserved label type", Header(kId, kPositive, 0, 1) + Record({0x41, 0}, 0x21, NodeStatusData(entries))},
        {"a label past the end", Header(kId, kPositive, 0, 1) + TBytes {0x3F, 'A', 'B'}},
        {"questions counted that are not there", Header(kId, kPositive, 3, 1) + Record(star, 0x21, NodeStatusData(entries))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(NameOf(c.Packet)) << c.Case;
}

TEST(NetBiosPackets, NodeStatusAnswerNamesMayPointBackToTheQuestion)
{
    // With one question, offset 12 is the wildcard name in the question, so the answer's pointer
    // takes that name.
    const TBytes question = Encoded(Name("*", 0, 0)) + Be16(0x21) + Be16(1);
    const TBytes packet = Header(kId, kPositive, 1, 1) + question
        + Record({0xC0, 0x0C}, 0x21, NodeStatusData({{Name("NBPEER", 0x00), kActive}}));
    EXPECT_EQ(NameOf(packet), QStringLiteral("NBPEER"));
    // Two answers: the one of the right type counts.
    const TBytes two = Header(kId, kPositive, 0, 2) + Record(Encoded(kFileServer), 0x20, TBytes(6, 1))
        + Record({0xC0, 0x0C}, 0x21, NodeStatusData({{Name("NBPEER", 0x00), kActive}}));
    // Here offset 12 is the first answer's FILESERVER name, a type 0x20 record. That record is
    // skipped, and the 0x21 answer still gives the name.
    EXPECT_EQ(NameOf(two), QStringLiteral("NBPEER"));
}

TEST(NetBiosPackets, NameQueryAnswerGivesTheAddressesOfTheNameAsked)
{
    const TBytes twoAddresses = Be16(0) + TBytes {10, 232, 9, 1} + Be16(0) + TBytes {192, 168, 5, 20}
        + Be16(0) + TBytes {10, 232, 9, 1} + Be16(0x8000) + TBytes {0, 0, 0, 0};
    EXPECT_EQ(ParseNameQueryResponse(NameReply(twoAddresses), kId, kFileServer),
              (std::vector<std::uint32_t> {0x0AE80901, 0xC0A80514}));
    // Some senders encode in lower case letters.
    const TBytes lower = Header(kId, kPositive, 0, 1) + Record(Encoded(kFileServer, 'a'), 0x20, Be16(0) + TBytes {10, 0, 0, 1});
    EXPECT_EQ(ParseNameQueryResponse(lower, kId, kFileServer), std::vector<std::uint32_t> {0x0A000001});

    const TBytes one = Be16(0) + TBytes {10, 0, 0, 1};
    const TBytes good = NameReply(one);
    // Every cut of a one-address reply, down to its last byte missing, is refused.
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(ParseNameQueryResponse(TBytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)),
                                            kId, kFileServer))
            << "cut to " << size << " bytes";
    // A reply counts only with the same id and a positive code. It must name the exact 16 bytes
    // asked, suffix included, in letters A to P. Its entries must be whole six-byte ones with at
    // least one non-null address.
    const struct {
        const char* Case;
        TBytes Packet;
    } cases[] = {
        {"another name", NameReply(one, Name("PRINTER", 0x00))},
        {"another suffix", NameReply(one, Name("FILESERVER", 0x20))},
        {"a negative answer", NameReply(one, kFileServer, kPositive | 0x0003)},
        {"another transaction", Header(kId + 7, kPositive, 0, 1) + Record(Encoded(kFileServer), 0x20, one)},
        {"an entry cut short", NameReply(one + TBytes {0, 0, 10})},
        {"no entry", NameReply({})},
        {"only the null address", NameReply(Be16(0) + TBytes {0, 0, 0, 0})},
        {"letters outside A to P", Header(kId, kPositive, 0, 1) + Record(Encoded(kFileServer, 'Q'), 0x20, one)},
        {"a label that is no encoded name", Header(kId, kPositive, 0, 1) + Record({3, 'F', 'S', '1', 0}, 0x20, one)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ParseNameQueryResponse(c.Packet, kId, kFileServer)) << c.Case;
}

} // namespace
