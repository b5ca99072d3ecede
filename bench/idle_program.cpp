// The built program left alone in the live view, no capture and no traffic: its CPU time
// over 20 s as a share of one core, and how often its threads woke, the main thread apart.
// The program runs offscreen with its settings in a folder of its own, after 3 s to settle.
// The program wakes when the kernel announces a change of its namespace's adapters (as it
// must, to follow them): where other programs make links meanwhile, run this inside a quiet
// namespace of its own (ip netns exec) to measure the program alone.
#include "WidgetBenchmarks.h"
#include "support/BuiltProgram.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <unistd.h>

namespace {

struct TProcessUse {
    double CpuMs = 0;
    long long Wakeups = 0;      // every thread's switches, waits and preemptions alike
    long long MainWakeups = 0;  // the main thread's
};

long long Switches(const QString& statusPath)
{
    QFile file(statusPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    long long switches = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
            switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    return switches;
}

TProcessUse UseOf(qint64 pid)
{
    TProcessUse use;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            use.CpuMs = double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const long long switches = Switches(tasks.filePath(task + QStringLiteral("/status")));
        use.Wakeups += switches;
        if (task.toLongLong() == pid)
            use.MainWakeups = switches;
    }
    return use;
}

void BM_IdleInTheLiveView(benchmark::State& state)
{
    constexpr auto kSettle = std::chrono::seconds(3);
    constexpr auto kWatch = std::chrono::seconds(20);
    for (auto _ : state) {
        QTemporaryDir home;
        QProcess program;
        program.setProcessEnvironment(ProgramEnvironment(QProcessEnvironment::systemEnvironment(),
            QStringLiteral("offscreen"), QDir(home.path())));
        program.setProgram(ProgramPath());
        program.start();
        TStopOnExit stop(program);
        if (!program.waitForStarted()) {
            state.SkipWithError("the program did not start");
            return;
        }
        std::this_thread::sleep_for(kSettle);
        const TProcessUse before = UseOf(program.processId());
        std::this_thread::sleep_for(kWatch);
        const TProcessUse after = UseOf(program.processId());
        if (program.state() != QProcess::Running) {
            state.SkipWithError("the program ended while watched");
            return;
        }
        const double seconds = std::chrono::duration<double>(kWatch).count();
        const double cpuMs = after.CpuMs - before.CpuMs;
        state.SetIterationTime(cpuMs / 1e3);
        state.counters["cpu_ms"] = cpuMs;
        state.counters["start_up_cpu_ms"] = before.CpuMs;  // shows the program really ran
        state.counters["core_percent"] = cpuMs / (seconds * 1e3) * 100.0;
        state.counters["wakeups"] = double(after.Wakeups - before.Wakeups);
        state.counters["main_thread_wakeups"] = double(after.MainWakeups - before.MainWakeups);
    }
}

} // namespace

BENCHMARK(BM_IdleInTheLiveView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

int main(int argc, char** argv)
{
    RunWidgetBenchmarks(argc, argv);
    return 0;
}
