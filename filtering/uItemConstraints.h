#pragma once
// A constraint set: time ranges, addresses, MAC addresses, resource masks and allowed
// actions, and the test whether one event passes them.
#include "capture/ItemAction.h"
#include "capture/VestrelItem.h"
#include "net/Addresses.h"
#include "platform/DateTime.h"
#include "platform/PathMatch.h"

#include <QString>

#include <memory>
#include <vector>

// Both bounds are inclusive.
struct TTimeCondition {
    bool Exclude = false;
    TDateTime From = 0;
    TDateTime To = 0;
};

// IsSource: compared with the event's source address, else with its destination.
struct TIPCondition {
    bool IsSource = true;
    IP4 IP = 0;
};

// Kept, copied and edited with the rest; events are not matched against it.
struct TMACCondition {
    bool IsSource = true;
    TMACAddress MAC {};
};

struct TResourceCondition {
    bool Exclude = false;
    QString Mask; // file-name wildcards, several separated by ";"
};

class TItemConstraints {
public:
    TItemConstraints() = default;
    ~TItemConstraints();
    TItemConstraints(const TItemConstraints&) = delete;
    TItemConstraints& operator=(const TItemConstraints&) = delete;

    TItemActions Actions = kAllItemActions;

    // Time, address, action and resource conditions, tested in that order.
    bool Match(const TVestrelItem& Item) const;
    bool TimeMatch(const TVestrelItem& Item) const;
    bool IPMatch(const TVestrelItem& Item) const;
    bool ActionMatch(const TVestrelItem& Item) const;
    bool ResourceMatch(const TVestrelItem& Item) const;

    // Dest becomes an independent copy of this set; nothing of its own conditions stays.
    void AssignTo(TItemConstraints& Dest) const;
    void Assign(const TItemConstraints& Source) { Source.AssignTo(*this); }

    // The Get operations give a pointer into the set, valid until that record is deleted
    // or its list cleared; Get and Delete raise EListError outside 0..Count-1. Add stores
    // a copy and returns its index.
    TTimeCondition* GetTime(int Index) const;
    int TimeCount() const { return int(Times.size()); }
    int AddTime(const TTimeCondition& Condition);
    void DeleteTime(int Index);
    void ClearTimes();

    TIPCondition* GetIP(int Index) const;
    int IPCount() const { return int(IPs.size()); }
    int AddIP(const TIPCondition& Condition);
    void DeleteIP(int Index);
    void ClearIPs();

    TMACCondition* GetMAC(int Index) const;
    int MACCount() const { return int(MACs.size()); }
    int AddMAC(const TMACCondition& Condition);
    void DeleteMAC(int Index);
    void ClearMACs();

    TResourceCondition* GetResource(int Index) const;
    int ResourceCount() const { return int(Resources.size()); }
    int AddResource(const TResourceCondition& Condition);
    void DeleteResource(int Index);
    void ClearResources();

private:
    // Owned one by one, so that a pointer handed out stays put while the list grows.
    std::vector<std::unique_ptr<TTimeCondition>> Times;
    std::vector<std::unique_ptr<TIPCondition>> IPs;
    std::vector<std::unique_ptr<TMACCondition>> MACs;
    std::vector<std::unique_ptr<TResourceCondition>> Resources;

    // Masks prepared for matching, one per resource record. The cache keeps a reference
    // to the text it was made from: a mask replaced or edited in place through its record
    // gets new storage, so unchanged storage means an unchanged mask.
    struct TPreparedMask {
        QString Source;
        TPathMatchSpec Masks;
    };
    mutable std::vector<TPreparedMask> FPreparedMasks;
    mutable std::u32string FFoldedResource;
};
