#include "support/ItemListSource.h"
#include "support/ItemsModelRows.h"
#include "ui/lists/uItemsView.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionHeader>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

namespace {

class ItemsViewTest : public ::testing::Test {
protected:
    // Five items: index, time, source, dest, action, resource.
    void SetUp() override
    {
        Source.Add({0.0, 0x0A000005, 0x0A000001, TItemAction::Share, "\\\\srv\\b"});
        Source.Add({1.0, 0x0A000002, 0xC0A80001, TItemAction::Open, "\\\\srv\\A\\x.txt"});
        Source.Add({1.0002, 0x0A000003, 0x0A000001, TItemAction::Open, "\\\\srv\\a"});
        Source.Add({2.0, 0xC0A80001, 0x0A000002, TItemAction::Delete, "\\\\srv\\Ж"});
        Source.Add({3.0, 0x0A000002, 0x0A000003, TItemAction::Share, "\\\\srv\\ж"});
    }
    TTestItemList Source;
    TItemsViewSettings Settings;
};

TEST_F(ItemsViewTest, UnsortedRowsShowNewestFirstAndGrowOnlyWhenTold)
{
    TItemsModel model(Source, Settings);
    EXPECT_EQ(Rows(model), (std::vector<int> {4, 3, 2, 1, 0}));
    Source.Add({4.0, 1, 2, TItemAction::Open, "n"});
    EXPECT_EQ(model.rowCount(), 5) << "the row count follows the notifications, not the source";
    int inserted = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    model.ItemsAdded(5, 5);
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(Rows(model), (std::vector<int> {5, 4, 3, 2, 1, 0}));
    model.ItemsCleared();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.RowToItemIndex(0), -1);
}

TEST_F(ItemsViewTest, EmptySourceThenFirstAndSecondEvent)
{
    TTestItemList empty;
    TItemsModel model(empty, Settings);
    EXPECT_EQ(model.rowCount(), 0);
    empty.Add({0, 1, 2});
    model.ItemsAdded(0, 0);
    EXPECT_EQ(Rows(model), (std::vector<int> {0}));
    empty.Add({1, 1, 2});
    model.ItemsAdded(1, 1);
    EXPECT_EQ(Rows(model), (std::vector<int> {1, 0}));
}

struct TSortCase {
    const char* Name;
    TColumnSet Columns;
    int Column;
    bool Ascending;
    std::vector<int> Expected;
};

TEST_F(ItemsViewTest, SortingTable)
{
    const TSortCase cases[] = {
        // Action codes: Share 4 first when descending, newest first within one action.
        {"action desc", 215, 3, false, {4, 0, 3, 2, 1}},
        {"action asc", 215, 3, true, {1, 2, 3, 0, 4}},
        // Items 1 and 2 are 0.2 ms apart: equal times, capture order ascending.
        {"time asc", 215, 0, true, {0, 1, 2, 3, 4}},
        {"time desc", 215, 0, false, {4, 3, 2, 1, 0}},
        {"source asc", 215, 1, true, {1, 4, 2, 0, 3}},
        {"dest asc", 215, 2, true, {0, 2, 3, 4, 1}},
        // Dest is display column 3 once the Source MAC column shows.
        {"dest with MACs", 255, 3, true, {0, 2, 3, 4, 1}},
        // Case folded, Cyrillic included; ties by index.
        {"resource asc", 215, 4, true, {2, 1, 0, 3, 4}},
        {"resource desc", 215, 4, false, {4, 3, 0, 1, 2}},
        // A MAC column has no comparer: the unsorted order stays.
        {"source MAC", 255, 2, true, {4, 3, 2, 1, 0}},
        // A stored column that no longer shows: sorted state, present order.
        {"missing column", 215, 7, true, {4, 3, 2, 1, 0}},
    };
    for (const TSortCase& c : cases) {
        TItemsViewSettings settings;
        settings.Columns = c.Columns;
        TItemsModel model(Source, settings);
        model.SetSortOrder(c.Column, c.Ascending);
        EXPECT_EQ(Rows(model), c.Expected) << c.Name;
        EXPECT_EQ(settings.OrderColumn, c.Column);
        // Descending is the exact reverse of ascending wherever there is a comparer.
        if (ComparerOfColumn(c.Columns, c.Column)) {
            model.SetSortOrder(c.Column, !c.Ascending);
            std::vector<int> reversed(c.Expected.rbegin(), c.Expected.rend());
            EXPECT_EQ(Rows(model), reversed) << c.Name << " reversed";
        }
    }
}

