// The journal's files through the main window's actions: open, save and save as, the
// logs beside them, and files that are damaged, of another kind or no files at all.
#include "capture/MonitoringSvc.h"
#include "filtering/FilteringSvc.h"
#include "platform/PostedMessages.h"
#include "platform/fake_ConnectionTables.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_SettingsStore.h"
#include "platform/fake_ShellOpen.h"
#include "support/EventLoopMessageBox.h"
#include "support/ItemListSource.h"
#include "support/SmallTmpfs.h"
#include "ui/FileDialogs.h"
#include "ui/lists/uItemsView.h"
#include "ui/lists/uItemsViewDlg.h"
#include "ui/main/uMonitoringFrame.h"
#include "ui/main/uMainForm.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "ModalDriver.h"

#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Gives the main window one service slot and scriptable dialogs. OpenName and SaveName stand in
// for the file dialogs, Box records message boxes and answers queued ones, and Tables feeds the
// connection list when a test sets it.
class TFilesEnv : public TMainFormEnv {
public:
    FakeMessageBox Box;
    // When set, every box of the window and the services goes here instead.
    IMessageBox* LoopBox = nullptr;
    FakeSettingsStore Store;
    FakeShellOpen ShellDouble;
    QString OpenName, SaveName;
    int SaveAsked = 0;
    // The program's own save dialog instead of SaveName.
    bool RealSaveDialog = false;
    IConnectionTables* Tables = nullptr;
    std::unique_ptr<CMonitoringSvc> Mon;
    std::unique_ptr<CFilterSvc> FilterSvc;

    std::vector<TServiceSlot> ServiceSlots() override
    {
        // The only slot, "Monitoring", creates both the monitoring and the filter service. The
        // filter is built from *Mon, so the release lambda frees it first.
        return {{QStringLiteral("Monitoring"),
                    [this] {
                        TMonitoringPlatform platform;
                        platform.Boxes = &Boxes();
                        Mon = std::make_unique<CMonitoringSvc>(nullptr, nullptr, nullptr, platform);
                        FilterSvc = std::make_unique<CFilterSvc>(*Mon);
                    },
                    [this] {
                        FilterSvc.reset();
                        Mon.reset();
                    },
                    0}};
    }
    std::vector<TSettingsGroupSlot> SettingsGroups() override { return {}; }
    ISettingsStore& Settings() override { return Store; }
    IMessageBox& Boxes() override { return LoopBox ? *LoopBox : Box; }
    IShellOpen& Shell() override { return ShellDouble; }
    QString AskOpenFileName() override { return OpenName; }
    QString AskSaveFileName() override
    {
        // Every request for a save name is counted, including those answered by the real dialog,
        // so a test can see whether an action asked at all.
        ++SaveAsked;
        return RealSaveDialog ? FileDialogs::AskSaveFileName(QApplication::activeWindow(), {}) : SaveName;
    }
    CMonitoringSvc* Monitoring() override { return Mon.get(); }
    CFilterSvc* Filter() override { return FilterSvc.get(); }
    IConnectionTables* ConnectionTables() override { return Tables; }
    QString HelpFile() override { return {}; }
    QString LocalesFolder() override { return {}; }
    std::vector<QRect> ScreenRects() override { return {QRect(0, 0, 1920, 1080)}; }
};

// Builds one event line of exactly kEventLineLength bytes with the item's own formatter. Only the
// time and the resource vary; the addresses and the action are fixed.
QByteArray LineOf(double seconds, const char* resource)
{
    char line[kEventLineLength];
    MakeTestItem({seconds, 0x0A000001, 0x0A000002, TItemAction::Open, resource})->FormatLine(line);
    return QByteArray(line, kEventLineLength);
}

// Lines 1..count; line BadLine (when given) has day 32.
QByteArray EventFile(int count, int badLine = 0)
{
    QByteArray data;
    for (int i = 1; i <= count; ++i) {
        QByteArray line = LineOf(count - i, QStringLiteral("\\\\srv\\%1.txt").arg(i).toUtf8().constData());
        if (i == badLine)
            line.replace(0, 2, "32");
        data += line;
    }
    return data;
}

