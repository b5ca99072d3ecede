#pragma once
// The order of resource texts in the lists: the user's locale's collation with case
// ignored (ICU's), as the lists' users know it from other report lists, where Ё goes with
// Е and not after Я. Given both as a comparison and as sort keys, bytes whose order is the
// comparison's for every pair of texts, so a sort by keys and a merge by comparisons agree.
#include <QStringView>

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

} // namespace ResourceCollation
