/*
 * Runs a constraint set over the live list, copying each matching item and recording its live
 * index twice: in an ascending vector for FoundItems and in a bitset for IsFoundItem. These marks
 * are file-level state that FindItems, IsFoundItem and ClearFoundItems share. TFoundItemsKeeper
 * drops them whenever the live list is cleared.
 */
#include "filtering/FindItems.h"

#include "platform/Errors.h"

#include <cstdint>

TItemConstraints* FindConstraints = nullptr;
std::function<void()> OnFoundItemsChanged;

namespace {

std::unique_ptr<std::vector<int>> Marks;
// One bit per live index up to the highest mark, kept with Marks.
std::vector<std::uint64_t> MarkBits;

void AddMark(int index)
{
    Marks->push_back(index);
    // The bitset grows only up to the highest mark. For example, index 130 lands in word 2, bit 2.
    const size_t word = size_t(index) / 64;
    if (word >= MarkBits.size())
        MarkBits.resize(word + 1, 0);
    MarkBits[word] |= std::uint64_t(1) << (index % 64);
}

} // namespace

const std::vector<int>* FoundItems()
{
    return Marks.get();
}

TFoundItemList FindItems(const CMonitoringSvc& Source, const TItemConstraints& Constraints)
{
    // Old marks go first. After this line FoundItems is non-null until the next clear, even when
    // nothing matches.
    ClearFoundItems();
    Marks = std::make_unique<std::vector<int>>();
    MarkBits.reserve(size_t(Source.Count()) / 64 + 1);
    TFoundItemList result;
    const int count = Source.Count();
    for (int i = 0; i < count; ++i) {
        const TVestrelItem& item = *Source.GetItem(i);
        if (Constraints.Match(item)) {
            // The copy is made before the mark. If CreateCopy throws, this item stays unmarked and
            // the earlier marks remain.
            result.push_back(TVestrelItem::CreateCopy(item));
            AddMark(i);
        }
    }
    if (OnFoundItemsChanged)
        OnFoundItemsChanged();
    return result;
}

TFoundItemList FindItems(const CMonitoringSvc& Source)
{
    if (!FindConstraints)
        throw Exception("No find constraints");
    return FindItems(Source, *FindConstraints);
}

bool IsFoundItem(int Index)
{
    // Negative indices, and indices past the highest word, are never found.
    if (Index < 0 || size_t(Index) / 64 >= MarkBits.size())
        return false;
    return (MarkBits[size_t(Index) / 64] >> (Index % 64)) & 1;
}

void ClearFoundItems()
{
    Marks.reset();
    MarkBits.clear();
    MarkBits.shrink_to_fit();
}

TFoundItemsKeeper::TFoundItemsKeeper(CMonitoringSvc& Source)
    : FSource(Source)
{
    FSource.AddListener(this);
}

TFoundItemsKeeper::~TFoundItemsKeeper()
{
    FSource.RemoveListener(this);
}
