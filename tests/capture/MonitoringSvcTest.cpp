/*
 * Tests of the capture service's event list, its listeners, loading from a stream and its log
 * file, without any capture running. Records are wrapped the way the capture thread posts them and
 * handed straight to WndProc, or posted and drained, so each test controls timing and order
 * exactly. The fixture builds the service with no interfaces, resolution or capture and routes
 * every reported error into Errors, which is how failure reporting is checked. MonitoringLogTest
 * adds a temporary directory and a log path for the tests that switch the log on, fill a disk or
 * replace the file.
 */
#include "capture/MonitoringSvc.h"

#include "platform/DateTime.h"
#include "platform/PostedMessages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/LogFileShapes.h"
#include "support/SmallTmpfs.h"

#include <gtest/gtest.h>

#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

constexpr IP4 kClient = 0x0A630002; // 10.99.0.2
constexpr IP4 kServer = 0x0A630001; // 10.99.0.1

// Every record's time is an offset from one fixed instant, so only the gaps between records matter
// to the duplicate checks.
TDateTime BaseTime() { return EncodeDateTime({2026, 12, 12, 10, 0, 0, 0}); }
// TDateTime counts days, so seconds are divided by the day's length: 1.5 s becomes 1.5 /
// kSecondsPerDay.
TDateTime Seconds(double s) { return s / kSecondsPerDay; }

// A plain request from client to server, or with Failed a reply with the addresses swapped; the
// ports stay at their defaults unless OnConnection sets them.
TCaptureEvent Record(double atSeconds, TItemAction action, const QString& resource, bool failed = false)
{
    TCaptureEvent record;
    record.Time = BaseTime() + Seconds(atSeconds);
    // A reply travels from the server; a request from the client.
    record.SourceIP = failed ? kServer : kClient;
    record.DestIP = failed ? kClient : kServer;
    record.Action = action;
    record.Resource = resource;
    record.Failed = failed;
    return record;
}

// Records how many of the posted records have been freed.
struct FreeCounter {
    int freed = 0;
};

// The record is copied to the heap, and the same address travels twice: as the message's integer
// argument, which the service reads, and inside the shared payload, whose deleter frees the copy
// and counts it. Freed therefore shows whether each payload's last owner has let go.
std::unique_ptr<TPostedMessage> Message(const TCaptureEvent& record, FreeCounter& counter)
{
    auto* copy = new TCaptureEvent(record);
    std::shared_ptr<void> payload(copy, [&counter](void* p) {
        delete static_cast<TCaptureEvent*>(p);
        ++counter.freed;
    });
    return std::make_unique<TPostedMessage>(WM_CAPTUREEVENT, 0, reinterpret_cast<std::intptr_t>(copy),
                                            std::move(payload));
}

// Appends "name added first..last" and "name cleared <resources>" to a list shared by all
// listeners, so one vector records the order of calls across them. With ThrowOnAdd it throws after
// recording, to test how the service reports a failing listener.
struct RecordingListener : IMonitoringListener {
    explicit RecordingListener(std::string name, std::vector<std::string>& calls, CMonitoringSvc* svc = nullptr)
        : Name(std::move(name)), Calls(calls), Svc(svc)
    {
    }
    void ItemsAdded(int First, int Last) override
    {
        Calls.push_back(Name + " added " + std::to_string(First) + ".." + std::to_string(Last));
        if (ThrowOnAdd)
            throw std::runtime_error("listener failed");
    }
    void ItemsCleared() override
    {
        std::string seen;
        // The items must still be readable here.
        for (int i = 0; Svc && i < Svc->Count(); ++i)
            seen += Svc->GetItem(i)->Resource.toStdString() + ";";
        Calls.push_back(Name + " cleared " + seen);
    }
    std::string Name;
    std::vector<std::string>& Calls;
    CMonitoringSvc* Svc;
    bool ThrowOnAdd = false;
};

class MonitoringSvcTest : public ::testing::Test {
protected:
    // The error sink captures this and appends to Errors, so reported exceptions can be checked
    // after each call.
    MonitoringSvcTest()
        : Svc(nullptr, nullptr, nullptr,
              TMonitoringPlatform {nullptr, nullptr, [this](const std::exception& e) { Errors.push_back(e.what()); }})
    {
    }