void WriteFile(const QString& name, const QByteArray& data)
{
    QFile file(name);
    // An ASSERT inside a void helper returns only from the helper; the calling test records the
    // failure and carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(data), data.size());
}

QByteArray ReadFile(const QString& name)
{
    QFile file(name);
    // A file that is missing or cannot be opened reads as empty, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MainFormFilesTest : public ::testing::Test {
protected:
    // UpdateActions runs once after start-up, so the actions' enabled states match the fresh form
    // before any test looks at them.
    void SetUp() override
    {
        ASSERT_TRUE(Form.FormCreate());
        Form.UpdateActions();
    }

    // Events as the capture thread hands them over: posted to the service's window.
    void Capture(int count, const char* prefix = "cap")
    {
        for (int i = 0; i < count; ++i) {
            auto record = std::make_shared<TCaptureEvent>();
            // Times are in days, with each event two seconds after the previous one. Captured
            // keeps counting across calls, so resource numbers carry on: Capture(3) followed by
            // Capture(2, "later") gives cap1 to cap3, then later4 and later5.
            record->Time = 46023.6 + (Captured++) * 2.0 / 86400.0;
            record->SourceIP = 0x0A000005;
            record->DestIP = 0x0A000001;
            record->Action = TItemAction::Open;
            record->Resource = QStringLiteral("\\%1%2").arg(QString::fromLatin1(prefix)).arg(Captured);
            // The record is posted both as a raw address in the message parameter and as a shared
            // pointer beside it; the loop's own local is released at the end of each pass.
            Env.Mon->Wnd()->Post(WM_CAPTUREEVENT, 0, reinterpret_cast<std::intptr_t>(record.get()), record);
        }
        // Draining the posted capture events and then delivering the queued meta-calls to the
        // service window are both needed. The tests read counts and logs straight after Capture
        // returns.
        Env.Mon->Wnd()->Drain(WM_CAPTUREEVENT);
        QCoreApplication::sendPostedEvents(Env.Mon->Wnd(), QEvent::MetaCall);
    }

    // The action as the user starts it: the dialog gives Name.
    void Open(const QString& name)
    {
        Env.OpenName = name;
        Form.UpdateActions();
        // Open fails the test when its action is disabled. SaveAs triggers regardless, and Save
        // reports a disabled action by returning false.
        ASSERT_TRUE(Form.aOpen->isEnabled());
        Form.aOpen->trigger();
        // As in Capture, queued meta-calls to the service window are delivered after the trigger,
        // so counts and boxes are checked only after they have run.
        QCoreApplication::sendPostedEvents(Env.Mon->Wnd(), QEvent::MetaCall);
    }
    void SaveAs(const QString& name)
    {
        Env.SaveName = name;
        Form.UpdateActions();
        Form.aSaveAs->trigger();
    }
    bool Save()
    {
        Form.UpdateActions();
        if (!Form.aSave->isEnabled())
            return false;
        Form.aSave->trigger();
        return true;
    }

    // Text of the most recent box, or an empty string when no box was shown.
    QString LastBox() const { return Env.Box.Shown().empty() ? QString() : Env.Box.Shown().back().Text; }

    // Members are destroyed in reverse order. Form goes before Env, whose services it uses, and
    // the temporary folder is removed last.
    QTemporaryDir Dir;
    TFilesEnv Env;
    TMainForm Form {Env};
    int Captured = 0;
};

TEST_F(MainFormFilesTest, DamagedFileIsReportedAndNeverBecomesTheSaveTarget)
{
    const QString name = Dir.filePath("journal.txt");
    const QByteArray original = EventFile(20, 6);
    ASSERT_EQ(original.size(), 2320);
    WriteFile(name, original);

    Open(name);
    EXPECT_EQ(Env.Mon->Count(), 5);
    ASSERT_EQ(Env.Box.ShownCount(), 1);
    EXPECT_TRUE(LastBox().contains(name));
    EXPECT_TRUE(LastBox().contains(QStringLiteral("прочитано событий: 5"))) << LastBox().toStdString();
    EXPECT_TRUE(LastBox().contains(QStringLiteral("на строке 6"))) << LastBox().toStdString();

    // Ctrl+S cannot cut the file: there is no target until the user names one.
    EXPECT_FALSE(Form.HasFileName());
    // Save() returns false because aSave is disabled while there is no file name, so the damaged
    // file keeps its bytes.
    EXPECT_FALSE(Save());
    EXPECT_EQ(ReadFile(name), original);
    const QString other = Dir.filePath("five.txt");
    SaveAs(other);
    EXPECT_EQ(Env.SaveAsked, 1);
    // Save As writes only the 5 events that were read, 5 × kEventLineLength bytes, and the new
    // file becomes the form's name.
    EXPECT_EQ(ReadFile(other).size(), 5 * kEventLineLength);
    EXPECT_EQ(Form.FileName(), other);
    EXPECT_EQ(ReadFile(name), original);
}