TEST_F(ItemsViewTest, TimeComparerIsAStrictWeakOrdering)
{
    // a~b and b~c by "less than a millisecond apart" but not a~c: same-millisecond buckets
    // keep equality transitive.
    TVestrelItem a, b, c;
    const double ms = 1.0 / 86400000.0;
    a.Time = 46023.0 + 10.2 * ms;
    b.Time = 46023.0 + 10.9 * ms;
    c.Time = 46023.0 + 11.5 * ms;
    EXPECT_EQ(CompareItemsByTime(a, b), 0);
    EXPECT_LT(CompareItemsByTime(b, c), 0);
    EXPECT_LT(CompareItemsByTime(a, c), 0);
    EXPECT_GT(CompareItemsByTime(c, a), 0);
}

TEST_F(ItemsViewTest, NewItemsWhileSortedAreMergedInPlace)
{
    TItemsModel model(Source, Settings);
    model.SetSortOrder(3, false);  // action, descending
    Source.Add({5.0, 1, 2, TItemAction::Delete, "x"});
    Source.Add({6.0, 1, 2, TItemAction::Share, "y"});
    model.ItemsAdded(5, 6);
    EXPECT_EQ(Rows(model), (std::vector<int> {6, 4, 0, 5, 3, 2, 1}));
    // The same as sorting from scratch.
    TItemsViewSettings fresh = Settings;
    TItemsModel other(Source, fresh);
    EXPECT_EQ(Rows(other), Rows(model));
}

TEST_F(ItemsViewTest, ClearWhileSortedKeepsTheSortColumn)
{
    TItemsModel model(Source, Settings);
    model.SetSortOrder(4, true);
    model.ItemsCleared();
    Source.Items.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.SortList().empty());
    EXPECT_EQ(Settings.OrderColumn, 4);
    Source.Add({1, 1, 2, TItemAction::Open, "b"});
    Source.Add({2, 1, 2, TItemAction::Open, "a"});
    model.ItemsAdded(0, 1);
    EXPECT_EQ(Rows(model), (std::vector<int> {1, 0}));
}

TEST_F(ItemsViewTest, RowTextsFollowTheColumnSet)
{
    Settings.Columns = 255;
    TItemsModel model(Source, Settings);
    ASSERT_EQ(model.columnCount(), 7);
    const QStringList captions {"Timestamp", "Source", "Source MAC", "Dest", "Dest MAC", "Action", "Resource"};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), captions[c]);
    // Row 0 is item 4.
    EXPECT_EQ(model.index(0, 1).data().toString(), "10.0.0.2");
    EXPECT_EQ(model.index(0, 2).data().toString(), "00-00-00-00-00-00");
    EXPECT_EQ(model.index(0, 3).data().toString(), "10.0.0.3");
    EXPECT_EQ(model.index(0, 5).data().toString(), "Share");
    EXPECT_EQ(model.index(0, 6).data().toString(), QString::fromUtf8("\\\\srv\\ж"));
}

TEST(TimestampTextTest, DateTimeBitsChooseTheText)
{
    // Read back with the user's formats: each field lands where it belongs, the hour on
    // the 24-hour clock or with its AM/PM, the seconds shown, no zone name.
    const QLocale user = QLocale::system();
    const QString dateFormat = user.dateFormat(QLocale::ShortFormat);
    const QString timeFormat = user.timeFormat(QLocale::LongFormat).remove(QLatin1Char('t')).trimmed();
    const TDateTimeParts cases[] = {{2026, 3, 4, 5, 6, 7, 0}, {1999, 12, 31, 23, 59, 58, 0}, {2026, 11, 9, 13, 0, 1, 0}};
    for (const TDateTimeParts& p : cases) {
        const TDateTime t = EncodeDateTime(p);
        const QString both = TimestampText(t, 3), date = TimestampText(t, 1), time = TimestampText(t, 2);
        const QDate shownDate = QDate::fromString(date, dateFormat);
        ASSERT_TRUE(shownDate.isValid()) << date.toStdString();
        EXPECT_EQ(shownDate.month(), p.Month) << date.toStdString();
        EXPECT_EQ(shownDate.day(), p.Day) << date.toStdString();
        EXPECT_EQ(shownDate.year() % 100, p.Year % 100) << date.toStdString();
        EXPECT_EQ(QTime::fromString(time, timeFormat), QTime(p.Hour, p.Minute, p.Second)) << time.toStdString();
        EXPECT_EQ(both, date + ' ' + time);
        EXPECT_EQ(TimestampText(t, 0), time) << "neither bit: the time";
    }
    const TDateTime midnight = EncodeDateTime({2026, 3, 4, 0, 0, 0, 0});
    EXPECT_EQ(TimestampText(midnight, 3), TimestampText(midnight, 1)) << "midnight shows no time";
    EXPECT_FALSE(TimestampText(midnight, 2).isEmpty()) << "the time column still shows it";
}

