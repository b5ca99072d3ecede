#pragma once
// The live view: the journal list over the monitoring service's live list, newest first
// unless sorted, with the computers panel beside it.
#include "capture/MonitoringSvc.h"
#include "ui/uItemsView.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QSplitter;
class TRegistry;

// The live view's settings: one copy for the whole run, read at start-up, saved at exit.
extern bool ViewControl;
extern bool ViewComputers;
extern int WidthComputers;
extern TItemsViewSettings MonitoringViewSettings;

// The "Monitoring" group: ViewControl at the settings root, the rest in the subkey
// "Monitoring", which stays the current key. A value is taken only when it has the
// expected type.
void LoadMonitoringSettings(TRegistry& reg);
void SaveMonitoringSettings(TRegistry& reg);

// The monitoring service's live list as an item source.
class TMonitoringItems : public IItemSource {
public:
    explicit TMonitoringItems(const CMonitoringSvc& svc) : FSvc(svc) {}
    int Count() const override { return FSvc.Count(); }
    const TVestrelItem& GetItem(int index) const override { return *FSvc.GetItem(index); }

private:
    const CMonitoringSvc& FSvc;
};

class TMonitoringFrame : public QWidget, public IMonitoringListener {
public:
    TMonitoringFrame(CMonitoringSvc& svc, QWidget* parent = nullptr);
    ~TMonitoringFrame() override;

    void ItemsAdded(int First, int Last) override;
    void ItemsCleared() override;

    // Rebuilds the columns once the frame has its final size.
    void FrameClick();
    void AlignColumns();
    // Shows or hides the computers panel and its splitter.
    void ShowComputers(bool visible);
    // Refills the computers panel (the neighbourhood tree).
    void RefreshComputers() {}

    TItemsModel& Model() { return *FModel; }
    TItemsListView* ListLog = nullptr;
    QLabel* FrameTitle = nullptr;
    QWidget* pUnderComputers = nullptr;
    QSplitter* ComputersSplitter = nullptr;

    // Drops the find marks when the live list is cleared.
    std::function<void()> ClearFoundItems;

private:
    CMonitoringSvc& FSvc;
    TMonitoringItems FItems;
    std::unique_ptr<TItemsModel> FModel;
};
