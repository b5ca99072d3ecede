#pragma once
// IPv4 to MAC and back, from a copy of the machine's ARP table reloaded on demand within
// fixed limits, with the machine's own adapters answering for its own addresses (the ARP
// table never lists them). Main thread only.
#include "net/Addresses.h"
#include "net/IntrfcesSvc.h"
#include "platform/ArpTable.h"
#include "platform/MonotonicClock.h"

#include <functional>
#include <unordered_map>

class CPhysResolutionSvc {
public:
    using TNotifyEvent = std::function<void(CPhysResolutionSvc* sender)>;

    // How long a lookup that found nothing keeps the next lookup of that address, or a
    // reverse lookup, from reloading the table.
    static constexpr double kReloadWindowSeconds = 120.0;

    // Loads the ARP table at once; raises EInvalidOperation "ARP TABLE FAILED, %.8x".
    // The adapter list, the table and the clock must outlive the service.
    CPhysResolutionSvc(TVestrelInterfaces& interfaces, IArpTable& arpTable,
                       IMonotonicClock& clock = LinuxMonotonicClock::Instance());
    virtual ~CPhysResolutionSvc();
    CPhysResolutionSvc(const CPhysResolutionSvc&) = delete;
    CPhysResolutionSvc& operator=(const CPhysResolutionSvc&) = delete;

    // True with mac filled when the address is known; false leaves mac untouched. May
    // reload the table, and raises when that reload fails.
    bool ResolveMAC(IP4 ip, TMACAddress& mac);
    // True with ip filled when a cached row carries the MAC; false leaves ip untouched.
    bool ResolveIP(const TMACAddress& mac, IP4& ip);
    // Reloads the table and fires OnRefresh; raises on a platform failure, leaving the
    // cache empty.
    void Refresh();

    TNotifyEvent OnRefresh;

private:
    TVestrelInterfaces& Interfaces;
    IArpTable& FArpTable;
    IMonotonicClock& FClock;
    std::unordered_map<IP4, TMACAddress> Cache;
    std::unordered_map<IP4, double> Pending; // seconds of the clock
    double LastRefresh = 0;
};