class ItemsListViewTest : public ItemsViewTest {
protected:
    void SetUp() override
    {
        ItemsViewTest::SetUp();
        Model = std::make_unique<TItemsModel>(Source, Settings);
        View = std::make_unique<TItemsListView>(*Model);
        View->resize(1000 + View->frameWidth() * 2, 400);
        View->show();
        View->BuildColumns();
    }
    std::unique_ptr<TItemsModel> Model;
    std::unique_ptr<TItemsListView> View;
};

// Widths nobody chose are the built-in ones where the font lets the usual texts fit, and
// wider where it does not: a full date and time behind the failure mark, an address of 15
// characters, a MAC address.
TEST(ItemsListViewWidths, BuiltInWidthsGrowToFitTheUsualTextsInTheListsFont)
{
    const int builtIn[] = {130, 100, 100, 100, 100, 150, 250};
    const struct {
        int PixelSize;
        bool BuiltInFits;
    } cases[] = {{8, true}, {16, false}, {22, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.PixelSize);
        TItemsViewSettings settings;
        settings.Columns = 255;
        TTestItemList source;
        TItemsModel model(source, settings);
        TItemsListView view(model);
        QFont font = view.font();
        font.setPixelSize(c.PixelSize);
        view.setFont(font);
        view.BuildColumns();
        const QFontMetrics fm(font);
        const int usual[] = {fm.horizontalAdvance("28.12.2026 23:58:58") + 16, fm.horizontalAdvance("255.255.255.255"),
            fm.horizontalAdvance("00-1B-44-11-3A-B7"), fm.horizontalAdvance("255.255.255.255"),
            fm.horizontalAdvance("00-1B-44-11-3A-B7"), fm.horizontalAdvance("DeleteDir"), 0};
        bool allBuiltIn = true;
        for (int n = 0; n < 7; ++n) {
            EXPECT_GE(view.columnWidth(n), builtIn[n]) << n;
            EXPECT_GT(view.columnWidth(n), usual[n] + 6) << n << ": text and margins fit";
            EXPECT_EQ(settings.ColumnWidths[n + 1], view.columnWidth(n)) << n << ": kept to be stored at exit";
            allBuiltIn = allBuiltIn && view.columnWidth(n) == builtIn[n];
        }
        EXPECT_EQ(allBuiltIn, c.BuiltInFits);
    }
}

TEST(ItemsListViewWidths, StoredAndDraggedWidthsAreKeptAsTheyAre)
{
    TItemsViewSettings settings;
    settings.ColumnWidths[1] = 70;
    settings.ChosenWidths = 1u << 1;
    TTestItemList source;
    TItemsModel model(source, settings);
    TItemsListView view(model);
    QFont font = view.font();
    font.setPixelSize(22);
    view.setFont(font);
    view.BuildColumns();
    EXPECT_EQ(view.columnWidth(0), 70);
    EXPECT_GT(view.columnWidth(1), 100);
    view.horizontalHeader()->resizeSection(1, 77);
    view.BuildColumns();
    EXPECT_EQ(view.columnWidth(1), 77) << "a dragged width stays";
}

TEST_F(ItemsListViewTest, AlignColumnsSpreadsTheClientWidthByWeight)
{
    ASSERT_EQ(View->viewport()->width(), 1000);
    View->AlignColumns();
    const int widths[] = {178, 136, 136, 205, 342};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(View->columnWidth(c), widths[c]) << c;
    EXPECT_EQ(Settings.ColumnWidths[1], 178);
    EXPECT_EQ(Settings.ColumnWidths[7], 342);
}

// Records the header arrows the style is asked to draw, by section.
class TArrowRecorder : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        if (element == CE_Header)
            if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option))
                FSection = header->section;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        if (element == PE_IndicatorHeaderArrow)
            if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option))
                Arrows[FSection] = header->sortIndicator;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    // Paints the header and returns the arrows drawn.
    std::map<int, QStyleOptionHeader::SortIndicator> Paint(QHeaderView* header)
    {
        Arrows.clear();
        header->grab();
        return Arrows;
    }
    mutable std::map<int, QStyleOptionHeader::SortIndicator> Arrows;

private:
    mutable int FSection = -1;
};

