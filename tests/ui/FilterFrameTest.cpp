/*
 * Tests for the filtered event view and for how its settings are stored. TFilterFrame is built
 * over a CFilterSvc that sits on the live list of LiveListTest. The first tests check that it
 * follows the service's adds and clears, that it keeps the sort order, and that its column widths
 * and sort order go into the global FilterViewSettings. FilterViewSettingsTest saves and loads
 * those settings through a fake registry store, noting values of the wrong type or size. It also
 * builds a working view from extreme stored values. Both fixtures copy FilterViewSettings when
 * built and restore it when destroyed, so no test sees another's settings.
 */
#include "filtering/FilteringSvc.h"
#include "filtering/LiveListFixture.h"
#include "platform/SettingsStore.h"
#include "platform/fake_SettingsStore.h"
#include "ui/main/uFilterFrame.h"
#include "ui/main/uMainForm.h"

#include <QAction>
#include <QBuffer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Row resources of a model, top to bottom.
QStringList Rows(TItemsModel& model)
{
    // The resource is read from the last column, whatever set of columns the model has; in the
    // seven-column view below that is column 6.
    const int resource = model.columnCount() - 1;
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r)
        rows << model.data(model.index(r, resource), Qt::DisplayRole).toString();
    return rows;
}

// A live list with an active filter service in front of it; the filtered view's settings
// are put back after each test.
class FilterFrameTest : public LiveListTest {
protected:
    // SavedSettings copies the global before it is reset to defaults, so every test starts from
    // the same settings. The filter is made active, so the live entries pass through its
    // Constraints into Filter->Count().
    FilterFrameTest() : SavedSettings(FilterViewSettings)
    {
        FilterViewSettings = TItemsViewSettings();
        Filter = std::make_unique<CFilterSvc>(*Monitor);
        Filter->SetActive(true);
    }
    ~FilterFrameTest() override { FilterViewSettings = SavedSettings; }

    // Row resources, top to bottom.
    static QStringList Rows(TFilterFrame& frame) { return ::Rows(frame.Model()); }

    void AddLive(std::initializer_list<std::pair<const char*, TItemAction>> items)
    {
        std::vector<TVestrelItem> list;
        for (const auto& [resource, action] : items)
            list.push_back(MakeLiveItem(QString::fromLatin1(resource), action, 46000.5 + list.size() / 86400.0));
        LiveListTest::AddLive(list);
    }

    TItemsViewSettings SavedSettings;
    std::unique_ptr<CFilterSvc> Filter;
};

TEST_F(FilterFrameTest, RowsShowTheFilteredEntriesNewestFirstAndFollowTheService)
{
    // Only Open passes, so of the four entries x is dropped and the count is 3.
    Filter->Constraints().Actions = ActionBit(TItemAction::Open);
    AddLive({{"a", TItemAction::Open}, {"x", TItemAction::Delete}, {"b", TItemAction::Open}, {"c", TItemAction::Open}});
    ASSERT_EQ(Filter->Count(), 3);
    TFilterFrame frame(*Filter);
    EXPECT_EQ(frame.FrameTitle->text(), QStringLiteral("Фильтры"));
    EXPECT_EQ(Rows(frame), (QStringList {"c", "b", "a"}));
    AddLive({{"y", TItemAction::Delete}, {"d", TItemAction::Open}});
    // y is a Delete, so it never reaches the view.
    EXPECT_EQ(Rows(frame), (QStringList {"d", "c", "b", "a"})) << "a new entry is the top row; others never show";
    // No row of this view is ever coloured.
    for (int r = 0; r < frame.Model().rowCount(); ++r)
        for (int role : {int(Qt::BackgroundRole), int(Qt::ForegroundRole)})
            EXPECT_FALSE(frame.Model().data(frame.Model().index(r, 1), role).isValid());
}

