// The monitoring service's costs on the main thread: one posted record into the live
// list (item, names under the lock, MACs, append, log line, one listener), and the memory
// of a large live list loaded from a file.
#include "capture/MonitoringSvc.h"

#include "net/IntrfcesSvc.h"
#include "platform/PostedMessages.h"
#include "platform/fake_ArpTable.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_MonotonicClock.h"
#include "platform/fake_NameLookup.h"
#include "resolution/ComputersResolution.h"
#include "resolution/PhysResolution.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <malloc.h>

namespace {

// The listener does almost nothing per notification. ItemsAdded keeps Last + 1, so a report of
// rows 0 to 9 gives 10.
struct CountingListener : IMonitoringListener {
    void ItemsAdded(int, int Last) override { Count = Last + 1; }
    void ItemsCleared() override { Count = 0; }
    int Count = 0;
};

// The event travels as a type-erased shared_ptr whose deleter casts back to TCaptureEvent, so the
// event's own destructor runs. Times step by one millisecond per i, taking one day as 1.0.
std::unique_ptr<TPostedMessage> RecordMessage(int i, IP4 source, IP4 dest)
{
    auto* record = new TCaptureEvent;
    record->Time = 46000.5 + i / 86400.0 / 1000.0;
    record->SourceIP = source;
    record->DestIP = dest;
    // A few dozen connections of the one client, as a busy workstation keeps.
    record->SourcePort = std::uint16_t(40000 + i % 48);
    record->DestPort = 445;
    record->Action = TItemAction::Open;
    record->Resource = QStringLiteral("\\projects\\report-%1.docx").arg(i);
    std::shared_ptr<void> payload(record, [](void* p) { delete static_cast<TCaptureEvent*>(p); });
    return std::make_unique<TPostedMessage>(WM_CAPTUREEVENT, 0, 0, std::move(payload));
}

void BM_CapturedEventIntoLiveList(benchmark::State& state)
{
    FakeInterfaceTable table;
    const auto eth = table.AddAdapter("eth0");
    table.AddAddress(eth, 0x0A000001, 0xFFFFFF00);
    TVestrelInterfaces interfaces(table);
    FakeArpTable arp;
    for (IP4 host = 2; host < 50; ++host)
        arp.AddRow(0x0A000000 + host, {0x02, 0, 0, 0, 0, static_cast<std::uint8_t>(host)});
    CPhysResolutionSvc phys(interfaces, arp);
    FakeNameLookup lookup;
    FakeMonotonicClock clock;
    CComputerResolutionSvc computers(lookup, clock);
    // Both addresses every record uses have names registered up front, so name lookup finds them.
    computers.AddComputer("FILESERVER", 0x0A000001, 0);
    computers.AddComputer("WORKSTATION7", 0x0A000007, 0);
    // The directory holds the log file. It is declared before svc, so it outlives the service that
    // writes into it.
    QTemporaryDir dir;
    CMonitoringSvc svc(&interfaces, &computers, &phys);
    svc.SetLogFile(true, dir.filePath("capture.log"));
    CountingListener listener;
    svc.AddListener(&listener);

    constexpr int kBatch = 10000;
    int next = 0;
    double seconds = 0;
    for (auto _ : state) {
        // Each batch is built before the clock starts, so allocating messages and formatting
        // resource strings stay out of the measured time.
        std::vector<std::unique_ptr<TPostedMessage>> batch;
        batch.reserve(kBatch);
        for (int i = 0; i < kBatch; ++i, ++next)
            batch.push_back(RecordMessage(next, 0x0A000007, 0x0A000001));
        const auto begin = std::chrono::steady_clock::now();
        for (auto& message : batch)
            svc.WndProc(*message);
        const auto end = std::chrono::steady_clock::now();
        // With UseManualTime, only this WndProc interval counts as the iteration's time.
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        seconds += std::chrono::duration<double>(end - begin).count();
        batch.clear();
        // Once the list passes 500,000 items it is cleared, so it does not keep growing across
        // iterations.
        if (svc.Count() > 500000) {
            state.PauseTiming();
            svc.Clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    // seconds sums the same intervals. Over 20 iterations of 10000 events each, it is divided by
    // 200,000 events to give nanoseconds per event.
    state.counters["ns_per_event"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * kBatch);
}
BENCHMARK(BM_CapturedEventIntoLiveList)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_LiveListMemoryPerItem(benchmark::State& state)
{
    constexpr int kItems = 1000000;
    // The file is written once, outside the loop. Sources cycle over 200 addresses and actions
    // over five values.
    QByteArray file;
    {
        QBuffer out(&file);
        out.open(QIODevice::WriteOnly);
        TVestrelItem item;
        for (int i = 0; i < kItems; ++i) {
            item.Time = 46000.5 + i / 86400.0;
            item.SourceIP = 0x0A000000 + (i % 200);
            item.DestIP = 0x0A000001;
            item.Action = static_cast<TItemAction>(i % 5);
            item.Resource = QStringLiteral("\\projects\\2026\\report-%1.docx").arg(i);
            item.SaveToStream(out);
        }
    }
    for (auto _ : state) {
        CMonitoringSvc svc(nullptr, nullptr, nullptr);
        QBuffer in(&file);
        in.open(QIODevice::ReadOnly);
        // Trimming first and reading uordblks before and after the load makes the difference the
        // heap bytes the loaded list holds. That difference is then divided by the item count.
        malloc_trim(0);
        const std::size_t before = mallinfo2().uordblks;
        const auto begin = std::chrono::steady_clock::now();
        svc.LoadFromStream(in);
        const auto end = std::chrono::steady_clock::now();
        const std::size_t after = mallinfo2().uordblks;
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        state.counters["items"] = svc.Count();
        state.counters["bytes_per_item"] = static_cast<double>(after - before) / svc.Count();
    }
}
// A single iteration suffices because the figure of interest is memory, not a timing average.
BENCHMARK(BM_LiveListMemoryPerItem)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