    // WndProc handles the message synchronously; the message and its payload share go when Deliver
    // returns.
    void Deliver(const TCaptureEvent& record)
    {
        auto message = Message(record, Freed);
        Svc.WndProc(*message);
    }

    QByteArray LinesOf(std::initializer_list<TCaptureEvent> records)
    {
        return LinesOf(std::vector<TCaptureEvent>(records));
    }
    // Each record is written as the service saves it, one fixed-length line of kEventLineLength
    // bytes, in the order given.
    QByteArray LinesOf(const std::vector<TCaptureEvent>& records)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        for (const auto& record : records)
            TVestrelItem::Create(record)->SaveToStream(buffer);
        return bytes;
    }

    // Errors and Freed are declared before Svc, so they are built before it and destroyed after
    // it; the service's destructor may free queued payloads or report errors, and both must still
    // exist then.
    std::vector<std::string> Errors;
    FreeCounter Freed;
    CMonitoringSvc Svc;
};

TEST_F(MonitoringSvcTest, DuplicateWithinOneAndAHalfSecondsIsDropped)
{
    Deliver(Record(0, TItemAction::Open, "\\docs\\a.txt"));
    // 0.2 s after the first and equal but for case, so it falls inside the window and is dropped.
    Deliver(Record(0.2, TItemAction::Open, "\\DOCS\\A.TXT")); // second socket, case differs
    ASSERT_EQ(Svc.Count(), 1);
    // 2.2 s is more than 1.5 s after either earlier record, so this one is kept.
    Deliver(Record(2.2, TItemAction::Open, "\\docs\\a.txt"));
    EXPECT_EQ(Svc.Count(), 2);
    EXPECT_EQ(Freed.freed, 3) << "every record is freed, kept or not";
}

TEST_F(MonitoringSvcTest, FailedReplyTakesTheRequestsResourceAndTurnsRound)
{
    Deliver(Record(0, TItemAction::Open, "\\docs\\missing.txt"));
    // A failed reply with an empty resource, 10 ms after the request, is filled in from that
    // request.
    Deliver(Record(0.01, TItemAction::Open, "", true));
    ASSERT_EQ(Svc.Count(), 2);
    const TVestrelItem& reply = *Svc.GetItem(1);
    EXPECT_TRUE(reply.Failed);
    EXPECT_EQ(reply.Resource, "\\docs\\missing.txt");
    EXPECT_EQ(reply.SourceIP, kClient) << "the requesting side is the source";
    EXPECT_EQ(reply.DestIP, kServer);
    // With no resolution service the name shown is the address itself.
    EXPECT_EQ(reply.SourceName, "10.99.0.2");
}

// A request from Client's port to the server's port 445, or (Failed) the error reply
// without a name that answers it.
TCaptureEvent OnConnection(double atSeconds, IP4 client, std::uint16_t port, const QString& resource,
                           bool failed = false)
{
    // A reply goes from server port 445 back to the client's port, so request and reply name the
    // same connection from opposite ends.
    TCaptureEvent record = Record(atSeconds, TItemAction::Open, resource, failed);
    record.SourceIP = failed ? kServer : client;
    record.DestIP = failed ? client : kServer;
    record.SourcePort = failed ? 445 : port;
    record.DestPort = failed ? port : 445;
    return record;
}

// One scenario of the table-driven test below; clearBeforeTheReply clears the list between the
// requests and the reply.
struct OwnConnectionCase {
    const char* name;
    std::vector<TCaptureEvent> records; // the last is the failed reply looked at
    QString expected;
    bool clearBeforeTheReply = false;
};

