#pragma once
// The machine's IPv4 TCP connection table and UDP listener table, with the two protocols'
// counters. Addresses are kept as the raw network-order words of the kernel's tables and
// ports as network-order numbers in the low 16 bits of their field, so a row reads like
// the IP Helper rows of the Windows edition.
#include <cstdint>
#include <vector>

// TCP states as the views number them; 0 is a state the table does not know.
constexpr std::uint32_t MIB_TCP_STATE_CLOSED = 1;
constexpr std::uint32_t MIB_TCP_STATE_LISTEN = 2;
constexpr std::uint32_t MIB_TCP_STATE_SYN_SENT = 3;
constexpr std::uint32_t MIB_TCP_STATE_SYN_RCVD = 4;
constexpr std::uint32_t MIB_TCP_STATE_ESTAB = 5;
constexpr std::uint32_t MIB_TCP_STATE_FIN_WAIT1 = 6;
constexpr std::uint32_t MIB_TCP_STATE_FIN_WAIT2 = 7;
constexpr std::uint32_t MIB_TCP_STATE_CLOSE_WAIT = 8;
constexpr std::uint32_t MIB_TCP_STATE_CLOSING = 9;
constexpr std::uint32_t MIB_TCP_STATE_LAST_ACK = 10;
constexpr std::uint32_t MIB_TCP_STATE_TIME_WAIT = 11;
constexpr std::uint32_t MIB_TCP_STATE_DELETE_TCB = 12;

struct MIB_TCPROW {
    std::uint32_t dwState = 0;
    std::uint32_t dwLocalAddr = 0;  // network order
    std::uint32_t dwLocalPort = 0;  // network order, low 16 bits
    std::uint32_t dwRemoteAddr = 0;
    std::uint32_t dwRemotePort = 0;
    friend bool operator==(const MIB_TCPROW&, const MIB_TCPROW&) = default;
};
static_assert(sizeof(MIB_TCPROW) == 20);

struct MIB_UDPROW {
    std::uint32_t dwLocalAddr = 0;
    std::uint32_t dwLocalPort = 0;
    friend bool operator==(const MIB_UDPROW&, const MIB_UDPROW&) = default;
};
static_assert(sizeof(MIB_UDPROW) == 8);

// A whole table; the entry count is the number of rows, so the two cannot disagree.
struct MIB_TCPTABLE {
    std::vector<MIB_TCPROW> table;
    std::uint32_t dwNumEntries() const { return static_cast<std::uint32_t>(table.size()); }
};

struct MIB_UDPTABLE {
    std::vector<MIB_UDPROW> table;
    std::uint32_t dwNumEntries() const { return static_cast<std::uint32_t>(table.size()); }
};

// Counters wrap at 32 bits, as the views show them.
struct MIB_TCPSTATS {
    std::uint32_t dwRtoAlgorithm = 0;
    std::uint32_t dwRtoMin = 0;
    std::uint32_t dwRtoMax = 0;
    std::uint32_t dwMaxConn = 0;
    std::uint32_t dwActiveOpens = 0;
    std::uint32_t dwPassiveOpens = 0;
    std::uint32_t dwAttemptFails = 0;
    std::uint32_t dwEstabResets = 0;
    std::uint32_t dwCurrEstab = 0;
    std::uint32_t dwInSegs = 0;
    std::uint32_t dwOutSegs = 0;
    std::uint32_t dwRetransSegs = 0;
    std::uint32_t dwInErrs = 0;
    std::uint32_t dwOutRsts = 0;
    std::uint32_t dwNumConns = 0;  // rows of the connection table not in LISTEN
};

struct MIB_UDPSTATS {
    std::uint32_t dwInDatagrams = 0;
    std::uint32_t dwNoPorts = 0;
    std::uint32_t dwInErrors = 0;
    std::uint32_t dwOutDatagrams = 0;
    std::uint32_t dwNumAddrs = 0;  // rows of the listener table
};

class IConnectionTables {
public:
    virtual ~IConnectionTables() = default;
    // Each returns 0 on success or an error number. The tables come sorted by local
    // address, local port, remote address, remote port (addresses and ports compared as
    // numbers in host order); on failure the table is empty and the counters unchanged.
    virtual int GetTcpTable(MIB_TCPTABLE& table) = 0;
    virtual int GetUdpTable(MIB_UDPTABLE& table) = 0;
    virtual int GetTcpStatistics(MIB_TCPSTATS& stats) = 0;
    virtual int GetUdpStatistics(MIB_UDPSTATS& stats) = 0;
};
