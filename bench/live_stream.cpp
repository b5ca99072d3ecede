// The main thread while events stream into the shown live view: 1,000,000 frames in 3 s
// through the capture thread (scripted capture sockets), 10,000 of them SMB requests.
// Counters: the main thread's CPU time over the run and the list's repaints. The "before"
// runs post after every capture pass and let the rows follow every event, as the program
// did before; "coalesced" is the program now, "coalesced_static_text" the same with every
// cell text laid out in full as before, "coalesced_qt_scroll_bar" the same with Qt's own
// scroll bar, which repaints at every new range. One repaint of the list with all visible rows new,
// both ways, and its floor: the same rows painted again with every text laid out, so only
// Qt's painting and the blending of the glyphs are left. Also the timestamp text of a
// painted cell, through Qt's formatting field by field and through a local QDateTime as it
// was made before.
#include "WidgetBenchmarks.h"
#include "capture/MonitoringSvc.h"
#include "capture/MonitoringThread.h"
#include "net/IntrfcesSvc.h"
#include "platform/fake_InterfaceTable.h"
#include "platform/fake_PacketSocket.h"
#include "support/ItemsListLayoutSeam.h"
#include "support/SmbPackets.h"
#include "ui/lists/CellText.h"
#include "ui/lists/TimestampFormat.h"
#include "ui/lists/uItemsView.h"
#include "ui/main/uMonitoringFrame.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QLocale>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <time.h>

namespace {

double ThreadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct PaintCounter : QObject {
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
    int Paints = 0;
};

using namespace smbtest;

constexpr IP4 kServer = 0x0A630001;
constexpr IP4 kClient = 0x0A630002;

// plainBar: the list scrolls with Qt's own bar, which repaints at every change of its range.
void BM_StreamIntoShownLiveView(benchmark::State& state, bool coalesced, bool shown, TCellTextWay way, bool plainBar = false)
{
    constexpr int kFrames = 1000000;
    constexpr int kEvery = 100;  // one SMB request among this many frames
    constexpr auto kRun = std::chrono::microseconds(3000000);
    constexpr int kSlices = 3000;  // frames are handed over every millisecond
    const Bytes other = TcpPacket(kClient, kServer, 50000, 80, {});
    for (auto _ : state) {
        FakeInterfaceTable table;
        table.AddAddress(table.AddAdapter("eth0"), kServer, 0xFFFFFF00);
        TVestrelInterfaces interfaces(table);
        interfaces.SetSelected(0, true);
        FakePacketCapture capture;
        CMonitoringSvc svc(&interfaces, nullptr, nullptr, TMonitoringPlatform {&capture, nullptr, {}});
        MonitoringViewSettings = TItemsViewSettings();
        TMonitoringFrame frame(svc);
        frame.RowsInterval = coalesced ? 33 : 0;
        TItemsListLayoutSeam::UseCellTextWay(*frame.ListLog, way);
        if (plainBar)
            frame.ListLog->setVerticalScrollBar(new QScrollBar(Qt::Vertical));
        frame.resize(1000, 700);
        if (shown)
            frame.show();
        PaintCounter paints;
        frame.ListLog->viewport()->installEventFilter(&paints);
        QCoreApplication::processEvents();
        svc.Start();
        svc.Thread()->PostInterval = coalesced ? 8 : 0;
        paints.Paints = 0;

        std::atomic<bool> done {false};
        const double cpuBefore = ThreadCpuMs();
        const auto begin = std::chrono::steady_clock::now();
        std::thread feeder([&] {
            int frameNo = 0;
            std::vector<Bytes> slice;
            for (int n = 0; n < kSlices; ++n) {
                slice.clear();
                for (const int last = int(std::int64_t(kFrames) * (n + 1) / kSlices); frameNo < last; ++frameNo) {
                    if (frameNo % kEvery == 0)
                        slice.push_back(TcpPacket(kClient, kServer, 50000, 445,
                            SmbNameMessage(kCreateDirectory, QStringLiteral("\\share\\folder%1").arg(frameNo / kEvery))));
                    else
                        slice.push_back(other);
                }
                std::this_thread::sleep_until(begin + kRun * n / kSlices);
                capture.Inject(QStringLiteral("eth0"), slice);
            }
            done = true;
        });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done && capture.Drained() && svc.Thread()->EventsPosted() == kFrames / kEvery
                && svc.Count() == kFrames / kEvery && frame.Model().rowCount() == kFrames / kEvery)
                loop.quit();
            if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(30)) {
                state.SkipWithError("the events did not all arrive");
                loop.quit();
            }
        });
        poll.start(50);
        loop.exec();
        feeder.join();
        const double cpu = ThreadCpuMs() - cpuBefore;
        state.counters["frames"] = double(svc.Thread()->PacketsReceived());
        state.counters["posted"] = double(svc.Thread()->EventsPosted());
        svc.Stop();
        state.SetIterationTime(cpu / 1e3);
        state.counters["main_cpu_ms"] = cpu;
        state.counters["repaints"] = paints.Paints;
        state.counters["events"] = svc.Count();
    }
}

