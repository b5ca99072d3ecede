#include "ui/lists/SortKeys.h"

#include "net/Addresses.h"
#include "platform/ParallelSlices.h"

#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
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

// Case folded, code unit by code unit: the order the full sort gets from folded copies.
// Plain ASCII folds by table, the rest through Unicode's simple folding.
int CompareItemsByResource(const TVestrelItem& a, const TVestrelItem& b)
{
    const QChar* p = a.Resource.constData();
    const QChar* q = b.Resource.constData();
    const qsizetype n = a.Resource.size(), m = b.Resource.size();
    const qsizetype common = std::min(n, m);
    for (qsizetype i = 0; i < common; ++i) {
        char16_t c = p[i].unicode(), d = q[i].unicode();
        if (c == d)
            continue;
        if (c < 128 && d < 128) {
            if (c >= 'A' && c <= 'Z')
                c += 32;
            if (d >= 'A' && d <= 'Z')
                d += 32;
            if (c != d)
                return c < d ? -1 : 1;
            continue;
        }
        if (QChar::isSurrogate(c) || QChar::isSurrogate(d)) {
            const int r = QStringView(a.Resource).mid(i).toString().toCaseFolded().compare(
                QStringView(b.Resource).mid(i).toString().toCaseFolded(), Qt::CaseSensitive);
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
        c = QChar::toCaseFolded(c);
        d = QChar::toCaseFolded(d);
        if (c != d)
            return c < d ? -1 : 1;
    }
    return n == m ? 0 : (n < m ? -1 : 1);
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

// Appends the start of text folded as QString::toCaseFolded folds it, ASCII by table, until
// out holds at least limit code units (or all of it).
void AppendFoldedPrefix(std::u16string& out, const QString& text, std::size_t limit)
{
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n && out.size() < limit; ++i) {
        const char16_t c = p[i].unicode();
        if (c < 128) {
            out.push_back(c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1].unicode())) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, p[i + 1].unicode()));
            out.push_back(QChar::highSurrogate(folded));
            out.push_back(QChar::lowSurrogate(folded));
            ++i;
        } else {
            out.push_back(QChar::toCaseFolded(c));
        }
    }
}

void AppendFolded(std::u16string& out, const QString& text)
{
    AppendFoldedPrefix(out, text, std::numeric_limits<std::size_t>::max());
}

// The first bytes of a folded text as big-endian words, zero padded. Each code unit takes
// as few bytes as keep the order of code units (one for ASCII, two below 0x800, three
// above, as UTF-8 lays them out), so keys order as the texts do wherever they differ.
void EncodeResourceKey(std::u16string_view folded, std::uint64_t* words)
{
    constexpr int kBytes = TSortKeys::kResourceWords * 8;
    unsigned char bytes[kBytes] = {};
    int at = 0;
    auto put = [&](unsigned v) {
        if (at < kBytes)
            bytes[at++] = static_cast<unsigned char>(v);
    };
    for (std::size_t i = 0; i < folded.size() && at < kBytes; ++i) {
        const unsigned c = folded[i];
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    for (int w = 0; w < TSortKeys::kResourceWords; ++w) {
        std::uint64_t v = 0;
        for (int b = 0; b < 8; ++b)
            v = (v << 8) | bytes[w * 8 + b];
        words[w] = v;
    }
}

std::size_t CommonPrefix(std::u16string_view a, std::u16string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t k = 0;
    while (k < n && a[k] == b[k])
        ++k;
    return k;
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
    FPrefix = std::u16string();
    FHavePrefix = false;
}

namespace {
template <typename Work>
void InBatchSlices(std::size_t count, bool worth, Work work);
} // namespace

void TSortKeys::KeyItems(const IItemSource& source, const std::vector<int>& items)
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
        return;
    }
    if (FHavePrefix) {
        // The usual case, every text with the shared prefix: keyed in slices. A text
        // without it leaves the work to the pass below, which shortens the prefix.
        const std::size_t need = FPrefix.size() + std::size_t(kResourceWords) * 8;
        std::atomic<bool> shorter {false};
        InBatchSlices(items.size(), true, [&](std::size_t first, std::size_t last) {
            std::u16string folded;
            for (std::size_t n = first; n < last && !shorter; ++n) {
                const int i = items[n];
                folded.clear();
                AppendFoldedPrefix(folded, source.GetItem(i).Resource, need);
                if (CommonPrefix(FPrefix, folded) < FPrefix.size()) {
                    shorter = true;
                    return;
                }
                EncodeResourceKey(std::u16string_view(folded).substr(FPrefix.size()), &FKeys[std::size_t(i) * std::size_t(FWords)]);
            }
        });
        if (!shorter)
            return;
    }
    std::u16string folded;
    bool shortened = false;
    for (int i : items) {
        folded.clear();
        // Only as much as the prefix and a key take.
        if (FHavePrefix)
            AppendFoldedPrefix(folded, source.GetItem(i).Resource, FPrefix.size() + std::size_t(kResourceWords) * 8);
        else
            AppendFolded(folded, source.GetItem(i).Resource);
        if (!FHavePrefix) {
            FPrefix = folded;
            FHavePrefix = true;
        } else if (const std::size_t common = CommonPrefix(FPrefix, folded); common < FPrefix.size()) {
            FPrefix.resize(common);
            shortened = true;
        }
        EncodeResourceKey(std::u16string_view(folded).substr(FPrefix.size()), &FKeys[std::size_t(i) * std::size_t(FWords)]);
    }
    // A text without the shared prefix: the keys made before skipped too much, so every
    // keyed item is keyed afresh (rare: the prefix only ever gets shorter).
    if (shortened) {
        const std::size_t keyed = FKeys.size() / std::size_t(FWords);
        for (std::size_t i = 0; i < keyed; ++i) {
            folded.clear();
            AppendFolded(folded, source.GetItem(int(i)).Resource);
            EncodeResourceKey(std::u16string_view(folded).substr(FPrefix.size()), &FKeys[i * std::size_t(FWords)]);
        }
    }
}