TEST_F(ItemsListViewTest, HeaderClicksTurnTheSortAndShowTheArrow)
{
    QHeaderView* header = View->horizontalHeader();
    TArrowRecorder style;
    header->setStyle(&style);
    using Arrows = std::map<int, QStyleOptionHeader::SortIndicator>;
    EXPECT_EQ(style.Paint(header), Arrows {}) << "unsorted: no arrow";
    const QPoint onSection3(header->sectionViewportPosition(3) + 5, header->height() / 2);
    auto click = [&] {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, onSection3, header->viewport()->mapToGlobal(onSection3), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &event);
        }
    };
    click();
    EXPECT_EQ(Settings.OrderColumn, 3);
    EXPECT_FALSE(Settings.OrderAsc) << "a new sort column starts descending";
    // As the Windows header draws it: down for descending, up for ascending.
    EXPECT_EQ(style.Paint(header), (Arrows {{3, QStyleOptionHeader::SortDown}}));
    click();
    EXPECT_TRUE(Settings.OrderAsc);
    EXPECT_EQ(style.Paint(header), (Arrows {{3, QStyleOptionHeader::SortUp}}));
    header->setStyle(nullptr);
}

TEST_F(ItemsListViewTest, DividerDragStoresTheWidthOfTheRightColumnId)
{
    Settings.Columns = 255;
    Model->Reload();
    View->horizontalHeader()->resizeSection(0, 77);
    View->horizontalHeader()->resizeSection(3, 66);  // Dest
    EXPECT_EQ(Settings.ColumnWidths[1], 77);
    EXPECT_EQ(Settings.ColumnWidths[4], 66);
}

TEST_F(ItemsListViewTest, HeaderMenuSortItemsAndTurningSortingOff)
{
    QHeaderView* header = View->horizontalHeader();
    const QPoint onAction(header->sectionViewportPosition(3) + 5, header->height() / 2);
    const QPoint viewportPoint = View->viewport()->mapFrom(View.get(), header->mapTo(View.get(), onAction));
    QPoint global;
    ASSERT_EQ(View->PrepareContextMenu(viewportPoint, false, global), View->ListHeaderContext());
    EXPECT_TRUE(View->lhcSortAscending->isVisible());
    View->lhcSortAscending->trigger();
    EXPECT_EQ(Settings.OrderColumn, 3);
    EXPECT_TRUE(Settings.OrderAsc);
    View->PrepareContextMenu(viewportPoint, false, global);
    EXPECT_TRUE(View->lhcSortAscending->isChecked());
    View->lhcSortAscending->trigger();
    EXPECT_EQ(Settings.OrderColumn, -1) << "the marked item turns sorting off";
    EXPECT_FALSE(header->isSortIndicatorShown());
    EXPECT_EQ(Rows(*Model), (std::vector<int> {4, 3, 2, 1, 0}));

    // Past the last column: only Columns and Align Columns.
    const QPoint past(header->length() + 20, header->height() / 2);
    View->PrepareContextMenu(View->viewport()->mapFrom(View.get(), header->mapTo(View.get(), past)), false, global);
    EXPECT_FALSE(View->lhcSortAscending->isVisible());
    EXPECT_FALSE(View->lhcSortDelim->isVisible());
    // Below the header: the list menu, with the item under the point.
    int itemUnder = -5;
    View->BeforeListMenu = [&](int item) { itemUnder = item; };
    ASSERT_EQ(View->PrepareContextMenu(View->visualRect(Model->index(1, 0)).center(), false, global), View->ListContext());
    EXPECT_EQ(itemUnder, 3);
}

TEST_F(ItemsListViewTest, ColumnsDialogMovesOrDropsTheSortColumn)
{
    View->SetSortOrder(3, true);  // Action under 215
    View->ColumnsDialog = [](TColumnSet& c) { c = 223; return true; };
    View->EditColumns();
    EXPECT_EQ(Settings.OrderColumn, 4) << "still Action";
    EXPECT_EQ(Model->columnCount(), 6);
    EXPECT_EQ(View->horizontalHeader()->sortIndicatorSection(), 4);
    View->ColumnsDialog = [](TColumnSet& c) { c = 151; return true; };
    EXPECT_EQ(Settings.Columns, 223);
    View->EditColumns();
    EXPECT_EQ(Settings.OrderColumn, -1) << "the sort column was hidden";
    EXPECT_EQ(Rows(*Model), (std::vector<int> {4, 3, 2, 1, 0}));
    View->ColumnsDialog = [](TColumnSet& c) { c = 1; return false; };
    View->EditColumns();
    EXPECT_EQ(Settings.Columns, 151) << "Cancel changes nothing";
}

} // namespace

