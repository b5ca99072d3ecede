#pragma once
// Lookups through the C library's resolver (getnameinfo with NI_NAMEREQD, getaddrinfo for
// AF_INET with AI_CANONNAME), so they follow nsswitch.conf, the hosts file and DNS alike.
// Each lookup runs on its own short-lived helper thread; the caller only waits for its
// result, so ending a lookup never waits for a resolver that hangs.
#include "platform/NameLookup.h"

class LinuxNameLookup final : public INameLookup {
public:
    std::shared_ptr<INameQuery> Begin(TLookupKind kind, const QString& text) override;
    // The process-wide instance services use unless given another.
    static INameLookup& Instance();
};