namespace {

// Runs work(first, last) over [0, count) in a few slices on threads of their own (the
// caller's among them); small counts stay on the caller's thread.
template <typename Work>
void InSlices(std::size_t count, Work work)
{
    RunInSlices(count, 65536, 8, work);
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
        // Resource: the folded prefix every text shares, found slice by slice; then each
        // key from the folded bytes after it. Only as much of a text is folded as a key needs.
        std::vector<std::u16string> prefixes(std::min<std::size_t>(n, 8));
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        std::mutex rangesLock;
        InSlices(n, [&](std::size_t first, std::size_t last) {
            std::u16string prefix, folded;
            AppendFolded(prefix, source.GetItem(list[first]).Resource);
            for (std::size_t i = first + 1; i < last && !prefix.empty(); ++i) {
                folded.clear();
                AppendFoldedPrefix(folded, source.GetItem(list[i]).Resource, prefix.size());
                prefix.resize(CommonPrefix(prefix, folded));
            }
            std::lock_guard guard(rangesLock);
            ranges.emplace_back(first, last);
            prefixes[ranges.size() - 1] = std::move(prefix);
        });
        FPrefix = prefixes[0];
        for (std::size_t t = 1; t < ranges.size(); ++t)
            FPrefix.resize(CommonPrefix(FPrefix, prefixes[t]));
        FHavePrefix = true;
        const std::size_t need = FPrefix.size() + std::size_t(kResourceWords) * 8;
        InSlices(n, [&](std::size_t first, std::size_t last) {
            std::u16string folded;
            for (std::size_t i = first; i < last; ++i) {
                const int index = list[i];
                folded.clear();
                AppendFoldedPrefix(folded, source.GetItem(index).Resource, need);
                std::uint64_t* key = &FKeys[std::size_t(index) * std::size_t(FWords)];
                EncodeResourceKey(std::u16string_view(folded).substr(FPrefix.size()), key);
                entries[i] = {key[0], index};
            }
        });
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

namespace {

// Runs work(first, last) over a batch of count items, in up to four slices of at least
// 1,024 items on threads of their own (the caller's among them) when worth it.
template <typename Work>
void InBatchSlices(std::size_t count, bool worth, Work work)
{
    RunInSlices(count, 1024, worth ? 4 : 1, work);
}

} // namespace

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

// The folded code units of a text one at a time, as AppendFolded gives them.
class TFoldedUnits {
public:
    TFoldedUnits(const QChar* text, qsizetype size) : FText(text), FSize(size) {}
    bool Next(char16_t& c)
    {
        if (FLow != 0) {
            c = FLow;
            FLow = 0;
            return true;
        }
        if (FAt >= FSize)
            return false;
        const char16_t u = FText[FAt++].unicode();
        if (u < 128) {
            c = u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u;
        } else if (QChar::isHighSurrogate(u) && FAt < FSize && QChar::isLowSurrogate(FText[FAt].unicode())) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(u, FText[FAt++].unicode()));
            c = QChar::highSurrogate(folded);
            FLow = QChar::lowSurrogate(folded);
        } else {
            c = QChar::toCaseFolded(u);
        }
        return true;
    }

private:
    const QChar* FText;
    qsizetype FSize;
    qsizetype FAt = 0;
    char16_t FLow = 0;
};

constexpr int kResourceKeyBytes = TSortKeys::kResourceWords * 8;