namespace {

// The full sort goes through collation sort keys, the merge of new rows through the comparer:
// both must give one order, whatever the texts.
TEST(ResourceOrderTest, KeyedSortAgreesWithTheComparer)
{
    TTestItemList source;
    const char* texts[] = {"", "a", "A", "ab", "Ab\\x", "ab", "\\\\srv\\Ж", "\\\\SRV\\ж", "\\\\srv\\жa", "\\\\srv",
        "\\\\srv\\\xF0\x90\x90\x80", "\\\\srv\\\xF0\x90\x90\xA8", "zz", "Z", "\\\\srv\\é", "\\\\SRV\\É",
        "\\\\srv\\Ёж", "\\\\srv\\ель", "\\\\srv\\Ель", "\\\\srv\\яма", "\\\\srv\\\xF0\x90\x90\x81",
        "\\\\srv\\\xF0\x9D\x90\x80", "\\\\srv\\a\xF0\x90\x90\xA8" "b"};
    for (const char* t : texts)
        source.Add({0, 1, 2, TItemAction::Open, t});
    source.Items.push_back(MakeTestItem({0, 1, 2, TItemAction::Open, "ab"}));
    source.Items.back()->Resource.append(QChar(0));
    // Halves of surrogate pairs standing alone, before and after others.
    for (const char16_t unit : {u'\xD801', u'\xDC28'})
        for (const QString& around : {QStringLiteral("\\\\srv\\"), QStringLiteral("x")}) {
            source.Items.push_back(MakeTestItem({0, 1, 2, TItemAction::Open, ""}));
            source.Items.back()->Resource = around + QChar(unit) + around;
        }
    for (bool ascending : {true, false}) {
        std::vector<int> keyed(source.Items.size());
        for (std::size_t i = 0; i < keyed.size(); ++i)
            keyed[i] = int(keyed.size() - 1 - i);
        std::vector<int> merged = keyed;
        SortIndexList(keyed, source, CompareItemsByResource, ascending);
        // The comparer path: one sorted item, then every other merged in.
        SortIndexList(merged, source, CompareItemsByResource, ascending, 1);
        EXPECT_EQ(keyed, merged) << (ascending ? "ascending" : "descending");
    }
}

} // namespace

namespace {

class ItemsListKeyboardTest : public ItemsViewTest {};

TEST_F(ItemsListKeyboardTest, KeyboardMenuIsTheListMenuAtTheFocusedRowOrUnderTheHeader)
{
    TItemsModel model(Source, Settings);
    TItemsListView view(model);
    view.resize(800, 300);
    view.show();
    int itemUnder = -5;
    view.BeforeListMenu = [&](int item) { itemUnder = item; };
    QPoint global;
    view.setCurrentIndex(model.index(2, 0));
    EXPECT_EQ(view.PrepareContextMenu(QPoint(), true, global), view.ListContext());
    EXPECT_EQ(itemUnder, 2) << "row 2 shows item 2 of five, newest first";
    view.setCurrentIndex(QModelIndex());
    EXPECT_EQ(view.PrepareContextMenu(QPoint(), true, global), view.ListContext());
    EXPECT_EQ(itemUnder, 4) << "no focused row: the top row";
}

TEST_F(ItemsListKeyboardTest, AStoredSortColumnThatIsNotShownKeepsTheOrderAndShowsNoArrow)
{
    Settings.OrderColumn = 9;
    TItemsModel model(Source, Settings);
    TItemsListView view(model);
    view.BuildColumns();
    EXPECT_EQ(Rows(model), (std::vector<int> {4, 3, 2, 1, 0}));
    EXPECT_FALSE(view.horizontalHeader()->isSortIndicatorShown());
    Source.Add({9, 1, 2});
    model.ItemsAdded(5, 5);
    EXPECT_EQ(Rows(model), (std::vector<int> {4, 3, 2, 1, 0, 5})) << "new items at the end";
}

} // namespace

namespace {

class DeferredMergeTest : public ItemsViewTest {};

TEST_F(DeferredMergeTest, EventsToldOneByOneWhileSortedEndInTheFullSortOrder)
{
    for (int column : {0, 1, 3, 4}) {
        TTestItemList source;
        for (const auto& item : Source.Items)
            source.Items.push_back(TVestrelItem::CreateCopy(*item));
        TItemsViewSettings settings;
        TItemsModel model(source, settings);
        model.SetSortOrder(column, column % 2 == 0);
        const char* names[] = {"b", "A", "c", "a", "B"};
        for (int i = 0; i < 5; ++i) {
            source.Add({10.0 + i, IP4(7 - i), IP4(i), TItemAction(i % 5), names[i]});
            model.ItemsAdded(source.Count() - 1, source.Count() - 1);
            if (i == 2) {
                EXPECT_EQ(model.rowCount(), 8);  // a row asked for in between merges what came so far
            }
        }
        TItemsViewSettings fresh = settings;
        TItemsModel full(source, fresh);
        EXPECT_EQ(Rows(model), Rows(full)) << "column " << column;
    }
}

TEST_F(DeferredMergeTest, AStoredColumnThatLandsOnTheTimestampIsReallySortedByTime)
{
    Settings.OrderColumn = 9;  // names no column under 215
    Settings.OrderAsc = true;
    TItemsModel model(Source, Settings);
    EXPECT_EQ(Rows(model), (std::vector<int> {4, 3, 2, 1, 0})) << "no comparer: as it was";
    TItemsListView view(model);
    view.ColumnsDialog = [](TColumnSet& c) { c = 255; return true; };
    view.EditColumns();
    EXPECT_EQ(Settings.OrderColumn, 0);
    EXPECT_EQ(Rows(model), (std::vector<int> {0, 1, 2, 3, 4})) << "ascending by time";
}

} // namespace

