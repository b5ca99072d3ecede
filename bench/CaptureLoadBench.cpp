// The capture path under load and at rest, on a veth pair between two network namespaces
// this program makes and removes itself (needs root). BM_ReplayFileServerMillion replays a
// file server's mix of a million frames and gives the capture thread's CPU per million
// frames beside three tcpdumps on the same link in the same run (every frame, -s 80, and
// only SMB1 segments); run it with --benchmark_repetitions for min and median. A sender in the client namespace
// writes distinct SMB requests as Ethernet frames addressed to no one, so the server's
// kernel drops them after the capture has seen them; tcpdump captures the same interface
// in the same run for comparison. Counters: frames sent and their rate, events in the
// live list, loss, the capture thread's CPU share, and tcpdump's figures.
#include "capture/MonitoringSvc.h"
#include "capture/MonitoringThread.h"

#include "net/IntrfcesSvc.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_NameLookup.h"
#include "resolution/ComputersResolution.h"
#include "tests/support/SmbPackets.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int Shell(const QString& command)
{
    return QProcess::execute("/bin/sh", {"-c", command});
}

// The two namespaces and the veth pair, for the program's life.
struct LoadNet {
    LoadNet() : Tag(QString::number(getpid() % 100000))
    {
        Server = "vbs-" + Tag;
        Client = "vbc-" + Tag;
        ServerLink = "bs-" + Tag;
        ClientLink = "bc-" + Tag;
        Ok = Shell(QString("ip netns add %1 && ip netns add %2 && ip link add %3 type veth peer name %4"
                           " && ip link set %3 netns %1 && ip link set %4 netns %2"
                           " && ip -n %1 addr add 10.99.0.1/24 dev %3 && ip -n %2 addr add 10.99.0.2/24 dev %4"
                           " && ip -n %1 link set %3 up && ip -n %2 link set %4 up && ip -n %1 link set lo up")
                       .arg(Server, Client, ServerLink, ClientLink))
            == 0;
    }
    ~LoadNet()
    {
        Shell(QString("ip netns del %1 2>/dev/null; ip netns del %2 2>/dev/null; true").arg(Server, Client));
    }
    static bool Enter(const QString& ns)
    {
        const int fd = open(("/run/netns/" + ns).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        return ok;
    }
    QString Tag, Server, Client, ServerLink, ClientLink;
    bool Ok = false;
};

LoadNet* gNet = nullptr;

LoadNet* Net() { return gNet && gNet->Ok ? gNet : nullptr; }

std::uint64_t ThreadCpuNanoseconds(int tid)
{
    QFile file(QString("/proc/self/task/%1/schedstat").arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().split(' ').value(0).toULongLong();
}

double WakeUps(int tid)
{
    QFile file(QString("/proc/self/task/%1/status").arg(tid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toDouble();
    }
    return -1;
}

// The capture side in the server namespace.
struct CaptureSide {
    CaptureSide()
    {
        const auto index = Table.AddAdapter(Net()->ServerLink);
        Table.AddAddress(index, 0x0A630001, 0xFFFFFF00);
        Interfaces = std::make_unique<TVestrelInterfaces>(Table);
        Interfaces->SetSelected(0, true);
        Computers = std::make_unique<CComputerResolutionSvc>(Lookup, Clock);
        Svc = std::make_unique<CMonitoringSvc>(Interfaces.get(), Computers.get(), nullptr);
    }
    FakeInterfaceTable Table;
    FakeNameLookup Lookup;
    FakeMonotonicClock Clock;
    std::unique_ptr<TVestrelInterfaces> Interfaces;
    std::unique_ptr<CComputerResolutionSvc> Computers;
    std::unique_ptr<CMonitoringSvc> Svc;
};

std::atomic<std::uint64_t> NextName {0};

// Sends distinct requests for `seconds` at `rate` frames/s (0: as fast as it can) from the
// client namespace. Returns the frames sent.
std::uint64_t Send(double seconds, double rate)
{
    std::uint64_t sent = 0;
    std::thread sender([&] {
        if (!LoadNet::Enter(Net()->Client))
            return;
        const int fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
        if (fd < 0)
            return;
        sockaddr_ll link {};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_IP);
        link.sll_ifindex = static_cast<int>(if_nametoindex(Net()->ClientLink.toLocal8Bit().constData()));
        bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof link);
        smbtest::Bytes frame {0x02, 0, 0, 0, 0, 0x99, 0x02, 0, 0, 0, 0, 0x02, 0x08, 0x00};
        const smbtest::Bytes packet = smbtest::TcpPacket(
            0x0A630002, 0x0A630001, 40000, 445, smbtest::SmbNameMessage(smbtest::kCreateDirectory, "\\d0000000000"));
        frame.insert(frame.end(), packet.begin(), packet.end());
        const auto digits = std::search(frame.begin(), frame.end(), packet.end() - 11, packet.end() - 1) - frame.begin();
        constexpr int kBatch = 32;
        std::vector<smbtest::Bytes> frames(kBatch, frame);
        std::vector<iovec> vectors(kBatch);
        std::vector<mmsghdr> messages(kBatch);
        for (int i = 0; i < kBatch; ++i) {
            vectors[i] = {frames[i].data(), frames[i].size()};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const auto begin = Clock::now();
        const auto end = begin + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (rate > 0) {
                const auto due = begin + std::chrono::duration<double>(sent / rate);
                while (Clock::now() < due) {
                }
            }
            for (int i = 0; i < kBatch; ++i) {
                std::uint64_t n = NextName++;
                for (int d = 9; d >= 0; --d, n /= 10)
                    frames[i][static_cast<std::size_t>(digits + d)] = static_cast<std::uint8_t>('0' + n % 10);
            }
            const int done = sendmmsg(fd, messages.data(), kBatch, 0);
            if (done > 0)
                sent += static_cast<std::uint64_t>(done);
        }
        close(fd);
    });
    // The main thread keeps handling posted records meanwhile, as the program's loop does.
    std::atomic<bool> done {false};
    std::thread joiner([&] {
        sender.join();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    joiner.join();
    return sent;
}

struct TcpdumpFigures {
    double received = 0, dropped = 0, captured = 0;
};

void CaptureRun(benchmark::State& state, double rate)
{
    if (!Net()) {
        state.SkipWithError("needs root to make network namespaces and packet sockets");
        return;
    }
    const double seconds = 2.0;
    for (auto _ : state) {
        if (!LoadNet::Enter(Net()->Server)) {
            state.SkipWithError("cannot enter the server namespace");
            return;
        }
        CaptureSide side;
        QProcess tcpdump;
        tcpdump.setProcessChannelMode(QProcess::MergedChannels);
        tcpdump.start("/usr/sbin/ip", {"netns", "exec", Net()->Server, "tcpdump", "-i", Net()->ServerLink, "-n", "-w",
                                       "/dev/null"});
        tcpdump.waitForReadyRead(3000); // "listening on ..."
        side.Svc->Start();
        while (side.Svc->Thread()->NativeThreadId() == 0)
            std::this_thread::yield();
        const int tid = side.Svc->Thread()->NativeThreadId();
        const std::uint64_t cpuBefore = ThreadCpuNanoseconds(tid);
        const auto begin = Clock::now();
        const std::uint64_t sent = Send(seconds, rate);
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        // Let the queues empty, then stop: Stop handles everything posted.
        const auto settle = Clock::now() + std::chrono::milliseconds(500);
        while (Clock::now() < settle)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const std::uint64_t cpu = ThreadCpuNanoseconds(tid) - cpuBefore;
        const double received = static_cast<double>(side.Svc->Thread()->PacketsReceived());
        const double dropped = static_cast<double>(side.Svc->Thread()->EventsDropped());
        side.Svc->Stop();
        tcpdump.terminate();
        tcpdump.waitForFinished(3000);
        const QString report = QString::fromLocal8Bit(tcpdump.readAll());
        TcpdumpFigures td;
        auto figure = [&](const char* what) {
            const auto match = QRegularExpression(QString("(\\d+) packets? %1").arg(what)).match(report);
            return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
        };
        td.captured = figure("captured");
        td.received = figure("received by filter");
        td.dropped = figure("dropped by kernel");

        const double events = side.Svc->Count();
        state.SetIterationTime(elapsed);
        state.counters["sent"] = static_cast<double>(sent);
        state.counters["sent_pps"] = sent / elapsed;
        state.counters["packets_seen"] = received;
        state.counters["events"] = events;
        state.counters["loss_pct"] = sent ? 100.0 * (static_cast<double>(sent) - events) / sent : 0;
        state.counters["queue_drops"] = dropped;
        state.counters["thread_cpu_pct"] = 100.0 * static_cast<double>(cpu) / 1e9 / (elapsed + 0.5);
        state.counters["tcpdump_captured"] = td.captured;
        state.counters["tcpdump_kernel_drops"] = td.dropped;
        state.counters["tcpdump_loss_pct"] = sent && td.captured >= 0 ? 100.0 * (sent - td.captured) / sent : -1;
    }
}

void BM_CaptureAt200kPps(benchmark::State& state) { CaptureRun(state, 200000); }
void BM_CaptureAtFullRate(benchmark::State& state) { CaptureRun(state, 0); }
BENCHMARK(BM_CaptureAt200kPps)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureAtFullRate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The replay of a busy file server: 1 % SMB requests (each naming a new folder), 60 % SMB
// file data (segments in the middle of long reads, no SMB header), the rest HTTP and DNS,
// 1,200-byte payloads, between twenty clients and a few servers.
struct FileServerMix {
    FileServerMix()
    {
        constexpr IP4 kServer = 0x0A630001;
        const smbtest::Bytes ether {0x02, 0, 0, 0, 0, 0x99, 0x02, 0, 0, 0, 0, 0x02, 0x08, 0x00};
        auto frame = [&](const smbtest::Bytes& packet) {
            smbtest::Bytes f = ether;
            f.insert(f.end(), packet.begin(), packet.end());
            return f;
        };
        const smbtest::Bytes data(1196, 0x5A); // behind the 4 bytes TcpPacket puts first
        for (int i = 0; i < 100; ++i) {
            const IP4 client = 0x0A63000A + static_cast<IP4>(i % 20);
            if (i == 0) {
                const smbtest::Bytes packet = smbtest::TcpPacket(
                    client, kServer, 40000, 445, smbtest::SmbNameMessage(smbtest::kCreateDirectory, "\\d0000000000"));
                Frames.push_back(frame(packet));
                NameDigits = static_cast<std::size_t>(
                    std::search(Frames[0].begin(), Frames[0].end(), packet.end() - 11, packet.end() - 1) - Frames[0].begin());
            } else if (i <= 60) {
                Frames.push_back(frame(smbtest::TcpPacket(kServer, client, 445, 40000, data)));
            } else if (i <= 80) {
                Frames.push_back(frame(smbtest::TcpPacket(client, 0x0A630101 + static_cast<IP4>(i % 10), 40001, 80, data)));
            } else {
                smbtest::Bytes udp = smbtest::UdpPacket(client, 0x0A630201, 40002, 53);
                udp.insert(udp.end(), 1200, 0x33);
                smbtest::PutWord16BE(udp, 2, static_cast<std::uint16_t>(udp.size()));
                smbtest::PutWord16BE(udp, 24, static_cast<std::uint16_t>(udp.size() - 20));
                Frames.push_back(frame(udp));
            }
        }
    }
    std::vector<smbtest::Bytes> Frames;
    std::size_t NameDigits = 0;
};

// Sends Total frames of the mix at Rate frames/s from the client namespace; the frames sent.
std::uint64_t ReplayMix(std::uint64_t total, double rate)
{
    std::uint64_t sent = 0;
    std::thread sender([&] {
        if (!LoadNet::Enter(Net()->Client))
            return;
        const int fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
        if (fd < 0)
            return;
        sockaddr_ll link {};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_IP);
        link.sll_ifindex = static_cast<int>(if_nametoindex(Net()->ClientLink.toLocal8Bit().constData()));
        bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof link);
        FileServerMix mix;
        const std::size_t batch = mix.Frames.size();
        std::vector<iovec> vectors(batch);
        std::vector<mmsghdr> messages(batch);
        for (std::size_t i = 0; i < batch; ++i) {
            vectors[i] = {mix.Frames[i].data(), mix.Frames[i].size()};
            messages[i] = {};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const auto begin = Clock::now();
        while (sent < total) {
            const auto due = begin + std::chrono::duration<double>(sent / rate);
            while (Clock::now() < due) {
            }
            std::uint64_t n = NextName++;
            for (int d = 9; d >= 0; --d, n /= 10)
                mix.Frames[0][mix.NameDigits + static_cast<std::size_t>(d)] = static_cast<std::uint8_t>('0' + n % 10);
            std::size_t done = 0;
            while (done < batch) {
                const int now = sendmmsg(fd, messages.data() + done, static_cast<unsigned>(batch - done), 0);
                if (now <= 0)
                    break;
                done += static_cast<std::size_t>(now);
            }
            sent += done;
        }
        close(fd);
    });
    std::atomic<bool> done {false};
    std::thread joiner([&] {
        sender.join();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    joiner.join();
    return sent;
}

std::uint64_t ProcessCpuNanoseconds(qint64 pid)
{
    QFile file(QString("/proc/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().split(' ').value(0).toULongLong();
}

// One tcpdump beside the capture, writing to /dev/null.
struct Tcpdump {
    explicit Tcpdump(const QStringList& options)
    {
        Process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments {"netns", "exec", Net()->Server, "tcpdump", "-i", Net()->ServerLink, "-n", "-w", "/dev/null"};
        Process.start("/usr/sbin/ip", arguments + options);
        Process.waitForReadyRead(3000); // "listening on ..."
    }
    // CPU so far; ip netns exec became tcpdump, so the pid is tcpdump's.
    std::uint64_t Cpu() const { return ProcessCpuNanoseconds(Process.processId()); }
    double Captured()
    {
        Process.terminate();
        Process.waitForFinished(3000);
        const auto match = QRegularExpression("(\\d+) packets? captured").match(QString::fromLocal8Bit(Process.readAll()));
        return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
    }
    QProcess Process;
};

void BM_ReplayFileServerMillion(benchmark::State& state)
{
    if (!Net()) {
        state.SkipWithError("needs root to make network namespaces and packet sockets");
        return;
    }
    constexpr std::uint64_t kFrames = 1000000;
    constexpr double kRate = 350000;
    for (auto _ : state) {
        if (!LoadNet::Enter(Net()->Server)) {
            state.SkipWithError("cannot enter the server namespace");
            return;
        }
        CaptureSide side;
        Tcpdump full({});
        Tcpdump first80({"-s", "80"});
        Tcpdump smbOnly({"tcp[((tcp[12]&0xf0)>>2)+4:4] = 0xff534d42 and (port 139 or port 445)"});
        side.Svc->Start();
        while (side.Svc->Thread()->NativeThreadId() == 0)
            std::this_thread::yield();
        const int tid = side.Svc->Thread()->NativeThreadId();
        const std::uint64_t cpuBefore = ThreadCpuNanoseconds(tid);
        const double wakeBefore = WakeUps(tid);
        const std::uint64_t fullBefore = full.Cpu(), first80Before = first80.Cpu(), smbBefore = smbOnly.Cpu();
        const auto begin = Clock::now();
        const std::uint64_t sent = ReplayMix(kFrames, kRate);
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        const auto settle = Clock::now() + std::chrono::milliseconds(500);
        while (Clock::now() < settle)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double perMillion = 1e6 / static_cast<double>(sent ? sent : 1) / 1e6; // ns -> ms per million frames
        const double cpu = static_cast<double>(ThreadCpuNanoseconds(tid) - cpuBefore) * perMillion;
        const double fullCpu = static_cast<double>(full.Cpu() - fullBefore) * perMillion;
        const double first80Cpu = static_cast<double>(first80.Cpu() - first80Before) * perMillion;
        const double smbCpu = static_cast<double>(smbOnly.Cpu() - smbBefore) * perMillion;
        const double received = static_cast<double>(side.Svc->Thread()->PacketsReceived());
        state.counters["wakeups"] = WakeUps(tid) - wakeBefore;
        side.Svc->Stop();
        const auto losses = side.Svc->CaptureLosses();
        state.SetIterationTime(elapsed);
        state.counters["sent"] = static_cast<double>(sent);
        state.counters["sent_pps"] = static_cast<double>(sent) / elapsed;
        state.counters["packets_seen"] = received;
        state.counters["events"] = side.Svc->Count();
        state.counters["events_expected"] = static_cast<double>(sent / 100);
        state.counters["kernel_drops"] = static_cast<double>(losses.KernelDrops);
        state.counters["event_drops"] = static_cast<double>(losses.EventsDropped);
        state.counters["cpu_ms_per_M"] = cpu;
        state.counters["tcpdump_full_ms_per_M"] = fullCpu;
        state.counters["tcpdump_s80_ms_per_M"] = first80Cpu;
        state.counters["tcpdump_smb_ms_per_M"] = smbCpu;
        state.counters["tcpdump_full_captured"] = full.Captured();
        state.counters["tcpdump_s80_captured"] = first80.Captured();
        state.counters["tcpdump_smb_captured"] = smbOnly.Captured();
    }
}
BENCHMARK(BM_ReplayFileServerMillion)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleCapture10s(benchmark::State& state)
{
    if (!Net()) {
        state.SkipWithError("needs root to make network namespaces and packet sockets");
        return;
    }
    for (auto _ : state) {
        LoadNet::Enter(Net()->Server);
        CaptureSide side;
        side.Svc->Start();
        while (side.Svc->Thread()->NativeThreadId() == 0)
            std::this_thread::yield();
        const int tid = side.Svc->Thread()->NativeThreadId();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::uint64_t before = ThreadCpuNanoseconds(tid);
        const auto begin = Clock::now();
        // The main thread waits in its event loop as the idle program does.
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        const std::uint64_t cpu = ThreadCpuNanoseconds(tid) - before;
        state.counters["packets_seen"] = static_cast<double>(side.Svc->Thread()->PacketsReceived());
        state.counters["wakeups"] = WakeUps(tid);
        side.Svc->Stop();
        state.SetIterationTime(elapsed);
        state.counters["thread_cpu_ms"] = static_cast<double>(cpu) / 1e6;
        state.counters["thread_cpu_pct"] = 100.0 * static_cast<double>(cpu) / 1e9 / elapsed;
    }
}
BENCHMARK(BM_IdleCapture10s)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (geteuid() == 0)
        gNet = new LoadNet;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete gNet;
    return 0;
}
