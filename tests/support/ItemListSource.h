/*
 * Builds items from a few readable fields with MakeTestItem and keeps them, in the order added, in
 * a list that views read by index through the item source interface.
 */
#pragma once
// An item source for view tests: a plain owning list with the monitoring service's order
// (oldest at index 0).
#include "capture/VestrelItem.h"
#include "ui/lists/SortKeys.h"

#include <memory>
#include <vector>

struct TTestItemFields {
    double Seconds = 0;   // seconds after 1 January 2026 12:00
    IP4 Source = 0;
    IP4 Dest = 0;
    TItemAction Action = TItemAction::Open;
    const char* Resource = "";
    bool Failed = false;
};

inline std::unique_ptr<TVestrelItem> MakeTestItem(const TTestItemFields& fields)
{
    auto item = std::make_unique<TVestrelItem>();
    // Time counts days, so seconds are divided by 86400: Seconds 3600 adds about 0.0417 to the
    // base.
    item->Time = 46023.5 + fields.Seconds / 86400.0;
    item->SourceIP = fields.Source;
    item->SourceName = IPToStr(fields.Source);
    item->DestIP = fields.Dest;
    item->DestName = IPToStr(fields.Dest);
    item->Action = fields.Action;
    item->Resource = QString::fromUtf8(fields.Resource);
    item->Failed = fields.Failed;
    return item;
}

class TTestItemList : public IItemSource {
public:
    int Count() const override { return int(Items.size()); }
    // at() throws std::out_of_range for an index past the end, and a negative index becomes a huge
    // size_t that does too.
    const TVestrelItem& GetItem(int index) const override { return *Items.at(std::size_t(index)); }
    void Add(const TTestItemFields& fields) { Items.push_back(MakeTestItem(fields)); }
    std::vector<std::unique_ptr<TVestrelItem>> Items;
};