TEST_F(MonitoringSvcTest, FailedReplyTakesTheResourceOfItsOwnConnection)
{
    constexpr IP4 kOther = 0x0A630003; // 10.99.0.3
    const OwnConnectionCase cases[] = {
        {"another client's request came between",
         {OnConnection(0, kClient, 50001, "\\\\a\\mine.txt"), OnConnection(0.001, kOther, 50001, "\\\\b\\theirs.txt"),
          OnConnection(0.002, kClient, 50001, "", true)},
         "\\\\a\\mine.txt"},
        {"the same client's other connection came between",
         {OnConnection(0, kClient, 50001, "\\\\a\\first.txt"), OnConnection(0.001, kClient, 50002, "\\\\a\\second.txt"),
          OnConnection(0.002, kClient, 50001, "", true)},
         "\\\\a\\first.txt"},
        {"the connection's latest request counts",
         {OnConnection(0, kClient, 50001, "\\\\a\\old.txt"), OnConnection(0.5, kClient, 50001, "\\\\a\\new.txt"),
          OnConnection(0.6, kOther, 50003, "\\\\b\\x.txt"), OnConnection(0.7, kClient, 50001, "", true)},
         "\\\\a\\new.txt"},
        {"nothing earlier on its connection",
         {OnConnection(0, kOther, 50001, "\\\\b\\theirs.txt"), OnConnection(0.001, kClient, 50001, "", true)},
         ""},
        {"its request was cleared away",
         {OnConnection(0, kClient, 50001, "\\\\a\\mine.txt"), OnConnection(0.001, kClient, 50001, "", true)},
         "",
         true},
    };
    for (const OwnConnectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing before each case keeps the connections remembered in one case from answering in
        // the next.
        Svc.Clear();
        // Every record but the last is delivered first; the last is the failed reply under test.
        for (std::size_t i = 0; i + 1 < c.records.size(); ++i)
            Deliver(c.records[i]);
        if (c.clearBeforeTheReply)
            Svc.Clear();
        Deliver(c.records.back());
        ASSERT_GT(Svc.Count(), 0);
        const TVestrelItem& reply = *Svc.GetItem(Svc.Count() - 1);
        EXPECT_TRUE(reply.Failed);
        // The reply is shown from the requesting side, so its source is the reply record's
        // destination.
        EXPECT_EQ(reply.SourceIP, c.records.back().DestIP) << "the requesting side is the source";
        EXPECT_EQ(reply.Resource.toStdString(), c.expected.toStdString());
    }
}

// Each i gets its own connection key: the port is 10000 + i % 40000 and the address rises by one
// every 40000 connections, so i = 40001 gives kClient + 1 with port 10001.
TEST_F(MonitoringSvcTest, RepliesOfManyConnectionsInAnyOrderEachTakeTheirOwnRequest)
{
    // More connections than are remembered at once: the latest ones still answer right.
    const int connections = int(TConnectionResources::kMaxConnections) + 1000;
    for (int i = 0; i < connections; ++i)
        Deliver(OnConnection(i * 0.0001, kClient + IP4(i / 40000), std::uint16_t(10000 + i % 40000),
                             QStringLiteral("\\\\s\\c%1").arg(i)));
    // Replies to the latest 200 connections arrive newest first, ten seconds after all the
    // requests.
    for (int i = connections - 1; i >= connections - 200; --i)
        Deliver(OnConnection(10 + i * 0.0001, kClient + IP4(i / 40000), std::uint16_t(10000 + i % 40000), "", true));
    // The replies are appended after the requests, so item connections + k answers connection
    // connections - 1 - k.
    for (int k = 0; k < 200; ++k) {
        const int i = connections - 1 - k;
        EXPECT_EQ(Svc.GetItem(connections + k)->Resource, QStringLiteral("\\\\s\\c%1").arg(i)) << i;
    }
}

TEST_F(MonitoringSvcTest, FirstEventIsAlwaysKeptEvenFailedWithoutName)
{
    // No item exists to compare with, so even a failed reply without a name is kept.
    Deliver(Record(0, TItemAction::Share, "", true));
    ASSERT_EQ(Svc.Count(), 1);
    EXPECT_TRUE(Svc.GetItem(0)->Resource.isEmpty());
}

TEST_F(MonitoringSvcTest, MessagesWithoutRecordAndOtherMessagesAreIgnored)
{
    // A capture message with no record does nothing.
    TPostedMessage empty(WM_CAPTUREEVENT, 0, 0, nullptr);
    Svc.WndProc(empty);
    auto other = Message(Record(0, TItemAction::Open, "x"), Freed);
    // The record moves to a message of another kind; the service ignores it, and the payload is
    // freed when both messages go at the end of the test.
    TPostedMessage notify(WM_SVCNOTIFY, 0, 0, std::move(other->Payload));
    Svc.WndProc(notify);
    EXPECT_EQ(Svc.Count(), 0);
}

