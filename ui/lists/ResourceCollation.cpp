#include "ui/lists/ResourceCollation.h"

#include <QLocale>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>
#include <new>
#include <stdexcept>

namespace {

using ResourceCollation::kRankBits;
using ResourceCollation::kRankedUnits;

struct TCollatorClose {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using TCollator = std::unique_ptr<UCollator, TCollatorClose>;

// The collation of the user's locale at secondary strength: letters and their accents
// count, case does not. Opened once for the run, so every key made compares with every
// other; an unknown locale falls back to the root collation.
const UCollator& UserCollator()
{
    static const TCollator collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        TCollator opened(ucol_open(QLocale::system().name().toUtf8().constData(), &status));
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            opened.reset(ucol_open("", &status));
        }
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("The text collation cannot be opened: ") + u_errorName(status));
        ucol_setStrength(opened.get(), UCOL_SECONDARY);
        return opened;
    }();
    return *collator;
}

// Each thread compares and keys with a copy of its own: the sorts and merges work on
// several threads at once, and a copy shares the collation's tables.
const UCollator* ThreadCollator()
{
    thread_local const TCollator copy = [] {
        UErrorCode status = U_ZERO_ERROR;
        TCollator cloned(ucol_clone(&UserCollator(), &status));
        if (U_FAILURE(status)) {
            if (status == U_MEMORY_ALLOCATION_ERROR)
                throw std::bad_alloc();
            throw std::runtime_error(std::string("The text collation cannot be copied: ") + u_errorName(status));
        }
        return cloned;
    }();
    return copy.get();
}

const UChar* Units(QStringView text) { return reinterpret_cast<const UChar*>(text.utf16()); }

struct TSetClose {
    void operator()(USet* set) const { uset_close(set); }
};

// The code units of the table's range that weigh as one element each at the first level.
std::vector<UChar> SingleElementUnits(const UCollator& collator)
{
    std::vector<UChar> units;
    std::vector<bool> excluded(kRankedUnits, false);
    // A contraction may make a unit collate apart from its own element. Every unit of a
    // text keyed by ranks, up to the unit after the key, has a rank, so a contraction that
    // begins with a ranked unit must not go on with one: its second unit (or, where that is
    // a common ASCII letter or digit, its first) gets no rank. Contractions with combining
    // marks, which never have ranks, and those beginning past the table cannot reach the key.
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<USet, TSetClose> contractions(uset_openEmpty());
    ucol_getContractionsAndExpansions(&collator, contractions.get(), nullptr, true, &status);
    if (U_FAILURE(status))
        return units;
    auto isMark = [](UChar u) {
        return u_getCombiningClass(u) != 0 || u_charType(u) == U_NON_SPACING_MARK || u_charType(u) == U_ENCLOSING_MARK;
    };
    for (int32_t i = 0, n = uset_getItemCount(contractions.get()); i < n; ++i) {
        UChar32 start = 0, end = 0;
        std::array<UChar, 64> text {};
        status = U_ZERO_ERROR;
        const int32_t length = uset_getItem(contractions.get(), i, &start, &end, text.data(), int32_t(text.size()), &status);
        if (U_FAILURE(status))
            return {};
        if (length == 0) {
            for (UChar32 c = start; c <= end && c < kRankedUnits; ++c)
                excluded[std::size_t(c)] = true;
            continue;
        }
        if (text[0] >= kRankedUnits)
            continue;
        if (length == 1) {
            excluded[text[0]] = true;
            continue;
        }
        const UChar second = text[1];
        if (isMark(second) || second >= kRankedUnits)
            continue;
        excluded[second < 0x80 && u_isalnum(second) ? text[0] : second] = true;
    }
    for (UChar u = 0x20; u < kRankedUnits; ++u) {
        if (excluded[u] || U16_IS_SURROGATE(u) || u_getCombiningClass(u) != 0 || u_charType(u) == U_NON_SPACING_MARK
            || u_charType(u) == U_ENCLOSING_MARK || u_charType(u) == U_UNASSIGNED || u_charType(u) == U_CONTROL_CHAR)
            continue;
        status = U_ZERO_ERROR;
        UCollationElements* elements = ucol_openElements(&collator, &u, 1, &status);
        if (U_FAILURE(status))
            return {};
        // One first-level weight, first: the elements after it (an accent's) weigh only
        // at the levels after the first.
        int count = 0;
        bool single = true;
        for (int32_t element; (element = ucol_next(elements, &status)) != UCOL_NULLORDER && U_SUCCESS(status);) {
            single = single && (ucol_primaryOrder(element) != 0) == (count == 0);
            ++count;
        }
        ucol_closeElements(elements);
        if (U_SUCCESS(status) && count > 0 && single)
            units.push_back(u);
    }
    return units;
}

std::array<std::uint16_t, kRankedUnits> MakeRanks()
{
    std::array<std::uint16_t, kRankedUnits> ranks {};
    const UCollator& user = UserCollator();
    UErrorCode status = U_ZERO_ERROR;
    if (ucol_getAttribute(&user, UCOL_ALTERNATE_HANDLING, &status) != UCOL_NON_IGNORABLE
        || ucol_getAttribute(&user, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF || U_FAILURE(status))
        return ranks;
    // The first-level order of the units, as the collation compares them alone.
    TCollator firstLevel(ucol_clone(&user, &status));
    if (U_FAILURE(status))
        return ranks;
    ucol_setStrength(firstLevel.get(), UCOL_PRIMARY);
    std::vector<UChar> units = SingleElementUnits(user);
    auto compare = [&](UChar a, UChar b) { return ucol_strcoll(firstLevel.get(), &a, 1, &b, 1); };
    std::stable_sort(units.begin(), units.end(), [&](UChar a, UChar b) { return compare(a, b) == UCOL_LESS; });
    std::uint16_t rank = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i == 0 || compare(units[i - 1], units[i]) != UCOL_EQUAL)
            ++rank;
        if (rank >= (1u << kRankBits))
            break;
        ranks[units[i]] = rank;
    }
    return ranks;
}

} // namespace

namespace ResourceCollation {

int Compare(QStringView a, QStringView b)
{
    const UCollationResult order =
        ucol_strcoll(ThreadCollator(), Units(a), int32_t(a.size()), Units(b), int32_t(b.size()));
    return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
}

std::string_view SortKey(QStringView text, std::string& buffer)
{
    if (buffer.size() < 64)
        buffer.resize(64);
    const UCollator* collator = ThreadCollator();
    for (;;) {
        const int32_t length = ucol_getSortKey(collator, Units(text), int32_t(text.size()),
            reinterpret_cast<uint8_t*>(buffer.data()), int32_t(buffer.size()));
        if (length <= 0)
            throw std::bad_alloc();
        if (std::size_t(length) <= buffer.size())
            return std::string_view(buffer.data(), std::size_t(length));
        buffer.resize(std::size_t(length) + std::size_t(length) / 2);
    }
}

const std::uint16_t* Ranks()
{
    static const std::array<std::uint16_t, kRankedUnits> ranks = MakeRanks();
    return ranks.data();
}

} // namespace ResourceCollation
