/*
 * Tests the connections view and its helpers against fake tables, then against the machine's own
 * tables. SaveConnectionList writes a fixed-column CRLF text of the TCP rows and then the UDP
 * rows. TSessionFrame fills two list models and the counter labels from an IConnectionTables and
 * refreshes them on two timers. The seven global column widths and the chosen-width mask are read
 * when a frame is built and written back when it is freed, and they are moved through a settings
 * registry. SessionTest resets those globals before and after each test, so no test sees widths
 * that an earlier frame left behind.
 */
#include "platform/InvalidOperation.h"
#include "platform/fake_ConnectionTables.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_SettingsStore.h"
#include "platform/fake_ShellOpen.h"
#include "platform/linux_ConnectionTables.h"
#include "ui/main/uMainForm.h"
#include "ui/main/uSessionFrame.h"

#include <QAction>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QSet>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Fake = FakeConnectionTables;

// Runs SaveConnectionList into an in-memory buffer and returns the bytes. Any exception it raises
// passes through to the caller, which is how ErrorOf below sees it.
QByteArray SavedList(Fake& tables)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveConnectionList(tables, buffer);
    return buffer.data();
}

// Returns the message of an EInvalidOperation thrown by the call, or "no error" when the call
// returns. Other exception types are not caught here and reach gtest as a failure.
std::string ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const EInvalidOperation& e) {
        return e.what();
    }
    return "no error";
}

// Every test starts from the built-in widths; the view writes them back when freed.
class SessionTest : public ::testing::Test {
protected:
    // Puts back the built-in widths and clears every chosen bit. A frame built in the test then
    // sizes its columns as if nothing had been stored.
    void SetUp() override
    {
        std::copy(std::begin(kDefaults), std::end(kDefaults), SessionColumnWidths);
        SessionChosenWidths = 0;
    }
    // Resets again after the test, because a frame freed during the test has written its own
    // widths into the globals.
    void TearDown() override { SetUp(); }
    // In the order used by the settings names: the four TCP address and port columns get 80, and
    // the TCP state and both UDP columns get 100.
    static constexpr int kDefaults[kSessionColumnCount] = {80, 80, 80, 80, 100, 100, 100};
    Fake Tables;
};

using ConnectionListFile = SessionTest;

TEST_F(ConnectionListFile, FixedColumnsForEveryRowTcpFirst)
{
    // The rows cover the widest address and port, which fill their padded fields completely, and
    // two states, 0 and 13, that have no name and so give an empty state field.
    Tables.TcpRows = {Fake::TcpRow("0.0.0.0", 445, "0.0.0.0", 0, MIB_TCP_STATE_LISTEN),
        Fake::TcpRow("192.168.100.200", 65535, "255.255.255.255", 1, MIB_TCP_STATE_ESTAB),
        Fake::TcpRow("10.0.0.1", 139, "10.0.0.2", 50000, 0),
        Fake::TcpRow("10.0.0.1", 139, "10.0.0.3", 50001, 13),
        Fake::TcpRow("10.0.0.1", 139, "10.0.0.4", 50002, MIB_TCP_STATE_DELETE_TCB)};
    Tables.UdpRows = {Fake::UdpRow("127.0.0.53", 53), Fake::UdpRow("255.255.255.255", 65535)};
    // Each TCP field is padded to a fixed width: "TCP " is 4 characters, an address 16 and a port
    // 6. So the state starts at index 4+16+6+16+6 = 48. A UDP line ends right after its port, and
    // an empty state still leaves the separating space before CRLF.
    const QByteArray expected =
        "TCP 0.0.0.0         445   0.0.0.0         0     LISTEN\r\n"
        "TCP 192.168.100.200 65535 255.255.255.255 1     ESTAB\r\n"
        "TCP 10.0.0.1        139   10.0.0.2        50000 \r\n"
        "TCP 10.0.0.1        139   10.0.0.3        50001 \r\n"
        "TCP 10.0.0.1        139   10.0.0.4        50002 DELETE_TCB\r\n"
        "UDP 127.0.0.53      53\r\n"
        "UDP 255.255.255.255 65535\r\n";
    const QByteArray saved = SavedList(Tables);
    EXPECT_EQ(saved.toStdString(), expected.toStdString());
    // Splitting on '\n' leaves the '\r' on each line and an empty last piece, which fails the "TCP
    // " test and is skipped. Index 48 holds the state's first letter, or the '\r' when the state
    // text is empty.
    for (const QByteArray& line : saved.split('\n')) {
        if (line.startsWith("TCP ")) {
            EXPECT_EQ(line.at(47), ' ') << line.toStdString();
            EXPECT_NE(line.at(48), ' ') << "the state, or the line end, at character 49: " << line.toStdString();
        }
    }
}

TEST_F(ConnectionListFile, EmptyTablesGiveNoLines)
{
    // With no rows nothing is written, not even a line end. A single UDP row then gives exactly
    // one line.
    EXPECT_TRUE(SavedList(Tables).isEmpty());
    Tables.UdpRows = {Fake::UdpRow("0.0.0.0", 68)};
    EXPECT_EQ(SavedList(Tables), "UDP 0.0.0.0         68\r\n");
}

