/*
 * Shows the machine's TCP and UDP connection tables and counters in two stacked panels, and writes
 * the connection list to a stream on request. The constructor builds both panels, fits each column
 * width that no setting chose to the list's font, and fills the lists once. After that, one timer
 * refreshes the counters every 120 ms and another refreshes the tables every 200 ms. Each table
 * refresh reads into a spare table, swaps it with the shown one, and tells the model which rows
 * changed; the models then pull cell texts from TcpSessionsData and UdpSessionsData. The column
 * widths are globals shared with the settings: LoadSessionSettings fills them before a frame
 * exists, the destructor stores the lists' section sizes back into them, and SaveSessionSettings
 * writes them out.
 */
#include "ui/main/uSessionFrame.h"

#include "ui/main/FrameTitle.h"

#include "net/Addresses.h"
#include "platform/Errors.h"
#include "platform/InvalidOperation.h"
#include "platform/SettingsStore.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIODevice>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <arpa/inet.h>

// Seven widths, TCP's five columns then UDP's two, in the same order as kWidthNames; these
// defaults hold until settings are read or a frame fits them.
int SessionColumnWidths[kSessionColumnCount] = {80, 80, 80, 80, 100, 100, 100};
// Bit i is set when width i came from the settings; the constructor refits only the widths whose
// bit is clear.
unsigned SessionChosenWidths = 0;

namespace {

const char* const kWidthNames[kSessionColumnCount] = {"TcpLAddrWidth", "TcpLPortWidth", "TcpRAddrWidth",
    "TcpRPortWidth", "TcpStateWidth", "UdpLAddrWidth", "UdpLPortWidth"};
constexpr int kTcpColumns = 5;
constexpr int kUdpColumns = 2;

// Indexed by a TCP row's state value; index 0 has an empty name.
const char* const kStateNames[13] = {"", "CLOSED", "LISTEN", "SYN_SENT", "SYN_RCVD", "ESTAB", "FIN_WAIT1",
    "FIN_WAIT2", "CLOSE_WAIT", "CLOSING", "LAST_ACK", "TIME_WAIT", "DELETE_TCB"};

const char* const kTcpTableFailed = "TCP CONNECTION TABLE FAILED";
const char* const kUdpTableFailed = "UDP CONNECTION TABLE FAILED";

// A state of 13 or more gives an empty text instead of reading past the table.
const char* StateNameOf(std::uint32_t state) { return state < 13 ? kStateNames[state] : ""; }

// The port sits in the field's low 16 bits in network byte order; on a little-endian host a low
// half of 0x5000 gives 80.
int PortOf(std::uint32_t field) { return ntohs(static_cast<std::uint16_t>(field)); }

QString AddressOf(std::uint32_t field) { return IPToStr(NetToHost(field)); }

// The address field of a list line: the text, one blank, then blanks up to 16 columns.
void AppendAddressField(std::string& line, std::uint32_t field)
{
    const QByteArray text = AddressOf(field).toLatin1();
    line.append(text.constData(), static_cast<std::size_t>(text.size()));
    line.append(static_cast<std::size_t>(1 + std::max(0, 15 - int(text.size()))), ' ');
}

void AppendNumber(std::string& line, const char* format, int value)
{
    // Sixteen characters are enough for any int under the formats used here.
    char text[16];
    const int length = std::snprintf(text, sizeof text, format, value);
    // snprintf returns the length it would have written, or a negative value on error, so the
    // clamp keeps the append inside the written, terminated part of text.
    line.append(text, static_cast<std::size_t>(std::clamp(length, 0, int(sizeof text) - 1)));
}

void WriteLine(QIODevice& stream, const std::string& line)
{
    // A short write counts as a failure, and the throw ends the whole save midway.
    if (stream.write(line.data(), qint64(line.size())) != qint64(line.size()))
        throw EStreamError("Stream write error");
}

// Widths from the registry may be anything; a list column takes none below 0.
int UsableWidth(int width) { return std::clamp(width, 0, 32767); }

// What column i of the lists (TCP's five, then UDP's two) needs for its caption and its
// longest usual text in the list's font.
int FittingSessionWidth(int i, const QTreeView* list)
{
    const QFontMetrics metrics = list->fontMetrics();
    // Picks the digit with the widest advance in this font, so the sample texts below cover any
    // digits.
    QString widest = QStringLiteral("0");
    for (char d = '1'; d <= '9'; ++d)
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widest))
            widest = QString(QLatin1Char(d));
    // Columns 0, 2 and 5 are the local, remote and UDP local addresses; column 4 is the TCP state.
    const bool address = i == 0 || i == 2 || i == 5;
    const bool state = i == 4;
    int text = 0;
    if (address)
        text = metrics.horizontalAdvance(QString(QStringLiteral("000.000.000.000")).replace(QLatin1Char('0'), widest));
    else if (state)
        for (std::uint32_t s = 1; s < 13; ++s)
            text = std::max(text, metrics.horizontalAdvance(QString::fromLatin1(StateNameOf(s))));
    else
        text = metrics.horizontalAdvance(widest.repeated(5));
    // Maps i to a column in its own list; for example i = 5 is UDP's column 0.
    const int column = i < kTcpColumns ? i : i - kTcpColumns;
    const int caption = list->header()->fontMetrics().horizontalAdvance(
        list->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    // The cell's and the header section's own margins on both sides.
    const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1) + 8;
    // The column takes whichever is wider, its text or its caption, plus the margins.
    return std::max(text, caption) + margin;
}