class TStreamSource : public IItemSource {
public:
    int Count() const override { return int(Items.size()); }
    const TVestrelItem& GetItem(int index) const override { return *Items[std::size_t(index)]; }
    std::vector<std::unique_ptr<TVestrelItem>> Items;

    // Events as the stream brings them: one client and server, a new folder each.
    void Append(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto item = std::make_unique<TVestrelItem>();
            const int n = int(Items.size());
            item->Time = 46023.5 + n * 0.0003 / 86400;
            item->SourceIP = kClient;
            item->SourceName = IPToStr(kClient);
            item->DestIP = kServer;
            item->DestName = IPToStr(kServer);
            item->Action = TItemAction(n % 5);
            item->Resource = QStringLiteral("\\\\10.99.0.1\\share\\folder%1").arg(n);
            Items.push_back(std::move(item));
        }
    }
};

// One repaint of the shown list after a stream's step of 119 events: every visible row is
// new. "floor": the same rows painted again, every text already laid out, so only Qt's
// painting and the blending of the glyphs are left.
void BM_RepaintNewRows(benchmark::State& state, TCellTextWay way, bool floor)
{
    TStreamSource source;
    source.Append(10000);
    TItemsViewSettings settings;
    TItemsModel model(source, settings);
    TItemsListView view(model);
    TItemsListLayoutSeam::UseCellTextWay(view, way);
    view.resize(1000, 700);
    view.show();
    view.BuildColumns();
    QCoreApplication::processEvents();
    view.viewport()->repaint();
    for (auto _ : state) {
        state.PauseTiming();
        source.Append(119);
        model.ItemsAdded(source.Count() - 119, source.Count() - 1);
        QCoreApplication::processEvents();
        if (floor)
            view.viewport()->repaint();
        state.ResumeTiming();
        view.viewport()->repaint();
    }
}

void BM_TimestampText(benchmark::State& state)
{
    double t = 46000.123;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TimestampText(t, kDefaultColumnSet));
        t += 1.0 / 86400;
    }
}

// The same text through Qt's date and time formatting, field by field, as the view made it
// until the formats were read once.
void BM_TimestampTextByQt(benchmark::State& state)
{
    double t = 46000.123;
    for (auto _ : state) {
        benchmark::DoNotOptimize(UserTimestampFormat().TextByQt(t, kDefaultColumnSet));
        t += 1.0 / 86400;
    }
}

// The text as the view made it before that: through a local QDateTime, which asks the C library
// for the zone.
void BM_TimestampTextViaLocalDateTime(benchmark::State& state)
{
    static const QString shortDate = QLocale::system().dateFormat(QLocale::ShortFormat);
    static const QString longTime = QLocale::system().timeFormat(QLocale::LongFormat).remove(QLatin1Char('t')).trimmed();
    double t = 46000.123;
    for (auto _ : state) {
        const TDateTimeParts p = DecodeDateTime(t);
        const QDateTime dt(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second, p.MilliSecond));
        benchmark::DoNotOptimize(dt.date().toString(shortDate) + QLatin1Char(' ') + dt.time().toString(longTime));
        t += 1.0 / 86400;
    }
}

double Least(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

} // namespace

BENCHMARK_CAPTURE(BM_StreamIntoShownLiveView, before, false, true, TCellTextWay::StaticText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->ComputeStatistics("min", Least)->Repetitions(3);
BENCHMARK_CAPTURE(BM_StreamIntoShownLiveView, coalesced_static_text, true, true, TCellTextWay::StaticText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->ComputeStatistics("min", Least)->Repetitions(5);
BENCHMARK_CAPTURE(BM_StreamIntoShownLiveView, coalesced, true, true, TCellTextWay::Composed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->ComputeStatistics("min", Least)->Repetitions(5);
BENCHMARK_CAPTURE(BM_StreamIntoShownLiveView, coalesced_qt_scroll_bar, true, true, TCellTextWay::Composed, true)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->ComputeStatistics("min", Least)->Repetitions(5);
BENCHMARK_CAPTURE(BM_StreamIntoShownLiveView, coalesced_not_shown, true, false, TCellTextWay::Composed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->ComputeStatistics("min", Least)->Repetitions(3);
BENCHMARK_CAPTURE(BM_RepaintNewRows, static_text, TCellTextWay::StaticText, false)->Unit(benchmark::kMicrosecond)->Iterations(300)->ComputeStatistics("min", Least)->Repetitions(5);
BENCHMARK_CAPTURE(BM_RepaintNewRows, composed, TCellTextWay::Composed, false)->Unit(benchmark::kMicrosecond)->Iterations(300)->ComputeStatistics("min", Least)->Repetitions(5);
BENCHMARK_CAPTURE(BM_RepaintNewRows, floor, TCellTextWay::StaticText, true)->Unit(benchmark::kMicrosecond)->Iterations(300)->ComputeStatistics("min", Least)->Repetitions(5);
BENCHMARK(BM_TimestampText)->Repetitions(3);
BENCHMARK(BM_TimestampTextByQt)->Repetitions(3);
BENCHMARK(BM_TimestampTextViaLocalDateTime)->Repetitions(3);

int main(int argc, char** argv)
{
    RunWidgetBenchmarks(argc, argv);
    return 0;
}
