#pragma once
// Name-service lookups for the computer-name service: address to name (reverse) and name
// to addresses (forward). Begin never blocks; Next blocks until a result is there and can
// be ended from another thread at any moment, which makes the pending Next return at once.
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

enum class TLookupKind {
    AddressToName, // query text: an address in dotted form
    NameToAddress, // query text: a computer name
};

struct TNameLookupResult {
    QString Name;
    // IPv4 addresses in host order (as IP4), in the order the name service gave them,
    // without repeats.
    std::vector<std::uint32_t> IPs;
};

// One open lookup. Shared between the thread that fetches and the one that may end it, so
// ending it never frees what a blocked fetch still uses.
class INameQuery {
public:
    virtual ~INameQuery() = default;
    // Blocks until the next result. False when there is none (more), on an error, or once
    // the lookup has been ended.
    virtual bool Next(TNameLookupResult& result) = 0;
    // Safe from any thread and more than once; a blocked Next returns false at once.
    virtual void End() = 0;
};

class INameLookup {
public:
    virtual ~INameLookup() = default;
    // Never blocks. Null when the lookup cannot begin (a text that is no query).
    virtual std::shared_ptr<INameQuery> Begin(TLookupKind kind, const QString& text) = 0;
};
