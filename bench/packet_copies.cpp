// The copy table fed the way the capture thread feeds it, 300,000 packets a second for two
// seconds, each of them an SMB event (the worst case: a file server's mix has some 1 %):
// captures in step (a bridge and its port), one 2,048 or 50,000 packets behind, copies 0.5 s
// apart behind a router's queue, and four captures read after a stall, each ring holding
// 100,000 packets. Counters: the time per packet handed over, the slots and MiB the table grew to,
// doubled (copies taken for new packets) and given up (first sightings forgotten for want of
// room).
#include "capture/PacketCopies.h"

#include "support/CopyFeed.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace copyfeed;

namespace {

constexpr std::size_t kPackets = 600000;

struct TFeedCase {
    std::string Name;
    std::vector<TRing> Rings;
    std::size_t Events;
};

std::vector<TFeedCase> FeedCases()
{
    const std::size_t stalled = 100000;
    return {
        {"two in step", {{Packets(kPackets)}, {Packets(kPackets)}}, kPackets},
        {"one 2,048 behind", {{Packets(kPackets)}, {Packets(kPackets), 2048}}, kPackets},
        {"one 50,000 behind", {{Packets(kPackets)}, {Packets(kPackets), 50000}}, kPackets},
        {"0.5 s apart", {{Packets(kPackets)}, {Packets(kPackets, kSecond / 2, 63), 150000}}, kPackets},
        {"four after a stall",
         {{Packets(stalled)}, {Packets(stalled / 2)}, {Packets(stalled / 2, 0, 64, stalled / 2)}, {Packets(stalled)}},
         stalled},
    };
}

void BM_CopyTable(benchmark::State& state)
{
    const TFeedCase feed = FeedCases().at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(feed.Name);
    std::size_t handed = 0;
    for (const TRing& ring : feed.Rings)
        handed += ring.Sightings.size();
    for (auto _ : state) {
        TPacketCopies copies;
        const std::size_t events = Events(copies, feed.Rings);
        state.PauseTiming();
        state.counters["doubled"] = static_cast<double>(events > feed.Events ? events - feed.Events : 0);
        state.counters["missing"] = static_cast<double>(events < feed.Events ? feed.Events - events : 0);
        state.counters["given_up"] = static_cast<double>(copies.GivenUp());
        state.counters["slots"] = static_cast<double>(copies.Slots());
        state.counters["table_mib"] = static_cast<double>(copies.Slots()) * 16 / (1 << 20);
        state.ResumeTiming();
    }
    state.counters["s_per_packet"] =
        benchmark::Counter(static_cast<double>(handed), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyTable)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
