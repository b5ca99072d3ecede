#include "ui/lists/ResourceKeys.h"

#include "platform/ParallelSlices.h"
#include "ui/lists/ResourceCollation.h"
#include "ui/lists/SortKeys.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>

namespace {

constexpr int kWords = TResourceKeys::kWords;
// Ranks a key holds.
constexpr std::size_t kRankWindow = std::size_t(kWords) * 64 / ResourceCollation::kRankBits;
// Items per thread when every item is keyed, and when a batch of new ones is, at least:
// fewer take less time than handing them to another thread.
constexpr std::size_t kAllSlice = 65536;
constexpr std::size_t kBatchSlice = 1024;

void LowerTo(std::atomic<std::size_t>& value, std::size_t to)
{
    for (std::size_t seen = value.load(); to < seen && !value.compare_exchange_weak(seen, to);) {
    }
}

std::vector<int> FirstItems(std::size_t count)
{
    std::vector<int> items(count);
    std::iota(items.begin(), items.end(), 0);
    return items;
}

// ---- by ranks

inline unsigned RankOf(const std::uint16_t* ranks, char16_t unit)
{
    return unit < ResourceCollation::kRankedUnits ? ranks[unit] : 0;
}

// The ranks of text past prefix, kRankWindow of them packed big-endian into words, zero
// padded; shared is lowered to how many of prefix's ranks text starts with. False when a
// unit up to the one after the key is not ranked (a combining mark after the key's last
// unit would change its element).
bool RankKey(QStringView text, std::u16string_view prefix, const std::uint16_t* ranks, std::size_t& shared, std::uint64_t* words)
{
    const char16_t* p = text.utf16();
    const std::size_t n = std::size_t(text.size());
    const std::size_t skip = prefix.size();
    for (std::size_t i = 0, head = std::min(skip, n); i < head; ++i) {
        const unsigned rank = RankOf(ranks, p[i]);
        if (rank == 0)
            return false;
        if (i < shared && rank != prefix[i])
            shared = i;
    }
    shared = std::min(shared, n);
    std::uint64_t key[kWords] = {};
    for (std::size_t i = skip, end = std::min(n, skip + kRankWindow + 1); i < end; ++i) {
        const std::uint64_t rank = RankOf(ranks, p[i]);
        if (rank == 0)
            return false;
        if (i - skip == kRankWindow)
            break;
        const std::size_t bit = (i - skip) * ResourceCollation::kRankBits;
        const std::size_t word = bit / 64;
        const int shift = 64 - int(bit % 64) - ResourceCollation::kRankBits;
        if (shift >= 0) {
            key[word] |= rank << shift;
        } else {
            key[word] |= rank >> -shift;
            key[word + 1] |= rank << (64 + shift);
        }
    }
    std::memcpy(words, key, sizeof key);
    return true;
}

struct TRankKeying {
    bool Keyed;          // every item could be keyed by ranks
    std::size_t Shared;  // how many of the prefix's ranks all of them start with
};

TRankKeying KeyRanksPast(std::span<const int> items, const IItemSource& source, std::u16string_view prefix,
    std::uint64_t* keys, TKeyEntry* entries, std::size_t minPerSlice, std::size_t maxSlices)
{
    const std::uint16_t* ranks = ResourceCollation::Ranks();
    std::atomic<bool> unranked {false};
    std::atomic<std::size_t> common {prefix.size()};
    RunInSlices(items.size(), minPerSlice, maxSlices, [&](std::size_t first, std::size_t last) {
        std::size_t shared = prefix.size();
        for (std::size_t n = first; n < last && !unranked; ++n) {
            const int item = items[n];
            std::uint64_t* words = keys + std::size_t(item) * kWords;
            if (!RankKey(source.GetItem(item).Resource, prefix, ranks, shared, words)) {
                unranked = true;
                return;
            }
            if (entries)
                entries[n] = {words[0], item};
        }
        LowerTo(common, shared);
    });
    return {!unranked, common};
}

// The ranks a few items spread over list start with (up to their first unit without a
// rank): likely what all of them start with.
std::u16string SampledRankPrefix(std::span<const int> list, const IItemSource& source)
{
    constexpr std::size_t kSamples = 64;
    const std::uint16_t* ranks = ResourceCollation::Ranks();
    std::u16string prefix;
    for (const QChar unit : source.GetItem(list[0]).Resource) {
        const unsigned rank = RankOf(ranks, unit.unicode());
        if (rank == 0)
            break;
        prefix.push_back(char16_t(rank));
    }
    const std::size_t step = std::max<std::size_t>(1, list.size() / kSamples);
    for (std::size_t i = step; i < list.size() && !prefix.empty(); i += step) {
        const QString& text = source.GetItem(list[i]).Resource;
        std::size_t k = 0;
        while (k < prefix.size() && k < std::size_t(text.size()) && RankOf(ranks, text[qsizetype(k)].unicode()) == prefix[k])
            ++k;
        prefix.resize(k);
    }
    return prefix;
}

// ---- by collation sort keys

// Sort key bytes from `from` on, as many as the key words hold, as big-endian words, zero
// padded: the words order as the keys do wherever those bytes differ (a key's zero padding
// orders as its end does, see ResourceCollation::SortKey).
void PutSortKey(std::string_view key, std::size_t from, std::uint64_t* words)
{
    unsigned char bytes[kWords * 8] = {};
    if (from < key.size())
        std::memcpy(bytes, key.data() + from, std::min(sizeof bytes, key.size() - from));
    for (int w = 0; w < kWords; ++w)
        words[w] = qFromBigEndian<quint64>(bytes + 8 * w);
}

std::size_t CommonBytes(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    return std::size_t(std::mismatch(a.begin(), a.begin() + std::ptrdiff_t(n), b.begin()).first - a.begin());
}

// Keys items by their sort keys' bytes past prefix; returns how many bytes of prefix every
// one of those sort keys starts with.
std::size_t KeySortKeysPast(std::span<const int> items, const IItemSource& source, std::string_view prefix,
    std::uint64_t* keys, TKeyEntry* entries, std::size_t minPerSlice, std::size_t maxSlices)
{
    std::atomic<std::size_t> common {prefix.size()};
    RunInSlices(items.size(), minPerSlice, maxSlices, [&](std::size_t first, std::size_t last) {
        std::string buffer;
        std::size_t shared = prefix.size();
        for (std::size_t n = first; n < last; ++n) {
            const int item = items[n];
            const std::string_view key = ResourceCollation::SortKey(source.GetItem(item).Resource, buffer);
            if (key.substr(0, shared) != prefix.substr(0, shared))
                shared = CommonBytes(prefix.substr(0, shared), key);
            std::uint64_t* words = keys + std::size_t(item) * kWords;
            PutSortKey(key, prefix.size(), words);
            if (entries)
                entries[n] = {words[0], item};
        }
        LowerTo(common, shared);
    });
    return common;
}

// The sort key bytes the texts of a few items spread over list share.
std::string SampledPrefix(std::span<const int> list, const IItemSource& source)
{
    constexpr std::size_t kSamples = 64;
    std::string buffer;
    std::string prefix(ResourceCollation::SortKey(source.GetItem(list[0]).Resource, buffer));
    const std::size_t step = std::max<std::size_t>(1, list.size() / kSamples);
    for (std::size_t i = step; i < list.size() && !prefix.empty(); i += step)
        prefix.resize(CommonBytes(prefix, ResourceCollation::SortKey(source.GetItem(list[i]).Resource, buffer)));
    return prefix;
}

bool RanksUsable() { return ResourceCollation::Ranks()[u'a'] != 0; }

} // namespace

