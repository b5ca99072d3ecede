// The connections view shown for five seconds over about 10,000 IPv4 sockets of this
// program (3,333 loopback connections, both ends, and 3,333 UDP sockets), in a network
// namespace of its own so that only those sockets are in the tables (needs root; without
// it the machine's tables are read). Counter: the process's CPU time (user and kernel)
// as a share of one core. "proc_as_before" reads the tables as the view did before: the
// /proc text, read again for each statistics refresh to count the connections;
// "diagnostics" is the program now.
#include "WidgetBenchmarks.h"
#include "platform/linux_ConnectionTables.h"
#include "platform/linux_FileText.h"
#include "ui/main/uSessionFrame.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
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

std::vector<int> Sockets;
bool OwnNamespace = false;

double ProcessCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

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

void BM_ConnectionsViewShown(benchmark::State& state, bool diagnostics)
{
    TProcTablesAsBefore before;
    LinuxConnectionTables now;
    IConnectionTables& tables = diagnostics ? static_cast<IConnectionTables&>(now) : before;
    for (auto _ : state) {
        TSessionFrame frame(tables);
        frame.resize(900, 600);
        frame.show();
        QCoreApplication::processEvents();
        const double begin = ProcessCpuSeconds();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = ProcessCpuSeconds() - begin;
        state.SetIterationTime(cpu);
        state.counters["core_percent"] = cpu / 5.0 * 100.0;
        MIB_TCPTABLE tcp;
        tables.GetTcpTable(tcp);
        MIB_UDPTABLE udp;
        tables.GetUdpTable(udp);
        state.counters["sockets"] = double(tcp.dwNumEntries() + udp.dwNumEntries());
        state.counters["own_namespace"] = OwnNamespace;
        state.counters["netlink"] = diagnostics ? now.UsesSocketDiag() : 0;
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_ConnectionsViewShown, proc_as_before, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(BM_ConnectionsViewShown, diagnostics, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

int main(int argc, char** argv)
{
    // Before any thread exists, so every thread of the program lives in the namespace.
    if (unshare(CLONE_NEWNET) == 0) {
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