TEST_F(MonitoringSvcTest, PostedRecordsBecomeItemsThroughTheWindowAndQueuedOnesAreFreedWithIt)
{
    // The temporary message is destroyed at the end of the statement, so the posted copy of the
    // payload is its only owner until Drain delivers it.
    Svc.Wnd()->Post(WM_CAPTUREEVENT, 0, 0, Message(Record(0, TItemAction::Open, "a"), Freed)->Payload);
    Svc.Wnd()->Drain(WM_CAPTUREEVENT);
    EXPECT_EQ(Svc.Count(), 1);
    {
        // This service is destroyed with its message still queued, and only that destruction can
        // free the second record.
        CMonitoringSvc other(nullptr, nullptr, nullptr);
        other.Wnd()->Post(WM_CAPTUREEVENT, 0, 0, Message(Record(0, TItemAction::Open, "b"), Freed)->Payload);
    }
    EXPECT_EQ(Freed.freed, 2);
}

TEST_F(MonitoringSvcTest, GetItemOutsideTheListRaises)
{
    EXPECT_THROW(Svc.GetItem(0), std::exception);
    Deliver(Record(0, TItemAction::Open, "a"));
    EXPECT_NO_THROW(Svc.GetItem(0));
    EXPECT_THROW(Svc.GetItem(-1), std::exception);
    EXPECT_THROW(Svc.GetItem(1), std::exception);
}

TEST_F(MonitoringSvcTest, ListenersAreCalledLastRegisteredFirstAndSeeItemsBeforeClear)
{
    std::vector<std::string> calls;
    // Both listeners see the service, so ItemsCleared can show which items still exist when it is
    // called.
    RecordingListener first("first", calls, &Svc), second("second", calls, &Svc);
    Svc.AddListener(&first);
    Svc.AddListener(&second);
    bool itemsAliveInHook = false;
    // The hook runs before the items go, so it must still count both.
    Svc.OnBeforeClear = [&] { itemsAliveInHook = Svc.Count() == 2; };
    Deliver(Record(0, TItemAction::Open, "a"));
    Deliver(Record(0, TItemAction::Delete, "b"));
    Svc.Clear();
    // Each notification goes to the listener registered last first, and the clear notices list the
    // items still present.
    EXPECT_EQ(calls, (std::vector<std::string> {"second added 0..0", "first added 0..0", "second added 1..1",
                                                "first added 1..1", "second cleared a;b;", "first cleared a;b;"}));
    EXPECT_TRUE(itemsAliveInHook);
    EXPECT_EQ(Svc.Count(), 0);
}

TEST_F(MonitoringSvcTest, FailingListenerIsReportedAndTheOthersAreStillCalled)
{
    std::vector<std::string> calls;
    RecordingListener first("first", calls), second("second", calls);
    second.ThrowOnAdd = true;
    Svc.AddListener(&first);
    Svc.AddListener(&second);
    Deliver(Record(0, TItemAction::Open, "a"));
    EXPECT_EQ(calls, (std::vector<std::string> {"second added 0..0", "first added 0..0"}));
    // The exception is passed to the error sink, the other listener is still called and the item
    // stays.
    EXPECT_EQ(Errors, std::vector<std::string> {"listener failed"});
    EXPECT_EQ(Svc.Count(), 1);
}

