// The connections view shown for five seconds over about 10,000 IPv4 sockets of this
// program (3,333 loopback connections, both ends, and 3,333 UDP sockets), in a network
// namespace of its own so that only those sockets are in the tables (needs root; without
// it the machine's tables are read). Counters: the process's CPU time as a share of one
// core, all of it and split into user and kernel time.
//  - "proc_as_before": the tables as the view first read them: the /proc text, read again
//    for each statistics refresh to count the connections;
//  - "diagnostics_as_before": socket diagnostics as they were read before: every state asked
//    for (sockets that are only bound among them), fresh vectors for every dump, every table
//    sorted again (the view itself is the program's now);
//  - "diagnostics": the program now;
//  - "diagnostics_one_change_per_refresh": the same while one UDP socket is replaced every
//    200 ms (its closing and opening counted too), so the UDP list changes at every refresh;
//  - "kernel_floor": no view and nothing parsed, only the bare dumps of the two tables at
//    the view's rate (both every 200 ms), so the kernel's own share shows;
//  - "kernel_floor_all_states": the same asking for every state, as the reader did before;
//  - "kernel_floor_ss": the same with what "ss -tan" and "ss -uan" ask for (IPv4 and IPv6);
//  - "kernel_floor_no_sockets": the bare dumps of a namespace without any socket.
// BM_OwnPartOfARefresh: the program's own work at one refresh of both tables, fed the rows
// of such dumps without the kernel, now and as before. BM_OneBareDump gives the CPU time of one such dump, spaced as the view spaces them or back
// to back. BM_UdpListTold: a shown list of 3,333 rows told of changed rows and repainted,
// all rows as before or only those that differ.
#include "WidgetBenchmarks.h"
#include "platform/fake_ConnectionTables.h"
#include "platform/fake_SocketDiag.h"
#include "platform/linux_ConnectionTables.h"
#include "platform/linux_FileText.h"
#include "platform/linux_SocketDiag.h"
#include "ui/main/uSessionFrame.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <cstring>
#include <tuple>
#include <vector>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class TProcTablesAsBefore final : public IConnectionTables {
public:
    int GetTcpTable(MIB_TCPTABLE& table) override
    {
        table.table.clear();
        std::string text;
        if (const int error = ReadWholeFile("/proc/net/tcp", text); error != 0)
            return error;
        table.table = ParseTcpTable(text);
        return 0;
    }
    int GetUdpTable(MIB_UDPTABLE& table) override
    {
        table.table.clear();
        std::string text;
        if (const int error = ReadWholeFile("/proc/net/udp", text); error != 0)
            return error;
        table.table = ParseUdpTable(text);
        return 0;
    }
    int GetTcpStatistics(MIB_TCPSTATS& stats) override
    {
        std::string snmp;
        if (const int error = ReadWholeFile("/proc/net/snmp", snmp); error != 0)
            return error;
        MIB_TCPTABLE table;
        if (const int error = GetTcpTable(table); error != 0)
            return error;
        MIB_TCPSTATS read;
        read.dwNumConns = std::uint32_t(std::count_if(table.table.begin(), table.table.end(),
            [](const MIB_TCPROW& row) { return row.dwState != MIB_TCP_STATE_LISTEN; }));
        if (!ParseTcpStatistics(snmp, read))
            return ENODATA;
        stats = read;
        return 0;
    }
    int GetUdpStatistics(MIB_UDPSTATS& stats) override
    {
        std::string snmp;
        if (const int error = ReadWholeFile("/proc/net/snmp", snmp); error != 0)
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
};

// A dump as it was asked for before: every state the kernel knows, sockets that are only
// bound among them, into a fresh rows vector.
int DumpAsBefore(int& fd, std::uint32_t& sequence, int protocol, std::vector<TSocketDiagRow>& rows)
{
    rows.clear();
    if (fd < 0)
        fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    struct {
        nlmsghdr Header;
        inet_diag_req_v2 Request;
    } request {};
    request.Header.nlmsg_len = sizeof request;
    request.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.Header.nlmsg_seq = ++sequence;
    request.Request.sdiag_family = AF_INET;
    request.Request.sdiag_protocol = static_cast<std::uint8_t>(protocol);
    request.Request.idiag_states = ~0u;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return errno;
    static thread_local std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        sockaddr_nl from {};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0 || std::size_t(n) > buffer.size())
            return EIO;
        int error = 0;
        switch (ParseSockDiagReply(buffer.data(), std::size_t(n), sequence, rows, error)) {
        case TSockDiagReply::Done: return 0;
        case TSockDiagReply::Failed: return error;
        case TSockDiagReply::More: break;
        }
    }
}