TEST_F(ConnectionListFile, StateNamesOfEveryState)
{
    // Indexed by state number. 0 and 13 have no name, and so does 0xFFFFFFFF below, so any value
    // outside 1 to 12 gives an empty name.
    const char* names[] = {"", "CLOSED", "LISTEN", "SYN_SENT", "SYN_RCVD", "ESTAB", "FIN_WAIT1", "FIN_WAIT2",
        "CLOSE_WAIT", "CLOSING", "LAST_ACK", "TIME_WAIT", "DELETE_TCB", ""};
    for (std::uint32_t state = 0; state < 14; ++state)
        EXPECT_EQ(TcpStateName(state).toStdString(), names[state]) << state;
    EXPECT_EQ(TcpStateName(0xFFFFFFFFu), "");
}

TEST_F(ConnectionListFile, TableFailuresNameTheTableAndKeepTheLinesWritten)
{
    // Setting an errno value on the fake makes that table's read fail. The message names the
    // failing table, both for a direct read and through SaveConnectionList.
    Tables.TcpError = EIO;
    EXPECT_EQ(ErrorOf([&] { GetTcpTableAlloc(Tables); }), "TCP CONNECTION TABLE FAILED");
    EXPECT_EQ(ErrorOf([&] { SavedList(Tables); }), "TCP CONNECTION TABLE FAILED");
    Tables.TcpError = 0;
    Tables.UdpError = EIO;
    EXPECT_EQ(ErrorOf([&] { GetUdpTableAlloc(Tables); }), "UDP CONNECTION TABLE FAILED");

    // The TCP table is read and written before the UDP table is read. When the UDP read fails, the
    // TCP line already in the buffer stays there.
    Tables.TcpRows = {Fake::TcpRow("1.2.3.4", 1, "5.6.7.8", 2, MIB_TCP_STATE_ESTAB)};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_EQ(ErrorOf([&] { SaveConnectionList(Tables, buffer); }), "UDP CONNECTION TABLE FAILED");
    EXPECT_EQ(buffer.data(), "TCP 1.2.3.4         1     5.6.7.8         2     ESTAB\r\n");
}

TEST_F(ConnectionListFile, AStreamThatRefusesBytesRaises)
{
    Tables.UdpRows = {Fake::UdpRow("0.0.0.0", 68)};
    // A single UDP row makes sure at least one write is tried on the unopened buffer.
    QBuffer closed; // never opened: every write fails
    EXPECT_THROW(SaveConnectionList(Tables, closed), EStreamError);
}

// ---------------------------------------------------------------------------------------

// What a list hears from its model.
struct ModelSignals {
    // Each signal is recorded with its row range. ChangedRows keeps every dataChanged range in
    // order, while ChangedColumns keeps only the last one.
    explicit ModelSignals(QAbstractItemModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &Context,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                ++Changed;
                ChangedRows.push_back({topLeft.row(), bottomRight.row()});
                ChangedColumns = {topLeft.column(), bottomRight.column()};
            });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &Context,
            [this](const QModelIndex&, int first, int last) { Inserted.push_back({first, last}); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &Context,
            [this](const QModelIndex&, int first, int last) { Removed.push_back({first, last}); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &Context, [this] { ++Reset; });
    }
    // Counts every signal of the four kinds, so 0 means the model told its views nothing at all.
    int Total() const { return Changed + int(Inserted.size() + Removed.size()) + Reset; }
    QObject Context; // ends the connections with the recorder
    int Changed = 0, Reset = 0;
    std::vector<std::pair<int, int>> Inserted, Removed, ChangedRows;
    std::pair<int, int> ChangedColumns {-1, -1};
};

// The display text of every column of one row, for comparing a whole row at once.
QStringList CellTexts(QAbstractItemModel& model, int row)
{
    QStringList texts;
    for (int column = 0; column < model.columnCount(); ++column)
        texts << model.index(row, column).data().toString();
    return texts;
}

using SessionFrame = SessionTest;

