#pragma once
// The connections view: the machine's TCP and UDP counters and its TCP connection and UDP
// listener tables, refreshed on two timers while the view exists. The same unit reads the
// tables for others, writes the connection list file and owns the "Session" settings group.
#include "platform/ConnectionTables.h"

#include "ui/lists/VirtualRowsModel.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QIODevice;
class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class QTreeView;
class TRegistry;

// Column widths of the two lists, one copy for the run: TCP local address, local port,
// remote address, remote port, state; UDP local address, local port.
constexpr int kSessionColumnCount = 7;
extern int SessionColumnWidths[kSessionColumnCount];
// Bit per column: its width was read from the settings and is kept as it is; the others
// are widened, when the view is created, to fit an address, a port or a state name.
extern unsigned SessionChosenWidths;

// The "Session" group below the settings root, which stays the current key. A value is
// taken only when it is an integer.
void LoadSessionSettings(TRegistry& reg);
void SaveSessionSettings(TRegistry& reg);

// Fresh tables, owned by the caller. Raise EInvalidOperation "TCP CONNECTION TABLE FAILED"
// or "UDP CONNECTION TABLE FAILED" when the platform cannot give them.
std::unique_ptr<MIB_TCPTABLE> GetTcpTableAlloc(IConnectionTables& tables);
std::unique_ptr<MIB_UDPTABLE> GetUdpTableAlloc(IConnectionTables& tables);

// "ESTAB" and the others for states 1 to 12; "" for any other.
QString TcpStateName(std::uint32_t state);

// Writes a freshly read TCP table and then a freshly read UDP table as fixed-column text
// lines (Windows-1251, CR LF) from the stream's current position. Raises the table errors
// above, and EStreamError when the stream does not take a line.
void SaveConnectionList(IConnectionTables& tables, QIODevice& stream);

// The rows of one connection list: the texts come from the view's table on request.
class TConnectionListModel : public TVirtualRowsModel {
    Q_OBJECT
public:
    TConnectionListModel(QStringList headers, std::function<QStringList(int row)> rowTexts, QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The list takes a new count and repaints every row; its scroll position stays.

private:
    QStringList FHeaders;
    std::function<QStringList(int)> FRowTexts;
};

class TSessionFrame : public QWidget {
    Q_OBJECT
public:
    explicit TSessionFrame(IConnectionTables& tables, QWidget* parent = nullptr);
    ~TSessionFrame() override;

    // Timer handlers; each also runs once from the constructor. A table that cannot be read
    // leaves its list as it was and shows the failure in the view until a read succeeds.
    void StatsUpdateTimerExecute();
    void ConnsUpdateTimerExecute();

    // The texts of one row: caption then sub-items; none for a row the table lacks.
    QStringList TcpSessionsData(int Item) const;
    QStringList UdpSessionsData(int Item) const;

    // Mark which list opened the context menu: 1 TCP, 2 UDP.
    void TcpSessionsContextPopup();
    void UdpSessionsContextPopup();
    void lcAlignColumnsClick();
    int ListContextTag() const { return FListContextTag; }

    const MIB_TCPTABLE* TcpTable() const { return FTcpTable.get(); }
    const MIB_UDPTABLE* UdpTable() const { return FUdpTable.get(); }
    TConnectionListModel& TcpModel() { return *FTcpModel; }
    TConnectionListModel& UdpModel() { return *FUdpModel; }

    QLabel* FrameTitle = nullptr;
    QLabel* lbTablesError = nullptr;
    QWidget* TcpStatsPanel = nullptr;
    QWidget* UdpStatsPanel = nullptr;
    QSplitter* Splitter1 = nullptr;
    QLabel *lbNumConns = nullptr, *lbPassiveOpens = nullptr, *lbInSeg = nullptr, *lbOutSeg = nullptr;
    QLabel *lbUdpAddrs = nullptr, *lbInDatagrams = nullptr, *lbOutDatagrams = nullptr;
    QTreeView* TcpSessions = nullptr;
    QTreeView* UdpSessions = nullptr;
    QMenu* ListContext = nullptr;
    QAction* lcAlignColumns = nullptr;
    QAction* lcSave = nullptr;
    QTimer* StatsUpdateTimer = nullptr;
    QTimer* ConnsUpdateTimer = nullptr;

private:
    QTreeView* CreateList(QWidget* parent, const QString& name, TConnectionListModel* model);
    // Reads one table and tells the list when it differs from the last; the text of a
    // failure, "" when the read went well.
    QString RefreshTcp();
    QString RefreshUdp();

    IConnectionTables& FTables;
    std::unique_ptr<MIB_TCPTABLE> FTcpTable;
    std::unique_ptr<MIB_UDPTABLE> FUdpTable;
    // The table before the last, read into again at the next refresh, so refreshing
    // thousands of rows five times a second allocates nothing.
    std::unique_ptr<MIB_TCPTABLE> FTcpSpare;
    std::unique_ptr<MIB_UDPTABLE> FUdpSpare;
    TConnectionListModel* FTcpModel = nullptr;
    TConnectionListModel* FUdpModel = nullptr;
    int FListContextTag = 0;
};
