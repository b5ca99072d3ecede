// Cost of the MAC lookups that every captured event makes, and of one ARP table parse.
#include "net/IntrfcesSvc.h"
#include "platform/fake_ArpTable.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_MonotonicClock.h"
#include "platform/linux_ArpTable.h"
#include "resolution/PhysResolution.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// A machine with eight adapters of four addresses each and a 1000-row neighbour table.
struct TMachine {
    TMachine()
    {
        for (std::uint32_t a = 0; a < 8; ++a) {
            const std::uint32_t index = Adapters.AddAdapter(QStringLiteral("eth%1").arg(a));
            for (std::uint32_t b = 0; b < 4; ++b)
                Adapters.AddAddress(index, 0xC0A80000u | (a << 8) | (b + 1), 0xFFFFFF00u);
        }
        for (std::uint32_t i = 0; i < 1000; ++i)
            Arp.AddRow(0x0A000000u | i, {2, 0, 0, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
    }
    FakeInterfaceTable Adapters;
    FakeArpTable Arp;
    FakeMonotonicClock Clock;
};

void BM_ResolveMACCached(benchmark::State& state)
{
    TMachine machine;
    TVestrelInterfaces interfaces(machine.Adapters);
    CPhysResolutionSvc service(interfaces, machine.Arp, machine.Clock);
    std::uint32_t i = 0;
    for (auto _ : state) {
        TMACAddress mac;
        // Steps through the 1000 neighbour addresses in turn and wraps back to the first, so every
        // lookup hits a row the table holds.
        benchmark::DoNotOptimize(service.ResolveMAC(0x0A000000u | (i++ % 1000), mac));
    }
}
BENCHMARK(BM_ResolveMACCached);

// The machine's own last address, inside the pending window: no reload, adapter walk.
void BM_ResolveMACOwnAddress(benchmark::State& state)
{
    TMachine machine;
    TVestrelInterfaces interfaces(machine.Adapters);
    CPhysResolutionSvc service(interfaces, machine.Arp, machine.Clock);
    TMACAddress mac;
    service.ResolveMAC(0xC0A80704u, mac);
    for (auto _ : state)
        benchmark::DoNotOptimize(service.ResolveMAC(0xC0A80704u, mac));
    // Counts the neighbour table reads the fake table recorded, the untimed first lookup included.
    state.counters["reloads"] = machine.Arp.ReadCount;
}
BENCHMARK(BM_ResolveMACOwnAddress);

void BM_ParseArpTable(benchmark::State& state)
{
    std::string text = "IP address       HW type     Flags       HW address            Mask     Device\n";
    char line[128];
    for (int i = 0; i < state.range(0); ++i) {
        // For i below 65536, i/256 and i%256 equal the two bytes printed into the MAC, so each
        // row's MAC ends in its address's last two octets.
        std::snprintf(line, sizeof line, "10.0.%d.%d      0x1         0x2         02:00:00:00:%02x:%02x     *        eth0\n",
                      i / 256, i % 256, (i >> 8) & 0xFF, i & 0xFF);
        text += line;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseArpTable(text));
    // Reports rows parsed per second: each iteration parses range(0) rows.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseArpTable)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