namespace {

// Texts merged batch by batch into a list sorted by Resource: texts whose key bytes tie
// (alike for well past the key), texts that shorten the prefix every text shares, case and
// Cyrillic, characters outside the Basic Plane, NUL characters.
TEST(KeyedMergeTest, BatchesMergedByKeyEndInTheComparerOrder)
{
    const std::string longTail(40, 'q');
    const std::vector<std::vector<std::string>> latin = {
        {"\\\\srv\\share\\b", "\\\\SRV\\share\\a"},
        {"\\\\srv\\share\\" + longTail + "2", "\\\\srv\\share\\" + longTail + "1", "\\\\SRV\\SHARE\\" + longTail + "1",
            "\\\\srv\\share\\" + longTail, "\\\\srv\\share\\Жук", "\\\\srv\\share\\жук", "\\\\srv\\share\\a"},
        {"\\\\srv\\other", "\\\\srv\\share\\\xF0\x90\x90\x80", "\\\\srv\\share\\\xF0\x90\x90\xA8", "\\\\srv\\share\\é"},
        {"\\\\srv\\share\\" + longTail + "0", "\\\\srv\\share\\" + longTail + "3", "\\\\srv\\share\\b"},
        {"x", "", "\\\\srv\\share\\\xEF\xBC\xA1"},
        {"\\\\srv\\share\\c", "X", "\\\\srv\\share\\" + longTail + "1"},
        // Letters folded by table, past the table (KELVIN SIGN folds to 'k'), runs of
        // capitals longer than eight that end at, before and past the key's last byte, and
        // the characters just outside 'A'..'Z'.
        {"\\\\srv\\share\\\xE2\x84\xAA", "\\\\srv\\share\\j", "\\\\srv\\share\\l", "\\\\srv\\share\\\xC3\x89",
            "\\\\srv\\share\\\xC3\xA9", "\\\\srv\\share\\f", "\\\\srv\\share\\ABCDEFGHIJKLMNOPQRSTUVWXYZ",
            "\\\\srv\\share\\abcdefghijklmnopqrstuvwxyz", "\\\\srv\\share\\ABCDEFGHIJKLMNOPQRSTUVWXY@",
            "\\\\srv\\share\\abcdefghijklmnopqrstuvwxyz\xD0\x96", "\\\\srv\\share\\ABCDEFGHIJKLMNOPQRSTUVWXYZ\xD0\xB6" "a",
            "\\\\srv\\share\\ABCDEFGHIJKLMNOPQRSTUVWXYZ[", "\\\\srv\\share\\\xD0\x96\xD0\x96\xD0\x96" "ABCDEFGHIJKLMNOP",
            "\\\\srv\\share\\ZZZZZZZZZZ", "\\\\srv\\share\\zzzzzzzzzz", "\\\\srv\\share\\[[[[[[[[[[", "\\\\srv\\share\\@@@@@@@@@@"},
    };
    // A shared prefix with letters past ASCII in either case, then a text that shortens it.
    const std::vector<std::vector<std::string>> cyrillic = {
        {"\\\\СЕРВЕР\\Общие\\б", "\\\\сервер\\общие\\А"},
        {"\\\\Сервер\\ОБЩИЕ\\в", "\\\\СЕРВЕР\\общие\\\xE2\x84\xAA", "\\\\сервер\\общие\\ЖУКИ ЖУКИ ЖУКИ ЖУКИ ЖУКИ",
            "\\\\сервер\\общие\\жуки жуки жуки жуки жуки"},
        {"\\\\сервер\\Общие\\a", "\\\\СЕРВЕРА", "\\\\сервер\\общие\\я"},
        {"\\\\сервер\\общие\\Я", "\\\\сервер\\общие\\ё"},
    };
    for (const auto* batches : {&latin, &cyrillic})
    for (bool ascending : {true, false}) {
        TTestItemList source;
        TItemsViewSettings settings;
        TItemsModel model(source, settings);
        model.SetSortOrder(4, ascending);  // Resource under the default columns
        int batchNo = 0;
        for (const auto& batch : *batches) {
            for (const std::string& text : batch)
                source.Add({0, 1, 2, TItemAction::Open, text.c_str()});
            if (batches == &latin && batchNo == 4)
                source.Items.back()->Resource.append(QChar(0));
            model.ItemsAdded(model.rowCount(), source.Count() - 1);
            ASSERT_EQ(model.rowCount(), source.Count());
            EXPECT_EQ(Rows(model), ComparerOrder(source, CompareItemsByResource, ascending))
                << "batch " << batchNo << (ascending ? " ascending" : " descending");
            ++batchNo;
        }
        // Turning the order round reads the same keys backwards.
        model.SetSortOrder(4, !ascending);
        EXPECT_EQ(Rows(model), ComparerOrder(source, CompareItemsByResource, !ascending));
        TItemsViewSettings fresh = settings;
        TItemsModel full(source, fresh);
        EXPECT_EQ(Rows(full), Rows(model)) << "a full sort gives the merged order";
    }
}

// Views read rows while an insertion is announced: they must still see the rows as they
// were, the new ones coming in only with the insertion itself.
TEST(KeyedMergeTest, RowsReadWhileAnInsertionIsAnnouncedShowTheOldOrder)
{
    TTestItemList source;
    for (const char* text : {"b", "d", "f"})
        source.Add({0, 1, 2, TItemAction::Open, text});
    TItemsViewSettings settings;
    TItemsModel model(source, settings);
    model.SetSortOrder(4, false);
    const std::vector<int> before = Rows(model);
    std::vector<int> announced;
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, [&] { announced = Rows(model); });
    source.Add({0, 1, 2, TItemAction::Open, "e"});
    source.Add({0, 1, 2, TItemAction::Open, "a"});
    model.ItemsAdded(3, 4);
    EXPECT_EQ(announced, before);
    EXPECT_EQ(Rows(model), (std::vector<int> {2, 3, 1, 0, 4}));
}

