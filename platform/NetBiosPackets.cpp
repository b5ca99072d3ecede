/*
 * Builds NetBIOS name service requests and parses their answers through bounds-checked reads. Both
 * builders write a DNS-style header and one question through BuildQuestion. Both parsers go
 * through ReadAnswers, which checks the header, steps over the questions and cuts each answer's
 * data out of the packet as a span. Each parser then takes the first answer of the type and class
 * it wants. WorkstationName turns a node status list into text.
 */
#include "platform/NetBiosPackets.h"

#include "platform/CodePages.h"

#include <algorithm>

namespace {

// Transaction id, flags, then the question, answer, authority and additional counts, each 16 bits.
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kEncodedNameSize = 32;
constexpr std::uint16_t kTypeNB = 0x0020;
constexpr std::uint16_t kTypeNBSTAT = 0x0021;
constexpr std::uint16_t kClassIN = 0x0001;
constexpr std::uint16_t kResponse = 0x8000;
constexpr std::uint16_t kRecursionDesired = 0x0100;
constexpr std::uint16_t kBroadcast = 0x0010;
// Name states of a node status entry that make it no name to go by.
constexpr std::uint16_t kConflict = 0x0800;
constexpr std::uint16_t kDeregistering = 0x1000;
// DNS-style names are at most 255 bytes; pointer chains longer than this are loops.
constexpr std::size_t kMaxNameBytes = 255;
constexpr int kMaxPointers = 16;

// Network byte order: 0x1234 goes out as 0x12, 0x34.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Gives exactly 50 bytes, the size the reserve call asks for: 12 header bytes, a length byte, 32
// letters, the closing zero, then type and class.
std::vector<std::uint8_t> BuildQuestion(std::uint16_t transactionId, std::uint16_t flags,
                                        const TNetBiosName& name, std::uint16_t type)
{
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + 2 + kEncodedNameSize + 4);
    Put16(out, transactionId);
    Put16(out, flags);
    Put16(out, 1); // one question
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    // First-level encoding: each half byte as a letter from 'A'.
    out.push_back(static_cast<std::uint8_t>(kEncodedNameSize));
    // For example 'W' (0x57) becomes "FH", and a blank (0x20) becomes "CA".
    for (std::uint8_t byte : name) {
        out.push_back(static_cast<std::uint8_t>('A' + (byte >> 4)));
        out.push_back(static_cast<std::uint8_t>('A' + (byte & 0x0F)));
    }
    out.push_back(0); // no scope
    Put16(out, type);
    Put16(out, kClassIN);
    return out;
}

// Bounds-checked reading of one packet.
class TReader {
public:
    explicit TReader(std::span<const std::uint8_t> bytes) : FBytes(bytes) {}

    bool Read16(std::size_t at, std::uint16_t& value) const
    {
        // Testing at > size first keeps size - at from wrapping.
        if (at > FBytes.size() || FBytes.size() - at < 2)
            return false;
        value = static_cast<std::uint16_t>(FBytes[at] << 8 | FBytes[at + 1]);
        return true;
    }

    // Reads the name at `at`: its first label (what NetBIOS names are made of) and the
    // offset just behind the name where it stands. Follows compression pointers, bounded.
    bool ReadName(std::size_t at, std::vector<std::uint8_t>& firstLabel, std::size_t& end) const
    {
        // End is fixed two bytes past the first pointer, or one byte past the closing zero if no
        // pointer came first; later jumps move only the read position. A pointer carries 14 bits
        // of offset, so C0 0C leads to offset 12, the first name after the header.
        firstLabel.clear();
        bool first = true, jumped = false;
        int pointers = 0;
        std::size_t total = 0;
        for (;;) {
            if (at >= FBytes.size())
                return false;
            const std::uint8_t length = FBytes[at];
            if ((length & 0xC0) == 0xC0) {
                // The pointer's second byte must lie inside the packet, and the jump count is what
                // stops a pointer that leads back to itself.
                if (at + 1 >= FBytes.size() || ++pointers > kMaxPointers)
                    return false;
                if (!jumped)
                    end = at + 2;
                jumped = true;
                at = static_cast<std::size_t>((length & 0x3F) << 8 | FBytes[at + 1]);
                continue;
            }
            if ((length & 0xC0) != 0)
                return false; // reserved label types
            if (length == 0) {
                if (!jumped)
                    end = at + 1;
                return true;
            }
            // Each label counts its bytes plus its length byte against the 255-byte limit; because
            // at < size here, size - at - 1 cannot wrap.
            total += length + 1u;
            if (total > kMaxNameBytes || FBytes.size() - at - 1 < length)
                return false;
            // Later labels are only checked and stepped over.
            if (first)
                firstLabel.assign(FBytes.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                  FBytes.begin() + static_cast<std::ptrdiff_t>(at + 1 + length));
            first = false;
            at += 1u + length;
        }
    }

private:
    std::span<const std::uint8_t> FBytes;
};