TEST_F(FilterFrameTest, ALiveClearKeepsTheRowsInTheirOrderSortedOrNot)
{
    AddLive({{"b", TItemAction::Share}, {"a", TItemAction::Open}, {"c", TItemAction::Delete}});
    for (int column : {-1, 4}) {
        SCOPED_TRACE(column);
        TFilterFrame frame(*Filter);
        // Column -1 leaves the rows unsorted; column 4 is Resource, ascending. The view is cleared
        // in both cases.
        frame.ListLog->SetSortOrder(column, true);
        const QStringList before = Rows(frame);
        int resets = 0, inserts = 0;
        QObject::connect(&frame.Model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
        QObject::connect(&frame.Model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
        // The filter service keeps its own copies, so the frame gets the (0, -1) change, which
        // neither resets the model nor inserts a row.
        Monitor->Clear();
        EXPECT_EQ(Monitor->Count(), 0);
        EXPECT_EQ(resets + inserts, 0) << "(0, -1) adds no row";
        EXPECT_EQ(Rows(frame), before) << "the rows now show the service's copies";
        EXPECT_EQ(frame.Model().rowCount(), Filter->Count());
        // SetSortOrder writes into FilterViewSettings, so it is undone here; otherwise the next
        // loop's frame would be created already sorted.
        frame.ListLog->SetSortOrder(-1, false);
    }
    // Later entries sort in among the copies.
    TFilterFrame frame(*Filter);
    frame.ListLog->SetSortOrder(4, true);
    AddLive({{"bb", TItemAction::Open}});
    // Sorted by Resource, bb goes in between the copied b and c.
    EXPECT_EQ(Rows(frame), (QStringList {"a", "b", "bb", "c"}));
}

TEST_F(FilterFrameTest, ClearingTheServiceEmptiesTheViewButKeepsTheSortColumnAndArrow)
{
    AddLive({{"a", TItemAction::Share}, {"b", TItemAction::Open}});
    TFilterFrame frame(*Filter);
    frame.ListLog->SetSortOrder(3, false);  // Action, descending
    // Filter->Clear empties the rows but leaves OrderColumn and the header's arrow on section 3.
    Filter->Clear();
    EXPECT_EQ(frame.Model().rowCount(), 0);
    EXPECT_EQ(FilterViewSettings.OrderColumn, 3);
    QHeaderView* header = frame.ListLog->horizontalHeader();
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 3);
    AddLive({{"o", TItemAction::Open}, {"s", TItemAction::Share}, {"d", TItemAction::Delete}});
    // Action descending puts Share, then Delete, then Open, whatever order they arrived in.
    EXPECT_EQ(Rows(frame), (QStringList {"s", "d", "o"})) << "sorted as they arrive";
}

TEST_F(FilterFrameTest, AViewCreatedWhileTheSettingsSaySortedShowsTheEntriesSortedAtOnce)
{
    AddLive({{"s", TItemAction::Share}, {"o", TItemAction::Open}, {"d", TItemAction::Delete}});
    FilterViewSettings.OrderColumn = 3;
    FilterViewSettings.OrderAsc = true;
    TFilterFrame frame(*Filter);
    // Ascending Action gives the reverse of the order in the test above: o, d, s.
    EXPECT_EQ(Rows(frame), (QStringList {"o", "d", "s"}));
    QHeaderView* header = frame.ListLog->horizontalHeader();
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 3);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(FilterFrameTest, TheViewHoldsTheServiceSlotsOnlyWhileItExists)
{
    AddLive({{"a", TItemAction::Open}});
    // A QAction passed to the frame is appended to the list's context menu after a separator and
    // kept as lcSave.
    QAction save(QStringLiteral("Сохранить фильтр событий"));
    {
        TFilterFrame frame(*Filter, &save);
        // The frame sets both callbacks while it exists; the frame's destruction at the block's
        // end clears them again.
        EXPECT_TRUE(Filter->OnChanged);
        EXPECT_TRUE(Filter->OnClear);
        const QList<QAction*> menu = frame.ListLog->ListContext()->actions();
        ASSERT_EQ(menu.size(), 4);
        EXPECT_EQ(menu[0]->text(), "Columns");
        EXPECT_EQ(menu[1]->text(), "Align Columns");
        EXPECT_TRUE(menu[2]->isSeparator());
        EXPECT_EQ(menu[3], &save);
        EXPECT_EQ(frame.lcSave, &save);
    }
    EXPECT_FALSE(Filter->OnChanged);
    EXPECT_FALSE(Filter->OnClear);
    // With no view the service goes on alone.
    AddLive({{"b", TItemAction::Open}});
    Monitor->Clear();
    Filter->Clear();
    EXPECT_EQ(Filter->Count(), 0);
}

// Rows that went without OnClear (a live clear whose copies failed drops them) are not
// shown as if they were still there.
TEST_F(FilterFrameTest, AServiceThatLostRowsUnannouncedIsTakenAfresh)
{
    AddLive({{"a", TItemAction::Open}, {"b", TItemAction::Open}});
    for (int column : {-1, 4}) {
        TFilterFrame frame(*Filter);
        frame.ListLog->SetSortOrder(column, true);
        // With OnClear cleared, this Clear does not reach the frame, which still shows a and b. It
        // is then told (0, -1), as after a live clear, and must show only the service's one row,
        // c.
        Filter->OnClear = nullptr;
        Filter->Clear();
        AddLive({{"c", TItemAction::Open}});
        frame.FilterChanged(0, -1);
        EXPECT_EQ(Rows(frame), (QStringList {"c"})) << column;
        Filter->Clear();
        // The service is refilled with a and b for the next column's pass.
        AddLive({{"a", TItemAction::Open}, {"b", TItemAction::Open}});
    }
}

TEST_F(FilterFrameTest, ColumnWidthsAndSortOrderLiveInTheViewSettings)
{
    AddLive({{"a", TItemAction::Open}, {"b", TItemAction::Share}});
    {
        TFilterFrame frame(*Filter);
        frame.resize(1000, 300);
        // Header sections 0 and 4 are stored under the column ids 1 and 7, as the checks after the
        // block show. The widths reach FilterViewSettings by the frame's destruction at the
        // block's end.
        frame.ListLog->horizontalHeader()->resizeSection(0, 91);
        frame.ListLog->horizontalHeader()->resizeSection(4, 222);  // Resource
        frame.ListLog->SetSortOrder(2, true);
    }
    EXPECT_EQ(FilterViewSettings.ColumnWidths[1], 91);
    EXPECT_EQ(FilterViewSettings.ColumnWidths[7], 222);
    TFilterFrame again(*Filter);
    // FrameClick on a new frame applies the stored widths, 91 and 222.
    again.FrameClick();
    EXPECT_EQ(again.ListLog->columnWidth(0), 91);
    EXPECT_EQ(again.ListLog->columnWidth(4), 222);
    EXPECT_EQ(FilterViewSettings.OrderColumn, 2);
}

// ---------------------------------------------------------------------------------------

class FilterViewSettingsTest : public ::testing::Test {
protected:
    // Same copy and restore of the global settings as the frame fixture.
    FilterViewSettingsTest() : Saved(FilterViewSettings) {}
    ~FilterViewSettingsTest() override { FilterViewSettings = Saved; }

    // The values the load could not take.
    QStringList Load()
    {
        // The key is opened read-only at the settings root. LoadFilterViewSettings moves down into
        // the Filtering group, and the full paths of the values it could not read come back in
        // order.
        TRegistry reg(Store, TRegAccess::KEY_READ);
        reg.OpenKey(kSettingsRoot, false);
        LoadFilterViewSettings(reg);
        EXPECT_EQ(reg.CurrentPath(), "Software\\Holmbridge\\Vestrel\\Filtering");
        return reg.Unreadable();
    }
    void Write(const std::function<void(TRegistry&)>& write)
    {
        TRegistry reg(Store);
        // Opens the Filtering group for writing, creating it, so a test can put raw values where
        // the load will look.
        reg.OpenKey(kSettingsRoot + "\\Filtering", true);
        write(reg);
    }

    TItemsViewSettings Saved;
    FakeSettingsStore Store;
};

TEST_F(FilterViewSettingsTest, RoundTripInItsOwnGroup)
{
    FilterViewSettings.Columns = 255;
    FilterViewSettings.OrderColumn = 5;
    FilterViewSettings.OrderAsc = true;
    // Index 0 is unused, because column ids start at 1.
    const int widths[] = {0, 71, 72, 73, 74, 75, 76, 77};
    std::copy(std::begin(widths), std::end(widths), std::begin(FilterViewSettings.ColumnWidths));
    // Widths read or set by the user (a width nobody chose is stored fitted to its text).
    FilterViewSettings.ChosenWidths = 0xFE;
    {
        // Every width here counts as chosen, so each is stored exactly as set, which is what the
        // loop below checks.
        TRegistry reg(Store);
        reg.OpenKey(kSettingsRoot, true);
        SaveFilterViewSettings(reg);
        EXPECT_EQ(reg.CurrentPath(), "Software\\Holmbridge\\Vestrel\\Filtering");
        // Columns is stored as one binary byte and OrderAsc as an integer; the load treats any
        // other type as unreadable.
        EXPECT_EQ(reg.ReadBinary("Columns"), QByteArray(1, char(255)));
        EXPECT_EQ(reg.GetDataType("OrderAsc"), TRegDataType::rdInteger);
        const char* names[] = {"TimestampWidth", "SrcWidth", "SrcMACWidth", "DestWidth", "DestMACWidth", "ActionWidth",
            "ResourceWidth"};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(reg.ReadInteger(names[i]), widths[i + 1]) << names[i];
    }
    FilterViewSettings = TItemsViewSettings();
    Load();
    EXPECT_EQ(FilterViewSettings.Columns, 255);
    EXPECT_EQ(FilterViewSettings.OrderColumn, 5);
    EXPECT_TRUE(FilterViewSettings.OrderAsc);
    for (int id = 1; id < 8; ++id)
        EXPECT_EQ(FilterViewSettings.ColumnWidths[id], widths[id]) << id;
}

TEST_F(FilterViewSettingsTest, MissingValuesKeepTheirSettingsMistypedOrLongOnesToo_AndAreNoted)
{
    // An empty group leaves every setting at its default: Columns 215, no sort column, and a width
    // of 150 for id 6.
    Write([](TRegistry&) {});  // an empty group
    Load();
    EXPECT_EQ(FilterViewSettings.Columns, 215);
    EXPECT_EQ(FilterViewSettings.OrderColumn, -1);
    EXPECT_EQ(FilterViewSettings.ColumnWidths[6], 150);

    // Three values of the wrong type are noted and keep their current settings, while ActionWidth,
    // a correct integer, is read as 99 into id 6.
    Write([](TRegistry& reg) {
        reg.WriteInteger("Columns", 3);          // a DWORD where one byte belongs
        reg.WriteString("OrderColumn", "2");     // text where a number belongs
        reg.WriteBinaryData("OrderAsc", "\x01", 1);
        reg.WriteInteger("ActionWidth", 99);
    });
    const QString group = "Software\\Holmbridge\\Vestrel\\Filtering\\";
    EXPECT_EQ(Load(), (QStringList {group + "Columns", group + "OrderColumn", group + "OrderAsc"}));
    EXPECT_EQ(FilterViewSettings.Columns, 215);
    EXPECT_EQ(FilterViewSettings.OrderColumn, -1);
    EXPECT_FALSE(FilterViewSettings.OrderAsc);
    EXPECT_EQ(FilterViewSettings.ColumnWidths[6], 99);

    // Values written earlier stay in the store; only Columns is replaced here, with empty data.
    Write([](TRegistry& reg) { reg.WriteBinaryData("Columns", "", 0); });
    Load();
    EXPECT_EQ(FilterViewSettings.Columns, 215) << "empty data leaves the set";

    // Too long: noted, the default kept, and the values after it still read.
    FilterViewSettings.Columns = 0x11;
    Write([](TRegistry& reg) {
        reg.WriteInteger("OrderColumn", 4);
        reg.WriteBinaryData("Columns", "\x01\x02", 2);
    });
    // OrderColumn is now an integer and is read as 4, but the binary OrderAsc from the earlier
    // write is still noted.
    EXPECT_EQ(Load(), (QStringList {group + "Columns", group + "OrderAsc"})) << "OrderAsc is still binary";
    EXPECT_EQ(FilterViewSettings.Columns, 0x11);
    EXPECT_EQ(FilterViewSettings.OrderColumn, 4);
}

// Whatever a settings file says, a view built from it must stand.
TEST_F(FilterViewSettingsTest, HostileStoredValuesNeverBreakAView)
{
    // A sort column far out of range, a negative width, the largest and smallest int widths, and
    // all columns shown.
    Write([](TRegistry& reg) {
        reg.WriteInteger("OrderColumn", 1000000);
        reg.WriteInteger("TimestampWidth", -5);
        reg.WriteInteger("ResourceWidth", 2147483647);
        reg.WriteInteger("SrcWidth", int(0x80000000));
        reg.WriteBinaryData("Columns", "\xFF", 1);
    });
    Load();
    // A fresh monitor without capture; showing the frame and FrameClick apply the loaded settings.
    TMonitoringPlatform platform;
    CMonitoringSvc monitor(nullptr, nullptr, nullptr, platform);
    CFilterSvc filter(monitor);
    filter.SetActive(true);
    TFilterFrame frame(filter);
    frame.resize(600, 300);
    frame.show();
    frame.FrameClick();
    // Events arriving under those settings show, every cell of them, with no arrow for a
    // sort column that is not shown.
    QByteArray lines;
    // Each event is formatted into a fixed kEventLineLength-byte line and loaded through a stream,
    // as a file would be.
    for (const char* resource : {"new", "mid", "old"}) {
        char line[kEventLineLength];
        MakeLiveItem(QString::fromLatin1(resource)).FormatLine(line);
        lines.append(line, kEventLineLength);
    }
    QBuffer buffer(&lines);
    buffer.open(QIODevice::ReadOnly);
    monitor.LoadFromStream(buffer);
    frame.AlignColumns();
    TItemsModel& model = frame.Model();
    ASSERT_EQ(model.columnCount(), 7) << "every column of the stored set, date and time in one";
    QStringList rows = Rows(model);
    // Sorted before comparing, because no usable sort order decides how the rows come out.
    rows.sort();
    EXPECT_EQ(rows, (QStringList {"mid", "new", "old"}));
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            EXPECT_FALSE(model.data(model.index(r, c), Qt::DisplayRole).toString().isEmpty()) << r << " " << c;
    for (int c = 0; c < model.columnCount(); ++c) {
        EXPECT_GT(frame.ListLog->columnWidth(c), 0) << c;
        // Each width ends up above zero and no wider than the viewport, even from -5 or the int
        // limits.
        EXPECT_LE(frame.ListLog->columnWidth(c), frame.ListLog->viewport()->width()) << c;
    }
    // No arrow is shown, because the stored sort column, 1000000, is not a shown column.
    EXPECT_FALSE(frame.ListLog->horizontalHeader()->isSortIndicatorShown());
}

} // namespace