TEST_F(SessionFrame, RowTextsAndCountersFromTheTables)
{
    // State 13 has no name, so row 1's last cell is empty. InSegs at the largest 32-bit value must
    // come out unsigned, as 4294967295 in lbInSeg.
    Tables.TcpRows = {Fake::TcpRow("0.0.0.0", 445, "0.0.0.0", 0, MIB_TCP_STATE_LISTEN),
        Fake::TcpRow("10.1.2.3", 139, "10.1.2.4", 50000, 13)};
    Tables.UdpRows = {Fake::UdpRow("127.0.0.53", 53)};
    Tables.TcpStats.dwNumConns = 7;
    Tables.TcpStats.dwPassiveOpens = 8;
    Tables.TcpStats.dwInSegs = 0xFFFFFFFFu;
    Tables.TcpStats.dwOutSegs = 10;
    Tables.UdpStats.dwNumAddrs = 11;
    Tables.UdpStats.dwInDatagrams = 12;
    Tables.UdpStats.dwOutDatagrams = 13;
    TSessionFrame frame(Tables);

    EXPECT_EQ(frame.FrameTitle->text(), "Сессии");
    ASSERT_EQ(frame.TcpModel().rowCount(), 2);
    EXPECT_EQ(CellTexts(frame.TcpModel(), 0), QStringList({"0.0.0.0", "445", "0.0.0.0", "0", "LISTEN"}));
    EXPECT_EQ(CellTexts(frame.TcpModel(), 1), QStringList({"10.1.2.3", "139", "10.1.2.4", "50000", ""}));
    // TcpSessionsData gives a row's texts with the empty state left out. Rows past the end, or
    // negative ones, give an empty list.
    EXPECT_EQ(frame.TcpSessionsData(1).size(), 4) << "no state text outside 1 to 12";
    EXPECT_TRUE(frame.TcpSessionsData(2).isEmpty());
    EXPECT_TRUE(frame.TcpSessionsData(-1).isEmpty());
    ASSERT_EQ(frame.UdpModel().rowCount(), 1);
    EXPECT_EQ(CellTexts(frame.UdpModel(), 0), QStringList({"127.0.0.53", "53"}));
    EXPECT_EQ(frame.TcpModel().headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), "Состояние");
    EXPECT_EQ(frame.UdpModel().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "LocalPort");

    EXPECT_EQ(frame.lbNumConns->text(), "7");
    EXPECT_EQ(frame.lbPassiveOpens->text(), "8");
    EXPECT_EQ(frame.lbInSeg->text(), "4294967295");
    EXPECT_EQ(frame.lbOutSeg->text(), "10");
    EXPECT_EQ(frame.lbUdpAddrs->text(), "11");
    EXPECT_EQ(frame.lbInDatagrams->text(), "12");
    EXPECT_EQ(frame.lbOutDatagrams->text(), "13");
}

TEST_F(SessionFrame, AFailedCounterReadLeavesItsLabels)
{
    // The frame is built with 5 and 6. Then the fake's counters change and the TCP counter read
    // fails: the TCP label keeps 5 while the UDP label still moves to 60. When the UDP read fails
    // instead, TCP catches up to 50. So the two reads fail on their own.
    Tables.TcpStats.dwInSegs = 5;
    Tables.UdpStats.dwInDatagrams = 6;
    TSessionFrame frame(Tables);
    Tables.TcpStats.dwInSegs = 50;
    Tables.UdpStats.dwInDatagrams = 60;
    Tables.TcpStatsError = EIO;
    frame.StatsUpdateTimerExecute();
    EXPECT_EQ(frame.lbInSeg->text(), "5");
    EXPECT_EQ(frame.lbInDatagrams->text(), "60");
    Tables.TcpStatsError = 0;
    Tables.UdpStatsError = EIO;
    frame.StatsUpdateTimerExecute();
    EXPECT_EQ(frame.lbInSeg->text(), "50");
    EXPECT_EQ(frame.lbInDatagrams->text(), "60");
}

TEST_F(SessionFrame, EmptyTablesShowNoRows)
{
    // With no rows the TCP table still exists with zero entries. Compare a failed first read
    // below, which leaves no table.
    TSessionFrame frame(Tables);
    EXPECT_EQ(frame.TcpModel().rowCount(), 0);
    EXPECT_EQ(frame.UdpModel().rowCount(), 0);
    ASSERT_NE(frame.TcpTable(), nullptr);
    EXPECT_EQ(frame.TcpTable()->dwNumEntries(), 0u);
    EXPECT_EQ(frame.lbNumConns->text(), "0");
}