// Undoes the letter encoding of BuildQuestion: the label must be exactly 32 letters, and "FH"
// turns back into 0x57.
bool DecodeName(const std::vector<std::uint8_t>& label, TNetBiosName& name)
{
    if (label.size() != kEncodedNameSize)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto half = [](std::uint8_t letter, std::uint8_t& value) {
            // Letters from 'A' to 'P'; some senders write them in lower case.
            const std::uint8_t upper = letter >= 'a' && letter <= 'p' ? static_cast<std::uint8_t>(letter - 32) : letter;
            if (upper < 'A' || upper > 'P')
                return false;
            value = static_cast<std::uint8_t>(upper - 'A');
            return true;
        };
        std::uint8_t high = 0, low = 0;
        if (!half(label[2 * i], high) || !half(label[2 * i + 1], low))
            return false;
        name[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// One answer record. Data points into the parsed packet, and NameDecoded is false when the owner
// name is not 32 valid letters.
struct TAnswer {
    TNetBiosName Name {};
    bool NameDecoded = false;
    std::uint16_t Type = 0;
    std::uint16_t Class = 0;
    std::span<const std::uint8_t> Data;
};

// The answers of a positive response to the transaction; nothing when malformed.
std::optional<std::vector<TAnswer>> ReadAnswers(std::span<const std::uint8_t> packet, std::uint16_t transactionId)
{
    const TReader reader(packet);
    std::uint16_t id = 0, flags = 0, questions = 0, answers = 0;
    if (!reader.Read16(0, id) || !reader.Read16(2, flags) || !reader.Read16(4, questions)
        || !reader.Read16(6, answers) || packet.size() < kHeaderSize)
        return std::nullopt;
    // The opcode is bits 11 to 14 and the return code is the low four bits. Only a response to a
    // plain query with code 0 and at least one answer passes.
    const unsigned opcode = (flags >> 11) & 0x0F, rcode = flags & 0x0F;
    if (id != transactionId || (flags & kResponse) == 0 || opcode != 0 || rcode != 0 || answers == 0)
        return std::nullopt;

    std::size_t at = kHeaderSize;
    std::vector<std::uint8_t> label;
    for (unsigned i = 0; i < questions; ++i) {
        std::size_t end = 0;
        if (!reader.ReadName(at, label, end) || packet.size() - end < 4)
            return std::nullopt;
        at = end + 4;
    }
    std::vector<TAnswer> result;
    for (unsigned i = 0; i < answers; ++i) {
        TAnswer answer;
        std::size_t end = 0;
        std::uint16_t dataLength = 0;
        // Type, class, a 32-bit time to live, the data length, then the data.
        if (!reader.ReadName(at, label, end) || !reader.Read16(end, answer.Type)
            || !reader.Read16(end + 2, answer.Class) || !reader.Read16(end + 8, dataLength))
            return std::nullopt;
        // Read16 at end + 8 succeeded, so data <= size and the subtraction below cannot wrap.
        const std::size_t data = end + 10;
        if (packet.size() - data < dataLength)
            return std::nullopt;
        // An answer whose name does not decode is still kept; only the name query parser needs the
        // decoded name.
        answer.NameDecoded = DecodeName(label, answer.Name);
        answer.Data = packet.subspan(data, dataLength);
        result.push_back(answer);
        at = data + dataLength;
    }
    return result;
}

} // namespace

// Counts UTF-16 units, upper-cases, pads with blanks and puts the suffix in byte 15. For example
// "pc1" with suffix 0x00 gives "PC1", then twelve blanks, then 0x00.
std::optional<TNetBiosName> MakeNetBiosName(const QString& text, std::uint8_t suffix)
{
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    TNetBiosName name;
    name.fill(' ');
    name[15] = suffix;
    const QString upper = text.toUpper();
    for (qsizetype i = 0; i < upper.size(); ++i) {
        const char16_t ch = upper[i].unicode();
        if (ch < 0x20 || ch == 0x7F || QStringView(u".\\/:*?\"<>|").contains(QChar(ch)))
            return std::nullopt;
        if (ch < 0x80) {
            name[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ch);
            continue;
        }
        // A character outside ASCII is found by scanning OEM bytes 0x80 to 0xFF for the one that
        // maps to ch; when no byte does, the name cannot be spelt.
        int byte = 0x80;
        while (byte <= 0xFF && OemCharToUnicode(static_cast<unsigned char>(byte)) != ch)
            ++byte;
        if (byte > 0xFF)
            return std::nullopt;
        name[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(byte);
    }
    return name;
}

std::vector<std::uint8_t> BuildNameQuery(std::uint16_t transactionId, const TNetBiosName& name, bool broadcast)
{
    const std::uint16_t flags = kRecursionDesired | (broadcast ? kBroadcast : 0);
    return BuildQuestion(transactionId, flags, name, kTypeNB);
}

std::vector<std::uint8_t> BuildNodeStatusRequest(std::uint16_t transactionId)
{
    // The wildcard is '*' followed by fifteen zero bytes, not blanks, because the array starts
    // zeroed.
    TNetBiosName wildcard {};
    wildcard[0] = '*';
    return BuildQuestion(transactionId, 0, wildcard, kTypeNBSTAT);
}

// Uses the first NBSTAT answer of class IN, whatever its owner name. Its data is a count byte and
// that many 18-byte entries: 16 name bytes, then two flag bytes.
std::optional<std::vector<TNodeStatusName>> ParseNodeStatusResponse(std::span<const std::uint8_t> packet,
                                                                    std::uint16_t transactionId)
{
    const std::optional<std::vector<TAnswer>> answers = ReadAnswers(packet, transactionId);
    if (!answers)
        return std::nullopt;
    for (const TAnswer& answer : *answers) {
        if (answer.Type != kTypeNBSTAT || answer.Class != kClassIN)
            continue;
        if (answer.Data.empty())
            return std::nullopt;
        const std::size_t count = answer.Data[0];
        constexpr std::size_t kEntrySize = 18;
        // For example a count of 3 needs 54 bytes after the count byte; any bytes beyond the
        // entries are ignored.
        if (answer.Data.size() - 1 < count * kEntrySize)
            return std::nullopt;
        std::vector<TNodeStatusName> names(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = answer.Data.data() + 1 + i * kEntrySize;
            std::copy(entry, entry + 16, names[i].Name.begin());
            names[i].Flags = static_cast<std::uint16_t>(entry[16] << 8 | entry[17]);
        }
        return names;
    }
    return std::nullopt;
}

// Takes the first address answer whose decoded owner name equals the name asked for, suffix
// included.
std::optional<std::vector<std::uint32_t>> ParseNameQueryResponse(std::span<const std::uint8_t> packet,
                                                                 std::uint16_t transactionId,
                                                                 const TNetBiosName& name)
{
    const std::optional<std::vector<TAnswer>> answers = ReadAnswers(packet, transactionId);
    if (!answers)
        return std::nullopt;
    for (const TAnswer& answer : *answers) {
        if (answer.Type != kTypeNB || answer.Class != kClassIN || !answer.NameDecoded || answer.Name != name)
            continue;
        // Entries of two flag bytes and an address.
        constexpr std::size_t kEntrySize = 6;
        // Entries are six bytes long: 12 bytes of data hold two addresses, while 7 bytes are
        // refused.
        if (answer.Data.empty() || answer.Data.size() % kEntrySize != 0)
            return std::nullopt;
        std::vector<std::uint32_t> addresses;
        for (std::size_t at = 0; at < answer.Data.size(); at += kEntrySize) {
            const std::uint8_t* entry = answer.Data.data() + at;
            // Bytes C0 A8 01 05 give 0xC0A80105. Zero addresses and repeats are skipped, and an
            // answer left with no address counts as no answer.
            const std::uint32_t ip = std::uint32_t(entry[2]) << 24 | std::uint32_t(entry[3]) << 16
                | std::uint32_t(entry[4]) << 8 | entry[5];
            if (ip != 0 && std::find(addresses.begin(), addresses.end(), ip) == addresses.end())
                addresses.push_back(ip);
        }
        if (addresses.empty())
            return std::nullopt;
        return addresses;
    }
    return std::nullopt;
}

// Returns the first entry that qualifies, not the best one; entries whose name is empty are passed
// over.
QString WorkstationName(const std::vector<TNodeStatusName>& names)
{
    for (const TNodeStatusName& entry : names) {
        if (entry.Name[15] != kWorkstationSuffix || entry.Group() || (entry.Flags & (kConflict | kDeregistering)))
            continue;
        // The padding, and anything behind a stray NUL.
        std::size_t length = 0;
        // "PC1" followed by twelve blanks ends at length 3; the suffix byte is never part of the
        // text.
        while (length < 15 && entry.Name[length] != 0)
            ++length;
        while (length > 0 && entry.Name[length - 1] == ' ')
            --length;
        if (length == 0)
            continue;
        return OemToUnicode(reinterpret_cast<const char*>(entry.Name.data()), static_cast<qsizetype>(length));
    }
    return {};
}
