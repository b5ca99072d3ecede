// The live view under a large journal: appending a batch of new events to a list that
// shows a million, and sorting a million rows.
#include "WidgetBenchmarks.h"
#include "support/ItemsListLayoutSeam.h"
#include "ui/lists/uItemsView.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

class TBenchSource : public IItemSource {
public:
    int Count() const override { return int(Items.size()); }
    const TVestrelItem& GetItem(int index) const override { return *Items[std::size_t(index)]; }
    std::vector<std::unique_ptr<TVestrelItem>> Items;

    void Append(int count)
    {
        static std::mt19937 random(7);
        static const char* const folders[] = {"Документы", "Projects", "share", "Отчёты", "tmp"};
        for (int i = 0; i < count; ++i) {
            auto item = std::make_unique<TVestrelItem>();
            const int n = int(Items.size());
            item->Time = 46023.0 + n / 86400000.0 * 3;  // three events per millisecond
            item->SourceIP = 0x0A000000u | (random() & 0xFFFF);
            item->SourceName = IPToStr(item->SourceIP);
            item->DestIP = 0x0A010000u | (random() & 0xFF);
            item->DestName = IPToStr(item->DestIP);
            item->Action = TItemAction(random() % 5);
            item->Resource = QStringLiteral("\\\\SERVER%1\\%2\\file%3.txt")
                                 .arg(random() % 50)
                                 .arg(QString::fromUtf8(folders[random() % 5]))
                                 .arg(random() % 100000);
            Items.push_back(std::move(item));
        }
    }
};

TBenchSource& Journal()
{
    static TBenchSource source;
    if (source.Items.empty())
        source.Append(1000000);
    return source;
}

// Shows a list as the window does, its columns built.
void ShowList(TItemsListView& view)
{
    view.resize(1000, 700);
    view.show();
    view.BuildColumns();
}

// Appending 5,000 events to a shown list of a million with a current row: the model's
// signals and one repaint. "qt_layout": the table's own row layout and painting;
// "every_chosen": every row selected (Ctrl+A) before each batch, which follows its events;
// "every_chosen_kept": selected once, so that each batch cuts the selection into more ranges.
enum class TAllChosen { No, BeforeEachBatch, Once };

void BM_AppendBatch(benchmark::State& state, int orderColumn, bool qtLayout = false, TAllChosen chosen = TAllChosen::No)
{
    TBenchSource& source = Journal();
    TItemsViewSettings settings;
    settings.OrderColumn = orderColumn;
    TItemsModel model(source, settings);
    TItemsListView view(model);
    TItemsListLayoutSeam::UseTableLayout(view, qtLayout);
    ShowList(view);
    view.setCurrentIndex(model.index(3, 0));
    if (chosen != TAllChosen::No)
        view.selectAll();
    QCoreApplication::processEvents();
    const std::size_t base = source.Items.size();
    for (auto _ : state) {
        state.PauseTiming();
        if (chosen == TAllChosen::BeforeEachBatch) {
            view.selectAll();
            QCoreApplication::processEvents();
        }
        source.Append(5000);
        state.ResumeTiming();
        const int first = model.rowCount();
        model.ItemsAdded(first, source.Count() - 1);
        QCoreApplication::processEvents();
        view.viewport()->repaint();
    }
    // What sorting adds per row beside the row's index: the kept sort key.
    state.counters["key_bytes_per_row"] = double(model.SortKeyBytesPerItem());
    if (chosen != TAllChosen::No)
        state.counters["selected_ranges"] = double(view.selectionModel()->selection().size());
    model.ItemsCleared();
    source.Items.resize(base);
}

// The same 5,000 events told one by one, as the monitoring service tells each captured
// event, with the view repainted once afterwards.
void BM_AppendOneByOne(benchmark::State& state, int orderColumn)
{
    TBenchSource& source = Journal();
    TItemsViewSettings settings;
    settings.OrderColumn = orderColumn;
    TItemsModel model(source, settings);
    TItemsListView view(model);
    ShowList(view);
    QCoreApplication::processEvents();
    const std::size_t base = source.Items.size();
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t first = source.Items.size();
        source.Append(5000);
        std::vector<std::unique_ptr<TVestrelItem>> arriving(std::make_move_iterator(source.Items.begin() + std::ptrdiff_t(first)),
            std::make_move_iterator(source.Items.end()));
        source.Items.resize(first);
        state.ResumeTiming();
        for (auto& item : arriving) {
            source.Items.push_back(std::move(item));
            model.ItemsAdded(source.Count() - 1, source.Count() - 1);
        }
        QCoreApplication::processEvents();
        view.viewport()->repaint();
    }
    model.ItemsCleared();
    source.Items.resize(base);
}

// The merge alone: 5,000 new events placed among a million rows of a model no view shows,
// by the display column in either direction.
void BM_MergeBatch(benchmark::State& state, int orderColumn, bool ascending)
{
    TBenchSource& source = Journal();
    TItemsViewSettings settings;
    settings.OrderColumn = orderColumn;
    settings.OrderAsc = ascending;
    TItemsModel model(source, settings);
    const std::size_t base = source.Items.size();
    for (auto _ : state) {
        state.PauseTiming();
        source.Append(5000);
        state.ResumeTiming();
        model.ItemsAdded(model.rowCount(), source.Count() - 1);
        benchmark::DoNotOptimize(model.SortList().data());
    }
    model.ItemsCleared();
    source.Items.resize(base);
}

