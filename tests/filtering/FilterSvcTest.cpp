/*
 * Tests CFilterSvc, which listens to the fixture's live list and keeps its own rows of the items
 * that pass its constraints. Live rows refer to a live index. When the live list is cleared, the
 * existing rows stay in front as copies, and later live items take rows behind them. Row changes
 * are reported through OnChanged as row ranges, and a filter clear through OnClear. A log file
 * gets one formatted line per row. A failure to open or write it is posted to the monitor's window
 * and reaches Errors only when those events are delivered.
 */
#include "filtering/FilteringSvc.h"

#include "LiveListFixture.h"
#include "platform/ListErrors.h"
#include "support/EventLoopMessageBox.h"
#include "support/SmallTmpfs.h"
#include "platform/PostedMessages.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <utility>

namespace {

class FilterSvcTest : public LiveListTest {
protected:
    FilterSvcTest()
    {
        // The tests show the filter is registered as a listener from construction, before it is
        // switched on.
        Filter = std::make_unique<CFilterSvc>(*Monitor);
        // Each report is kept as a (first, last) pair so tests can compare batches; after a live
        // clear the first pair is (0, -1).
        Filter->OnChanged = [this](int first, int last) { Changes.emplace_back(first, last); };
        // Only counted here; one test replaces it to look at the rows during the call.
        Filter->OnClear = [this] { ++Clears; };
    }

    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < Filter->Count(); ++i)
            rows << Filter->GetItem(i)->Resource;
        return rows;
    }

    // Copies before live rows, live indices rising strictly, the map holding exactly them.
    void ExpectInvariants() const
    {
        bool seenLive = false;
        int lastLive = -1, liveRows = 0;
        for (int i = 0; i < Filter->Count(); ++i) {
            const TFilterEntry& e = Filter->Entry(i);
            if (e.InSource) {
                seenLive = true;
                EXPECT_GT(e.Index, lastLive) << "row " << i;
                lastLive = e.Index;
                EXPECT_TRUE(Filter->InFilter(e.Index)) << "row " << i;
                ++liveRows;
            } else {
                EXPECT_FALSE(seenLive) << "copy after a live row at " << i;
                // A copy's Index is its own row number.
                EXPECT_EQ(e.Index, i) << "each copy has its own row";
            }
        }
        int mapped = 0;
        // Counting over the whole live list also catches a live item marked as in the filter
        // without a row.
        for (int i = 0; i < Monitor->Count(); ++i)
            mapped += Filter->InFilter(i);
        EXPECT_EQ(mapped, liveRows);
    }

    std::unique_ptr<CFilterSvc> Filter;
    std::vector<std::pair<int, int>> Changes;
    int Clears = 0;
};

// Items added while the filter is off never get rows, and SetActive(true) does not scan earlier
// items. Only live item 2 becomes row 0, reported as the range (0, 0).
TEST_F(FilterSvcTest, OffLooksAtNothingAndNeverLooksBack)
{
    AddLive({u"\\a.txt", u"\\b.txt"});
    EXPECT_EQ(Filter->Count(), 0);
    Filter->SetActive(true);
    EXPECT_EQ(Filter->Count(), 0) << "switching on does not look back";
    AddLive({u"\\c.txt"});
    EXPECT_EQ(Rows(), QStringList {u"\\c.txt"_qs});
    EXPECT_TRUE(Filter->InFilter(2));
    EXPECT_FALSE(Filter->InFilter(0));
    EXPECT_EQ(Changes, (std::vector<std::pair<int, int>> {{0, 0}}));
    ExpectInvariants();
}

TEST_F(FilterSvcTest, OnlyPassingItemsBecomeRowsAndOneChangeIsReported)
{
    Filter->SetActive(true);
    Filter->Constraints().AddResource({false, u"*.txt"_qs});
    // Under *.txt, items 0, 2 and 3 pass, giving rows 0 to 2.
    AddLive({u"\\0.txt", u"\\1.doc", u"\\2.txt", u"\\3.txt", u"\\4.doc", u"\\5.doc", u"\\6.doc"});
    ASSERT_EQ(Filter->Count(), 3);
    Changes.clear();

    // Live items 7..9 of which 7 and 9 pass: rows 3 and 4, told once.
    AddLive({u"\\7.txt", u"\\8.doc", u"\\9.txt"});
    EXPECT_EQ(Changes, (std::vector<std::pair<int, int>> {{3, 4}}));
    EXPECT_TRUE(Filter->InFilter(7));
    EXPECT_FALSE(Filter->InFilter(8));
    EXPECT_TRUE(Filter->InFilter(9));

    Changes.clear();
    AddLive({u"\\10.doc"});
    EXPECT_TRUE(Changes.empty()) << "nothing passed, nothing told";
    // Calling ItemsAdded directly with these numbers changes neither the rows nor the reports.
    Filter->ItemsAdded(5, 4);
    EXPECT_TRUE(Changes.empty());
    EXPECT_EQ(Filter->Count(), 5);
    ExpectInvariants();
}

