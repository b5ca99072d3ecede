// A list sorted by Resource reads as the user's locale orders texts, case ignored: Ё with Е
// (not after Я), whole words before longer ones, letters outside the Basic Multilingual
// Plane with their own capitals. Checked in a shown list, sorted by clicks on its header,
// both when all rows are there at once and when they arrive in batches and are merged in.
#include "support/ItemListSource.h"
#include "ui/lists/uItemsView.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The texts as they arrive (index order) ...
const char* const kArrivals[] = {
    "Е", "Ё", "Ежевика", "е", "ель", "ёж", "Жаба", "ЁЛКА", "жук", "ЕЛЬ", "Яблоко",
    "\xF0\x90\x90\xA8\xF0\x90\x90\xAF",  // DESERET SMALL LONG I, SMALL ER
    "яма",
    "\xF0\x90\x90\x80\xF0\x90\x90\x87",  // their capitals: the same text, case ignored
    "\xF0\x90\x90\x81",                  // DESERET CAPITAL LONG E
};
// ... and ascending by Resource, as arrival indices: texts equal but for case keep their
// arrival order.
const int kAscending[] = {0, 3, 1, 5, 2, 7, 4, 9, 6, 8, 10, 12, 11, 13, 14};

constexpr int kResourceColumn = 4;  // under the default columns

class RussianSortTest : public ::testing::TestWithParam<bool> {
protected:
    // Texts behind a shared folder path that differs in case from row to row, or bare.
    std::string Text(int arrival) const
    {
        if (!GetParam())
            return kArrivals[arrival];
        return std::string(arrival % 2 ? "\\\\СЕРВЕР\\общие\\" : "\\\\сервер\\ОБЩИЕ\\") + kArrivals[arrival];
    }
    void Arrive(int count)
    {
        while (count-- > 0) {
            const int n = Source.Count();
            Source.Items.push_back(MakeTestItem({double(n), 1, 2, TItemAction::Open, Text(n).c_str()}));
        }
    }
    void Show()
    {
        View.resize(700, 600);
        View.show();
        View.BuildColumns();
        QApplication::processEvents();
    }
    void ClickResourceHeader()
    {
        QHeaderView* header = View.horizontalHeader();
        const QPoint on(header->sectionViewportPosition(kResourceColumn) + 5, header->height() / 2);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, on, header->viewport()->mapToGlobal(on), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &event);
        }
        QApplication::processEvents();
    }
    // The Resource texts the list shows, top to bottom.
    std::vector<QString> Shown() const
    {
        std::vector<QString> texts;
        for (int row = 0; row < Model.rowCount(); ++row)
            texts.push_back(Model.data(Model.index(row, kResourceColumn), Qt::DisplayRole).toString());
        return texts;
    }
    // The texts of the first count arrivals in the order the table gives.
    std::vector<QString> Expected(int count, bool ascending) const
    {
        std::vector<QString> texts;
        for (int arrival : kAscending)
            if (arrival < count)
                texts.push_back(QString::fromStdString(Text(arrival)));
        if (!ascending)
            std::reverse(texts.begin(), texts.end());
        return texts;
    }

    TTestItemList Source;
    TItemsViewSettings Settings;
    TItemsModel Model {Source, Settings};
    TItemsListView View {Model};
};

TEST_P(RussianSortTest, AllRowsAtOnceSortedByHeaderClicks)
{
    const int all = int(std::size(kArrivals));
    Arrive(all);
    Model.Reload();
    Show();
    ClickResourceHeader();
    ASSERT_EQ(Settings.OrderColumn, kResourceColumn);
    ASSERT_FALSE(Settings.OrderAsc);
    EXPECT_EQ(Shown(), Expected(all, false));
    ClickResourceHeader();
    ASSERT_TRUE(Settings.OrderAsc);
    EXPECT_EQ(Shown(), Expected(all, true));
}

TEST_P(RussianSortTest, RowsArrivingInBatchesAreMergedIntoTheSameOrder)
{
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        Model.ItemsCleared();
        Source.Items.clear();
        Show();
        while (Settings.OrderColumn != kResourceColumn || Settings.OrderAsc != ascending)
            ClickResourceHeader();
        // A current row, so the list keeps it on its item while rows are merged in.
        int arrived = 0;
        for (const int batch : {1, 2, 4, 1, 3, 1, 3}) {
            Arrive(batch);
            Model.ItemsAdded(arrived, arrived + batch - 1);
            arrived += batch;
            if (!View.currentIndex().isValid())
                View.setCurrentIndex(Model.index(0, 0));
            QApplication::processEvents();
            EXPECT_EQ(Shown(), Expected(arrived, ascending)) << "after " << arrived << " rows";
        }
        ASSERT_EQ(arrived, int(std::size(kArrivals)));
    }
}

INSTANTIATE_TEST_SUITE_P(BareAndBehindASharedPath, RussianSortTest, ::testing::Bool());

} // namespace