// Lists long enough for the merge to narrow each search by the rows it keeps in order
// from merge to merge: new items before the first row, after the last, on a kept row's key
// and between, with many equal keys, for a text and numeric columns; batches that all go
// before or after every row; enough batches for the kept rows to be chosen afresh; a text
// that shortens the prefix every text shares, so every key changes.
TEST(KeyedMergeTest, LongListsMergeIntoTheComparerOrder)
{
    struct TCase {
        int Column;
        TItemComparer Comparer;
    };
    const TCase cases[] = {{4, CompareItemsByResource}, {1, CompareItemsBySource}, {3, CompareItemsByAction}};
    struct TShape {
        int Rows, PerBatch, Batches;
    };
    // Batches of thousands are placed in slices on threads of their own.
    const TShape shapes[] = {{3000, 300, 4}, {20000, 5000, 4}, {1000, 400, 10}};
    std::mt19937 random(5);
    auto add = [&](TTestItemList& source, int count) {
        for (int i = 0; i < count; ++i) {
            const std::string text = "\\\\srv\\" + std::string(random() % 3 == 0 ? "Dir" : "dir")
                + std::to_string(random() % 400) + (random() % 4 == 0 ? "\\f" : "");
            source.Add({0, IP4(random() % 600), 2, TItemAction(random() % 5), text.c_str()});
        }
    };
    // Items that go before or after every row by each column.
    auto addAtEnd = [&](TTestItemList& source, int count, bool first) {
        for (int i = 0; i < count; ++i) {
            const std::string text = std::string(first ? "\\\\srv\\Aaa" : "\\\\srv\\zzz") + std::to_string(random() % 50);
            source.Add({0, IP4(first ? random() % 2 : 100000 + random() % 2), 2, first ? TItemAction(0) : TItemAction(4), text.c_str()});
        }
    };
    for (const TCase& c : cases) {
        for (const TShape& shape : shapes)
        for (bool ascending : {true, false}) {
            TTestItemList source;
            add(source, shape.Rows);
            TItemsViewSettings settings;
            TItemsModel model(source, settings);
            model.SetSortOrder(c.Column, ascending);
            for (int batch = 0; batch < shape.Batches; ++batch) {
                if (batch == 1)
                    addAtEnd(source, shape.PerBatch, true);
                else if (batch == 3)
                    addAtEnd(source, shape.PerBatch, false);
                else
                    add(source, batch == 0 ? 1 : shape.PerBatch);
                if (batch == 2) {
                    source.Add({0, IP4(0), 2, TItemAction::Open, ""});
                    source.Add({0, IP4(100000), 2, TItemAction::Open, "\\\\srv\\zzz"});
                }
                model.ItemsAdded(model.rowCount(), source.Count() - 1);
                ASSERT_EQ(Rows(model), ComparerOrder(source, c.Comparer, ascending))
                    << "column " << c.Column << " rows " << shape.Rows << " batch " << batch << (ascending ? " ascending" : " descending");
            }
        }
    }
}

