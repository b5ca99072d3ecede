#pragma once
// The find: one run of a constraint set over the live list, the marks of the live rows it
// found, and copies of their items for a window of their own.
#include "capture/MonitoringSvc.h"
#include "filtering/uItemConstraints.h"

#include <functional>
#include <memory>
#include <vector>

using TFoundItemList = std::vector<std::unique_ptr<TVestrelItem>>;

// The find's constraint set, made by the main window at start-up and kept for the whole
// run, so each find starts from the last conditions.
extern TItemConstraints* FindConstraints;

// Live indices of the last find's items, ascending; null when nothing is marked.
const std::vector<int>* FoundItems();

// Called when a find has set new marks, so the live view can colour them at once.
extern std::function<void()> OnFoundItemsChanged;

// Marks every live item that passes Constraints and returns copies of them, oldest
// first. The marks of the previous find go first; an error drops the copies and passes
// on, keeping the marks recorded up to it.
TFoundItemList FindItems(const CMonitoringSvc& Source, const TItemConstraints& Constraints);
// The same with FindConstraints.
TFoundItemList FindItems(const CMonitoringSvc& Source);

// Asked for every live row painted: a bit lookup, not a search.
bool IsFoundItem(int Index);
void ClearFoundItems();

// Drops the marks at every clear of the live list, whichever view is shown: they hold
// live indices that would otherwise colour unrelated rows loaded later.
class TFoundItemsKeeper : public IMonitoringListener {
public:
    explicit TFoundItemsKeeper(CMonitoringSvc& Source);
    ~TFoundItemsKeeper() override;
    TFoundItemsKeeper(const TFoundItemsKeeper&) = delete;
    TFoundItemsKeeper& operator=(const TFoundItemsKeeper&) = delete;

    void ItemsAdded(int, int) override {}
    void ItemsCleared() override { ClearFoundItems(); }

private:
    CMonitoringSvc& FSource;
};