TEST_F(FilterSvcTest, EditingConstraintsKeepsRowsAlreadyThere)
{
    Filter->SetActive(true);
    AddLive({u"\\a.txt", u"\\b.doc"});
    // Added after a.txt and b.doc became rows: b.doc stays, and only later items are judged, so
    // c.doc is skipped.
    Filter->Constraints().AddResource({false, u"*.txt"_qs});
    EXPECT_EQ(Filter->Count(), 2);
    AddLive({u"\\c.doc", u"\\d.txt"});
    EXPECT_EQ(Rows(), (QStringList {u"\\a.txt"_qs, u"\\b.doc"_qs, u"\\d.txt"_qs}));
}

// The rows survive any clear of the live list, the filter on or off, and later live
// items take fresh rows behind them.
TEST_F(FilterSvcTest, RowsSurviveLiveClears)
{
    // OffDuringClear switches the filter off before the live clear; ByOpen clears by loading a
    // one-item file instead of calling Clear.
    struct Case {
        const char* Name;
        bool OffDuringClear;
        bool ByOpen;
    };
    const Case cases[] = {{"on, Clear", false, false}, {"off, Clear", true, false}, {"off, Open", true, true},
                          {"on, Open", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Resets both lists so each case starts with three live rows and no copies.
        Monitor->Clear();
        Filter->Clear();
        Filter->SetActive(true);
        AddLive({u"\\old0", u"\\old1", u"\\old2"});
        const QStringList before = Rows();
        Changes.clear();

        if (c.OffDuringClear)
            Filter->SetActive(false);
        if (c.ByOpen) {
            QByteArray data;
            // One fixed-size formatted event line, the content of the file that is opened.
            char line[kEventLineLength];
            MakeLiveItem(u"\\opened"_qs).FormatLine(line);
            data.append(line, kEventLineLength);
            QBuffer file(&data);
            file.open(QIODevice::ReadOnly);
            // Clears the live list and adds the opened item, so the Open cases end with four live
            // items.
            Monitor->ClearAndLoad(file);
        } else {
            Monitor->Clear();
        }
        // The freed items' memory is likely reused by these.
        AddLive({u"\\new0", u"\\new1", u"\\new2"});

        // The old rows stay first and unchanged after the clear turned them into copies.
        EXPECT_EQ(Rows().mid(0, before.size()), before);
        // Off during the clear, no new live item gets a row. On, every live item after the clear
        // does, the opened one included.
        EXPECT_EQ(Rows().size(), c.OffDuringClear ? 3 : 3 + Monitor->Count());
        ASSERT_FALSE(Changes.empty());
        EXPECT_EQ(Changes.front(), std::make_pair(0, -1));
        for (int i = 0; i < Monitor->Count(); ++i)
            EXPECT_EQ(Filter->InFilter(i), !c.OffDuringClear) << i;
        // Switched back on, a later item must take the next row, and its live index must map to
        // it.
        Filter->SetActive(true);
        const int rows = Filter->Count();
        AddLive({u"\\later"});
        EXPECT_EQ(Filter->Count(), rows + 1);
        EXPECT_EQ(Filter->GetItem(rows)->Resource, u"\\later");
        EXPECT_TRUE(Filter->InFilter(Monitor->Count() - 1));
        ExpectInvariants();
    }
}

TEST_F(FilterSvcTest, ClearEmptiesRowsOnlyAndTellsOnClear)
{
    Filter->SetActive(true);
    AddLive({u"\\a", u"\\b"});
    // Rows a and b become copies; c then adds a live row, making three.
    Monitor->Clear(); // one copy row set
    AddLive({u"\\c"});
    Changes.clear();
    int rowsSeenByOnClear = -1;
    Filter->OnClear = [&] { rowsSeenByOnClear = Filter->Count(); };

    Filter->Clear();
    // OnClear runs before the rows are emptied, so it still sees all three.
    EXPECT_EQ(rowsSeenByOnClear, 3);
    // Clear reports through OnClear only and leaves the filter active.
    EXPECT_TRUE(Changes.empty());
    EXPECT_EQ(Filter->Count(), 0);
    EXPECT_TRUE(Filter->Active());
    EXPECT_FALSE(Filter->InFilter(0));
    EXPECT_THROW(Filter->GetItem(0), EListError);

    AddLive({u"\\d"});
    EXPECT_EQ(Rows(), QStringList {u"\\d"_qs});
    ExpectInvariants();
}

TEST_F(FilterSvcTest, RegisteredOnceWhateverTheSwitching)
{
    // Counts how often the filter appears in the monitor's listener list.
    auto registrations = [&] {
        const auto& l = Monitor->Listeners();
        return std::count(l.begin(), l.end(), static_cast<IMonitoringListener*>(Filter.get()));
    };
    EXPECT_EQ(registrations(), 1);
    Filter->SetActive(true);
    Filter->SetActive(true);
    EXPECT_EQ(registrations(), 1);
    EXPECT_TRUE(Filter->Active());
    Filter->SetActive(false);
    Filter->SetActive(false);
    EXPECT_FALSE(Filter->Active());
    // Destroying the filter removes it from the monitor.
    Filter.reset();
    EXPECT_TRUE(Monitor->Listeners().empty());
}

TEST_F(FilterSvcTest, GetItemOutsideRaises)
{
    try {
        Filter->GetItem(0);
        FAIL();
    } catch (const EListError& e) {
        // The message carries the index that was asked for.
        EXPECT_STREQ(e.what(), "List index out of bounds (0)");
    }
    EXPECT_THROW(Filter->GetItem(-1), EListError);
}

TEST_F(FilterSvcTest, LogAppendsOneLinePerRow)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(u"filter.log"_qs);
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Thirteen bytes, counted in the expected sizes below; the log appends after them.
        f.write("old content\r\n");
    }
    Filter->SetActive(true);
    Filter->Constraints().AddResource({false, u"*.txt"_qs});
    Filter->SetLogFile(true, name);
    ASSERT_TRUE(Filter->LogActive());
    // b.doc fails *.txt, so two rows and two lines.
    AddLive({u"\\a.txt", u"\\b.doc", u"\\c.txt"});

    // Readable by others while the log is open, and already on disk: nothing is held back.
    QFile reader(name);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    const QByteArray content = reader.readAll();
    ASSERT_EQ(content.size(), 13 + 2 * kEventLineLength);
    EXPECT_TRUE(content.startsWith("old content\r\n"));
    char line[kEventLineLength];
    Filter->GetItem(1)->FormatLine(line);
    // The last line in the file is the second row, formatted.
    EXPECT_EQ(content.right(kEventLineLength), QByteArray(line, kEventLineLength));

    Filter->SetLogFile(false, name);
    EXPECT_FALSE(Filter->LogActive());
    AddLive({u"\\d.txt"});
    // Once the log is off, d.txt becomes a row, but the file size stays put.
    EXPECT_EQ(QFile(name).size(), 13 + 2 * kEventLineLength);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(FilterSvcTest, LogThatCannotBeOpenedIsReportedAndLeftOff)
{
    QTemporaryDir dir;
    // The directory does not exist, so opening the log fails.
    const QString name = dir.filePath(u"missing/filter.log"_qs);
    Filter->SetActive(true);
    Filter->SetLogFile(true, name);
    EXPECT_FALSE(Filter->LogActive());
    EXPECT_TRUE(Errors.empty()) << "told once the call is done";
    // Delivers the posted error; its text names the path and carries the system's error message.
    QCoreApplication::sendPostedEvents(Monitor->Wnd(), QEvent::MetaCall);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find(name.toStdString()), std::string::npos) << Errors[0];
    EXPECT_NE(Errors[0].find("No such file or directory"), std::string::npos) << Errors[0];
    AddLive({u"\\a"});
    EXPECT_EQ(Filter->Count(), 1) << "filtering goes on without a log";
}