// Puts caption and value in columns 0 and 1 of the given row. A fixedRight value is right-aligned
// in a fixed 90-pixel box; any other value only gets a minimum width.
QLabel* AddValueRow(QGridLayout* grid, int row, const QString& caption, const QString& name, bool fixedRight)
{
    auto* label = new QLabel(caption);
    auto* value = new QLabel(QStringLiteral("0"));
    value->setObjectName(name);
    if (fixedRight) {
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFixedWidth(90);
    } else {
        // Room for the largest counter, so a growing number never pushes into its caption.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("4294967295")));
    }
    grid->addWidget(label, row, 0);
    grid->addWidget(value, row, 1);
    return value;
}

// A sunken horizontal line; the callers span it over both grid columns.
QFrame* Bevel(const QString& name)
{
    auto* bevel = new QFrame;
    bevel->setObjectName(name);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    return bevel;
}

} // namespace

// Opens the "Session" subkey, creating it if needed. A width is taken, and marked as chosen, only
// when it is stored as an integer; its range is checked only later, by UsableWidth.
void LoadSessionSettings(TRegistry& reg)
{
    reg.OpenKey(QStringLiteral("Session"), true);
    for (int i = 0; i < kSessionColumnCount; ++i)
        if (StoredAs(reg, QString::fromLatin1(kWidthNames[i]), TRegDataType::rdInteger)) {
            SessionColumnWidths[i] = reg.ReadInteger(QString::fromLatin1(kWidthNames[i]));
            SessionChosenWidths |= 1u << i;
        }
}

// Writes all seven widths, whether or not a setting chose them.
void SaveSessionSettings(TRegistry& reg)
{
    reg.OpenKey(QStringLiteral("Session"), true);
    for (int i = 0; i < kSessionColumnCount; ++i)
        reg.WriteInteger(QString::fromLatin1(kWidthNames[i]), SessionColumnWidths[i]);
}

// A nonzero result from the platform throws with the TCP failure text; on success the caller owns
// the filled table.
std::unique_ptr<MIB_TCPTABLE> GetTcpTableAlloc(IConnectionTables& tables)
{
    auto table = std::make_unique<MIB_TCPTABLE>();
    if (tables.GetTcpTable(*table) != 0)
        throw EInvalidOperation(kTcpTableFailed);
    return table;
}

std::unique_ptr<MIB_UDPTABLE> GetUdpTableAlloc(IConnectionTables& tables)
{
    auto table = std::make_unique<MIB_UDPTABLE>();
    if (tables.GetUdpTable(*table) != 0)
        throw EInvalidOperation(kUdpTableFailed);
    return table;
}

QString TcpStateName(std::uint32_t state) { return QString::fromLatin1(StateNameOf(state)); }

