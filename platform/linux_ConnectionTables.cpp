#include "platform/linux_ConnectionTables.h"

#include "platform/linux_FileText.h"
#include "platform/linux_SocketDiag.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <utility>
#include <tuple>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

// Calls visit(line) for each line of text, without its line end.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        visit(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

// The next blank-separated field of line from pos on; empty at the end.
std::string_view NextField(std::string_view line, std::size_t& pos)
{
    while (pos < line.size() && IsBlank(line[pos]))
        ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !IsBlank(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

// Exactly digits hex digits, nothing else.
bool ParseHex(std::string_view text, std::size_t digits, std::uint32_t& value)
{
    if (text.size() != digits)
        return false;
    value = 0;
    for (char ch : text) {
        const int d = HexDigit(ch);
        if (d < 0)
            return false;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
}

// "0100007F:0016": the address as the kernel prints its network-order word (so the number
// read is that word as it lies in memory), the port as a plain number.
bool ParseEndpoint(std::string_view text, std::uint32_t& addr, std::uint32_t& port)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::uint32_t hostPort = 0;
    if (!ParseHex(text.substr(0, colon), 8, addr) || !ParseHex(text.substr(colon + 1), 4, hostPort))
        return false;
    port = htons(static_cast<std::uint16_t>(hostPort));
    return true;
}

using TRawRow = TSocketDiagRow;

// "  12: 0100007F:0016 00000000:0000 0A ...": the row number, both ends and the state.
bool ParseRowLine(std::string_view line, TRawRow& row)
{
    std::size_t pos = 0;
    const std::string_view number = NextField(line, pos);
    if (number.size() < 2 || number.back() != ':')
        return false;
    if (!std::all_of(number.begin(), number.end() - 1, [](char ch) { return ch >= '0' && ch <= '9'; }))
        return false;
    const std::string_view local = NextField(line, pos);
    const std::string_view remote = NextField(line, pos);
    const std::string_view state = NextField(line, pos);
    if (!ParseEndpoint(local, row.LocalAddr, row.LocalPort) || !ParseEndpoint(remote, row.RemoteAddr, row.RemotePort))
        return false;
    if (state.empty() || state.size() > 2)
        return false;
    return ParseHex(state, state.size(), row.State);
}

// Local address, local port, remote address, remote port as numbers in host order, then the
// row's place, in one 128-bit number: a table of thousands sorts by plain integer compares.
using TRowKey = unsigned __int128;

std::uint64_t EndOf(std::uint32_t addr, std::uint32_t port)
{
    return std::uint64_t(ntohl(addr)) << 16 | ntohs(static_cast<std::uint16_t>(port));
}

// The rows' order in the tables, equal ends keeping the order they came in. The keys'
// storage is kept for the next table of this thread.
const std::vector<TRowKey>& SortedKeys(const std::vector<TRawRow>& rows)
{
    static thread_local std::vector<TRowKey> keys, spare;
    keys.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TRawRow& r = rows[i];
        keys[i] = TRowKey(EndOf(r.LocalAddr, r.LocalPort)) << 80 | TRowKey(EndOf(r.RemoteAddr, r.RemotePort)) << 32
            | static_cast<std::uint32_t>(i);
    }
    if (keys.empty())
        return keys;
    // The places already ascend, so a stable sort by the ends alone gives the full order: a
    // byte at a time from the lowest, skipping bytes that all keys share (most of an
    // address, on most machines). One pass counts every byte.
    static_assert(std::endian::native == std::endian::little);
    constexpr int kFirstByte = 4, kBytes = 12;  // above the place
    auto byteOf = [](const TRowKey& key, int b) { return reinterpret_cast<const std::uint8_t*>(&key)[kFirstByte + b]; };
    std::array<std::array<std::uint32_t, 256>, kBytes> counts {};
    for (const TRowKey& key : keys)
        for (int b = 0; b < kBytes; ++b)
            ++counts[b][byteOf(key, b)];
    spare.resize(keys.size());
    for (int b = 0; b < kBytes; ++b) {
        std::array<std::uint32_t, 256>& count = counts[b];
        if (count[byteOf(keys.front(), b)] == keys.size())
            continue;
        std::uint32_t at = 0;
        for (std::uint32_t& c : count)
            at += std::exchange(c, at);
        for (const TRowKey& key : keys)
            spare[count[byteOf(key, b)]++] = key;
        keys.swap(spare);
    }
    return keys;
}

std::size_t PlaceOf(TRowKey key) { return static_cast<std::uint32_t>(key); }

// Low 32 bits of a decimal number, "-1" giving 0xFFFFFFFF; 0 for anything else.
std::uint32_t CounterValue(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty())
        return 0;
    std::uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return 0;
        value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    return static_cast<std::uint32_t>(negative ? 0 - value : value);
}