TEST_F(FilterSvcTest, FailedLogWriteClosesTheLogReportsOnceAndFilteringGoesOn)
{
    // A 64k scratch disk; the test is skipped when the helper reports an error.
    TSmallTmpfs disk(QStringLiteral("64k"));
    if (!disk.Error().isEmpty())
        GTEST_SKIP() << disk.Error().toStdString();
    const QString log = disk.FilePath(QStringLiteral("filter.log"));
    // Filled before the log opens, so its first write fails.
    ASSERT_TRUE(disk.Fill());
    Filter->SetActive(true);
    AddLive({u"\\before"});
    Changes.clear();
    Filter->SetLogFile(true, log);
    ASSERT_TRUE(Filter->LogActive());

    // One batch, as a file opened into the live list: every row after the failure still
    // reaches the filtered journal.
    AddLive({u"\\a", u"\\b", u"\\c"});
    EXPECT_EQ(Rows(), (QStringList {u"\\before"_qs, u"\\a"_qs, u"\\b"_qs, u"\\c"_qs}));
    // The three items come as one batch and are reported as one range, though the log failed
    // partway through.
    EXPECT_EQ(Changes, (std::vector<std::pair<int, int>> {{1, 3}}));
    EXPECT_FALSE(Filter->LogActive());
    EXPECT_TRUE(Errors.empty()) << "told once the batch is done, not in the middle of it";
    QCoreApplication::sendPostedEvents(Monitor->Wnd(), QEvent::MetaCall);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find(log.toStdString()), std::string::npos) << Errors[0];
    EXPECT_NE(Errors[0].find("No space left on device"), std::string::npos) << Errors[0];

    AddLive({u"\\d"});
    // No second error, because the failure closed the log.
    QCoreApplication::sendPostedEvents(Monitor->Wnd(), QEvent::MetaCall);
    EXPECT_EQ(Filter->Count(), 5);
    EXPECT_EQ(Errors.size(), 1u);
    ExpectInvariants();
}