// The diagnostics reader as it was: every state asked for, a fresh rows vector, key vector
// and table for every dump, and every table sorted again.
class TDiagTablesAsBefore final : public IConnectionTables {
public:
    // Rows from rowSource instead of the kernel when given, copied row by row into a fresh
    // vector as the dump's parser filled it.
    explicit TDiagTablesAsBefore(FakeSocketDiag* rowSource = nullptr) : FRowSource(rowSource) {}
    TDiagTablesAsBefore(const TDiagTablesAsBefore&) = delete;
    TDiagTablesAsBefore& operator=(const TDiagTablesAsBefore&) = delete;
    ~TDiagTablesAsBefore() override
    {
        if (FSocket >= 0)
            close(FSocket);
    }
    int GetTcpTable(MIB_TCPTABLE& table) override
    {
        table.table.clear();
        std::vector<TSocketDiagRow> rows;
        if (const int error = Dump(IPPROTO_TCP, rows); error != 0)
            return error;
        std::vector<MIB_TCPROW> sorted;
        sorted.reserve(rows.size());
        for (const TRowKey& key : SortedKeys(rows)) {
            const TSocketDiagRow& r = rows[key.At];
            sorted.push_back({TcpStateOfKernelState(r.State), r.LocalAddr, r.LocalPort, r.RemoteAddr, r.RemotePort});
        }
        table.table = std::move(sorted);
        FTcpConns = std::uint32_t(std::count_if(table.table.begin(), table.table.end(),
            [](const MIB_TCPROW& row) { return row.dwState != MIB_TCP_STATE_LISTEN; }));
        return 0;
    }
    int GetUdpTable(MIB_UDPTABLE& table) override
    {
        table.table.clear();
        std::vector<TSocketDiagRow> rows;
        if (const int error = Dump(IPPROTO_UDP, rows); error != 0)
            return error;
        std::vector<MIB_UDPROW> sorted;
        sorted.reserve(rows.size());
        for (const TRowKey& key : SortedKeys(rows))
            sorted.push_back({rows[key.At].LocalAddr, rows[key.At].LocalPort});
        table.table = std::move(sorted);
        FUdpAddrs = table.dwNumEntries();
        return 0;
    }
    // The tables are read every 200 ms, so their counts are always recent here.
    int GetTcpStatistics(MIB_TCPSTATS& stats) override
    {
        std::string snmp;
        if (const int error = ReadWholeFile("/proc/net/snmp", snmp); error != 0)
            return error;
        MIB_TCPSTATS read;
        read.dwNumConns = FTcpConns;
        if (!ParseTcpStatistics(snmp, read))
            return ENODATA;
        stats = read;
        return 0;
    }
    int GetUdpStatistics(MIB_UDPSTATS& stats) override
    {
        std::string snmp;
        if (const int error = ReadWholeFile("/proc/net/snmp", snmp); error != 0)
            return error;
        MIB_UDPSTATS read;
        read.dwNumAddrs = FUdpAddrs;
        if (!ParseUdpStatistics(snmp, read))
            return ENODATA;
        stats = read;
        return 0;
    }

private:
    struct TRowKey {
        std::uint64_t Local, Remote;
        std::uint32_t At;
        bool operator<(const TRowKey& other) const
        {
            return std::tie(Local, Remote, At) < std::tie(other.Local, other.Remote, other.At);
        }
    };
    int Dump(int protocol, std::vector<TSocketDiagRow>& rows)
    {
        if (!FRowSource)
            return DumpAsBefore(FSocket, FSequence, protocol, rows);
        for (const TSocketDiagRow& row : protocol == IPPROTO_TCP ? FRowSource->TcpRows : FRowSource->UdpRows)
            rows.push_back(row);
        return 0;
    }
    static std::vector<TRowKey> SortedKeys(const std::vector<TSocketDiagRow>& rows)
    {
        std::vector<TRowKey> keys(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const TSocketDiagRow& r = rows[i];
            keys[i] = {std::uint64_t(ntohl(r.LocalAddr)) << 16 | ntohs(static_cast<std::uint16_t>(r.LocalPort)),
                std::uint64_t(ntohl(r.RemoteAddr)) << 16 | ntohs(static_cast<std::uint16_t>(r.RemotePort)),
                static_cast<std::uint32_t>(i)};
        }
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    FakeSocketDiag* FRowSource = nullptr;
    int FSocket = -1;
    std::uint32_t FSequence = 0;
    std::uint32_t FTcpConns = 0, FUdpAddrs = 0;
};

// One dump read to its end and thrown away: only the message headers are looked at, to find
// the end. The number of sockets in it.
long BareDump(int fd, std::uint32_t sequence, std::uint8_t family, std::uint8_t protocol, std::uint32_t states)
{
    struct {
        nlmsghdr Header;
        inet_diag_req_v2 Request;
    } request {};
    request.Header.nlmsg_len = sizeof request;
    request.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.Header.nlmsg_seq = sequence;
    request.Request.sdiag_family = family;
    request.Request.sdiag_protocol = protocol;
    request.Request.idiag_states = states;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return 0;
    alignas(nlmsghdr) static std::uint8_t buffer[64 * 1024];
    long sockets = 0;
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return sockets;
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, n); header = NLMSG_NEXT(header, n)) {
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR)
                return sockets;
            ++sockets;
        }
    }
}

