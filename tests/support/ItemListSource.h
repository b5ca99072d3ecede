#pragma once
// An item source for view tests: a plain owning list with the monitoring service's order
// (oldest at index 0).
#include "capture/VestrelItem.h"

#include <memory>
#include <vector>

struct TTestItemSpec {
    double Seconds = 0;   // seconds after 1 January 2026 12:00
    IP4 Source = 0;
    IP4 Dest = 0;
    TItemAction Action = TItemAction::Open;
    const char* Resource = "";
    bool Failed = false;
};

inline std::unique_ptr<TVestrelItem> MakeTestItem(const TTestItemSpec& spec)
{
    auto item = std::make_unique<TVestrelItem>();
    item->Time = 46023.5 + spec.Seconds / 86400.0;
    item->SourceIP = spec.Source;
    item->SourceName = IPToStr(spec.Source);
    item->DestIP = spec.Dest;
    item->DestName = IPToStr(spec.Dest);
    item->Action = spec.Action;
    item->Resource = QString::fromUtf8(spec.Resource);
    item->Failed = spec.Failed;
    return item;
}