// TcpReads of 2 is one read at construction and one by this refresh. Identical tables must raise
// no signal, so the views' selection and scroll position are left alone.
TEST_F(SessionFrame, OnlyAChangedTableReachesItsList)
{
    Tables.TcpRows = {Fake::TcpRow("10.0.0.1", 139, "10.0.0.2", 50000, MIB_TCP_STATE_ESTAB),
        Fake::TcpRow("10.0.0.1", 445, "10.0.0.3", 50001, MIB_TCP_STATE_ESTAB)};
    Tables.UdpRows = {Fake::UdpRow("0.0.0.0", 68)};
    TSessionFrame frame(Tables);
    ModelSignals tcp(frame.TcpModel()), udp(frame.UdpModel());

    frame.ConnsUpdateTimerExecute();
    EXPECT_EQ(tcp.Total(), 0) << "identical tables send nothing";
    EXPECT_EQ(udp.Total(), 0);
    EXPECT_EQ(Tables.TcpReads, 2);

    // One state of one row: same count, that row fetched again, all its columns.
    Tables.TcpRows[1].dwState = MIB_TCP_STATE_TIME_WAIT;
    frame.ConnsUpdateTimerExecute();
    EXPECT_EQ(tcp.Changed, 1);
    EXPECT_EQ(tcp.Total(), 1);
    EXPECT_EQ(tcp.ChangedRows.back(), std::make_pair(1, 1));
    EXPECT_EQ(tcp.ChangedColumns, std::make_pair(0, 4));
    EXPECT_EQ(udp.Total(), 0);
    EXPECT_EQ(frame.TcpModel().index(1, 4).data().toString(), "TIME_WAIT");

    // A row more at the end: the rows before it hold what they held.
    Tables.TcpRows.push_back(Fake::TcpRow("10.0.0.1", 445, "10.0.0.4", 50002, MIB_TCP_STATE_SYN_RCVD));
    // The old rows are compared with the new ones in place. With nothing different among them,
    // only the new tail row at index 2 is inserted.
    frame.ConnsUpdateTimerExecute();
    ASSERT_EQ(tcp.Inserted.size(), 1u);
    EXPECT_EQ(tcp.Inserted[0], std::make_pair(2, 2));
    EXPECT_EQ(tcp.Changed, 1);
    EXPECT_EQ(frame.TcpModel().rowCount(), 3);

    // A row more in the middle: every row from there on moved down by one.
    Tables.TcpRows.insert(Tables.TcpRows.begin() + 1,
        Fake::TcpRow("10.0.0.1", 140, "10.0.0.5", 50003, MIB_TCP_STATE_ESTAB));
    // The old list [A, B, C] becomes [A, D, B, C]. Comparing in place, rows 1 and 2 differ (D
    // against B, B against C), so they are signalled as changed. The fourth row, C, is inserted at
    // 3 rather than D being inserted at 1.
    frame.ConnsUpdateTimerExecute();
    ASSERT_EQ(tcp.Inserted.size(), 2u);
    EXPECT_EQ(tcp.Inserted[1], std::make_pair(3, 3));
    EXPECT_EQ(tcp.ChangedRows.back(), std::make_pair(1, 2));
    EXPECT_EQ(CellTexts(frame.TcpModel(), 1)[1], "140");
    EXPECT_EQ(CellTexts(frame.TcpModel(), 3)[2], "10.0.0.4");

    // Last row gone, first row changed: the rows the list keeps are fetched up to the last
    // that differs.
    Tables.TcpRows.pop_back();
    Tables.TcpRows[0].dwRemotePort = htons(50009);
    // The old list [A, D, B, C] becomes [A', D, B]. Only row 0 differs within the first three
    // rows, so dataChanged covers 0 to 0, and the surplus row 3 is removed.
    frame.ConnsUpdateTimerExecute();
    ASSERT_EQ(tcp.Removed.size(), 1u);
    EXPECT_EQ(tcp.Removed[0], std::make_pair(3, 3));
    EXPECT_EQ(tcp.ChangedRows.back(), std::make_pair(0, 0));
    EXPECT_EQ(CellTexts(frame.TcpModel(), 0)[3], "50009");

    Tables.TcpRows.clear();
    Tables.UdpRows.push_back(Fake::UdpRow("0.0.0.0", 137));
    const int changed = tcp.Changed;
    // An empty TCP table removes rows 0 to 2 in one signal with no dataChanged. The UDP list grows
    // by its own insert, and the TCP model is never reset.
    frame.ConnsUpdateTimerExecute();
    ASSERT_EQ(tcp.Removed.size(), 2u);
    EXPECT_EQ(tcp.Removed[1], std::make_pair(0, 2));
    EXPECT_EQ(tcp.Changed, changed);
    EXPECT_EQ(frame.TcpModel().rowCount(), 0);
    EXPECT_EQ(udp.Inserted.size(), 1u);
    EXPECT_EQ(frame.UdpModel().rowCount(), 2);
    EXPECT_EQ(tcp.Reset, 0) << "the list keeps its scroll position";
}

TEST_F(SessionFrame, AnUnreadableTableKeepsTheLastRowsAndSaysSo)
{
    Tables.TcpRows = {Fake::TcpRow("10.0.0.1", 139, "10.0.0.2", 50000, MIB_TCP_STATE_ESTAB)};
    Tables.UdpRows = {Fake::UdpRow("0.0.0.0", 68)};
    TSessionFrame frame(Tables);
    EXPECT_TRUE(frame.lbTablesError->isHidden());

    // The TCP read fails while the UDP table gains a row. The refresh must not throw, must keep
    // the old TCP row, and must still bring in the new UDP row.
    Tables.TcpError = EIO;
    Tables.UdpRows.push_back(Fake::UdpRow("0.0.0.0", 137));
    EXPECT_NO_THROW(frame.ConnsUpdateTimerExecute());
    EXPECT_EQ(frame.TcpModel().rowCount(), 1);
    EXPECT_EQ(CellTexts(frame.TcpModel(), 0)[0], "10.0.0.1");
    EXPECT_EQ(frame.UdpModel().rowCount(), 2) << "the other table still refreshes";
    EXPECT_FALSE(frame.lbTablesError->isHidden());
    EXPECT_EQ(frame.lbTablesError->text(), "TCP CONNECTION TABLE FAILED");

    Tables.UdpError = EIO;
    frame.ConnsUpdateTimerExecute();
    // With both tables failing, the two messages are joined with "; ", TCP first.
    EXPECT_EQ(frame.lbTablesError->text(), "TCP CONNECTION TABLE FAILED; UDP CONNECTION TABLE FAILED");

    // Once both reads succeed again, the error label is hidden on the next refresh.
    Tables.TcpError = Tables.UdpError = 0;
    frame.ConnsUpdateTimerExecute();
    EXPECT_TRUE(frame.lbTablesError->isHidden());
}