// Puts a folded code unit's key bytes (see EncodeResourceKey) at bytes[at]; the buffer has
// room for two bytes past the key, which are dropped.
inline int PutKeyBytes(unsigned char* bytes, int at, unsigned c)
{
    if (c < 0x80) {
        bytes[at] = static_cast<unsigned char>(c);
        return at + 1;
    }
    if (c < 0x800) {
        bytes[at] = static_cast<unsigned char>(0xC0 | (c >> 6));
        bytes[at + 1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return at + 2;
    }
    bytes[at] = static_cast<unsigned char>(0xE0 | (c >> 12));
    bytes[at + 1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    bytes[at + 2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return at + 3;
}

// Any text, a code unit at a time.
bool ResourceKeyPastSlowly(const QChar* text, qsizetype size, std::u16string_view prefix, unsigned char* bytes)
{
    TFoldedUnits units(text, size);
    char16_t c = 0;
    for (const char16_t p : prefix)
        if (!units.Next(c) || c != p)
            return false;
    for (int at = 0; at < kResourceKeyBytes && units.Next(c);)
        at = PutKeyBytes(bytes, at, c);
    return true;
}

// Folds code units below 0x800 (ASCII, Latin, Greek, Cyrillic, ...) by table, as
// QChar::toCaseFolded folds them.
const char16_t* SmallFoldTable()
{
    static const auto table = [] {
        std::array<char16_t, 0x800> t {};
        for (char32_t u = 0; u < 0x800; ++u)
            t[u] = char16_t(QChar::toCaseFolded(u));
        return t;
    }();
    return table.data();
}

#if defined(__SSE2__)
// Eight code units lowered as ASCII into eight bytes; returns how many of them, from the
// first, are ASCII (the bytes past those are of no use).
inline int LowerAscii8(const QChar* p, __m128i& bytes)
{
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned ascii =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128())));
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16('A' - 1)), _mm_cmplt_epi16(units, _mm_set1_epi16('Z' + 1)));
    bytes = _mm_packus_epi16(_mm_add_epi16(units, _mm_and_si128(upper, _mm_set1_epi16(32))), _mm_setzero_si128());
    return __builtin_ctz(~ascii | 0x10000u) / 2;
}
#endif

// EncodeResourceKey of the folded text past prefix, folded and encoded in one pass without
// a copy; false when the folded text does not start with prefix.
bool ResourceKeyPast(const QString& text, std::u16string_view prefix, std::uint64_t* words)
{
    // Eight bytes past the key, so eight ASCII units go in at once.
    unsigned char bytes[kResourceKeyBytes + 8] = {};
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    const qsizetype skip = qsizetype(prefix.size());
    const char16_t* fold = SmallFoldTable();
    auto slowly = [&] {
        std::memset(bytes, 0, sizeof bytes);
        return ResourceKeyPastSlowly(p, n, prefix, bytes);
    };
    bool ok = true;
    qsizetype i = 0;
    if (n < skip)
        return false;
    // The prefix: a letter past the table's range or a surrogate takes the slow way.
    for (; i < skip; ++i) {
        const char16_t u = p[i].unicode();
        if (u >= 0x800)
            break;
        if (fold[u] != prefix[std::size_t(i)]) {
            if (u < 128)
                return false;
            break;
        }
    }
    if (i < skip) {
        ok = slowly();
    } else {
        int at = 0;
        while (at < kResourceKeyBytes && i < n) {
#if defined(__SSE2__)
            if (i + 8 <= n) {
                __m128i eight;
                const int ascii = LowerAscii8(p + i, eight);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + at), eight);
                at += ascii;
                i += ascii;
                if (ascii == 8 || at >= kResourceKeyBytes)
                    continue;
            }
#endif
            const char16_t u = p[i++].unicode();
            if (u < 0x800) {
                at = PutKeyBytes(bytes, at, fold[u]);
            } else if (QChar::isSurrogate(u)) {
                ok = slowly();
                break;
            } else {
                at = PutKeyBytes(bytes, at, char16_t(QChar::toCaseFolded(u)));
            }
        }
    }
    if (!ok)
        return false;
    for (int w = 0; w < TSortKeys::kResourceWords; ++w)
        words[w] = qFromBigEndian<quint64>(bytes + 8 * w);
    return true;
}

// Sorted rows apart in a merge's fence.
constexpr std::size_t kFenceStep = 16;
// New items per thread of a merge's keying and search, at least: fewer take less time
// than starting a thread.
constexpr std::size_t kKeySlice = 1024;
constexpr std::size_t kPlaceSlice = 1024;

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

bool TSortKeys::KeyNewItems(const IItemSource& source, const int* items, std::size_t count)
{
    if (FWords == 1) {
        const TNumericKey key = NumericKeyOf(FComparer);
        for (std::size_t n = 0; n < count; ++n)
            FKeys[std::size_t(items[n])] = key(source.GetItem(items[n]));
        return true;
    }
    if (!FHavePrefix)
        return false;
    std::atomic<bool> shorter {false};
    RunInSlices(count, kKeySlice, 4, [&](std::size_t first, std::size_t last) {
        for (std::size_t n = first; n < last; ++n) {
            const int i = items[n];
            if (!ResourceKeyPast(source.GetItem(i).Resource, FPrefix, &FKeys[std::size_t(i) * std::size_t(FWords)])) {
                shorter = true;
                return;
            }
        }
    });
    return !shorter;
}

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
    if (!KeyNewItems(source, batch.data(), batch.size())) {
        // Keying afresh may change every key, the fence's among them.
        KeyItems(source, batch);
        FFenceValid = false;
    }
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