// Reads its own fresh tables, not the frame's. Each TCP line is "TCP ", local address, port
// left-aligned in five plus a blank, remote address, port, state name, then CR LF; each UDP line
// has the local address and port. If the UDP table fails or a write fails, the exception
// propagates and the lines already written stay in the stream.
void SaveConnectionList(IConnectionTables& tables, QIODevice& stream)
{
    std::string line;
    const std::unique_ptr<MIB_TCPTABLE> tcp = GetTcpTableAlloc(tables);
    for (const MIB_TCPROW& row : tcp->table) {
        line = "TCP ";
        AppendAddressField(line, row.dwLocalAddr);
        AppendNumber(line, "%-5d ", PortOf(row.dwLocalPort));
        AppendAddressField(line, row.dwRemoteAddr);
        AppendNumber(line, "%-5d ", PortOf(row.dwRemotePort));
        line += StateNameOf(row.dwState);
        line += "\r\n";
        WriteLine(stream, line);
    }
    const std::unique_ptr<MIB_UDPTABLE> udp = GetUdpTableAlloc(tables);
    for (const MIB_UDPROW& row : udp->table) {
        line = "UDP ";
        AppendAddressField(line, row.dwLocalAddr);
        AppendNumber(line, "%d", PortOf(row.dwLocalPort));
        line += "\r\n";
        WriteLine(stream, line);
    }
}

// ---------------------------------------------------------------------------------------

TConnectionListModel::TConnectionListModel(QStringList headers, std::function<QStringList(int)> rowTexts, QObject* parent)
    : TVirtualRowsModel(parent), FHeaders(std::move(headers)), FRowTexts(std::move(rowTexts))
{
}

int TConnectionListModel::columnCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent has no columns, so no row gets children.
    return parent.isValid() ? 0 : int(FHeaders.size());
}

QVariant TConnectionListModel::data(const QModelIndex& index, int role) const
{
    // Only display text is served; rows past the model's count give nothing.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    // Fetches the whole row for every cell asked for; a row shorter than the headers, such as a
    // TCP row with an unnamed state, shows its missing cells empty.
    const QStringList texts = FRowTexts(index.row());
    return index.column() < texts.size() ? texts[index.column()] : QString();
}

QVariant TConnectionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal captions that exist are served; anything else returns an empty value.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < FHeaders.size())
        return FHeaders[section];
    return {};
}

// ---------------------------------------------------------------------------------------