TEST_F(MonitoringSvcTest, ListenerRemovedByAnotherDuringTheCallIsNotCalled)
{
    std::vector<std::string> calls;
    RecordingListener first("first", calls);
    // Registered last, so called first, it removes the other listener before its turn comes.
    struct Remover : IMonitoringListener {
        CMonitoringSvc* Svc;
        IMonitoringListener* Victim;
        void ItemsAdded(int, int) override { Svc->RemoveListener(Victim); }
        void ItemsCleared() override {}
    } remover;
    remover.Svc = &Svc;
    remover.Victim = &first;
    Svc.AddListener(&first);
    Svc.AddListener(&remover);
    Svc.NotifyAdded(0, 0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(MonitoringSvcTest, LoadingPutsTheFileOldestFirstAfterTheItemsAlreadyThere)
{
    for (int i = 0; i < 5; ++i)
        Deliver(Record(i * 10, TItemAction::Open, QString("live%1").arg(i)));
    std::vector<std::string> calls;
    RecordingListener listener("l", calls);
    Svc.AddListener(&listener);
    // Saved newest first.
    QByteArray file = LinesOf({Record(30, TItemAction::Delete, "newest"), Record(20, TItemAction::Delete, "middle"),
                               Record(10, TItemAction::Delete, "oldest")});
    QBuffer stream(&file);
    stream.open(QIODevice::ReadOnly);
    Svc.LoadFromStream(stream);
    ASSERT_EQ(Svc.Count(), 8);
    // The file holds newest first and the load reverses it, so the oldest line lands at index 5
    // and the newest at 7, after the five live items.
    EXPECT_EQ(Svc.GetItem(5)->Resource, "oldest");
    EXPECT_EQ(Svc.GetItem(7)->Resource, "newest");
    // The whole batch is announced with one call covering indexes 5 to 7.
    EXPECT_EQ(calls, std::vector<std::string> {"l added 5..7"});
}

TEST_F(MonitoringSvcTest, LoadingStopsAtTheFirstUnreadableLine)
{
    std::vector<std::string> calls;
    RecordingListener listener("l", calls);
    Svc.AddListener(&listener);

    // The unreadable first line stops the load before the good line after it, so nothing is added
    // and no listener is called.
    QByteArray broken = "not an event line at all\r\n" + LinesOf({Record(0, TItemAction::Open, "a")});
    QBuffer stream(&broken);
    stream.open(QIODevice::ReadOnly);
    Svc.LoadFromStream(stream);
    EXPECT_EQ(Svc.Count(), 0);
    EXPECT_TRUE(calls.empty());

    QByteArray partly = LinesOf({Record(0, TItemAction::Open, "a"), Record(1, TItemAction::Open, "b")});
    // A full line's length of 'x' after two good lines: the load keeps the two and stops there.
    partly.append(QByteArray(kEventLineLength, 'x'));
    QBuffer second(&partly);
    second.open(QIODevice::ReadOnly);
    Svc.LoadFromStream(second);
    EXPECT_EQ(Svc.Count(), 2);
    EXPECT_EQ(calls, std::vector<std::string> {"l added 0..1"});
}

// A long file is read in blocks and parsed in slices on several threads: the order, the
// stop at an unreadable line far into a later block, and a last line without its line end
// are those of a line-by-line read.
TEST_F(MonitoringSvcTest, LongFilesLoadInOrderUpToTheFirstUnreadableLine)
{
    constexpr int kLines = 150000;
    std::vector<TCaptureEvent> records;
    for (int i = 0; i < kLines; ++i)
        records.push_back(Record(i, TItemAction(i % 5), QString("file%1").arg(kLines - 1 - i)));
    QByteArray whole = LinesOf(records);
    ASSERT_EQ(whole.size(), qsizetype(kLines) * kEventLineLength);
    struct TCase {
        const char* Name;
        int BrokenLine;  // -1: none
        bool CutLastLineEnd;
        int Loaded;
    };
    for (const TCase c : {TCase {"whole", -1, false, kLines}, TCase {"no last line end", -1, true, kLines},
             TCase {"broken in a later block", 140001, false, 140001}, TCase {"broken first line", 0, false, 0}}) {
        SCOPED_TRACE(c.Name);
        CMonitoringSvc svc(nullptr, nullptr, nullptr);
        QByteArray file = whole;
        if (c.BrokenLine >= 0)
            file.replace(qsizetype(c.BrokenLine) * kEventLineLength, 10, "xxxxxxxxxx");
        if (c.CutLastLineEnd)
            file.chop(2);
        QBuffer stream(&file);
        stream.open(QIODevice::ReadOnly);
        svc.LoadFromStream(stream);
        ASSERT_EQ(svc.Count(), c.Loaded);
        // Indexes on both sides of 8191/8192 and 65535/65536, plus the first and last, so a line
        // lost or swapped at a boundary there would show.
        for (int i : {0, 1, 8191, 8192, 65535, 65536, c.Loaded - 1}) {
            if (i < 0 || i >= c.Loaded)
                continue;
            // Index 0 is the last line read.
            EXPECT_EQ(svc.GetItem(i)->Resource, QString("file%1").arg(kLines - c.Loaded + i)) << i;
            // Loaded items also get the address as their shown name.
            EXPECT_EQ(svc.GetItem(i)->SourceName, IPToStr(svc.GetItem(i)->SourceIP)) << i;
        }
    }
}

TEST_F(MonitoringSvcTest, ClearAndLoadReplacesTheList)
{
    Deliver(Record(0, TItemAction::Open, "live"));
    std::vector<std::string> calls;
    RecordingListener listener("l", calls, &Svc);
    Svc.AddListener(&listener);
    QByteArray file = LinesOf({Record(0, TItemAction::Share, "\\\\srv\\share")});
    QBuffer stream(&file);
    stream.open(QIODevice::ReadOnly);
    Svc.ClearAndLoad(stream);
    ASSERT_EQ(Svc.Count(), 1);
    EXPECT_EQ(Svc.GetItem(0)->Resource, "\\\\srv\\share");
    // The listener sees the old item in its clear notice, then one added notice for the loaded
    // line.
    EXPECT_EQ(calls, (std::vector<std::string> {"l cleared live;", "l added 0..0"}));
}

class MonitoringLogTest : public MonitoringSvcTest {
protected:
    QByteArray LogBytes() const
    {
        QFile file(LogName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir Dir;
    // Dir is declared before LogName, so it exists when the path is formed.
    QString LogName = Dir.filePath("capture.log");
};

TEST_F(MonitoringLogTest, NewEventsAppendOneLineEachDuplicatesAndLoadedOnesNone)
{
    {
        QFile existing(LogName);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        // Nine bytes that are no event line; they must survive switching the log on.
        existing.write("earlier\r\n");
    }
    Svc.SetLogFile(true, LogName);
    ASSERT_TRUE(Svc.LogActive());
    Deliver(Record(0, TItemAction::Open, "a"));
    EXPECT_EQ(LogBytes().size(), 9 + kEventLineLength);
    // A duplicate 0.5 s later is dropped and so writes no line.
    Deliver(Record(0.5, TItemAction::Open, "a"));
    EXPECT_EQ(LogBytes().size(), 9 + kEventLineLength);

    QByteArray file = LinesOf({Record(0, TItemAction::Delete, "loaded")});
    QBuffer stream(&file);
    stream.open(QIODevice::ReadOnly);
    // Items loaded from a file are not written to the log either.
    Svc.LoadFromStream(stream);
    const QByteArray log = LogBytes();
    ASSERT_EQ(log.size(), 9 + kEventLineLength);
    EXPECT_TRUE(log.startsWith("earlier\r\n"));
    char expected[kEventLineLength];
    // The logged line is byte for byte the line the kept live item formats.
    Svc.GetItem(0)->FormatLine(expected);
    EXPECT_EQ(log.mid(9), QByteArray(expected, kEventLineLength));
}

// The log pointed at files of every shape: only a fragment of an event line after whole
// event lines is cut; every other file keeps every byte, and the events go after them.
TEST_F(MonitoringLogTest, AFileThatIsNoLogKeepsEveryByteAndEventsGoAfterIt)
{
    const QByteArray lines = LinesOf({Record(0, TItemAction::Open, "\\one"), Record(5, TItemAction::Delete, "\\two")});
    // The first 100 bytes of a line, so a file can end in a fragment of an event line.
    const QByteArray fragment = LinesOf({Record(9, TItemAction::Open, "\\cut")}).left(100);
    for (const TLogFileShape& c : LogFileShapes(lines, fragment)) {
        SCOPED_TRACE(c.Name);
        {
            QFile file(LogName);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(c.Before), c.Before.size());
        }
        Svc.SetLogFile(true, LogName);
        ASSERT_TRUE(Svc.LogActive());
        // Without the Clear, each pass's identical event at 100 s would meet the previous pass's
        // item and be dropped as a duplicate.
        Svc.Clear();
        Deliver(Record(100, TItemAction::CreateDir, "\\after"));
        // Switching the log off closes it, so LogBytes then reads everything written.
        Svc.SetLogFile(false, {});
        EXPECT_EQ(LogBytes(), c.Kept + LinesOf({Record(100, TItemAction::CreateDir, "\\after")}));
    }
    EXPECT_TRUE(Errors.empty());
}

TEST_F(MonitoringLogTest, DisablingClosesTheLog)
{
    Svc.SetLogFile(true, LogName);
    Svc.SetLogFile(false, LogName);
    EXPECT_FALSE(Svc.LogActive());
    Deliver(Record(0, TItemAction::Open, "a"));
    EXPECT_EQ(LogBytes().size(), 0);
    EXPECT_TRUE(Errors.empty());
}

// A log that cannot be opened, or that is no regular file (a write to a pipe or a device can
// wait for good), stays off and is told once the call is done; the pipe is never opened, so
// neither the call nor a reader waits, and it stays a pipe.
TEST_F(MonitoringLogTest, LogThatCannotBeOpenedStaysOffAndIsReportedWithItsNameAndReason)
{
    const QString fifo = Dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString read = Dir.filePath("read pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(read).constData(), 0600), 0);
    // Opening the read end non-blocking gives this pipe a reader without waiting for a writer.
    const int reader = ::open(QFile::encodeName(read).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const QString device = Dir.filePath("device");
    // A link to /dev/null, so the path names a device rather than a regular file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), device));
    const char* const notRegular = "это не обычный файл";
    // Each path with the text its report must contain: a missing folder gives the system's
    // message, and every path that is no regular file gives the service's own message.
    const std::pair<QString, const char*> cases[] = {
        {Dir.filePath("no/such/folder/capture.log"), "No such file or directory"},
        {fifo, notRegular},
        {read, notRegular},
        {device, notRegular},
        {Dir.path(), notRegular},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name.toStdString());
        Errors.clear();
        Svc.SetLogFile(true, name);
        EXPECT_FALSE(Svc.LogActive());
        EXPECT_TRUE(Errors.empty()) << "told once the call is done";
        // The report is posted to the service's window, so only dispatching its queued calls
        // delivers it.
        QCoreApplication::sendPostedEvents(Svc.Wnd(), QEvent::MetaCall);
        ASSERT_EQ(Errors.size(), 1u);
        EXPECT_NE(Errors[0].find(name.toStdString()), std::string::npos) << Errors[0];
        EXPECT_NE(Errors[0].find(reason), std::string::npos) << Errors[0];
    }
    char byte = 0;
    // The reader is non-blocking, so this read returns at once.
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "no writer ever opened the pipe";
    ::close(reader);
    for (const QString& pipe : {fifo, read}) {
        // lstat looks at the name itself, so the check fails if a regular file or a link now
        // stands in the pipe's place.
        struct stat info {};
        EXPECT_TRUE(::lstat(QFile::encodeName(pipe).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
    }
    // With the log off, events are still listed.
    Deliver(Record(0, TItemAction::Open, "a"));
    EXPECT_EQ(Svc.Count(), 1);
}

TEST_F(MonitoringLogTest, FailedLogWriteClosesTheLogAndIsReportedOnceAfterTheEvent)
{
    TSmallTmpfs disk(QStringLiteral("64k"));
    if (!disk.Error().isEmpty())
        GTEST_SKIP() << disk.Error().toStdString();
    const QString log = disk.FilePath(QStringLiteral("capture.log"));
    // The 64 KiB tmpfs is filled before the log opens, so the first write fails.
    ASSERT_TRUE(disk.Fill());
    std::vector<std::string> calls;
    RecordingListener listener("l", calls);
    Svc.AddListener(&listener);
    Svc.SetLogFile(true, log);
    ASSERT_TRUE(Svc.LogActive());
    Deliver(Record(0, TItemAction::Open, "a"));
    EXPECT_EQ(Svc.Count(), 1);
    EXPECT_EQ(calls, std::vector<std::string> {"l added 0..0"});
    // The event's record is freed even though its line could not be written.
    EXPECT_EQ(Freed.freed, 1);
    EXPECT_FALSE(Svc.LogActive()) << "closed at the first failure";
    Deliver(Record(5, TItemAction::Open, "b"));
    Deliver(Record(10, TItemAction::Open, "c"));
    EXPECT_EQ(Svc.Count(), 3) << "the next events are handled normally";
    // The failure is reported later through the window's queue, and only once for the three
    // events.
    EXPECT_TRUE(Errors.empty()) << "the box waits until the message is handled";
    QCoreApplication::sendPostedEvents(Svc.Wnd(), QEvent::MetaCall);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find(log.toStdString()), std::string::npos) << Errors[0];
    EXPECT_NE(Errors[0].find("No space left on device"), std::string::npos) << Errors[0];
}

// The log on a small tmpfs that fills: the file keeps whole lines only and the box says
// why; a log found ending in a fragment is cut back to its last line when it is opened
// again, so the reader reaches the lines appended after.
TEST_F(MonitoringLogTest, AFullDiskLeavesWholeLinesAndAFragmentIsCutOffAtTheNextOpen)
{
    TSmallTmpfs disk(QStringLiteral("64k"));
    if (!disk.Error().isEmpty())
        GTEST_SKIP() << disk.Error().toStdString();
    const QString log = disk.FilePath(QStringLiteral("capture.log"));
    Svc.SetLogFile(true, log);
    ASSERT_TRUE(Svc.LogActive());
    int delivered = 0;
    // At most 2000 events, two seconds apart, each with its own name, until the first failed write
    // closes the log.
    for (; delivered < 2000 && Svc.LogActive(); ++delivered)
        Deliver(Record(2 * delivered, TItemAction::Open, QString("\\full\\file%1").arg(delivered)));
    ASSERT_FALSE(Svc.LogActive()) << "the disk never filled";
    QCoreApplication::sendPostedEvents(Svc.Wnd(), QEvent::MetaCall);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find(log.toStdString()), std::string::npos) << Errors[0];
    EXPECT_NE(Errors[0].find("No space left on device"), std::string::npos) << Errors[0];

    const auto readBack = [&] {
        QFile file(log);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        std::vector<std::unique_ptr<TVestrelItem>> items;
        const TEventFileRead read = ReadEventLines(file, items);
        EXPECT_TRUE(read.Complete()) << "stopped at line " << read.StopLine;
        QStringList names;
        for (const auto& item : items)
            names << item->Resource;
        return names;
    };
    const qint64 full = QFileInfo(log).size();
    // Only whole lines remain: the size is a multiple of the line length.
    EXPECT_EQ(full % kEventLineLength, 0) << full;
    const QStringList kept = readBack();
    ASSERT_EQ(kept.size(), full / kEventLineLength);
    ASSERT_GT(kept.size(), 100);
    for (int i = 0; i < kept.size(); ++i)
        ASSERT_EQ(kept[i], QString("\\full\\file%1").arg(i));

    // Room again, and the file ending in part of a line as an older build left it.
    ASSERT_TRUE(disk.Resize(QStringLiteral("1m")));
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::Append));
        // 112 bytes of a line appended by hand, leaving the file ending mid-line.
        file.write(LinesOf({Record(0, TItemAction::Open, "\\fragment")}).left(112));
    }
    // Opening again cuts the fragment, so the appended lines follow the whole ones and the read
    // stays complete.
    Svc.SetLogFile(true, log);
    ASSERT_TRUE(Svc.LogActive());
    for (int i = 0; i < 10; ++i)
        Deliver(Record(10000 + 2 * i, TItemAction::Delete, QString("\\later%1").arg(i)));
    const QStringList all = readBack();
    ASSERT_EQ(all.size(), kept.size() + 10);
    EXPECT_EQ(all.mid(0, kept.size()), kept);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(all[kept.size() + i], QString("\\later%1").arg(i));
    // Reopening and the ten appends report nothing new; the only error is the full disk's.
    EXPECT_EQ(Errors.size(), 1u);
}

TEST_F(MonitoringLogTest, LogGoesOnInTheFileASaveRenamedOverIt)
{
    Svc.SetLogFile(true, LogName);
    Deliver(Record(0, TItemAction::Open, "before"));
    // A save writes a new file and renames it over the log's name.
    const QString saved = Dir.filePath("capture.log.new");
    {
        QFile out(saved);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("saved\r\n");
    }
    // The log's name now points to a new file; the service still holds the old one, which got the
    // "before" line.
    ASSERT_TRUE(QFile::remove(LogName));
    ASSERT_TRUE(QFile::rename(saved, LogName));
    // The service sees that the name now points to another file and opens it, so the next line
    // goes after the saved contents.
    Svc.ReopenLogIfReplaced();
    Deliver(Record(5, TItemAction::Open, "after"));
    const QByteArray log = LogBytes();
    ASSERT_EQ(log.size(), 7 + kEventLineLength);
    EXPECT_TRUE(log.startsWith("saved\r\n"));
    EXPECT_TRUE(log.contains("after"));

    // Nothing replaced: the same file, still appended to.
    Svc.ReopenLogIfReplaced();
    Deliver(Record(10, TItemAction::Open, "later"));
    EXPECT_EQ(LogBytes().size(), 7 + 2 * kEventLineLength);
    EXPECT_TRUE(Errors.empty());
}

} // namespace