TEST_F(SessionFrame, AViewWhoseFirstReadFailsStillOpens)
{
    // When the first read fails, the frame is still built. It has no TCP table, its TCP model is
    // empty, and asking for row 0's texts gives an empty list rather than a fault. The next good
    // refresh fills the list.
    Tables.TcpError = EIO;
    TSessionFrame frame(Tables);
    EXPECT_EQ(frame.TcpTable(), nullptr);
    EXPECT_EQ(frame.TcpModel().rowCount(), 0);
    EXPECT_TRUE(frame.TcpSessionsData(0).isEmpty());
    Tables.TcpError = 0;
    Tables.TcpRows = {Fake::TcpRow("10.0.0.1", 139, "10.0.0.2", 50000, MIB_TCP_STATE_ESTAB)};
    frame.ConnsUpdateTimerExecute();
    EXPECT_EQ(frame.TcpModel().rowCount(), 1);
}

TEST_F(SessionFrame, TimersRunFromCreation)
{
    TSessionFrame frame(Tables);
    EXPECT_TRUE(frame.StatsUpdateTimer->isActive());
    // Stats every 120 ms and connections every 200 ms. The 450 ms local loop below lets each timer
    // fire at least twice, so both a new table read and the changed InSegs value must show.
    EXPECT_EQ(frame.StatsUpdateTimer->interval(), 120);
    EXPECT_TRUE(frame.ConnsUpdateTimer->isActive());
    EXPECT_EQ(frame.ConnsUpdateTimer->interval(), 200);
    const int reads = Tables.TcpReads;
    Tables.TcpStats.dwInSegs = 99;
    QCoreApplication::processEvents();
    QTimer wait;
    wait.setSingleShot(true);
    QEventLoop loop;
    QObject::connect(&wait, &QTimer::timeout, &loop, &QEventLoop::quit);
    wait.start(450);
    loop.exec();
    EXPECT_GE(Tables.TcpReads, reads + 1);
    EXPECT_EQ(frame.lbInSeg->text(), "99");
}

TEST_F(SessionFrame, ColumnWidthsComeFromTheSettingsAndGoBackWhenFreed)
{
    // A mask of 0x7F marks all seven widths as stored. TCP columns 0 to 4 take slots 0 to 4, and
    // UDP columns 0 and 1 take slots 5 and 6.
    const int stored[kSessionColumnCount] = {61, 62, 63, 64, 65, 66, 67};
    std::copy(std::begin(stored), std::end(stored), SessionColumnWidths);
    SessionChosenWidths = 0x7F;
    {
        TSessionFrame frame(Tables);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(frame.TcpSessions->header()->sectionSize(i), stored[i]) << i;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(frame.UdpSessions->header()->sectionSize(i), stored[5 + i]) << i;
        frame.TcpSessions->header()->resizeSection(4, 140);
        frame.UdpSessions->header()->resizeSection(0, 44);
    }
    // Freeing the frame wrote the resized sections into their slots: TCP column 4 into slot 4
    // (140) and UDP column 0 into slot 5 (44). The others keep their stored values.
    const int expected[kSessionColumnCount] = {61, 62, 63, 64, 140, 44, 67};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), SessionColumnWidths));
}

// Widths nobody stored fit an address, a port, the longest state name and the captions in
// the lists' font; stored ones stay as they are.
TEST_F(SessionFrame, UnstoredWidthsFitTheirTextsInTheUsersFont)
{
    // A 20-pixel font makes text wider than the built-in widths would allow. With no width chosen,
    // each section must be more than 6 pixels wider than both its widest sample text and its
    // caption.
    QFont font = QApplication::font();
    font.setPixelSize(20);
    QApplication::setFont(font);
    {
        TSessionFrame frame(Tables);
        const QFontMetrics fm(font);
        QTreeView* lists[] = {frame.TcpSessions, frame.UdpSessions};
        const QStringList usual = {"255.255.255.255", "65535", "255.255.255.255", "65535", "CLOSE_WAIT",
            "255.255.255.255", "65535"};
        for (int i = 0; i < kSessionColumnCount; ++i) {
            QTreeView* list = lists[i < 5 ? 0 : 1];
            const int column = i < 5 ? i : i - 5;
            const QString caption = list->model()->headerData(column, Qt::Horizontal).toString();
            const int width = list->header()->sectionSize(column);
            EXPECT_GT(width, fm.horizontalAdvance(usual[i]) + 6) << i;
            EXPECT_GT(width, fm.horizontalAdvance(caption) + 6) << caption.toStdString();
        }
    }
    // With the font reset and bit 0 alone set, column 0 keeps its stored 80 even though the other
    // columns are sized to their texts.
    QApplication::setFont(QFont());
    SetUp();
    SessionChosenWidths = 1;
    TSessionFrame frame(Tables);
    EXPECT_EQ(frame.TcpSessions->header()->sectionSize(0), 80) << "stored";
}

