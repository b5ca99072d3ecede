// The capture path under load and at rest, on a veth pair between two network namespaces
// this program makes and removes itself (needs root). BM_ReplayFileServerMillion replays a
// file server's mix of a million frames and gives the capture thread's CPU per million
// frames beside three tcpdumps on the same link in the same run (every frame, -s 80, and
// only SMB1 segments); run it with --benchmark_repetitions for min and median (and
// --benchmark_enable_random_interleaving to mix the variants). Its variants capture in
// blocks (immediate_snap:0, the program's way) or in immediate mode with slots of that many
// bytes, in a ring of ring_mib MiB. A sender in the client namespace
// writes distinct SMB requests as Ethernet frames addressed to no one, so the server's
// kernel drops them after the capture has seen them; tcpdump captures the same interface
// in the same run for comparison. Counters: frames sent and their rate, events in the
// live list, loss, the capture thread's CPU share, and tcpdump's figures.
#include "capture/MonitoringSvc.h"
#include "capture/MonitoringThread.h"

#include "net/IntrfcesSvc.h"
#include "platform/fake_MonotonicClock.h"
#include "platform/linux_PacketSocket.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_NameLookup.h"
#include "resolution/ComputersResolution.h"
#include "support/BridgeOfPorts.h"
#include "support/BuiltProgram.h"
#include "support/CaptureLogLines.h"
#include "support/NetnsLink.h"
#include "support/ProgramSettingsFile.h"
#include "support/SmbPackets.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QProcess>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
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
    QString Tag, Server, Client, ServerLink, ClientLink;
    bool Ok = false;
};

LoadNet* gNet = nullptr;

LoadNet* Net() { return gNet && gNet->Ok ? gNet : nullptr; }

// The namespaces, or the benchmark skipped for want of them.
bool NetOrSkip(benchmark::State& state)
{
    if (Net())
        return true;
    state.SkipWithError("needs root to make network namespaces and packet sockets");
    return false;
}

// The calling thread in the server namespace, or the benchmark skipped.
bool EnterServerOrSkip(benchmark::State& state)
{
    if (EnterNetns(Net()->Server))
        return true;
    state.SkipWithError("cannot enter the server namespace");
    return false;
}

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

// The capture side in the server namespace, capturing on Adapters (the server's end of the
// pair when none are named).
struct CaptureSide {
    explicit CaptureSide(LinuxPacketCapture::TOptions options = {}, QStringList adapters = {}) : Capture(options)
    {
        if (adapters.isEmpty())
            adapters << Net()->ServerLink;
        for (const QString& adapter : adapters) {
            const auto index = Table.AddAdapter(adapter);
            Table.AddAddress(index, 0x0A630001 + index, 0xFFFFFF00);
        }
        Interfaces = std::make_unique<TVestrelInterfaces>(Table);
        for (int i = 0; i < Interfaces->Count(); ++i)
            Interfaces->SetSelected(i, true);
        Computers = std::make_unique<CComputerResolutionSvc>(Lookup, Clock);
        TMonitoringPlatform platform;
        platform.Capture = &Capture;
        Svc = std::make_unique<CMonitoringSvc>(Interfaces.get(), Computers.get(), nullptr, platform);
    }
    LinuxPacketCapture Capture;
    FakeInterfaceTable Table;
    FakeNameLookup Lookup;
    FakeMonotonicClock Clock;
    std::unique_ptr<TVestrelInterfaces> Interfaces;
    std::unique_ptr<CComputerResolutionSvc> Computers;
    std::unique_ptr<CMonitoringSvc> Svc;

    // Starts the capture; its thread's id once it runs.
    int Start()
    {
        Svc->Start();
        while (Svc->Thread()->NativeThreadId() == 0)
            std::this_thread::yield();
        return Svc->Thread()->NativeThreadId();
    }
};

// The kernel's drops summed over the adapters captured.
double KernelDropsOfAll(const CMonitoringSvc::TCaptureLosses& losses)
{
    double dropped = 0;
    for (const TAdapterDrops& adapter : losses.KernelDrops)
        dropped += static_cast<double>(adapter.Dropped);
    return dropped;
}