// Both the monitoring service and the filter log to a full disk. EventLoopMessageBox records each
// box's text and the deepest nesting it saw.
TEST(FilterSvcBoxes, FullDiskUnderBothLogsGivesOneBoxEachNeverNested)
{
    TSmallTmpfs disk(QStringLiteral("64k"));
    if (!disk.Error().isEmpty())
        GTEST_SKIP() << disk.Error().toStdString();
    const QString captureLog = disk.FilePath(QStringLiteral("capture.log"));
    const QString filterLog = disk.FilePath(QStringLiteral("filter.log"));
    ASSERT_TRUE(disk.Fill());
    EventLoopMessageBox box;
    TMonitoringPlatform platform;
    platform.Boxes = &box;
    CMonitoringSvc monitor(nullptr, nullptr, nullptr, platform);
    CFilterSvc filter(monitor);
    filter.SetActive(true);
    monitor.SetLogFile(true, captureLog);
    filter.SetLogFile(true, filterLog);
    // Events keep arriving while the boxes are open, as they do at 2,000 a second.
    for (int n = 0; n < 200; ++n) {
        auto record = std::make_shared<TCaptureEvent>();
        record->Time = 46000.5 + n / 86400.0;
        record->SourceIP = 0x0A000005;
        record->DestIP = 0x0A000001;
        record->Action = TItemAction::Open;
        record->Resource = QStringLiteral("\\share\\%1.txt").arg(n);
        monitor.Wnd()->Post(WM_CAPTUREEVENT, 0, reinterpret_cast<std::intptr_t>(record.get()), record);
    }
    // At most 50 rounds of event processing, stopping once all 200 events are live items.
    for (int i = 0; i < 50 && monitor.Count() < 200; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(monitor.Wnd(), QEvent::MetaCall);
    EXPECT_EQ(monitor.Count(), 200);
    EXPECT_EQ(filter.Count(), 200);
    // Depth 1: no box opened while another was showing, although events were still being handled.
    EXPECT_EQ(box.MaxDepth, 1);
    ASSERT_EQ(box.Texts.size(), 2) << box.Texts.join(u'|').toStdString();
    // One box per log, the capture log's first.
    EXPECT_TRUE(box.Texts[0].contains(captureLog));
    EXPECT_TRUE(box.Texts[1].contains(filterLog));
    EXPECT_FALSE(monitor.LogActive());
    EXPECT_FALSE(filter.LogActive());
}

// The road of a captured event: posted to the monitoring service's window, turned into a
// live item there, matched by the filter and written to its log.
TEST_F(FilterSvcTest, CapturedEventsReachTheFilterAndItsLog)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(u"filter.log"_qs);
    Filter->SetActive(true);
    // Matches by source address, so events 0 and 2 pass and event 1 does not.
    Filter->Constraints().AddIP({true, 0x0A000005});
    Filter->SetLogFile(true, log);
    const IP4 sources[] = {0x0A000005, 0x0A000006, 0x0A000005};
    int n = 0;
    for (IP4 source : sources) {
        auto record = std::make_shared<TCaptureEvent>();
        record->Time = 46000.5 + n / 86400.0;
        record->SourceIP = source;
        record->DestIP = 0x0A000001;
        record->Action = TItemAction::Open;
        record->Resource = QStringLiteral("\\share\\%1.txt").arg(n++);
        Monitor->Wnd()->Post(WM_CAPTUREEVENT, 0, reinterpret_cast<std::intptr_t>(record.get()), record);
    }
    // Handles every posted capture event; each becomes its own batch, hence the separate (0, 0)
    // and (1, 1).
    Monitor->Wnd()->Drain(WM_CAPTUREEVENT);
    ASSERT_EQ(Monitor->Count(), 3);
    EXPECT_EQ(Rows(), (QStringList {u"\\share\\0.txt"_qs, u"\\share\\2.txt"_qs}));
    EXPECT_EQ(Changes, (std::vector<std::pair<int, int>> {{0, 0}, {1, 1}}));
    // One log line per passing event.
    EXPECT_EQ(QFile(log).size(), 2 * kEventLineLength);
    EXPECT_TRUE(Errors.empty());
}

} // namespace