TEST_F(SessionFrame, AlignColumnsSplitsTheListsClientWidth)
{
    TSessionFrame frame(Tables);
    frame.resize(900, 500);
    frame.show();
    QCoreApplication::processEvents();
    // Make each list's client area exactly as wide as the case needs.
    auto clientWidth = [](QTreeView* list, int width) {
        // The list's frame is the difference between its width and its viewport's width. Adding
        // the wanted client width to that difference makes the viewport exactly that wide.
        list->setFixedWidth(list->width() - list->viewport()->width() + width);
        QCoreApplication::processEvents();
        ASSERT_EQ(list->viewport()->width(), width);
    };
    clientWidth(frame.TcpSessions, 470);
    clientWidth(frame.UdpSessions, 101);

    const int udpBefore = frame.UdpSessions->header()->sectionSize(0);
    // Opening a list's context menu records which list it is for (1 for TCP, 2 for UDP). Align
    // Columns then acts only on that list.
    frame.TcpSessionsContextPopup();
    EXPECT_EQ(frame.ListContextTag(), 1);
    frame.lcAlignColumns->trigger();
    // A 470-pixel client area gives 80 to each of the four address and port columns and the
    // remaining 470 - 320 = 150 to the state column.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(frame.TcpSessions->header()->sectionSize(i), 80) << i;
    EXPECT_EQ(frame.TcpSessions->header()->sectionSize(4), 150);
    EXPECT_EQ(frame.UdpSessions->header()->sectionSize(0), udpBefore) << "the other list is left alone";

    frame.UdpSessionsContextPopup();
    EXPECT_EQ(frame.ListContextTag(), 2);
    // A 101-pixel client area split between two columns is 50.5 each. Both come out as 50, leaving
    // one pixel unused, and the TCP list keeps its 150.
    frame.lcAlignColumnsClick();
    EXPECT_EQ(frame.UdpSessions->header()->sectionSize(0), 50) << "50.5 to the even neighbour";
    EXPECT_EQ(frame.UdpSessions->header()->sectionSize(1), 50);
    EXPECT_EQ(frame.TcpSessions->header()->sectionSize(4), 150);
}

TEST_F(SessionFrame, ContextMenuItems)
{
    TSessionFrame frame(Tables);
    const QList<QAction*> items = frame.ListContext->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Align Columns");
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), "Save Connection List");
}

// ---------------------------------------------------------------------------------------

using SessionSettings = SessionTest;

TEST_F(SessionSettings, IntegersAreTakenOtherTypesKeepTheDefault)
{
    FakeSettingsStore store;
    // The registry path that LoadSessionSettings and SaveSessionSettings use below the settings
    // root.
    const QString key = QStringLiteral("Software\\Holmbridge\\Vestrel\\Session");
    store.CreateKey(key);
    // Only DWORD values are taken. The string "300" and the binary value leave TcpStateWidth and
    // UdpLPortWidth at their built-in 100.
    store.WriteValue(key, "TcpLAddrWidth", TRegValue::Dword(120));
    store.WriteValue(key, "TcpStateWidth", TRegValue::String("300"));
    store.WriteValue(key, "UdpLPortWidth", TRegValue::Binary(QByteArray(4, '\x01')));
    store.WriteValue(key, "UdpLAddrWidth", TRegValue::Dword(55));
    // A read-only registry over the fake store. After loading, the registry is left open at the
    // Session key, as CurrentPath shows.
    TRegistry reg(store, TRegAccess::KEY_READ);
    reg.OpenKey(kSettingsRoot, true);
    LoadSessionSettings(reg);
    EXPECT_EQ(reg.CurrentPath(), key);
    const int expected[kSessionColumnCount] = {120, 80, 80, 80, 100, 55, 100};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), SessionColumnWidths));
}

TEST_F(SessionSettings, SavingWritesAllSevenAsIntegers)
{
    FakeSettingsStore store;
    // Only the last slot differs from the built-in widths, so the store shows both the defaults
    // and one changed value.
    SessionColumnWidths[6] = 77;
    {
        TRegistry reg(store);
        reg.OpenKey(kSettingsRoot, true);
        SaveSessionSettings(reg);
        EXPECT_EQ(reg.CurrentPath(), "Software\\Holmbridge\\Vestrel\\Session");
    }
    const QString key = QStringLiteral("Software\\Holmbridge\\Vestrel\\Session");
    const QStringList names = {"TcpLAddrWidth", "TcpLPortWidth", "TcpRAddrWidth", "TcpRPortWidth", "TcpStateWidth",
        "UdpLAddrWidth", "UdpLPortWidth"};
    // The seven names come back in column order and each value is a DWORD. A width stored as any
    // other type would fail this comparison.
    EXPECT_EQ(store.ValueNames(key), names);
    const std::uint32_t expected[] = {80, 80, 80, 80, 100, 100, 77};
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(store.ReadValue(key, names[i]), TRegValue::Dword(expected[i])) << names[i].toStdString();
}

TEST_F(SessionSettings, AWidthBelowZeroOpensTheColumnEmpty)
{
    // Bit 0 marks the negative width as chosen, and the column opens at 0 rather than at the
    // built-in or fitted width.
    SessionColumnWidths[0] = -5;
    SessionChosenWidths = 1;
    TSessionFrame frame(Tables);
    EXPECT_EQ(frame.TcpSessions->header()->sectionSize(0), 0);
}

// ---------------------------------------------------------------------------------------

// A main window with no services and the connection tables: only what the connections
// view needs of it.
class SessionEnv : public TMainFormEnv {
public:
    // No capture services, so only the connections view has anything to show.
    std::vector<TServiceSlot> ServiceSlots() override { return {}; }
    ISettingsStore& Settings() override { return Store; }
    std::vector<TSettingsGroupSlot> SettingsGroups() override
    {
        // One settings group: the main form loads the session widths through it at start and saves
        // them through it at exit.
        return {{QStringLiteral("Session"), LoadSessionSettings, SaveSessionSettings}};
    }
    IMessageBox& Boxes() override { return Box; }
    IShellOpen& Shell() override { return ShellDouble; }
    QString AskOpenFileName() override { return {}; }
    // Gives the save action a file name without asking the user. An empty SaveName is what it
    // returns until a test sets one.
    QString AskSaveFileName() override { return SaveName; }
    CMonitoringSvc* Monitoring() override { return nullptr; }
    IConnectionTables* ConnectionTables() override { return &Tables; }
    QString HelpFile() override { return {}; }
    // One full-HD screen for the main window to fit itself to.
    std::vector<QRect> ScreenRects() override { return {QRect(0, 0, 1920, 1080)}; }