TSessionFrame::TSessionFrame(IConnectionTables& tables, QWidget* parent) : QWidget(parent), FTables(tables)
{
    setObjectName(QStringLiteral("SessionFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FrameTitle = CreateFrameTitle(QStringLiteral("Сессии"), this);
    layout->addWidget(FrameTitle);

    // Red text, hidden until ConnsUpdateTimerExecute finds a table read that failed.
    lbTablesError = new QLabel(this);
    lbTablesError->setObjectName(QStringLiteral("lbTablesError"));
    QPalette errorPalette = lbTablesError->palette();
    errorPalette.setColor(QPalette::WindowText, Qt::red);
    lbTablesError->setPalette(errorPalette);
    lbTablesError->setContentsMargins(6, 2, 6, 2);
    lbTablesError->hide();
    layout->addWidget(lbTablesError);

    // One menu serves both lists; the popup handlers record in FListContextTag which list opened
    // it.
    ListContext = new QMenu(this);
    ListContext->setObjectName(QStringLiteral("ListContext"));
    lcAlignColumns = ListContext->addAction(QStringLiteral("Align Columns"));
    lcAlignColumns->setObjectName(QStringLiteral("lcAlignColumns"));
    ListContext->addSeparator()->setObjectName(QStringLiteral("lcDelim1"));
    lcSave = ListContext->addAction(QStringLiteral("Save Connection List"));
    lcSave->setObjectName(QStringLiteral("lcSave"));
    connect(lcAlignColumns, &QAction::triggered, this, &TSessionFrame::lcAlignColumnsClick);

    // The model keeps no rows itself; its callback reads the frame's current table at the moment a
    // cell is asked for.
    FTcpModel = new TConnectionListModel(
        {QStringLiteral("Лок. адрес"), QStringLiteral("Лок. порт"), QStringLiteral("Уд. адрес"),
            QStringLiteral("Уд. порт"), QStringLiteral("Состояние")},
        [this](int row) { return TcpSessionsData(row); }, this);
    FUdpModel = new TConnectionListModel({QStringLiteral("LocalAddr"), QStringLiteral("LocalPort")},
        [this](int row) { return UdpSessionsData(row); }, this);

    // The panels cannot be collapsed away; each keeps at least 150 pixels of height.
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    layout->addWidget(Splitter1, 1);

    // Returns the panel with its row layout (stats box, then the list) and the stats grid, whose
    // row 0 holds the bold title, so value rows start at 1.
    auto buildPanel = [this](const QString& name, const QString& caption) {
        auto* panel = new QWidget(Splitter1);
        panel->setObjectName(name);
        panel->setMinimumHeight(150);
        auto* row = new QHBoxLayout(panel);
        auto* stats = new QWidget(panel);
        stats->setObjectName(QStringLiteral("StatsBox"));
        auto* grid = new QGridLayout(stats);
        grid->setContentsMargins(0, 0, 0, 0);
        auto* title = new QLabel(caption, stats);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        grid->addWidget(title, 0, 0, 1, 2);
        row->addWidget(stats, 0, Qt::AlignTop);
        Splitter1->addWidget(panel);
        return std::make_pair(panel, std::make_pair(row, grid));
    };

    auto [tcpPanel, tcpLayouts] = buildPanel(QStringLiteral("TcpStatsPanel"), QStringLiteral("TCP Статистика"));
    TcpStatsPanel = tcpPanel;
    QGridLayout* tcpGrid = tcpLayouts.second;
    lbNumConns = AddValueRow(tcpGrid, 1, QStringLiteral("Число соединений:"), QStringLiteral("lbNumConns"), false);
    lbPassiveOpens = AddValueRow(tcpGrid, 2, QStringLiteral("Пассивные:"), QStringLiteral("lbPassiveOpens"), false);
    tcpGrid->addWidget(Bevel(QStringLiteral("Bevel1")), 3, 0, 1, 2);
    lbInSeg = AddValueRow(tcpGrid, 4, QStringLiteral("В сегментах:"), QStringLiteral("lbInSeg"), true);
    lbOutSeg = AddValueRow(tcpGrid, 5, QStringLiteral("За сегментами:"), QStringLiteral("lbOutSeg"), true);
    TcpSessions = CreateList(TcpStatsPanel, QStringLiteral("TcpSessions"), FTcpModel);
    tcpLayouts.first->addWidget(TcpSessions, 1);
    // The tag is set before the menu shows, so "Align Columns" acts on the list that was clicked.
    connect(TcpSessions, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        TcpSessionsContextPopup();
        ListContext->popup(TcpSessions->viewport()->mapToGlobal(pos));
    });

    auto [udpPanel, udpLayouts] = buildPanel(QStringLiteral("UdpStatsPanel"), QStringLiteral("UDP Статистика"));
    UdpStatsPanel = udpPanel;
    QGridLayout* udpGrid = udpLayouts.second;
    lbUdpAddrs = AddValueRow(udpGrid, 1, QStringLiteral("UDP Слушатели:"), QStringLiteral("lbUdpAddrs"), false);
    udpGrid->addWidget(Bevel(QStringLiteral("Bevel2")), 2, 0, 1, 2);
    lbInDatagrams = AddValueRow(udpGrid, 3, QStringLiteral("В диаграммах:"), QStringLiteral("lbInDatagrams"), true);
    lbOutDatagrams = AddValueRow(udpGrid, 4, QStringLiteral("За диаграммами:"), QStringLiteral("lbOutDatagrams"), true);
    UdpSessions = CreateList(UdpStatsPanel, QStringLiteral("UdpSessions"), FUdpModel);
    udpLayouts.first->addWidget(UdpSessions, 1);
    connect(UdpSessions, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        UdpSessionsContextPopup();
        ListContext->popup(UdpSessions->viewport()->mapToGlobal(pos));
    });
    // Index 1 is the UDP panel; extra splitter height goes to it.
    Splitter1->setStretchFactor(1, 1);
    // Both lists start at the same place, as far right as the longer captions need.
    int statsWidth = 230;
    // Both panels' stats boxes are found by their shared object name; the common width is at least
    // 230 pixels.
    const QList<QWidget*> statsBoxes = findChildren<QWidget*>(QStringLiteral("StatsBox"));
    for (QWidget* box : statsBoxes)
        statsWidth = std::max(statsWidth, box->sizeHint().width());
    for (QWidget* box : statsBoxes)
        box->setFixedWidth(statsWidth);

    // Fills the counters at once instead of after the first 120 ms tick.
    StatsUpdateTimerExecute();
    // A width nobody chose fits its column's usual text in the user's font.
    for (int i = 0; i < kSessionColumnCount; ++i)
        if (!(SessionChosenWidths & (1u << i)))
            SessionColumnWidths[i] =
                std::max(SessionColumnWidths[i], FittingSessionWidth(i, i < kTcpColumns ? TcpSessions : UdpSessions));
    // Widths read from the settings may hold any value, so they are clamped before use.
    for (int i = 0; i < kTcpColumns; ++i)
        TcpSessions->header()->resizeSection(i, UsableWidth(SessionColumnWidths[i]));
    for (int i = 0; i < kUdpColumns; ++i)
        UdpSessions->header()->resizeSection(i, UsableWidth(SessionColumnWidths[kTcpColumns + i]));
    // The first table read starts with no previous table, so each model just takes the fresh row
    // count.
    ConnsUpdateTimerExecute();

    StatsUpdateTimer = new QTimer(this);
    StatsUpdateTimer->setObjectName(QStringLiteral("StatsUpdateTimer"));
    StatsUpdateTimer->setInterval(120);
    connect(StatsUpdateTimer, &QTimer::timeout, this, &TSessionFrame::StatsUpdateTimerExecute);
    StatsUpdateTimer->start();
    ConnsUpdateTimer = new QTimer(this);
    ConnsUpdateTimer->setObjectName(QStringLiteral("ConnsUpdateTimer"));
    ConnsUpdateTimer->setInterval(200);
    connect(ConnsUpdateTimer, &QTimer::timeout, this, &TSessionFrame::ConnsUpdateTimerExecute);
    ConnsUpdateTimer->start();
}

