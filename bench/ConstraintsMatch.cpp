// Cost of one constraint-set match over a large, varied live list.
#include "filtering/uItemConstraints.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <random>
#include <vector>

namespace {

const char16_t* const kResources[] = {
    u"\\share\\docs\\report.doc", u"\\\\srv\\public\\music\\song.mp3", u"\\Документы\\План работ.xls",
    u"\\projects\\src\\main.cpp", u"\\ОБЩАЯ\\отчёт за год.pdf", u"", u"\\tmp\\~$lock.tmp",
    u"\\users\\ivanov\\AppData\\Local\\Temp\\x.dat", u"\\\\fileserver\\backup$\\2026\\db.bak", u"\\IPC$",
};

std::vector<std::unique_ptr<TVestrelItem>> MakeItems(int count)
{
    std::mt19937 random(42);
    std::vector<std::unique_ptr<TVestrelItem>> items;
    items.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto item = std::make_unique<TVestrelItem>();
        item->Time = 46000.0 + i / 86400.0;
        item->SourceIP = 0x0A000000u + random() % 40;
        item->DestIP = 0x0A000000u + random() % 40;
        item->SourceName = IPToStr(item->SourceIP);
        item->DestName = IPToStr(item->DestIP);
        item->Action = TItemAction(random() % kItemActionCount);
        item->Resource = QString::fromUtf16(kResources[random() % std::size(kResources)]);
        items.push_back(std::move(item));
    }
    return items;
}

// 5 time ranges, 10 addresses, 10 resource masks, some with Cyrillic.
void FillTypicalSet(TItemConstraints& set)
{
    for (int i = 0; i < 4; ++i)
        set.AddTime({false, 46000.0 + i * 3.0, 46000.0 + i * 3.0 + 2.0});
    set.AddTime({true, 46001.0, 46001.1});
    for (int i = 0; i < 10; ++i)
        set.AddIP({i % 2 == 0, 0x0A000000u + IP4(i * 3)});
    const char16_t* const masks[] = {
        u"*.doc; *.xls", u"документы\\*", u"*отчёт*", u"projects\\src\\*.cpp", u"*.pdf",
        u"users\\*\\Temp\\*", u"*.mp3", u"\\\\srv\\*", u"ОБЩАЯ\\*.*",
    };
    for (const char16_t* m : masks)
        set.AddResource({false, QString::fromUtf16(m)});
    set.AddResource({true, u"*~$*"_qs});
}

void BM_Match(benchmark::State& state)
{
    const int count = 1'000'000;
    static const auto items = MakeItems(count);
    TItemConstraints set;
    FillTypicalSet(set);
    long long passed = 0;
    for (auto _ : state) {
        for (const auto& item : items)
            passed += set.Match(*item);
    }
    benchmark::DoNotOptimize(passed);
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["ns_per_item"] = benchmark::Counter(double(state.iterations()) * count,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Match)->Unit(benchmark::kMillisecond);

// Resource masks alone: every item reaches them.
void BM_ResourceMatch(benchmark::State& state)
{
    const int count = 1'000'000;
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