    FakeSettingsStore Store;
    FakeMessageBox Box;
    FakeShellOpen ShellDouble;
    Fake Tables;
    QString SaveName;
};

using SessionMainForm = SessionTest;

TEST_F(SessionMainForm, TheSessionsSwitchShowsTheConnectionsView)
{
    SessionEnv env;
    env.Tables.UdpRows = {Fake::UdpRow("0.0.0.0", 68)};
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    // The connections switch is enabled by UpdateActions, both as an action and as express button
    // 1, before any session view exists.
    form.UpdateActions();
    EXPECT_TRUE(form.aConnectionsMode->isEnabled());
    EXPECT_TRUE(form.ExpressButtons[1]->isEnabled());

    form.aConnectionsMode->trigger();
    ASSERT_EQ(form.CurrentViewKind(), TViewKind::Session);
    auto* view = qobject_cast<TSessionFrame*>(form.CurrentView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->UdpModel().rowCount(), 1);
    EXPECT_TRUE(form.aConnectionsMode->isChecked());
    EXPECT_TRUE(form.ExpressButtons[1]->isChecked());
    form.UpdateActions();
    // The journal actions have nothing to act on in the connections view, so UpdateActions
    // disables them there.
    for (QAction* action : {form.aClear, form.aSelectAll, form.aAlignColumns, form.aUpdate})
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();

    // The same view again keeps the instance.
    form.ExpressButtons[1]->click();
    EXPECT_EQ(form.CurrentView(), view);
    // FormDestroy drops the current view, and nothing is current afterwards.
    form.FormDestroy();
    EXPECT_EQ(form.CurrentView(), nullptr);
}

TEST_F(SessionMainForm, WidthsReachTheSettingsAtExitShownOrNot)
{
    SessionEnv env;
    const QString key = QStringLiteral("Software\\Holmbridge\\Vestrel\\Session");
    // Only two values are stored, and the second has the wrong type. The first exit shows which of
    // them are kept and which fall back to the default.
    env.Store.CreateKey(key);
    env.Store.WriteValue(key, "TcpLAddrWidth", TRegValue::Dword(123));
    env.Store.WriteValue(key, "TcpLPortWidth", TRegValue::String("9"));
    {
        TMainForm form(env);
        ASSERT_TRUE(form.FormCreate());
        form.FormDestroy();
    }
    // The view never existed, so the loaded globals were saved as they were: 123 kept, and the
    // string replaced by the default 80 as a DWORD.
    EXPECT_EQ(env.Store.ReadValue(key, "TcpLAddrWidth"), TRegValue::Dword(123)) << "the view was never shown";
    EXPECT_EQ(env.Store.ReadValue(key, "TcpLPortWidth"), TRegValue::Dword(80));

    {
        TMainForm form(env);
        ASSERT_TRUE(form.FormCreate());
        form.ShowView(TViewKind::Session);
        auto* view = qobject_cast<TSessionFrame*>(form.CurrentView());
        ASSERT_NE(view, nullptr);
        // The second form loaded what the first one saved. Resizing TCP column 2 changes only the
        // section until the view is freed.
        view->TcpSessions->header()->resizeSection(2, 222);
        form.close(); // the view goes with the window, before the settings are written
        form.FormDestroy();
    }
    EXPECT_EQ(env.Store.ReadValue(key, "TcpRAddrWidth"), TRegValue::Dword(222));
}