std::vector<int> Sockets;
bool OwnNamespace = false;
int EmptyDiagSocket = -1;

void OpenSockets()
{
    rlimit limit {65536, 65536};
    setrlimit(RLIMIT_NOFILE, &limit);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 4096) != 0)
        return;
    socklen_t length = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    Sockets.push_back(listener);
    for (int i = 0; i < 3333; ++i) {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            break;
        Sockets.push_back(client);
        Sockets.push_back(accept(listener, nullptr, nullptr));
        const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in any = addr;
        any.sin_port = 0;
        bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof any);
        Sockets.push_back(udp);
    }
}

struct TCpuTime {
    double User = 0, System = 0;
};

TCpuTime ProcessCpu()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6, usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6};
}

constexpr int kShownMs = 5000;

// Runs the event loop for kShownMs and reports the process's CPU time meanwhile.
void MeasureShown(benchmark::State& state)
{
    const TCpuTime begin = ProcessCpu();
    QEventLoop loop;
    QTimer::singleShot(kShownMs, &loop, &QEventLoop::quit);
    loop.exec();
    const TCpuTime end = ProcessCpu();
    const double user = end.User - begin.User, system = end.System - begin.System;
    state.SetIterationTime(user + system);
    state.counters["core_percent"] = (user + system) / (kShownMs / 1000.0) * 100.0;
    state.counters["user_percent"] = user / (kShownMs / 1000.0) * 100.0;
    state.counters["sys_percent"] = system / (kShownMs / 1000.0) * 100.0;
}

enum class TWay { ProcAsBefore, DiagnosticsAsBefore, Diagnostics };

// One UDP socket of the namespace replaced by a new one on another port, so the next
// refresh finds the UDP table changed and repaints its list.
void ReplaceOneUdpSocket()
{
    static std::size_t next = 0;
    for (std::size_t tries = 0; tries < Sockets.size(); ++tries) {
        int& fd = Sockets[(next++) % Sockets.size()];
        int type = 0;
        socklen_t length = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM)
            continue;
        close(fd);
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        return;
    }
}

void BM_ConnectionsViewShown(benchmark::State& state, TWay way, bool churn)
{
    TProcTablesAsBefore proc;
    TDiagTablesAsBefore diagBefore;
    LinuxConnectionTables now;
    IConnectionTables& tables = way == TWay::ProcAsBefore ? static_cast<IConnectionTables&>(proc)
        : way == TWay::DiagnosticsAsBefore                ? static_cast<IConnectionTables&>(diagBefore)
                                                          : now;
    for (auto _ : state) {
        TSessionFrame frame(tables);
        frame.resize(900, 600);
        frame.show();
        QCoreApplication::processEvents();
        QTimer changes;
        changes.setInterval(200);
        QObject::connect(&changes, &QTimer::timeout, &ReplaceOneUdpSocket);
        if (churn)
            changes.start();
        MeasureShown(state);
        changes.stop();
        MIB_TCPTABLE tcp;
        tables.GetTcpTable(tcp);
        MIB_UDPTABLE udp;
        tables.GetUdpTable(udp);
        state.counters["sockets"] = double(tcp.dwNumEntries() + udp.dwNumEntries());
        state.counters["own_namespace"] = OwnNamespace;
        state.counters["netlink"] = way == TWay::Diagnostics ? now.UsesSocketDiag() : way == TWay::DiagnosticsAsBefore;
    }
}

