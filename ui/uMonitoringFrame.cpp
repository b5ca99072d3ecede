/*
 * Loads and saves the live view's settings through the settings store, and builds the monitoring
 * frame: a bold title bar above a horizontal splitter that holds the computers panel and the
 * journal list. The constructor reads the settings globals, so they must be loaded before the
 * frame is built to take effect. The frame registers itself with the monitoring service and
 * forwards added or cleared items to its model. Moving the splitter updates WidthComputers, which
 * the save then writes back.
 */
#include "ui/uMonitoringFrame.h"

#include "platform/SettingsStore.h"

#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

bool ViewControl = true;
bool ViewComputers = true;
int WidthComputers = 170;
TItemsViewSettings MonitoringViewSettings;

namespace {

// Index 0 has no width name. Both loops start at id 1, so column 0's width is never read or
// stored.
const char* const kWidthNames[kColumnIdCount] = {
    nullptr, "TimestampWidth", "SrcWidth", "SrcMACWidth", "DestWidth", "DestMACWidth", "ActionWidth", "ResourceWidth"};

// Leaves value untouched when the entry is missing or has another type, so the global default
// survives.
void ReadBool(TRegistry& reg, const QString& name, bool& value)
{
    if (reg.GetDataType(name) == TRegDataType::rdInteger)
        value = reg.ReadBool(name);
}

void ReadInt(TRegistry& reg, const QString& name, int& value)
{
    if (reg.GetDataType(name) == TRegDataType::rdInteger)
        value = reg.ReadInteger(name);
}

} // namespace

void LoadMonitoringSettings(TRegistry& reg)
{
    TItemsViewSettings& s = MonitoringViewSettings;
    ReadBool(reg, QStringLiteral("ViewControl"), ViewControl);
    // From here on, names resolve inside the "Monitoring" subkey, so ViewControl has to be read
    // before this call.
    reg.OpenKey(QStringLiteral("Monitoring"), true);
    ReadBool(reg, QStringLiteral("ViewComputers"), ViewComputers);
    ReadInt(reg, QStringLiteral("WidthComputers"), WidthComputers);
    // Longer data raises (the start-up reports it); empty data leaves the set as it is.
    if (reg.GetDataType(QStringLiteral("Columns")) == TRegDataType::rdBinary)
        reg.ReadBinaryData(QStringLiteral("Columns"), &s.Columns, 1);
    ReadInt(reg, QStringLiteral("OrderColumn"), s.OrderColumn);
    // Anything below -1 would index nothing; treat it as unsorted.
    if (s.OrderColumn < -1)
        s.OrderColumn = -1;
    ReadBool(reg, QStringLiteral("OrderAsc"), s.OrderAsc);
    // Covers ids 1 to kColumnIdCount-1, the same range as kWidthNames and the save loop.
    for (int id = 1; id < kColumnIdCount; ++id)
        ReadInt(reg, QString::fromLatin1(kWidthNames[id]), s.ColumnWidths[id]);
}

void SaveMonitoringSettings(TRegistry& reg)
{
    const TItemsViewSettings& s = MonitoringViewSettings;
    // Writes in the same order as the load: ViewControl at the root, then the subkey.
    reg.WriteBool(QStringLiteral("ViewControl"), ViewControl);
    reg.OpenKey(QStringLiteral("Monitoring"), true);
    reg.WriteBool(QStringLiteral("ViewComputers"), ViewComputers);
    reg.WriteInteger(QStringLiteral("WidthComputers"), WidthComputers);
    // Columns is written as one byte of binary data, matching the one-byte read in the load.
    reg.WriteBinaryData(QStringLiteral("Columns"), &s.Columns, 1);
    reg.WriteInteger(QStringLiteral("OrderColumn"), s.OrderColumn);
    reg.WriteBool(QStringLiteral("OrderAsc"), s.OrderAsc);
    for (int id = 1; id < kColumnIdCount; ++id)
        reg.WriteInteger(QString::fromLatin1(kWidthNames[id]), s.ColumnWidths[id]);
}

TMonitoringFrame::TMonitoringFrame(CMonitoringSvc& svc, QWidget* parent)
    : QWidget(parent), FSvc(svc), FItems(svc)
{
    setObjectName(QStringLiteral("MonitoringFrame"));
    // The model sorts the list when a sort column is stored.
    FModel = std::make_unique<TItemsModel>(FItems, MonitoringViewSettings);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FrameTitle = new QLabel(QStringLiteral("Мониторинг"), this);
    FrameTitle->setObjectName(QStringLiteral("FrameTitle"));
    FrameTitle->setAutoFillBackground(true);
    QFont titleFont = FrameTitle->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(19);
    FrameTitle->setFont(titleFont);
    QPalette titlePalette = FrameTitle->palette();
    titlePalette.setColor(QPalette::Window, palette().color(QPalette::Dark));
    titlePalette.setColor(QPalette::WindowText, Qt::white);
    FrameTitle->setPalette(titlePalette);
    FrameTitle->setContentsMargins(6, 2, 6, 2);
    layout->addWidget(FrameTitle);

    ComputersSplitter = new QSplitter(Qt::Horizontal, this);
    ComputersSplitter->setObjectName(QStringLiteral("ComputersSplitter"));
    ComputersSplitter->setChildrenCollapsible(false);
    pUnderComputers = new QWidget(ComputersSplitter);
    pUnderComputers->setObjectName(QStringLiteral("pUnderComputers"));
    pUnderComputers->setMinimumWidth(80);
    ListLog = new TItemsListView(*FModel, ComputersSplitter);
    ComputersSplitter->addWidget(pUnderComputers);
    ComputersSplitter->addWidget(ListLog);
    // Only the list (index 1) stretches, so the computers panel keeps its width when the frame is
    // resized.
    ComputersSplitter->setStretchFactor(1, 1);
    layout->addWidget(ComputersSplitter, 1);
    // Records the width only while the panel is visible, so a hidden panel never overwrites the
    // stored width.
    connect(ComputersSplitter, &QSplitter::splitterMoved, this, [this] {
        if (pUnderComputers->isVisible())
            WidthComputers = pUnderComputers->width();
    });

    ListLog->BuildColumns();
    // Registered after the columns are built, so incoming items reach a ready view.
    FSvc.AddListener(this);
    ShowComputers(ViewComputers);
    ComputersSplitter->setSizes({WidthComputers, 10000});
}

// Unregistering keeps the service from calling into a destroyed frame.
TMonitoringFrame::~TMonitoringFrame()
{
    FSvc.RemoveListener(this);
}

void TMonitoringFrame::ItemsAdded(int First, int Last)
{
    FModel->ItemsAdded(First, Last);
}

void TMonitoringFrame::ItemsCleared()
{
    FModel->ItemsCleared();
    // The callback is optional. An unset one is skipped.
    if (ClearFoundItems)
        ClearFoundItems();
}

void TMonitoringFrame::FrameClick()
{
    ListLog->BuildColumns();
}

void TMonitoringFrame::AlignColumns()
{
    ListLog->AlignColumns();
}

void TMonitoringFrame::ShowComputers(bool visible)
{
    pUnderComputers->setVisible(visible);
    // Handle 1 sits between the panel and the list. Hiding it as well stops a handle from being
    // dragged beside an empty panel, and the check skips the call when no such handle exists.
    if (ComputersSplitter->handle(1))
        ComputersSplitter->handle(1)->setVisible(visible);
}
