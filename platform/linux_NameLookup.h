#pragma once
// Lookups through the C library's resolver (getnameinfo with NI_NAMEREQD, getaddrinfo for
// AF_INET with AI_CANONNAME), so they follow nsswitch.conf, the hosts file and DNS alike.
// Where the resolver finds nothing, NetBIOS answers as on a Windows LAN: a node status
// query to the address gives its name, a name query broadcast on the selected networks
// gives the addresses of a NetBIOS-shaped name.
// Each lookup runs on its own short-lived helper thread; the caller only waits for its
// result, so ending a lookup never waits for a resolver that hangs.
#include "platform/NameLookup.h"

#include <functional>

// How long a NetBIOS fallback waits: each try sends the query again.
struct TNetBiosTiming {
    int TryMilliseconds = 1500;
    int Tries = 2;
};

class LinuxNameLookup final : public INameLookup {
public:
    // Broadcast addresses (host order) of the networks name queries go to; called by Begin,
    // on the thread that begins the lookup, so it must be safe there and must not block.
    using TBroadcastTargets = std::function<std::vector<std::uint32_t>()>;

    // Without targets, names are never broadcast for.
    explicit LinuxNameLookup(TBroadcastTargets targets = {}, TNetBiosTiming timing = {});
    std::shared_ptr<INameQuery> Begin(TLookupKind kind, const QString& text) override;
    // The process-wide instance services use unless given another (no broadcasts).
    static INameLookup& Instance();

private:
    TBroadcastTargets FTargets;
    TNetBiosTiming FTiming;
};
