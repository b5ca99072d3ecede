#pragma once
// The resource each SMB connection named last. An error reply names nothing; on a network
// where several clients work at once the event before it is often another client's, so the
// reply takes the name its own connection used last instead.
#include "capture/CaptureEvent.h"

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <unordered_map>

// One connection, seen from the requesting side: the client's address and port, then the
// server's. A request and the reply that answers it give the same key.
struct TConnectionKey {
    IP4 ClientIP = 0;
    IP4 ServerIP = 0;
    std::uint16_t ClientPort = 0;
    std::uint16_t ServerPort = 0;

    // A failed reply travels from the server; everything else is read as sent by the client.
    static TConnectionKey Of(const TCaptureEvent& record);
    bool operator==(const TConnectionKey&) const = default;
};

// Seeded per process: keys come from packets, which anyone on the network can shape so
// that a fixed hash puts them all on one bucket. A map keeps the seed it was made with.
struct TConnectionKeyHash {
    explicit TConnectionKeyHash(std::size_t seed = QHashSeed::globalSeed())
        : Seed(seed)
    {
    }
    std::size_t operator()(const TConnectionKey& key) const noexcept;

    std::size_t Seed;
};

class TConnectionResources {
public:
    // The resource last remembered for the connection; empty when it named none yet.
    QString Latest(const TConnectionKey& key) const;
    // An empty resource changes nothing.
    void Remember(const TConnectionKey& key, const QString& resource);
    void Clear();
    std::size_t Size() const { return FLatest.size(); }

    // Connections end without a word to the capture (only SMB messages are seen): the
    // oldest half is forgotten once this many are held.
    static constexpr std::size_t kMaxConnections = 16384;

private:
    struct TLatest {
        QString Resource;
        std::uint64_t Order = 0;
    };
    std::unordered_map<TConnectionKey, TLatest, TConnectionKeyHash> FLatest;
    std::uint64_t FOrder = 0;
};
