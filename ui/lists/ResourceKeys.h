#pragma once
// The kept sort keys of resource texts: four words per item that order as the user's
// collation orders the texts wherever the words differ (equal words leave it to the
// comparer). Most texts are keyed from their characters' ranks in the collation's first
// level, 25 to a key past the characters every text shares; once a text turns up that
// ranks cannot key (a character outside the ranked ones, a combining mark), every text is
// keyed from the bytes of its collation sort key instead, past the bytes all keys share.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class IItemSource;

// An item's index with its first key word.
struct TKeyEntry {
    std::uint64_t Key;
    int Index;
};

class TResourceKeys {
public:
    static constexpr int kWords = 4;

    void Clear();
    // Keys the listed items afresh: keys gets each one's words at kWords * index, entries
    // (one per listed item) its first word.
    void KeyAll(std::span<const int> list, const IItemSource& source, std::uint64_t* keys, TKeyEntry* entries);
    // Keys more items among keyed ones (keyed: how many items the words hold); true when
    // the words of every keyed item changed.
    bool KeyMore(std::span<const int> items, const IItemSource& source, std::uint64_t* keys, std::size_t keyed);

private:
    // Keys items past the shared start; false when one cannot be keyed that way. The
    // shared start is shortened to what every keyed text has, keying all afresh.
    bool KeyByRanks(std::span<const int> items, const IItemSource& source, std::uint64_t* keys, TKeyEntry* entries,
        std::size_t minPerSlice, std::size_t maxSlices);
    std::size_t KeyBySortKeys(std::span<const int> items, const IItemSource& source, std::uint64_t* keys,
        TKeyEntry* entries, std::size_t minPerSlice, std::size_t maxSlices) const;
    // Every item in list keyed from collation sort keys, the shared bytes found afresh.
    void KeyAllBySortKeys(std::span<const int> list, const IItemSource& source, std::uint64_t* keys, TKeyEntry* entries);

    bool FByRanks = true;
    std::u16string FRankPrefix;  // by ranks: the ranks every keyed text starts with
    std::string FPrefix;         // by sort keys: the bytes every keyed text's key starts with
    bool FHavePrefix = false;
};
