#include "ui/main/uFilterFrame.h"

#include "ui/main/FrameTitle.h"

#include "platform/SettingsStore.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

TItemsViewSettings FilterViewSettings;

namespace {

const char* const kWidthNames[kColumnIdCount] = {
    nullptr, "TimestampWidth", "SrcWidth", "SrcMACWidth", "DestWidth", "DestMACWidth", "ActionWidth", "ResourceWidth"};

} // namespace

void LoadFilterViewSettings(TRegistry& reg)
{
    TItemsViewSettings& s = FilterViewSettings;
    reg.OpenKey(QStringLiteral("Filtering"), true);
    // Longer data is reported at start-up and the default kept; empty data leaves the set as it is.
    ReadStoredBinary(reg, QStringLiteral("Columns"), &s.Columns, 1);
    ReadStoredInteger(reg, QStringLiteral("OrderColumn"), s.OrderColumn);
    // Anything below -1 would index nothing; as the live view, take it as unsorted.
    if (s.OrderColumn < -1)
        s.OrderColumn = -1;
    ReadStoredBool(reg, QStringLiteral("OrderAsc"), s.OrderAsc);
    for (int id = 1; id < kColumnIdCount; ++id)
        if (StoredAs(reg, QString::fromLatin1(kWidthNames[id]), TRegDataType::rdInteger)) {
            s.ColumnWidths[id] = reg.ReadInteger(QString::fromLatin1(kWidthNames[id]));
            s.ChosenWidths |= 1u << id;
        }
}

void SaveFilterViewSettings(TRegistry& reg)
{
    const TItemsViewSettings& s = FilterViewSettings;
    reg.OpenKey(QStringLiteral("Filtering"), true);
    reg.WriteBinaryData(QStringLiteral("Columns"), &s.Columns, 1);
    reg.WriteInteger(QStringLiteral("OrderColumn"), s.OrderColumn);
    reg.WriteBool(QStringLiteral("OrderAsc"), s.OrderAsc);
    const QFontMetrics listMetrics(ItemsListFont());
    for (int id = 1; id < kColumnIdCount; ++id)
        reg.WriteInteger(QString::fromLatin1(kWidthNames[id]), StoredColumnWidth(s, id, listMetrics));
}

TFilterFrame::TFilterFrame(CFilterSvc& svc, QAction* saveAction, QWidget* parent)
    : QWidget(parent), FSvc(svc), FItems(svc)
{
    setObjectName(QStringLiteral("FilterFrame"));
    // The model takes the service's count and sorts at once when a sort column is stored.
    FModel = std::make_unique<TItemsModel>(FItems, FilterViewSettings);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FrameTitle = CreateFrameTitle(QStringLiteral("Фильтры"), this);
    layout->addWidget(FrameTitle);

    ListLog = new TItemsListView(*FModel, this);
    layout->addWidget(ListLog, 1);
    if (saveAction) {
        ListLog->ListContext()->addSeparator()->setObjectName(QStringLiteral("lcDelim1"));
        ListLog->ListContext()->addAction(saveAction);
        lcSave = saveAction;
    }
    ListLog->BuildColumns();

    FSvc.OnChanged = [this](int First, int Last) { FilterChanged(First, Last); };
    FSvc.OnClear = [this] { FilterCleared(); };
}

TFilterFrame::~TFilterFrame()
{
    // No handler of a freed view may ever be called.
    FSvc.OnChanged = nullptr;
    FSvc.OnClear = nullptr;
    // The list goes before the model it shows.
    delete ListLog;
    ListLog = nullptr;
}

void TFilterFrame::FilterChanged(int First, int Last)
{
    if (FSvc.Count() < FModel->rowCount()) {
        // Rows went without OnClear (a failed copy on a live clear drops them): take the
        // service's count afresh rather than show rows that are gone.
        FModel->Reload();
        return;
    }
    if (Last >= First)
        FModel->ItemsAdded(First, Last);
    // After a live clear the same rows show the service's copies: repaint only.
    ListLog->viewport()->update();
}

void TFilterFrame::FilterCleared()
{
    FModel->ItemsCleared();
}

void TFilterFrame::FrameClick()
{
    ListLog->BuildColumns();
}

void TFilterFrame::AlignColumns()
{
    ListLog->AlignColumns();
}
