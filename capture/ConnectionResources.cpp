/*
 * Keys each connection by its client and server ends and keeps, per key, the last non-empty
 * resource together with a running order number, dropping the older half of the entries when the
 * map grows past kMaxConnections.
 */
#include "capture/ConnectionResources.h"

#include <iterator>

TConnectionKey TConnectionKey::Of(const TCaptureEvent& record)
{
    // A failed reply's source is the server, so the ends are swapped to give the key of the
    // request it answers.
    if (record.Failed)
        return {record.DestIP, record.SourceIP, record.DestPort, record.SourcePort};
    return {record.SourceIP, record.DestIP, record.SourcePort, record.DestPort};
}

std::size_t TConnectionKeyHash::operator()(const TConnectionKey& key) const noexcept
{
    // Packs both addresses into one 64-bit word and both ports into another, then chains qHash
    // starting from Seed.
    const std::uint64_t addresses = (std::uint64_t(key.ClientIP) << 32) | key.ServerIP;
    const std::uint64_t ports = (std::uint64_t(key.ClientPort) << 16) | key.ServerPort;
    return qHash(ports, qHash(addresses, Seed));
}

QString TConnectionResources::Latest(const TConnectionKey& key) const
{
    const auto found = FLatest.find(key);
    return found == FLatest.end() ? QString() : found->second.Resource;
}

void TConnectionResources::Remember(const TConnectionKey& key, const QString& resource)
{
    if (resource.isEmpty())
        return;
    TLatest& latest = FLatest[key];
    latest.Resource = resource;
    // Order only grows, so the entry remembered last always has the highest number.
    latest.Order = ++FOrder;
    if (FLatest.size() <= kMaxConnections)
        return;
    // With 16385 entries and FOrder at 20000, keepFrom is 20000 - 8192 = 11808, so only orders
    // 11809 to 20000 survive, at most 8192 entries.
    const std::uint64_t keepFrom = FOrder - kMaxConnections / 2;
    for (auto it = FLatest.begin(); it != FLatest.end();)
        it = it->second.Order <= keepFrom ? FLatest.erase(it) : std::next(it);
}

void TConnectionResources::Clear()
{
    // Order numbers start again from zero.
    FLatest.clear();
    FOrder = 0;
}