// The kernel's states 1 to 12, as the program asks; before, every state including sockets
// that are only bound; "ss -tan" leaves out the half-open request sockets and asks for IPv6
// too.
constexpr std::uint32_t kTableStates = 0x1FFE;
constexpr std::uint32_t kAllStates = ~0u;
constexpr std::uint32_t kSsStates = 0xFFF & ~(1u << 12);

enum class TFloor { View, AsBefore, SsStyle, NoSockets };

void BM_KernelFloor(benchmark::State& state, TFloor floor)
{
    const bool ssStyle = floor == TFloor::SsStyle;
    if (floor == TFloor::NoSockets && EmptyDiagSocket < 0) {
        state.SkipWithError("no namespace of our own");
        return;
    }
    const int fd = floor == TFloor::NoSockets ? dup(EmptyDiagSocket)
                                              : socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    std::uint32_t sequence = 0;
    long dumps = 0, sockets = 0;
    auto refresh = [&] {
        sockets = 0;
        if (ssStyle) {
            for (std::uint8_t family : {AF_INET, AF_INET6}) {
                sockets += BareDump(fd, ++sequence, family, IPPROTO_TCP, kSsStates);
                sockets += BareDump(fd, ++sequence, family, IPPROTO_UDP, kSsStates);
                dumps += 2;
            }
        } else {
            const std::uint32_t states = floor == TFloor::AsBefore ? kAllStates : kTableStates;
            sockets += BareDump(fd, ++sequence, AF_INET, IPPROTO_TCP, states);
            sockets += BareDump(fd, ++sequence, AF_INET, IPPROTO_UDP, states);
            dumps += 2;
        }
    };
    for (auto _ : state) {
        dumps = 0;
        QTimer timer;
        timer.setInterval(200);
        QObject::connect(&timer, &QTimer::timeout, refresh);
        refresh();
        timer.start();
        MeasureShown(state);
        state.counters["dumps_per_s"] = dumps / (kShownMs / 1000.0);
        state.counters["sockets"] = double(sockets);
        state.counters["own_namespace"] = OwnNamespace;
    }
    close(fd);
}

// One bare dump's CPU time (user and kernel). Spaced: each after 200 ms of sleep, as the view
// asks, when the kernel's tables are no longer in the caches; else back to back.
void BM_OneBareDump(benchmark::State& state, int protocol, bool spaced, bool noSockets, std::uint32_t states)
{
    if (noSockets && EmptyDiagSocket < 0) {
        state.SkipWithError("no namespace of our own");
        return;
    }
    const int fd = noSockets ? dup(EmptyDiagSocket) : socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    std::uint32_t sequence = 0;
    long sockets = BareDump(fd, ++sequence, AF_INET, std::uint8_t(protocol), states);
    for (auto _ : state) {
        if (spaced)
            usleep(200 * 1000);
        const TCpuTime begin = ProcessCpu();
        sockets = BareDump(fd, ++sequence, AF_INET, std::uint8_t(protocol), states);
        const TCpuTime end = ProcessCpu();
        state.SetIterationTime(end.User - begin.User + end.System - begin.System);
    }
    state.counters["sockets"] = double(sockets);
    close(fd);
}

// Our own part of refreshing both tables, without the kernel: rows as the dumps hand them
// over (6,667 TCP and 3,333 UDP, in no order), made into the view's tables and compared
// with the last ones, the view not shown. With a change, one row's state flips before each.
void BM_OwnPartOfARefresh(benchmark::State& state, bool asBefore, bool change)
{
    FakeSocketDiag rows;
    for (std::uint32_t i = 0; i < 3333; ++i) {
        const std::uint32_t client = htons(std::uint16_t(40000 + i));
        const std::uint32_t loopback = htonl(INADDR_LOOPBACK), server = htons(5000);
        rows.TcpRows.push_back({1, loopback, client, loopback, server});
        rows.TcpRows.push_back({1, loopback, server, loopback, client});
        rows.UdpRows.push_back({7, loopback, htons(std::uint16_t(20000 + i)), 0, 0});
    }
    rows.TcpRows.push_back({10, htonl(INADDR_LOOPBACK), htons(5000), 0, 0});
    std::mt19937 random(16);
    std::shuffle(rows.TcpRows.begin(), rows.TcpRows.end(), random);
    std::shuffle(rows.UdpRows.begin(), rows.UdpRows.end(), random);
    TDiagTablesAsBefore before(&rows);
    LinuxConnectionTables now("/proc/net", &rows);
    TSessionFrame frame(asBefore ? static_cast<IConnectionTables&>(before) : now);
    for (auto _ : state) {
        if (change)
            rows.TcpRows[100].State = rows.TcpRows[100].State == 1 ? 8 : 1;
        frame.ConnsUpdateTimerExecute();
    }
}

