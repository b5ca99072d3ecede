// Event text lines through a real file: writing and reading a million of them, the size
// of a long day's capture log.
#include "capture/VestrelItem.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// One million lines per write or read.
constexpr int kLines = 1000000;

std::vector<TVestrelItem> SampleItems()
{
    // A thousand distinct items are cycled through to make up the million lines.
    std::vector<TVestrelItem> items(1000);
    for (std::size_t i = 0; i < items.size(); ++i) {
        TVestrelItem& item = items[i];
        // Minute and second both follow i % 60, so item 61 gets 08:01:01.
        item.Time = EncodeDateTime({2026, 12, 12, 8, static_cast<int>(i % 60), static_cast<int>(i % 60)});
        // The source address counts up from a fixed base by i, so every one of the thousand items
        // differs.
        item.SourceIP = 0xC0A80000 + static_cast<IP4>(i);
        item.DestIP = 0x0A000001;
        item.Action = static_cast<TItemAction>(i % kItemActionCount);
        item.Resource = QString("\\\\server\\share\\Документы\\file%1.docx").arg(i);
        // Every seventh item fails, starting with item 0.
        item.Failed = i % 7 == 0;
    }
    return items;
}

// Returns the open error's text, or an empty string on success; the benchmark only tests that
// emptiness.
QString WriteFile(const QString& path, const std::vector<TVestrelItem>& items)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    // Line i writes item i % 1000, so each item is written a thousand times.
    for (int i = 0; i < kLines; ++i)
        items[i % items.size()].SaveToStream(file);
    return QString();
}

void BM_WriteMillionLines(benchmark::State& state)
{
    QTemporaryDir dir;
    const auto items = SampleItems();
    const QString path = dir.filePath("capture.log");
    for (auto _ : state) {
        const QString error = WriteFile(path, items);
        if (!error.isEmpty())
            state.SkipWithError(error.toUtf8().constData());
    }
    // Read after the loop, it gives the size in megabytes of the last file written.
    state.counters["MB"] = QFile(path).size() / 1e6;
}
BENCHMARK(BM_WriteMillionLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadMillionLines(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("capture.log");
    // The file is written once before the loop, so only reading is timed.
    WriteFile(path, SampleItems());
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        std::vector<std::unique_ptr<TVestrelItem>> items;
        // Reserving room for every line keeps vector growth out of the timing.
        items.reserve(kLines);
        bool ok = true;
        // Reading stops at the first item CreateFromStream reports as not ok, and that item is
        // dropped.
        while (ok) {
            auto item = TVestrelItem::CreateFromStream(file, ok);
            if (ok)
                items.push_back(std::move(item));
        }
        // Anything other than exactly a million items read marks the run as failed.
        if (items.size() != kLines)
            state.SkipWithError("short read");
    }
}
BENCHMARK(BM_ReadMillionLines)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
