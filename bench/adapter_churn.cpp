// The built program capturing on one adapter of a machine where containers start and stop:
// 800 links present and 25 veth pairs a second made and deleted, each brought up and given
// an address as a container's host side is. The share of one core that the program's main
// thread uses over 10 s (goal: under 2 %), after 3 s to settle. Everything runs in a private
// network namespace that the benchmark makes and removes. Needs root.
#include "WidgetBenchmarks.h"
#include "support/BuiltProgram.h"
#include "support/NetnsLink.h"
#include "support/ProgramSettingsFile.h"
#include "support/VethNamespaces.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <thread>

#include <unistd.h>

namespace {

// Each veth pair is two links, so 400 pairs give 800 links.
constexpr int kPresentPairs = 400; // 800 links
constexpr int kPairsPerSecond = 25;
constexpr auto kSettle = std::chrono::seconds(3);
constexpr auto kWatch = std::chrono::seconds(10);

// CPU time of one thread of a process, in milliseconds.
double ThreadCpuMs(qint64 pid, qint64 tid)
{
    QFile stat(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields are split after the last ')', because the command name may contain spaces, and + 2
    // skips ") ". In the resulting list, index 11 is user time and index 12 is system time, both
    // in clock ticks. For example, 250 ticks at 100 ticks per second gives 2500 ms. An unreadable
    // file returns 0.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 12)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Feeds "ip -batch" in the namespace: one pair made every 1/25 s, each deleted a second later.
class TChurn {
public:
    // ip reads commands from stdin inside the namespace, and -force keeps it going past a failed
    // command. The thread starts only if popen succeeded, which Running reports.
    explicit TChurn(const QString& ns)
        : FIp(::popen(QStringLiteral("/usr/sbin/ip -n %1 -force -batch -").arg(ns).toLocal8Bit().constData(), "w"))
    {
        if (FIp)
            FThread = std::thread([this] { Run(); });
    }
    ~TChurn() { Stop(); }
    TChurn(const TChurn&) = delete;
    TChurn& operator=(const TChurn&) = delete;

    bool Running() const { return FIp != nullptr; }
    int Made() const { return FMade.load(); }
    // The thread is joined before the pipe is closed, so Run never writes to a closed FILE. A
    // second call finds the thread unjoinable and FIp null, and does nothing.
    void Stop()
    {
        FDone = true;
        if (FThread.joinable())
            FThread.join();
        if (FIp)
            ::pclose(FIp);
        FIp = nullptr;
    }

private:
    void Run()
    {
        // The period is 1000000 / 25 = 40000 µs. Sleeping until an absolute time keeps lateness in
        // one step from shifting all the later ones.
        const auto period = std::chrono::microseconds(1000000 / kPairsPerSecond);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; !FDone; ++i) {
            std::fprintf(FIp, "link add ch%d type veth peer name ch%dp\nlink set ch%d up\nlink set ch%dp up\n"
                              "addr add 10.%d.%d.1/30 dev ch%d\n",
                         i % 1000, i % 1000, i % 1000, i % 1000, 100 + i / 250 % 50, i % 250, i % 1000);
            // From step 25 onward, each step deletes the pair made 25 steps (one second) earlier.
            // About 25 churn pairs therefore exist at any time, since deleting one end of a veth
            // pair removes its peer.
            if (i >= kPairsPerSecond)
                std::fprintf(FIp, "link del ch%d\n", (i - kPairsPerSecond) % 1000);
            // Flushing hands each step to ip at once, instead of when the stdio buffer fills.
            std::fflush(FIp);
            ++FMade;
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    std::FILE* FIp;
    std::thread FThread;
    std::atomic<bool> FDone {false};
    // FMade is read from the benchmark thread while Run increments it, so it is atomic.
    std::atomic<int> FMade {0};
};

void BM_AdapterChurnMainThread(benchmark::State& state)
{
    if (::geteuid() != 0) {
        state.SkipWithError("needs root: a network namespace and veth pairs");
        return;
    }
    for (auto _ : state) {
        TVethNamespaces net {"vbs-", "vbc-", "bs", "bc"};
        if (!net.Make({"10.97.0.1/24"}, {"10.97.0.2/24"})) {
            state.SkipWithError("the namespaces could not be made");
            return;
        }
        QTemporaryDir work;
        QFile batch(work.filePath("links"));
        if (!batch.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no batch file");
            return;
        }
        // All 400 pairs are made by one ip call before the program starts, so they are already
        // present when it begins capturing.
        for (int i = 0; i < kPresentPairs; ++i)
            batch.write(QStringLiteral("link add st%1 type veth peer name st%1p\nlink set st%1 up\nlink set st%1p up\n")
                            .arg(i).toLatin1());
        batch.close();
        if (Shell(QStringLiteral("ip -n %1 -batch %2").arg(net.Server, batch.fileName())) != 0) {
            state.SkipWithError("the links could not be made");
            return;
        }
        QProcess program;
        TStopOnExit stop(program);
        if (!WriteSettingsFile(work.path(), CaptureAtStartupSettings(work.filePath("data/capture.log"), {net.ServerLink}).toUtf8())
            || !StartProgram(program, QProcessEnvironment::systemEnvironment(), QStringLiteral("offscreen"), work.path(),
                             net.Server)) {
            state.SkipWithError("the program did not start");
            return;
        }
        TChurn churn(net.Server);
        if (!churn.Running()) {
            state.SkipWithError("ip -batch did not start");
            return;
        }
        // The settle wait keeps start-up work out of the watched interval. Start-up CPU time is
        // reported separately as start_up_cpu_ms.
        std::this_thread::sleep_for(kSettle);
        const qint64 pid = program.processId();
        // The main thread's tid on Linux equals the process id, so pid is passed for both.
        const double before = ThreadCpuMs(pid, pid);
        const int madeBefore = churn.Made();
        std::this_thread::sleep_for(kWatch);
        const double after = ThreadCpuMs(pid, pid);
        // Only pairs made during the watch are counted, which comes to about 250 at 25 a second
        // over 10 s.
        const int made = churn.Made() - madeBefore;
        churn.Stop();
        if (program.state() != QProcess::Running) {
            state.SkipWithError("the program ended while watched");
            return;
        }
        const double seconds = std::chrono::duration<double>(kWatch).count();
        const double cpuMs = after - before;
        // The iteration time is the main thread's CPU time, not wall time. For example, 150 ms of
        // CPU over the 10 s watch gives 1.5 % of a core.
        state.SetIterationTime(cpuMs / 1e3);
        state.counters["main_thread_cpu_ms"] = cpuMs;
        state.counters["main_thread_core_percent"] = cpuMs / (seconds * 1e3) * 100.0;
        state.counters["pairs_per_second"] = made / seconds;
        state.counters["start_up_cpu_ms"] = before; // shows the program really ran
    }
}

} // namespace

// Each of the three repetitions makes fresh namespaces, links and a fresh program run.
BENCHMARK(BM_AdapterChurnMainThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

int main(int argc, char** argv)
{
    RunWidgetBenchmarks(argc, argv);
    return 0;
}