enum class TTold { AllRows, OneShownRow, SpanNotShown };

void BM_UdpListTold(benchmark::State& state, TTold told)
{
    FakeConnectionTables tables;
    for (int port = 1000; port < 1000 + 3333; ++port)
        tables.UdpRows.push_back(FakeConnectionTables::UdpRow("127.0.0.1", port));
    TSessionFrame frame(tables);
    frame.resize(900, 600);
    frame.show();
    QCoreApplication::processEvents();
    TConnectionListModel& list = frame.UdpModel();
    for (auto _ : state) {
        if (told == TTold::AllRows)
            list.SetRowCount(3333);
        else if (told == TTold::OneShownRow)
            list.SetRowCount(3333, 3, 3);
        else
            list.SetRowCount(3333, 1000, 3000);
        QCoreApplication::processEvents();
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_OwnPartOfARefresh, unchanged_as_before, true, false)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK_CAPTURE(BM_OwnPartOfARefresh, unchanged, false, false)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK_CAPTURE(BM_OwnPartOfARefresh, one_change_as_before, true, true)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK_CAPTURE(BM_OwnPartOfARefresh, one_change, false, true)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK_CAPTURE(BM_UdpListTold, all_rows_as_before, TTold::AllRows)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK_CAPTURE(BM_UdpListTold, one_shown_row, TTold::OneShownRow)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK_CAPTURE(BM_UdpListTold, rows_1000_to_3000_not_shown, TTold::SpanNotShown)->Unit(benchmark::kMicrosecond)->Repetitions(3);

BENCHMARK_CAPTURE(BM_OneBareDump, tcp_every_200ms, IPPROTO_TCP, true, false, kTableStates)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3);
BENCHMARK_CAPTURE(BM_OneBareDump, tcp_all_states_every_200ms, IPPROTO_TCP, true, false, kAllStates)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3);
BENCHMARK_CAPTURE(BM_OneBareDump, udp_every_200ms, IPPROTO_UDP, true, false, kTableStates)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3);
BENCHMARK_CAPTURE(BM_OneBareDump, tcp_no_sockets_every_200ms, IPPROTO_TCP, true, true, kTableStates)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3);
BENCHMARK_CAPTURE(BM_OneBareDump, tcp_no_sockets_all_states_every_200ms, IPPROTO_TCP, true, true, kAllStates)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3);
BENCHMARK_CAPTURE(BM_OneBareDump, tcp_back_to_back, IPPROTO_TCP, false, false, kTableStates)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3);

BENCHMARK_CAPTURE(BM_ConnectionsViewShown, proc_as_before, TWay::ProcAsBefore, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(BM_ConnectionsViewShown, diagnostics_as_before, TWay::DiagnosticsAsBefore, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(BM_ConnectionsViewShown, diagnostics, TWay::Diagnostics, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(BM_ConnectionsViewShown, diagnostics_one_change_per_refresh, TWay::Diagnostics, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(BM_KernelFloor, kernel_floor, TFloor::View)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(BM_KernelFloor, kernel_floor_all_states, TFloor::AsBefore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(BM_KernelFloor, kernel_floor_ss, TFloor::SsStyle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(BM_KernelFloor, kernel_floor_no_sockets, TFloor::NoSockets)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

int main(int argc, char** argv)
{
    // Before any thread exists, so every thread of the program lives in the namespace.
    if (unshare(CLONE_NEWNET) == 0) {
        // A namespace that keeps no socket at all, for the floor of an empty machine; the
        // kernel's hash tables are the machine's in both.
        EmptyDiagSocket = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (unshare(CLONE_NEWNET) != 0)
            return 1;
        OwnNamespace = true;
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq lo {};
        std::strcpy(lo.ifr_name, "lo");
        ioctl(fd, SIOCGIFFLAGS, &lo);
        lo.ifr_flags |= IFF_UP;
        ioctl(fd, SIOCSIFFLAGS, &lo);
        close(fd);
    }
    OpenSockets();
    RunWidgetBenchmarks(argc, argv);
    for (int fd : Sockets)
        close(fd);
    return 0;
}
