#include "platform/linux_ConnectionTables.h"

#include "platform/linux_FileText.h"

#include <algorithm>
#include <cerrno>
#include <tuple>

#include <arpa/inet.h>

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

struct TRawRow {
    std::uint32_t State = 0;
    std::uint32_t LocalAddr = 0, LocalPort = 0, RemoteAddr = 0, RemotePort = 0;
};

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

auto SortKey(std::uint32_t localAddr, std::uint32_t localPort, std::uint32_t remoteAddr, std::uint32_t remotePort)
{
    return std::make_tuple(ntohl(localAddr), ntohs(static_cast<std::uint16_t>(localPort)), ntohl(remoteAddr),
        ntohs(static_cast<std::uint16_t>(remotePort)));
}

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

std::vector<MIB_TCPROW> ParseTcpTable(std::string_view text)
{
    std::vector<MIB_TCPROW> rows;
    ForEachLine(text, [&](std::string_view line) {
        TRawRow raw;
        if (ParseRowLine(line, raw))
            rows.push_back({TcpStateOfKernelState(raw.State), raw.LocalAddr, raw.LocalPort, raw.RemoteAddr, raw.RemotePort});
    });
    std::stable_sort(rows.begin(), rows.end(), [](const MIB_TCPROW& a, const MIB_TCPROW& b) {
        return SortKey(a.dwLocalAddr, a.dwLocalPort, a.dwRemoteAddr, a.dwRemotePort)
            < SortKey(b.dwLocalAddr, b.dwLocalPort, b.dwRemoteAddr, b.dwRemotePort);
    });
    return rows;
}

std::vector<MIB_UDPROW> ParseUdpTable(std::string_view text)
{
    // Sorted with the remote end too, so connected sockets of one local end keep one order.
    std::vector<std::pair<MIB_UDPROW, TRawRow>> parsed;
    ForEachLine(text, [&](std::string_view line) {
        TRawRow raw;
        if (ParseRowLine(line, raw))
            parsed.push_back({{raw.LocalAddr, raw.LocalPort}, raw});
    });
    std::stable_sort(parsed.begin(), parsed.end(), [](const auto& a, const auto& b) {
        return SortKey(a.second.LocalAddr, a.second.LocalPort, a.second.RemoteAddr, a.second.RemotePort)
            < SortKey(b.second.LocalAddr, b.second.LocalPort, b.second.RemoteAddr, b.second.RemotePort);
    });
    std::vector<MIB_UDPROW> rows;
    rows.reserve(parsed.size());
    for (const auto& entry : parsed)
        rows.push_back(entry.first);
    return rows;
}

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

LinuxConnectionTables::LinuxConnectionTables(std::string folder) : FFolder(std::move(folder)) {}

int LinuxConnectionTables::GetTcpTable(MIB_TCPTABLE& table)
{
    table.table.clear();
    std::string text;
    if (const int error = ReadWholeFile(FFolder + "/tcp", text); error != 0)
        return error;
    table.table = ParseTcpTable(text);
    return 0;
}

int LinuxConnectionTables::GetUdpTable(MIB_UDPTABLE& table)
{
    table.table.clear();
    std::string text;
    if (const int error = ReadWholeFile(FFolder + "/udp", text); error != 0)
        return error;
    table.table = ParseUdpTable(text);
    return 0;
}

int LinuxConnectionTables::GetTcpStatistics(MIB_TCPSTATS& stats)
{
    std::string snmp;
    if (const int error = ReadWholeFile(FFolder + "/snmp", snmp); error != 0)
        return error;
    MIB_TCPTABLE table;
    if (const int error = GetTcpTable(table); error != 0)
        return error;
    MIB_TCPSTATS read;
    read.dwNumConns = static_cast<std::uint32_t>(std::count_if(table.table.begin(), table.table.end(),
        [](const MIB_TCPROW& row) { return row.dwState != MIB_TCP_STATE_LISTEN; }));
    if (!ParseTcpStatistics(snmp, read))
        return ENODATA;
    stats = read;
    return 0;
}

int LinuxConnectionTables::GetUdpStatistics(MIB_UDPSTATS& stats)
{
    std::string snmp;
    if (const int error = ReadWholeFile(FFolder + "/snmp", snmp); error != 0)
        return error;
    MIB_UDPTABLE table;
    if (const int error = GetUdpTable(table); error != 0)
        return error;
    MIB_UDPSTATS read;
    read.dwNumAddrs = table.dwNumEntries();
    if (!ParseUdpStatistics(snmp, read))
        return ENODATA;
    stats = read;
    return 0;
}