void BM_SortMillion(benchmark::State& state, int displayColumn)
{
    TBenchSource& source = Journal();
    TItemsViewSettings settings;
    TItemsModel model(source, settings);
    for (auto _ : state) {
        model.SetSortOrder(displayColumn, false);
        state.PauseTiming();
        model.SetSortOrder(-1, false);
        state.ResumeTiming();
    }
}

// The same by Resource when one text holds a character the collation ranks do not cover
// (a Han character): every text is then keyed by its collation sort key.
void BM_SortMillionBySortKeys(benchmark::State& state)
{
    TBenchSource& source = Journal();
    QString& odd = source.Items[source.Items.size() / 2]->Resource;
    const QString kept = odd;
    odd += QChar(0x4E2D);
    BM_SortMillion(state, 4);
    odd = kept;
}

// The same from a click on the header of a shown list: the sort, the view taking the new
// order and the repaint.
void BM_SortMillionInWindow(benchmark::State& state, int displayColumn)
{
    TBenchSource& source = Journal();
    TItemsViewSettings settings;
    TItemsModel model(source, settings);
    TItemsListView view(model);
    ShowList(view);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        view.horizontalHeader()->sectionClicked(displayColumn);
        QCoreApplication::processEvents();
        view.viewport()->repaint();
        state.PauseTiming();
        view.SetSortOrder(-1, false);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// Sorting a shown million anew, by Resource and by time in turn, by clicks on the
// header, with the selection following its events: one row chosen, every row (Ctrl+A),
// all rows but the first (one range whose rows the new order scatters).
enum class TChosen { OneRow, Every, AllButFirst };

void BM_ResortKeepingSelection(benchmark::State& state, TChosen chosen)
{
    TBenchSource& source = Journal();
    TItemsViewSettings settings;
    settings.OrderColumn = 4;
    TItemsModel model(source, settings);
    TItemsListView view(model);
    ShowList(view);
    QCoreApplication::processEvents();
    view.setCurrentIndex(model.index(11, 0));
    if (chosen == TChosen::Every)
        view.selectAll();
    else if (chosen == TChosen::AllButFirst)
        view.selectionModel()->select(QItemSelection(model.index(1, 0), model.index(model.rowCount() - 1, model.columnCount() - 1)),
            QItemSelectionModel::ClearAndSelect);
    QCoreApplication::processEvents();
    int column = 0;
    for (auto _ : state) {
        view.horizontalHeader()->sectionClicked(column);
        QCoreApplication::processEvents();
        view.viewport()->repaint();
        column = column == 0 ? 4 : 0;
    }
    state.counters["selected_ranges"] = double(view.selectionModel()->selection().size());
}

} // namespace

BENCHMARK_CAPTURE(BM_ResortKeepingSelection, one_row, TChosen::OneRow)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK_CAPTURE(BM_ResortKeepingSelection, every_row, TChosen::Every)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK_CAPTURE(BM_ResortKeepingSelection, all_but_first, TChosen::AllButFirst)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK_CAPTURE(BM_SortMillionInWindow, by_resource, 4)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK_CAPTURE(BM_AppendBatch, unsorted, -1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_AppendBatch, unsorted_qt_layout, -1, true)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_AppendBatch, sorted_by_resource, 4)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
BENCHMARK_CAPTURE(BM_AppendBatch, sorted_by_resource_qt_layout, 4, true)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
BENCHMARK_CAPTURE(BM_AppendBatch, sorted_by_time, 0)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_AppendBatch, sorted_by_resource_every_chosen, 4, false, TAllChosen::BeforeEachBatch)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK_CAPTURE(BM_AppendBatch, sorted_by_resource_every_chosen_kept, 4, false, TAllChosen::Once)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_AppendBatch, sorted_by_time_every_chosen, 0, false, TAllChosen::BeforeEachBatch)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);
BENCHMARK_CAPTURE(BM_AppendOneByOne, unsorted, -1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_AppendOneByOne, sorted_by_resource, 4)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_MergeBatch, by_resource_desc, 4, false)->Unit(benchmark::kMicrosecond)->Iterations(40)->Repetitions(5);
BENCHMARK_CAPTURE(BM_MergeBatch, by_resource_asc, 4, true)->Unit(benchmark::kMicrosecond)->Iterations(40)->Repetitions(5);
BENCHMARK_CAPTURE(BM_MergeBatch, by_time_desc, 0, false)->Unit(benchmark::kMicrosecond)->Iterations(40)->Repetitions(5);
BENCHMARK_CAPTURE(BM_MergeBatch, by_source_asc, 1, true)->Unit(benchmark::kMicrosecond)->Iterations(40)->Repetitions(5);
BENCHMARK_CAPTURE(BM_MergeBatch, by_action_desc, 3, false)->Unit(benchmark::kMicrosecond)->Iterations(40)->Repetitions(5);
BENCHMARK_CAPTURE(BM_SortMillion, by_resource, 4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortMillionBySortKeys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SortMillion, by_time, 0)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    RunWidgetBenchmarks(argc, argv);
    return 0;
}
