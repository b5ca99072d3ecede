// The table of the resource each connection named last is keyed by addresses and ports
// read from packets, which anyone on the network can forge: its hash must give no sender a
// way to put many connections on one bucket.
#include "capture/ConnectionResources.h"

#include <QHashSeed>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

// Count keys that a hash without a secret, (addresses ^ ports * K) * M, gives one value:
// for every pair of ports the addresses cancel the ports out again.
std::vector<TConnectionKey> KeysOfOneUnseededHash(int count)
{
    constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
    constexpr std::uint64_t kSame = 0x0A000001C0A80001ull;
    std::vector<TConnectionKey> keys;
    for (int i = 0; i < count; ++i) {
        const auto clientPort = std::uint16_t(1024 + i);
        const std::uint16_t serverPort = 445;
        const std::uint64_t addresses = kSame ^ (((std::uint64_t(clientPort) << 16) | serverPort) * kMix);
        keys.push_back({IP4(addresses >> 32), IP4(addresses), clientPort, serverPort});
    }
    return keys;
}

std::size_t LargestBucket(const std::vector<TConnectionKey>& keys, const TConnectionKeyHash& hash)
{
    std::unordered_map<TConnectionKey, int, TConnectionKeyHash> table(0, hash);
    for (const TConnectionKey& key : keys)
        table.emplace(key, 0);
    std::size_t largest = 0;
    for (std::size_t b = 0; b < table.bucket_count(); ++b)
        largest = std::max(largest, table.bucket_size(b));
    return largest;
}

TEST(ConnectionResourcesTest, ConnectionsForgedAgainstAnUnseededHashSpreadOverTheBuckets)
{
    // As many as the table holds at most. Random placement puts a handful on the fullest
    // bucket; an unseeded hash puts all of them on one.
    const std::vector<TConnectionKey> keys = KeysOfOneUnseededHash(int(TConnectionResources::kMaxConnections));
    EXPECT_LE(LargestBucket(keys, TConnectionKeyHash()), 16u);
}

TEST(ConnectionResourcesTest, TheHashTakesTheProcesssRandomSeed)
{
    if (qEnvironmentVariableIsSet("QT_HASH_SEED"))
        GTEST_SKIP() << "QT_HASH_SEED fixes the seed";
    const TConnectionKey key {0x0A000001, 0xC0A80001, 50000, 445};
    const TConnectionKeyHash first;
    // As another process would draw it.
    QHashSeed::resetRandomGlobalSeed();
    const TConnectionKeyHash second;
    EXPECT_NE(first(key), second(key));
}

} // namespace