TEST_F(SessionMainForm, SaveConnectionListWritesTheChosenFile)
{
    QTemporaryDir dir;
    SessionEnv env;
    env.Tables.TcpRows = {Fake::TcpRow("10.0.0.1", 445, "10.0.0.2", 50000, MIB_TCP_STATE_ESTAB)};
    env.Tables.UdpRows = {Fake::UdpRow("0.0.0.0", 137)};
    env.SaveName = dir.filePath("conns.txt");
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    form.UpdateActions();
    // Saving the connection list reads the tables directly, so the action is enabled before any
    // session view is shown.
    ASSERT_TRUE(form.aSaveConnList->isEnabled()) << "whichever view is shown";
    form.aSaveConnList->trigger();
    QFile file(env.SaveName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
        "TCP 10.0.0.1        445   10.0.0.2        50000 ESTAB\r\n"
        "UDP 0.0.0.0         137\r\n");
    file.close();

    // From the view's menu, and a failure: the box tells it and the old file stays whole.
    form.ShowView(TViewKind::Session);
    auto* view = qobject_cast<TSessionFrame*>(form.CurrentView());
    ASSERT_NE(view, nullptr);
    env.Tables.UdpError = EIO;
    // The UDP read now fails. The save action on the view's menu reports it in one message box.
    view->lcSave->trigger();
    ASSERT_EQ(env.Box.ShownCount(), 1);
    EXPECT_TRUE(env.Box.Shown()[0].Text.contains("UDP CONNECTION TABLE FAILED"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file still holds the two lines of the first save.
    EXPECT_EQ(file.readAll().count('\n'), 2);
    form.FormDestroy();
}

// Sockets of this test on loopback, read back by the kernel's port numbers.
struct LoopbackSockets {
    LoopbackSockets()
    {
        // Binding loopback with port 0 lets the kernel pick a free port, which getsockname reads
        // back into addr. The client then connects to addr, which now holds that port. If a call
        // fails, a port stays 0, which the test's ASSERT_GT catches.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bind(Listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(Listener, 4);
        getsockname(Listener, reinterpret_cast<sockaddr*>(&addr), &len);
        ListenPort = ntohs(addr.sin_port);
        Client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(Client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        sockaddr_in local{};
        len = sizeof local;
        getsockname(Client, reinterpret_cast<sockaddr*>(&local), &len);
        ClientPort = ntohs(local.sin_port);
    }
    ~LoopbackSockets()
    {
        // Closes whichever of the three sockets were opened; -1 marks one never opened.
        for (int fd : {Listener, Client, Udp})
            if (fd >= 0)
                close(fd);
    }
    // A UDP socket on loopback with a kernel-chosen port, opened only when asked, so the test can
    // open it after the view is already showing.
    int OpenUdp()
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        Udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        bind(Udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        getsockname(Udp, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }
    int Listener = -1, Client = -1, Udp = -1;
    int ListenPort = 0, ClientPort = 0;
};

// The row of model whose cells are texts, shown in view (a row the list scrolled away still
// has a place in it); -1 when the list lacks it.
int ShownRow(TConnectionListModel& model, QTreeView* view, const QStringList& texts)
{
    // The first row whose texts match is scrolled into view. It counts only if it then has a valid
    // place in the view.
    for (int row = 0; row < model.rowCount(); ++row)
        if (CellTexts(model, row) == texts) {
            view->scrollTo(model.index(row, 0));
            return view->visualRect(model.index(row, 0)).isValid() ? row : -1;
        }
    return -1;
}

// The view over the machine's real tables: this test's own loopback sockets are listed with
// their ports and states, a socket opened while the view is shown appears by the view's own
// refresh, and the picture shows the lists (not a blank window). Set
// VESTREL_SESSION_SCREENSHOT to a PNG path to keep the picture.
TEST(SessionScreenshot, MachineTables)
{
    LoopbackSockets sockets;
    ASSERT_GT(sockets.ListenPort, 0);
    ASSERT_GT(sockets.ClientPort, 0);
    // The real tables of the machine, read the same way as the fakes.
    LinuxConnectionTables tables;
    TSessionFrame frame(tables);
    frame.resize(760, 480);
    frame.show();
    QCoreApplication::processEvents();

    const QString lo = "127.0.0.1", listen = QString::number(sockets.ListenPort),
                  client = QString::number(sockets.ClientPort);
    EXPECT_GE(ShownRow(frame.TcpModel(), frame.TcpSessions, {lo, listen, "0.0.0.0", "0", "LISTEN"}), 0);
    EXPECT_GE(ShownRow(frame.TcpModel(), frame.TcpSessions, {lo, client, lo, listen, "ESTAB"}), 0);
    EXPECT_GE(ShownRow(frame.TcpModel(), frame.TcpSessions, {lo, listen, lo, client, "ESTAB"}), 0);
    // Our pair is established, so the kernel's count of established connections holds it.
    EXPECT_GE(frame.lbNumConns->text().toInt(), 2) << frame.lbNumConns->text().toStdString();

    // This socket did not exist when the frame was built, so it can only appear through the
    // connections timer. Events are processed in 20 ms steps for up to five seconds.
    const QString udp = QString::number(sockets.OpenUdp());
    QElapsedTimer timer;
    timer.start();
    while (ShownRow(frame.UdpModel(), frame.UdpSessions, {lo, udp}) < 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(ShownRow(frame.UdpModel(), frame.UdpSessions, {lo, udp}), 0) << "the view never refreshed";

    // Scrolls back to the top and lets the repaint run, so the picture shows the first TCP rows
    // and not the row scrolled to last.
    frame.TcpSessions->scrollToTop();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QImage picture = frame.grab().toImage();
    ASSERT_EQ(picture.size(), frame.size());
    // The list area holds text: more than a couple of colours where the TCP rows are drawn.
    const QRect list(frame.TcpSessions->viewport()->mapTo(&frame, QPoint(0, 0)),
                     frame.TcpSessions->viewport()->size());
    // Every second pixel in both directions over the TCP viewport is sampled. More than four
    // distinct colours means text was drawn, not just a background and a grid.
    QSet<QRgb> colours;
    for (int y = list.top(); y < list.bottom(); y += 2)
        for (int x = list.left(); x < list.right(); x += 2)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 4) << "the TCP list looks blank";

    // The picture is kept only when the variable names a path.
    if (const QString path = qEnvironmentVariable("VESTREL_SESSION_SCREENSHOT"); !path.isEmpty()) {
        EXPECT_TRUE(picture.save(path));
    }
}

} // namespace
