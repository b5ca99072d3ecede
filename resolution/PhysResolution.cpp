/*
 * Refresh rebuilds Cache from the ARP table and drops from Pending every address it lists.
 * ResolveMAC reloads on a miss unless that address already missed within the window, then falls
 * back to the machine's own adapters. ResolveIP searches only the cache, reloading once when the
 * last reload is older than the window; LastRefresh and Pending are what hold reloads back.
 */
#include "resolution/PhysResolution.h"

#include "platform/InvalidOperation.h"

#include <algorithm>
#include <cstdio>

namespace {

// Whatever length the table states: cut to six bytes or zero-padded, never read past.
TMACAddress FirstSixBytes(const std::vector<std::uint8_t>& bytes)
{
    TMACAddress mac {};
    std::copy_n(bytes.begin(), std::min(bytes.size(), mac.size()), mac.begin());
    return mac;
}

} // namespace

CPhysResolutionSvc::CPhysResolutionSvc(TVestrelInterfaces& interfaces, IArpTable& arpTable, IMonotonicClock& clock)
    : Interfaces(interfaces), FArpTable(arpTable), FClock(clock)
{
    Refresh();
}

CPhysResolutionSvc::~CPhysResolutionSvc() = default;

void CPhysResolutionSvc::Refresh()
{
    // Stamped before the read, so a failed reload also holds off the reverse search.
    LastRefresh = FClock.Seconds();
    Cache.clear();

    std::vector<TArpRow> rows;
    const int result = FArpTable.Read(rows);
    if (result != 0) {
        char message[40];
        std::snprintf(message, sizeof message, "ARP TABLE FAILED, %.8X", static_cast<unsigned>(result));
        throw EInvalidOperation(message);
    }
    for (const TArpRow& row : rows) {
        // Keys are stored after NetToHost, so callers of ResolveMAC look up the converted form and
        // ResolveIP hands it back.
        const IP4 key = NetToHost(row.Addr);
        const TMACAddress mac = FirstSixBytes(row.PhysAddr);
        // One address can stand under several interfaces: the first row with a real
        // address wins over rows that have none.
        const auto [it, inserted] = Cache.try_emplace(key, mac);
        if (!inserted && IsZeroMAC(it->second))
            it->second = mac;
        // The address is now cached, so its earlier miss no longer holds back a reload.
        Pending.erase(key);
    }
    if (OnRefresh)
        OnRefresh(this);
}

bool CPhysResolutionSvc::ResolveMAC(IP4 ip, TMACAddress& mac)
{
    auto cached = Cache.find(ip);
    if (cached == Cache.end()) {
        const auto pending = Pending.find(ip);
        // A miss stamped at 100 s keeps lookups up to 220 s from reloading; one at 221 s reloads.
        const bool recent = pending != Pending.end() && FClock.Seconds() - pending->second <= kReloadWindowSeconds;
        if (!recent) {
            Refresh();
            cached = Cache.find(ip);
            if (cached == Cache.end())
                Pending[ip] = FClock.Seconds();
        }
    }
    if (cached != Cache.end()) {
        mac = cached->second;
        return true;
    }
    // Reached on every miss, throttled or not: the skipped reload does not skip the adapter
    // search.
    const int index = Interfaces.IndexOfIP(ip);
    if (index == -1)
        return false;
    TIfaceInfo info;
    Interfaces.GetInterface(index, info);
    mac = info.MAC;
    return true;
}

bool CPhysResolutionSvc::ResolveIP(const TMACAddress& mac, IP4& ip)
{
    const auto search = [&] {
        const auto found = std::find_if(Cache.begin(), Cache.end(),
            [&](const auto& entry) { return SameMAC(entry.second, mac); });
        if (found == Cache.end())
            return false;
        ip = found->first;
        return true;
    };
    if (search())
        return true;
    // Strictly more than the window, so a lookup exactly 120 s after a reload still waits.
    if (FClock.Seconds() - LastRefresh > kReloadWindowSeconds) {
        Refresh();
        return search();
    }
    return false;
}
