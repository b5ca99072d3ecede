// The find over a large live list, and the per-row questions the live view asks while it
// paints: InFilter and IsFoundItem.
#include "filtering/FilteringSvc.h"
#include "filtering/FindItems.h"

#include "TypicalEvents.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>

#include <random>

namespace {

// The per-row benchmarks draw rows modulo this count, so it must not exceed the number of rows the
// loaded list holds.
constexpr int kLiveCount = 1'000'000;

// One live list for every benchmark, loaded the way an opened file is.
CMonitoringSvc& Live()
{
    // The service is built once and never deleted, so every benchmark shares one loaded list.
    // Times fall as i rises: row 0 is at 46000 + 1000000/86400 ≈ 46011.57, and the last row is
    // just over 46000.
    static CMonitoringSvc* monitor = [] {
        auto* m = new CMonitoringSvc(nullptr, nullptr, nullptr);
        std::mt19937 random(42);
        QByteArray data;
        // Each item is written as exactly kEventLineLength bytes, so reserving count times that
        // length lets the buffer fill without regrowing.
        data.reserve(qsizetype(kLiveCount) * kEventLineLength);
        char line[kEventLineLength];
        for (int i = 0; i < kLiveCount; ++i) {
            TVestrelItem item;
            FillTypicalItem(item, random, 46000.0 + (kLiveCount - i) / 86400.0);
            item.FormatLine(line);
            data.append(line, kEventLineLength);
        }
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        m->LoadFromStream(buffer);
        return m;
    }();
    return *monitor;
}

void BM_FindItems(benchmark::State& state)
{
    CMonitoringSvc& live = Live();
    TItemConstraints set;
    // Arg 0 leaves the set empty, and the registration below names that case as every item found.
    if (state.range(0))
        FillTypicalSet(set);
    size_t found = 0;
    for (auto _ : state)
        found = FindItems(live, set).size();
    state.counters["found"] = double(found);
    // Found items from the last FindItems call are cleared here, so they do not linger when the
    // next benchmark starts.
    ClearFoundItems();
}
BENCHMARK(BM_FindItems)->Arg(1)->ArgName("typical_set")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindItems)->Arg(0)->ArgName("empty_set_all_found")->Unit(benchmark::kMillisecond);

void BM_IsFoundItem(benchmark::State& state)
{
    CMonitoringSvc& live = Live();
    TItemConstraints set;
    set.AddResource({false, u"*.doc;*.pdf;*.xls"_qs});
    // The find runs once, outside the timed loop, so only the IsFoundItem lookups are measured.
    FindItems(live, set);
    std::mt19937 random(7);
    std::vector<int> rows(4096);
    // There are 4096 rows, a power of two, so i++ & 4095 cycles through them with a mask instead
    // of a modulo and never indexes past the end.
    for (int& r : rows)
        r = int(random() % kLiveCount);
    size_t i = 0;
    int hits = 0;
    for (auto _ : state)
        hits += IsFoundItem(rows[i++ & 4095]);
    benchmark::DoNotOptimize(hits);
    ClearFoundItems();
}
BENCHMARK(BM_IsFoundItem);

void BM_InFilter(benchmark::State& state)
{
    CMonitoringSvc& live = Live();
    // A filter that was on while the whole list arrived, keeping about a third of it.
    CFilterSvc filter(live);
    filter.Constraints().AddResource({false, u"*.doc;*.pdf;*.xls"_qs});
    filter.SetActive(true);
    // Reporting rows 0 to Count() - 1 as added feeds the whole list through the active filter at
    // once.
    filter.ItemsAdded(0, live.Count() - 1);
    std::mt19937 random(7);
    std::vector<int> rows(4096);
    for (int& r : rows)
        r = int(random() % kLiveCount);
    size_t i = 0;
    int hits = 0;
    for (auto _ : state)
        hits += filter.InFilter(rows[i++ & 4095]);
    benchmark::DoNotOptimize(hits);
    // This is the number of rows the filter kept, which shows what share of the list the masks
    // pass.
    state.counters["rows"] = filter.Count();
}
BENCHMARK(BM_InFilter);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
