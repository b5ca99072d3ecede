#pragma once
// The filtered view: the filter service's journal, newest first unless sorted. It owns no
// events; it follows the service through the service's two event slots while it exists.
#include "filtering/FilteringSvc.h"
#include "ui/lists/uItemsView.h"

#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class TRegistry;

// The filtered view's layout, apart from the live view's: one copy for the whole run, so
// a view created again finds the columns, widths and sort order of the last one.
extern TItemsViewSettings FilterViewSettings;

// The "Filtering" group below the current key (created when missing; it stays the current
// key). A value is taken only when it has the expected type.
void LoadFilterViewSettings(TRegistry& reg);
void SaveFilterViewSettings(TRegistry& reg);

// The filter service's entries as an item source.
class TFilterItems : public IItemSource {
public:
    explicit TFilterItems(const CFilterSvc& svc) : FSvc(svc) {}
    int Count() const override { return FSvc.Count(); }
    const TVestrelItem& GetItem(int index) const override { return *FSvc.GetItem(index); }

private:
    const CFilterSvc& FSvc;
};

class TFilterFrame : public QWidget {
public:
    // saveAction, when given, is the main window's "save filtered events" action; it ends
    // the list menu.
    explicit TFilterFrame(CFilterSvc& svc, QAction* saveAction = nullptr, QWidget* parent = nullptr);
    ~TFilterFrame() override;

    // CFilterSvc::OnChanged: rows First..Last were appended; (0, -1) after the live list
    // was cleared and the rows now show the service's copies.
    void FilterChanged(int First, int Last);
    // CFilterSvc::OnClear: the rows are about to go.
    void FilterCleared();

    // Rebuilds the columns once the frame has its final size.
    void FrameClick();
    void AlignColumns();

    TItemsModel& Model() { return *FModel; }
    TItemsListView* ListLog = nullptr;
    QLabel* FrameTitle = nullptr;
    QAction* lcSave = nullptr;

private:
    CFilterSvc& FSvc;
    TFilterItems FItems;
    std::unique_ptr<TItemsModel> FModel;
};
