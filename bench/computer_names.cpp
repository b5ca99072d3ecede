// Cost of the computer-name service's per-packet request, which the capture thread makes
// twice for every packet, while the resolver thread works off its queue. The scripted
// name service answers at once with nothing, so the resolver takes the lock as often as
// it can.
#include "platform/fake_MonotonicClock.h"
#include "platform/fake_NameLookup.h"
#include "resolution/ComputersResolution.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <mutex>

namespace {

constexpr IP4 kKnownBase = 0x0A000000;  // 10.0.0.0
constexpr IP4 kFreshBase = 0x14000000;  // 20.0.0.0
constexpr int kKnownComputers = 1000;

struct TBenchService {
    FakeNameLookup Lookup;
    FakeMonotonicClock Clock;
    CComputerResolutionSvc Svc {Lookup, Clock};

    TBenchService()
    {
        for (int i = 0; i < kKnownComputers; ++i)
            Svc.AddComputer(QStringLiteral("pc%1").arg(i), kKnownBase + static_cast<IP4>(i), 0);
    }
};

void BM_RequestIPKnown(benchmark::State& state)
{
    TBenchService bench;
    IP4 i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.Svc.RequestIP(kKnownBase + i));
        i = (i + 1) % kKnownComputers;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestIPKnown);

void BM_ComputerByIPKnownUnderLock(benchmark::State& state)
{
    TBenchService bench;
    IP4 i = 0;
    for (auto _ : state) {
        std::lock_guard guard(bench.Svc.Lock());
        benchmark::DoNotOptimize(bench.Svc.ComputerByIP(kKnownBase + i));
        i = (i + 1) % kKnownComputers;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputerByIPKnownUnderLock);

// Every call a new address: queued while there is room, dropped once the queue is full.
void BM_RequestIPNew(benchmark::State& state)
{
    TBenchService bench;
    IP4 next = kFreshBase;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.Svc.RequestIP(next++));
    state.SetItemsProcessed(state.iterations());
    state.counters["queued"] = static_cast<double>(bench.Svc.IPQueueCount());
}
BENCHMARK(BM_RequestIPNew);

// What one packet costs: a known and a new address, the resolver busy with the new ones.
void BM_RequestIPKnownAndNew(benchmark::State& state)
{
    TBenchService bench;
    IP4 i = 0;
    IP4 next = kFreshBase;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.Svc.RequestIP(kKnownBase + i));
        benchmark::DoNotOptimize(bench.Svc.RequestIP(next++));
        i = (i + 1) % kKnownComputers;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_RequestIPKnownAndNew);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
