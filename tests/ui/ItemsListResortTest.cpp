// A new sort order, from a click on a column's header or a second click for the other
// direction, keeps the events the user chose: the selected events stay selected and the
// current one current and in view, in the live, filtered and stand-alone lists (the last
// shows find results and files opened in a new window). Also for selections of thousands
// of rows, which go through the new order by their events.
#include "filtering/FilteringSvc.h"
#include "filtering/LiveListFixture.h"
#include "platform/fake_MessageBox.h"
#include "ui/lists/uItemsViewDlg.h"
#include "ui/main/uFilterFrame.h"
#include "ui/main/uMonitoringFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

namespace {

constexpr int kResourceColumn = 4;  // under the default column set

// Events whose every sort order differs from their arrival: resources, sources, actions
// and times each in an order of their own, resources unique.
std::vector<TVestrelItem> Events(int count)
{
    static const char* const names[] = {"Яблоко", "Еда", "ёлка", "Ель", "йод", "Игра", "zeta", "Alpha"};
    std::vector<TVestrelItem> items;
    for (int n = 0; n < count; ++n)
        items.push_back(MakeLiveItem(QStringLiteral("\\%1 %2").arg(QString::fromUtf8(names[(n * 5) % 8])).arg((n * 7919) % count),
            TItemAction(n * 3 % 5), 46000.5 + ((n * 31) % count) / 86400.0, 0x0A000001u + IP4((n * 13) % 97)));
    return items;
}

struct TViewKind {
    const char* Name;
    // Shows a list of its kind over the live list's events; returns the list.
    std::function<TItemsListView*(LiveListTest& live)> Show;
};

class ItemsListResortTest : public LiveListTest {
protected:
    // Count new events (their resources end in " new") told by the service, waited for
    // until the list shows them.
    void AddNewEventsAndWaitForThem(TItemsListView& list, int count)
    {
        const int rows = list.Model().rowCount() + count;
        std::vector<TVestrelItem> arriving = Events(count);
        for (TVestrelItem& item : arriving)
            item.Resource += QStringLiteral(" new");
        AddLive(arriving);
        QElapsedTimer clock;
        clock.start();
        while (list.Model().rowCount() < rows && clock.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::processEvents();
    }

    ItemsListResortTest() : SavedLive(MonitoringViewSettings), SavedFiltered(FilterViewSettings)
    {
        MonitoringViewSettings = TItemsViewSettings();
        FilterViewSettings = TItemsViewSettings();
    }
    ~ItemsListResortTest() override
    {
        Shown.reset();
        MonitoringViewSettings = SavedLive;
        FilterViewSettings = SavedFiltered;
    }

    // The list shown in an active window.
    TItemsListView* Show(QWidget* window, TItemsListView* list)
    {
        Shown.reset(window);
        window->resize(900, 320);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        list->setFocus();
        QApplication::processEvents();
        return list;
    }

    std::vector<TViewKind> Kinds()
    {
        return {
            {"live", [this](LiveListTest&) {
                 auto* frame = new TMonitoringFrame(*Monitor);
                 return Show(frame, frame->ListLog);
             }},
            {"filtered", [this](LiveListTest&) {
                 Filter = std::make_unique<CFilterSvc>(*Monitor);
                 Filter->SetActive(true);
                 // The filter takes what arrives from now on: the events again, through it.
                 std::vector<TVestrelItem> again;
                 for (int i = 0; i < Monitor->Count(); ++i)
                     again.push_back(*Monitor->GetItem(i));
                 AddLive(again);
                 auto* frame = new TFilterFrame(*Filter);
                 return Show(frame, frame->ListLog);
             }},
            {"stand-alone", [this](LiveListTest&) {
                 TVestrelItemList items;
                 for (int i = 0; i < Monitor->Count(); ++i)
                     items.push_back(std::make_unique<TVestrelItem>(*Monitor->GetItem(i)));
                 auto* window = TItemsViewDlg::CreateWithItems(nullptr, std::move(items), Boxes);
                 window->setWindowTitle(QStringLiteral("Find Items"));
                 return Show(window, window->ListLog);
             }},
        };
    }

    static QString ResourceOf(TItemsListView& list, int row)
    {
        return list.Model().index(row, kResourceColumn).data().toString();
    }
    static std::set<QString> Selected(TItemsListView& list)
    {
        std::set<QString> chosen;
        for (const QModelIndex& row : list.selectionModel()->selectedRows())
            chosen.insert(ResourceOf(list, row.row()));
        return chosen;
    }
    static void Click(TItemsListView& list, int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, list.visualRect(list.Model().index(row, 2)).center());
    }
    static void ClickHeader(TItemsListView& list, int column)
    {
        QHeaderView* header = list.horizontalHeader();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QApplication::processEvents();
    }

