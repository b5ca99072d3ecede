#pragma once
// The order of resource texts in the lists: the user's locale's collation with case
// ignored (ICU's), as the lists' users know it from other report lists, where Ё goes with
// Е and not after Я. Given both as a comparison and as sort keys, bytes whose order is the
// comparison's for every pair of texts, so a sort by keys and a merge by comparisons agree.
#include <QStringView>

#include <cstdint>
#include <string>
#include <string_view>

namespace ResourceCollation {

// Negative, zero or positive as a sorts before, equal to or after b.
int Compare(QStringView a, QStringView b);

// The sort key of text, kept in buffer: compared byte by byte as unsigned, it orders as
// Compare orders. A key ends with a zero byte and holds none before it, so of two keys
// where one is the start of the other, the shorter is the smaller, and zero bytes added to
// a key's end do not change its order among other keys.
std::string_view SortKey(QStringView text, std::string& buffer);

// Code units below kRankedUnits (Latin, Greek, Cyrillic, digits and signs) that weigh as
// one element of their own at the collation's first level wherever they stand (no
// expansion into several letters, no contraction with anything but combining marks, never
// ignored), with their place in its first-level order: their rank, from 1, equal for
// letters that differ only by case or accent. Every other code unit has rank 0. Of two texts made of ranked units (none
// followed by a combining mark), the one whose ranks come first, unit by unit, sorts
// first; equal ranks leave it to Compare. Ranks fit in kRankBits bits.
constexpr char16_t kRankedUnits = 0x500;
constexpr int kRankBits = 10;
// kRankedUnits ranks; all 0 when the collation does not order texts that way (one that
// ignores signs or reads digits as numbers).
const std::uint16_t* Ranks();

} // namespace ResourceCollation