// The main thread handles posted records meanwhile, as the program's loop does.
void JoinHandlingEvents(std::thread& worker)
{
    std::atomic<bool> done {false};
    std::thread joiner([&] {
        worker.join();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    joiner.join();
}

void HandleEventsFor(std::chrono::milliseconds span)
{
    const auto end = Clock::now() + span;
    while (Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One message per frame, for sendmmsg; vectors holds what they point at.
std::vector<mmsghdr> Messages(std::vector<smbtest::Bytes>& frames, std::vector<iovec>& vectors)
{
    vectors.resize(frames.size());
    std::vector<mmsghdr> messages(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        vectors[i] = {frames[i].data(), frames[i].size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    return messages;
}

std::atomic<std::uint64_t> NextName {0};

// Writes the next name's ten digits at `at`, so no two requests name the same folder.
void NameNext(smbtest::Bytes& frame, std::size_t at)
{
    std::uint64_t n = NextName++;
    for (int d = 9; d >= 0; --d, n /= 10)
        frame[at + static_cast<std::size_t>(d)] = static_cast<std::uint8_t>('0' + n % 10);
}

// A frame socket on the client end for the calling thread, moved into the client
// namespace; below 0 when none could be had.
int ClientFrameSocket()
{
    if (!EnterNetns(Net()->Client))
        return -1;
    return OpenFrameSocket(Net()->ClientLink);
}

// Sends distinct requests for `seconds` at `rate` frames/s in all (0: as fast as they can)
// from the client namespace, from Senders threads on CPUs of their own, so the receiving
// kernel stamps their frames on several CPUs at once. Returns the frames sent.
std::uint64_t Send(double seconds, double rate, int senders = 1)
{
    std::atomic<std::uint64_t> total {0};
    auto sendOnCpu = [&](int cpu) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu % static_cast<int>(std::thread::hardware_concurrency()), &set);
        sched_setaffinity(0, sizeof set, &set);
        const int fd = ClientFrameSocket();
        if (fd < 0)
            return;
        const smbtest::Bytes packet = smbtest::TcpPacket(
            0x0A630002, 0x0A630001, 40000, 445, smbtest::SmbNameMessage(smbtest::kCreateDirectory, "\\d0000000000"));
        const smbtest::Bytes frame = EthernetFrame(packet);
        const auto digits = std::search(frame.begin(), frame.end(), packet.end() - 11, packet.end() - 1) - frame.begin();
        constexpr int kBatch = 32;
        std::vector<smbtest::Bytes> frames(kBatch, frame);
        std::vector<iovec> vectors;
        std::vector<mmsghdr> messages = Messages(frames, vectors);
        const double ownRate = rate / senders;
        std::uint64_t sent = 0;
        const auto begin = Clock::now();
        const auto end = begin + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (ownRate > 0) {
                const auto due = begin + std::chrono::duration<double>(sent / ownRate);
                while (Clock::now() < due) {
                }
            }
            for (int i = 0; i < kBatch; ++i) {
                NameNext(frames[i], static_cast<std::size_t>(digits));
            }
            const int done = sendmmsg(fd, messages.data(), kBatch, 0);
            if (done > 0)
                sent += static_cast<std::uint64_t>(done);
        }
        total += sent;
        close(fd);
    };
    std::thread all([&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < senders; ++i)
            threads.emplace_back(sendOnCpu, 2 * i + 1);
        for (std::thread& thread : threads)
            thread.join();
    });
    JoinHandlingEvents(all);
    return total;
}

// One of the figures tcpdump gives at its end; -1 when it gave none.
double TcpdumpFigure(const QString& report, const char* what)
{
    const auto match = QRegularExpression(QString("(\\d+) packets? %1").arg(what)).match(report);
    return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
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
    // Ends it; what it says at the end.
    QString Finish()
    {
        Process.terminate();
        Process.waitForFinished(3000);
        return QString::fromLocal8Bit(Process.readAll());
    }
    double Captured() { return TcpdumpFigure(Finish(), "captured"); }
    QProcess Process;
};

struct TcpdumpFigures {
    double received = 0, dropped = 0, captured = 0;
};

// A bridge in the server namespace with the server's end of the pair as its port, for as
// long as it lives: every frame the client sends is seen on the port and on the bridge.
struct BridgeOverServerLink {
    BridgeOverServerLink() : Name("bb-" + Net()->Tag)
    {
        Ok = Shell(QString("ip -n %1 link add %2 type bridge && ip -n %1 link set %3 master %2"
                           " && ip -n %1 addr add 10.99.1.1/24 dev %2 && ip -n %1 link set %2 up")
                       .arg(Net()->Server, Name, Net()->ServerLink))
            == 0;
    }
    ~BridgeOverServerLink() { Shell(QString("ip -n %1 link del %2 2>/dev/null; true").arg(Net()->Server, Name)); }
    QString Name;
    bool Ok = false;
};

// Distinct requests at Rate frames/s (0: as fast as they go) for two seconds, captured on
// Adapters (the server's end of the pair when none are named). Every request must be one
// event however many of the adapters see it.
void CaptureRun(benchmark::State& state, double rate, const QStringList& adapters = {}, int senders = 1)
{
    if (!NetOrSkip(state))
        return;
    const double seconds = 2.0;
    for (auto _ : state) {
        if (!EnterServerOrSkip(state))
            return;
        CaptureSide side({}, adapters);
        Tcpdump tcpdump({});
        const int tid = side.Start();
        const std::uint64_t cpuBefore = ThreadCpuNanoseconds(tid);
        const auto begin = Clock::now();
        const std::uint64_t sent = Send(seconds, rate, senders);
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        // Let the queues empty, then stop: Stop handles everything posted.
        HandleEventsFor(std::chrono::milliseconds(500));
        const std::uint64_t cpu = ThreadCpuNanoseconds(tid) - cpuBefore;
        const double received = static_cast<double>(side.Svc->Thread()->PacketsReceived());
        const double dropped = static_cast<double>(side.Svc->Thread()->EventsDropped());
        side.Svc->Stop();
        const QString report = tcpdump.Finish();
        TcpdumpFigures td;
        td.captured = TcpdumpFigure(report, "captured");
        td.received = TcpdumpFigure(report, "received by filter");
        td.dropped = TcpdumpFigure(report, "dropped by kernel");

        const double events = side.Svc->Count();
        state.SetIterationTime(elapsed);
        state.counters["adapters"] = side.Interfaces->Count();
        state.counters["kernel_drops"] = KernelDropsOfAll(side.Svc->CaptureLosses());
        state.counters["sent"] = static_cast<double>(sent);
        state.counters["sent_pps"] = sent / elapsed;
        state.counters["packets_seen"] = received;
        state.counters["events"] = events;
        state.counters["loss_pct"] = sent ? 100.0 * std::max(0.0, static_cast<double>(sent) - events) / sent : 0;
        state.counters["doubled"] = std::max(0.0, events - static_cast<double>(sent));
        state.counters["queue_drops"] = dropped;
        state.counters["thread_cpu_pct"] = 100.0 * static_cast<double>(cpu) / 1e9 / (elapsed + 0.5);
        state.counters["tcpdump_captured"] = td.captured;
        state.counters["tcpdump_kernel_drops"] = td.dropped;
        state.counters["tcpdump_loss_pct"] = sent && td.captured >= 0 ? 100.0 * (sent - td.captured) / sent : -1;
    }
}

void BM_CaptureAt200kPps(benchmark::State& state) { CaptureRun(state, 200000); }
void BM_CaptureAt300kPps(benchmark::State& state) { CaptureRun(state, 300000); }
void BM_CaptureAtFullRate(benchmark::State& state) { CaptureRun(state, 0); }
// A bridge and its port both selected: each frame reaches the capture thread twice, and the
// two senders' frames are stamped between the copies of each other's.
void BM_BridgeAndPortAt200kPps(benchmark::State& state)
{
    if (!NetOrSkip(state))
        return;
    BridgeOverServerLink bridge;
    if (!bridge.Ok) {
        state.SkipWithError("cannot make the bridge");
        return;
    }
    CaptureRun(state, 200000, {bridge.Name, Net()->ServerLink}, 2);
}
BENCHMARK(BM_CaptureAt200kPps)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureAt300kPps)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeAndPortAt200kPps)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureAtFullRate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The program itself on a bridge and its three ports, all selected, stopped (SIGSTOP) while
// four senders on four CPUs send 4 x 20,000 requests to the bridge and for half a second
// after, then continued: every capture is then as far behind as its kernel ring, the
// bridge's (which sees every request) furthest. Each request must be one line of the
// capture log. Counters: requests, lines, missing and doubled.
void BM_ProgramStalledOnBridgeAndThreePorts(benchmark::State& state)
{
    if (!NetOrSkip(state))
        return;
    if (!QFileInfo::exists(ProgramPath())) {
        state.SkipWithError("the program is not built");
        return;
    }
    constexpr int kEach = 20000;
    for (auto _ : state) {
        TPeerNamespace second("b"), third("c");
        const QString bridge = "bt-" + Net()->Tag;
        const bool made = second.Make(Net()->Server, "10.99.0.3/24") && third.Make(Net()->Server, "10.99.0.4/24")
            && MakeBridge(Net()->Server, bridge, {Net()->ServerLink, second.Port, third.Port})
            && Shell(QString("ip -n %1 link set %2 address 02:00:00:00:00:99 && ip -n %1 addr add 10.99.2.1/24 dev %2"
                             " && ip -n %1 addr add 10.99.2.3/32 dev %3 && ip -n %1 addr add 10.99.2.4/32 dev %4")
                         .arg(Net()->Server, bridge, second.Port, third.Port))
                == 0;
        struct TUnbridge {
            QString Command;
            ~TUnbridge() { Shell(Command); }
        } unbridge {QString("ip -n %1 link del %2 2>/dev/null; true").arg(Net()->Server, bridge)};
        if (!made) {
            state.SkipWithError("cannot make the bridge and its ports");
            return;
        }
        QTemporaryDir home;
        const QString log = home.filePath("data/capture.log");
        QProcess program;
        TStopOnExit stopOnExit(program);
        if (!WriteSettingsFile(home.path(), CaptureAtStartupSettings(log, {bridge, Net()->ServerLink, second.Port, third.Port}).toUtf8())
            || !StartProgram(program, QProcessEnvironment::systemEnvironment(), "offscreen", home.path(), Net()->Server)) {
            state.SkipWithError("the program did not start");
            return;
        }
        const auto readLog = [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const auto waitForLines = [&](const QStringList& wanted, std::chrono::seconds limit) {
            const auto end = Clock::now() + limit;
            while (Clock::now() < end && program.state() == QProcess::Running) {
                const auto lines = LinesByName(readLog());
                if (CountOnce(lines, wanted).Missing == 0)
                    return true;
                QThread::msleep(50);
            }
            return false;
        };
        bool capturing = false;
        for (int probe = 0; probe < 100 && !capturing; ++probe) {
            const QString name = QString("\\probe%1").arg(probe);
            SendFrames(Net()->Client, Net()->ClientLink,
                       {EthernetFrame(smbtest::TcpPacket(0x0A630002, 0x0A630001, 40000, 445, smbtest::SmbNameMessage(smbtest::kCreateDirectory, name)))});
            capturing = waitForLines({name}, std::chrono::seconds(1));
        }
        if (!capturing) {
            state.SkipWithError("the program did not capture");
            return;
        }
        QStringList names;
        const std::vector<TFrameSender> senders {
            {Net()->Client, Net()->ClientLink, NumberedRequests("\\s0-", kEach, 0x0A630002, 0x0A630001, names)},
            {Net()->Client, Net()->ClientLink, NumberedRequests("\\s1-", kEach, 0x0A630002, 0x0A630001, names)},
            {second.Ns, second.Link, NumberedRequests("\\s2-", kEach, 0x0A630003, 0x0A630001, names)},
            {third.Ns, third.Link, NumberedRequests("\\s3-", kEach, 0x0A630004, 0x0A630001, names)}};
        const auto begin = Clock::now();
        SendWhileStopped(senders, static_cast<pid_t>(program.processId()), kEach / 2, std::chrono::milliseconds(500));
        waitForLines(names, std::chrono::seconds(30));
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        QThread::msleep(500); // a late copy would be in by now
        program.terminate();
        program.waitForFinished(15000);
        const auto lines = LinesByName(readLog());
        const TOnceCount count = CountOnce(lines, names);
        state.SetIterationTime(elapsed);
        state.counters["requests"] = names.size();
        state.counters["missing"] = count.Missing;
        state.counters["doubled"] = count.Doubled;
    }
}
BENCHMARK(BM_ProgramStalledOnBridgeAndThreePorts)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The replay of a busy file server: 1 % SMB requests (each naming a new folder), 60 % SMB
// file data (segments in the middle of long reads, no SMB header), the rest HTTP and DNS,
// 1,200-byte payloads, between twenty clients and a few servers.
struct FileServerMix {
    FileServerMix()
    {
        constexpr IP4 kServer = 0x0A630001;
        const smbtest::Bytes data(1196, 0x5A); // behind the 4 bytes TcpPacket puts first
        for (int i = 0; i < 100; ++i) {
            const IP4 client = 0x0A63000A + static_cast<IP4>(i % 20);
            if (i == 0) {
                const smbtest::Bytes packet = smbtest::TcpPacket(
                    client, kServer, 40000, 445, smbtest::SmbNameMessage(smbtest::kCreateDirectory, "\\d0000000000"));
                Frames.push_back(EthernetFrame(packet));
                NameDigits = static_cast<std::size_t>(
                    std::search(Frames[0].begin(), Frames[0].end(), packet.end() - 11, packet.end() - 1) - Frames[0].begin());
            } else if (i <= 60) {
                Frames.push_back(EthernetFrame(smbtest::TcpPacket(kServer, client, 445, 40000, data)));
            } else if (i <= 80) {
                Frames.push_back(EthernetFrame(smbtest::TcpPacket(client, 0x0A630101 + static_cast<IP4>(i % 10), 40001, 80, data)));
            } else {
                smbtest::Bytes udp = smbtest::UdpPacket(client, 0x0A630201, 40002, 53);
                udp.insert(udp.end(), 1200, 0x33);
                smbtest::PutWord16BE(udp, 2, static_cast<std::uint16_t>(udp.size()));
                smbtest::PutWord16BE(udp, 24, static_cast<std::uint16_t>(udp.size() - 20));
                Frames.push_back(EthernetFrame(udp));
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
        const int fd = ClientFrameSocket();
        if (fd < 0)
            return;
        FileServerMix mix;
        const std::size_t batch = mix.Frames.size();
        std::vector<iovec> vectors;
        std::vector<mmsghdr> messages = Messages(mix.Frames, vectors);
        const auto begin = Clock::now();
        while (sent < total) {
            const auto due = begin + std::chrono::duration<double>(sent / rate);
            while (Clock::now() < due) {
            }
            NameNext(mix.Frames[0], mix.NameDigits);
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
    JoinHandlingEvents(sender);
    return sent;
}

void BM_ReplayFileServerMillion(benchmark::State& state)
{
    if (!NetOrSkip(state))
        return;
    constexpr std::uint64_t kFrames = 1000000;
    constexpr double kRate = 350000;
    // Arguments: 0 for blocks, else immediate mode with slots of that many bytes; ring MiB.
    LinuxPacketCapture::TOptions options;
    options.Immediate = state.range(0) != 0;
    if (options.Immediate)
        options.SnapBytes = static_cast<int>(state.range(0));
    options.BufferBytes = static_cast<int>(state.range(1)) * 1024 * 1024;
    for (auto _ : state) {
        if (!EnterServerOrSkip(state))
            return;
        CaptureSide side(options);
        Tcpdump full({});
        Tcpdump first80({"-s", "80"});
        Tcpdump smbOnly({"tcp[((tcp[12]&0xf0)>>2)+4:4] = 0xff534d42 and (port 139 or port 445)"});
        const int tid = side.Start();
        const std::uint64_t cpuBefore = ThreadCpuNanoseconds(tid);
        const double wakeBefore = WakeUps(tid);
        const std::uint64_t fullBefore = full.Cpu(), first80Before = first80.Cpu(), smbBefore = smbOnly.Cpu();
        const auto begin = Clock::now();
        const std::uint64_t sent = ReplayMix(kFrames, kRate);
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        HandleEventsFor(std::chrono::milliseconds(500));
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
        state.counters["kernel_drops"] = KernelDropsOfAll(losses);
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
BENCHMARK(BM_ReplayFileServerMillion)
    ->ArgNames({"immediate_snap", "ring_mib"})
    ->Args({0, 32})
    ->Args({2048, 32})
    ->Args({4096, 32})
    ->Args({4096, 64})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleCapture10s(benchmark::State& state)
{
    if (!NetOrSkip(state))
        return;
    for (auto _ : state) {
        EnterNetns(Net()->Server);
        CaptureSide side;
        const int tid = side.Start();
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