TSessionFrame::~TSessionFrame()
{
    // The timers stop first so that no refresh runs while the lists are read and the tables freed.
    StatsUpdateTimer->stop();
    ConnsUpdateTimer->stop();
    // The lists' current section sizes become the widths that SaveSessionSettings will write.
    for (int i = 0; i < kTcpColumns; ++i)
        SessionColumnWidths[i] = TcpSessions->header()->sectionSize(i);
    for (int i = 0; i < kUdpColumns; ++i)
        SessionColumnWidths[kTcpColumns + i] = UdpSessions->header()->sectionSize(i);
    // The lists ask for no row once their tables are gone.
    FTcpModel->SetRowCount(0);
    FUdpModel->SetRowCount(0);
    FTcpTable.reset();
    FUdpTable.reset();
    FTcpSpare.reset();
    FUdpSpare.reset();
}

QTreeView* TSessionFrame::CreateList(QWidget* parent, const QString& name, TConnectionListModel* model)
{
    auto* list = new QTreeView(parent);
    list->setObjectName(name);
    list->setModel(model);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionsMovable(false);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The selection stays visible when the list loses the focus.
    QPalette pal = list->palette();
    // Copies the active highlight colours into the inactive group.
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    list->setPalette(pal);
    return list;
}

// A counter query that fails leaves its labels at their last values.
void TSessionFrame::StatsUpdateTimerExecute()
{
    MIB_TCPSTATS tcp;
    if (FTables.GetTcpStatistics(tcp) == 0) {
        lbNumConns->setText(QString::number(tcp.dwNumConns));
        lbPassiveOpens->setText(QString::number(tcp.dwPassiveOpens));
        lbInSeg->setText(QString::number(tcp.dwInSegs));
        lbOutSeg->setText(QString::number(tcp.dwOutSegs));
    }
    MIB_UDPSTATS udp;
    if (FTables.GetUdpStatistics(udp) == 0) {
        lbUdpAddrs->setText(QString::number(udp.dwNumAddrs));
        lbInDatagrams->setText(QString::number(udp.dwInDatagrams));
        lbOutDatagrams->setText(QString::number(udp.dwOutDatagrams));
    }
}

namespace {

// Tells list the rows of fresh, read after old (null before the first read): nothing when
// the two are equal; else the new count and, of the rows both have, the span from the first
// to the last that differ, the only ones whose texts can have changed.
template <typename Row>
void ShowChanges(TVirtualRowsModel& list, const std::vector<Row>* old, const std::vector<Row>& fresh)
{
    // Before the first read, only the count is set.
    if (!old) {
        list.SetRowCount(int(fresh.size()));
        return;
    }
    const std::size_t common = std::min(old->size(), fresh.size());
    // first is the first shared row that differs, or common when all shared rows match.
    const auto first = std::mismatch(old->begin(), old->begin() + common, fresh.begin()).first - old->begin();
    // Equal sizes with no differing row mean nothing changed, so the list is not told anything.
    if (std::size_t(first) == common && old->size() == fresh.size())
        return;
    auto last = common;
    // Scans back from the end of the shared rows. Example: old has 5 rows and fresh has 6, with
    // only row 2 differing; first is 2, last stops at 3, and the call is SetRowCount(6, 2, 2). If
    // only the size changed, the span is empty (last is first minus one).
    while (last > std::size_t(first) && (*old)[last - 1] == fresh[last - 1])
        --last;
    list.SetRowCount(int(fresh.size()), int(first), int(last) - 1);
}

} // namespace

