// Cost of one constraint-set match over a large, varied live list.
#include "filtering/uItemConstraints.h"

#include "TypicalEvents.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <random>
#include <vector>

namespace {

// MakeItems builds the same sequence on every call because the generator is seeded with the fixed
// value 42. Each item's time advances by 1/86400 over the one before, so item 86400 lands at
// 46001.0.
std::vector<std::unique_ptr<TVestrelItem>> MakeItems(int count)
{
    std::mt19937 random(42);
    std::vector<std::unique_ptr<TVestrelItem>> items;
    items.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto item = std::make_unique<TVestrelItem>();
        FillTypicalItem(*item, random, 46000.0 + i / 86400.0);
        items.push_back(std::move(item));
    }
    return items;
}

void BM_Match(benchmark::State& state)
{
    const int count = 1'000'000;
    // The list is static, so the million items are built once, on the first run. Their
    // construction never falls inside the timed loop.
    static const auto items = MakeItems(count);
    TItemConstraints set;
    FillTypicalSet(set);
    // Summing the results and passing the total to DoNotOptimize keeps the compiler from dropping
    // Match calls whose result is otherwise unused.
    long long passed = 0;
    for (auto _ : state) {
        for (const auto& item : items)
            passed += set.Match(*item);
    }
    benchmark::DoNotOptimize(passed);
    state.SetItemsProcessed(state.iterations() * count);
    // kIsRate combined with kInvert reports time per item instead of items per second.
    state.counters["ns_per_item"] = benchmark::Counter(double(state.iterations()) * count,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Match)->Unit(benchmark::kMillisecond);

// Resource masks alone: every item reaches them.
void BM_ResourceMatch(benchmark::State& state)
{
    const int count = 1'000'000;
    // This static is separate from the one in BM_Match, so this benchmark builds its own million
    // items from the same seed.
    static const auto items = MakeItems(count);
    TItemConstraints set;
    FillTypicalSet(set);
    long long passed = 0;
    for (auto _ : state) {
        for (const auto& item : items)
            passed += set.ResourceMatch(*item);
    }
    benchmark::DoNotOptimize(passed);
    state.counters["ns_per_item"] = benchmark::Counter(double(state.iterations()) * count,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResourceMatch)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