// Numeric keys: new items before, among and after the sorted rows, equal keys, and every
// numeric column.
TEST(KeyedMergeTest, NumericKeysMergeIntoTheComparerOrder)
{
    struct TCase {
        int Column;
        TItemComparer Comparer;
    };
    const TCase cases[] = {{0, CompareItemsByTime}, {1, CompareItemsBySource}, {2, CompareItemsByDest},
        {3, CompareItemsByAction}};
    std::mt19937 random(11);
    for (const TCase& c : cases) {
        for (bool ascending : {true, false}) {
            TTestItemList source;
            TItemsViewSettings settings;
            TItemsModel model(source, settings);
            model.SetSortOrder(c.Column, ascending);
            for (int batch = 0; batch < 6; ++batch) {
                const int size = batch == 0 ? 1 : int(random() % 40);
                for (int i = 0; i < size; ++i) {
                    // Later batches mostly later in time, some earlier; few distinct values.
                    const double seconds = batch * 10 + int(random() % 30) - 5 + (random() % 3) * 0.0002;
                    source.Add({seconds, IP4(random() % 7), IP4(random() % 5), TItemAction(random() % 5), "r"});
                }
                model.ItemsAdded(model.rowCount(), source.Count() - 1);
                EXPECT_EQ(Rows(model), ComparerOrder(source, c.Comparer, ascending))
                    << "column " << c.Column << " batch " << batch << (ascending ? " ascending" : " descending");
            }
        }
    }
}

} // namespace

namespace {

// A list long enough to be keyed on several threads, in no particular order, with texts
// that tie far past the key bytes, differ only in case, or are empty: the full sort gives
// the comparer's order, ties by index.
TEST(LargeSortTest, SlicedKeysAndRadixOrderAgreeWithTheComparer)
{
    // Slices of 65536 items at least: two of them already split the keying and the sort's
    // passes, and the sanitizer build is many times slower; the plain build takes three.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kItems = 140000;
#else
    constexpr int kItems = 200000;
#endif
    TTestItemList source;
    std::mt19937 random(11);
    const char* const stems[] = {"\\\\srv\\Общие\\отчёты за год\\квартал\\", "\\\\SRV\\общие\\ОТЧЁТЫ ЗА ГОД\\квартал\\",
        "\\\\srv\\public\\a very long folder name that runs past the key\\", "\\\\srv\\x", ""};
    for (int i = 0; i < kItems; ++i) {
        const std::string text = std::string(stems[random() % 5]) + (random() % 2 ? "File" : "file")
            + std::to_string(random() % 5000);
        source.Add({0, IP4(random() % 1000), 2, TItemAction(random() % 5), random() % 50 == 0 ? "" : text.c_str()});
    }
    std::vector<int> shuffled(std::size_t(source.Count()));
    for (std::size_t i = 0; i < shuffled.size(); ++i)
        shuffled[i] = int(i);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (TItemComparer comparer : {CompareItemsByResource, CompareItemsByAction, CompareItemsBySource}) {
        // Ties go by index both ways, so the descending order is the ascending one reversed.
        std::vector<int> expected = ComparerOrder(source, comparer, true);
        for (bool ascending : {true, false}) {
            if (!ascending)
                std::reverse(expected.begin(), expected.end());
            std::vector<int> rows = shuffled;
            SortIndexList(rows, source, comparer, ascending);
            ASSERT_EQ(rows, expected) << (ascending ? "ascending" : "descending");
        }
    }
}

} // namespace

namespace {

// A file opened while the list is sorted: every row arrives at once into an empty sorted
// list and takes the full sort's order.
TEST(LargeSortTest, RowsArrivingAllAtOnceWhileSortedTakeTheFullSortOrder)
{
    for (bool ascending : {true, false}) {
        TTestItemList source;
        TItemsViewSettings settings;
        TItemsModel model(source, settings);
        model.SetSortOrder(4, ascending);
        std::mt19937 random(17);
        for (int i = 0; i < 3000; ++i) {
            const std::string text = "\\\\srv\\" + std::string(random() % 2 ? "Dir" : "dir") + std::to_string(random() % 300);
            source.Add({0, 1, 2, TItemAction::Open, text.c_str()});
        }
        model.ItemsAdded(0, source.Count() - 1);
        EXPECT_EQ(Rows(model), ComparerOrder(source, CompareItemsByResource, ascending));
    }
}

} // namespace