    FakeMessageBox Boxes;
    std::unique_ptr<CFilterSvc> Filter;
    std::unique_ptr<QWidget> Shown;
    TItemsViewSettings SavedLive, SavedFiltered;
};

TEST_F(ItemsListResortTest, ChosenEventsStaySelectedCurrentAndInViewThroughEveryOrder)
{
    for (const TViewKind& kind : Kinds()) {
        SCOPED_TRACE(kind.Name);
        Monitor->Clear();
        AddLive(Events(400));
        TItemsListView& list = *kind.Show(*this);
        ASSERT_GE(list.Model().rowCount(), 400);
        // Two events chosen on screen, the second current.
        Click(list, 3);
        Click(list, 9, Qt::ControlModifier);
        const std::set<QString> chosen = Selected(list);
        const QString current = ResourceOf(list, list.currentIndex().row());
        ASSERT_EQ(chosen.size(), 2u);
        ASSERT_EQ(current, ResourceOf(list, 9));
        // Timestamp, Source, Action, Resource: a first click sorts descending, a second
        // ascending; then the live order comes back through another column.
        for (const int column : {4, 0, 1, 3, 4}) {
            for (const char* direction : {"descending", "ascending"}) {
                SCOPED_TRACE(testing::Message() << "column " << column << ", " << direction);
                ClickHeader(list, column);
                ASSERT_EQ(list.Model().Settings().OrderColumn, column);
                EXPECT_EQ(Selected(list), chosen);
                ASSERT_TRUE(list.currentIndex().isValid());
                EXPECT_EQ(ResourceOf(list, list.currentIndex().row()), current);
                EXPECT_TRUE(list.viewport()->rect().contains(list.visualRect(list.currentIndex())))
                    << "the current row " << list.currentIndex().row() << " in view";
            }
        }
        // What acts on the selection then acts on the chosen events: a plain Down goes on
        // from the current event.
        const int below = list.currentIndex().row() + 1;
        QTest::keyClick(list.windowHandle(), Qt::Key_Down);
        EXPECT_EQ(Selected(list), (std::set<QString> {ResourceOf(list, below)}));
        Shown.reset();
    }
}

// Every row chosen (Ctrl+A), and every row but one: thousands of rows in one range, which
// the new order scatters, in the live list; then new events merged in among them.
TEST_F(ItemsListResortTest, LargeSelectionsFollowTheirEvents)
{
    AddLive(Events(12000));
    TItemsListView& list = *Kinds()[0].Show(*this);
    Click(list, 5);
    QTest::keyClick(list.windowHandle(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(list.selectionModel()->selectedRows().size(), 12000);
    const QString current = ResourceOf(list, 5);
    ClickHeader(list, 4);
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 12000);
    EXPECT_EQ(ResourceOf(list, list.currentIndex().row()), current);

    Click(list, 2, Qt::ControlModifier);
    const QString left = ResourceOf(list, 2);
    std::set<QString> chosen = Selected(list);
    ASSERT_EQ(chosen.size(), 11999u);
    ASSERT_EQ(chosen.count(left), 0u);
    for (const int column : {0, 0, 1, 4}) {
        SCOPED_TRACE(column);
        ClickHeader(list, column);
        EXPECT_EQ(Selected(list), chosen);
        EXPECT_EQ(ResourceOf(list, list.currentIndex().row()), left);
        EXPECT_TRUE(list.viewport()->rect().contains(list.visualRect(list.currentIndex())));
    }
    // New events merged in by Resource, some among the chosen rows on screen.
    AddNewEventsAndWaitForThem(list, 300);
    ASSERT_EQ(list.Model().rowCount(), 12300);
    EXPECT_EQ(Selected(list), chosen);
    EXPECT_EQ(ResourceOf(list, list.currentIndex().row()), left);

    // A Shift extension afterwards adds to what was chosen.
    const int from = list.currentIndex().row();
    QTest::keyClick(list.windowHandle(), Qt::Key_Down, Qt::ShiftModifier);
    chosen.insert(left);
    EXPECT_EQ(Selected(list), chosen) << "row " << from << " on";
}

// Every row chosen (Ctrl+A) in the live list sorted by Source, then new events told by the
// service and merged in among them: the chosen events stay chosen and the new ones are
// not, for a selection of any size, in either direction.
TEST_F(ItemsListResortTest, EveryChosenEventStaysChosenWhenNewEventsMergeIn)
{
    struct TCase {
        int Count;
        int Clicks;  // on the Source header: one descending, two ascending
    };
    for (const TCase c : {TCase {5000, 1}, TCase {30000, 1}, TCase {30000, 2}}) {
        SCOPED_TRACE(testing::Message() << c.Count << " rows, " << c.Clicks << " clicks");
        Shown.reset();
        MonitoringViewSettings = TItemsViewSettings();
        Monitor->Clear();
        AddLive(Events(c.Count));
        TItemsListView& list = *Kinds()[0].Show(*this);
        for (int i = 0; i < c.Clicks; ++i)
            ClickHeader(list, 1);
        ASSERT_EQ(list.Model().Settings().OrderColumn, 1);
        Click(list, 7);
        QTest::keyClick(list.windowHandle(), Qt::Key_A, Qt::ControlModifier);
        const std::set<QString> chosen = Selected(list);
        ASSERT_EQ(chosen.size(), std::size_t(c.Count));

        AddNewEventsAndWaitForThem(list, 300);
        ASSERT_EQ(list.Model().rowCount(), c.Count + 300);
        const std::set<QString> after = Selected(list);
        EXPECT_EQ(after.size(), chosen.size());
        EXPECT_TRUE(after == chosen) << std::count_if(after.begin(), after.end(),
            [](const QString& r) { return r.endsWith(QStringLiteral(" new")); }) << " new events selected";
    }
}

} // namespace