struct TCounterField {
    std::string_view Name;
    std::uint32_t* Field;
};

// Finds the name line and the value line of group ("Tcp:") and stores each named value.
bool ParseSnmpGroup(std::string_view snmp, std::string_view group, const std::vector<TCounterField>& fields)
{
    std::string_view names, values;
    int found = 0;
    ForEachLine(snmp, [&](std::string_view line) {
        if (found == 2 || line.substr(0, group.size()) != group)
            return;
        (found == 0 ? names : values) = line.substr(group.size());
        ++found;
    });
    if (found < 2)
        return false;
    std::size_t namePos = 0, valuePos = 0;
    for (;;) {
        const std::string_view name = NextField(names, namePos);
        const std::string_view value = NextField(values, valuePos);
        if (name.empty() || value.empty())
            break;
        for (const TCounterField& field : fields)
            if (field.Name == name)
                *field.Field = CounterValue(value);
    }
    return true;
}

} // namespace

std::uint32_t TcpStateOfKernelState(unsigned kernelState)
{
    switch (kernelState) {
    case 1: return MIB_TCP_STATE_ESTAB;        // ESTABLISHED
    case 2: return MIB_TCP_STATE_SYN_SENT;
    case 3: return MIB_TCP_STATE_SYN_RCVD;     // SYN_RECV
    case 4: return MIB_TCP_STATE_FIN_WAIT1;
    case 5: return MIB_TCP_STATE_FIN_WAIT2;
    case 6: return MIB_TCP_STATE_TIME_WAIT;
    case 7: return MIB_TCP_STATE_CLOSED;       // CLOSE
    case 8: return MIB_TCP_STATE_CLOSE_WAIT;
    case 9: return MIB_TCP_STATE_LAST_ACK;
    case 10: return MIB_TCP_STATE_LISTEN;
    case 11: return MIB_TCP_STATE_CLOSING;
    case 12: return MIB_TCP_STATE_SYN_RCVD;    // NEW_SYN_RECV: a request socket, half open
    default: return 0;
    }
}

void TcpTableOfRows(const std::vector<TSocketDiagRow>& rows, std::vector<MIB_TCPROW>& table)
{
    table.clear();
    table.reserve(rows.size());
    for (const TRowKey key : SortedKeys(rows)) {
        const TRawRow& r = rows[PlaceOf(key)];
        table.push_back({TcpStateOfKernelState(r.State), r.LocalAddr, r.LocalPort, r.RemoteAddr, r.RemotePort});
    }
}

// Sorted with the remote end too, so connected sockets of one local end keep one order.
void UdpTableOfRows(const std::vector<TSocketDiagRow>& rows, std::vector<MIB_UDPROW>& table)
{
    table.clear();
    table.reserve(rows.size());
    for (const TRowKey key : SortedKeys(rows))
        table.push_back({rows[PlaceOf(key)].LocalAddr, rows[PlaceOf(key)].LocalPort});
}

std::vector<MIB_TCPROW> TcpTableOfRows(const std::vector<TSocketDiagRow>& rows)
{
    std::vector<MIB_TCPROW> table;
    TcpTableOfRows(rows, table);
    return table;
}

std::vector<MIB_UDPROW> UdpTableOfRows(const std::vector<TSocketDiagRow>& rows)
{
    std::vector<MIB_UDPROW> table;
    UdpTableOfRows(rows, table);
    return table;
}

namespace {

std::vector<TRawRow> ParseRowLines(std::string_view text)
{
    std::vector<TRawRow> rows;
    ForEachLine(text, [&](std::string_view line) {
        TRawRow raw;
        if (ParseRowLine(line, raw))
            rows.push_back(raw);
    });
    return rows;
}

} // namespace

std::vector<MIB_TCPROW> ParseTcpTable(std::string_view text) { return TcpTableOfRows(ParseRowLines(text)); }

std::vector<MIB_UDPROW> ParseUdpTable(std::string_view text) { return UdpTableOfRows(ParseRowLines(text)); }

bool ParseTcpStatistics(std::string_view snmp, MIB_TCPSTATS& stats)
{
    MIB_TCPSTATS read;
    if (!ParseSnmpGroup(snmp, "Tcp:",
            {{"RtoAlgorithm", &read.dwRtoAlgorithm}, {"RtoMin", &read.dwRtoMin}, {"RtoMax", &read.dwRtoMax},
                {"MaxConn", &read.dwMaxConn}, {"ActiveOpens", &read.dwActiveOpens},
                {"PassiveOpens", &read.dwPassiveOpens}, {"AttemptFails", &read.dwAttemptFails},
                {"EstabResets", &read.dwEstabResets}, {"CurrEstab", &read.dwCurrEstab}, {"InSegs", &read.dwInSegs},
                {"OutSegs", &read.dwOutSegs}, {"RetransSegs", &read.dwRetransSegs}, {"InErrs", &read.dwInErrs},
                {"OutRsts", &read.dwOutRsts}}))
        return false;
    read.dwNumConns = stats.dwNumConns;
    stats = read;
    return true;
}

