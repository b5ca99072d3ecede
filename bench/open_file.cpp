// Opening a saved journal of 1,000,000 events into the shown live view, unsorted and sorted
// by Resource: reading the file into the live list, the view taking the rows (and building
// its sorted order) and the first repaint. The file is written once per run.
#include "WidgetBenchmarks.h"
#include "capture/MonitoringSvc.h"
#include "ui/main/uMonitoringFrame.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Writes the journal only on the first call and keeps its path for later calls; the process id in
// the file name keeps runs that overlap from sharing a file. If the file cannot be opened, an
// empty path comes back and `written` stays false, so the next call tries again.
QString JournalFile()
{
    static const QString path = QDir::temp().filePath(QStringLiteral("vestrel-bench-journal-%1.txt").arg(getpid()));
    static bool written = false;
    if (!written) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // The fixed seed makes every run write the same million events.
        std::mt19937 random(3);
        const char* const folders[] = {"Documents", "Projects", "share", "Reports", "tmp"};
        // Counts n down from 999,999 to 0, so the file lists events from the latest time to the
        // earliest.
        for (int n = 1000000; n-- > 0;) {
            TVestrelItem item;
            // n/86400000 of a day is n milliseconds, so n = 1000 lands 3 s after n = 0.
            item.Time = 46023.0 + n / 86400000.0 * 3;
            item.SourceIP = 0x0A000000u | (random() & 0xFFFF);
            item.SourceName = IPToStr(item.SourceIP);
            item.DestIP = 0x0A010000u | (random() & 0xFF);
            item.DestName = IPToStr(item.DestIP);
            item.Action = TItemAction(random() % 5);
            item.Resource = QStringLiteral("\\\\SERVER%1\\%2\\file%3.txt")
                                .arg(random() % 50)
                                .arg(QString::fromLatin1(folders[random() % 5]))
                                .arg(random() % 100000);
            item.SaveToStream(file);
        }
        written = true;
    }
    return path;
}

void BM_OpenIntoLiveView(benchmark::State& state, int orderColumn)
{
    const QString path = JournalFile();
    for (auto _ : state) {
        // Building the service and the shown frame, and later their destruction at the end of the
        // block, stay outside the measured time. Only loading the file, the events that follow and
        // one repaint are timed.
        state.PauseTiming();
        {
            CMonitoringSvc svc(nullptr, nullptr, nullptr);
            MonitoringViewSettings = TItemsViewSettings();
            MonitoringViewSettings.OrderColumn = orderColumn;
            TMonitoringFrame frame(svc);
            frame.resize(1000, 700);
            frame.show();
            QCoreApplication::processEvents();
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            state.ResumeTiming();
            svc.ClearAndLoad(file);
            QCoreApplication::processEvents();
            frame.ListLog->viewport()->repaint();
            state.PauseTiming();
            state.counters["rows"] = frame.Model().rowCount();
        }
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_OpenIntoLiveView, unsorted, -1)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(BM_OpenIntoLiveView, sorted_by_resource, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

int main(int argc, char** argv)
{
    RunWidgetBenchmarks(argc, argv);
    // `written` is already true after a successful write, so this call gives back the same path
    // without writing the file again.
    QFile::remove(JournalFile());
    return 0;
}
