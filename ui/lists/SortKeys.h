#pragma once
// The sort orders of the event lists: key comparers, and the kept sort keys that sort a
// million rows and merge new items among them without reading the rows' items.
#include "capture/VestrelItem.h"
#include "platform/LargeBlocks.h"
#include "ui/lists/ResourceKeys.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

// The items a view shows: indices 0..Count()-1, oldest first.
class IItemSource {
public:
    virtual ~IItemSource() = default;
    virtual int Count() const = 0;
    virtual const TVestrelItem& GetItem(int index) const = 0;
};

// Key comparers: negative, zero or positive as a sorts before, equal to or after b.
using TItemComparer = int (*)(const TVestrelItem& a, const TVestrelItem& b);
int CompareItemsByTime(const TVestrelItem& a, const TVestrelItem& b);
int CompareItemsBySource(const TVestrelItem& a, const TVestrelItem& b);
int CompareItemsByDest(const TVestrelItem& a, const TVestrelItem& b);
int CompareItemsByAction(const TVestrelItem& a, const TVestrelItem& b);
int CompareItemsByResource(const TVestrelItem& a, const TVestrelItem& b);

// Sorts item indices by key, ties broken by the index, the whole order reversed when
// descending. When keep is the length of an already sorted prefix, only the rest is
// sorted and merged in: the same result as a full sort.
void SortIndexList(std::vector<int>& list, const IItemSource& source, TItemComparer comparer,
    bool ascending, std::size_t sortedPrefix = 0);

// Storage from AllocateLargeBlock: for the sorted rows, read at random by the merge.
template <typename T>
struct TLargeBlockAllocator {
    using value_type = T;
    TLargeBlockAllocator() = default;
    template <typename U>
    TLargeBlockAllocator(const TLargeBlockAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateLargeBlock(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { FreeLargeBlock(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const TLargeBlockAllocator<U>&) const { return true; }
};
// Item indices in row order.
using TRowList = std::vector<int, TLargeBlockAllocator<int>>;

// Key words on cache-line boundaries, so a key of four words never straddles two lines.
// Growing copies the words in one block (a vector with its own allocator constructs and
// moves them one by one).
class TKeyWords {
public:
    TKeyWords() = default;
    TKeyWords(const TKeyWords&) = delete;
    TKeyWords& operator=(const TKeyWords&) = delete;
    TKeyWords(TKeyWords&& other) noexcept { Take(other); }
    TKeyWords& operator=(TKeyWords&& other) noexcept
    {
        if (this != &other) {
            Free();
            Take(other);
        }
        return *this;
    }
    ~TKeyWords() { Free(); }

    std::uint64_t* data() { return FData; }
    const std::uint64_t* data() const { return FData; }
    std::size_t size() const { return FSize; }
    std::uint64_t& operator[](std::size_t i) { return FData[i]; }
    const std::uint64_t& operator[](std::size_t i) const { return FData[i]; }
    // New words are zero; growth leaves room for half as many again.
    void resize(std::size_t n);
    void assign(std::size_t n, std::uint64_t value);
    void reserve(std::size_t n);

private:
    void Grow(std::size_t capacity);
    void Free();
    void Take(TKeyWords& other);
    std::uint64_t* FData = nullptr;
    std::size_t FSize = 0;
    std::size_t FCapacity = 0;
};

// The sort keys of a source's items, kept in item order so new items are placed among
// sorted rows without reading the items the rows show: the number a numeric comparer
// orders by, or for Resource what the text's first characters weigh in the user's collation
// (see ResourceKeys.h). Texts whose key words are equal are told apart by the comparer.
class TSortKeys {
public:
    // Key words per item: one for the numeric comparers, four for Resource.
    static constexpr int kResourceWords = TResourceKeys::kWords;
    // An item's index with its first key word.
    using TEntry = TKeyEntry;

    // Drops the keys, keeping the comparer (the source was emptied).
    void Clear();
    // Sorts the items listed by the comparer, ties by index, ascending, keying them.
    void SortAll(int* rows, std::size_t count, const IItemSource& source, TItemComparer comparer);
    // list[0..sorted) is in the order SortAll gives; the indices after it (all of them
    // newer than any before) are merged in, in one pass: keyed, sorted, placed by a walk
    // along the fence and a few key reads each, the old rows moved once.
    void Merge(TRowList& list, std::size_t sorted, const IItemSource& source);
    TItemComparer Comparer() const { return FComparer; }
    std::size_t BytesPerItem() const { return std::size_t(FWords) * sizeof(std::uint64_t); }

private:
    // Keys the given items; true when the keys of every keyed item changed with them.
    bool KeyItems(const IItemSource& source, const std::vector<int>& items);
    // Merge for keys of Words words, once the new items are keyed.
    template <int Words>
    void MergeKeyed(TRowList& list, std::size_t sorted, const IItemSource& source);
    // The order of two items whose first key words are equal: the other words, the texts,
    // the indices.
    bool RunLess(int a, int b, const IItemSource& source) const;

    TItemComparer FComparer = nullptr;
    int FWords = 0;
    TKeyWords FKeys;  // FWords per item, item order
    TResourceKeys FResources;  // how Resource texts are keyed
    // A merge's working lists, kept from batch to batch: allocated and given back for each,
    // they made the allocator sweep up every small block freed since the last batch.
    std::vector<int> FBatch;
    std::vector<TEntry> FEntries, FSpare;
    std::vector<std::size_t> FAt, FLeft;
    std::vector<int> FProbe;
    // The fence of the merge: some of the sorted rows (every so many when built) with
    // their key words in row order, so each new item's stretch of rows is found without
    // reading keys all over the table. Kept from merge to merge, its rows' places moved
    // along; valid for FFenceRows sorted rows. Built afresh after any other change of
    // the rows or of the keys.
    template <int Words>
    void BuildFence(const int* rows, std::size_t count);
    std::vector<std::uint64_t> FFenceKeys;
    std::vector<std::uint64_t> FFenceFirst;  // the first key words alone, for the walk
    std::vector<int> FFenceItems;
    std::vector<std::size_t> FFencePos;
    std::size_t FFenceRows = 0;
    bool FFenceValid = false;
};