bool ParseUdpStatistics(std::string_view snmp, MIB_UDPSTATS& stats)
{
    MIB_UDPSTATS read;
    if (!ParseSnmpGroup(snmp, "Udp:",
            {{"InDatagrams", &read.dwInDatagrams}, {"NoPorts", &read.dwNoPorts}, {"InErrors", &read.dwInErrors},
                {"OutDatagrams", &read.dwOutDatagrams}}))
        return false;
    read.dwNumAddrs = stats.dwNumAddrs;
    stats = read;
    return true;
}

LinuxConnectionTables::LinuxConnectionTables()
    : FFolder("/proc/net"), FOwnDiag(std::make_unique<LinuxSocketDiag>()), FDiag(FOwnDiag.get())
{
}

LinuxConnectionTables::LinuxConnectionTables(std::string folder, ISocketDiag* diag)
    : FFolder(std::move(folder)), FDiag(diag)
{
}

LinuxConnectionTables::~LinuxConnectionTables() = default;

bool LinuxConnectionTables::DumpRows(int protocol)
{
    if (!FDiag)
        return false;
    const int error = FDiag->Dump(protocol, FRows);
    if (error == 0)
        return true;
    // Where netlink is not allowed it never will be; a dump cut short is tried again.
    if (SocketDiagRefused(error))
        FDiag = nullptr;
    return false;
}

bool LinuxConnectionTables::SameAsLastDump(std::vector<TSocketDiagRow>& last)
{
    // The kernel lists an unchanged set of sockets in the same order every time.
    if (FRows == last)
        return true;
    last.swap(FRows);
    return false;
}

int LinuxConnectionTables::GetTcpTable(MIB_TCPTABLE& table)
{
    table.table.clear();
    if (DumpRows(IPPROTO_TCP)) {
        if (!SameAsLastDump(FTcpDumped))
            TcpTableOfRows(FTcpDumped, FTcpSorted);
        table.table.assign(FTcpSorted.begin(), FTcpSorted.end());
    } else {
        std::string text;
        if (const int error = ReadWholeFile(FFolder + "/tcp", text); error != 0)
            return error;
        table.table = ParseTcpTable(text);
    }
    FTcpConns = static_cast<std::uint32_t>(std::count_if(table.table.begin(), table.table.end(),
        [](const MIB_TCPROW& row) { return row.dwState != MIB_TCP_STATE_LISTEN; }));
    FTcpReadAt = Clock::now();
    FTcpRead = true;
    return 0;
}

int LinuxConnectionTables::GetUdpTable(MIB_UDPTABLE& table)
{
    table.table.clear();
    if (DumpRows(IPPROTO_UDP)) {
        if (!SameAsLastDump(FUdpDumped))
            UdpTableOfRows(FUdpDumped, FUdpSorted);
        table.table.assign(FUdpSorted.begin(), FUdpSorted.end());
    } else {
        std::string text;
        if (const int error = ReadWholeFile(FFolder + "/udp", text); error != 0)
            return error;
        table.table = ParseUdpTable(text);
    }
    FUdpAddrs = table.dwNumEntries();
    FUdpReadAt = Clock::now();
    FUdpRead = true;
    return 0;
}

namespace {

// A table read this recently still gives the statistics their count.
constexpr std::chrono::milliseconds kCountFresh {1000};

} // namespace

int LinuxConnectionTables::GetTcpStatistics(MIB_TCPSTATS& stats)
{
    if (const int error = ReadWholeFile(FFolder + "/snmp", FSnmp); error != 0)
        return error;
    if (!FTcpRead || Clock::now() - FTcpReadAt > kCountFresh) {
        MIB_TCPTABLE table;
        if (const int error = GetTcpTable(table); error != 0)
            return error;
    }
    MIB_TCPSTATS read;
    read.dwNumConns = FTcpConns;
    if (!ParseTcpStatistics(FSnmp, read))
        return ENODATA;
    stats = read;
    return 0;
}

int LinuxConnectionTables::GetUdpStatistics(MIB_UDPSTATS& stats)
{
    if (const int error = ReadWholeFile(FFolder + "/snmp", FSnmp); error != 0)
        return error;
    if (!FUdpRead || Clock::now() - FUdpReadAt > kCountFresh) {
        MIB_UDPTABLE table;
        if (const int error = GetUdpTable(table); error != 0)
            return error;
    }
    MIB_UDPSTATS read;
    read.dwNumAddrs = FUdpAddrs;
    if (!ParseUdpStatistics(FSnmp, read))
        return ENODATA;
    stats = read;
    return 0;
}