// The read goes into the spare, so a failed read leaves the shown table and its rows untouched;
// the failure text is returned for the error label.
QString TSessionFrame::RefreshTcp()
{
    if (!FTcpSpare)
        FTcpSpare = std::make_unique<MIB_TCPTABLE>();
    if (FTables.GetTcpTable(*FTcpSpare) != 0)
        return QString::fromLatin1(kTcpTableFailed);
    // After the swap, the spare holds the previous table (null on the first read); it serves as
    // the comparison base and is refilled on the next tick.
    std::swap(FTcpTable, FTcpSpare);
    ShowChanges(*FTcpModel, FTcpSpare ? &FTcpSpare->table : nullptr, FTcpTable->table);
    return {};
}

QString TSessionFrame::RefreshUdp()
{
    if (!FUdpSpare)
        FUdpSpare = std::make_unique<MIB_UDPTABLE>();
    if (FTables.GetUdpTable(*FUdpSpare) != 0)
        return QString::fromLatin1(kUdpTableFailed);
    std::swap(FUdpTable, FUdpSpare);
    ShowChanges(*FUdpModel, FUdpSpare ? &FUdpSpare->table : nullptr, FUdpTable->table);
    return {};
}

void TSessionFrame::ConnsUpdateTimerExecute()
{
    // A table the platform refuses keeps its last rows on screen and the failure in view;
    // a side view of the machine's sockets is no reason to end the program and its capture.
    QStringList failures;
    // Both tables are refreshed on every tick, even when the TCP read fails.
    for (const QString& failure : {RefreshTcp(), RefreshUdp()})
        if (!failure.isEmpty())
            failures << failure;
    const QString text = failures.join(QStringLiteral("; "));
    // The label text is set only when it differs, so an unchanged message is not set again on
    // every tick.
    if (lbTablesError->text() != text)
        lbTablesError->setText(text);
    lbTablesError->setHidden(text.isEmpty());
}

QStringList TSessionFrame::TcpSessionsData(int Item) const
{
    // No table yet, or a row outside it, gives an empty row.
    if (!FTcpTable || Item < 0 || std::size_t(Item) >= FTcpTable->table.size())
        return {};
    const MIB_TCPROW& row = FTcpTable->table[std::size_t(Item)];
    QStringList texts {AddressOf(row.dwLocalAddr), QString::number(PortOf(row.dwLocalPort)),
        AddressOf(row.dwRemoteAddr), QString::number(PortOf(row.dwRemotePort))};
    // The state column is filled only for states 1 to 12; any other state leaves it empty.
    if (row.dwState >= 1 && row.dwState <= 12)
        texts << TcpStateName(row.dwState);
    return texts;
}

QStringList TSessionFrame::UdpSessionsData(int Item) const
{
    if (!FUdpTable || Item < 0 || std::size_t(Item) >= FUdpTable->table.size())
        return {};
    const MIB_UDPROW& row = FUdpTable->table[std::size_t(Item)];
    return {AddressOf(row.dwLocalAddr), QString::number(PortOf(row.dwLocalPort))};
}

// Tag 1 means the TCP list and 2 the UDP list; lcAlignColumnsClick treats any tag other than 1,
// including the initial value, as UDP.
void TSessionFrame::TcpSessionsContextPopup() { FListContextTag = 1; }

void TSessionFrame::UdpSessionsContextPopup() { FListContextTag = 2; }

void TSessionFrame::lcAlignColumnsClick()
{
    // Halves go to the even neighbour, as the platform rounds.
    auto width = [](double value) { return int(std::nearbyint(value)); };
    if (FListContextTag == 1) {
        // The width is split into 47 units, 8 for each address and port column and 15 for the
        // state; for example, a 470-pixel viewport gives 80, 80, 80, 80 and 150.
        const double unit = TcpSessions->viewport()->width() / 47.0;
        for (int i = 0; i < 4; ++i)
            TcpSessions->header()->resizeSection(i, width(8 * unit));
        TcpSessions->header()->resizeSection(4, width(15 * unit));
    } else {
        // Each UDP column gets half the width; a 301-pixel viewport gives 150.5, which becomes
        // 150.
        const double half = UdpSessions->viewport()->width() / 2.0;
        for (int i = 0; i < kUdpColumns; ++i)
            UdpSessions->header()->resizeSection(i, width(half));
    }
}