TEST_F(MainFormFilesTest, FileOfAnotherKindLeavesTheJournalAndItsNameAlone)
{
    const QString journal = Dir.filePath("journal.txt");
    WriteFile(journal, EventFile(3));
    Open(journal);
    ASSERT_EQ(Env.Mon->Count(), 3);
    ASSERT_EQ(Form.FileName(), journal);

    const QString settings = Dir.filePath("Vestrel.reg");
    WriteFile(settings, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n");
    Open(settings);
    EXPECT_EQ(Env.Mon->Count(), 3) << "the journal is not cleared";
    EXPECT_EQ(Form.FileName(), journal);
    ASSERT_EQ(Env.Box.ShownCount(), 1);
    EXPECT_TRUE(LastBox().contains(settings));
    EXPECT_TRUE(LastBox().contains(QStringLiteral("строке 1"))) << LastBox().toStdString();
    EXPECT_EQ(ReadFile(settings).left(8), "Windows ");

    // An empty file is an empty journal, not a damaged one.
    const QString empty = Dir.filePath("empty.txt");
    WriteFile(empty, QByteArray());
    Open(empty);
    EXPECT_EQ(Env.Mon->Count(), 0);
    EXPECT_EQ(Form.FileName(), empty);
    // Still only one box: the earlier report about the other-kind file, and none for the empty
    // one.
    EXPECT_EQ(Env.Box.ShownCount(), 1);
}

TEST_F(MainFormFilesTest, LfLinesOpenWholeAndSaveWithCrLf)
{
    QByteArray lf;
    const QByteArray crlf = EventFile(4);
    // Each line keeps only its first kEventLineColumns bytes and ends in a bare LF. Saving writes
    // the lines back with CR LF, byte for byte as EventFile produced them.
    for (int i = 0; i < 4; ++i)
        lf += crlf.mid(i * kEventLineLength, kEventLineColumns) + "\n";
    const QString name = Dir.filePath("unix.txt");
    WriteFile(name, lf);
    Open(name);
    EXPECT_EQ(Env.Mon->Count(), 4);
    EXPECT_EQ(Env.Box.ShownCount(), 0);
    ASSERT_TRUE(Save());
    EXPECT_EQ(ReadFile(name), crlf);
}

TEST_F(MainFormFilesTest, FailedSaveAsKeepsTheJournalsName)
{
    const QString name = Dir.filePath("journal.txt");
    WriteFile(name, EventFile(2));
    Open(name);
    // One captured event on top of the two read makes 3, so the later Save can be told apart from
    // the file as it was opened.
    Capture(1);
    // The missing folder makes the Save As fail with one box. The name stays the journal's own
    // file, and Save then writes the 3 events there.
    SaveAs(Dir.filePath("no/such/folder/x.txt"));
    EXPECT_EQ(Env.Box.ShownCount(), 1);
    EXPECT_EQ(Form.FileName(), name);
    ASSERT_TRUE(Save());
    EXPECT_EQ(ReadFile(name).size(), 3 * kEventLineLength) << "Ctrl+S still writes the journal's own file";
}

// Ctrl+S of a few events onto a full disk: the events fit in the writer's buffer, so only
// its last flush fails; the file the user had stays as it was, and the box says why.
TEST_F(MainFormFilesTest, ASaveOnAFullDiskKeepsTheFileItWouldReplace)
{
    // When the small disk cannot be set up here, its Error text says why and the test is skipped.
    TSmallTmpfs disk(QStringLiteral("64k"));
    if (!disk.Error().isEmpty())
        GTEST_SKIP() << disk.Error().toStdString();
    const QString name = disk.FilePath("journal.txt");
    const QByteArray before = EventFile(2);
    WriteFile(name, before);
    Open(name);
    // The disk is filled after the open, so reading needs no space and only the save meets the
    // full disk.
    ASSERT_TRUE(disk.Fill());
    Capture(1);
    ASSERT_TRUE(Save());
    ASSERT_EQ(Env.Box.ShownCount(), 1);
    EXPECT_TRUE(LastBox().contains(name)) << LastBox().toStdString();
    // The file still equals its two original lines, so the failed save left neither a partial nor
    // a truncated file.
    EXPECT_EQ(ReadFile(name), before);
}

TEST_F(MainFormFilesTest, SaveOverTheCaptureLogKeepsLoggingIntoTheNewFile)
{
    const QString log = Dir.filePath("capture.log");
    Env.Mon->SetLogFile(true, log);
    Capture(3);
    ASSERT_EQ(ReadFile(log).size(), 3 * kEventLineLength);
    // Saving the journal over its own capture log rewrites it with the same 3 events and shows no
    // box. Events captured afterwards are appended to the file now at that path.
    SaveAs(log);
    ASSERT_EQ(Env.Box.ShownCount(), 0);
    ASSERT_EQ(ReadFile(log).size(), 3 * kEventLineLength);
    Capture(2, "later");
    const QByteArray onDisk = ReadFile(log);
    ASSERT_EQ(onDisk.size(), 5 * kEventLineLength) << "later events reach the file on disk";
    EXPECT_TRUE(onDisk.mid(3 * kEventLineLength).contains("later4"));
    EXPECT_TRUE(onDisk.mid(4 * kEventLineLength).contains("later5"));

    // Ctrl+S over it again, and the filter's own save over the filter log.
    const QString filterLog = Dir.filePath("filter.log");
    Env.FilterSvc->SetActive(true);
    Env.FilterSvc->SetLogFile(true, filterLog);
    // Captured stands at 5, so this event is f6. Save writes all 6 events to the log, and the
    // filter's save then writes its only event, f6, to filterLog.
    Capture(1, "f");
    ASSERT_TRUE(Save());
    Env.SaveName = filterLog;
    Form.UpdateActions();
    Form.aSaveFilter->trigger();
    ASSERT_EQ(ReadFile(filterLog).size(), kEventLineLength);
    Capture(1, "g");
    // g7 is the seventh captured event. The capture log grows to 7 lines, and the filter log grows
    // to 2 lines, ending with g7.
    EXPECT_EQ(ReadFile(log).size(), 7 * kEventLineLength);
    EXPECT_EQ(ReadFile(filterLog).size(), 2 * kEventLineLength);
    EXPECT_TRUE(ReadFile(filterLog).right(kEventLineLength).contains("g7"));

    // A stand-alone window's save over the capture log.
    const QString three = Dir.filePath("three.txt");
    WriteFile(three, EventFile(3));
    // Opens the file in a separate events window and returns that window.
    TItemsViewDlg* window = Form.aOpenNewWndAccept(three);
    ASSERT_NE(window, nullptr);
    Env.SaveName = log;
    window->aSaveItems->trigger();
    // The window's save replaces the log with the 3 lines of three.txt. The next capture, h8, is
    // still appended, making 4 lines.
    ASSERT_EQ(ReadFile(log), ReadFile(three));
    Capture(1, "h");
    EXPECT_EQ(ReadFile(log).size(), 4 * kEventLineLength);
    EXPECT_TRUE(ReadFile(log).right(kEventLineLength).contains("h8"));
    EXPECT_EQ(Env.Box.ShownCount(), 0);
}

TEST_F(MainFormFilesTest, FilterLogOnAFullDiskLosesNoRowOfAnOpenedFile)
{
    TSmallTmpfs disk(QStringLiteral("64k"));
    if (!disk.Error().isEmpty())
        GTEST_SKIP() << disk.Error().toStdString();
    const QString filterLog = disk.FilePath(QStringLiteral("filter.log"));
    const QString captureLog = disk.FilePath(QStringLiteral("capture.log"));
    // The disk is full before the filter log is opened, so every write to that log meets a disk
    // with no space.
    ASSERT_TRUE(disk.Fill());
    Env.FilterSvc->SetActive(true);
    Env.FilterSvc->SetLogFile(true, filterLog);
    const QString name = Dir.filePath("batch.txt");
    WriteFile(name, EventFile(50));
    Open(name);
    EXPECT_EQ(Env.Mon->Count(), 50);
    // The failed log write costs only the log. All 50 rows enter the filtered journal, one box
    // names the log and the disk error, and the filter's log is switched off.
    EXPECT_EQ(Env.FilterSvc->Count(), 50) << "every matching row reaches the filtered journal";
    ASSERT_EQ(Env.Box.ShownCount(), 1);
    EXPECT_TRUE(LastBox().contains(filterLog));
    EXPECT_TRUE(LastBox().contains("No space left on device"));
    EXPECT_FALSE(Env.FilterSvc->LogActive());

    // The capture log on the full disk: one box, not one per event.
    Env.Mon->SetLogFile(true, captureLog);
    // Twenty events go to a capture log on the full disk. The journal grows to 70, the whole batch
    // adds only one box, and the capture log switches off.
    Capture(20);
    EXPECT_EQ(Env.Mon->Count(), 70);
    EXPECT_EQ(Env.Box.ShownCount(), 2);
    EXPECT_FALSE(Env.Mon->LogActive());
}

TEST(MainFormFilesBoxes, ALogFailureDuringAnotherBoxWaitsForItToClose)
{
    TSmallTmpfs disk(QStringLiteral("64k"));
    if (!disk.Error().isEmpty())
        GTEST_SKIP() << disk.Error().toStdString();
    const QString log = disk.FilePath(QStringLiteral("filter.log"));
    ASSERT_TRUE(disk.Fill());
    TFilesEnv env;
    // The box records each box's text and MaxDepth; MaxDepth stays 1 when no box opened while
    // another was still open.
    EventLoopMessageBox box;
    env.LoopBox = &box;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    env.FilterSvc->SetActive(true);
    env.FilterSvc->SetLogFile(true, log);
    QTemporaryDir dir;
    const QString name = dir.filePath("damaged.txt");
    WriteFile(name, EventFile(10, 4));
    env.OpenName = name;
    form.UpdateActions();
    form.aOpen->trigger();
    // Twenty rounds of event processing let the queued boxes open and close in turn.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(env.FilterSvc->Count(), 3);
    ASSERT_EQ(box.Texts.size(), 2) << box.Texts.join(u'|').toStdString();
    EXPECT_TRUE(box.Texts[0].contains(QStringLiteral("на строке 4")));
    EXPECT_TRUE(box.Texts[1].contains(log));
    EXPECT_EQ(box.MaxDepth, 1) << "the log's box waited for the read report to close";
}

TEST_F(MainFormFilesTest, OpenAsksFirstWhenTheJournalHoldsEventsInNoFile)
{
    const QString name = Dir.filePath("journal.txt");
    WriteFile(name, EventFile(2));

    // Cancel keeps the journal.
    Capture(3);
    // Answers are queued before the action, and each question uses up one. Here the 3 captured
    // events exist only in memory, and Cancel keeps them and opens nothing.
    Env.Box.QueueAnswer(TMsgResult::Cancel);
    Open(name);
    ASSERT_EQ(Env.Box.ShownCount(), 1);
    EXPECT_EQ(Env.Box.Shown()[0].Buttons, TMsgButtons::YesNoCancel);
    EXPECT_EQ(Env.Mon->Count(), 3);

    // Yes saves under a name asked for, then opens.
    const QString keep = Dir.filePath("kept.txt");
    Env.SaveName = keep;
    Env.Box.QueueAnswer(TMsgResult::Yes);
    Open(name);
    // Yes saves the 3 events to kept.txt through the save-name request. The open then replaces the
    // journal with the file's 2 events and takes the file's name.
    EXPECT_EQ(ReadFile(keep).size(), 3 * kEventLineLength);
    EXPECT_EQ(Env.Mon->Count(), 2);
    EXPECT_EQ(Form.FileName(), name);

    // A journal just opened holds nothing new: no question.
    Open(name);
    EXPECT_EQ(Env.Box.ShownCount(), 2);

    // No throws the new events away.
    Capture(1);
    Env.Box.QueueAnswer(TMsgResult::No);
    Open(name);
    EXPECT_EQ(Env.Box.ShownCount(), 3);
    EXPECT_EQ(Env.Mon->Count(), 2);
    // No discards the one new event and leaves the opened file alone, still holding its 2 lines.
    EXPECT_EQ(ReadFile(name).size(), 2 * kEventLineLength);

    // Events that went to a capture log are in a file: no question.
    Env.Mon->SetLogFile(true, Dir.filePath("capture.log"));
    Capture(2);
    Open(name);
    EXPECT_EQ(Env.Box.ShownCount(), 3);
    // The log is switched off again, so later captures count as unsaved once more.
    Env.Mon->SetLogFile(false, {});

    // Saved events are in a file too.
    Capture(1);
    ASSERT_TRUE(Save());
    Open(name);
    EXPECT_EQ(Env.Box.ShownCount(), 3);
}

// A file opened while the journal is scrolled down shows from its newest event, also when
// its rows overflow the list by just one.
TEST_F(MainFormFilesTest, AFileOpenedWhileTheJournalIsScrolledDownShowsFromTheTop)
{
    const QString large = Dir.filePath("large.txt");
    const QString small = Dir.filePath("small.txt");
    WriteFile(large, EventFile(200));
    WriteFile(small, EventFile(16));
    // At 900 × 340 the window is small enough for 200 rows to scroll, and row 60 at the top is the
    // starting point.
    Form.resize(900, 340);
    Form.show();
    Open(large);
    QApplication::processEvents();
    ASSERT_NE(Form.MonitoringView(), nullptr);
    TItemsListView* list = Form.MonitoringView()->ListLog;
    list->verticalScrollBar()->setValue(60);
    QApplication::processEvents();
    ASSERT_EQ(list->rowAt(0), 60);

    // A while later, as a user reads, the next file: the journal emptied and its rows shown
    // at once.
    QTest::qWait(2 * Form.MonitoringView()->RowsInterval);
    Open(small);
    QApplication::processEvents();
    ASSERT_EQ(list->model()->rowCount(), 16);
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the 16 rows overflow the list";
    // The scroll bar's maximum shows that the 16 rows overflow the list, yet the view is back at
    // the top with row 0 fully visible.
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(list->rowAt(0), 0) << "the newest event at the top";
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(list->model()->index(0, 0))));
}

