#include "filtering/FindItems.h"

#include "platform/Errors.h"

#include <algorithm>

TItemConstraints* FindConstraints = nullptr;
std::unique_ptr<std::vector<int>> FoundItems;
std::function<void()> OnFoundItemsChanged;

TFoundItemList FindItems(const CMonitoringSvc& Source, const TItemConstraints& Constraints)
{
    ClearFoundItems();
    FoundItems = std::make_unique<std::vector<int>>();
    TFoundItemList result;
    const int count = Source.Count();
    for (int i = 0; i < count; ++i) {
        const TVestrelItem& item = *Source.GetItem(i);
        if (Constraints.Match(item)) {
            result.push_back(TVestrelItem::CreateCopy(item));
            FoundItems->push_back(i);
        }
    }
    if (OnFoundItemsChanged)
        OnFoundItemsChanged();
    return result;
}

TFoundItemList FindItems(const CMonitoringSvc& Source)
{
    if (!FindConstraints)
        throw Exception("No find constraints");
    return FindItems(Source, *FindConstraints);
}

bool IsFoundItem(int Index)
{
    return FoundItems && std::binary_search(FoundItems->begin(), FoundItems->end(), Index);
}

void ClearFoundItems()
{
    FoundItems.reset();
}

TFoundItemsKeeper::TFoundItemsKeeper(CMonitoringSvc& Source)
    : FSource(Source)
{
    FSource.AddListener(this);
}

TFoundItemsKeeper::~TFoundItemsKeeper()
{
    FSource.RemoveListener(this);
}
