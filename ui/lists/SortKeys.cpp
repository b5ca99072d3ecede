#include "ui/lists/SortKeys.h"

#include "net/Addresses.h"
#include "platform/ParallelSlices.h"
#include "ui/lists/ResourceCollation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>

namespace {

template <typename T>
int Order(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

// Times in the same millisecond are equal: "less than a millisecond apart" would not be
// transitive, and a sort needs a strict weak ordering.
int CompareItemsByTime(const TVestrelItem& a, const TVestrelItem& b)
{
    constexpr double kMillisecondsPerDay = 86400000.0;
    return Order(std::floor(a.Time * kMillisecondsPerDay), std::floor(b.Time * kMillisecondsPerDay));
}

int CompareItemsBySource(const TVestrelItem& a, const TVestrelItem& b) { return CompareIP(a.SourceIP, b.SourceIP); }

int CompareItemsByDest(const TVestrelItem& a, const TVestrelItem& b) { return CompareIP(a.DestIP, b.DestIP); }

int CompareItemsByAction(const TVestrelItem& a, const TVestrelItem& b)
{
    return Order(static_cast<int>(a.Action), static_cast<int>(b.Action));
}

// By the user's collation, case ignored (see ResourceCollation.h).
int CompareItemsByResource(const TVestrelItem& a, const TVestrelItem& b)
{
    return ResourceCollation::Compare(a.Resource, b.Resource);
}

namespace {

// The key of a numeric comparer as one unsigned number, ordered as the comparer orders.
using TNumericKey = std::uint64_t (*)(const TVestrelItem&);

TNumericKey NumericKeyOf(TItemComparer comparer)
{
    if (comparer == CompareItemsByTime)
        return [](const TVestrelItem& i) {
            return std::uint64_t(std::int64_t(std::floor(i.Time * 86400000.0))) ^ (std::uint64_t(1) << 63);
        };
    if (comparer == CompareItemsBySource)
        return [](const TVestrelItem& i) { return std::uint64_t(i.SourceIP); };
    if (comparer == CompareItemsByDest)
        return [](const TVestrelItem& i) { return std::uint64_t(i.DestIP); };
    if (comparer == CompareItemsByAction)
        return [](const TVestrelItem& i) { return std::uint64_t(i.Action); };
    return nullptr;
}

} // namespace

void TSortKeys::Clear()
{
    // Given back, not kept: a million keys are megabytes an unsorted list has no use for.
    FKeys = decltype(FKeys)();
    FBatch = {};
    FEntries = {};
    FSpare = {};
    FAt = {};
    FLeft = {};
    FProbe = {};
    FFenceKeys = {};
    FFenceFirst = {};
    FFenceItems = {};
    FFencePos = {};
    FFenceValid = false;
    FResources.Clear();
}

namespace {

// Items per thread of a sort's passes, at least.
constexpr std::size_t kSortSlice = 65536;
// New items per thread of a merge's search, at least: fewer take less time than handing
// them to another thread.
constexpr std::size_t kPlaceSlice = 1024;

} // namespace

bool TSortKeys::KeyItems(const IItemSource& source, const std::vector<int>& items)
{
    int top = -1;
    for (int i : items)
        top = std::max(top, i);
    if (FKeys.size() < std::size_t(top + 1) * std::size_t(FWords))
        FKeys.resize(std::size_t(top + 1) * std::size_t(FWords));
    if (FWords == 1) {
        const TNumericKey key = NumericKeyOf(FComparer);
        for (int i : items)
            FKeys[std::size_t(i)] = key(source.GetItem(i));
        return false;
    }
    return FResources.KeyMore(std::span<const int>(items), source, FKeys.data(), FKeys.size() / std::size_t(FWords));
}

namespace {

// Runs work(first, last) over [0, count) in a few slices on the pool's threads (the
// caller's among them); small counts stay on the caller's thread.
template <typename Work>
void InSlices(std::size_t count, Work work)
{
    RunInSlices(count, kSortSlice, 8, work);
}

using TRadixEntry = TSortKeys::TEntry;

// Orders entries by Key, keeping the order of equal keys: byte by byte from the lowest,
// skipping bytes every key shares.
void RadixSort(std::vector<TRadixEntry>& entries, std::vector<TRadixEntry>& spare)
{
    spare.resize(entries.size());
    std::size_t counts[8][256] = {};
    for (const TRadixEntry& e : entries)
        for (int b = 0; b < 8; ++b)
            ++counts[b][(e.Key >> (8 * b)) & 0xFF];
    for (int b = 0; b < 8; ++b) {
        std::size_t* count = counts[b];
        if (std::any_of(count, count + 256, [&](std::size_t c) { return c == entries.size(); }))
            continue;
        std::size_t at = 0;
        for (int d = 0; d < 256; ++d) {
            const std::size_t c = count[d];
            count[d] = at;
            at += c;
        }
        for (const TRadixEntry& e : entries)
            spare[count[(e.Key >> (8 * b)) & 0xFF]++] = e;
        entries.swap(spare);
    }
}

} // namespace

bool TSortKeys::RunLess(int a, int b, const IItemSource& source) const
{
    if (FWords > 1) {
        const std::uint64_t* p = &FKeys[std::size_t(a) * std::size_t(FWords)];
        const std::uint64_t* q = &FKeys[std::size_t(b) * std::size_t(FWords)];
        for (int w = 1; w < FWords; ++w)
            if (p[w] != q[w])
                return p[w] < q[w];
        const int r = FComparer(source.GetItem(a), source.GetItem(b));
        if (r != 0)
            return r < 0;
    }
    return a < b;
}

void TSortKeys::SortAll(int* rows, std::size_t count, const IItemSource& source, TItemComparer comparer)
{
    const std::span<int> list(rows, count);
    Clear();
    FComparer = comparer;
    FWords = !comparer ? 0 : NumericKeyOf(comparer) ? 1 : kResourceWords;
    if (!comparer || list.empty())
        return;
    int top = 0;
    for (int i : list)
        top = std::max(top, i);
    // Room for a quarter more items, so the batches that follow a sort do not copy every
    // key (pages not written to cost nothing).
    const std::size_t keyWords = std::size_t(top + 1) * std::size_t(FWords);
    FKeys.reserve(keyWords + keyWords / 4);
    FKeys.assign(keyWords, 0);
    const std::size_t n = list.size();
    std::vector<TRadixEntry> entries(n);
    if (FWords == 1) {
        const TNumericKey key = NumericKeyOf(FComparer);
        InSlices(n, [&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i) {
                const int index = list[i];
                const std::uint64_t k = key(source.GetItem(index));
                FKeys[std::size_t(index)] = k;
                entries[i] = {k, index};
            }
        });
    } else {
        FResources.KeyAll(list, source, FKeys.data(), entries.data());
    }
    std::vector<TRadixEntry> spare;
    RadixSort(entries, spare);
    // Runs of one first key word: the other words, then the texts themselves, then the
    // index. Each slice starts at the first run that begins in it.
    InSlices(n, [&](std::size_t first, std::size_t last) {
        std::size_t i = first;
        while (i > 0 && i < n && entries[i].Key == entries[i - 1].Key)
            ++i;
        while (i < last) {
            std::size_t j = i + 1;
            while (j < n && entries[j].Key == entries[i].Key)
                ++j;
            if (j - i > 1)
                std::sort(entries.begin() + std::ptrdiff_t(i), entries.begin() + std::ptrdiff_t(j),
                    [&](const TRadixEntry& a, const TRadixEntry& b) { return RunLess(a.Index, b.Index, source); });
            i = j;
        }
    });
    for (std::size_t i = 0; i < n; ++i)
        list[i] = entries[i].Index;
}

void TKeyWords::Grow(std::size_t capacity)
{
    auto* data = static_cast<std::uint64_t*>(AllocateLargeBlock(capacity * sizeof(std::uint64_t)));
    if (FSize > 0)
        std::memcpy(data, FData, FSize * sizeof(std::uint64_t));
    Free();
    FData = data;
    FCapacity = capacity;
}

void TKeyWords::Free()
{
    FreeLargeBlock(FData, FCapacity * sizeof(std::uint64_t));
    FData = nullptr;
    FCapacity = 0;
}

void TKeyWords::Take(TKeyWords& other)
{
    FData = std::exchange(other.FData, nullptr);
    FSize = std::exchange(other.FSize, 0);
    FCapacity = std::exchange(other.FCapacity, 0);
}

void TKeyWords::reserve(std::size_t n)
{
    if (n > FCapacity) {
        const std::size_t size = FSize;
        Grow(n);
        FSize = size;
    }
}

void TKeyWords::resize(std::size_t n)
{
    if (n > FCapacity)
        reserve(std::max(n, FCapacity + FCapacity / 2));
    if (n > FSize)
        std::memset(FData + FSize, 0, (n - FSize) * sizeof(std::uint64_t));
    FSize = n;
}

void TKeyWords::assign(std::size_t n, std::uint64_t value)
{
    FSize = 0;
    reserve(n);
    std::fill(FData, FData + n, value);
    FSize = n;
}

namespace {

// Sorted rows apart in a merge's fence.
constexpr std::size_t kFenceStep = 16;

// The order of a row's key words to a new item's: negative when the row goes before it,
// positive after, zero when the comparer must tell (never for one word: the number is all
// of the key, and a new item goes after every row it ties with, having the greater index).
template <int Words>
inline int KeyOrder(const std::uint64_t* rowKey, const std::uint64_t* newKey)
{
    for (int w = 0; w < Words; ++w)
        if (rowKey[w] != newKey[w])
            return rowKey[w] < newKey[w] ? -1 : 1;
    return Words == 1 ? -1 : 0;
}

// Row a (among the sorted rows) goes before new item b: by the key words, then the
// comparer; a new item goes after every row it ties with, having the greater index.
template <int Words>
inline bool RowBefore(const std::uint64_t* rowKey, int a, const std::uint64_t* newKey, int b, const IItemSource& source,
    TItemComparer comparer)
{
    for (int w = 0; w < Words; ++w)
        if (rowKey[w] != newKey[w])
            return rowKey[w] < newKey[w];
    return Words == 1 || comparer(source.GetItem(a), source.GetItem(b)) <= 0;
}

} // namespace

template <int Words>
void TSortKeys::BuildFence(const int* rows, std::size_t count)
{
    const std::size_t fences = (count + kFenceStep - 1) / kFenceStep;
    FFenceKeys.resize(fences * Words);
    FFenceFirst.resize(fences);
    FFenceItems.resize(fences);
    FFencePos.resize(fences);
    const std::uint64_t* keys = FKeys.data();
    // The key reads do not wait on each other: read ahead.
    constexpr std::size_t kAhead = 16;
    for (std::size_t c = 0; c < fences; ++c) {
        if (c + kAhead < fences)
            __builtin_prefetch(keys + std::size_t(rows[(c + kAhead) * kFenceStep]) * Words);
        const int item = rows[c * kFenceStep];
        std::memcpy(&FFenceKeys[c * Words], keys + std::size_t(item) * Words, Words * sizeof(std::uint64_t));
        FFenceFirst[c] = FFenceKeys[c * Words];
        FFenceItems[c] = item;
        FFencePos[c] = c * kFenceStep;
    }
    FFenceRows = count;
    FFenceValid = true;
}

template <int Words>
void TSortKeys::MergeKeyed(TRowList& list, std::size_t sorted, const IItemSource& source)
{
    std::vector<int>& batch = FBatch;
    const std::size_t k = batch.size();
    const std::uint64_t* keys = FKeys.data();
    const TItemComparer comparer = FComparer;
    auto keyOf = [keys](int item) { return keys + std::size_t(item) * Words; };
    {
        // By the first key word in a radix pass, then runs of one first word by the rest.
        std::vector<TRadixEntry>& entries = FEntries;
        entries.resize(k);
        for (std::size_t j = 0; j < k; ++j)
            entries[j] = {keyOf(batch[j])[0], batch[j]};
        RadixSort(entries, FSpare);
        if (Words > 1) {
            auto less = [&](const TRadixEntry& x, const TRadixEntry& y) {
                const std::uint64_t* p = keyOf(x.Index);
                const std::uint64_t* q = keyOf(y.Index);
                for (int w = 1; w < Words; ++w)
                    if (p[w] != q[w])
                        return p[w] < q[w];
                const int r = comparer(source.GetItem(x.Index), source.GetItem(y.Index));
                return r != 0 ? r < 0 : x.Index < y.Index;
            };
            for (std::size_t i = 0; i < k;) {
                std::size_t e = i + 1;
                while (e < k && entries[e].Key == entries[i].Key)
                    ++e;
                if (e - i > 1)
                    std::sort(entries.begin() + std::ptrdiff_t(i), entries.begin() + std::ptrdiff_t(e), less);
                i = e;
            }
        }
        for (std::size_t j = 0; j < k; ++j)
            batch[j] = entries[j].Index;
    }
    const int* rows = list.data();
    std::vector<std::size_t>& at = FAt;
    at.resize(k);
    auto before = [&](const std::uint64_t* rowKey, int row, int item) {
        return RowBefore<Words>(rowKey, row, keyOf(item), item, source, comparer);
    };
    if (sorted == 0 || before(keyOf(rows[sorted - 1]), rows[sorted - 1], batch[0])) {
        // New items past every row (the usual case when sorted by time) need no search.
        std::fill(at.begin(), at.end(), sorted);
    } else {
        // The fence is kept from merge to merge; built afresh after any other change of
        // the rows and when its stretches have grown to twice their length on average.
        if (!FFenceValid || FFenceRows != sorted || sorted > 2 * kFenceStep * FFenceItems.size())
            BuildFence<Words>(rows, sorted);
        const std::size_t fences = FFenceItems.size();
        const std::uint64_t* fence = FFenceKeys.data();
        const std::uint64_t* fenceFirst = FFenceFirst.data();
        const int* fenceItems = FFenceItems.data();
        const std::size_t* fencePos = FFencePos.data();
        std::vector<std::size_t>& left = FLeft;
        std::vector<int>& probe = FProbe;
        left.resize(k);
        probe.resize(k);
        auto place = [&](std::size_t j0, std::size_t j1) {
            // The new items are sorted too, so one walk along the fence finds each one's
            // stretch of rows: fence rows before c go before it, fence row c does not.
            std::size_t c = 0;
            for (std::size_t n = fences; n > 0;) {
                const std::size_t half = n / 2;
                if (before(fence + (c + half) * Words, fenceItems[c + half], batch[j0])) {
                    c += half + 1;
                    n -= half + 1;
                } else {
                    n = half;
                }
            }
            for (std::size_t j = j0; j < j1; ++j) {
                const int item = batch[j];
                const std::uint64_t first = keyOf(item)[0];
                while (c < fences && (fenceFirst[c] < first || (fenceFirst[c] == first && before(fence + c * Words, fenceItems[c], item))))
                    ++c;
                at[j] = c == 0 ? 0 : fencePos[c - 1] + 1;
                left[j] = (c == fences ? sorted : fencePos[c]) - at[j];
            }
            // Inside the stretches the searches step together, a level at a time, so the
            // reads of one level overlap instead of waiting on each other.
            bool more = true;
            auto step = [&](std::size_t j, bool rowBefore) {
                const std::size_t half = left[j] / 2;
                if (rowBefore) {
                    at[j] += half + 1;
                    left[j] -= half + 1;
                } else {
                    left[j] = half;
                }
                more = more || left[j] > 0;
            };
            std::vector<std::size_t> ties;
            std::vector<const TVestrelItem*> tieRows;
            while (more) {
                more = false;
                for (std::size_t j = j0; j < j1; ++j)
                    if (left[j] > 0)
                        __builtin_prefetch(rows + at[j] + left[j] / 2);
                for (std::size_t j = j0; j < j1; ++j)
                    if (left[j] > 0) {
                        probe[j] = rows[at[j] + left[j] / 2];
                        __builtin_prefetch(keyOf(probe[j]));
                    }
                for (std::size_t j = j0; j < j1; ++j) {
                    if (left[j] == 0)
                        continue;
                    const int order = KeyOrder<Words>(keyOf(probe[j]), keyOf(batch[j]));
                    if (order == 0)
                        ties.push_back(j);
                    else
                        step(j, order < 0);
                }
                if (ties.empty())
                    continue;
                // Rows whose key words tie are told apart by the comparer. Their items lie
                // all over memory, so each item and then its text is read ahead for all of
                // them before any is compared.
                tieRows.clear();
                for (const std::size_t j : ties) {
                    tieRows.push_back(&source.GetItem(probe[j]));
                    __builtin_prefetch(tieRows.back());
                }
                for (const TVestrelItem* row : tieRows)
                    __builtin_prefetch(row->Resource.constData());
                for (std::size_t n = 0; n < ties.size(); ++n)
                    step(ties[n], comparer(*tieRows[n], source.GetItem(batch[ties[n]])) <= 0);
                ties.clear();
            }
        };
        // Searches of a few thousand items go faster on a few threads.
        RunInSlices(k, kPlaceSlice, 4, place);
        // The fence rows move down by the new items that go before them.
        std::size_t* pos = FFencePos.data();
        for (std::size_t c = 0, j = 0; c < fences; ++c) {
            while (j < k && at[j] <= pos[c])
                ++j;
            pos[c] += j;
        }
    }
    FFenceRows = sorted + k;
    // One pass from the end: each run of old rows moves once, by the number of new items
    // that go before it.
    std::size_t end = sorted;
    int* out = list.data();
    for (std::size_t j = k; j-- > 0;) {
        const std::size_t p = at[j];
        std::memmove(out + p + j + 1, out + p, (end - p) * sizeof(int));
        out[p + j] = batch[j];
        end = p;
    }
}

void TSortKeys::Merge(TRowList& list, std::size_t sorted, const IItemSource& source)
{
    if (!FComparer || sorted >= list.size())
        return;
    std::vector<int>& batch = FBatch;
    batch.assign(list.begin() + std::ptrdiff_t(sorted), list.end());
    const std::size_t words = std::size_t(FWords);
    int top = -1;
    for (int i : batch)
        top = std::max(top, i);
    if (FKeys.size() < std::size_t(top + 1) * words)
        FKeys.resize(std::size_t(top + 1) * words);
    // Keying afresh changes every key, the fence's among them.
    if (KeyItems(source, batch))
        FFenceValid = false;
    if (FWords == 1)
        MergeKeyed<1>(list, sorted, source);
    else
        MergeKeyed<kResourceWords>(list, sorted, source);
}

void SortIndexList(std::vector<int>& list, const IItemSource& source, TItemComparer comparer,
    bool ascending, std::size_t sortedPrefix)
{
    if (!comparer)
        return;
    auto before = [&](int i1, int i2) {
        int r = comparer(source.GetItem(i1), source.GetItem(i2));
        if (r == 0)
            r = Order(i1, i2);
        return ascending ? r < 0 : r > 0;
    };
    sortedPrefix = std::min(sortedPrefix, list.size());
    const bool keyed = comparer == CompareItemsByTime || comparer == CompareItemsBySource
        || comparer == CompareItemsByDest || comparer == CompareItemsByAction || comparer == CompareItemsByResource;
    if (sortedPrefix == 0) {
        if (keyed) {
            TSortKeys keys;
            keys.SortAll(list.data(), list.size(), source, comparer);
            if (!ascending)
                std::reverse(list.begin(), list.end());
        } else {
            std::sort(list.begin(), list.end(), before);
        }
        return;
    }
    // New indices after a sorted run: sort them, then place each by binary search, so a
    // batch costs a few comparisons per new item and one pass of copying.
    std::sort(list.begin() + std::ptrdiff_t(sortedPrefix), list.end(), before);
    std::vector<int> merged;
    merged.reserve(list.size());
    auto from = list.begin();
    const auto sortedEnd = list.begin() + std::ptrdiff_t(sortedPrefix);
    for (auto added = sortedEnd; added != list.end(); ++added) {
        auto at = std::upper_bound(from, sortedEnd, *added, before);
        merged.insert(merged.end(), from, at);
        merged.push_back(*added);
        from = at;
    }
    merged.insert(merged.end(), from, sortedEnd);
    list.swap(merged);
}