void TResourceKeys::Clear()
{
    FByRanks = true;
    FRankPrefix = std::u16string();
    FPrefix = std::string();
    FHavePrefix = false;
}

void TResourceKeys::KeyAll(std::span<const int> list, const IItemSource& source, std::uint64_t* keys, TKeyEntry* entries)
{
    if (list.empty())
        return;
    FHavePrefix = true;
    FByRanks = RanksUsable();
    // What every text starts with is skipped, so the key words hold what tells texts apart.
    // It is guessed from a sample and checked as each text is keyed; when a text leaves it
    // sooner (rare), every text is keyed once more past what all do share.
    if (FByRanks) {
        FRankPrefix = SampledRankPrefix(list, source);
        TRankKeying keying = KeyRanksPast(list, source, FRankPrefix, keys, entries, kAllSlice, 8);
        if (keying.Keyed && keying.Shared < FRankPrefix.size()) {
            FRankPrefix.resize(keying.Shared);
            keying = KeyRanksPast(list, source, FRankPrefix, keys, entries, kAllSlice, 8);
        }
        if (keying.Keyed)
            return;
        FByRanks = false;
    }
    KeyAllBySortKeys(list, source, keys, entries);
}

void TResourceKeys::KeyAllBySortKeys(std::span<const int> list, const IItemSource& source, std::uint64_t* keys, TKeyEntry* entries)
{
    FPrefix = SampledPrefix(list, source);
    const std::size_t shared = KeySortKeysPast(list, source, FPrefix, keys, entries, kAllSlice, 8);
    if (shared < FPrefix.size()) {
        FPrefix.resize(shared);
        KeySortKeysPast(list, source, FPrefix, keys, entries, kAllSlice, 8);
    }
}

bool TResourceKeys::KeyMore(std::span<const int> items, const IItemSource& source, std::uint64_t* keys, std::size_t keyed)
{
    if (items.empty())
        return false;
    if (!FHavePrefix) {
        KeyAll(items, source, keys, nullptr);
        return true;
    }
    if (FByRanks) {
        TRankKeying keying = KeyRanksPast(items, source, FRankPrefix, keys, nullptr, kBatchSlice, 4);
        if (keying.Keyed && keying.Shared == FRankPrefix.size())
            return false;
        // A text that leaves the shared ranks sooner: the keys made before skipped too much,
        // so every keyed item is keyed afresh (rare: the shared ranks only ever get fewer).
        const std::vector<int> all = FirstItems(keyed);
        while (keying.Keyed && keying.Shared < FRankPrefix.size()) {
            FRankPrefix.resize(keying.Shared);
            keying = KeyRanksPast(all, source, FRankPrefix, keys, nullptr, kAllSlice, 8);
        }
        if (keying.Keyed)
            return true;
        // A text ranks cannot key: from now on every text is keyed by its sort key.
        FByRanks = false;
        KeyAllBySortKeys(all, source, keys, nullptr);
        return true;
    }
    const std::size_t shared = KeySortKeysPast(items, source, FPrefix, keys, nullptr, kBatchSlice, 4);
    if (shared == FPrefix.size())
        return false;
    FPrefix.resize(shared);
    KeySortKeysPast(FirstItems(keyed), source, FPrefix, keys, nullptr, kAllSlice, 8);
    return true;
}
