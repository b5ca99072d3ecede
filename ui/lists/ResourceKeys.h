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
    // (when given, one per listed item) its first word.
    void KeyAll(std::span<const int> list, const IItemSource& source, std::uint64_t* keys, TKeyEntry* entries);
    // Keys more items among keyed ones (keyed: how many items the words hold); true when
    // the words of every keyed item changed.
    bool KeyMore(std::span<const int> items, const IItemSource& source, std::uint64_t* keys, std::size_t keyed);

private:
    // Every listed item keyed from collation sort keys, the shared bytes found afresh.
    void KeyAllBySortKeys(std::span<const int> list, const IItemSource& source, std::uint64_t* keys, TKeyEntry* entries);

    bool FByRanks = true;
    std::u16string FRankPrefix;  // by ranks: the ranks every keyed text starts with
    std::string FPrefix;         // by sort keys: the bytes every keyed text's key starts with
    bool FHavePrefix = false;
};