TEST_F(MainFormFilesTest, OpenReadsRegularFilesOnlyAndNeverWaitsOnAPipe)
{
    const QString fifo = Dir.filePath("pipe");
    // Nothing writes to this FIFO, so an open that blocked on it would never return. The time
    // bound shows the open was refused without waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer timer;
    timer.start();
    Open(fifo);
    EXPECT_LT(timer.elapsed(), 10000) << "nobody writes to the pipe: an open() that waits would hang here";
    ASSERT_EQ(Env.Box.ShownCount(), 1);
    EXPECT_TRUE(LastBox().contains(fifo));
    EXPECT_TRUE(LastBox().contains(QStringLiteral("не является обычным файлом")));

    // A folder and /dev/null are rejected the same way, one box each.
    Open(Dir.path());
    EXPECT_EQ(Env.Box.ShownCount(), 2) << "a folder is no event file either";
    Open("/dev/null");
    EXPECT_EQ(Env.Box.ShownCount(), 3);

    Env.OpenName = fifo;
    Form.aOpenNewWnd->trigger();
    EXPECT_EQ(Env.Box.ShownCount(), 4);
    // The new-window open is refused too, and the main window is left with no file name.
    EXPECT_FALSE(Form.HasFileName());
}

// Each save, its name picked in the program's own dialog and Qt's question about replacing
// it answered Yes, onto a named pipe and onto a link to a device node: both stay as they
// were, and a box says why. The node is one of the test's own where it may be made, so a
// save that went wrong would never replace the system's /dev/null.
TEST_F(MainFormFilesTest, EverySaveLeavesANamedPipeAndALinkToADeviceAsTheyAre)
{
    const QString fifo = Dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString node = Dir.filePath("null");
    // A character device node is made in the temporary folder; when mknod is not allowed, the link
    // points at /dev/null itself.
    if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        node = QStringLiteral("/dev/null");
    const QString link = Dir.filePath("device");
    ASSERT_TRUE(QFile::link(node, link));
    // Returns the file-type bits, following links or not as asked, or 0 when the path cannot be
    // stat'ed.
    const auto modeOf = [](const QString& path, bool follow) {
        struct stat info {};
        const QByteArray name = QFile::encodeName(path);
        return (follow ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info)) == 0 ? info.st_mode & S_IFMT
                                                                                                  : mode_t(0);
    };

    FakeConnectionTables tables;
    // One TCP row, a running filter with three captured events and an open events window give each
    // of the four saves something to write.
    tables.TcpRows = {FakeConnectionTables::TcpRow("10.0.0.1", 445, "10.0.0.5", 50123, MIB_TCP_STATE_ESTAB)};
    Env.Tables = &tables;
    Env.RealSaveDialog = true;
    Env.FilterSvc->SetActive(true);
    Capture(3);
    const QString events = Dir.filePath("events.txt");
    WriteFile(events, EventFile(3));
    TItemsViewDlg* window = Form.aOpenNewWndAccept(events);
    ASSERT_NE(window, nullptr);
    Form.UpdateActions();
    const std::pair<const char*, std::function<void()>> saves[] = {
        {"Сохранить как", [&] { Form.aSaveAs->trigger(); }},
        {"Сохранить фильтр событий", [&] { Form.aSaveFilter->trigger(); }},
        {"Сохранить список соединений", [&] { Form.aSaveConnList->trigger(); }},
        {"окно событий", [&] { window->aSaveItems->trigger(); }},
    };
    // Four saves times two targets make eight attempts. Each adds exactly one box and leaves the
    // pipe, the link, its target and the node with their types unchanged.
    for (const auto& [name, save] : saves) {
        for (const QString& target : {fifo, link}) {
            SCOPED_TRACE(std::string(name) + " onto " + target.toStdString());
            const std::size_t boxes = Env.Box.ShownCount();
            int questions = 0;
            PickInNextFileDialog(target, true, questions);
            save();
            // The dialog's replace prompt is counted and answered Yes, so any refusal comes from
            // the save itself and not from the dialog.
            EXPECT_EQ(questions, 1) << "Qt's question about replacing the file, answered Yes";
            ASSERT_EQ(modeOf(fifo, false), mode_t(S_IFIFO)) << "the pipe was replaced";
            ASSERT_EQ(modeOf(link, false), mode_t(S_IFLNK));
            ASSERT_EQ(QFile::symLinkTarget(link), node);
            ASSERT_EQ(modeOf(node, false), mode_t(S_IFCHR)) << "the device node was replaced";
            ASSERT_EQ(Env.Box.ShownCount(), boxes + 1);
            EXPECT_TRUE(LastBox().contains(target)) << LastBox().toStdString();
            EXPECT_TRUE(LastBox().contains(QStringLiteral("не является обычным файлом"))) << LastBox().toStdString();
        }
    }
    // None of the eight refused saves gave the main journal a file name.
    EXPECT_FALSE(Form.HasFileName()) << "a refused save names no journal file";
}

TEST_F(MainFormFilesTest, EventWindowTellsHowFarADamagedFileWasRead)
{
    const QString name = Dir.filePath("journal.txt");
    WriteFile(name, EventFile(20, 6));
    TItemsViewDlg* window = Form.aOpenNewWndAccept(name);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Count(), 5);
    ASSERT_EQ(Env.Box.ShownCount(), 1);
    EXPECT_TRUE(LastBox().contains(QStringLiteral("прочитано событий: 5")));
    EXPECT_TRUE(LastBox().contains(QStringLiteral("на строке 6")));

    // A whole file: no box.
    const QString whole = Dir.filePath("whole.txt");
    WriteFile(whole, EventFile(3));
    ASSERT_NE(Form.aOpenNewWndAccept(whole), nullptr);
    EXPECT_EQ(Env.Box.ShownCount(), 1);
}

} // namespace
