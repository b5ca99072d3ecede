// What a throw costs with the crash log on (a record with a symbolised stack per throw)
// against the bare runtime, and what reading a typical settings file costs.
#include "platform/CrashLog.h"
#include "platform/Errors.h"
#include "platform/SettingsFile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// noinline keeps Raise a call of its own rather than folding its throw into the loop, so in both
// benchmarks the exception leaves from a separate frame.
__attribute__((noinline)) void Raise()
{
    throw EConvertError("Invalid IP4 address");
}

void BM_ThrowUntracked(benchmark::State& state)
{
    // Tracking is switched off first, so the loop times only the runtime's own throw and catch,
    // whatever state an earlier benchmark left behind.
    StopExceptionTracking();
    for (auto _ : state) {
        try {
            Raise();
        } catch (const Exception&) {
        }
    }
}
BENCHMARK(BM_ThrowUntracked);

void BM_ThrowTracked(benchmark::State& state)
{
    QTemporaryDir dir;
    // The current log files are saved, then pointed into a temporary folder, so tracked throws
    // write their records there and not to the usual log.
    const QStringList saved = CrashLogFiles();
    SetCrashLogFiles({dir.filePath("Vestrel.log")});
    StartExceptionTracking();
    for (auto _ : state) {
        try {
            Raise();
        } catch (const Exception&) {
        }
    }
    // Tracking stops before the saved file list is put back, so no record lands in those files.
    StopExceptionTracking();
    SetCrashLogFiles(saved);
}
BENCHMARK(BM_ThrowTracked);

void BM_ParseSettingsFile(benchmark::State& state)
{
    TSettingsKey root;
    // The tree holds two window values plus six groups of twelve, odd indexes as numbers and even
    // as text, 74 values in all.
    TSettingsKey& key = root.AddSubKey("Software").AddSubKey("Holmbridge").AddSubKey("Vestrel");
    key.SetValue("WindowClient", TRegValue::Binary(QByteArray(16, '\x10')));
    key.SetValue("WindowMaximized", TRegValue::Dword(0));
    for (const char* group : {"Options", "Monitoring", "Filtering", "Session", "FilterSettings", "Find"}) {
        TSettingsKey& sub = key.AddSubKey(group);
        for (int i = 0; i < 12; ++i)
            sub.SetValue(QStringLiteral("Value%1").arg(i), i % 2 ? TRegValue::Dword(i) : TRegValue::String("C:\\capture.log"));
    }
    // Formatted once outside the loop, so only parsing is timed; bytes processed is iterations
    // times this file's size.
    const QByteArray file = FormatSettingsFile(root);
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseSettingsFile(file));
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_ParseSettingsFile);

}  // namespace

BENCHMARK_MAIN();
