// A sort or merge of a list whose work fails on one of the shared pool's threads (here the
// item source failing once, as an allocation would): the failure reaches whoever asked
// for the rows, the views get the end of every change announced to them, the rows stay
// listed as they stand and are in the full order after their next change.
#include "support/ItemListSource.h"
#include "support/ItemsModelRows.h"
#include "ui/lists/uItemsView.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <numeric>
#include <string>
#include <vector>

namespace {

class TFailingSource : public IItemSource {
public:
    int Count() const override { return int(Items.size()); }
    const TVestrelItem& GetItem(int index) const override
    {
        int failing = index;
        if (Sticky ? FailingItem == index : FailingItem.compare_exchange_strong(failing, -1))
            throw std::bad_alloc();
        return *Items.at(std::size_t(index));
    }
    void Append(int count)
    {
        for (int i = 0; i < count; ++i) {
            const int n = Count();
            const std::string text = "\\\\srv\\Папка" + std::to_string(n % 97) + "\\file" + std::to_string((n * 7919) % 100003);
            Items.push_back(MakeTestItem({double(n), 1, 2, TItemAction::Open, text.c_str()}));
        }
    }
    std::vector<std::unique_ptr<TVestrelItem>> Items;
    // Reading this item fails once, or every time when sticky.
    mutable std::atomic<int> FailingItem {-1};
    bool Sticky = false;
};

std::vector<int> ResourceOrder(const TFailingSource& source)
{
    std::vector<int> rows(std::size_t(source.Count()));
    for (int i = 0; i < source.Count(); ++i)
        rows[std::size_t(i)] = i;
    std::sort(rows.begin(), rows.end(), [&](int a, int b) {
        const int r = CompareItemsByResource(*source.Items[std::size_t(a)], *source.Items[std::size_t(b)]);
        return r != 0 ? r < 0 : a < b;
    });
    return rows;
}

TEST(ListSortFailureTest, AFailedSortOrMergeReachesTheCallerAndTheRowsAreSortedWithTheirNextChange)
{
    // Enough rows for the sort's keying to be split over two threads.
    TFailingSource source;
    source.Append(140000);
    TItemsViewSettings settings;
    TItemsModel model(source, settings);
    int announced = 0, ended = 0;
    QObject::connect(&model, &QAbstractItemModel::layoutAboutToBeChanged, [&] { ++announced; });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&] { ++ended; });

    // The sort by Resource, failing in its second slice: the rows stay as they showed.
    const std::vector<int> shown = Rows(model);
    source.FailingItem = 5;
    EXPECT_THROW(model.SetSortOrder(4, true), std::bad_alloc);
    EXPECT_EQ(source.FailingItem, -1) << "the failing item was read";
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(Rows(model), shown);

    // New rows are the next change: all of them in the full order.
    source.Append(5000);
    model.ItemsAdded(140000, source.Count() - 1);
    EXPECT_EQ(Rows(model), ResourceOrder(source));

    // A batch of new rows, failing while the new items are keyed on the pool's threads:
    // reading the rows again does not sort them again, and every row is still listed.
    source.Append(5000);
    source.FailingItem = source.Count() - 1;
    model.ItemsAdded(145000, source.Count() - 1);
    EXPECT_THROW(model.SortList(), std::bad_alloc);
    EXPECT_EQ(source.FailingItem, -1);
    std::vector<int> listed = Rows(model);
    std::sort(listed.begin(), listed.end());
    std::vector<int> all(std::size_t(source.Count()));
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(listed, all);

    // The next batch sorts them all as usual.
    source.Append(5000);
    model.ItemsAdded(150000, source.Count() - 1);
    EXPECT_EQ(Rows(model), ResourceOrder(source));
}

// Qt's warnings while a test runs.
class TQtWarnings {
public:
    TQtWarnings() { FPrevious = qInstallMessageHandler(&TQtWarnings::Take); }
    ~TQtWarnings() { qInstallMessageHandler(FPrevious); }
    static QStringList& Seen()
    {
        static QStringList seen;
        return seen;
    }

private:
    static void Take(QtMsgType, const QMessageLogContext&, const QString& text) { Seen() << text; }
    QtMessageHandler FPrevious;
};

// A failing item source under a shown list sorted by Resource: a click on the Timestamp
// header whose sort fails, and new rows whose merge fails, once and for good, also with
// the failing event on screen. One report, from the event loop; the list paints its rows
// as a list over sound events in the same order paints them; Qt never warns of a
// recursive repaint.
TEST(ListSortFailureTest, AShownListReportsAFailureOnceAndPaintsOn)
{
    enum class TStep { HeaderClick, NewRows };
    struct TCase {
        const char* Name;
        TStep Step;
        bool Sticky;
        bool OnScreen;
    };
    const TCase cases[] = {
        {"sort fails once", TStep::HeaderClick, false, false},
        {"sort fails for good", TStep::HeaderClick, true, false},
        {"sort fails for good, the event on screen", TStep::HeaderClick, true, true},
        {"merge fails once", TStep::NewRows, false, false},
        {"merge fails for good", TStep::NewRows, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TQtWarnings::Seen().clear();
        const TQtWarnings warnings;
        TFailingSource source;
        source.Append(3000);
        source.Sticky = c.Sticky;
        TItemsViewSettings settings;
        settings.OrderColumn = 4;
        TItemsModel model(source, settings);
        int reports = 0;
        model.OnFailure = [&](const std::exception_ptr&) { ++reports; };
        QWidget window;
        auto* list = new TItemsListView(model, &window);
        list->setFocusPolicy(Qt::NoFocus);
        list->setGeometry(0, 0, 800, 300);
        window.resize(1600, 300);
        window.show();
        list->BuildColumns();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        if (c.Step == TStep::HeaderClick) {
            source.FailingItem = c.OnScreen ? model.RowToItemIndex(2) : model.RowToItemIndex(2500);
            QHeaderView* header = list->horizontalHeader();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
            EXPECT_EQ(settings.OrderColumn, 0) << "the click took";
        } else {
            source.Append(200);
            // Until merged the new rows show on top, newest first: this one off screen.
            source.FailingItem = source.Count() - 150;
            model.ItemsAdded(3000, source.Count() - 1);
        }
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            list->viewport()->repaint();
        }
        list->verticalScrollBar()->setValue(40);
        list->viewport()->repaint();
        list->verticalScrollBar()->setValue(0);
        list->viewport()->repaint();
        QApplication::processEvents();
        EXPECT_EQ(reports, 1);
        EXPECT_FALSE(TQtWarnings::Seen().join(QLatin1Char('\n')).contains(QLatin1String("Recursive repaint")))
            << TQtWarnings::Seen().join(QLatin1Char('\n')).toStdString();
        if (c.OnScreen)
            continue;

        // The same rows over sound copies of the events.
        TTestItemList sound;
        for (int r = model.rowCount(); r-- > 0;)
            sound.Items.push_back(std::make_unique<TVestrelItem>(*source.Items[std::size_t(model.RowToItemIndex(r))]));
        TItemsViewSettings unsorted;
        TItemsModel reference(sound, unsorted);
        auto* shown = new TItemsListView(reference, &window);
        shown->setFocusPolicy(Qt::NoFocus);
        shown->setGeometry(800, 0, 800, 300);
        shown->show();
        shown->BuildColumns();
        QApplication::processEvents();
        EXPECT_TRUE(list->viewport()->grab().toImage() == shown->viewport()->grab().toImage()) << "the rows painted alike";
    }
}

} // namespace
