#include "ui/main/uFilterFrame.h"

#include "ui/main/FrameTitle.h"

#include "platform/SettingsStore.h"
#include "ui/lists/StoredViewSettings.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

TItemsViewSettings FilterViewSettings;

void LoadFilterViewSettings(TRegistry& reg)
{
    reg.OpenKey(QStringLiteral("Filtering"), true);
    ReadViewSettings(reg, FilterViewSettings);
}

void SaveFilterViewSettings(TRegistry& reg)
{
    reg.OpenKey(QStringLiteral("Filtering"), true);
    WriteViewSettings(reg, FilterViewSettings);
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
