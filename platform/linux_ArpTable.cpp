/*
 * Reads the neighbour table file whole and turns each line after the header into a row with its
 * address, a type taken from the flag word, the hardware address and the device. Reading and
 * parsing are kept apart so that ParseArpTable can be given text directly.
 */
#include "platform/linux_ArpTable.h"

#include "platform/linux_FileText.h"
#include "platform/linux_InterfaceTable.h"

namespace {

// ATF_* flags of the neighbour table.
constexpr long long kAtfComplete = 0x02;
constexpr long long kAtfPermanent = 0x04;
constexpr long long kAtfPublished = 0x08;

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

// Splits one line into blank-separated fields.
std::vector<std::string_view> Fields(std::string_view line)
{
    // Runs of blanks act as one separator, and leading or trailing blanks give no empty fields.
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        const std::size_t start = pos;
        while (pos < line.size() && !IsBlank(line[pos]))
            ++pos;
        if (pos > start)
            fields.push_back(line.substr(start, pos - start));
    }
    return fields;
}

// Strict dotted quad to a network-order word.
bool ParseDottedQuad(std::string_view text, std::uint32_t& network)
{
    std::uint32_t host = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (text.empty() || text.front() != '.')
                return false;
            text.remove_prefix(1);
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9')
            value = value * 10 + static_cast<unsigned>(text[digits++] - '0');
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        text.remove_prefix(digits);
        host = (host << 8) | value;
    }
    if (!text.empty())
        return false;
    network = __builtin_bswap32(host);
    return true;
}

std::uint32_t RowTypeOfFlags(long long flags)
{
    // Published wins over permanent, and permanent over complete: flags 0x6 give static, 0x2
    // dynamic, 0x0 invalid.
    if (flags & kAtfPublished)
        return ARP_ROW_OTHER; // a proxy entry: answered for, no address of its own
    if (flags & kAtfPermanent)
        return ARP_ROW_STATIC;
    if (flags & kAtfComplete)
        return ARP_ROW_DYNAMIC;
    return ARP_ROW_INVALID;
}

} // namespace

std::vector<TArpRow> ParseArpTable(std::string_view text)
{
    std::vector<TArpRow> rows;
    bool header = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The first line is taken as the header and dropped, whatever it holds.
        if (header) {
            header = false;
            continue;
        }
        // IP address, HW type, Flags, HW address, Mask, Device
        const std::vector<std::string_view> fields = Fields(line);
        TArpRow row;
        if (fields.empty() || !ParseDottedQuad(fields[0], row.Addr))
            continue;
        // A missing or unreadable flags field makes the type "other" rather than dropping the row.
        const std::optional<long long> flags = fields.size() > 2 ? ParseSysfsInteger(fields[2]) : std::nullopt;
        row.Type = flags ? RowTypeOfFlags(*flags) : ARP_ROW_OTHER;
        if (fields.size() > 3)
            row.PhysAddr = ParseHardwareAddress(fields[3]).value_or(std::vector<std::uint8_t>());
        if (fields.size() > 5)
            row.Device = QString::fromUtf8(fields[5].data(), static_cast<qsizetype>(fields[5].size()));
        rows.push_back(std::move(row));
    }
    return rows;
}

LinuxArpTable::LinuxArpTable(std::string path) : FPath(std::move(path)) {}

int LinuxArpTable::Read(std::vector<TArpRow>& rows)
{
    rows.clear();
    std::string text;
    // A read error is returned unchanged, with rows left empty.
    if (const int error = ReadWholeFile(FPath, text); error != 0)
        return error;
    rows = ParseArpTable(text);
    return 0;
}
